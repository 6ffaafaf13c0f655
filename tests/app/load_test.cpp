// Many clients at once: several clients send PNG, JPEG and PWG raster jobs to several
// printers of one server, and retry whatever the server answers busy. Some printers are
// folders (file devices); the others are network printers, tarn-printer-sim on a port of
// its own, which serve one connection at a time as receipt printers do and answer status
// requests as their model does. The server asks its network printers for their status
// every second, between jobs on connections of its own and before each job on the job's,
// and meanwhile a printer is added, printed to and deleted again, over and over, and a
// client subscribes to a printer's job events, reads them and cancels, over and over. Every
// job must complete, every job must print exactly the picture its document holds, once
// (tarn-decode's renderer against the document's own pixels: a job printed twice, printed
// into another job's file or cut short shows), a network printer's jobs in the order they
// came, and the server must stay up. Each job's picture is its own, so that one job's
// bytes in another's file cannot pass.
//
// TARN_LOAD_JOBS=N also runs the long run: twice N jobs, and the server's memory stays
// flat (scripts/load-test runs it with 1,000 on a build without sanitizers).
#include "app_server.h"
#include "stream_decode.h"
#include "stream_render.h"

#include "capture.h"
#include "virtual_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <cups/cups.h>
#include <cups/raster.h>
#include <jpeglib.h>
#include <png.h>

namespace {

using tarn_app_test::AppServer;

constexpr unsigned WIDTH = 576; // the receipt printers' 72 bytes a line
constexpr unsigned BLOCK = 8;   // pictures of 8 x 8 blocks: JPEG keeps them exactly
constexpr unsigned ROWS = 96;

// One job's picture: `WIDTH` x `ROWS` dots, true for black.
struct Picture {
    std::vector<bool> dots = std::vector<bool>(size_t(WIDTH) * ROWS);
    bool at(unsigned x, unsigned y) const { return dots[size_t(y) * WIDTH + x]; }
};

// Blocks chosen by the job's number; every row of blocks has ink, so no blank run inside
// the picture reaches the printer's whitespace limit. The last column of blocks stays
// white: 72 mm of paper are 575.4 dots, and PAPPL's page for images is 575 dots wide.
Picture picture_for(unsigned seed) {
    Picture p;
    uint32_t state = seed * 2654435761u + 12345u;
    constexpr unsigned COLUMNS = WIDTH / BLOCK - 1;
    for (unsigned by = 0; by < ROWS / BLOCK; ++by)
        for (unsigned bx = 0; bx < COLUMNS; ++bx) {
            state = state * 1664525u + 1013904223u;
            const bool black = (state >> 28) & 1 || bx == (by * 7 + seed) % COLUMNS;
            for (unsigned y = 0; y < BLOCK; ++y)
                for (unsigned x = 0; x < BLOCK; ++x) p.dots[size_t(by * BLOCK + y) * WIDTH + bx * BLOCK + x] = black;
        }
    return p;
}

std::vector<unsigned char> gray_rows(const Picture &p) {
    std::vector<unsigned char> g(size_t(WIDTH) * ROWS);
    for (size_t i = 0; i < g.size(); ++i) g[i] = p.dots[i] ? 0 : 255;
    return g;
}

// An 8-bit grey PNG at the printers' 203 dpi (8,000 dots a metre), so that it prints
// unscaled, dot for dot.
void write_png(const std::string &path, const Picture &p) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, WIDTH, ROWS, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    std::vector<unsigned char> g = gray_rows(p);
    for (unsigned y = 0; y < ROWS; ++y) png_write_row(png, g.data() + size_t(y) * WIDTH);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A grey JPEG at 203 dpi, quality 100: each 8 x 8 block is all black or all white, which
// JPEG reproduces exactly.
void write_jpeg(const std::string &path, const Picture &p) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = WIDTH;
    c.image_height = ROWS;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = 203;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> g = gray_rows(p);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = g.data() + size_t(c.next_scanline) * WIDTH;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void write_raster(const std::string &path, const Picture &p) {
    std::string pixels(size_t(WIDTH / 8) * ROWS, '\0');
    for (unsigned y = 0; y < ROWS; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            if (p.at(x, y)) pixels[size_t(y) * (WIDTH / 8) + x / 8] |= char(0x80 >> (x % 8));
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(path, {{WIDTH / 8, ROWS, 1, pixels}}));
}

// What the stream prints, as rows of dots from its first black row to its last; empty
// with `error` set when it does not decode.
std::vector<std::vector<bool>> printed_rows(const std::string &stream, std::string &error) {
    const auto decoded = tarn_tools::decode_stream(stream);
    if (!decoded.ok()) {
        error = "the stream does not decode: " + tarn_tools::format_summary(decoded);
        return {};
    }
    tarn_tools::picture picture;
    if (!tarn_tools::render_stream(stream, decoded, picture, error)) return {};
    std::vector<std::vector<bool>> rows;
    size_t last_ink = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        std::vector<bool> row(WIDTH);
        bool ink = false;
        for (uint32_t x = 0; x < WIDTH && x < picture.paper_width; ++x)
            ink |= row[x] = picture.at(x, y) == tarn_tools::black;
        if (rows.empty() && !ink) continue;
        rows.push_back(row);
        if (ink) last_ink = rows.size();
    }
    rows.resize(last_ink);
    return rows;
}

