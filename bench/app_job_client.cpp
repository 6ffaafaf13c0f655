// The client of the application benchmark (bench_app_jobs). It prints whole documents on
// printers of its own, on one or more printer applications in turn, and times each job
// from the start of its Print-Job request until it is done: Get-Job-Attributes said
// "completed" and the printer has the job's last byte, whichever came later (a server may
// say "completed" before its printer got the job's end, another only once the printer
// took it: both are timed to the same point, the job on paper and reported so). Beside
// it, when the printer got the job's first byte and its last, and when "completed" was
// seen. Every job's bytes are checked before anything is reported: they must decode to
// the document's page.
//
//   app_job_client --document FILE --format MIME --reference PICTURE --device folder:DIR|network
//                  [--jobs N] [--rounds R] [--warmup W] [--printer NAME] [--tolerant] [--poll-us U]
//                  --server NAME SYSTEM-URI DRIVER LANGUAGE [--server ...]
//
// The printer: NAME (default "bench") on each server, made by Create-Printer on the
// server's SYSTEM-URI with DRIVER when it is not there yet. Its device is a folder of its
// own (DIR/NAME.out.d/ for the server NAME, one file per job, watched with inotify) or a network printer
// that this client plays on a loopback port: it takes the raw stream and answers the
// status queries a job or the server sends first (real-time status 10 04 n with "no
// fault", ZPL's ~HQES and ~HS with "no error"), as a printer that answers status does.
//
// LANGUAGE says how the printer's bytes are read: "tarn" with tarn-decode's decoder and
// picture (tools/), one page header per page; "zpl" as ZPL's ~DG graphics, one per page.
// The picture must be the reference's (the document's page as a binary PGM, 0 black and
// 255 white, dots below 128 black; or a PWG raster, the document itself when it is one): both are taken from their first to their last black row and column,
// with every run of blank rows cut to a few (the application leaves long blank runs out),
// and must be equal dot for dot; --tolerant (a JPEG, a server that dithers) lets the
// sides differ by a few dots and compares the darkness of 16 x 16 blocks instead.
//
// "completed" is looked for every U microseconds (50 by default), and the request's round
// trip: the time after it came until it is seen is the same on every server.
//
// Rounds: R rounds, each of N jobs on every server in turn, after W jobs per server that
// are checked but not timed; each server's figure is the median of its round medians.
// Prints per server "result NAME done_ms=D completed_ms=C first_byte_ms=F last_byte_ms=L
// worst_ms=W first_ms=A last_ms=B early=E jobs=J" (D: until done, C: until "completed"
// was seen; W: its slowest job, so that a wait the medians hide shows; A: the median of
// its jobs 10 to 109, B: of its last 100, when there are as many, both until done; E: the
// jobs whose "completed" was seen before their printer had the last byte) and, every
// 1,000 jobs of one server, the median of those.
// Exits 1, saying why, when a job did not complete, when the printer did not get the
// document whole, or when nothing was timed.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>
#include <cups/raster.h>

#include "stream_decode.h"
#include "stream_render.h"

