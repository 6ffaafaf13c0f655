// tarn-printer-sim as the tests run it: a network printer on a free port of 127.0.0.1,
// with its web side on another, its jobs in a folder of its own, stopped by the test.
// Every wait is bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "capture.h"

namespace tarn_test {

struct HttpReply {
    int status = 0; // 0: no answer
    std::string body;
};

// One HTTP/1.0 request to 127.0.0.1:port; `body` as a form when not empty. Bounded by 10 s.
HttpReply http_request(int port, const std::string &method, const std::string &path, const std::string &body = "");

class VirtualPrinter {
public:
    // Starts tarn-printer-sim with -m `model` and `extra` options (run by the command
    // `runner`, prlimit say, when not empty); running() is false (and the test failed) when
    // it did not say its ports within 10 s.
    explicit VirtualPrinter(const std::string &model = "TR-80 II", const std::vector<std::string> &extra = {},
                            const std::vector<std::string> &runner = {});
    ~VirtualPrinter();
    VirtualPrinter(const VirtualPrinter &) = delete;
    VirtualPrinter &operator=(const VirtualPrinter &) = delete;

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    int http_port() const { return http_port_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    const std::string &dir() const { return dir_.path(); }

    // POST /state with the form `fields` ("paper=out&cover=open"); the HTTP status.
    int set(const std::string &fields) const;
    // GET of `path` on the web side.
    HttpReply get(const std::string &path) const { return http_request(http_port_, "GET", path); }
    // Status requests the printer has taken so far, or -1.
    long status_requests() const;
    // The bytes of job `number` so far (its NNNN.bin; empty when there is none).
    std::string job_stream(unsigned number) const;
    // How many jobs have ended (jobs.json entries no longer "receiving").
    int jobs_ended() const;

    // SIGTERM, and the exit status (-1 after 20 s, when it is killed).
    int stop();
    // Waits for the program to end by itself, at most `seconds`; its exit status, or -1.
    int wait(int seconds);
    // What it wrote to its standard output and error.
    std::string output() const;

private:
    TempDir dir_;
    TempDir logs_;
    pid_t pid_ = -1;
    int port_ = 0;
    int http_port_ = 0;
};

} // namespace tarn_test
