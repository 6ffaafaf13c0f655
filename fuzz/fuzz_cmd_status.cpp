// The status request and real-time control builders with random printer classes,
// parameters, buffer sizes and offsets, each call checked against the builder property
// (builder_property.h).
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

constexpr int builders = 11;

int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case 0: return tarn_cmd_transmit_real_time_status(k, p[0], b, s, o);
    case 1: return tarn_cmd_send_real_time_request_to_printer(k, p[0], b, s, o);
    case 2: return tarn_cmd_transmit_specified_status_in_real_time(k, p[0], b, s, o);
    case 3: return tarn_cmd_transmit_peripheral_device_status(k, b, s, o);
    case 4: return tarn_cmd_transmit_paper_sensor_status(k, b, s, o);
    case 5: return tarn_cmd_enable_disable_ASB(k, p[0], b, s, o);
    case 6: return tarn_cmd_transmit_status(k, p[0], b, s, o);
    case 7: return tarn_cmd_generate_pulse_in_real_time(k, p[0], p[1], b, s, o);
    case 8: return tarn_cmd_execute_power_off_sequence(k, b, s, o);
    case 9: return tarn_cmd_clear_buffer(k, b, s, o);
    default: return tarn_cmd_clearbuffer(k, b, s, o);
    }
}

// First byte and length of each command on success.
constexpr uint8_t lead[builders] = {0x10, 0x10, 0x10, 0x1B, 0x1B, 0x1D, 0x1D, 0x10, 0x10, 0x10, 0x10};
constexpr int64_t length[builders] = {3, 3, 4, 2, 2, 3, 3, 5, 5, 10, 10};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    tarn_fuzz::check_builder("status", c, run, length[c.builder], lead[c.builder]);
    return 0;
}
