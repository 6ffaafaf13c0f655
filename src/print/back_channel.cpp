#include "print/back_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cups/sidechannel.h>
#include <poll.h>
#include <sys/stat.h>

#include "util/printer_stream.h"

namespace {

constexpr int BACK_CHANNEL_FD = 3, SIDE_CHANNEL_FD = 4;
// How long the backend may take to hand on a question.
constexpr double DRAIN_SECONDS = 5.0;

bool is_a(int fd, bool socket_only) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return S_ISSOCK(st.st_mode) || (!socket_only && S_ISFIFO(st.st_mode));
}

} // namespace

bool queue_has_back_channel(int timeout_ms) {
    // A file device has no backend; cupsfilter and a shell have no side channel (and there
    // the descriptors may be any file, which a request must never be written into).
    const char *uri = std::getenv("DEVICE_URI");
    if (uri && std::strncmp(uri, "file:", 5) == 0) return false;
    if (!is_a(SIDE_CHANNEL_FD, true) || !is_a(BACK_CHANNEL_FD, false)) return false;
    char bidi = 0;
    int length = 1;
    const cups_sc_status_t status =
        cupsSideChannelDoRequest(CUPS_SC_CMD_GET_BIDI, &bidi, &length, timeout_ms / 1000.0);
    return status == CUPS_SC_STATUS_OK && length == 1 && bidi == CUPS_SC_BIDI_SUPPORTED;
}

bool back_channel_link::send(const uint8_t *bytes, size_t size) {
    out_.write_bytes(bytes, int32_t(size));
    out_.flush();
    char unused[1];
    int length = 0;
    cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, unused, &length, DRAIN_SECONDS);
    return true;
}

long back_channel_link::receive(uint8_t *buffer, size_t size, int timeout_ms) {
    // Waited for here: a read of the back channel then never blocks.
    pollfd p{BACK_CHANNEL_FD, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0 || !(p.revents & (POLLIN | POLLHUP))) return -1;
    const ssize_t n = cupsBackChannelRead(reinterpret_cast<char *>(buffer), size, 0.0);
    return n > 0 ? long(n) : -1;
}
