#include "app/socket_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

#include <cups/cups.h>

namespace {

using clock = std::chrono::steady_clock;

std::atomic<int> timeout_seconds{60};

// Set when the server stops: every wait of the device ends (httpAddrConnect2 looks at it
// as its cancel flag, an int).
std::atomic<int> stopping{0};
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

// A cancelled job stops waiting once the printer has taken nothing for this long: a
// printer that is still reading finishes the page it is on, one that stopped does not
// hold the cancel.
constexpr auto CANCEL_GRACE = std::chrono::seconds(1);
// Each wait is cut into slices this long, to look for a cancel.
constexpr int SLICE_MS = 100;

// Bytes kept for a new connection while the printer has acknowledged none of what was
// sent: a printer that closed the connection before the job's first byte reset it, and
// whatever went into the kernel by then is lost.
constexpr size_t RESEND_LIMIT = 256 * 1024;

struct connection {
    int fd = -1;
    std::string host;
    int port = 0;
    std::atomic<pappl_job_t *> job{nullptr};
    bool carried_job = false; // a job was sent on it
    bool reopened = false;    // the device opened a new connection once already
    bool printer_took = false; // the printer acknowledged a byte of this connection
    uint64_t sent = 0;        // bytes given to the kernel on this connection
    std::string unacknowledged; // what was sent while the printer took nothing (up to RESEND_LIMIT)
    std::vector<uint8_t> early_question; // asked before the job's document was read, not answered yet
    uint64_t question_bytes = 0;         // bytes of that question sent (no byte of the job)
};

// How long an open waits for the printer to take the connection.
constexpr int CONNECT_MS = 5000;

// How long a close waits for the printer to end its side after the job's last byte.
constexpr auto CLOSE_WAIT = std::chrono::seconds(5);

// The connections this device opened: papplDeviceGetData of a device of another scheme
// points at something else.
std::mutex live_mutex;
std::set<const connection *> live;

connection *connection_of(pappl_device_t *device) {
    auto *c = static_cast<connection *>(papplDeviceGetData(device));
    std::lock_guard<std::mutex> lock(live_mutex);
    return live.count(c) ? c : nullptr;
}

bool cancelled(const connection &c) {
    pappl_job_t *job = c.job.load();
    return job && papplJobIsCanceled(job);
}

// Whether a wait that has seen no progress for `idle` ends: a failure message then.
const char *give_up(const connection &c, clock::duration idle) {
    if (stopping.load()) return "the server is stopping";
    if (idle >= CANCEL_GRACE && cancelled(c)) return "the job was cancelled while the printer took no data";
    if (idle >= std::chrono::seconds(timeout_seconds.load())) return "the printer took no data";
    return nullptr;
}

// Connects to the printer; the socket, or -1 after reporting why.
int connect_printer(pappl_device_t *device, const std::string &host, int port) {
    const std::string service = std::to_string(port);
    http_addrlist_t *addresses = httpAddrGetList(host.c_str(), AF_UNSPEC, service.c_str());
    if (!addresses) {
        papplDeviceError(device, "Unable to look up %s:%d: %s", host.c_str(), port, cupsLastErrorString());
        return -1;
    }
    int fd = -1;
    // PAPPL tries again every 5 s when a job's printer cannot be reached; a status query
    // opens the device under PAPPL's printers lock. Neither gains from a long wait.
    const http_addrlist_t *connected =
        httpAddrConnect2(addresses, &fd, CONNECT_MS, reinterpret_cast<int *>(&stopping));
    httpAddrFreeList(addresses);
    if (!connected || fd < 0) {
        papplDeviceError(device, "Unable to connect to %s:%d: %s", host.c_str(), port, cupsLastErrorString());
        return -1;
    }
    // Every wait below is a poll with its own limit.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Whether the printer has ended its side of the connection (or reset it): it reads no
// more, and whatever is written now is lost.
bool printer_hung_up(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
    // Input waiting: the printer's bytes, or the end of its stream behind them.
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Bytes sent on a connection that the printer's TCP acknowledged, counting the
// connection's SYN (and its FIN once that is acknowledged); the count stays when the
// printer resets the connection (the queue of unacknowledged bytes does not). UINT64_MAX
// when unknown. (Linux's tcp_info has the count, tcpi_bytes_acked, at byte 120 since 4.1,
// the C library's copy of the structure ending before it.)
uint64_t bytes_acked(int fd) {
    constexpr size_t BYTES_ACKED_AT = 120;
    unsigned char info[256] = {};
    socklen_t length = sizeof info;
    uint64_t acked = UINT64_MAX;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &length) == 0 && length >= BYTES_ACKED_AT + sizeof acked)
        std::memcpy(&acked, info + BYTES_ACKED_AT, sizeof acked);
    return acked;
}

// Bytes sent on the connection that the printer's TCP acknowledged (once it acknowledged
// any: 1); unknown is taken for acknowledged, so that nothing is sent twice.
uint64_t acknowledged(connection &c) {
    if (c.printer_took) return 1;
    uint64_t acked = bytes_acked(c.fd);
    // Counted after the connection's SYN and the question asked before the job began.
    if (acked != UINT64_MAX) acked = acked > 1 + c.question_bytes ? acked - 1 - c.question_bytes : 0;
    if (acked > 0) {
        c.printer_took = true;
        c.unacknowledged.clear();
        c.unacknowledged.shrink_to_fit();
    }
    return acked;
}

// Replaces a connection the printer closed before it took a byte with a new one, once
// per opening of the device, and sends again what the old one lost. False when it was
// reopened before, too much was lost to send again, or the printer cannot be reached.
bool reopen(pappl_device_t *device, connection &c) {
    if (c.reopened || c.unacknowledged.size() != c.sent) return false;
    c.reopened = true;
    const int fd = connect_printer(device, c.host, c.port);
    if (fd < 0) return false;
    papplDeviceError(device, "The printer had closed the connection; printing on a new one.");
    close(c.fd);
    c.fd = fd;
    c.question_bytes = 0; // asked and answered on the connection that ended
    const std::string lost = std::move(c.unacknowledged);
    c.unacknowledged.clear();
    c.sent = 0;
    size_t at = 0;
    auto progress = clock::now();
    while (at < lost.size()) {
        pollfd p{c.fd, POLLOUT, 0};
        if (poll(&p, 1, SLICE_MS) > 0 && (p.revents & POLLOUT)) {
            const ssize_t n = send(c.fd, lost.data() + at, lost.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
                c.sent += uint64_t(n);
                progress = clock::now();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        }
        if (give_up(c, clock::now() - progress)) return false;
    }
    return true;
}

bool socket_open(pappl_device_t *device, const char *device_uri, const char *) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        !host[0]) {
        papplDeviceError(device, "Bad printer URI \"%s\".", device_uri);
        return false;
    }
    if (port <= 0) port = 9100;
    const int fd = connect_printer(device, host, port);
    if (fd < 0) return false;
    auto *c = new connection;
    c->fd = fd;
    c->host = host;
    c->port = port;
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        live.insert(c);
    }
    papplDeviceSetData(device, c);
    return true;
}

