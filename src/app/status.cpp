#include "app/status.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/drivers.h"
#include "app/settings.h"
#include "app/socket_device.h"
#include "print/printer_status.h"

namespace {

std::atomic<int> interval_seconds{5};

// A printer that leaves this many queries in a row without an answer gives no status:
// its jobs no longer ask it (the idle queries go on, backed off, and an answer ends it).
constexpr int MISSES_FOR_NO_STATUS = 2;

// Per printer: when it may be asked next, how long to wait after the next miss, and the
// queries it left unanswered in a row.
struct backoff {
    std::chrono::steady_clock::time_point next{};
    int wait_seconds = 0;
    int misses = 0;
};
std::mutex backoff_mutex;
std::map<int, backoff> backoffs;

constexpr pappl_preason_t STATUS_REASONS = pappl_preason_t(
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_OFFLINE);

uint32_t printer_class_of(const catalogue_driver &driver) {
    return (uint32_t(driver.row->model) << 16) | uint32_t(driver.row->class_bits);
}

// Only devices that talk back are asked (a file is not a printer), and only models that
// can be asked at all.
bool can_answer(const char *uri, const catalogue_driver &driver) {
    return uri && (std::strncmp(uri, "socket://", 9) == 0 || std::strncmp(uri, "usb://", 6) == 0) &&
           can_ask_printer(printer_class_of(driver));
}

// The way to the printer through its PAPPL device: a request is written and flushed, its
// answer read with the device's own bounded wait (STATUS_ANSWER_MS on a network printer),
// and what came unasked is thrown away by the device itself, whose reads always wait.
//
// `asked`: the question the device's connection sent already, as soon as it opened for
// the job (ask_paper_early): its answer is the first the printer gives, so nothing that
// came before it is dropped, and the question is not sent again.
class device_link final : public printer_link {
public:
    explicit device_link(pappl_device_t *device, std::vector<uint8_t> asked = {})
        : device_(device), asked_(std::move(asked)) {}

    bool send(const uint8_t *bytes, size_t size) override {
        if (!asked_.empty() && std::equal(bytes, bytes + size, asked_.begin(), asked_.end())) {
            asked_.clear();
            return true;
        }
        asked_.clear();
        if (papplDeviceWrite(device_, bytes, size) != ssize_t(size)) return false;
        papplDeviceFlush(device_);
        return true;
    }
    long receive(uint8_t *buffer, size_t size, int timeout_ms) override {
        if (timeout_ms <= 0) return 0; // the device cannot read without waiting
        // The end of the printer's stream, or nothing in the device's time (which it does
        // not tell from a failure).
        const ssize_t n = papplDeviceRead(device_, buffer, size);
        return n > 0 ? long(n) : n == 0 ? -1 : 0;
    }
    void drop_unasked() override {
        if (asked_.empty()) device_discard_input(device_);
    }

private:
    pappl_device_t *device_;
    std::vector<uint8_t> asked_;
};

// Asks the printer on `device` (of a model and device that can answer); `asked`, the
// question its connection sent already.
printer_state ask(pappl_device_t *device, const catalogue_driver &driver, status_scope scope = status_scope::all,
                  std::vector<uint8_t> asked = {}) {
    device_link link(device, std::move(asked));
    return ask_printer_state(printer_class_of(driver), link, STATUS_ANSWER_MS, scope);
}

bool queries_on(pappl_printer_t *printer) {
    ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
    const bool on = status_queries_on(attrs);
    ippDelete(attrs);
    return on;
}

bool gives_no_status(int id) {
    std::lock_guard<std::mutex> lock(backoff_mutex);
    const auto b = backoffs.find(id);
    return b != backoffs.end() && b->second.misses >= MISSES_FOR_NO_STATUS;
}

// Counts an answer or a miss of the printer `id` (`asked`: it was asked, not merely out of
// reach); from the status thread, also the wait before its next query. A label printer's
// answer to its version query counts as an answer: the printer is there.
void count_answer(pappl_printer_t *printer, int id, bool answered, bool back_off, bool asked = true) {
    std::lock_guard<std::mutex> lock(backoff_mutex);
    backoff &b = backoffs[id];
    const bool was_silent = b.misses >= MISSES_FOR_NO_STATUS;
    if (asked) b.misses = answered ? 0 : b.misses + 1;
    if (!was_silent && b.misses == MISSES_FOR_NO_STATUS)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                        "The printer does not answer status queries: its jobs are printed without asking it.");
    else if (was_silent && answered)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer answers status queries again.");
    if (back_off) {
        b.wait_seconds =
            answered ? 0 : b.wait_seconds == 0 ? interval_seconds.load() : std::min(2 * b.wait_seconds, 60);
        b.next = std::chrono::steady_clock::now() + std::chrono::seconds(b.wait_seconds);
    }
}

