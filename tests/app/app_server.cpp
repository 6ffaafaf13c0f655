/*
 * Starts the printer application for the tests as a real child process, and drives it through its
 * sub-commands, HTTP and ipptool. Each AppServer owns a folder, a symlink that gives the program a
 * name of its own, a port and a child pid. Construction builds the folder and ends in launch(),
 * which calls start() until the server both logs that it listens and answers. A pid_ of -1 means
 * no child is left to signal or reap, and the stopping methods rely on that. The free functions
 * after the classes send requests, read ipptool's text output, and make or collect print data;
 * many report trouble with ADD_FAILURE and return an empty or zero value.
 */
#include "app_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>

namespace tarn_app_test {

namespace {

const std::string app = TARN_BINARY_DIR "/src/app/tarn-printer-app";
// The unit as the build configured it, and the PAM service the package installs.
const std::string unit_file = TARN_BINARY_DIR "/src/app/tarn-printer-app.service";
const std::string pam_source = TARN_SOURCE_DIR "/src/app/tarn-printer-app.pam";

} // namespace

// Reads the first line that starts with KEY= and splits its value into words; later lines with the
// same key are ignored, and a missing key or file gives an empty list. Quotes group blanks and are
// removed, so ExecStart=/x/prog -o "a b" gives /x/prog, -o and a b. Backslash escapes and
// continued lines get no special handling.
std::vector<std::string> unit_setting(const std::string &key) {
    std::ifstream in(unit_file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::vector<std::string> words;
        std::string word;
        // any records that the current word had a quote, so that "" still counts as an empty word
        // while a run of blanks produces none.
        bool quoted = false, any = false;
        for (const char c : line.substr(key.size() + 1)) {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                if (any || !word.empty()) words.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
            }
        }
        // The last word has no blank after it to end it, so it is added here.
        if (any || !word.empty()) words.push_back(word);
        return words;
    }
    return {};
}