// Reads and drops whatever is there now, without waiting; false at the end of the
// stream or on an error.
bool drop_input(int fd) {
    char scrap[4096];
    for (;;) {
        const ssize_t n = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The printer must have read everything before the connection ends. Closing a socket with
// unread input (a status byte the printer repeated) resets the connection, and a reset
// throws away what the printer's own side still holds unread: a job whose every byte was
// acknowledged would still lose its end. So after a job the sending side is shut, and the
// printer's bytes are read and dropped until it ends its side too (bounded). A connection
// that carried only status queries, or whose printer stopped taking bytes, has nothing left
// to lose and ends at once.
void socket_close(pappl_device_t *device) {
    connection *c = connection_of(device);
    if (!c) return;
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        live.erase(c);
    }
    int queued = 0;
    const bool linger = c->carried_job && ioctl(c->fd, SIOCOUTQ, &queued) == 0 && queued == 0;
    shutdown(c->fd, SHUT_WR);
    const auto until = clock::now() + CLOSE_WAIT;
    while (drop_input(c->fd) && linger && clock::now() < until) {
        pollfd p{c->fd, POLLIN, 0};
        poll(&p, 1, SLICE_MS);
    }
    close(c->fd);
    delete c;
    papplDeviceSetData(device, nullptr);
}

ssize_t socket_read(pappl_device_t *device, void *buffer, size_t bytes) {
    connection *c = connection_of(device);
    if (!c) return -1;
    // In slices, so that the server's stop ends the wait.
    pollfd p{c->fd, POLLIN, 0};
    int ready = 0;
    for (int waited = 0; waited < STATUS_ANSWER_MS && !stopping.load(); waited += SLICE_MS) {
        while ((ready = poll(&p, 1, SLICE_MS)) < 0 && errno == EINTR) {
        }
        if (ready != 0) break;
    }
    if (ready <= 0) return -1;
    ssize_t n;
    while ((n = recv(c->fd, buffer, bytes, 0)) < 0 && errno == EINTR) {
    }
    return n;
}

ssize_t socket_write(pappl_device_t *device, const void *buffer, size_t bytes) {
    connection *c = connection_of(device);
    if (!c) return -1;
    // A connection the printer closed is not written to: one it closed before it took a
    // byte (a printer that ends idle connections) is replaced by a new one, once.
    if (acknowledged(*c) == 0 && printer_hung_up(c->fd) && !reopen(device, *c)) {
        papplDeviceError(device, "The printer closed the connection.");
        return -1;
    }
    const char *at = static_cast<const char *>(buffer);
    size_t left = bytes;
    auto progress = clock::now();
    // A write that fails while the printer has acknowledged nothing lost nothing it
    // took: it is made again on a new connection, once.
    const auto failed = [&](const char *why) {
        if (acknowledged(*c) == 0 && reopen(device, *c)) return false;
        papplDeviceError(device, "%s", why);
        return true;
    };
    while (left > 0) {
        pollfd p{c->fd, POLLOUT, 0};
        const int ready = poll(&p, 1, SLICE_MS);
        if (ready < 0 && errno != EINTR) {
            papplDeviceError(device, "Unable to write to the printer: %s", std::strerror(errno));
            return -1;
        }
        if (ready > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP))) {
            const ssize_t n = send(c->fd, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                if (acknowledged(*c) == 0 && c->unacknowledged.size() + size_t(n) <= RESEND_LIMIT)
                    c->unacknowledged.append(at, size_t(n));
                c->sent += uint64_t(n);
                at += n;
                left -= size_t(n);
                progress = clock::now();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                const std::string why = std::string("Unable to write to the printer: ") + std::strerror(errno);
                if (failed(why.c_str())) return -1;
                progress = clock::now();
                continue;
            }
        } else if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            if (failed("The printer closed the connection.")) return -1;
            progress = clock::now();
            continue;
        }
        if (const char *why = give_up(*c, clock::now() - progress)) {
            papplDeviceError(device, "Unable to write to the printer: %s for %d s.", why,
                             int(std::chrono::duration_cast<std::chrono::seconds>(clock::now() - progress).count()));
            return -1;
        }
    }
    return ssize_t(bytes);
}

} // namespace