namespace {

using clock_type = std::chrono::steady_clock;
using time_point = clock_type::time_point;

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "app_job_client: %s\n", why.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_between(time_point from, time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------
// Pictures and their comparison.

// Dots, one byte each, rows top first: 0 white, 1 black; `dark` (0..255, 255 black) where
// the picture has tones.
struct bitmap {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> dark;
    uint8_t at(uint32_t x, uint32_t y) const { return dark[size_t(y) * width + x]; }
    bool black(uint32_t x, uint32_t y) const { return at(x, y) >= 128; }
};

// The first page of a PWG or CUPS raster of 1-bit black or 8-bit grey, as darkness.
bitmap read_raster(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    cups_raster_t *raster = fd < 0 ? nullptr : cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    if (!raster || !cupsRasterReadHeader2(raster, &header)) fail("not a raster: " + path);
    const unsigned bits = header.cupsBitsPerPixel;
    if ((bits != 1 && bits != 8) || header.cupsWidth == 0 || header.cupsWidth > 100000 || header.cupsHeight == 0 ||
        header.cupsHeight > 100000 || header.cupsBytesPerLine < (header.cupsWidth * bits + 7) / 8)
        fail("a raster page of " + std::to_string(bits) + "-bit pixels, which the reference cannot be: " + path);
    bitmap b;
    b.width = header.cupsWidth;
    b.height = header.cupsHeight;
    b.dark.resize(size_t(b.width) * b.height);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (uint32_t y = 0; y < b.height; ++y) {
        if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine)
            fail("raster cut short: " + path);
        for (uint32_t x = 0; x < b.width; ++x)
            b.dark[size_t(y) * b.width + x] =
                bits == 1 ? (line[x / 8] & (0x80 >> (x % 8)) ? 255 : 0) : uint8_t(255 - line[x]);
    }
    cupsRasterClose(raster);
    close(fd);
    return b;
}

// A binary PGM (P5, maxval 255), or a raster (read_raster), as darkness.
bitmap read_reference(const std::string &path) {
    const std::string data = read_file(path);
    if (data.compare(0, 2, "P5") != 0) return read_raster(path);
    std::istringstream in(data);
    // Its header: the magic and three numbers, each after white space and comments.
    const auto field = [&in] {
        std::string word;
        while (in >> word && word[0] == '#') in.ignore(1 << 20, '\n');
        return word;
    };
    const std::string magic = field();
    const unsigned width = unsigned(std::atoi(field().c_str())), height = unsigned(std::atoi(field().c_str())),
                   maxval = unsigned(std::atoi(field().c_str()));
    if (magic != "P5" || maxval != 255 || width == 0 || height == 0) fail("not a binary 8-bit PGM: " + path);
    const size_t start = size_t(in.tellg()) + 1;
    if (data.size() < start + size_t(width) * height) fail("PGM cut short: " + path);
    bitmap b;
    b.width = width;
    b.height = height;
    b.dark.resize(size_t(width) * height);
    for (size_t i = 0; i < b.dark.size(); ++i) b.dark[i] = uint8_t(255 - uint8_t(data[start + i]));
    return b;
}

// Blank runs longer than this are cut to it on both sides of a comparison: the printer
// application leaves blank rows beyond its whitespace limit (10 mm, 80 rows) out, a peer
// may not. Shorter runs stay, so that the stray dots of a dithered page, which break a
// blank run in two, change nothing.
constexpr uint32_t BLANK_RUN_KEPT = 64;

// The part of `b` from its first to its last black row and column, every blank run cut
// to BLANK_RUN_KEPT rows. Empty when `b` has no black dot.
bitmap ink_of(const bitmap &b) {
    uint32_t left = b.width, right = 0;
    std::vector<bool> inked(b.height, false);
    for (uint32_t y = 0; y < b.height; ++y)
        for (uint32_t x = 0; x < b.width; ++x)
            if (b.black(x, y)) {
                inked[y] = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    bitmap out;
    if (left > right) return out;
    out.width = right - left + 1;
    const auto first = std::find(inked.begin(), inked.end(), true) - inked.begin();
    const auto last = inked.rend() - std::find(inked.rbegin(), inked.rend(), true) - 1;
    uint32_t run = 0;
    for (auto y = first; y <= last; ++y) {
        run = inked[size_t(y)] ? 0 : run + 1;
        if (run > BLANK_RUN_KEPT) continue;
        const uint8_t *row = &b.dark[size_t(y) * b.width + left];
        out.dark.insert(out.dark.end(), row, row + out.width);
        ++out.height;
    }
    return out;
}

// Empty when `got_page` shows the document whose ink_of() is `want`; otherwise what differs.
std::string compare(const bitmap &got_page, const bitmap &want, bool tolerant) {
    const bitmap got = ink_of(got_page);
    if (got.height == 0) return "the page has no black dot";
    const auto side = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    const std::string sizes = "its ink is " + std::to_string(got.width) + " x " + std::to_string(got.height) +
                              " dots, the document's " + std::to_string(want.width) + " x " +
                              std::to_string(want.height);
    if (!tolerant) {
        if (got.width != want.width || got.height != want.height) return sizes;
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < got.width; ++x)
                if (got.black(x, y) != want.black(x, y))
                    return "dot " + std::to_string(x) + "," + std::to_string(y) + " of the ink differs";
        return "";
    }
    // Tones: a few dots more or less at the edges, the same darkness block by block.
    constexpr uint32_t SLACK = 8, BLOCK = 16;
    constexpr double WORST_BLOCK = 0.35, MEAN_BLOCK = 0.04;
    if (side(got.width, want.width) > SLACK || side(got.height, want.height) > SLACK) return sizes;
    const uint32_t width = std::min(got.width, want.width), height = std::min(got.height, want.height);
    double worst = 0, sum = 0;
    size_t blocks = 0;
    for (uint32_t by = 0; by < height; by += BLOCK)
        for (uint32_t bx = 0; bx < width; bx += BLOCK) {
            double g = 0, w = 0;
            size_t n = 0;
            for (uint32_t y = by; y < std::min(height, by + BLOCK); ++y)
                for (uint32_t x = bx; x < std::min(width, bx + BLOCK); ++x, ++n) {
                    g += got.black(x, y);
                    w += want.at(x, y) / 255.0;
                }
            const double d = std::fabs(g - w) / double(n);
            worst = std::max(worst, d);
            sum += d;
            ++blocks;
        }
    if (worst > WORST_BLOCK || sum / double(blocks) > MEAN_BLOCK) {
        char text[160];
        std::snprintf(text, sizeof text, "its darkness differs: worst block %.2f, mean %.3f (at most %.2f, %.3f)",
                      worst, sum / double(blocks), WORST_BLOCK, MEAN_BLOCK);
        return text;
    }
    return "";
}

// A stream of ours: decoded and drawn by tools/; exactly `pages` page headers, every
// page under the one before it in the picture.
std::string tarn_picture(const std::string &stream, int pages, bitmap &out) {
    const tarn_tools::decoded decoded = tarn_tools::decode_stream(stream);
    if (!decoded.ok())
        return "the stream is malformed (" + std::to_string(decoded.fault_count) + " faults, the first " +
               tarn_tools::format_fault(decoded.faults.front()) + ")";
    if (decoded.page_headers != pages)
        return std::to_string(decoded.page_headers) + " page headers for " + std::to_string(pages) + " page(s)";
    tarn_tools::picture picture;
    std::string error;
    if (!tarn_tools::render_stream(stream, decoded, picture, error)) return error;
    out.width = picture.paper_width;
    out.height = picture.height;
    out.dark.assign(size_t(out.width) * out.height, 0);
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.paper_width; ++x)
            if (picture.at(x, y) == tarn_tools::black) out.dark[size_t(y) * out.width + x] = 255;
    return "";
}

