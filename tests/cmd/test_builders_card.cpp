// Card reader, smart-card and encrypting-head builders: bytes written, the frame lengths,
// the head's check byte, and the order of the class, room and parameter tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

namespace {

using tarn_test::builder_case;
using tarn_test::check;
using tarn_test::hex;
using tarn_test::unhex;

// Checks the card reader, smart card and encrypting head builders against complete expected byte
// strings. The arrays supply a file name and two data blocks of eight bytes to a table of cases,
// which the first test passes to the shared check. The second test calls the SELECT builder
// directly to find the longest name its one-byte frame length can carry, and to show which error
// wins when both room and length are wrong.
const uint8_t name7[7] = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};
// The values from 1 to 8 cancel down to 08 under exclusive-or. With the other bytes from 02
// through 03 giving 2E, the check byte is 2E ^ 08 = 26.
const uint8_t counting[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
// Exclusive-or of the block is 66, so the check byte becomes 2E ^ 66 = 48. A check byte that left
// the data out would be 2E for both blocks.
const uint8_t xor_66[8] = {0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Head frames are 1B 4D 53, a two-byte length with the high byte first, then the bytes from 02 to
// the check byte. Attestation data of 8 bytes gives a length of 14 (0E) and a frame of 19, sent
// twice: 38. With 264 bytes the low byte of the length is again 8, so 38 is the room tested, and
// the call is then refused for its full length.
const builder_case cases[] = {
    {"track 1", B(tarn_cmd_set_1track_card_reader_mode(cls, b, s, o)), TARN_OK, "1B4D43", 3},
    {"track 2", B(tarn_cmd_set_2track_card_reader_mode(cls, b, s, o)), TARN_OK, "1B4D44", 3},
    {"tracks 1+2", B(tarn_cmd_set_1_2track_card_reader_mode(cls, b, s, o)), TARN_OK, "1B4D45", 3},
    {"tracks 1+2+3", B(tarn_cmd_set_123track_card_reader_mode(cls, b, s, o)), TARN_OK, "1B4D46", 3},
    {"track 3", B(tarn_cmd_set_3track_card_reader_mode(cls, b, s, o)), TARN_OK, "1B4D47", 3},
    {"card reader off", B(tarn_cmd_cancel_track_card_reader_mode(cls, b, s, o)), TARN_OK, "04", 1},

    {"smart card read mode", B(tarn_cmd_selecting_mode_of_reading_smart_card(cls, b, s, o)), TARN_OK, "1B4E", 2},
    {"smart card operate", B(tarn_cmd_selecting_mode_of_operate_smart_card(cls, 0x1A5, b, s, o)), TARN_OK, "1B4EA5", 3},
    {"smart card off", B(tarn_cmd_cancel_the_mode_of_read_smart_card(cls, b, s, o)), TARN_OK, "7E047E", 3},
    {"GET CHALLENGE", B(tarn_cmd_get_random_data_from_smart_card(cls, b, s, o)), TARN_OK,
     "1B4E13000005 0084000008", 11},
    {"SELECT 7-byte name", B(tarn_cmd_smart_card_select_file(cls, name7, 7, b, s, o)), TARN_OK,
     "1B4E1500000D 00A4040007 A0000000031010 00", 19},
    {"SELECT empty name", B(tarn_cmd_smart_card_select_file(cls, nullptr, 0, b, s, o)), TARN_OK,
     "1B4E15000006 00A4040000 00", 12},
    {"SELECT null name", B(tarn_cmd_smart_card_select_file(cls, nullptr, 7, b, s, o)), TARN_ERR_PARAM, "", 19},
    {"GET RESPONSE", B(tarn_cmd_smart_card_get_response(cls, 0x1FF, b, s, o)), TARN_OK,
     "1B4E15000006 00C0000000FF", 12},
    {"READ RECORD", B(tarn_cmd_smart_card_read_record(cls, 1, 0x0C, -2, b, s, o)), TARN_OK,
     "1B4E15000006 00B2010C00FE", 12},

    {"head reset", B(tarn_cmd_eh_reset(cls, b, s, o)), TARN_OK, "1B4D530004 02380339", 9},
    {"head default configuration", B(tarn_cmd_eh_set_default_configuration(cls, b, s, o)), TARN_OK,
     "1B4D530005 025318034A", 10},
    {"head request attestation", B(tarn_cmd_eh_request_attestation_data(cls, b, s, o)), TARN_OK,
     "1B4D530005 0252740327", 10},
    {"head return all tracks", B(tarn_cmd_eh_return_all_track_data(cls, b, s, o)), TARN_OK,
     "1B4D530007 025385013103E7", 12},
    {"head encrypt all tracks", B(tarn_cmd_eh_set_encryption_all_track(cls, b, s, o)), TARN_OK,
     "1B4D530007 025384010F03D8", 12},

    // The check byte of the settings follows the value: exclusive-or from 02 through 03.
    {"encryption type 30", B(tarn_cmd_eh_set_encryption_type(cls, 0x30, b, s, o)), TARN_OK,
     "1B4D530007 0253580130 033B", 12},
    {"encryption type 31", B(tarn_cmd_eh_set_encryption_type(cls, 0x31, b, s, o)), TARN_OK,
     "1B4D530007 0253580131 033A", 12},
    {"encryption type 32", B(tarn_cmd_eh_set_encryption_type(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"encryption type 2F", B(tarn_cmd_eh_set_encryption_type(cls, 0x2F, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"enable 31", B(tarn_cmd_eh_enable(cls, 0x31, b, s, o)), TARN_OK, "1B4D530007 02531A0131 0378", 12},
    {"enable 30", B(tarn_cmd_eh_enable(cls, 0x30, b, s, o)), TARN_OK, "1B4D530007 02531A0130 0379", 12},
    {"enable 32", B(tarn_cmd_eh_enable(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"encryption mode 30", B(tarn_cmd_eh_set_encryption_mode(cls, 0x30, b, s, o)), TARN_OK,
     "1B4D530007 02534C0130 032F", 12},
    {"encryption mode 31", B(tarn_cmd_eh_set_encryption_mode(cls, 0x31, b, s, o)), TARN_OK,
     "1B4D530007 02534C0131 032E", 12},
    {"encryption mode 32", B(tarn_cmd_eh_set_encryption_mode(cls, 0x32, b, s, o)), TARN_OK,
     "1B4D530007 02534C0132 032D", 12},
    {"encryption mode 33", B(tarn_cmd_eh_set_encryption_mode(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 12},

    // Two identical commands; the room is counted from the length's low byte first.
    {"attestation", B(tarn_cmd_eh_send_attestation_data(cls, counting, 8, b, s, o)), TARN_OK,
     "1B4D53000E 02537408 0102030405060708 0326"
     "1B4D53000E 02537408 0102030405060708 0326", 38},
    {"attestation of xor 66", B(tarn_cmd_eh_send_attestation_data(cls, xor_66, 8, b, s, o)), TARN_OK,
     "1B4D53000E 02537408 6600000000000000 0348"
     "1B4D53000E 02537408 6600000000000000 0348", 38},
    {"attestation of 7 bytes", B(tarn_cmd_eh_send_attestation_data(cls, counting, 7, b, s, o)), TARN_ERR_PARAM, "", 36},
    {"attestation of 264 bytes", B(tarn_cmd_eh_send_attestation_data(cls, counting, 264, b, s, o)), TARN_ERR_PARAM, "", 38},
    {"attestation, null data", B(tarn_cmd_eh_send_attestation_data(cls, nullptr, 8, b, s, o)), TARN_ERR_PARAM, "", 38},
};

TEST(CardBuilders, BytesAndCheckOrder) {
    // The one-byte arguments of the smart card builders are cut rather than refused: 0x1A5 goes
    // out as A5, 0x1FF as FF and -2 as FE.
    for (const builder_case &c : cases) check(c);
}

// The frame's length byte is the APDU's length, 6 more than the name's: a name of 249
// bytes is the longest that fits; a longer or a negative length writes nothing.
TEST(CardBuilders, SelectFileNameLength) {
    // Longer than the longest length tried below, so a builder that accepted too much would still
    // read valid memory and the test would fail on its result.
    std::vector<uint8_t> name(300, 0x41);
    // A name of n bytes makes an APDU of n + 6 and a command of n + 12, so 249 needs 261 bytes.
    // For 250 the size decides the error: 262 is enough room and leaves the parameter error, 261
    // gives the buffer error. A negative length is a parameter error even with size 0, so it is
    // tested before the room.
    struct {
        int length;
        uint32_t size;
        int result;
    } const cases[] = {
        {249, 261, TARN_OK},
        {249, 260, TARN_ERR_BUFFER},
        {250, 262, TARN_ERR_PARAM},
        {250, 261, TARN_ERR_BUFFER},
        {300, 400, TARN_ERR_PARAM},
        {-1, 400, TARN_ERR_PARAM},
        {-1, 0, TARN_ERR_PARAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // Larger than the sizes passed in most rows, so that writing past the given size shows up
        // in the comparison and does not damage other memory.
        std::vector<uint8_t> buf(400, 0xA5);
        uint32_t offset = 0;
        EXPECT_EQ(tarn_cmd_smart_card_select_file(1, name.data(), c.length, buf.data(), c.size, &offset),
                  c.result);
        if (c.result != TARN_OK) {
            EXPECT_EQ(offset, 0u);
            EXPECT_EQ(buf, std::vector<uint8_t>(400, 0xA5));
            // The checks below describe the bytes of a written command and hold only for the
            // accepted length.
            continue;
        }
        EXPECT_EQ(offset, 261u);
        // Six bytes of frame ending in the length FF (249 + 6 = 255), five of APDU header ending
        // in the name length F9 (249), then the first byte of the name.
        EXPECT_EQ(hex(std::string(buf.begin(), buf.begin() + 12)), hex(unhex("1B4E150000FF 00A40400F9 41")));
        // The name fills indexes 11 to 259, the closing 00 is at 260, and the A5 at 261 shows that
        // nothing was written behind the command.
        EXPECT_EQ(hex(std::string(buf.begin() + 259, buf.begin() + 262)), hex(unhex("41 00 A5")));
    }
}

} // namespace