// What the printer said, as its printer-state-reasons and its roll's level. A printer that
// says nothing has told nothing: silence is not "offline" (it may print well and simply
// not answer), and what an earlier answer said no longer holds. A label printer that
// answers its version query is there, with no fault it could tell: nothing is shown, and
// its paper, of which the answer says nothing, stays unknown.
void report(pappl_printer_t *printer, const printer_state &state) {
    pappl_preason_t add = PAPPL_PREASON_NONE;
    if (state.sensors) {
        if (state.offline) add |= PAPPL_PREASON_OFFLINE;
        if (state.paper_out) add |= PAPPL_PREASON_MEDIA_EMPTY;
        if (state.paper_low && !state.paper_out) add |= PAPPL_PREASON_MEDIA_LOW;
        if (state.cover_open) add |= PAPPL_PREASON_COVER_OPEN;
    }
    papplPrinterSetReasons(printer, add, pappl_preason_t(STATUS_REASONS & ~add));
    if (state.sensors) set_paper_supply(printer, state.paper_out ? 0 : state.paper_low ? PAPER_LOW_LEVEL : 100);
}

// What the paper sensors said, asked alone (status_scope::paper): the paper's reasons and
// the roll's level; offline and the cover stay as the last whole answer had them. An
// answer that did not come is reported as any other.
void report_paper(pappl_printer_t *printer, const printer_state &state) {
    if (!state.answered) return report(printer, state);
    constexpr pappl_preason_t PAPER = pappl_preason_t(PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_LOW);
    const pappl_preason_t add = state.paper_out  ? PAPPL_PREASON_MEDIA_EMPTY
                                : state.paper_low ? PAPPL_PREASON_MEDIA_LOW
                                                  : PAPPL_PREASON_NONE;
    papplPrinterSetReasons(printer, add, pappl_preason_t(PAPER & ~add));
    set_paper_supply(printer, state.paper_out ? 0 : state.paper_low ? PAPER_LOW_LEVEL : 100);
}

void collect_id(pappl_printer_t *printer, void *data) {
    static_cast<std::vector<int> *>(data)->push_back(papplPrinterGetID(printer));
}

} // namespace

void set_paper_supply(pappl_printer_t *printer, int level) {
    pappl_supply_t paper{};
    paper.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
    std::snprintf(paper.description, sizeof paper.description, "%s", PAPER_SUPPLY);
    paper.is_consumed = true;
    paper.level = level;
    paper.type = PAPPL_SUPPLY_TYPE_OTHER; // IPP names no paper supply
    papplPrinterSetSupplies(printer, 1, &paper);
}

void set_status_interval(int seconds) { interval_seconds = seconds < 1 ? 1 : seconds; }
int status_interval() { return interval_seconds; }

namespace {

// One query of the status thread. The printer is found by its id and its device opened
// under PAPPL's printers lock, so that it cannot go meanwhile; while its device is open for
// the query PAPPL does not free it (a delete waits for papplPrinterCloseDevice).
struct query {
    int id = 0;
    pappl_printer_t *printer = nullptr;
    pappl_device_t *device = nullptr;
    const catalogue_driver *driver = nullptr;
};

void open_for_query(pappl_printer_t *printer, void *data) {
    auto &q = *static_cast<query *>(data);
    if (papplPrinterGetID(printer) != q.id || papplPrinterIsDeleted(printer)) return;
    const catalogue_driver *driver = find_driver(papplPrinterGetDriverName(printer));
    if (!driver || !can_answer(papplPrinterGetDeviceURI(printer), *driver)) return;
    if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING || !queries_on(printer)) return;
    {
        std::lock_guard<std::mutex> lock(backoff_mutex);
        if (std::chrono::steady_clock::now() < backoffs[q.id].next) return;
    }
    q.device = papplPrinterOpenDevice(printer); // null while a job holds it
    if (!q.device) {
        // Not reached (or taken by a job that just started): asked again later, backed off.
        count_answer(printer, q.id, false, true, false);
        return;
    }
    q.printer = printer;
    q.driver = driver;
}

} // namespace