// ZPL: every ~DG graphic (~DGname,total,bytes-per-row,data), in its ASCII hex with ZPL's
// compression (counts G-Y 1-19 and g-z 20-400 before a digit, ',' zeros and '!' ones to the
// end of the row, ':' the row before once more), decoded to exactly `total` bytes;
// `pages` graphics, one under the other, and the stream's last format ended by ^XZ.
std::string zpl_picture(const std::string &stream, int pages, bitmap &out) {
    int graphics = 0;
    size_t at = 0;
    while ((at = stream.find("~DG", at)) != std::string::npos) {
        at += 3;
        const size_t name_end = stream.find(',', at);
        if (name_end == std::string::npos) return "a ~DG without its fields";
        char *end = nullptr;
        const unsigned long total = std::strtoul(stream.c_str() + name_end + 1, &end, 10);
        if (*end != ',') return "a ~DG without its row length";
        const unsigned long row = std::strtoul(end + 1, &end, 10);
        if (*end != ',' || row == 0 || total % row != 0 || total > (1ul << 26)) return "a ~DG of unusable size";
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> line;
        bool high = true;
        unsigned count = 0;
        const auto nibble = [&](uint8_t v) {
            if (high) line.push_back(uint8_t(v << 4));
            else line.back() |= v;
            high = !high;
            if (high && line.size() == row) {
                bytes.insert(bytes.end(), line.begin(), line.end());
                line.clear();
            }
        };
        size_t i = size_t(end - stream.c_str()) + 1;
        for (; i < stream.size() && stream[i] != '^' && stream[i] != '~' && bytes.size() < total; ++i) {
            const char c = stream[i];
            if (c >= 'G' && c <= 'Y') count += unsigned(c - 'G' + 1);
            else if (c >= 'g' && c <= 'z') count += 20u * unsigned(c - 'g' + 1);
            else if (std::isxdigit(static_cast<unsigned char>(c))) {
                const uint8_t v = uint8_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
                for (unsigned n = std::max(count, 1u); n > 0; --n) nibble(v);
                count = 0;
            } else if (c == ',' || c == '!') {
                do nibble(c == ',' ? 0 : 15);
                while (!line.empty() || !high);
            } else if (c == ':') {
                if (bytes.size() < row || !line.empty()) return "a ':' with no row before it";
                bytes.insert(bytes.end(), bytes.end() - long(row), bytes.end());
            } else if (c != '\n' && c != '\r')
                return std::string("an unknown byte in a ~DG graphic: ") + c;
        }
        if (bytes.size() != total)
            return "a ~DG graphic of " + std::to_string(total) + " bytes has " + std::to_string(bytes.size());
        const uint32_t width = uint32_t(row * 8);
        if (out.width != 0 && out.width != width) return "~DG graphics of different widths";
        out.width = width;
        for (uint8_t byte : bytes)
            for (int bit = 7; bit >= 0; --bit) out.dark.push_back((byte >> bit) & 1 ? 255 : 0);
        out.height = uint32_t(out.dark.size() / width);
        ++graphics;
        at = i;
    }
    if (graphics != pages) return std::to_string(graphics) + " ~DG graphics for " + std::to_string(pages) + " page(s)";
    const size_t last_end = stream.rfind("^XZ");
    if (last_end == std::string::npos || stream.find_first_not_of("\r\n", last_end + 3) != std::string::npos)
        return "the stream does not end with ^XZ";
    return "";
}