namespace {

// The arguments of the unit's ExecStart= after the program.
std::vector<std::string> unit_arguments() {
    // The first word is the program's path, which is dropped because the tests start the server
    // through their own symlink. A missing ExecStart= is a test failure that does not stop the
    // test, and the list is then empty.
    std::vector<std::string> words = unit_setting("ExecStart");
    if (words.empty()) ADD_FAILURE() << "no ExecStart= in " << unit_file;
    else words.erase(words.begin());
    return words;
}

// The sub-commands reach a server by a socket named after the program
// (/run/NAME.sock), and some of them (`printers`) go there even when given -u: each
// server of the tests runs under a name of its own, so that tests running side by side
// never reach each other's server.
std::string program_name() {
    // The pid separates test processes that run at the same time, and the counter separates the
    // servers within one process.
    static int count = 0;
    return "tarn-app-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

// Only tells whether something accepts a TCP connection on the IPv4 loopback, not which program
// does, so start() also looks for the server's own log line.
bool port_answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Waits for `pid` at most `seconds`; its status, or -1 if it is still running.
int wait_for(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// The port is left at 0, so the kernel picks an unused one, and getsockname reads back which. The
// socket stays open and bound, and closing it is up to the caller.
int bind_loopback(int fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    return ntohs(addr.sin_port);
}

// True when nothing holds `port` on the IPv6 loopback (or the machine has none).
bool free_on_ipv6_loopback(int port) {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(uint16_t(port));
    addr.sin6_addr = in6addr_loopback;
    // Only EADDRINUSE counts as taken: any other bind error, such as a missing IPv6 loopback
    // address, says nothing about another program holding the port.
    const bool taken = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    close(fd);
    return !taken;
}

// The server listens on "localhost", both loopbacks where the machine has them, and the
// clients try both: a port is free only when it is free on both.
int free_port() {
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int port = bind_loopback(fd);
        close(fd);
        if (free_on_ipv6_loopback(port)) return port;
    }
}

// Prepares everything the server needs before launch(): the symlink first, then for the packaged
// setup its directories, PAM file and password checker. When the required user or group is
// missing, or the checker is not running, it returns early and no server is started.
AppServer::AppServer(const std::vector<std::string> &extra, Setup setup)
    : setup_(setup), program_(dir_.file(program_name())) {
    if (symlink(app.c_str(), program_.c_str()) != 0) ADD_FAILURE() << "cannot link " << program_;
    if (setup_ == Setup::packaged) {
        // The directories systemd makes for StateDirectory= and RuntimeDirectory=, owned
        // by the service's user; the test's folder must let that user reach them.
        chmod(dir_.path().c_str(), 0755);
        mkdir(state_directory().c_str(), 0700);
        mkdir(dir_.file("run").c_str(), 0755);
        // Without root the packaged server runs as the user of the tests, so no owner is changed
        // and neither a PAM file nor a checker is made.
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            const group *nogroup = getgrnam("nogroup");
            if (!nobody || !nogroup) {
                ADD_FAILURE() << "no user nobody or group nogroup to run the server as";
                return;
            }
            chown(state_directory().c_str(), nobody->pw_uid, nogroup->gr_gid);
            chown(dir_.file("run").c_str(), nobody->pw_uid, nogroup->gr_gid);
            // The package's PAM file, as a service of this server's own, and the password
            // checker for it, answering this server's user.
            pam_file_ = "/etc/pam.d/" + name();
            std::ifstream pam(pam_source);
            std::ostringstream text;
            text << pam.rdbuf();
            tarn_test::write_file(pam_file_, text.str());
            checker_ = std::make_unique<PasswordChecker>(std::vector<std::string>{"--service", name(), "--client", "nobody"});
            if (!checker_->running()) return;
            // Its socket is the server's group's (the socket unit's SocketGroup=, mode 0660).
            chown(checker_->socket().c_str(), 0, nogroup->gr_gid);
            chmod(checker_->socket().c_str(), 0660);
        }
    }
    // A free port can be taken by another test between looking and binding: a server
    // that ends at once is tried again on another port.
    extra_ = extra;
    launch();
}

// Tries up to five times, each on a new port. Only Start::ended is worth another try, since a port
// lost to another program shows up that way; Start::failed means a timeout or a missing user or
// group, which ends the loop at once.
bool AppServer::launch() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Start result = start(extra_);
        if (result == Start::answering) return true;
        if (result == Start::failed) break;
    }
    ADD_FAILURE() << "tarn-printer-app did not start:\n" << output() << log();
    return false;
}

// A non-empty `extra` replaces the earlier options as a whole rather than adding to them, and an
// empty one keeps them. The folder stays the same, so the server finds the state it left there,
// but its port changes.
bool AppServer::restart(const std::vector<std::string> &extra) {
    if (!extra.empty()) extra_ = extra;
    stop();
    // What it said before the restart stays readable after it.
    const std::string before = output();
    // The output has to be read before this, because the new child truncates server.out when it
    // opens it.
    const bool started = launch();
    earlier_output_ += before;
    return started;
}

// Builds the command line around port_, so start() must choose the port before calling this. The
// packaged setup takes its options from the unit file, so the tests run what the package would;
// the other setup points all its files into the test's folder. The caller's `extra` options come
// last, each as its own -o pair.
std::vector<std::string> AppServer::arguments(const std::vector<std::string> &extra) const {
    std::vector<std::string> argv{program_, "server"};
    if (setup_ == Setup::packaged) {
        for (std::string a : unit_arguments()) {
            // Applies only where the constructor wrote a PAM file; otherwise the unit's own
            // service name stays.
            if (a.rfind("auth-service=", 0) == 0 && !pam_file_.empty()) a = "auth-service=" + name();
            // "server" is already in argv as the sub-command, so the unit's copy is left out.
            if (a != "server") argv.push_back(a);
        }
        argv.insert(argv.end(), {"-o", "server-port=" + std::to_string(port_)});
        if (checker_) argv.insert(argv.end(), {"-o", "auth-checker=" + checker_->socket()});
    } else {
        argv.insert(argv.end(), {"-o", "server-port=" + std::to_string(port_), "-o",
                                 "spool-directory=" + dir_.file("spool"), "-o", "state-file=" + dir_.file("state"),
                                 "-o", "log-file=" + dir_.file("log"), "-o", "log-level=debug", "-o",
                                 "file-directory=" + dir_.path()});
    }
    for (const std::string &e : extra) {
        argv.push_back("-o");
        argv.push_back(e);
    }
    return argv;
}

