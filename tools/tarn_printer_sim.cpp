// tarn-printer-sim: a receipt or label printer on the network, for developing and testing
// without one. It serves one connection at a time on its printer port, as receipt
// printers do (the next waits), keeps each job's bytes, records and picture, answers the
// status requests of its model, and shows its jobs and sensors on a web page.
//
//   tarn-printer-sim [-p PORT] [-a ADDRESS] [-m MODEL] [-o DIR] [--http PORT]
//                    [--paper ok|near-end|out] [--cover closed|open] [--drawer closed|open]
//                    [--drawer-pulse MS] [--once]
//
// Exit status: 0 when ended by a signal, or with --once after the first job; 1 when a job's
// files could not be written; 2 for a usage error or a port that cannot be opened.
#include "printer_sim.h"
#include "sim_jobs.h"
#include "sim_web.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *usage_text =
    "usage: tarn-printer-sim [-p PORT] [-a ADDRESS] [-m MODEL] [-o DIR] [--http PORT]\n"
    "                        [--paper ok|near-end|out] [--cover closed|open]\n"
    "                        [--drawer closed|open] [--drawer-pulse MS] [--once]\n"
    "  -p PORT            the printer's port (9100; 0: any free port)\n"
    "  -a ADDRESS         the address to listen on (every address of the machine)\n"
    "  -m MODEL           the model, by its name (\"Generic ESC/POS 80 mm\")\n"
    "  -o DIR             where each job's NNNN.bin, NNNN.json and NNNN.png go (.)\n"
    "  --http PORT        the web page and its state on this port (0: any free port)\n"
    "  --paper, --cover, --drawer   the sensors at the start (ok, closed, closed)\n"
    "  --drawer-pulse MS  how long a drawer pulse opens the drawer (1000; 0: not at all)\n"
    "  --once             exit after the first job\n";

int usage(const char *why = nullptr) {
    if (why) std::fprintf(stderr, "tarn-printer-sim: %s\n", why);
    std::fputs(usage_text, stderr);
    return 2;
}

// The write end of the pipe that wakes the printer's loop: a signal, or a sensor changed
// on the web page.
int wake_fd = -1;
volatile sig_atomic_t stop_requested = 0;

void wake() {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = write(wake_fd, &c, 1);
}

void on_signal(int) {
    stop_requested = 1;
    wake();
}

bool number_of(const char *text, long low, long high, long &value) {
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// A listening TCP socket on ADDRESS:PORT (every address when ADDRESS is empty); -1 with
// the reason on standard error.
int listen_on(const std::string &address, int port, int &bound_port) {
    addrinfo hints{};
    hints.ai_family = address.empty() ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (const int e = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found)) {
        std::fprintf(stderr, "tarn-printer-sim: address %s: %s\n", address.c_str(), gai_strerror(e));
        return -1;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 16) != 0) {
        std::fprintf(stderr, "tarn-printer-sim: cannot listen on port %d: %s\n", port, std::strerror(errno));
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return -1;
    }
    freeaddrinfo(found);
    sockaddr_storage at{};
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr *>(&at), &length);
    bound_port = ntohs(at.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&at)->sin6_port
                                                : reinterpret_cast<sockaddr_in *>(&at)->sin_port);
    return fd;
}

// ---- the web page, on libmicrohttpd ----

struct request_body {
    std::string bytes;
    bool too_long = false;
};