// A problem with the printed `rows`, or empty when they are `expected` exactly.
std::string compare_rows(const std::vector<std::vector<bool>> &rows, const Picture &expected) {
    if (rows.size() != ROWS) return "prints " + std::to_string(rows.size()) + " rows of ink, not " + std::to_string(ROWS);
    unsigned wrong = 0, first_x = 0, first_y = 0;
    for (unsigned y = 0; y < ROWS; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            if (rows[y][x] != expected.at(x, y) && wrong++ == 0) first_x = x, first_y = y;
    if (wrong)
        return std::to_string(wrong) + " dots differ, the first at dot " + std::to_string(first_x) + " of row " +
               std::to_string(first_y) + (expected.at(first_x, first_y) ? " (white, not black)" : " (black, not white)");
    return "";
}

// A problem with the job's printer stream, or empty when it draws `expected` exactly.
std::string compare(const std::string &stream, const Picture &expected) {
    std::string error;
    const auto rows = printed_rows(stream, error);
    return error.empty() ? compare_rows(rows, expected) : error;
}

// The last lines of a log.
std::string tail(const std::string &log, size_t lines = 80) {
    size_t at = log.size();
    for (size_t n = 0; at > 0 && n <= lines; ++n) at = log.rfind('\n', at - 1);
    return log.substr(at == std::string::npos ? 0 : at);
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Job {
    unsigned printer = 0; // its index in KINDS (the churned printer's jobs: none)
    std::string printer_name;
    std::string format, document, name;
    Picture picture;
    int id = 0;
    int busy = 0;  // busy answers before the server took it
    int state = 0; // the job-state it ended in, as the watcher saw it
    // When the Print-Job the server took was sent, and when its answer came.
    std::chrono::steady_clock::time_point sent, answered;
};

const char *const FORMATS[] = {"image/png", "image/jpeg", "image/pwg-raster"};

// The printers: two of the packet protocol and one of plain ESC/POS raster on folders, and
// one of each on the network, so both output paths on either kind of device.
struct PrinterKind {
    const char *driver;
    const char *model; // tarn-printer-sim's model for a network printer; null for a folder
};
const PrinterKind KINDS[] = {
    {"tr-80-ii", nullptr},
    {"tr-80-ii", nullptr},
    {"generic-esc-pos-80-mm", nullptr},
    {"tr-80-ii", "TR-80 II"},
    {"generic-esc-pos-80-mm", "Generic ESC/POS 80 mm"},
    {"tr-80-ii", "TR-80 II"},
    {"generic-esc-pos-80-mm", "Generic ESC/POS 80 mm"},
};
constexpr unsigned PRINTERS = std::size(KINDS);
// The name of printer `p` of KINDS (a literal put before a string the way GCC 12's -O3
// follows).
std::string printer_name(unsigned p) { return std::string("p").append(std::to_string(p)); }
constexpr unsigned CLIENTS = 4;
// While the clients send their jobs, a printer is added this many times a round on a
// network printer of its own, asked for its status, printed to once and deleted.
constexpr unsigned CHURNS = 3;

// Print-Job over the client's own connection, again while the server answers busy; the
// job id, or 0.
int submit(http_t *http, const std::string &uri, Job &job, std::string &failure) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
        ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "load");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.name.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, job.format.c_str());
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, "none");
        const std::string resource = uri.substr(uri.find("/ipp/"));
        job.sent = std::chrono::steady_clock::now();
        ipp_t *response = cupsDoFileRequest(http, request, resource.c_str(), job.document.c_str());
        job.answered = std::chrono::steady_clock::now();
        const ipp_status_t status = cupsLastError();
        const int id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
        ippDelete(response);
        if (status <= IPP_STATUS_OK_EVENTS_COMPLETE && id > 0) return id;
        if (status != IPP_STATUS_ERROR_BUSY) {
            failure = job.name + ": Print-Job answered " + ippErrorString(status) + " (" + cupsLastErrorString() + ")";
            return 0;
        }
        ++job.busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure = job.name + ": still busy after 120 s";
    return 0;
}

