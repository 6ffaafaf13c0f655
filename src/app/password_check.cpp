/*
 * Asks a separate checker process, over a Unix stream socket, whether a password request is
 * accepted, and holds the wire form of that request. The request travels as four NUL-ended fields,
 * which the encoder writes and the decoder splits again in the same order. One exchange is
 * connect, send, close the sending side, then read a single answer byte. One monotonic deadline,
 * fixed before the socket is made, bounds the waits of all these steps together.
 */
#include "app/password_check.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The milliseconds left until `deadline` (CLOCK_MONOTONIC seconds), at least 0.
int left_ms(const timespec &deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 9.7 s to a deadline of 10.2 s is 1000 - 500 = 500
    // ms. Less than a millisecond left counts as 0.
    const long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return ms < 0 ? 0 : ms > 1000000 ? 1000000 : int(ms);
}

// Waits for `events` on `fd` until the deadline; whether they came.
bool wait_for(int fd, short events, const timespec &deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, left_ms(deadline));
        if (n > 0) return true;
        // After a signal the remaining time is worked out afresh, so interruptions do not extend
        // the deadline. An error or hangup on the socket also ends the wait as true, and the
        // caller's next socket call reports it.
        if (n == 0 || errno != EINTR) return false;
    }
}

} // namespace

std::optional<std::string> encode_password_request(const password_request &request) {
    std::string out;
    for (const std::string *field : {&request.service, &request.user, &request.password, &request.client}) {
        // A NUL inside a field would move the boundaries of the fields after it.
        if (field->find('\0') != std::string::npos) return std::nullopt;
        out += *field;
        out += '\0';
    }
    // The limit counts the four terminators too: "a", "b", "c" and an empty client make 7 bytes.
    if (out.size() > PASSWORD_REQUEST_MAX) return std::nullopt;
    return out;
}

std::optional<password_request> decode_password_request(const std::string &bytes) {
    if (bytes.size() > PASSWORD_REQUEST_MAX) return std::nullopt;
    password_request request;
    size_t from = 0;
    for (std::string *field : {&request.service, &request.user, &request.password, &request.client}) {
        const size_t end = bytes.find('\0', from);
        if (end == std::string::npos) return std::nullopt;
        *field = bytes.substr(from, end - from);
        from = end + 1;
    }
    // The fourth NUL must be the last byte; empty fields are accepted, trailing bytes are not.
    if (from != bytes.size()) return std::nullopt;
    return request;
}

bool ask_password_checker(const std::string &socket_path, const password_request &request, int timeout_seconds,
                          std::string &why) {
    // A false result with `why` left empty means a refusal or a request that cannot be encoded; a
    // failed exchange fills it.
    why.clear();
    const std::optional<std::string> bytes = encode_password_request(request);
    if (!bytes) return false; // nobody's password is that long
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused as well, since its terminating NUL is copied
    // with it.
    if (socket_path.size() >= sizeof address.sun_path) {
        why = "the checker's socket path " + socket_path + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_seconds;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    const auto fail = [&](const std::string &what) {
        why = what;
        close(fd);
        return false;
    };
    // A checker busy with others leaves a connection waiting in its backlog; a full one
    // answers EAGAIN, and the connection is tried again until the deadline.
    while (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t length = sizeof error;
            // Writability only says that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            if (!wait_for(fd, POLLOUT, deadline)) return fail("the checker on " + socket_path + " took no connection");
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return fail("cannot reach the checker on " + socket_path + ": " + std::strerror(error ? error : errno));
            break;
        }
        if (errno != EAGAIN && errno != EINTR)
            return fail("cannot reach the checker on " + socket_path + ": " + std::strerror(errno));
        if (left_ms(deadline) == 0) return fail("the checker on " + socket_path + " took no connection");
        poll(nullptr, 0, 50);
    }
    for (size_t sent = 0; sent < bytes->size();) {
        // Without MSG_NOSIGNAL, a checker that has closed its end would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = send(fd, bytes->data() + sent, bytes->size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_for(fd, POLLOUT, deadline)) return fail("the checker on " + socket_path + " took no request");
        } else {
            return fail("cannot send to the checker on " + socket_path + ": " + std::strerror(errno));
        }
    }
    // Gives the checker an end of file after the request, while the answer can still be received.
    shutdown(fd, SHUT_WR);
    char answer = 0;
    for (;;) {
        const ssize_t n = recv(fd, &answer, 1, 0);
        if (n == 1) break;
        if (n == 0) return fail("the checker on " + socket_path + " closed without an answer");
        if (errno != EAGAIN && errno != EINTR)
            return fail("cannot read the checker's answer on " + socket_path + ": " + std::strerror(errno));
        if (!wait_for(fd, POLLIN, deadline)) return fail("the checker on " + socket_path + " did not answer in time");
    }
    close(fd);
    // Any byte other than 'y' is a refusal.
    return answer == 'y';
}