MHD_Result answer_request(void *cls, MHD_Connection *connection, const char *url, const char *method,
                          const char *, const char *upload_data, size_t *upload_data_size, void **con_cls) {
    auto &site = *static_cast<tarn_sim::site *>(cls);
    if (*con_cls == nullptr) {
        *con_cls = new request_body;
        return MHD_YES;
    }
    auto &body = *static_cast<request_body *>(*con_cls);
    if (*upload_data_size != 0) {
        if (body.bytes.size() + *upload_data_size > tarn_sim::max_body)
            body.too_long = true;
        else
            body.bytes.append(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return MHD_YES;
    }
    tarn_sim::web_answer a =
        body.too_long ? tarn_sim::web_answer{413, "text/plain; charset=utf-8", "the form is too long\n", ""}
                      : tarn_sim::route(site, method, url, body.bytes);
    MHD_Response *response = nullptr;
    if (!a.file.empty()) {
        const int fd = open(a.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            response = MHD_create_response_from_fd(uint64_t(st.st_size), fd); // owns fd
        } else {
            if (fd >= 0) close(fd);
            a = {404, "text/plain; charset=utf-8", "not found\n", ""};
        }
    }
    if (!response)
        response = MHD_create_response_from_buffer(a.body.size(), a.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", a.type.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    const MHD_Result queued = MHD_queue_response(connection, a.status, response);
    MHD_destroy_response(response);
    return queued;
}

void request_done(void *, MHD_Connection *, void **con_cls, MHD_RequestTerminationCode) {
    delete static_cast<request_body *>(*con_cls);
    *con_cls = nullptr;
}

// ---- the printer port ----

// The connection being served, and the job it became.
struct served {
    int fd = -1;
    tarn_sim::connection input;
    tarn_sim::job job;
    tarn_sim::job_files files; // once the connection is a job
    std::string out;           // replies not yet sent
    bool ended = false;

    served(int fd, tarn_sim::virtual_printer &printer) : fd(fd), input(printer) {}
};

// Replies a host leaves unread beyond this are dropped, as a printer's full send buffer
// would.
constexpr size_t max_unsent = 1 << 20;

class printer_port {
public:
    printer_port(tarn_sim::virtual_printer &printer, tarn_sim::job_list &jobs, std::string dir, bool once)
        : printer_(printer), jobs_(jobs), dir_(std::move(dir)), once_(once), next_(tarn_sim::next_job_number(dir_)) {
        // The picture on the model's paper: as wide as its head.
        picture_.paper_width = printer_.model().width;
    }

    // Serves until a signal, or with --once until the first job ended; the exit status.
    int run(int listener, int wake_read);

private:
    void receive();
    // The replies and records of what was taken, and the job's files once it is one.
    void taken(std::string_view bytes, std::string replies);
    void fail(const std::string &error);
    void send_out();
    // Ends the connection; true when it was a job. `status` becomes 1 when the job's files
    // could not be written.
    bool finish(int &status);

    tarn_sim::virtual_printer &printer_;
    tarn_sim::job_list &jobs_;
    const std::string dir_;
    const bool once_;
    tarn_tools::picture_options picture_;
    unsigned next_;
    std::unique_ptr<served> now_;
};

void printer_port::fail(const std::string &error) {
    served &s = *now_;
    s.job.state = tarn_sim::job::phase::failed;
    s.job.error = error;
    std::fprintf(stderr, "tarn-printer-sim: job %04u: %s\n", s.job.number, error.c_str());
    // The host must not take a job that was not kept for printed.
    s.ended = true;
    jobs_.put(s.job);
}

void printer_port::taken(std::string_view bytes, std::string replies) {
    served &s = *now_;
    s.out += replies;
    if (s.out.size() > max_unsent) s.out.resize(max_unsent);
    if (!s.input.is_job() || s.job.state == tarn_sim::job::phase::failed) return;
    std::string error;
    if (s.job.number == 0) {
        // The first record that is no status request: the connection is a job, from its
        // first byte on.
        s.job.started = tarn_sim::utc_now();
        const bool made = s.files.create(dir_, next_, error);
        s.job.number = next_++;
        if (!made) return fail(error);
        bytes = {};
        if (!s.files.add_stream(s.input.take_head(), error)) return fail(error);
    }
    if (!s.files.add_stream(bytes, error) || !s.files.add_records(s.input.take_records(), error)) return fail(error);
    s.job.bytes = s.input.bytes();
    jobs_.put(s.job);
}

void printer_port::receive() {
    served &s = *now_;
    char buffer[65536];
    const ssize_t n = read(s.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        s.ended = true;
        return;
    }
    const std::string_view bytes(buffer, size_t(n));
    // While the connection is no job its bytes wait in its head, and go to the file with it.
    const bool filed = s.job.number != 0;
    std::string replies = s.input.take(bytes);
    taken(filed ? bytes : std::string_view(), std::move(replies));
}

void printer_port::send_out() {
    served &s = *now_;
    while (!s.out.empty()) {
        const ssize_t n = send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            s.out.clear(); // the host went away; what it sent is still taken
            return;
        }
        s.out.erase(0, size_t(n));
    }
}

bool printer_port::finish(int &status) {
    served &s = *now_;
    s.ended = true;
    if (s.job.state != tarn_sim::job::phase::failed) taken({}, s.input.end());
    send_out();
    close(s.fd);
    const bool job = s.input.is_job();
    if (job) {
        tarn_sim::job &j = s.job;
        std::string error;
        if (!s.files.close(error) && j.state != tarn_sim::job::phase::failed) {
            j.state = tarn_sim::job::phase::failed;
            j.error = error;
        }
        if (j.state != tarn_sim::job::phase::failed)
            j.state = tarn_sim::finish_job(dir_, j, picture_, s.input.skipped() > 0) ? tarn_sim::job::phase::done
                                                                                     : tarn_sim::job::phase::failed;
        j.ended = tarn_sim::utc_now();
        jobs_.put(j);
        if (s.input.skipped())
            std::fprintf(stderr, "tarn-printer-sim: job %04u: %llu bytes in records too long to wait for, not looked at for status requests\n",
                         j.number, static_cast<unsigned long long>(s.input.skipped()));
        if (j.state == tarn_sim::job::phase::done)
            std::printf("job %04u: %llu bytes, %lld pages, %llu faults%s%s\n", j.number,
                        static_cast<unsigned long long>(j.bytes), static_cast<long long>(j.pages),
                        static_cast<unsigned long long>(j.faults), j.error.empty() ? "" : "; ", j.error.c_str());
        else
            std::fprintf(stderr, "tarn-printer-sim: job %04u failed: %s\n", j.number, j.error.c_str());
        std::fflush(stdout);
        if (j.state != tarn_sim::job::phase::done) status = 1;
    }
    now_.reset();
    return job;
}

int printer_port::run(int listener, int wake_read) {
    int status = 0;
    while (!stop_requested) {
        pollfd p[2] = {{wake_read, POLLIN, 0}, {-1, 0, 0}};
        int timeout = 1000;
        if (now_) {
            p[1] = {now_->fd, short(POLLIN | (now_->out.empty() ? 0 : POLLOUT)), 0};
            // A request the decoder holds back for the byte after it is answered once the
            // host has paused a moment.
            if (now_->input.idle_due()) timeout = 5;
            // The drawer of a pulse closes again: automatic status back may tell it.
            if (const auto until = printer_.pulse_ends()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - tarn_sim::clock::now());
                timeout = int(std::clamp<long long>(left.count() + 1, 1, timeout));
            }
        } else {
            p[1] = {listener, POLLIN, 0};
        }
        const int ready = poll(p, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (p[0].revents & POLLIN) {
            char drain[64];
            while (read(wake_read, drain, sizeof drain) > 0) {
            }
        }
        if (!now_) {
            if (p[1].revents & POLLIN) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) now_ = std::make_unique<served>(fd, printer_);
            }
            continue;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR))
            receive();
        else if (ready == 0)
            now_->out += now_->input.idle();
        now_->out += now_->input.unasked();
        send_out();
        if (now_->ended && finish(status) && once_) return status;
    }
    if (now_) finish(status);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    long port = 9100, pulse_ms = 1000;
    long http_port = -1;
    std::string address, dir = ".", model_name = "Generic ESC/POS 80 mm";
    tarn_sim::sensors initial;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (arg == "--once") {
            once = true;
            continue;
        }
        if (i + 1 >= argc) return usage(("missing the value of " + arg).c_str());
        const char *value = argv[++i];
        if (arg == "-p") {
            if (!number_of(value, 0, 65535, port)) return usage("-p takes a port, 0 to 65535");
        } else if (arg == "--http") {
            if (!number_of(value, 0, 65535, http_port)) return usage("--http takes a port, 0 to 65535");
        } else if (arg == "--drawer-pulse") {
            if (!number_of(value, 0, 3600000, pulse_ms)) return usage("--drawer-pulse takes milliseconds, 0 to 3600000");
        } else if (arg == "-a") {
            address = value;
        } else if (arg == "-m") {
            model_name = value;
        } else if (arg == "-o") {
            dir = value;
        } else if (arg == "--paper") {
            const auto paper = tarn_sim::paper_from(value);
            if (!paper) return usage("--paper is ok, near-end or out");
            initial.paper = *paper;
        } else if (arg == "--cover" || arg == "--drawer") {
            const auto open = tarn_sim::open_from(value);
            if (!open) return usage((arg + " is closed or open").c_str());
            (arg == "--cover" ? initial.cover_open : initial.drawer_open) = *open;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    const auto model = tarn_sim::find_model(model_name);
    if (!model) {
        std::fprintf(stderr, "tarn-printer-sim: no model \"%s\" (a model name as the PPDs give it, such as \"TR-80 II\", or \"Generic ESC/POS 80 mm\")\n",
                     model_name.c_str());
        return 2;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "tarn-printer-sim: -o %s: not a folder this user can write to\n", dir.c_str());
        return 2;
    }

    int bound = 0;
    const int listener = listen_on(address, int(port), bound);
    if (listener < 0) return 2;

    int wake_pipe[2];
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    wake_fd = wake_pipe[1];
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file size limit makes the write fail (EFBIG), and the job with it, not the printer.
    signal(SIGXFSZ, SIG_IGN);

    tarn_sim::virtual_printer printer(*model, initial, std::chrono::milliseconds(pulse_ms));
    tarn_sim::job_list jobs;
    tarn_sim::site site{printer, jobs, dir, wake};
    std::printf("tarn-printer-sim: %s on port %d, jobs in %s\n", model->name.c_str(), bound, dir.c_str());

    MHD_Daemon *web = nullptr;
    if (http_port >= 0) {
        int web_bound = 0;
        const int web_listener = listen_on(address, int(http_port), web_bound);
        if (web_listener < 0) return 2;
        web = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
                               answer_request, &site, MHD_OPTION_LISTEN_SOCKET, web_listener,
                               MHD_OPTION_CONNECTION_LIMIT, 64u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 32u,
                               MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32768),
                               MHD_OPTION_NOTIFY_COMPLETED, request_done, nullptr, MHD_OPTION_END);
        if (!web) {
            std::fprintf(stderr, "tarn-printer-sim: cannot serve the web page on port %d\n", web_bound);
            return 2;
        }
        const std::string host = address.empty()                          ? "localhost"
                                 : address.find(':') != std::string::npos ? "[" + address + "]"
                                                                          : address;
        std::printf("tarn-printer-sim: page on http://%s:%d/\n", host.c_str(), web_bound);
    }
    std::fflush(stdout);

    printer_port served_port(printer, jobs, dir, once);
    const int status = served_port.run(listener, wake_pipe[0]);
    if (web) MHD_stop_daemon(web);
    close(listener);
    return status;
}