// A picture as a binary PGM, for a person to look at.
void write_pgm(const bitmap &b, const std::string &path) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << b.width << " " << b.height << "\n255\n";
    for (uint8_t d : b.dark) out.put(char(255 - d));
}

// Empty when `stream` in `language` shows the document whose ink_of() is `reference`;
// otherwise why not. The page it decoded to goes to `page`.
std::string check_stream(const std::string &stream, const std::string &language, const bitmap &reference,
                         bool tolerant, bitmap &page) {
    page = bitmap{};
    if (stream.empty()) return "the printer got no byte";
    const std::string error = language == "zpl" ? zpl_picture(stream, 1, page) : tarn_picture(stream, 1, page);
    if (!error.empty()) return error;
    return compare(page, reference, tolerant);
}

// ---------------------------------------------------------------------------------------
// The printers.

// What a printer got of one job: its bytes, when the first and the last came, and
// whether it has it all for sure (the connection or file that carried it is closed).
struct delivery {
    std::string bytes;
    std::optional<time_point> first, last;
    bool closed = false;
};

class printer_device {
public:
    virtual ~printer_device() = default;
    virtual std::string uri() const = 0;
    // What came since the last take(), without taking it.
    virtual delivery peek() = 0;
    // Starts the next job: what came so far is dropped.
    virtual void take() = 0;
};

// A folder: the server writes one file per job. An inotify thread notes when a file of
// it is first written to, last written to, and closed.
class folder_device : public printer_device {
public:
    explicit folder_device(std::string folder) : folder_(std::move(folder)) {
        if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot make " + folder_ + ": " + std::strerror(errno));
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ < 0 || inotify_add_watch(watch_, folder_.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0)
            fail("cannot watch " + folder_ + ": " + std::strerror(errno));
        thread_ = std::thread([this] { watch(); });
    }
    ~folder_device() override {
        stop_ = true;
        thread_.join();
        close(watch_);
    }
    std::string uri() const override { return "file://" + folder_ + "/"; }