int job_state(http_t *http, const std::string &uri, int id) {
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "load");
    const std::string resource = uri.substr(uri.find("/ipp/"));
    ipp_t *response = cupsDoRequest(http, request, resource.c_str());
    const int state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    ippDelete(response);
    return state;
}

// The state of tarn-printer-sim's job `number` in its jobs.json ("receiving", "done",
// "failed"), or empty when the list has no such job.
std::string sim_job_state(const std::string &list, unsigned number) {
    const std::string key = "{\"number\":" + std::to_string(number) + ",\"state\":\"";
    const size_t at = list.find(key);
    if (at == std::string::npos) return "";
    const size_t end = list.find('"', at + key.size());
    return list.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

// A network printer of the run, and the number tarn-printer-sim gives its next job.
struct NetworkPrinter {
    std::unique_ptr<tarn_test::VirtualPrinter> sim;
    unsigned next = 1;
};

// A server with `PRINTERS` printers, each on a folder or a network printer of its own, and
// the documents of the jobs; `run` sends a round of jobs from `CLIENTS` clients at once,
// churns a printer meanwhile and checks every job.
class LoadRun {
public:
    LoadRun() {
        if (!server_.running()) return;
        for (unsigned p = 0; p < PRINTERS; ++p) {
            std::string device;
            if (KINDS[p].model) {
                networks_[p].sim = std::make_unique<tarn_test::VirtualPrinter>(KINDS[p].model);
                if (!networks_[p].sim->running()) return;
                device = networks_[p].sim->uri();
            } else {
                folders_[p] = server_.dir().file("out" + std::to_string(p));
                if (mkdir(folders_[p].c_str(), 0700) != 0) return;
                device = "file://" + folders_[p] + "/";
            }
            if (!server_.add_printer(printer_name(p), KINDS[p].driver, device)) return;
        }
        churn_.sim = std::make_unique<tarn_test::VirtualPrinter>("TR-80 II");
        if (!churn_.sim->running()) return;
        // The status thread runs: it has asked every network printer once.
        for (const auto &network : networks_)
            if (!tarn_app_test::eventually([&] { return network.second.sim->status_requests() > 0; }, 30)) {
                ADD_FAILURE() << printer_name(network.first) << " was never asked for its status:\n"
                              << tail(server_.log());
                return;
            }
        ready_ = true;
    }

    // The network printers end as they should (0), whatever the test's outcome: a fault
    // of their own under the sanitizers shows.
    ~LoadRun() {
        for (auto &[p, network] : networks_) {
            if (network.sim->running()) {
                EXPECT_EQ(network.sim->stop(), 0) << "p" << p << ": " << network.sim->output();
            }
        }
        if (churn_.sim && churn_.sim->running()) {
            EXPECT_EQ(churn_.sim->stop(), 0) << churn_.sim->output();
        }
    }
    LoadRun(const LoadRun &) = delete;
    LoadRun &operator=(const LoadRun &) = delete;

    bool ready() const { return ready_; }
    AppServer &server() { return server_; }

    // `total` jobs, spread over the printers and the formats, from `CLIENTS` clients at
    // once, and the churned printer's `CHURNS`; RSS samples after every tenth of them go
    // to `rss` when it is given.
    void run(unsigned total, const std::string &round, std::vector<long> *rss = nullptr) {
        std::vector<Job> jobs(total), churned(CHURNS);
        for (unsigned i = 0; i < total; ++i) {
            Job &j = jobs[i];
            j.printer = i % PRINTERS;
            j.printer_name = printer_name(j.printer);
            j.format = FORMATS[(i / PRINTERS) % 3];
            j.name = round + "-" + std::to_string(i);
            // A few hundred different pictures tell every job of a run from the ones
            // beside it; each is made once.
            ASSERT_NO_FATAL_FAILURE(document(j, i % 150));
        }
        for (unsigned c = 0; c < CHURNS; ++c) {
            Job &j = churned[c];
            j.printer_name = "churn" + std::to_string(++churns_);
            j.format = FORMATS[churns_ % 3];
            j.name = round + "-" + j.printer_name;
            ASSERT_NO_FATAL_FAILURE(document(j, 150 + churns_ % 50)); // not a picture of the clients' jobs
        }
        const long asked_before = status_requests();

        std::mutex mutex;
        std::vector<std::string> failures;
        std::atomic<unsigned> next{0}, submitted{0};
        // The clients' jobs go in portions, one as each churned printer is added and one as
        // it is deleted, so that printers come and go while the others print.
        std::condition_variable turn;
        unsigned released = 0; // portions the clients may send, of 2 * CHURNS (under `mutex`)
        const auto release = [&](unsigned portions) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = std::max(released, std::min(portions, 2 * CHURNS));
            }
            turn.notify_all();
        };
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (unsigned c = 0; c < CLIENTS; ++c)
            clients.emplace_back([&] {
                http_t *http = connect();
                if (!http) {
                    std::lock_guard<std::mutex> lock(mutex);
                    failures.push_back("a client cannot connect");
                    return;
                }
                for (unsigned i; (i = next++) < total;) {
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        turn.wait(lock, [&] { return i < total * released / (2 * CHURNS); });
                    }
                    Job &j = jobs[i];
                    std::string failure;
                    const int id = submit(http, server_.printer_uri(j.printer_name), j, failure);
                    std::lock_guard<std::mutex> lock(mutex);
                    j.id = id;
                    if (!failure.empty()) failures.push_back(failure);
                    const unsigned done = ++submitted;
                    if (rss && done % std::max(total / 10, 1u) == 0) rss->push_back(rss_kib(server_.pid()));
                }
                httpClose(http);
            });
        // Meanwhile a printer comes and goes: added on the churned network printer, asked
        // for its status by the status thread (which lists the printers anew each round),
        // printed to once and deleted, the next one under a new name.
        std::thread churner([&] {
            const auto fail = [&](const std::string &why) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(why);
            };
            http_t *http = connect();
            if (!http) {
                release(2 * CHURNS);
                return fail("the churning client cannot connect");
            }
            for (unsigned c = 0; c < CHURNS; ++c) {
                Job &j = churned[c];
                const long asked = churn_.sim->status_requests();
                const bool added = server_.add_printer(j.printer_name, "tr-80-ii", churn_.sim->uri());
                release(2 * c + 1);
                if (!added) break; // a failure of the test already
                if (!tarn_app_test::eventually([&] { return churn_.sim->status_requests() > asked; }, 30)) {
                    fail(j.printer_name + " was never asked for its status");
                    break;
                }
                const std::string uri = server_.printer_uri(j.printer_name);
                std::string failure;
                const int id = submit(http, uri, j, failure);
                if (!failure.empty()) fail(failure);
                int state = 0;
                if (id > 0)
                    tarn_app_test::eventually([&] { return (state = job_state(http, uri, id)) >= IPP_JSTATE_CANCELED; },
                                              120);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    j.id = id;
                    j.state = state;
                }
                release(2 * c + 2);
                const auto deleted = server_.command({"delete", "-d", j.printer_name});
                if (deleted.status != 0) {
                    fail("delete " + j.printer_name + ": " + deleted.out + deleted.err);
                    break;
                }
            }
            release(2 * CHURNS);
            httpClose(http);
        });
        // Meanwhile a subscriber subscribes to a printer's job events, over and over, reads
        // what came and cancels: every event it reads is of its subscription, uuid and all.
        std::atomic<bool> clients_done{false};
        unsigned subscriptions = 0, events = 0;
        std::thread subscriber([&] {
            http_t *http = connect();
            if (!http) return;
            std::string failure;
            // (45 a run at most, spread over the jobs' time: a cancelled subscription
            // counts against the server's 100 until its next clean-up, and the long run
            // makes two runs.)
            for (unsigned n = 0; n < 45 && !clients_done && failure.empty(); ++n) {
                const std::string uri = server_.printer_uri(printer_name(n % PRINTERS));
                const std::string resource = uri.substr(uri.find("/ipp/"));
                ipp_t *request = ippNewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "watcher");
                ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
                const char *kinds[] = {"job-created", "job-state-changed", "job-completed"};
                ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 3, nullptr, kinds);
                ipp_t *response = cupsDoRequest(http, request, resource.c_str());
                const int id = ippGetInteger(ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER), 0);
                ippDelete(response);
                if (id <= 0) {
                    failure = "Create-Printer-Subscriptions: " + std::string(cupsLastErrorString());
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                request = ippNewRequest(IPP_OP_GET_NOTIFICATIONS);
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "watcher");
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", id);
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", 1);
                ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 0);
                response = cupsDoRequest(http, request, resource.c_str());
                if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
                    failure = "Get-Notifications: " + std::string(cupsLastErrorString());
                for (ipp_attribute_t *a = ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER); a;
                     a = ippFindNextAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER)) {
                    if (ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION) continue;
                    ++events;
                    if (ippGetInteger(a, 0) != id) failure = "an event of another subscription";
                }
                for (ipp_attribute_t *a = ippFindAttribute(response, "notify-subscription-uuid", IPP_TAG_URI); a;
                     a = ippFindNextAttribute(response, "notify-subscription-uuid", IPP_TAG_URI))
                    if (!ippGetString(a, 0, nullptr) || std::string(ippGetString(a, 0, nullptr)).rfind("urn:uuid:", 0) != 0)
                        failure = "an event without its subscription's uuid";
                ippDelete(response);
                request = ippNewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "watcher");
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
                ippDelete(cupsDoRequest(http, request, resource.c_str()));
                if (cupsLastError() != IPP_STATUS_OK) failure = "Cancel-Subscription: " + std::string(cupsLastErrorString());
                ++subscriptions;
            }
            httpClose(http);
            if (!failure.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(failure);
            }
        });
        // Every job ends, completed. A watcher follows the jobs from their submission on:
        // PAPPL forgets an ended job beyond the history's 100 a printer (and every busy
        // answer leaves an aborted job there) seconds after it ended.
        std::thread watcher([&] {
            http_t *http = connect();
            if (!http) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120 + total / 2);
            for (bool open = true; open && std::chrono::steady_clock::now() < until;) {
                const bool last_round = clients_done;
                std::vector<std::pair<unsigned, int>> waiting; // job, id
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    for (unsigned i = 0; i < total; ++i)
                        if (jobs[i].id > 0 && jobs[i].state < IPP_JSTATE_CANCELED) waiting.emplace_back(i, jobs[i].id);
                }
                for (const auto &[i, id] : waiting) {
                    const int state = job_state(http, server_.printer_uri(jobs[i].printer_name), id);
                    std::lock_guard<std::mutex> lock(mutex);
                    jobs[i].state = state == 0 ? -1 : state; // -1: gone before it was seen to end
                }
                open = !(last_round && waiting.empty());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            httpClose(http);
        });
        for (auto &t : clients) t.join();
        clients_done = true;
        subscriber.join();
        watcher.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        churner.join();
        const double churn_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const std::string &f : failures) ADD_FAILURE() << f;
        ASSERT_TRUE(server_.alive()) << "the server ended:\n" << server_.output() << tail(server_.log());
        int busy = 0;
        for (const std::vector<Job> *list : {&jobs, &churned})
            for (const Job &j : *list) {
                busy += j.busy;
                if (j.id == 0) continue;
                EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << j.name << " (job " << j.id << " on " << j.printer_name
                                                         << ", " << j.format << "; -1: gone before it was seen to end)";
            }
        ASSERT_TRUE(server_.alive()) << "the server ended:\n" << server_.output();

        // Every job on a folder has one file, which holds exactly its picture, and no
        // other file is there. A folder device names a job's file NAME-YYYYMMDD-HHMMSS[-N].prn.
        unsigned exact = 0;
        for (const auto &[p, folder] : folders_) {
            std::vector<std::string> names;
            if (DIR *dir = opendir(folder.c_str())) {
                while (dirent *e = readdir(dir))
                    if (e->d_name[0] != '.') names.push_back(e->d_name);
                closedir(dir);
            }
            for (const Job &j : jobs) {
                if (j.id == 0 || j.printer != p) continue;
                std::string file;
                for (const std::string &n : names)
                    if (n.size() > j.name.size() + 1 && n.compare(0, j.name.size() + 1, j.name + "-") == 0 &&
                        std::isdigit(static_cast<unsigned char>(n[j.name.size() + 1])))
                        file = folder + "/" + n;
                const std::string problem = file.empty() ? "no file" : compare(tarn_test::read_file(file), j.picture);
                EXPECT_EQ(problem, "") << j.name << " (job " << j.id << " on " << j.printer_name << ", " << j.format
                                       << ")";
                exact += problem.empty();
                if (!file.empty()) unlink(file.c_str());
            }
            const auto left = tarn_test::run_process({"/bin/ls", "-A", folder});
            EXPECT_EQ(left.out, "") << "files no job wrote in " << folder;
        }
        // A network printer takes each job on a connection of its own: its next jobs are
        // the server's jobs for it.
        for (auto &[p, network] : networks_) {
            std::vector<const Job *> printed;
            for (const Job &j : jobs)
                if (j.id > 0 && j.printer == p) printed.push_back(&j);
            check_network(network, printed, printer_name(p), exact);
        }
        std::vector<const Job *> printed;
        for (const Job &j : churned)
            if (j.id > 0) printed.push_back(&j);
        check_network(churn_, printed, "the churned printers", exact);
        std::cout << total << " jobs (" << CLIENTS << " clients, " << PRINTERS << " printers: " << folders_.size()
                  << " on folders, " << networks_.size() << " on the network; PNG, JPEG, PWG raster) in " << seconds
                  << " s, and " << churned.size() << " to printers added and deleted meanwhile (" << churn_seconds
                  << " s); " << busy << " busy answers retried; " << exact << " pictures exact; "
                  << status_requests() - asked_before << " status requests to the network printers; " << subscriptions
                  << " subscriptions made, read (" << events << " events) and cancelled meanwhile\n";
    }

    // How many completed jobs the printer `p` keeps in its history.
    int completed_jobs(unsigned p) {
        http_t *http = connect();
        if (!http) return -1;
        const std::string printer = server_.printer_uri(printer_name(p));
        ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
        ipp_t *response = cupsDoRequest(http, request, printer.substr(printer.find("/ipp/")).c_str());
        int n = 0;
        for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
            n += ippGetName(a) && std::string(ippGetName(a)) == "job-id";
        ippDelete(response);
        httpClose(http);
        return n;
    }

