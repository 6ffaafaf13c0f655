// A simulated network printer on 127.0.0.1: it takes the raw stream of socket:// jobs and
// answers real-time status requests (10 04 n at the start of a connection) with scripted
// status bytes, or not at all; and it misbehaves as real ones do: more bytes than one
// status byte, noise for an answer, a printer that stops reading or hangs up halfway, one
// that closes connections left idle. Like many receipt printers it serves one connection
// at a time: the next waits, unread, until the one before ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Bytes sent after every status answer (a second status byte, noise).
    void set_after_answer(const std::string &bytes);
    // The byte sent instead of every status answer (-1: the true answer).
    void set_answer_byte(int byte) { answer_byte_ = byte; }
    // Stops reading once this many bytes of a job are taken, and keeps the connection open.
    void set_stall_after(size_t bytes) { stall_after_ = bytes; }
    // Closes the connection once this many bytes of a job are taken.
    void set_close_after(size_t bytes) { close_after_ = bytes; }
    // Closes a connection on which nothing came for this long (0: never).
    void set_idle_close_ms(int ms) { idle_close_ms_ = ms; }

    // Every byte taken so far that was not a status request.
    std::string stream() const;
    // The same, one entry per connection that carried any (status requests alone do not
    // count), in the order the connections came.
    std::vector<std::string> jobs() const;
    // Connections taken so far, those that have ended (the other side closed it, or the
    // printer did), and those it closed because they were idle.
    int connections() const { return connections_; }
    int ended() const { return ended_; }
    int idle_closes() const { return idle_closes_; }
    // Bytes that wait unread on a connection of a printer that stopped reading
    // (set_stall_after): the job's sender is held by the printer.
    size_t unread() const { return unread_; }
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
    std::atomic<int> answer_byte_{-1};
    std::atomic<size_t> stall_after_{SIZE_MAX};
    std::atomic<size_t> close_after_{SIZE_MAX};
    std::atomic<int> idle_close_ms_{0};
    std::string after_answer_; // under mutex_
    std::atomic<int> status_requests_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> ended_{0};
    std::atomic<int> idle_closes_{0};
    std::atomic<size_t> unread_{0};
    mutable std::mutex mutex_;
    std::string stream_;
    std::vector<std::string> jobs_; // under mutex_
    std::thread thread_;
};

} // namespace tarn_app_test