    delivery peek() override {
        std::unique_lock<std::mutex> lock(mutex_);
        // The file is read once it is closed: a server may write its end later than it
        // says the job is done, and then the check waits for it.
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !closed_.empty(); });
        delivery d;
        d.first = first_;
        d.last = last_;
        if (closed_.empty()) return d;
        d.closed = true;
        for (const std::string &name : closed_) d.bytes += read_file(folder_ + "/" + name);
        return d;
    }
    void take() override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string &name : closed_) unlink((folder_ + "/" + name).c_str());
        closed_.clear();
        first_.reset();
        last_.reset();
    }

private:
    void watch() {
        while (!stop_) {
            pollfd p{watch_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const time_point now = clock_type::now();
            alignas(inotify_event) char buffer[8192];
            const ssize_t n = read(watch_, buffer, sizeof buffer);
            std::lock_guard<std::mutex> lock(mutex_);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->len > 0 && (e->mask & IN_MODIFY)) {
                    if (!first_) first_ = now;
                    last_ = now;
                }
                if (e->len > 0 && (e->mask & IN_CLOSE_WRITE)) closed_.push_back(e->name);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            changed_.notify_all();
        }
    }

    std::string folder_;
    int watch_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> closed_;
    std::optional<time_point> first_, last_;
    std::thread thread_;
};

// A network printer on a loopback port. At the start of a job (a new connection, or on the
// same connection once the job before it was taken) it answers status queries until the
// first byte that starts none; from there on every byte is the job's.
class network_device : public printer_device {
public:
    network_device() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            fail(std::string("cannot listen on a loopback port: ") + std::strerror(errno));
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~network_device() override {
        stop_ = true;
        acceptor_.join();
        for (std::thread &t : threads_) t.join();
        close(listener_);
    }
    std::string uri() const override { return "socket://127.0.0.1:" + std::to_string(port_); }

    delivery peek() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return job_;
    }
    void take() override {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = delivery{};
        ++job_number_;
    }

private:
    // The answers of a printer without a fault: real-time status with its fixed bits only;
    // ZPL's error query with no error or warning, and its host status (no paper out, no
    // pause, labels of 800 dots, nothing buffered or pending).
    static constexpr char REAL_TIME_OK = 0x12;
    static constexpr const char *HQES_OK = "\x02\r\n  PRINTER STATUS\r\n   ERRORS:         0 00000000 00000000\r\n"
                                           "   WARNINGS:       0 00000000 00000000\r\n\x03\r\n";
    static constexpr const char *HS_OK = "\x02" "030,0,0,0800,000,0,0,0,000,0,0,0\x03\r\n"
                                         "\x02" "001,0,0,0,1,2,4,0,00000000,1,000\x03\r\n"
                                         "\x02" "1234,0\x03\r\n";

    // How many leading bytes of `pending` are a whole status query, answered into `answer`;
    // 0 when they start none; -1 when they may start one that has not come whole yet.
    static long status_query(const std::string &pending, std::string &answer) {
        if (pending.size() >= 3 && pending[0] == 0x10 && pending[1] == 0x04 &&
            (pending[2] == 1 || pending[2] == 2 || pending[2] == 4)) {
            answer = std::string(1, REAL_TIME_OK);
            return 3;
        }
        for (const auto &[query, reply] : {std::pair{"~HQES", HQES_OK}, std::pair{"~HS", HS_OK}}) {
            const std::string q = query;
            if (pending.compare(0, q.size(), q) == 0) {
                const size_t end = pending.find('\n', q.size());
                if (pending.find_first_not_of("\r\n", q.size()) < std::min(end, pending.size())) return 0;
                if (end == std::string::npos) return -1;
                answer = reply;
                return long(end + 1);
            }
            if (q.compare(0, pending.size(), pending) == 0) return -1;
        }
        if (pending.size() < 3 && pending[0] == 0x10 && (pending.size() < 2 || pending[1] == 0x04)) return -1;
        return 0;
    }

    void accept_loop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string pending;
        uint64_t job = UINT64_MAX; // the job whose bytes this connection carries
        bool carried = false;      // it carried bytes of `job`
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            const time_point now = clock_type::now();
            if (n <= 0) break;
            std::lock_guard<std::mutex> lock(mutex_);
            if (job != job_number_) {
                // A new job starts on this connection: status queries first.
                job = job_number_;
                carried = false;
            }
            pending.append(buffer, size_t(n));
            if (!carried) {
                std::string answer;
                long used;
                while (!pending.empty() && (used = status_query(pending, answer)) > 0) {
                    pending.erase(0, size_t(used));
                    if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size())) break;
                }
                if (pending.empty() || status_query(pending, answer) < 0) continue;
            }
            if (!job_.first) job_.first = now;
            job_.last = now;
            job_.bytes += pending;
            pending.clear();
            carried = true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (carried && job == job_number_) {
            job_.bytes += pending;
            job_.closed = true;
        }
        close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    delivery job_;
    uint64_t job_number_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> threads_; // one per connection, under mutex_
};

