// The reply parsers with random printer classes, kinds and reply bytes. Every reply is
// held in a heap buffer of exactly its size, so that AddressSanitizer stops a parser that
// reads past it. Checked on every call:
//   the result is one of the parser's own codes;
//   a failed parse changes no output (no flag, no size, not the reply text);
//   a successful one writes only the parser's own flags, and the QR parser changes only
//   its two separators, into NULs;
//   the version parser stays inside a version array of exactly last + 1 ints, changes
//   only separators (into NULs) and stores no value above 254;
//   the raster search agrees with a search written here from the stream's bytes.
// A new parser is one more case in `parser` and in the switch of LLVMFuzzerTestOneInput.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

namespace {

enum parser { asb, transmit, real_time, status2, qr_size, version, raster, parsers };

[[noreturn]] void fail(const char *what, int which, uint32_t cls, int kind, int result) {
    std::fprintf(stderr, "reply parser failed: %s (parser %d, class %08x, kind %d, result %d)\n",
                 what, which, cls, kind, result);
    std::abort();
}

constexpr uint8_t untouched = 0xEE;

// Bit i set: flag i may change on success.
uint8_t own_flags(int which, int kind) {
    switch (which) {
    case asb: return 0xF0;
    case transmit: return (kind & 0xFF) == 1 ? 0xC0 : 0xA0;
    case real_time:
        switch (kind & 0xFF) {
        case 1: return 0x10;
        case 2: return 0x20;
        case 4: return 0xC0;
        default: return 0x00;
        }
    default: return 0x3F; // status2
    }
}

void status_parser(FuzzedDataProvider &fdp, int which, uint32_t cls) {
    const int kind = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int>(-1, 6) : fdp.ConsumeIntegral<int>();
    const bool null_status = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
    printer_status status;
    std::memset(status.flag, untouched, sizeof status.flag);
    printer_status *st = null_status ? nullptr : &status;
    int result;
    switch (which) {
    case asb: {
        std::vector<uint8_t> reply = fdp.ConsumeBytes<uint8_t>(4);
        reply.resize(4); // exactly the four bytes of the reply
        result = tarn_cmd_parse_ASB_status(cls, reply.data(), st);
        break;
    }
    case transmit: result = tarn_cmd_parse_transmit_status(cls, kind, fdp.ConsumeIntegral<uint8_t>(), st); break;
    case real_time: result = tarn_cmd_parse_real_time_status(cls, kind, fdp.ConsumeIntegral<uint8_t>(), st); break;
    default: result = tarn_cmd_parse_status2(cls, fdp.ConsumeIntegral<uint8_t>(), st); break;
    }
    if (result != 0 && result != -1) fail("not 0 or -1", which, cls, kind, result);
    if (result == 0 && (cls & 1u) == 0) fail("success without the class bit", which, cls, kind, result);
    const uint8_t may_change = result == 0 ? own_flags(which, kind) : 0;
    for (int i = 0; i < 8; ++i)
        if (!(may_change & (1u << i)) && status.flag[i] != untouched)
            fail(result == 0 ? "wrote another parser's flag" : "failed parse wrote a flag", which, cls,
                 kind, result);
}

void qr_size_parser(FuzzedDataProvider &fdp, uint32_t cls) {
    // Mostly the reply's form, so that the fuzzer reaches the number conversions.
    std::vector<char> reply;
    if (fdp.ConsumeBool()) {
        reply.push_back('7');
        reply.push_back('6');
    }
    const std::vector<char> rest = fdp.ConsumeBytes<char>(fdp.ConsumeIntegralInRange<size_t>(0, 40));
    reply.insert(reply.end(), rest.begin(), rest.end());
    reply.push_back('\0');
    reply.shrink_to_fit();
    const std::vector<char> before = reply;
    const uint8_t nulls = fdp.ConsumeIntegral<uint8_t>();
    int width = -7, height = -7;
    const int result = tarn_cmd_parse_qr_code_size(cls, (nulls & 1) ? nullptr : reply.data(),
                                                   (nulls & 2) ? nullptr : &width,
                                                   (nulls & 4) ? nullptr : &height);
    if (result != TARN_OK && result != TARN_ERR_MODEL_TYPE && result != TARN_ERR_REPLY_FORMAT &&
        result != TARN_ERR_PARAM)
        fail("unexpected code", qr_size, cls, 0, result);
    if (result != TARN_OK) {
        if (width != -7 || height != -7 || reply != before)
            fail("failed parse changed an output", qr_size, cls, 0, result);
        return;
    }
    if ((cls & 1u) == 0 || std::strlen(before.data()) > 18 || before[0] != '7' || before[1] != '6')
        fail("success for a reply it must refuse", qr_size, cls, 0, result);
    int changed = 0;
    for (size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == before[i]) continue;
        if (before[i] != 0x1F || reply[i] != '\0') fail("changed a byte that is no separator", qr_size, cls, 0, result);
        ++changed;
    }
    if (changed != 2) fail("did not end both numbers", qr_size, cls, 0, result);
}