bool tarn_status(pappl_system_t *system, int id) {
    query q;
    q.id = id;
    papplSystemIteratePrinters(system, open_for_query, &q);
    if (!q.device) return true;
    const printer_state state = ask(q.device, *q.driver);
    count_answer(q.printer, id, state.answered, true);
    report(q.printer, state);
    papplPrinterCloseDevice(q.printer);
    return true;
}

namespace {

// The round of queries running now, if any; the system does not end before it has.
std::mutex round_mutex;
std::condition_variable round_done;
bool round_running = false;
bool stopping = false;

} // namespace

bool tarn_status_timer(pappl_system_t *system, void *) {
    // The timer runs on the server's main loop, and a printer that does not answer holds
    // a query for the device's whole timeout: the queries run on a thread of their own,
    // one round at a time.
    {
        std::lock_guard<std::mutex> lock(round_mutex);
        if (round_running || stopping) return true;
        round_running = true;
    }
    std::thread([system] {
        // The printers are listed under the system's lock, then asked without it, so that
        // adding or deleting a printer never waits for a query.
        std::vector<int> ids;
        papplSystemIteratePrinters(system, collect_id, &ids);
        for (const int id : ids) {
            {
                std::lock_guard<std::mutex> lock(round_mutex);
                if (stopping) break;
            }
            tarn_status(system, id);
        }
        std::lock_guard<std::mutex> lock(round_mutex);
        round_running = false;
        round_done.notify_all();
    }).detach();
    return true;
}

void tarn_status_stop() {
    // The query under way ends at once: its device stops waiting for the printer.
    stop_devices();
    std::unique_lock<std::mutex> lock(round_mutex);
    stopping = true;
    // A device whose reads have no time limit must not keep the system from ending.
    round_done.wait_for(lock, std::chrono::seconds(15), [] { return !round_running; });
}

namespace {

// Whether a job of `printer` asks it before its first byte: a job waits only while the
// paper is out, so it asks that alone, one question, of a model whose answer tells it,
// and nothing of one whose answer does not (the status thread asks the rest while the
// printer is idle). Every question before a job is a round trip to the printer that the
// job's first byte waits for.
bool asks_before_job(pappl_printer_t *printer, const catalogue_driver &driver, ipp_t *driver_attrs) {
    return can_answer(papplPrinterGetDeviceURI(printer), driver) && printer_reports_sensors(printer_class_of(driver)) &&
           status_queries_on(driver_attrs) && !gives_no_status(papplPrinterGetID(printer));
}

} // namespace

void ask_paper_early(pappl_job_t *job, pappl_device_t *device) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const catalogue_driver *driver = find_driver(papplPrinterGetDriverName(printer));
    // Only a job that goes through the raster callbacks reads the answer (a printer-ready
    // stream is sent as it is), and only a connection of the socket device keeps the
    // question for it (device_ask_early).
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    const char *format = papplJobGetFormat(job);
    if (!driver || !format || !std::strcmp(format, "application/vnd.cups-raw") ||
        (data.format && !std::strcmp(format, data.format)) || !can_answer(papplPrinterGetDeviceURI(printer), *driver))
        return;
    ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
    const bool asks = asks_before_job(printer, *driver, attrs);
    ippDelete(attrs);
    // A new connection: nothing came on it that the answer could be taken for.
    if (asks) device_ask_early(device, paper_question(printer_class_of(*driver)));
}

bool wait_for_paper(pappl_job_t *job, pappl_device_t *device, const catalogue_driver &driver, ipp_t *driver_attrs,
                    bool &waited) {
    waited = false;
    pappl_printer_t *printer = papplJobGetPrinter(job);
    // The question this job's connection sent as soon as it opened, if it did.
    std::vector<uint8_t> asked = device_take_early_question(device);
    if (!asks_before_job(printer, driver, driver_attrs)) return true;
    const int id = papplPrinterGetID(printer);
    for (;;) {
        if (gives_no_status(id)) return true;
        const printer_state state = ask(device, driver, status_scope::paper, std::exchange(asked, {}));
        count_answer(printer, id, state.answered, false);
        report_paper(printer, state);
        if (!state.answered || !state.paper_out) return true;
        papplJobSetMessage(job, "Waiting for paper.");
        waited = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(interval_seconds.load());
        while (std::chrono::steady_clock::now() < until) {
            if (papplJobIsCanceled(job)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}