// ---------------------------------------------------------------------------------------
// IPP.

struct server {
    std::string name, system_uri, driver, language;
    std::string printer_uri, resource;
    http_t *http = nullptr;
    std::unique_ptr<printer_device> device;
    std::vector<double> done_ms, completed_ms, first_byte_ms, last_byte_ms; // every timed job
    std::vector<double> round_done, round_completed, round_first, round_last; // round medians
    size_t early = 0; // timed jobs "completed" before the printer had their last byte
};

ipp_t *request(ipp_op_t op, const char *uri_name, const std::string &uri) {
    ipp_t *r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, uri_name, nullptr, uri.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
    return r;
}

// Sends the request `make` builds and returns the answer (null when there is none); makes
// it once more on a new connection when the server closed the one it had (it may, after
// a Print-Job).
template <typename Make>
ipp_t *exchange(server &s, const std::string &resource, Make make) {
    ipp_t *answer = cupsDoRequest(s.http, make(), resource.c_str());
    if (!answer && httpReconnect2(s.http, 30000, nullptr) == 0) answer = cupsDoRequest(s.http, make(), resource.c_str());
    return answer;
}

void connect(server &s, const std::string &printer) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, s.system_uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        fail("bad system URI " + s.system_uri);
    s.http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!s.http) fail("cannot connect to " + s.system_uri);
    s.resource = "/ipp/print/" + printer;
    s.printer_uri = std::string(scheme) + "://" + host + ":" + std::to_string(port) + s.resource;
}

// The printer `printer` of the server on `s.device`, made when it is not there yet.
void make_printer(server &s, const std::string &printer) {
    ipp_t *answer = exchange(s, s.resource, [&] {
        ipp_t *r = request(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", s.printer_uri);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state");
        return r;
    });
    const bool there = answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING;
    ippDelete(answer);
    if (there) return;
    answer = exchange(s, "/ipp/system", [&] {
        ipp_t *r = request(IPP_OP_CREATE_PRINTER, "system-uri", s.system_uri);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr, "print");
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr, s.driver.c_str());
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr, s.device->uri().c_str());
        ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, printer.c_str());
        return r;
    });
    const ipp_status_t status = answer ? ippGetStatusCode(answer) : cupsLastError();
    ippDelete(answer);
    if (status > IPP_STATUS_OK_CONFLICTING)
        fail(s.name + ": Create-Printer of " + printer + " failed: " + ippErrorString(status) + " " +
             cupsLastErrorString());
}

// Print-Job with the whole document as its data: the length cupsSendRequest takes is the
// whole body's, the IPP request and the document after it.
int submit(server &s, const std::string &document, const std::string &format) {
    ipp_t *r = request(IPP_OP_PRINT_JOB, "printer-uri", s.printer_uri);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    const size_t length = ippLength(r) + document.size();
    http_status_t sent = cupsSendRequest(s.http, r, s.resource.c_str(), length);
    if (sent == HTTP_STATUS_ERROR && httpReconnect2(s.http, 30000, nullptr) == 0)
        sent = cupsSendRequest(s.http, r, s.resource.c_str(), length);
    if (sent != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(s.http, document.data(), document.size()) != HTTP_STATUS_CONTINUE) {
        ippDelete(r);
        fail(s.name + ": Print-Job could not be sent: " + cupsLastErrorString());
    }
    ipp_t *answer = cupsGetResponse(s.http, s.resource.c_str());
    ippDelete(r);
    const int id = ippGetInteger(ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER), 0);
    const ipp_status_t status = answer ? ippGetStatusCode(answer) : cupsLastError();
    ippDelete(answer);
    if (status > IPP_STATUS_OK_CONFLICTING || id <= 0)
        fail(s.name + ": Print-Job failed: " + ippErrorString(status) + " " + cupsLastErrorString());
    return id;
}

