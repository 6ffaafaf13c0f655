// Where the filter meets its process: the descriptor of the printer stream and the exit.
// Both stand alone in this file so that an in-process harness (the fuzzers) can link its
// own versions in their place; the filter itself always uses these.

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "util/process_io.h"

namespace {

// Writes the blocks of `parts` (they are moved on as bytes go out): short writes are
// resumed, interrupted ones retried, and a non-blocking descriptor handed down by the
// caller waited for.
int put_parts(iovec *parts, int count) {
    while (count > 0 && parts[0].iov_len == 0) ++parts, --count;
    while (count > 0) {
        const ssize_t put = writev(STDOUT_FILENO, parts, count);
        if (put > 0) {
            size_t done = size_t(put);
            while (count > 0 && done >= parts[0].iov_len) {
                done -= parts[0].iov_len;
                ++parts;
                --count;
            }
            if (count > 0) {
                parts[0].iov_base = static_cast<char *>(parts[0].iov_base) + done;
                parts[0].iov_len -= done;
            }
            while (count > 0 && parts[0].iov_len == 0) ++parts, --count;
            continue;
        }
        if (put == 0) return EIO; // nothing taken and no reason given: never spin on it
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&out, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        return errno;
    }
    return 0;
}

} // namespace

int put_printer_bytes(const void *data, size_t length) {
    iovec part{const_cast<void *>(data), length};
    return put_parts(&part, 1);
}

int put_printer_bytes2(const void *first, size_t first_length, const void *second, size_t second_length) {
    iovec parts[2] = {{const_cast<void *>(first), first_length}, {const_cast<void *>(second), second_length}};
    return put_parts(parts, 2);
}

void end_process(int status) { std::exit(status); }