private:
    http_t *connect() {
        http_t *http = httpConnect2("localhost", server_.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                    30000, nullptr);
        if (http) httpSetTimeout(http, 60.0, nullptr, nullptr);
        return http;
    }

    // The document of job `j` in its format, drawing picture `doc`; each is written once.
    void document(Job &j, unsigned doc) {
        j.picture = picture_for(doc);
        const char *ext = j.format == "image/png" ? ".png" : j.format == "image/jpeg" ? ".jpg" : ".pwg";
        j.document = server_.dir().file("doc-" + std::to_string(doc) + ext);
        struct stat st;
        if (stat(j.document.c_str(), &st) == 0) return;
        if (j.format == "image/png") ASSERT_NO_FATAL_FAILURE(write_png(j.document, j.picture));
        else if (j.format == "image/jpeg") ASSERT_NO_FATAL_FAILURE(write_jpeg(j.document, j.picture));
        else ASSERT_NO_FATAL_FAILURE(write_raster(j.document, j.picture));
    }

    // The jobs `printed` are the network printer's next jobs, one each: each ended on the
    // printer, what the printer took for it draws exactly its picture, and they printed in
    // the order they came (a job answered before another was sent printed before it; jobs
    // sent at once by different clients start in the order their documents came in). The
    // printer's files go, and it holds no other job.
    void check_network(NetworkPrinter &network, const std::vector<const Job *> &printed, const std::string &printer,
                       unsigned &exact) {
        const unsigned first = network.next;
        network.next += unsigned(printed.size());
        // A job is completed once the printer's TCP acknowledged its last byte; the printer
        // reads the rest and ends it a moment later.
        std::string list;
        const bool ended = tarn_app_test::eventually([&] {
            list = network.sim->get("/jobs.json").body;
            for (unsigned n = first; n < network.next; ++n) {
                const std::string state = sim_job_state(list, n);
                if (state.empty() || state == "receiving") return false;
            }
            return true;
        }, 30);
        EXPECT_TRUE(ended) << printer << ": not every job ended on the printer:\n" << list << network.sim->output();
        // Each of the printer's jobs is the job whose picture it draws: pictures are a job's
        // own among a printer's jobs of a round (one that repeats is given to the oldest
        // job of that picture not yet printed).
        std::vector<int> printed_as(printed.size(), -1); // job -> its position on the printer
        for (unsigned k = 0; k < printed.size(); ++k) {
            const unsigned number = first + k;
            const std::string state = sim_job_state(list, number);
            std::string problem;
            if (state != "done") {
                problem = "the printer's job is " + (state.empty() ? "not there" : state);
            } else {
                const auto rows = printed_rows(network.sim->job_stream(number), problem);
                for (size_t i = 0; problem.empty() && i < printed.size(); ++i)
                    if (printed_as[i] < 0 && compare_rows(rows, printed[i]->picture).empty()) printed_as[i] = int(k);
                if (problem.empty() && std::find(printed_as.begin(), printed_as.end(), int(k)) == printed_as.end())
                    problem = "draws the picture of none of the printer's jobs; against the job of its place in "
                              "the order of the ids: " + compare_rows(rows, by_id(printed, k)->picture);
            }
            EXPECT_EQ(problem, "") << printer << "'s job " << number;
            for (const char *extension : {".bin", ".json", ".png"}) {
                char name[32];
                std::snprintf(name, sizeof name, "/%04u%s", number, extension);
                unlink((network.sim->dir() + name).c_str());
            }
        }
        for (size_t i = 0; i < printed.size(); ++i) {
            const Job &a = *printed[i];
            EXPECT_GE(printed_as[i], 0) << a.name << " (job " << a.id << " on " << printer << ", " << a.format
                                        << ") is not among what the printer took";
            exact += printed_as[i] >= 0;
            for (size_t k = 0; printed_as[i] >= 0 && k < printed.size(); ++k) {
                const Job &b = *printed[k];
                EXPECT_FALSE(a.answered < b.sent && printed_as[k] >= 0 && printed_as[k] < printed_as[i])
                    << a.name << " (job " << a.id << ") was answered before " << b.name << " (job " << b.id
                    << ") was sent, and printed after it on " << printer;
            }
        }
        const auto left = tarn_test::run_process({"/bin/ls", "-A", network.sim->dir()});
        EXPECT_EQ(left.out, "") << printer << ": jobs on the printer that no job of the server sent";
    }

    // The job of `printed` whose id is the k-th smallest.
    static const Job *by_id(std::vector<const Job *> printed, size_t k) {
        std::sort(printed.begin(), printed.end(), [](const Job *a, const Job *b) { return a->id < b->id; });
        return printed[k];
    }

    long status_requests() const {
        long n = churn_.sim ? churn_.sim->status_requests() : 0;
        for (const auto &[p, network] : networks_) n += network.sim->status_requests();
        return n;
    }

    AppServer server_{{"log-level=info", "status-interval=1"}};
    std::map<unsigned, std::string> folders_;          // the folder printers' folders, by printer
    std::map<unsigned, NetworkPrinter> networks_;       // the network printers, by printer
    NetworkPrinter churn_;                              // the churned printers'
    unsigned churns_ = 0;                               // printers churned so far
    bool ready_ = false;
};