int job_state(server &s, int id) {
    ipp_t *answer = exchange(s, s.resource, [&] {
        ipp_t *r = request(IPP_OP_GET_JOB_ATTRIBUTES, "printer-uri", s.printer_uri);
        ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
        return r;
    });
    const int state = ippGetInteger(ippFindAttribute(answer, "job-state", IPP_TAG_ENUM), 0);
    const ipp_status_t status = answer ? ippGetStatusCode(answer) : cupsLastError();
    ippDelete(answer);
    if (state == 0)
        fail(s.name + ": Get-Job-Attributes of job " + std::to_string(id) + " failed: " + ippErrorString(status) +
             " " + cupsLastErrorString());
    return state;
}

struct options {
    std::string document, format, reference, device, printer = "bench";
    int jobs = 100, rounds = 1, warmup = 2;
    // The pause between two Get-Job-Attributes of a job that is not done: "completed" is
    // seen at most this long after it came, and a request's round trip.
    int poll_us = 50;
    bool tolerant = false;
    std::vector<server> servers;
};

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) fail(a + " needs a value");
            return std::string(argv[++i]);
        };
        const auto count = [&](int least) {
            const std::string v = value();
            char *end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end || n < least || n > 10000000) fail(a + " " + v + ": not a count from " + std::to_string(least));
            return int(n);
        };
        if (a == "--document") o.document = value();
        else if (a == "--format") o.format = value();
        else if (a == "--reference") o.reference = value();
        else if (a == "--device") o.device = value();
        else if (a == "--printer") o.printer = value();
        else if (a == "--jobs") o.jobs = count(1);
        else if (a == "--rounds") o.rounds = count(1);
        else if (a == "--warmup") o.warmup = count(0);
        else if (a == "--tolerant") o.tolerant = true;
        else if (a == "--poll-us") o.poll_us = count(0);
        else if (a == "--server") {
            if (i + 4 >= argc) fail("--server needs NAME SYSTEM-URI DRIVER LANGUAGE");
            server s;
            s.name = argv[++i];
            s.system_uri = argv[++i];
            s.driver = argv[++i];
            s.language = argv[++i];
            if (s.language != "tarn" && s.language != "zpl") fail("LANGUAGE is tarn or zpl, not " + s.language);
            o.servers.push_back(std::move(s));
        } else
            fail("unknown argument " + a);
    }
    if (o.document.empty() || o.format.empty() || o.reference.empty() || o.device.empty() || o.servers.empty())
        fail("usage: app_job_client --document FILE --format MIME --reference PICTURE --device folder:DIR|network "
             "[--jobs N] [--rounds R] [--warmup W] [--printer NAME] [--tolerant] [--poll-us U] "
             "--server NAME SYSTEM-URI DRIVER LANGUAGE [--server ...]");
    if (o.device != "network" && o.device.rfind("folder:", 0) != 0) fail("--device is folder:DIR or network");
    return o;
}

