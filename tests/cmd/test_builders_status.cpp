// The status request and real-time control builders: bytes written, and the order of the
// class, room and parameter tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

// Runs the real-time and status command builders through a table of calls, comparing the result
// code and the bytes each one appends. One loop hands each row to the shared check, so a new case
// needs only a new row. The second test goes through a function with C linkage, which makes
// several library calls on one buffer and one offset and hands back parsed values through
// pointers. There the offset is the shared state: each command lands where the one before it
// stopped.
extern "C" int c_abi_status_barcode(uint8_t *buffer, uint32_t size, uint32_t *offset,
                                    printer_status *status, int *width, int *height);

namespace {

using tarn_test::builder_case;

// A row holds a label, the call, the expected result, the expected bytes in hex and a byte count,
// which refused rows carry too. Narrowing differs by builder: DLE EOT takes the low byte first, so
// 0x102 passes as 2, while GS r tests the whole int and refuses 0x101. DLE EOT has a gap at 5 and
// 6 before 7. The pulse time is either 1 to 8 as it stands, or 101 to 899 divided by 100 with the
// remainder dropped: 850 gives 08 and 101 gives 01, while 100 and 900 are refused.
const builder_case cases[] = {
    {"DLE EOT 1", B(tarn_cmd_transmit_real_time_status(cls, 1, b, s, o)), TARN_OK, "100401", 3},
    {"DLE EOT 4", B(tarn_cmd_transmit_real_time_status(cls, 4, b, s, o)), TARN_OK, "100404", 3},
    {"DLE EOT 7", B(tarn_cmd_transmit_real_time_status(cls, 7, b, s, o)), TARN_OK, "100407", 3},
    {"DLE EOT 0x102 is 2", B(tarn_cmd_transmit_real_time_status(cls, 0x102, b, s, o)), TARN_OK, "100402", 3},
    {"DLE EOT 0", B(tarn_cmd_transmit_real_time_status(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"DLE EOT 5", B(tarn_cmd_transmit_real_time_status(cls, 5, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"DLE EOT 6", B(tarn_cmd_transmit_real_time_status(cls, 6, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"DLE EOT 8", B(tarn_cmd_transmit_real_time_status(cls, 8, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"DLE ENQ 1", B(tarn_cmd_send_real_time_request_to_printer(cls, 1, b, s, o)), TARN_OK, "100501", 3},
    {"DLE ENQ 2", B(tarn_cmd_send_real_time_request_to_printer(cls, 2, b, s, o)), TARN_OK, "100502", 3},
    {"DLE ENQ 0", B(tarn_cmd_send_real_time_request_to_printer(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"DLE ENQ 3", B(tarn_cmd_send_real_time_request_to_printer(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"DLE DC4 7 1", B(tarn_cmd_transmit_specified_status_in_real_time(cls, 1, b, s, o)), TARN_OK, "10140701", 4},
    {"DLE DC4 7 5", B(tarn_cmd_transmit_specified_status_in_real_time(cls, 5, b, s, o)), TARN_OK, "10140705", 4},
    {"DLE DC4 7 2", B(tarn_cmd_transmit_specified_status_in_real_time(cls, 2, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"DLE DC4 7 -1", B(tarn_cmd_transmit_specified_status_in_real_time(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 4},

    {"ESC u", B(tarn_cmd_transmit_peripheral_device_status(cls, b, s, o)), TARN_OK, "1B75", 2},
    {"ESC v", B(tarn_cmd_transmit_paper_sensor_status(cls, b, s, o)), TARN_OK, "1B76", 2},

    {"GS a 0", B(tarn_cmd_enable_disable_ASB(cls, 0, b, s, o)), TARN_OK, "1D6100", 3},
    {"GS a FF", B(tarn_cmd_enable_disable_ASB(cls, -1, b, s, o)), TARN_OK, "1D61FF", 3},

    {"GS r 1", B(tarn_cmd_transmit_status(cls, 1, b, s, o)), TARN_OK, "1D7201", 3},
    {"GS r 2", B(tarn_cmd_transmit_status(cls, 2, b, s, o)), TARN_OK, "1D7202", 3},
    {"GS r 49", B(tarn_cmd_transmit_status(cls, 49, b, s, o)), TARN_OK, "1D7231", 3},
    {"GS r 50", B(tarn_cmd_transmit_status(cls, 50, b, s, o)), TARN_OK, "1D7232", 3},
    {"GS r 0", B(tarn_cmd_transmit_status(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS r 3", B(tarn_cmd_transmit_status(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS r 51", B(tarn_cmd_transmit_status(cls, 51, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS r 0x101, a whole int", B(tarn_cmd_transmit_status(cls, 0x101, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"real-time pulse 1", B(tarn_cmd_generate_pulse_in_real_time(cls, 1, 1, b, s, o)), TARN_OK, "1014010101", 5},
    {"real-time pulse 8", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 8, b, s, o)), TARN_OK, "1014010008", 5},
    {"real-time pulse 101 ms", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 101, b, s, o)), TARN_OK, "1014010001", 5},
    {"real-time pulse 850 ms", B(tarn_cmd_generate_pulse_in_real_time(cls, 0x1FF, 850, b, s, o)), TARN_OK,
     "101401FF08", 5},
    {"real-time pulse 899 ms", B(tarn_cmd_generate_pulse_in_real_time(cls, 2, 899, b, s, o)), TARN_OK, "1014010208", 5},
    {"real-time pulse 0", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 0, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"real-time pulse 9", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 9, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"real-time pulse 100", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 100, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"real-time pulse 900", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 900, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"real-time pulse -1", B(tarn_cmd_generate_pulse_in_real_time(cls, 0, -1, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"real-time pulse INT_MAX",
     B(tarn_cmd_generate_pulse_in_real_time(cls, 0, 2147483647, b, s, o)), TARN_ERR_PARAM, "", 5},

    {"power off", B(tarn_cmd_execute_power_off_sequence(cls, b, s, o)), TARN_OK, "1014020108", 5},
    {"clear buffer", B(tarn_cmd_clear_buffer(cls, b, s, o)), TARN_OK, "10140801031401060208", 10},
    {"clearbuffer", B(tarn_cmd_clearbuffer(cls, b, s, o)), TARN_OK, "10140801031401060208", 10},
};

TEST(StatusBuilders, BytesAndCheckOrder) {
    // The label in each row is what tells the cases apart, so keep labels distinct when adding
    // rows.
    for (const builder_case &c : cases) tarn_test::check(c);
}

// From C: a status request, a QR symbol, two parsed replies, then a bad bar code width.
TEST(StatusBuildersFromC, BuildParseAndStop) {
    // The three commands that succeed take 23 of these 32 bytes, so the final refusal comes from
    // the parameter and not from a full buffer.
    uint8_t buf[32] = {};
    uint32_t offset = 0;
    // Zeroed at the start, so only the nonzero flags checked below prove that the reply was
    // parsed.
    printer_status status{};
    int width = 0, height = 0;
    // The value returned is that of the last step, the refused bar code width; the earlier steps
    // have to be judged by what they left behind.
    EXPECT_EQ(c_abi_status_barcode(buf, sizeof buf, &offset, &status, &width, &height), TARN_ERR_PARAM);
    // 3 bytes of status request, 12 that store the QR data and 8 that print it make 23. The
    // refused step adds nothing.
    EXPECT_EQ(offset, 23u);
    // The length field 07 00 counts the three bytes 31 50 30 and the four data bytes after them.
    EXPECT_EQ(tarn_test::hex(std::string(buf, buf + offset)),
              "10 04 04 1d 28 6b 07 00 31 50 30 74 61 72 6e 1d 28 6b 03 00 31 51 30");
    // The flags are copied to a string byte by byte, so zeros in the middle do not cut the
    // comparison short.
    EXPECT_EQ(tarn_test::hex(std::string(status.flag, status.flag + 8)), "00 00 00 00 00 00 01 01");
    // Both sizes began at 0, so 25 can only have been stored by the call.
    EXPECT_EQ(width, 25);
    EXPECT_EQ(height, 25);
}

} // namespace