void version_parser(FuzzedDataProvider &fdp, uint32_t any_class) {
    // Often only the bits that choose the form of the reply.
    const uint32_t cls = fdp.ConsumeBool() ? any_class & 0x7u : any_class;
    const int last = fdp.ConsumeIntegralInRange<int>(-2, 3);
    std::string text = fdp.ConsumeRandomLengthString(80);
    if (fdp.ConsumeBool()) {
        // Mostly the reply's own characters, so that numbers and separators are common.
        static const char alphabet[] = "0123456789012345. . . -";
        for (char &ch : text) ch = alphabet[uint8_t(ch) % (sizeof alphabet - 1)];
        text.insert(text.begin(), '_');
    } else if (fdp.ConsumeBool()) {
        text.insert(text.begin(), '_');
    }
    // NUL-terminated; at least three bytes for the text form, which reads bytes, not text;
    // `last` also goes where the failure line says "kind".
    std::vector<char> original(text.begin(), text.end());
    original.push_back('\0');
    while (original.size() < 3) original.push_back('\0');
    std::vector<char> changed = original;
    std::vector<int> components(size_t(last < 0 ? 1 : last + 1), INT_MIN + 7);
    const int result = tarn_cmd_parse_printer_version(cls, changed.data(), components.data(), last);
    if (result != TARN_OK && result != TARN_ERR_REPLY_FORMAT && result != TARN_ERR_MODEL_TYPE &&
        result != TARN_ERR_PARAM)
        fail("unexpected code", version, cls, last, result);
    for (size_t i = 0; i < original.size(); ++i)
        if (changed[i] != original[i] &&
            !(changed[i] == '\0' && (original[i] == '.' || original[i] == ' ')))
            fail("changed a byte that is no separator", version, cls, last, result);
    if (result != TARN_OK || !(cls & 0x1))
        if (changed != original)
            fail("reply changed without an ESC/POS parse", version, cls, last, result);
    for (int v : components)
        if (v != INT_MIN + 7 && v > 254) fail("stored a value above 254", version, cls, last, result);
}

void raster_search(FuzzedDataProvider &fdp, uint32_t cls) {
    const bool null_data = fdp.ConsumeIntegral<uint8_t>() == 0xFF;
    std::vector<uint8_t> stream =
        fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 64));
    if (fdp.ConsumeBool() && !stream.empty()) {
        // Plant a header somewhere, maybe cut short by the end of the stream.
        const uint8_t header[3] = {0x1D, 0x76, 0x30};
        const size_t at = fdp.ConsumeIntegralInRange<size_t>(0, stream.size() - 1);
        for (size_t i = 0; i < 3 && at + i < stream.size(); ++i) stream[at + i] = header[i];
    }
    std::vector<uint8_t> exact(stream); // ASan sees a read past the end
    const int length = fdp.ConsumeBool() ? int(exact.size())
                                         : fdp.ConsumeIntegralInRange<int>(-2, int(exact.size()));
    uint8_t mode = 0xAA;
    int32_t out[5] = {7, 7, 7, 7, 7};
    const int result =
        tarn_cmds_find_raster_imgdata(cls, null_data ? nullptr : exact.data(), length, &mode,
                                      &out[0], &out[1], &out[2], &out[3], &out[4]);
    // The search written again: the first 1D, a whole GS v 0 header from it.
    int64_t expect[6] = {};
    int expect_result = TARN_OK;
    if (!(cls & 1)) expect_result = TARN_ERR_MODEL_TYPE;
    else if (null_data && length > 0) expect_result = TARN_ERR_PARAM;
    else if (!null_data) {
        int i = 0;
        while (i < length && exact[size_t(i)] != 0x1D) ++i;
        const uint8_t *p = exact.data() + i;
        if (i + 8 < length && p[1] == 0x76 && p[2] == 0x30) {
            const int64_t w = p[4] | p[5] << 8, h = p[6] | p[7] << 8;
            const int64_t total = w * h + 8;
            expect[0] = p[3], expect[1] = w, expect[2] = h, expect[3] = w, expect[4] = i;
            expect[5] = total > INT32_MAX ? INT32_MAX : total;
        }
    }
    if (result != expect_result) fail("result", raster, cls, length, result);
    if (mode != expect[0]) fail("mode", raster, cls, length, result);
    for (int i = 0; i < 5; ++i)
        if (out[i] != expect[i + 1]) fail("an output", raster, cls, length, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const int which = fdp.ConsumeIntegralInRange<int>(0, parsers - 1);
    const uint32_t cls = fdp.ConsumeIntegral<uint32_t>();
    switch (which) {
    case qr_size: qr_size_parser(fdp, cls); break;
    case version: version_parser(fdp, cls); break;
    case raster: raster_search(fdp, cls); break;
    default: status_parser(fdp, which, cls); break;
    }
    return 0;
}
