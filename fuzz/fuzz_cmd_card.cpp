// The card-reader, smart-card and encrypting-head builders with random printer classes,
// parameters, caller data, buffer sizes and offsets, each call checked against the builder
// property (builder_property.h); a successful head command also has the right check byte.
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

constexpr int builders = 22;

int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case 0: return tarn_cmd_set_1track_card_reader_mode(k, b, s, o);
    case 1: return tarn_cmd_set_2track_card_reader_mode(k, b, s, o);
    case 2: return tarn_cmd_set_1_2track_card_reader_mode(k, b, s, o);
    case 3: return tarn_cmd_set_123track_card_reader_mode(k, b, s, o);
    case 4: return tarn_cmd_set_3track_card_reader_mode(k, b, s, o);
    case 5: return tarn_cmd_cancel_track_card_reader_mode(k, b, s, o);
    case 6: return tarn_cmd_selecting_mode_of_reading_smart_card(k, b, s, o);
    case 7: return tarn_cmd_selecting_mode_of_operate_smart_card(k, p[0], b, s, o);
    case 8: return tarn_cmd_cancel_the_mode_of_read_smart_card(k, b, s, o);
    case 9: return tarn_cmd_get_random_data_from_smart_card(k, b, s, o);
    case 10: return tarn_cmd_smart_card_select_file(k, d, n, b, s, o);
    case 11: return tarn_cmd_smart_card_get_response(k, p[0], b, s, o);
    case 12: return tarn_cmd_smart_card_read_record(k, p[0], p[1], p[2], b, s, o);
    case 13: return tarn_cmd_eh_reset(k, b, s, o);
    case 14: return tarn_cmd_eh_set_default_configuration(k, b, s, o);
    case 15: return tarn_cmd_eh_request_attestation_data(k, b, s, o);
    case 16: return tarn_cmd_eh_return_all_track_data(k, b, s, o);
    case 17: return tarn_cmd_eh_set_encryption_all_track(k, b, s, o);
    case 18: return tarn_cmd_eh_set_encryption_type(k, p[0], b, s, o);
    case 19: return tarn_cmd_eh_enable(k, p[0], b, s, o);
    case 20: return tarn_cmd_eh_set_encryption_mode(k, p[0], b, s, o);
    default: return tarn_cmd_eh_send_attestation_data(k, d, n, b, s, o);
    }
}

constexpr uint8_t lead[builders] = {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x04, 0x1B, 0x1B,
                                    0x7E, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B,
                                    0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B};
int64_t expected_length(const builder_call &c) {
    static const int64_t length[builders] = {3, 3, 3, 3, 3, 1, 2, 3, 3, 11, 12,
                                             12, 12, 9, 10, 10, 12, 12, 12, 12, 12, 38};
    if (c.builder == 10) return length[c.builder] + c.p[7];
    return length[c.builder];
}

// A head command (frame 1B 4D 53 00 L) ends in the exclusive-or of its bytes from STX (02,
// after the frame) through ETX (03, before the check byte); the attestation is sent twice.
void check_head(const builder_call &c) {
    if (c.builder < 13 || c.null_buffer || c.null_offset) return;
    std::vector<uint8_t> buf(c.size);
    uint32_t offset = c.offset;
    if (run(c, buf.data(), &offset) != TARN_OK) return;
    for (uint32_t at = c.offset; at < offset;) {
        const uint32_t length = buf[at + 4];
        uint8_t x = 0;
        for (uint32_t i = at + 5; i < at + 5 + length - 1; ++i) x ^= buf[i];
        if (buf[at + 5] != 0x02 || buf[at + 5 + length - 2] != 0x03 ||
            buf[at + 5 + length - 1] != x)
            tarn_fuzz::fail("card", "wrong head frame or check byte", c, TARN_OK);
        at += 5 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    // Often 8 bytes (attestation) or names around the longest that fits (249).
    size_t want = fdp.ConsumeIntegralInRange<size_t>(0, 600);
    if (fdp.ConsumeBool()) want = fdp.ConsumeBool() ? 8 : 245 + fdp.ConsumeIntegralInRange(0, 10);
    c.data = fdp.ConsumeBytes<uint8_t>(want);
    tarn_fuzz::draw_data_length(fdp, c);
    tarn_fuzz::check_builder("card", c, run, expected_length(c), lead[c.builder]);
    check_head(c);
    return 0;
}
