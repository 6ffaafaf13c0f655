/*
 * Asks the printer for its state before and after a job, passes what it hears to CUPS on stderr
 * and holds the job while the printer cannot print. before_job and after_job both go through ask
 * and then report. ask remembers a printer that stayed silent, and report remembers the reasons
 * told so far, so that later answers yield only the changes. make_queue_watch builds the watch, or
 * returns null where asking is not wanted or not possible.
 */
#include "job/printer_watch.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "job/page_reader.h"
#include "print/back_channel.h"
#include "util/messages.h"
#include "util/tarn_trace.h"

namespace {

using steady = std::chrono::steady_clock;

// The reasons, as bits of printer_watch::reasons_, in the order their lines list them.
constexpr const char *REASONS[] = {"media-empty-error", "media-needed", "media-low-report", "cover-open-report",
                                   "offline-report"};
// One bit per entry of REASONS, 31 for five; a new reason needs this count and the loop bound in
// state_line raised too.
constexpr unsigned ALL_REASONS = (1u << 5) - 1;

// Paper out with the cover open gives 1 + 2 + 8 = 11. Low paper counts only while some is left, so
// running out swaps bit 2 for bits 0 and 1.
unsigned reasons_of(const printer_state &s) {
    unsigned r = 0;
    if (s.paper_out) r |= 1u << 0 | 1u << 1;
    if (s.paper_low && !s.paper_out) r |= 1u << 2;
    if (s.cover_open) r |= 1u << 3;
    if (s.offline) r |= 1u << 4;
    return r;
}

// "STATE: +a,b" for the reasons of `bits`.
void state_line(char sign, unsigned bits) {
    if (!bits) return;
    std::string line = std::string("STATE: ") + sign;
    bool first = true;
    for (unsigned i = 0; i < 5; ++i)
        if (bits & (1u << i)) {
            if (!first) line += ',';
            line += REASONS[i];
            first = false;
        }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    trace(tarn_trace_handle, "\t%s", line.c_str());
}

// Low paper or an offline printer is reported but does not hold the job.
bool cannot_print(const printer_state &s) { return s.paper_out || s.cover_open; }

// What the user is told while the job waits.
const char *waiting_text(const printer_state &s) {
    if (s.paper_out && s.cover_open) return "Paper out and cover open: load paper and close the cover to go on";
    if (s.paper_out) return "Paper out: load paper to go on";
    return "Cover open: close the cover to go on";
}

const char *fault_name(const printer_state &s) {
    if (s.paper_out && s.cover_open) return "Paper out and cover open";
    return s.paper_out ? "Paper out" : "Cover open";
}

// Sleeps `ms`, looking at the cancel every 100 ms; false when the job was cancelled.
bool pause_unless_cancelled(int ms) {
    const auto until = steady::now() + std::chrono::milliseconds(ms);
    // The flag is tested before the time left, so a cancel during the last slice still returns
    // false.
    while (!cancel_flag) {
        const auto left = until - steady::now();
        if (left <= steady::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<steady::duration>(left, std::chrono::milliseconds(100)));
    }
    return false;
}

// How long the backend may take to say whether it has a back channel.
constexpr int BIDI_QUESTION_MS = 5000;

} // namespace

printer_watch::printer_watch(uint32_t printer_class, watch_times times, link_for link)
    : printer_class_(printer_class), times_(times), link_(std::move(link)) {}

bool printer_watch::ask(tarn_printer_dev &dev, printer_state &state) {
    // A null link returns false without setting silent_, so the next call tries the link again.
    printer_link *to = silent_ ? nullptr : link_(dev);
    if (!to) return false;
    state = ask_printer_state(printer_class_, *to, times_.answer_ms);
    if (state.answered) return true;
    char line[160];
    std::snprintf(line, sizeof line, "The printer gave no status within %d ms: the job goes on without it",
                  times_.answer_ms);
    msg(MSG_DEBUG, line);
    // Kept for the rest of the job, so a mute printer costs the answer time once and after_job
    // skips its question.
    silent_ = true;
    return false;
}

void printer_watch::report(const printer_state &state) {
    if (!state.sensors) {
        char line[160];
        std::snprintf(line, sizeof line, "The printer answers: version %d.%d.%d", state.version[0], state.version[1],
                      state.version[2]);
        msg(MSG_DEBUG, line);
        return;
    }
    const unsigned now = reasons_of(state);
    state_line('+', now & ~reasons_);
    // The first report clears every reason that does not hold, whatever an earlier job left: with
    // only paper low (4), 31 & ~4 = 27 removes the other four.
    state_line('-', (reported_ ? reasons_ : ALL_REASONS) & ~now);
    // Compares with the previous reasons, so it must run before reasons_ is replaced.
    if (state.paper_low && !state.paper_out && !(reasons_ & (1u << 2)))
        msg(MSG_INFO, "Paper near its end: load a new roll soon");
    reasons_ = now;
    reported_ = true;
}

void printer_watch::before_job(tarn_printer_dev &dev) {
    printer_state state;
    if (!ask(dev, state)) return;
    report(state);
    if (!cannot_print(state)) return;
    const auto until = steady::now() + std::chrono::seconds(times_.wait_limit_s);
    printer_state told = state;
    msg(MSG_INFO, waiting_text(state));
    for (;;) {
        // Tested once per round, so the wait can overrun the limit by one pause and one answer.
        if (steady::now() >= until) {
            char text[200];
            // Rounds up to whole minutes: 90 s gives 149 / 60 = 2.
            const int minutes = (times_.wait_limit_s + 59) / 60;
            std::snprintf(text, sizeof text, "%s: the printer could not print for %d minute%s", fault_name(state),
                          minutes, minutes == 1 ? "" : "s");
            std::fputs("STATE: paused\n", stderr);
            error(text);
        }
        if (!pause_unless_cancelled(times_.ask_every_ms)) {
            msg(MSG_DEBUG, "Cancelled while waiting for the printer");
            return;
        }
        // A printer that falls silent during the wait ends it, and the job goes on.
        if (!ask(dev, state)) return;
        report(state);
        if (!cannot_print(state)) {
            msg(MSG_INFO, "The printer is ready again: printing");
            return;
        }
        // Compares the text, not the pointers, so the user is told again only when the fault
        // changes.
        if (std::string_view(fault_name(state)) != fault_name(told)) msg(MSG_INFO, waiting_text(state));
        told = state;
    }
}

void printer_watch::after_job(tarn_printer_dev &dev) {
    printer_state state;
    if (ask(dev, state)) report(state);
}

std::unique_ptr<printer_watch> make_queue_watch(const dev_options &settings) {
    const uint32_t printer_class = uint32_t(settings.type);
    if (!settings.status_queries || !can_ask_printer(printer_class)) return nullptr;
    // Asked last, since the backend's reply may take up to BIDI_QUESTION_MS.
    if (!queue_has_back_channel(BIDI_QUESTION_MS)) {
        trace(tarn_trace_handle, "\tno back channel: the printer is not asked.\n");
        return nullptr;
    }
    watch_times times;
    times.wait_limit_s = settings.status_wait * 60;
    // The question goes out on the job's own printer stream, the answer comes back on the
    // back channel.
    auto link = std::make_shared<std::unique_ptr<back_channel_link>>();
    // std::function needs a copyable callable, hence the shared holder around the unique_ptr. The
    // link is made at the first question, from that device's stream, and reused for every later
    // one.
    return std::make_unique<printer_watch>(printer_class, times, [link](tarn_printer_dev &dev) -> printer_link * {
        if (!*link) *link = std::make_unique<back_channel_link>(*dev.out);
        return link->get();
    });
}