// Makes one attempt: picks a port, prepares arguments and environment, forks, then waits up to 20
// seconds for the server to be ready. Start::ended means that another port may help, and
// Start::failed that it will not. On both of these results no child is left in pid_.
AppServer::Start AppServer::start(const std::vector<std::string> &extra) {
    port_ = free_port();
    std::vector<std::string> argv = arguments(extra);
    std::vector<char *> args;
    // The pointers refer to the strings inside argv, so argv must not change or go out of scope
    // before execve. The same holds for env and env_strings below.
    for (std::string &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The environment is made before the fork: the child of a program with threads may
    // only make system calls until it runs the server.
    std::vector<std::string> env_strings;
    // An inherited LSAN_OPTIONS is left out, since with two entries of the same name a lookup
    // would normally find the first one.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0) env_strings.push_back(*e);
    env_strings.push_back("LSAN_OPTIONS=suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp");
    if (setup_ == Setup::packaged) {
        env_strings.push_back("STATE_DIRECTORY=" + state_directory());
        env_strings.push_back("RUNTIME_DIRECTORY=" + dir_.file("run"));
    }
    std::vector<char *> env;
    for (std::string &e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    // As root, the packaged server drops to the service's kind of user: nobody, in the
    // unit's supplementary groups (lp, for the printers' devices).
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    if (setup_ == Setup::packaged && geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        if (!nobody || !nogroup) {
            ADD_FAILURE() << "no user nobody or group nogroup: the packaged server cannot run as its user";
            return Start::failed;
        }
        // (Taken before the next getgrnam, which reuses the entry nogroup points to.)
        uid = nobody->pw_uid;
        gid = nogroup->gr_gid;
        // The names are looked up here and not in the child, because getgrnam is not safe to call
        // after a fork in a program with threads.
        for (const std::string &name : unit_setting("SupplementaryGroups")) {
            const group *g = getgrnam(name.c_str());
            if (!g) {
                ADD_FAILURE() << "no group " << name << " for the packaged server";
                return Start::failed;
            }
            groups.push_back(g->gr_gid);
        }
        drop = true;
    }
    const std::string out = dir_.file("server.out");
    unlink(dir_.file("log").c_str()); // what an earlier try logged must not be read as this one's
    unlink(dir_.file("log.O").c_str());
    pid_ = fork();
    if (pid_ == 0) {
        // The file is opened before the user changes, so the server can write its output through
        // the descriptor even if its user could not open the path.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        // The order matters: setuid comes last because once root is given up, the groups can no
        // longer be changed. Exit status 126 marks a failure here and 127 a failed execve.
        if (drop && (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        if (setup_ == Setup::packaged) umask(077); // the unit's UMask=
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    // Ready once it says, in its own log, that it listens on its port, and the port
    // answers: another server that took the port meanwhile would answer too, but not write
    // this log.
    std::string listen_name = "localhost";
    // "server-name=" is 12 characters long, so server-name=print.test gives print.test. If the
    // option is given more than once, the last one counts.
    for (const std::string &e : extra)
        if (e.rfind("server-name=", 0) == 0) listen_name = e.substr(12);
    const std::string listening =
        "Listening for connections on '" + listen_name + ":" + std::to_string(port_) + "'";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The packaged server has no log file in the test's folder, so its messages are looked for in
    // the captured output.
    const std::string log_path = setup_ == Setup::packaged ? out : dir_.file("log");
    // The conditions run from left to right: the log is read only once it exists, and the port is
    // tried only once the log names it. The port number is part of the text, so a line about
    // another port does not match.
    while (access(log_path.c_str(), F_OK) != 0 || tarn_test::read_file(log_path).find(listening) == std::string::npos ||
           !port_answers(port_)) {
        if (wait_for(pid_, 0) != -1) {
            // wait_for has reaped the child, so its pid may soon belong to another process and
            // must not be signalled.
            pid_ = -1;
            return Start::ended;
        }
        if (std::chrono::steady_clock::now() > until) {
            stop();
            return Start::failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Another program took the port on one of the loopbacks meanwhile (the server says so
    // before it says it listens): clients could reach either, so try another port.
    if (tarn_test::read_file(log_path).find("Unable to create listener socket") != std::string::npos) {
        stop();
        return Start::ended;
    }
    return Start::answering;
}

// The server is stopped before its sockets and PAM file are removed, so they do not vanish under a
// running process. Both possible socket paths are tried, and the one that does not exist is simply
// not found.
AppServer::~AppServer() {
    stop();
    // The server leaves its sub-command socket behind; the name is this server's own, and
    // below /tmp that of the user it ran as (nobody, for a packaged server root started).
    uid_t uid = getuid();
    if (const passwd *nobody = getpwnam("nobody"); setup_ == Setup::packaged && geteuid() == 0 && nobody)
        uid = nobody->pw_uid;
    unlink(("/run/" + name() + ".sock").c_str());
    unlink(("/tmp/" + name() + std::to_string(uid) + ".sock").c_str());
    if (!pam_file_.empty()) unlink(pam_file_.c_str());
}

// Asks with SIGTERM and allows 20 seconds for an orderly end, then uses SIGKILL. Returns the exit
// status, 128 plus the signal number if a signal ended the server (137 after SIGKILL), or -1 if
// none was running.
int AppServer::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = wait_for(pid_, 20);
    if (status == -1) {
        kill(pid_, SIGKILL);
        status = wait_for(pid_, 5);
    }
    pid_ = -1;
    return status;
}

// SIGKILL cannot be caught, so the server gets no chance to save or tidy up, as in a crash. The
// wait reaps the child, so that it does not stay behind as a zombie.
void AppServer::kill_hard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    wait_for(pid_, 20);
    pid_ = -1;
}

// Does nothing unless run as root, since setpriv has to change the user and groups.
// systemd-socket-activate makes the socket itself and runs the checker when a client first
// connects, so the socket's presence shows that connections are accepted, not that the checker has
// run.
PasswordChecker::PasswordChecker(const std::vector<std::string> &extra) : socket_(dir_.file("auth.sock")) {
    if (geteuid() != 0) return;
    // Lets other users pass through the folder to reach the socket in it.
    chmod(dir_.path().c_str(), 0755);
    std::vector<std::string> argv{"/usr/bin/systemd-socket-activate", "-l", socket_, "--",
                                  "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=shadow",
                                  "--no-new-privs", "--",
                                  TARN_BINARY_DIR "/src/app/tarn-printer-app-auth", "--service", "tarn-printer-app",
                                  "--group", "lpadmin", "--client", "tarn-printer-app", "--idle", "600"};
    // The caller's options follow the defaults, so an option given again, such as --service,
    // stands on the command line twice with the caller's value last.
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char *> args;
    for (std::string &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string out = dir_.file("auth.log");
    pid_ = fork();
    if (pid_ == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    // Waiting ends as soon as the socket exists or the child has ended, so a command that cannot
    // start does not cost the full 20 seconds. The second check tells these two outcomes apart.
    if (!eventually([&] { return access(socket_.c_str(), F_OK) == 0 || wait_for(pid_, 0) != -1; }, 20) ||
        access(socket_.c_str(), F_OK) != 0) {
        ADD_FAILURE() << "the password checker did not start:\n" << log();
        kill(pid_, SIGKILL);
        wait_for(pid_, 5);
        pid_ = -1;
    }
}

PasswordChecker::~PasswordChecker() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (wait_for(pid_, 10) == -1) {
        kill(pid_, SIGKILL);
        wait_for(pid_, 5);
    }
}

std::string PasswordChecker::log() const { return tarn_test::read_file(dir_.file("auth.log")); }

// Finding that the server has ended also reaps it, so its exit status is lost and a later stop()
// returns -1.
bool AppServer::alive() {
    if (pid_ <= 0) return false;
    if (wait_for(pid_, 0) == -1) return true;
    pid_ = -1;
    return false;
}

std::string AppServer::system_uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/system"; }

std::string AppServer::printer_uri(const std::string &name) const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::string AppServer::socket_uri() const {
    // The runtime directory's socket (packaged), else PAPPL's own for this name and user.
    const std::string path = setup_ == Setup::packaged ? dir_.file("run") + "/tarn-printer-app.sock"
                             : geteuid() == 0      ? "/run/" + name() + ".sock"
                                                   : "/tmp/" + name() + std::to_string(getuid()) + ".sock";
    std::string host;
    for (const char c : path) host += c == '/' ? std::string("%2F") : std::string(1, c);
    return "ipp://" + host + "/ipp/system";
}

std::string AppServer::state_directory() const {
    return setup_ == Setup::packaged ? dir_.file("state") : dir_.path();
}

std::string AppServer::spool_directory() const { return state_directory() + "/spool"; }

std::string AppServer::file_directory() const {
    return setup_ == Setup::packaged ? state_directory() + "/output" : dir_.path();
}

// PAPPL moves a log of 1 MiB to "log.O" and starts a new one: a long test's earlier lines
// are there.
std::string AppServer::log() const {
    if (setup_ == Setup::packaged) return output();
    const std::string rotated = dir_.file("log.O");
    // The rotated log holds the older lines, so it goes first to keep them in order of time.
    return (access(rotated.c_str(), F_OK) == 0 ? tarn_test::read_file(rotated) : "") +
           tarn_test::read_file(dir_.file("log"));
}

std::string AppServer::output() const { return earlier_output_ + tarn_test::read_file(dir_.file("server.out")); }

// The first argument is the sub-command and must be there, as at(0) throws on an empty list. The
// server's URI is put right after it: {"add", "-d", "p"} runs as add -u URI -d p. After 30 seconds
// timeout ends the command, which then normally gives status 124.
tarn_test::ProcessResult AppServer::command(const std::vector<std::string> &args) const {
    std::vector<std::string> argv{"/usr/bin/timeout", "30", program_, args.at(0), "-u",
                                  setup_ == Setup::packaged ? socket_uri() : system_uri()};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    tarn_test::ProcessOptions options;
    options.env["LSAN_OPTIONS"] = "suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp";
    return tarn_test::run_process(argv, options);
}

bool AppServer::add_printer(const std::string &name, const std::string &driver, const std::string &device_uri) const {
    const auto r = command({"add", "-d", name, "-m", driver, "-v", device_uri});
    if (r.status != 0) ADD_FAILURE() << "add " << name << ": " << r.out << r.err << "\nserver log:\n" << log() << "\nserver output:\n" << output();
    return r.status == 0;
}

namespace {

struct HttpAnswer {
    // Stays at this value when no connection or request could be made, so callers need only
    // compare with HTTP_STATUS_OK.
    http_status_t status = HTTP_STATUS_ERROR;
    std::string body, cookie; // the cookie the server set, if any
};

// One request on a connection of its own: a GET, or with `form` a POST of that
// URL-encoded form; `languages`, `cookie` and `credentials` ("user:password", sent as
// Basic) go along when not empty. Bounded by 30 s.
HttpAnswer http_request(int port, const std::string &path, const std::string &languages, const std::string &cookie,
                        const std::string *form = nullptr, const std::string &credentials = "") {
    HttpAnswer answer;
    http_t *http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) return answer;
    httpSetTimeout(http, 30.0, nullptr, nullptr);
    // Clearing has to come before the fields are set, or it would remove them again.
    httpClearFields(http);
    if (!languages.empty()) httpSetField(http, HTTP_FIELD_ACCEPT_LANGUAGE, languages.c_str());
    if (!cookie.empty()) httpSetCookie(http, cookie.c_str());
    if (!credentials.empty()) {
        char encoded[1024];
        httpEncode64_2(encoded, sizeof encoded, credentials.c_str(), int(credentials.size()));
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, ("Basic " + std::string(encoded)).c_str());
    }
    bool sent = false;
    if (form) {
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
        // The length is part of the headers that httpPost sends, so it must be set before that
        // call.
        httpSetLength(http, form->size());
        sent = httpPost(http, path.c_str()) == 0 && httpWrite2(http, form->data(), form->size()) >= 0;
    } else {
        sent = httpGet(http, path.c_str()) == 0;
    }
    if (sent) {
        // httpUpdate returns HTTP_STATUS_CONTINUE while there are more headers to read, so the
        // loop ends at the final status or an error.
        while ((answer.status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        if (const char *c = httpGetCookie(http)) answer.cookie = c;
        char buffer[8192];
        for (ssize_t n; (n = httpRead2(http, buffer, sizeof buffer)) > 0;) answer.body.append(buffer, size_t(n));
    }
    httpClose(http);
    return answer;
}

} // namespace

std::string http_get(int port, const std::string &path, const std::string &languages) {
    const HttpAnswer answer = http_request(port, path, languages, "");
    if (answer.status != HTTP_STATUS_OK) {
        ADD_FAILURE() << "GET " << path << " on port " << port << ": " << httpStatus(answer.status);
        return "";
    }
    return answer.body;
}

// Posts in two steps, as a browser would: it gets the page, takes the session value from its form,
// and sends that back with the page's cookie. With value="ab12" in the page and `fields` x=1, the
// body is session=ab12&x=1. The caller must have URL-encoded `fields` already.
std::string http_post_form(int port, const std::string &path, const std::string &fields,
                           const std::string &credentials) {
    const HttpAnswer page = http_request(port, path, "", "", nullptr, credentials);
    const std::string key = "name=\"session\" value=\"";
    const size_t at = page.body.find(key);
    if (page.status != HTTP_STATUS_OK || at == std::string::npos) {
        ADD_FAILURE() << "GET " << path << ": " << httpStatus(page.status) << ", no session in the form\n" << page.body;
        return "";
    }
    const size_t from = at + key.size();
    const std::string form = "session=" + page.body.substr(from, page.body.find('"', from) - from) + "&" + fields;
    const HttpAnswer posted = http_request(port, path, "", page.cookie, &form, credentials);
    if (posted.status != HTTP_STATUS_OK) {
        ADD_FAILURE() << "POST " << path << ": " << httpStatus(posted.status);
        return "";
    }
    return posted.body;
}

// Writes the test to a temporary file of its own, so that parallel tests do not share one, and
// removes it after the run. -tv makes ipptool print the attributes in the form attribute() reads,
// and -f gives the file that $filename stands for in a test.
tarn_test::ProcessResult ipptool(const std::string &uri, const std::string &test_text, const std::string &file,
                                 const std::vector<std::string> &flags) {
    char path[] = "/tmp/tarn-ipptool-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    tarn_test::write_file(path, test_text);
    std::vector<std::string> argv{"/usr/bin/timeout", "30", "/usr/bin/ipptool", "-tv"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    if (!file.empty()) {
        argv.push_back("-f");
        argv.push_back(file);
    }
    argv.push_back(uri);
    argv.push_back(path);
    auto r = tarn_test::run_process(argv);
    unlink(path);
    return r;
}

// Returns the value of the first matching line: "        job-id (integer) = 42" gives 42. The
// leading blanks and the " (" after the name keep job-state from matching job-state-reasons.
std::string attribute(const std::string &output, const std::string &name) {
    const std::string key = "        " + name + " (";
    size_t at = 0;
    while ((at = output.find(key, at)) != std::string::npos) {
        const size_t eq = output.find(") = ", at);
        const size_t end = output.find('\n', at);
        // A ") = " found beyond the end of the line belongs to a later attribute, so this line is
        // skipped.
        if (eq != std::string::npos && eq < end) return output.substr(eq + 4, end - eq - 4);
        at = end;
    }
    return "";
}

// `attrs` lands inside the operation group, while `groups` follows it and must open its own GROUP.
// Charset and language come first, as IPP requires. The STATUS line makes ipptool report failure
// for any other answer, which callers see in the exit status.
std::string ipp_test(const std::string &operation, const std::string &attrs, const std::string &groups) {
    return "{\n  OPERATION " + operation + "\n  GROUP operation-attributes-tag\n"
           "  ATTR charset attributes-charset utf-8\n"
           "  ATTR naturalLanguage attributes-natural-language en\n"
           "  ATTR uri printer-uri $uri\n" + attrs + "\n" + groups + "\n  STATUS successful-ok\n}\n";
}

// Returns the id the server gave the job, or 0 after recording a failure. The job belongs to the
// user "tester", the name cancel_job() also sends.
int print_file(const std::string &printer_uri, const std::string &file, const std::string &format,
               const std::string &job_attrs) {
    const std::string test = ipp_test("Print-Job",
                                      "ATTR name requesting-user-name tester ATTR mimeMediaType document-format " + format,
                                      "GROUP job-attributes-tag " + job_attrs + "\n  FILE $filename");
    const auto r = ipptool(printer_uri, test, file);
    const std::string id = attribute(r.out, "job-id");
    if (r.status != 0 || id.empty()) {
        ADD_FAILURE() << "Print-Job failed: " << r.out << r.err;
        return 0;
    }
    return std::atoi(id.c_str());
}

// Turns ipptool's keyword into the number IPP gives that state. 0 means that the request failed or
// the state was not recognised, and it is not reported as a test failure.
int job_state(const std::string &printer_uri, int job_id) {
    const std::string test = ipp_test("Get-Job-Attributes", "ATTR integer job-id " + std::to_string(job_id) +
                                                                " ATTR keyword requested-attributes job-state");
    const auto r = ipptool(printer_uri, test);
    const std::string state = attribute(r.out, "job-state");
    if (state == "pending") return 3;
    if (state == "pending-held") return 4;
    if (state == "processing") return 5;
    if (state == "processing-stopped") return 6;
    if (state == "canceled") return 7;
    if (state == "aborted") return 8;
    if (state == "completed") return 9;
    return 0;
}

bool cancel_job(const std::string &printer_uri, int job_id) {
    const std::string test = ipp_test("Cancel-Job", "ATTR integer job-id " + std::to_string(job_id) +
                                                        " ATTR name requesting-user-name tester");
    const auto r = ipptool(printer_uri, test);
    if (r.status != 0) ADD_FAILURE() << "Cancel-Job failed: " << r.out << r.err;
    return r.status == 0;
}

int wait_for_job_end(const std::string &printer_uri, int job_id, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const int state = job_state(printer_uri, job_id);
        // States from 7 up (canceled, aborted, completed) are final. A failed query gives 0 and is
        // just tried again, and 0 is also what the caller gets when time runs out.
        if (state >= 7) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// The PostScript is drawn in pixels: the scale of 72/203 turns a unit into one dot at 203 dpi, so
// 576 units span 576 dots. The origin is the lower left corner, as usual in PostScript.
void make_image(const std::string &path, const std::string &device, int width, int height,
                const std::string &postscript) {
    const auto made = tarn_test::run_process(
        {"/usr/bin/timeout", "60", "/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-r203",
         "-g" + std::to_string(width) + "x" + std::to_string(height), "-sOutputFile=" + path, "-c",
         "72 203 div dup scale " + postscript + " showpage"});
    if (made.status != 0) ADD_FAILURE() << "ghostscript made no " << path << ": " << made.err;
}

// Joins the folder's files in the order of their names, because readdir promises no order, and
// deletes each one, so the next call returns only newer output. Names starting with a dot are
// passed over, and a folder that cannot be opened gives an empty string.
std::string take_output(const std::string &folder) {
    std::string stream;
    DIR *dir = opendir(folder.c_str());
    std::vector<std::string> names;
    while (dirent *e = dir ? readdir(dir) : nullptr)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (dir) closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        stream += tarn_test::read_file(folder + "/" + n);
        unlink((folder + "/" + n).c_str());
    }
    return stream;
}

// Each row has 72 bytes, or 576 dots, with every bit set, which is black in the 1-bit format
// write_pwg() uses. Ten rows make 720 bytes.
tarn_e2e::RasterPage black_page(unsigned rows) {
    tarn_e2e::RasterPage page;
    page.bytes_per_line = 72;
    page.height = rows;
    page.copies = 1;
    page.pixels.assign(size_t(rows) * 72, '\xff');
    return page;
}

// Writes `pages` as a PWG raster (black, 1 bit, 203 dpi) with libcups' own writer.
void write_pwg(const std::string &path, const std::vector<tarn_e2e::RasterPage> &pages) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    ASSERT_NE(raster, nullptr);
    for (const auto &page : pages) {
        cups_page_header2_t h;
        pwg_media_t *media = pwgMediaForPWG("oe_roll_72x200mm");
        // This fills in the whole header from the roll medium, so the page's own dimensions have
        // to be set after it.
        ASSERT_TRUE(cupsRasterInitPWGHeader(&h, media, "black_1", 203, 203, "one-sided", nullptr));
        h.cupsWidth = page.bytes_per_line * 8;
        h.cupsHeight = page.height;
        h.cupsBytesPerLine = page.bytes_per_line;
        // Converts dots to points, rounding down: 576 dots at 203 dpi give 576 * 72 / 203 = 204
        // points.
        h.PageSize[0] = h.cupsWidth * 72 / 203;
        h.PageSize[1] = h.cupsHeight * 72 / 203;
        h.cupsPageSize[0] = float(h.PageSize[0]);
        h.cupsPageSize[1] = float(h.PageSize[1]);
        h.NumCopies = 1;
        ASSERT_TRUE(cupsRasterWriteHeader2(raster, &h));
        // The writer returns the number of bytes it took, so anything short of the whole page
        // fails. The pixels must fill exactly height times bytes_per_line, or the next header
        // would not start where a reader expects it.
        ASSERT_EQ(cupsRasterWritePixels(raster, reinterpret_cast<unsigned char *>(const_cast<char *>(page.pixels.data())),
                                        unsigned(page.pixels.size())),
                  page.pixels.size());
    }
    // cupsRasterClose does not close the descriptor it was given, so that is done separately and
    // afterwards.
    cupsRasterClose(raster);
    close(fd);
}

// The rectangle starts 60 dots above the bottom and is 60 high, so the upper half of the 576 by
// 120 image is black and the lower half white.
void make_png(const std::string &path) { make_image(path, "pnggray", 576, 120, "0 setgray 0 60 576 60 rectfill"); }

} // namespace tarn_app_test
