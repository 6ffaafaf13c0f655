// Where the filter meets its process: the descriptor of the printer stream and the exit.
// Both stand alone in this file so that an in-process harness (the fuzzers) can link its
// own versions in their place; the filter itself always uses these.

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "util/util.h"

int put_printer_bytes(const void *data, size_t length) {
    const char *at = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t put = write(STDOUT_FILENO, at, length);
        if (put > 0) {
            at += put;
            length -= size_t(put);
            continue;
        }
        if (put == 0) return EIO; // nothing taken and no reason given: never spin on it
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking descriptor handed down by the caller: wait until it takes more.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&out, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        return errno;
    }
    return 0;
}

void end_process(int status) { std::exit(status); }
