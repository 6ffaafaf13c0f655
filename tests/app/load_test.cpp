// Many clients at once: several clients send PNG, JPEG and PWG raster jobs to several
// printers of one server, each printer on a folder device of its own, and retry whatever
// the server answers busy. Every job must complete, every printer stream must draw
// exactly the picture its document holds (tarn-decode's renderer against the document's
// own pixels: a job printed twice, printed into another job's file or cut short shows),
// and the server must stay up. Each job's picture is its own, so that one job's bytes in
// another's file cannot pass.
//
// TARN_LOAD_JOBS=N also runs the long run: twice N jobs, and the server's memory stays
// flat (scripts/load-test runs it with 1,000 on a build without sanitizers).
#include "app_server.h"
#include "stream_decode.h"
#include "stream_render.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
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

// A problem with the job's printer stream, or empty when it draws `expected` exactly.
std::string compare(const std::string &stream, const Picture &expected) {
    std::string error;
    const auto rows = printed_rows(stream, error);
    if (!error.empty()) return error;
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
    unsigned printer = 0;
    std::string format, document, name;
    Picture picture;
    int id = 0;
    int busy = 0;  // busy answers before the server took it
    int state = 0; // the job-state it ended in, as the watcher saw it
};

const char *const FORMATS[] = {"image/png", "image/jpeg", "image/pwg-raster"};
// Two printers of the packet protocol and one of plain ESC/POS raster: both output paths.
const char *const DRIVERS[] = {"tr-80-ii", "tr-80-ii", "generic-esc-pos-80-mm"};
constexpr unsigned PRINTERS = 3;
constexpr unsigned CLIENTS = 4;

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
        ipp_t *response = cupsDoFileRequest(http, request, resource.c_str(), job.document.c_str());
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

// A server with `PRINTERS` printers, each on a folder of its own, and the documents of
// the jobs; `run` sends a round of jobs from `CLIENTS` clients at once and checks every
// one of them.
class LoadRun {
public:
    LoadRun() {
        if (!server_.running()) return;
        for (unsigned p = 0; p < PRINTERS; ++p) {
            folders_.push_back(server_.dir().file("out" + std::to_string(p)));
            if (mkdir(folders_.back().c_str(), 0700) != 0 ||
                !server_.add_printer("p" + std::to_string(p), DRIVERS[p], "file://" + folders_.back() + "/"))
                return;
        }
        ready_ = true;
    }

    bool ready() const { return ready_; }
    AppServer &server() { return server_; }

    // `total` jobs, spread over the printers and the formats, from `CLIENTS` clients at
    // once; RSS samples after every tenth of them go to `rss` when it is given.
    void run(unsigned total, const std::string &round, std::vector<long> *rss = nullptr) {
        std::vector<Job> jobs(total);
        for (unsigned i = 0; i < total; ++i) {
            Job &j = jobs[i];
            j.printer = i % PRINTERS;
            j.format = FORMATS[(i / PRINTERS) % 3];
            // A few hundred different pictures tell every job of a run from the ones
            // beside it; each is made once.
            const unsigned doc = i % 150;
            j.picture = picture_for(doc);
            j.name = round + "-" + std::to_string(i);
            const char *ext = j.format == "image/png" ? ".png" : j.format == "image/jpeg" ? ".jpg" : ".pwg";
            j.document = server_.dir().file("doc-" + std::to_string(doc) + ext);
            struct stat st;
            if (stat(j.document.c_str(), &st) == 0) continue;
            if (j.format == "image/png") ASSERT_NO_FATAL_FAILURE(write_png(j.document, j.picture));
            else if (j.format == "image/jpeg") ASSERT_NO_FATAL_FAILURE(write_jpeg(j.document, j.picture));
            else ASSERT_NO_FATAL_FAILURE(write_raster(j.document, j.picture));
        }

        std::mutex mutex;
        std::vector<std::string> failures;
        std::atomic<unsigned> next{0}, submitted{0};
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
                    Job &j = jobs[i];
                    std::string failure;
                    const int id = submit(http, uri(j), j, failure);
                    std::lock_guard<std::mutex> lock(mutex);
                    j.id = id;
                    if (!failure.empty()) failures.push_back(failure);
                    const unsigned done = ++submitted;
                    if (rss && done % std::max(total / 10, 1u) == 0) rss->push_back(rss_kib(server_.pid()));
                }
                httpClose(http);
            });
        // Every job ends, completed. A watcher follows the jobs from their submission on:
        // PAPPL forgets an ended job beyond the history's 100 a printer (and every busy
        // answer leaves an aborted job there) seconds after it ended.
        std::atomic<bool> clients_done{false};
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
                    const int state = job_state(http, uri(jobs[i]), id);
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
        watcher.join();
        for (const std::string &f : failures) ADD_FAILURE() << f;
        ASSERT_TRUE(server_.alive()) << "the server ended:\n" << server_.output() << tail(server_.log());
        int busy = 0;
        for (const Job &j : jobs) {
            busy += j.busy;
            if (j.id == 0) continue;
            EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << j.name << " (job " << j.id << " on p" << j.printer << ", "
                                                     << j.format << "; -1: gone before it was seen to end)";
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(server_.alive()) << "the server ended:\n" << server_.output();

        // Every job has one file, which holds exactly its picture, and no other file is
        // there. A folder device names a job's file NAME-YYYYMMDD-HHMMSS[-N].prn.
        std::vector<std::vector<std::string>> names(PRINTERS);
        for (unsigned p = 0; p < PRINTERS; ++p)
            if (DIR *dir = opendir(folders_[p].c_str())) {
                while (dirent *e = readdir(dir))
                    if (e->d_name[0] != '.') names[p].push_back(e->d_name);
                closedir(dir);
            }
        unsigned exact = 0;
        for (const Job &j : jobs) {
            if (j.id == 0) continue;
            std::string file;
            for (const std::string &n : names[j.printer])
                if (n.size() > j.name.size() + 1 && n.compare(0, j.name.size() + 1, j.name + "-") == 0 &&
                    std::isdigit(static_cast<unsigned char>(n[j.name.size() + 1])))
                    file = folders_[j.printer] + "/" + n;
            const std::string problem = file.empty() ? "no file" : compare(tarn_test::read_file(file), j.picture);
            EXPECT_EQ(problem, "") << j.name << " (job " << j.id << " on p" << j.printer << ", " << j.format << ")";
            exact += problem.empty();
            if (!file.empty()) unlink(file.c_str());
        }
        for (const std::string &folder : folders_) {
            const auto left = tarn_test::run_process({"/bin/ls", "-A", folder});
            EXPECT_EQ(left.out, "") << "files no job wrote in " << folder;
        }
        std::cout << total << " jobs (" << CLIENTS << " clients, " << PRINTERS
                  << " printers; PNG, JPEG, PWG raster) in " << seconds << " s, " << busy
                  << " busy answers retried; " << exact << " pictures exact\n";
    }

    // How many completed jobs the printer `p` keeps in its history.
    int completed_jobs(unsigned p) {
        http_t *http = connect();
        if (!http) return -1;
        const std::string printer = server_.printer_uri("p" + std::to_string(p));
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
    std::string uri(const Job &j) const { return server_.printer_uri(std::string("p").append(std::to_string(j.printer))); }

    AppServer server_{{"log-level=info"}};
    std::vector<std::string> folders_;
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
