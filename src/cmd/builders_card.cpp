// The builders of the card-reader commands: magnetic card reader modes, smart-card
// commands and the encrypting head. Reading the answers back is the caller's business.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_card.h"

using namespace tarn_cmd;

namespace {

// A head setting of one value c, which must be one of `accepted`; the check byte is
// computed over the command as sent.
int head_setting(const command_template &t, uint32_t printer_class, int c,
                 std::initializer_list<uint32_t> accepted, uint8_t *buffer, uint32_t size,
                 uint32_t *offset) {
    // c stands in the list twice over: as the value itself and as input to the check byte, which
    // must follow it in the template's order. The arguments are evaluated before write_one runs,
    // so a check byte is worked out even for a c that is then refused; it is simply dropped. The
    // test looks at the low byte alone, so 0x130 passes as 0x30.
    return write_one(printer_class, t, {c, table::head_check_byte(t, {c})},
                     one_of(low_byte(c), accepted), buffer, size, offset);
}

} // namespace

// The builders without parameters have an empty value list and a test that is constantly true, so
// the command comes whole from its table row and only the tests inside write_one, such as class
// and room, can refuse it.
int tarn_cmd_set_1track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::set_1track_card_reader_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_set_2track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::set_2track_card_reader_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_set_1_2track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                           uint32_t *offset) {
    return write_one(printer_class, table::set_1_2track_card_reader_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_set_123track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                           uint32_t *offset) {
    return write_one(printer_class, table::set_123track_card_reader_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_set_3track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::set_3track_card_reader_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_cancel_track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                           uint32_t *offset) {
    return write_one(printer_class, table::cancel_track_card_reader_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_selecting_mode_of_reading_smart_card(uint32_t printer_class, uint8_t *buffer,
                                                  uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::selecting_mode_of_reading_smart_card, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_selecting_mode_of_operate_smart_card(uint32_t printer_class, int n, uint8_t *buffer,
                                                  uint32_t size, uint32_t *offset) {
    // n goes into the template untested: no value of it is refused here, so a caller who needs a
    // certain range must check it first.
    return write_one(printer_class, table::selecting_mode_of_operate_smart_card, {n}, true, buffer,
                     size, offset);
}

int tarn_cmd_cancel_the_mode_of_read_smart_card(uint32_t printer_class, uint8_t *buffer,
                                                uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::cancel_the_mode_of_read_smart_card, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_get_random_data_from_smart_card(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                             uint32_t *offset) {
    return write_one(printer_class, table::get_random_data_from_smart_card, {}, true, buffer, size,
                     offset);
}

// The frame's length byte L counts the whole APDU, 6 bytes more than the name, so a name
// is at most 249 bytes long; a longer one is refused (its L would not fit).
int tarn_cmd_smart_card_select_file(uint32_t printer_class, const uint8_t *data, int length,
                                    uint8_t *buffer, uint32_t size, uint32_t *offset) {
    // Two values depend on the name: L, then the name's own length. A name of 7 bytes gives 13 and
    // 7; the longest, 249, gives 255 and 249. The sum is taken in 64 bits so that a length near
    // INT_MAX cannot overflow before it is refused, and the test reads the length itself, not the
    // narrowed sum. An empty name passes, with L = 6.
    return write_one(printer_class, table::smart_card_select_file,
                     {int32_t(int64_t(length) + 6), length}, data, length, length <= 0xFF - 6,
                     buffer, size, offset);
}

int tarn_cmd_smart_card_get_response(uint32_t printer_class, int b, uint8_t *buffer, uint32_t size,
                                     uint32_t *offset) {
    // b is passed on as given, with no range test.
    return write_one(printer_class, table::smart_card_get_response, {b}, true, buffer, size,
                     offset);
}

int tarn_cmd_smart_card_read_record(uint32_t printer_class, int p1, int p2, int e, uint8_t *buffer,
                                    uint32_t size, uint32_t *offset) {
    // The values fill the template in the order p1, p2, e, and none is tested here; swapping two
    // of them would still compile and be accepted.
    return write_one(printer_class, table::smart_card_read_record, {p1, p2, e}, true, buffer, size,
                     offset);
}

int tarn_cmd_eh_reset(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    // Unlike the settings that go through head_setting, the head commands without a parameter
    // compute no check byte here: nothing in them varies, so the row holds all their bytes.
    return write_one(printer_class, table::eh_reset, {}, true, buffer, size, offset);
}

int tarn_cmd_eh_set_default_configuration(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                          uint32_t *offset) {
    return write_one(printer_class, table::eh_set_default_configuration, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_eh_request_attestation_data(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::eh_request_attestation_data, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_eh_return_all_track_data(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                      uint32_t *offset) {
    return write_one(printer_class, table::eh_return_all_track_data, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_eh_set_encryption_all_track(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::eh_set_encryption_all_track, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_eh_set_encryption_type(uint32_t printer_class, int c, uint8_t *buffer, uint32_t size,
                                    uint32_t *offset) {
    // The accepted values are the ASCII digits 0 and 1, not the numbers: a c of 1 is refused, 0x31
    // is taken.
    return head_setting(table::eh_set_encryption_type, printer_class, c, {0x30, 0x31}, buffer, size,
                        offset);
}

int tarn_cmd_eh_enable(uint32_t printer_class, int c, uint8_t *buffer, uint32_t size,
                       uint32_t *offset) {
    return head_setting(table::eh_enable, printer_class, c, {0x30, 0x31}, buffer, size, offset);
}

int tarn_cmd_eh_set_encryption_mode(uint32_t printer_class, int c, uint8_t *buffer, uint32_t size,
                                    uint32_t *offset) {
    // This setting takes a third digit, 0x32, which the two settings above refuse.
    return head_setting(table::eh_set_encryption_mode, printer_class, c, {0x30, 0x31, 0x32}, buffer,
                        size, offset);
}

// The head takes the attestation in two identical commands, one after the other. The room
// for both is counted from the length's low byte, before the test that the length is 8.
int tarn_cmd_eh_send_attestation_data(uint32_t printer_class, const uint8_t *data, int length,
                                      uint8_t *buffer, uint32_t size, uint32_t *offset) {
    const auto &t = table::eh_send_attestation_data;
    // One constant serves the length test, the length value in the command, the check byte and the
    // copy, so these cannot drift apart.
    constexpr int count = 8;
    // The low byte keeps this figure small and positive for any int: a length of -1 counts as 255,
    // and 264 counts as 8. Both are still refused below, where the whole int is compared.
    const int64_t one = int64_t(t.fixed_size()) + low_byte(length);
    // The total covers both copies at once, twice the fixed part plus 8 for a good length, so a
    // buffer with room for only one is turned down before the first is written.
    writer w(printer_class, t, total_bytes{2 * one}, buffer, size, offset);
    w.require(length == count);
    w.require(data != nullptr);
    // This return must stay ahead of the check byte, which is computed from the caller's eight
    // bytes outside the writer: with a null pointer or a shorter array it would read memory that
    // is not there.
    if (!w.ok()) return w.finish();
    // Computed once, since both copies carry the same length and data and therefore the same check
    // byte.
    const uint8_t check = table::head_check_byte(t, {count}, data, count);
    for (int copy = 0; copy < 2; ++copy) w.put(t, {count, check}, data, count);
    return w.finish();
}
