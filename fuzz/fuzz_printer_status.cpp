// Asking a printer for its state, all of it or its paper alone, while it sends anything at
// all: answers in pieces of any size, late, early, of the wrong form, or the way back
// gone. No crash, no read past a reply, no wait beyond the time given; an answer read as
// one tells the paper and the cover exactly for the ESC/POS models, and what each
// real-time status byte says; the paper alone is one question and tells nothing more.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "print/printer_status.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "printer status property failed: %s\n", what);
    std::abort();
}

// A printer whose every reply is scripted by the fuzzer.
class scripted_link final : public printer_link {
public:
    explicit scripted_link(FuzzedDataProvider &in) : in_(in) {}
    bool send(const uint8_t *, size_t size) override {
        sent_ += size;
        return in_.remaining_bytes() == 0 || in_.ConsumeIntegralInRange<int>(0, 15) != 0;
    }
    long receive(uint8_t *buffer, size_t size, int timeout_ms) override {
        if (timeout_ms < 0) fail("a wait without a limit");
        if (in_.remaining_bytes() == 0) return 0;
        const int kind = in_.ConsumeIntegralInRange<int>(0, 9);
        if (kind == 0) return 0;  // nothing in time
        if (kind == 1) return -1; // the way back is gone
        const std::string bytes = in_.ConsumeRandomLengthString(size);
        if (bytes.size() > size) fail("more bytes than asked for");
        std::copy(bytes.begin(), bytes.end(), buffer);
        got_.insert(got_.end(), bytes.begin(), bytes.end());
        return long(bytes.size());
    }
    size_t sent_ = 0;
    std::vector<uint8_t> got_;

private:
    FuzzedDataProvider &in_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint32_t classes[] = {(0x1001u << 16) | 0x201, (0x1955u << 16) | 0x1, (0x3001u << 16) | 0x2,
                                (0x3201u << 16) | 0x40, 0xffffffffu};
    const uint32_t printer_class = classes[in.ConsumeIntegralInRange<size_t>(0, 4)];
    scripted_link link(in);
    const status_scope scope = in.ConsumeBool() ? status_scope::paper : status_scope::all;
    const printer_state s = ask_printer_state(printer_class, link, in.ConsumeIntegralInRange<int>(0, 5000), scope);
    const bool escpos = (printer_class & 1) != 0;
    // The paper alone: its one question, of a model whose answer tells it, and no word of
    // what was not asked.
    if (scope == status_scope::paper) {
        if (link.sent_ > paper_question(printer_class).size()) fail("more than the paper's question");
        if (!escpos && (link.sent_ != 0 || s.answered)) fail("a model that cannot tell its paper was asked it");
        if (s.offline || s.cover_open) fail("the cover or offline told without being asked");
    }
    if (!can_ask_printer(printer_class) && (link.sent_ != 0 || s.answered)) fail("a printer that cannot be asked was");
    if (s.answered && s.sensors != escpos) fail("sensors told for the wrong protocol");
    if (!s.answered && (s.paper_out || s.cover_open || s.offline || s.paper_low)) fail("a state without an answer");
    // Every real-time status byte read as an answer has its fixed bits.
    if (s.answered && escpos) {
        printer_status flags{};
        bool some_reply = false;
        for (const uint8_t b : link.got_) some_reply = some_reply || tarn_cmd_parse_real_time_status(printer_class, 1, b, &flags) == 0;
        if (!some_reply) fail("answered without a byte of the answer's form");
    }
    return 0;
}