// One job on `s`, checked; its times when `timed`.
void run_job(server &s, const options &o, const std::string &document, const bitmap &reference, bool timed) {
    const time_point start = clock_type::now();
    const int id = submit(s, document, o.format);
    int state;
    while ((state = job_state(s, id)) < IPP_JSTATE_CANCELED) std::this_thread::sleep_for(std::chrono::microseconds(o.poll_us));
    const time_point completed = clock_type::now();
    if (state != IPP_JSTATE_COMPLETED)
        fail(s.name + ": job " + std::to_string(id) + " ended in state " + std::to_string(state));
    // The bytes may still be on their way to a printer whose server calls a job done
    // before its printer took it: the check waits for them, or for the end of the
    // connection or file that carries them.
    const time_point until = clock_type::now() + std::chrono::seconds(5);
    delivery got;
    std::string why;
    bitmap page;
    for (;;) {
        got = s.device->peek();
        why = check_stream(got.bytes, s.language, reference, o.tolerant, page);
        if (why.empty() || got.closed || clock_type::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!why.empty()) {
        const std::string kept = "app-job-" + s.name + "-" + std::to_string(id);
        std::ofstream(kept + ".prn", std::ios::binary) << got.bytes;
        if (page.height > 0) write_pgm(page, kept + ".pgm");
        fail(s.name + ": job " + std::to_string(id) + " completed, but the " + std::to_string(got.bytes.size()) +
             " bytes its printer got (kept in " + kept + ".prn" + (page.height > 0 ? ", its page in .pgm" : "") +
             ") are not the document: " + why);
    }
    s.device->take();
    if (!got.first || !got.last) fail(s.name + ": job " + std::to_string(id) + " was printed, but not seen arriving");
    if (!timed) return;
    // Done: reported completed, and on the printer.
    s.done_ms.push_back(ms_between(start, std::max(completed, *got.last)));
    s.completed_ms.push_back(ms_between(start, completed));
    s.first_byte_ms.push_back(ms_between(start, *got.first));
    s.last_byte_ms.push_back(ms_between(start, *got.last));
    if (completed < *got.last) ++s.early;
    const size_t n = s.done_ms.size();
    if (n % 1000 == 0)
        std::printf("%s jobs %5zu-%5zu: median %.3f ms\n", s.name.c_str(), n - 999, n,
                    median(std::vector<double>(s.done_ms.end() - 1000, s.done_ms.end())));
}

} // namespace

int main(int argc, char **argv) {
    options o = parse(argc, argv);
    const std::string document = read_file(o.document);
    if (document.empty()) fail("cannot read " + o.document);
    const bitmap reference = ink_of(read_reference(o.reference));
    if (reference.height == 0) fail(o.reference + " has no black dot");

    for (server &s : o.servers) {
        if (o.device == "network") s.device = std::make_unique<network_device>();
        else s.device = std::make_unique<folder_device>(o.device.substr(7) + "/" + s.name + ".out.d");
        connect(s, o.printer);
        make_printer(s, o.printer);
        for (int i = 0; i < o.warmup; ++i) run_job(s, o, document, reference, false);
    }
    // Round by round, every server in turn, so that both meet the same load of the machine.
    for (int round = 0; round < o.rounds; ++round)
        for (server &s : o.servers) {
            const size_t from = s.done_ms.size();
            for (int i = 0; i < o.jobs; ++i) run_job(s, o, document, reference, true);
            const auto part = [&](const std::vector<double> &v) {
                return median(std::vector<double>(v.begin() + long(from), v.end()));
            };
            s.round_done.push_back(part(s.done_ms));
            s.round_completed.push_back(part(s.completed_ms));
            s.round_first.push_back(part(s.first_byte_ms));
            s.round_last.push_back(part(s.last_byte_ms));
        }
    for (server &s : o.servers) {
        const std::vector<double> &ms = s.done_ms;
        const size_t n = ms.size();
        if (n == 0) fail(s.name + ": nothing was timed");
        const double first = n >= 109 ? median(std::vector<double>(ms.begin() + 9, ms.begin() + 109)) : median(ms);
        const double last = n >= 209 ? median(std::vector<double>(ms.end() - 100, ms.end())) : median(ms);
        std::printf("result %s done_ms=%.3f completed_ms=%.3f first_byte_ms=%.3f last_byte_ms=%.3f worst_ms=%.3f "
                    "first_ms=%.3f last_ms=%.3f early=%zu jobs=%zu\n",
                    s.name.c_str(), median(s.round_done), median(s.round_completed), median(s.round_first),
                    median(s.round_last), *std::max_element(ms.begin(), ms.end()), first, last, s.early, n);
        httpClose(s.http);
    }
    return 0;
}
