/*
 * Runs the printer simulator as a child process and talks to its web side over loopback HTTP. The
 * constructor forks the program with its output going to log files and then reads both port
 * numbers out of that log. State changes, counters and the job list go through http_request, while
 * the bytes of a job are read straight from the output folder. pid_ ties it together: above zero
 * there is a child still to be reaped, and at -1 wait and stop return at once.
 */
#include "virtual_printer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarn_test {

namespace {

using steady = std::chrono::steady_clock;

// A file's bytes, or empty while it is not there.
std::string file_or_empty(const std::string &path) {
    try {
        return read_file(path);
    } catch (const std::exception &) {
        // An unreadable file counts as "nothing yet", so the constructor's polling loop just tries
        // again.
        return "";
    }
}

// Clamped at 0 because poll takes a negative timeout as "wait for ever": 5 ms past the deadline
// must give 0, not -5.
int ms_left(steady::time_point until) {
    return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count()));
}

} // namespace

HttpReply http_request(int port, const std::string &method, const std::string &path, const std::string &body) {
    HttpReply reply;
    // One deadline for the whole answer: each poll gets only what is left of it, so a slow trickle
    // of bytes does not extend the wait.
    const auto until = steady::now() + std::chrono::seconds(10);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        if (fd >= 0) close(fd);
        return reply;
    }
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!body.empty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; SIGPIPE would end
    // the whole test program.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return reply;
    }
    std::string answer;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms_left(until)) <= 0) break;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // The request names no length for the answer to be checked against: the server closing the
        // connection (0) ends it, as HTTP/1.0 does.
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    close(fd);
    const size_t head_end = answer.find("\r\n\r\n");
    // Both prefixes are 9 characters long, so the status starts at offset 9: "HTTP/1.1 404 ..."
    // gives 404. Anything else leaves status 0.
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 && answer.compare(0, 9, "HTTP/1.0 ") != 0) return reply;
    reply.status = std::atoi(answer.c_str() + 9);
    if (head_end != std::string::npos) reply.body = answer.substr(head_end + 4);
    return reply;
}

VirtualPrinter::VirtualPrinter(const std::string &model, const std::vector<std::string> &extra,
                               const std::vector<std::string> &runner) {
    const std::string out = logs_.file("out"), err = logs_.file("err");
    std::vector<std::string> args = runner;
    // Port 0 lets the system pick a free port, which is why the real numbers have to be read from
    // the output below.
    for (const char *a : {TARN_PRINTER_SIM, "-p", "0", "-a", "127.0.0.1", "--http", "0", "-o"}) args.push_back(a);
    args.push_back(dir_.path());
    args.push_back("-m");
    args.push_back(model);
    // Last, so that a test can repeat an option given above; with a second -o, dir() still names
    // this object's own folder.
    args.insert(args.end(), extra.begin(), extra.end());
    // Nothing is allocated between fork and exec: other threads of the test may hold
    // malloc's locks.
    std::vector<char *> argv;
    // These point into the strings of args, which must stay unchanged until execv.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test program.
        _exit(127);
    }
    const std::regex printer_line("on port ([0-9]+),"), page_line("page on http://[^:]+:([0-9]+)/");
    const auto until = steady::now() + std::chrono::seconds(10);
    while (steady::now() < until) {
        const std::string said = file_or_empty(out);
        std::smatch p, h;
        // Both lines are needed before either port is set, so the two are known together or not at
        // all.
        if (std::regex_search(said, p, printer_line) && std::regex_search(said, h, page_line)) {
            port_ = std::stoi(p[1]);
            http_port_ = std::stoi(h[1]);
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped: with -1 the stop() below signals nothing and running() is false.
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "tarn-printer-sim did not start: " << output();
    stop();
}

VirtualPrinter::~VirtualPrinter() { stop(); }

std::string VirtualPrinter::output() const {
    return file_or_empty(logs_.file("out")) + file_or_empty(logs_.file("err"));
}

int VirtualPrinter::set(const std::string &fields) const {
    return http_request(http_port_, "POST", "/state", fields).status;
}

long VirtualPrinter::status_requests() const {
    const HttpReply r = get("/state");
    const size_t at = r.body.find("\"status_requests\":");
    // 18 is the length of the key with its quotes and colon, so atol starts at the first character
    // after it.
    return r.status == 200 && at != std::string::npos ? std::atol(r.body.c_str() + at + 18) : -1;
}

std::string VirtualPrinter::job_stream(unsigned number) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%04u.bin", number);
    return file_or_empty(dir_.path() + name);
}

int VirtualPrinter::jobs_ended() const {
    const std::string list = get("/jobs.json").body;
    int ended = 0;
    // The key up to the value's opening quote is 9 characters, and so is "receiving". A failed
    // request has an empty body and counts 0.
    for (size_t at = 0; (at = list.find("\"state\":\"", at)) != std::string::npos; at += 9)
        ended += list.compare(at + 9, 9, "receiving") != 0;
    return ended;
}

int VirtualPrinter::wait(int seconds) {
    if (pid_ <= 0) return -1;
    const auto until = steady::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (steady::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    // A death by signal is given as a shell does: SIGTERM, 15, becomes 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int VirtualPrinter::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int status = wait(20);
    // wait clears pid_ once it has reaped the child, so a pid_ still set here means that the time
    // ran out. SIGKILL cannot be ignored, hence the plain waitpid.
    if (status < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    return status;
}

} // namespace tarn_test
