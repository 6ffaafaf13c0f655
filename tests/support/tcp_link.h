// A printer_link over a TCP connection to 127.0.0.1:port (tarn-printer-sim's printer port,
// say), for the tests of asking a printer for its state. Header only: its users link
// tarn_print, which printer_link comes from.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "print/printer_status.h"

namespace tarn_test {

class TcpLink final : public printer_link {
public:
    explicit TcpLink(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    // Over a descriptor of the caller's (one end of a socket pair), which it keeps.
    static TcpLink over(int fd) { return TcpLink(fd, 0); }
    ~TcpLink() {
        if (fd_ >= 0 && owned_) close(fd_);
    }
    TcpLink(TcpLink &&other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }

    bool connected() const { return fd_ >= 0; }
    // Ends the sending side, as a host does at the end of a job.
    void finish() { shutdown(fd_, SHUT_WR); }

    bool send(const uint8_t *bytes, size_t size) override {
        return ::send(fd_, bytes, size, MSG_NOSIGNAL) == ssize_t(size);
    }
    long receive(uint8_t *buffer, size_t size, int timeout_ms) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeout_ms);
        if (ready <= 0) return ready == 0 ? 0 : -1;
        const ssize_t n = read(fd_, buffer, size);
        return n > 0 ? long(n) : -1;
    }

private:
    TcpLink(int fd, int) : fd_(fd), owned_(false) {}
    int fd_ = -1;
    bool owned_ = true;
};

} // namespace tarn_test
