/*
 * Questions a printer over a printer_link and turns its replies into a printer_state.
 * ask_printer_state picks the question by printer class: real-time status requests for ESC/POS
 * classes, a version query for other classes that can be asked, and nothing for the rest. Both
 * ways build the command, drain stale input, send, then collect the reply against a deadline. A
 * failed step returns early without setting answered, so callers must check that flag before the
 * others.
 */
#include "print/printer_status.h"

#include <chrono>
#include <span>

#include <tarn/tarn_printer_helper_cmd.h>

#include "model/model_traits.h"

namespace {

// printer_status flags the real-time status parser writes.
constexpr int FLAG_OFFLINE = 4, FLAG_COVER_OPEN = 5, FLAG_PAPER_NEAR_END = 6, FLAG_PAPER_END = 7;

bool escpos(uint32_t printer_class) { return takes_escpos(int32_t(printer_class)); }

// Bytes of one answer: at least `least`, up to `most`, until `until`; how many came.
size_t answer_of(printer_link &link, uint8_t *buffer, size_t least, size_t most,
                 std::chrono::steady_clock::time_point until) {
    size_t got = 0;
    while (got < most) {
        if (got >= least) break;
        // Each receive gets only the time left, so a reply arriving in pieces cannot stretch the
        // wait. The cast truncates: less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const long n = link.receive(buffer + got, most - got, int(left.count()));
        // Ends the wait even with time left, so callers compare the returned count with what they
        // need.
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

printer_state ask_escpos(uint32_t printer_class, printer_link &link, int answer_ms, status_scope scope) {
    printer_state state;
    printer_status flags{};
    // 1: offline; 2: the cause, the cover among it; 4: the paper roll's sensors.
    static constexpr int all[] = {1, 2, 4}, paper[] = {4};
    // All kinds gather into the same flags, and one failure discards them all. answer_ms applies
    // to each question anew: at 500, three questions may wait 1500 ms for replies.
    for (const int kind : scope == status_scope::paper ? std::span<const int>(paper) : std::span<const int>(all)) {
        uint8_t request[8];
        uint32_t length = 0;
        if (tarn_cmd_transmit_real_time_status(printer_class, kind, request, sizeof request, &length) != 0) return {};
        link.drop_unasked();
        if (!link.send(request, length)) return {};
        uint8_t reply = 0;
        // Taken after send, which may itself block for seconds while the backend drains.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_ms);
        if (answer_of(link, &reply, 1, 1, until) != 1) return {};
        if (tarn_cmd_parse_real_time_status(printer_class, kind, reply, &flags) != 0) return {};
    }
    state.answered = state.sensors = true;
    state.offline = flags.flag[FLAG_OFFLINE] != 0;
    state.cover_open = flags.flag[FLAG_COVER_OPEN] != 0;
    state.paper_low = flags.flag[FLAG_PAPER_NEAR_END] != 0;
    state.paper_out = flags.flag[FLAG_PAPER_END] != 0;
    return state;
}

// The packet printers' version query: the first bytes of the answer are the version.
printer_state ask_version(uint32_t printer_class, printer_link &link, int answer_ms) {
    printer_state state;
    uint8_t request[16];
    uint32_t length = 0;
    if (tarn_cmd_transmit_printer_version(printer_class, request, sizeof request, &length) != 0) return state;
    link.drop_unasked();
    if (!link.send(request, length)) return state;
    char reply[16] = {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_ms);
    const size_t n = answer_of(link, reinterpret_cast<uint8_t *>(reply), 3, 3, until);
    // Three bytes in the zeroed 16-byte reply leave it NUL-terminated for the parser.
    if (n < 3 || tarn_cmd_parse_printer_version(printer_class, reply, state.version, 2) != 0) return state;
    state.answered = true;
    return state;
}

} // namespace

// Whatever the printer sent before the question (a late answer, automatic status back)
// is not the answer to it.
void printer_link::drop_unasked() {
    uint8_t buffer[256];
    // A zero timeout takes only what is already there; the cap of 64 reads, at most 16384 bytes,
    // stops a constantly sending printer from holding the loop.
    for (int i = 0; i < 64 && receive(buffer, sizeof buffer, 0) > 0; ++i) {
    }
}

bool can_ask_printer(uint32_t printer_class) { return can_be_asked(int32_t(printer_class)); }

// Only builds the kind 4 request, for the caller to send; empty when the class has no such
// question or the builder fails.
std::vector<uint8_t> paper_question(uint32_t printer_class) {
    uint8_t request[8];
    uint32_t length = 0;
    if (!can_ask_printer(printer_class) || !escpos(printer_class) ||
        tarn_cmd_transmit_real_time_status(printer_class, 4, request, sizeof request, &length) != 0)
        return {};
    return std::vector<uint8_t>(request, request + length);
}

// Must match the branch in ask_printer_state, since only ask_escpos sets sensors.
bool printer_reports_sensors(uint32_t printer_class) { return escpos(printer_class); }

printer_state ask_printer_state(uint32_t printer_class, printer_link &link, int answer_ms, status_scope scope) {
    if (!can_ask_printer(printer_class)) return {};
    if (escpos(printer_class)) return ask_escpos(printer_class, link, answer_ms, scope);
    // The version's answer tells nothing of the paper.
    return scope == status_scope::paper ? printer_state{} : ask_version(printer_class, link, answer_ms);
}
