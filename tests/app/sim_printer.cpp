#include "sim_printer.h"

#include "app_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarn_app_test {

namespace {

// Real-time status bytes (10 04 n): bits 1 and 4 always set, the flag bits on top.
constexpr uint8_t STATUS_BASE = 0x12;
constexpr uint8_t PAPER_END = 0x60;   // n = 4: paper-end sensor, bits 5 and 6
constexpr uint8_t PAPER_LOW = 0x0C;   // n = 4: paper near-end sensor, bits 2 and 3
constexpr uint8_t OFFLINE = 0x08;     // n = 1: bit 3
constexpr uint8_t COVER_OPEN = 0x04;  // n = 2: bit 2
constexpr uint8_t DLE = 0x10, EOT = 0x04;

} // namespace

SimPrinter::SimPrinter() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A small window, as a printer's: a slow reader then holds the sender back.
    const int window = 4096;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    port_ = bind_loopback(listener_);
    listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
}

SimPrinter::~SimPrinter() {
    stop_ = true;
    thread_.join();
    close(listener_);
}

std::string SimPrinter::stream() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_;
}

std::vector<std::string> SimPrinter::jobs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
}

void SimPrinter::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        take(fd);
        close(fd);
        unread_ = 0;
        ++ended_;
    }
}

void SimPrinter::set_after_answer(const std::string &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    after_answer_ = bytes;
}

// One connection: status requests while they lead, then the job's stream to its end.
void SimPrinter::take(int fd) {
    bool leading = true;
    std::string pending; // bytes that may still be the start of a status request
    size_t since_pause = 0;
    size_t taken = 0; // bytes of the job on this connection
    auto last_byte = std::chrono::steady_clock::now();
    while (!stop_) {
        // A printer that stopped reading holds the connection open and reads no more,
        // until the other side closes it.
        if (taken >= stall_after_) {
            int waiting = 0;
            if (ioctl(fd, FIONREAD, &waiting) == 0) unread_ = size_t(waiting);
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
            continue;
        }
        if (taken >= close_after_) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            const int idle_ms = idle_close_ms_;
            if (idle_ms > 0 && std::chrono::steady_clock::now() - last_byte >= std::chrono::milliseconds(idle_ms)) {
                ++idle_closes_;
                return;
            }
            continue;
        }
        last_byte = std::chrono::steady_clock::now();
        char buffer[4096];
        // Up to the byte where it stops or hangs up, and not one more.
        const size_t limit = std::min({sizeof buffer, stall_after_ - taken, close_after_ - taken});
        const ssize_t n = read(fd, buffer, leading ? sizeof buffer : limit);
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        while (leading && pending.size() >= 3 && uint8_t(pending[0]) == DLE && uint8_t(pending[1]) == EOT) {
            const uint8_t kind = uint8_t(pending[2]);
            pending.erase(0, 3);
            ++status_requests_;
            if (silent_) continue;
            uint8_t reply = STATUS_BASE;
            if (kind == 1 && cover_open_) reply |= OFFLINE;
            if (kind == 2 && cover_open_) reply |= COVER_OPEN;
            if (kind == 4 && paper_out_) reply |= PAPER_END;
            if (kind == 4 && paper_low_) reply |= PAPER_LOW;
            if (answer_byte_ >= 0) reply = uint8_t(answer_byte_.load());
            std::string answer(1, char(reply));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer += after_answer_;
            }
            if (write(fd, answer.data(), answer.size()) != ssize_t(answer.size())) return;
        }
        if (leading && (pending.empty() || (pending.size() < 3 && uint8_t(pending[0]) == DLE))) continue;
        leading = false;
        // What a read in the leading part took beyond the stop is not taken.
        const size_t keep = std::min({pending.size(), stall_after_ - taken, close_after_ - taken});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stream_.append(pending, 0, keep);
            if (taken == 0 && keep > 0) jobs_.emplace_back();
            if (keep > 0) jobs_.back().append(pending, 0, keep);
        }
        taken += keep;
        since_pause += keep;
        pending.clear();
        if (pause_ms_ > 0 && since_pause >= 16384) {
            since_pause = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_.load()));
        }
    }
}

} // namespace tarn_app_test