TEST(Load, ManyClientsManyJobsManyPrintersEachJobExactlyOnce) {
    LoadRun load;
    ASSERT_TRUE(load.ready());
    ASSERT_NO_FATAL_FAILURE(load.run(120, "job"));
    EXPECT_EQ(load.server().stop(), 0) << load.server().output();
}

// The long run (TARN_LOAD_JOBS=N, scripts/load-test): N jobs, then N more, and the server
// holds no more memory after the second N than after the first. A printer keeps up to 100
// completed jobs and forgets older ones once they ended a minute ago, at the clean-up a
// minute after a job ends (patch 0045 of cmake/pappl/patches); so each round is followed
// by that minute, one job a printer and the clean-up: both measurements see the same
// history of 100 jobs a printer.
TEST(Load, MemoryStaysFlat) {
    const char *jobs_env = std::getenv("TARN_LOAD_JOBS");
    if (!jobs_env) GTEST_SKIP() << "the long run: TARN_LOAD_JOBS=1000 (scripts/load-test)";
    const unsigned total = unsigned(std::atoi(jobs_env));
    ASSERT_GT(total, 0u);
    // glibc gives threads arenas of their own, up to eight a core, and PAPPL runs every
    // job and every client on a new thread: the resident size climbs for a few thousand
    // jobs as arenas are made, whatever the server holds. With one arena it shows what
    // the server holds.
    setenv("MALLOC_ARENA_MAX", "1", 1);
    LoadRun load;
    ASSERT_TRUE(load.ready());
    const pid_t pid = load.server().pid();
    std::vector<long> settled;
    for (int round = 1; round <= 2; ++round) {
        std::vector<long> rss;
        ASSERT_NO_FATAL_FAILURE(load.run(total, "round" + std::to_string(round), &rss));
        std::cout << "round " << round << ": server memory (VmRSS, KiB) after each tenth of the jobs:";
        for (long r : rss) std::cout << ' ' << r;
        std::cout << "; at the end " << rss_kib(pid) << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(61));
        ASSERT_NO_FATAL_FAILURE(load.run(PRINTERS, "tick" + std::to_string(round)));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
        auto history = [&] {
            int n = 0;
            for (unsigned p = 0; p < PRINTERS; ++p) n = std::max(n, load.completed_jobs(p));
            return n;
        };
        while (history() > 101 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        settled.push_back(rss_kib(pid));
        std::cout << "round " << round << ": " << history() << " completed jobs kept a printer; server memory "
                  << settled.back() << " KiB" << std::endl;
    }
    // Flat: any cost that stays behind per job (a leak of a kilobyte a job) would show as
    // a megabyte after the second round.
    EXPECT_LT(settled[1] - settled[0], 512) << "the server's memory grows with the jobs";
    EXPECT_EQ(load.server().stop(), 0) << load.server().output();
}

} // namespace
