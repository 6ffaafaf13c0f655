// A simulated network printer on 127.0.0.1: it takes the raw stream of socket:// jobs and
// answers real-time status requests (10 04 n at the start of a connection) with scripted
// status bytes, or not at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tarn_app_test {

class SimPrinter {
public:
    SimPrinter();
    ~SimPrinter();
    SimPrinter(const SimPrinter &) = delete;
    SimPrinter &operator=(const SimPrinter &) = delete;

    int port() const { return port_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    // Paper out (both paper-end sensor bits) or in.
    void set_paper_out(bool out) { paper_out_ = out; }
    // Paper near its end (both near-end sensor bits).
    void set_paper_low(bool low) { paper_low_ = low; }
    // Cover open (offline cause, status 2) and, with it, offline (status 1).
    void set_cover_open(bool open) { cover_open_ = open; }
    // A printer that takes connections but never answers a status request.
    void set_silent(bool silent) { silent_ = silent; }
    // Pause after every 16 KiB taken from a job, to make a job last.
    void set_read_pause_ms(int ms) { pause_ms_ = ms; }

    // Every byte taken so far that was not a status request.
    std::string stream() const;
    // Status requests answered so far.
    int status_requests() const { return status_requests_; }

private:
    void serve();
    void take(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paper_out_{false};
    std::atomic<bool> paper_low_{false};
    std::atomic<bool> cover_open_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> pause_ms_{0};
    std::atomic<int> status_requests_{0};
    mutable std::mutex mutex_;
    std::string stream_;
    std::thread thread_;
};

} // namespace tarn_app_test
