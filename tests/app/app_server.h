// The printer application under test: started on a free loopback port with a private
// state file, spool and log, stopped by the test; every wait is bounded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "capture.h"
#include "stream_check.h"

namespace tarn_app_test {

// Waits until `done()` holds, at most `seconds`; whether it did.
template <typename Done> bool eventually(Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Binds the TCP socket `fd` to a free port of 127.0.0.1; returns the port.
int bind_loopback(int fd);
// A free TCP port on 127.0.0.1 (bound once and released).
int free_port();

// How a server of the tests is set up.
enum class Setup {
    // A private state file, spool, file-device folder and log file, logging everything.
    bare,
    // As the package's units run it: the options of its ExecStart (auth-service with the
    // package's PAM file, under a service name of this server's own when the test may
    // install one, as root), the state and runtime directories systemd gives it, its
    // umask, and, as root, an unprivileged user (nobody) in the unit's supplementary
    // groups, its passwords checked by the password checker as its own unit runs it. Only
    // the port and the checker's socket are the test's.
    packaged,
};

class PasswordChecker;

// The words of the setting `key` of the server's systemd unit as the build configured it
// (double quotes group words), or none.
std::vector<std::string> unit_setting(const std::string &key);

class AppServer {
public:
    // Starts `tarn-printer-app server`; `extra` are more "-o" settings. Fails the test
    // (ADD_FAILURE) and leaves running() false when it does not answer within 20 s.
    explicit AppServer(const std::vector<std::string> &extra = {}, Setup setup = Setup::bare);
    ~AppServer();
    AppServer(const AppServer &) = delete;
    AppServer &operator=(const AppServer &) = delete;

    bool running() const { return pid_ > 0; }
    // Whether the server process is still there now (running() only says it started and
    // was not stopped); once it has ended, running() is false too.
    bool alive();
    int port() const { return port_; }
    // The program the server runs, a link named after this server.
    const std::string &program() const { return program_; }
    pid_t pid() const { return pid_; }
    Setup setup() const { return setup_; }
    std::string system_uri() const;
    std::string printer_uri(const std::string &name) const;
    // The system on the server's sub-command socket (packaged: the one in its runtime
    // directory), where root and the server's own user administer without a password.
    std::string socket_uri() const;
    // Where the server keeps its state: the packaged server's state directory (its state
    // file, spool and file-device folder "output" below it), else the test's folder.
    std::string state_directory() const;
    std::string spool_directory() const;
    // The folder file:// printers of this server may write to.
    std::string file_directory() const;
    // What the server logged (the part PAPPL rotated away first); a packaged server logs
    // to its standard error.
    std::string log() const;
    // What the server wrote to its standard output and error.
    std::string output() const;
    const tarn_test::TempDir &dir() const { return dir_; }

    // `tarn-printer-app SUBCOMMAND -u <system> ARGS...`, the system on the sub-command
    // socket for a packaged server (which asks IPP clients for a password to administer).
    tarn_test::ProcessResult command(const std::vector<std::string> &args) const;
    // Adds a printer; true on success.
    bool add_printer(const std::string &name, const std::string &driver, const std::string &device_uri) const;
    // Stops the server (SIGTERM, then SIGKILL after 20 s); the exit status, or -1.
    int stop();
    // Stops it (if it runs) and starts it again on its state and spool, with the settings
    // `extra` in place of those it had when some are given, on a port it picks anew:
    // whether it answers again (a test failure when not). What it wrote before stays in
    // output() and log().
    bool restart(const std::vector<std::string> &extra = {});
    // Ends the server with SIGKILL, as a crash or a power cut would: nothing of it runs
    // after that.
    void kill_hard();

private:
    enum class Start { answering, ended, failed };
    bool launch();
    Start start(const std::vector<std::string> &extra);
    std::vector<std::string> arguments(const std::vector<std::string> &extra) const;
    std::string name() const { return program_.substr(program_.rfind('/') + 1); }

    tarn_test::TempDir dir_;
    Setup setup_;
    std::string program_; // a link to the application under a name of this server's own
    std::string pam_file_; // the PAM service installed for a packaged server, if any
    std::unique_ptr<PasswordChecker> checker_; // a packaged server's, as root
    std::vector<std::string> extra_;
    std::string earlier_output_; // what the server wrote before a restart
    int port_ = 0;
    pid_t pid_ = -1;
};

// The password checker as its unit runs it: started on its socket by socket activation
// (systemd-socket-activate, as systemd would), as a user in group shadow and nothing else
// (nobody), with the unit's options. Needs root; running() is false otherwise.
class PasswordChecker {
public:
    explicit PasswordChecker(const std::vector<std::string> &extra = {});
    ~PasswordChecker();
    PasswordChecker(const PasswordChecker &) = delete;
    PasswordChecker &operator=(const PasswordChecker &) = delete;

    bool running() const { return pid_ > 0; }
    const std::string &socket() const { return socket_; }
    // What it logged.
    std::string log() const;

private:
    tarn_test::TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// GET of `path` from the server on `port`, asking for pages in `languages` (an
// Accept-Language value such as "zh-CN,zh;q=0.9"); the body, or empty after a failure
// (which ADD_FAILURE reports). Bounded by a 30 s timeout.
std::string http_get(int port, const std::string &path, const std::string &languages);

// Fills in the form of the page `path` as a browser does: GET it for its session field
// and cookie, then POST `fields` ("name=value&name=value", URL-encoded) with them, as the
// user of `credentials` ("user:password") when given. The answer's body, or empty after a
// failure (which ADD_FAILURE reports).
std::string http_post_form(int port, const std::string &path, const std::string &fields,
                           const std::string &credentials = "");

// An ipptool test of one request expecting successful-ok: `operation`, its operation
// attributes `attrs` (ATTR lines) after the charset, language and printer-uri, then
// `groups` (more GROUP, ATTR and FILE lines).
std::string ipp_test(const std::string &operation, const std::string &attrs, const std::string &groups = "");

// Runs ipptool (under a time limit) with a test file made of `test_text` against `uri`;
// `file` is the document for -f, or empty; `flags` are more of ipptool's options (-L: a
// Content-Length, where it sends chunked by default). Returns ipptool's verbose output.
tarn_test::ProcessResult ipptool(const std::string &uri, const std::string &test_text, const std::string &file = "",
                                 const std::vector<std::string> &flags = {});

// The values of attribute `name` in ipptool's verbose output ("name (type) = a,b"), or
// empty when it is not there.
std::string attribute(const std::string &ipptool_output, const std::string &name);

// Prints `file` (of `format`) with extra job attributes (ipptool ATTR lines, such as
// "ATTR keyword cut none"); returns the job id, or 0.
int print_file(const std::string &printer_uri, const std::string &file, const std::string &format,
               const std::string &job_attrs = "");

// Waits (at most `seconds`) until the job is in one of the ended states; returns its
// job-state, or 0 when it did not end in time.
int wait_for_job_end(const std::string &printer_uri, int job_id, int seconds = 30);
// Cancel-Job as the user who printed; true when the server took it.
bool cancel_job(const std::string &printer_uri, int job_id);
// The job's job-state now.
int job_state(const std::string &printer_uri, int job_id);

// Draws an image of `width` x `height` pixels at 203 dpi with ghostscript's `device`
// (pnggray, jpeggray): `postscript` paints it, in pixels from the bottom left. Fails the
// test when ghostscript does not.
void make_image(const std::string &path, const std::string &device, int width, int height,
                const std::string &postscript);

// What a file:// printer wrote into `folder` since the last call: its files, in the order of
// their names, which are removed.
std::string take_output(const std::string &folder);

// A page of `rows` black rows of 576 dots (72 bytes), one copy.
tarn_e2e::RasterPage black_page(unsigned rows);

// Writes `pages` as a PWG raster (black, 1 bit, 203 dpi) with libcups' own writer.
void write_pwg(const std::string &path, const std::vector<tarn_e2e::RasterPage> &pages);

// Writes a grey PNG of 576 x 120 pixels at 203 dpi with a black band across its middle
// (ghostscript draws it).
void make_png(const std::string &path);

} // namespace tarn_app_test