void add_socket_device() {
    // A scheme added under the name of one of PAPPL's own takes its place.
    papplDeviceAddScheme2("socket", PAPPL_DEVTYPE_SOCKET, nullptr, socket_open, socket_close, socket_read, socket_write,
                          nullptr, nullptr, nullptr);
}

void set_device_timeout(int seconds) { timeout_seconds = seconds < 1 ? 1 : seconds; }
void stop_devices() { stopping = 1; }
int device_timeout() { return timeout_seconds; }

void device_serves_job(pappl_device_t *device, pappl_job_t *job) {
    if (connection *c = device ? connection_of(device) : nullptr) {
        c->job = job;
        if (job) c->carried_job = true;
    }
}

bool device_delivered(pappl_device_t *device) {
    connection *c = connection_of(device);
    if (!c) return true;
    // The connection is the job's and carries nothing after its last byte: its sending
    // side is shut, and the printer's TCP acknowledges the end (FIN) at once, and every
    // byte before it, where the last bytes alone may wait for a delayed acknowledgement
    // (40 ms on Linux, up to 500 ms elsewhere).
    shutdown(c->fd, SHUT_WR);
    // SIOCOUTQ: the bytes the printer's TCP has not acknowledged yet.
    int queued = 0, last = -1;
    const auto start = clock::now();
    auto progress = start;
    // The acknowledgement comes within a round trip of the printer's taking the bytes (a
    // Linux peer acknowledges the end once its program has read them): looked for every
    // 10 us for the first 0.2 ms (a printer on this machine or beside it), then less and
    // less often.
    auto pause = std::chrono::microseconds(10);
    // The thread's sleeps last what they ask for while it looks: the kernel lets a sleep
    // run 50 us over by default, which alone was most of the wait on a printer that took
    // the job's end within 30 us.
    struct fine_sleeps {
        const int was = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        fine_sleeps() { prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0); }
        ~fine_sleeps() {
            if (was > 0) prctl(PR_SET_TIMERSLACK, (unsigned long)was, 0, 0, 0);
        }
    } const fine;
    for (;;) {
        // Whether the printer ended its side, looked at before the queue: its end comes
        // after its acknowledgements, so a queue read after it is the last word. One that
        // took everything may hang up; that is no fault, but a hang-up with bytes not
        // acknowledged is, and so is a reset, which empties the queue (the error, or the
        // count of bytes acknowledged, tells).
        pollfd p{c->fd, 0, 0};
        const bool hung_up = poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
            papplDeviceError(device, "The printer closed the connection before it took the job: %s",
                             std::strerror(error));
            return false;
        }
        if (ioctl(c->fd, SIOCOUTQ, &queued) != 0) {
            papplDeviceError(device, "Unable to follow the bytes sent to the printer: %s", std::strerror(errno));
            return false;
        }
        const uint64_t acked = hung_up ? bytes_acked(c->fd) : UINT64_MAX;
        if (queued == 0 && (acked == UINT64_MAX || acked > c->sent + c->question_bytes)) return true;
        if (hung_up) {
            papplDeviceError(device, "The printer closed the connection before it took the job: %s",
                             std::strerror(ECONNRESET));
            return false;
        }
        if (queued != last) {
            last = queued;
            progress = clock::now();
        }
        if (const char *why = give_up(*c, clock::now() - progress)) {
            papplDeviceError(device, "The printer did not take the last %d bytes: %s for %d s.", queued, why,
                             int(std::chrono::duration_cast<std::chrono::seconds>(clock::now() - progress).count()));
            return false;
        }
        std::this_thread::sleep_for(pause);
        if (clock::now() - start > std::chrono::microseconds(200))
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

bool device_ask_early(pappl_device_t *device, const std::vector<uint8_t> &question) {
    connection *c = connection_of(device);
    if (!c || c->sent != 0 || c->question_bytes != 0 || question.empty()) return false;
    // Straight to the connection, which is new and takes a few bytes at once; they are
    // none of the job's bytes (the printer closing the connection after its answer, before
    // the job's first byte, is a connection closed before the job).
    size_t at = 0;
    const auto start = clock::now();
    while (at < question.size()) {
        const ssize_t n = send(c->fd, question.data() + at, question.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += size_t(n);
            c->question_bytes += uint64_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p{c->fd, POLLOUT, 0};
        if (clock::now() - start > std::chrono::milliseconds(SLICE_MS) || poll(&p, 1, SLICE_MS) < 0) return false;
    }
    c->early_question = question;
    return true;
}

std::vector<uint8_t> device_take_early_question(pappl_device_t *device) {
    connection *c = connection_of(device);
    return c ? std::exchange(c->early_question, {}) : std::vector<uint8_t>{};
}

void device_discard_input(pappl_device_t *device) {
    if (connection *c = connection_of(device)) drop_input(c->fd);
}
