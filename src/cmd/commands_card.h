// Command table of the card readers: the magnetic card reader's modes, the smart-card
// reader with the ISO/IEC 7816-4 commands (APDUs) it carries, and the encrypting magnetic
// head. These are the printers' own commands, not ESC/POS ones. One row per command,
// bytes in wire order; u8(i) names the builder's i-th value.
#pragma once

#include <cstdint>

#include "cmd/command.h"

namespace tarn_cmd::table {

inline constexpr command_template set_1track_card_reader_mode{
    "tarn_cmd_set_1track_card_reader_mode", "card reader track 1", {0x1B, 0x4D, 0x43}};
inline constexpr command_template set_2track_card_reader_mode{
    "tarn_cmd_set_2track_card_reader_mode", "card reader track 2", {0x1B, 0x4D, 0x44}};
inline constexpr command_template set_1_2track_card_reader_mode{
    "tarn_cmd_set_1_2track_card_reader_mode", "card reader tracks 1+2", {0x1B, 0x4D, 0x45}};
inline constexpr command_template set_123track_card_reader_mode{
    "tarn_cmd_set_123track_card_reader_mode", "card reader tracks 1+2+3", {0x1B, 0x4D, 0x46}};
inline constexpr command_template set_3track_card_reader_mode{
    "tarn_cmd_set_3track_card_reader_mode", "card reader track 3", {0x1B, 0x4D, 0x47}};
inline constexpr command_template cancel_track_card_reader_mode{
    "tarn_cmd_cancel_track_card_reader_mode", "card reader off", {0x04}};

// Smart card. An APDU travels framed as 1B 4E f 00 00 L, then its L bytes.
inline constexpr command_template get_random_data_from_smart_card{
    "tarn_cmd_get_random_data_from_smart_card", "smart card GET CHALLENGE",
    {0x1B, 0x4E, 0x13, 0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08}};
// SELECT by name: L = Lc + 6, Lc = length of the name, then a closing 00.
inline constexpr command_template smart_card_select_file{
    "tarn_cmd_smart_card_select_file", "smart card SELECT",
    {0x1B, 0x4E, 0x15, 0x00, 0x00, u8(0), 0x00, 0xA4, 0x04, 0x00, u8(1), data(), 0x00},
    class_escpos, data_length::field(1)};
inline constexpr command_template smart_card_get_response{
    "tarn_cmd_smart_card_get_response", "smart card GET RESPONSE",
    {0x1B, 0x4E, 0x15, 0x00, 0x00, 0x06, 0x00, 0xC0, 0x00, 0x00, 0x00, u8(0)}};
inline constexpr command_template smart_card_read_record{
    "tarn_cmd_smart_card_read_record", "smart card READ RECORD",
    {0x1B, 0x4E, 0x15, 0x00, 0x00, 0x06, 0x00, 0xB2, u8(0), u8(1), 0x00, u8(2)}};
inline constexpr command_template selecting_mode_of_operate_smart_card{
    "tarn_cmd_selecting_mode_of_operate_smart_card", "smart card operate", {0x1B, 0x4E, u8(0)}};
inline constexpr command_template selecting_mode_of_reading_smart_card{
    "tarn_cmd_selecting_mode_of_reading_smart_card", "smart card read", {0x1B, 0x4E}};
inline constexpr command_template cancel_the_mode_of_read_smart_card{
    "tarn_cmd_cancel_the_mode_of_read_smart_card", "smart card off", {0x7E, 0x04, 0x7E}};

// Encrypting head. Every command is framed as 1B 4D 53 00 L, then L bytes: STX (02), the
// head command, ETX (03) and a check byte, the exclusive-or of every byte from STX through
// ETX. Within the frame 52 (R) reads a head setting and 53 (S) sets one; then come the
// setting's number, the count of its data bytes and the data.
inline constexpr int head_stx_cell = 5; // cells 0..4 are the frame

inline constexpr command_template eh_reset{
    "tarn_cmd_eh_reset", "head reset", {0x1B, 0x4D, 0x53, 0x00, 0x04, 0x02, 0x38, 0x03, 0x39}};
inline constexpr command_template eh_set_default_configuration{
    "tarn_cmd_eh_set_default_configuration", "head default configuration",
    {0x1B, 0x4D, 0x53, 0x00, 0x05, 0x02, 0x53, 0x18, 0x03, 0x4A}};
inline constexpr command_template eh_request_attestation_data{
    "tarn_cmd_eh_request_attestation_data", "head request attestation",
    {0x1B, 0x4D, 0x53, 0x00, 0x05, 0x02, 0x52, 0x74, 0x03, 0x27}};
inline constexpr command_template eh_return_all_track_data{
    "tarn_cmd_eh_return_all_track_data", "head return all tracks",
    {0x1B, 0x4D, 0x53, 0x00, 0x07, 0x02, 0x53, 0x85, 0x01, 0x31, 0x03, 0xE7}};
inline constexpr command_template eh_set_encryption_all_track{
    "tarn_cmd_eh_set_encryption_all_track", "head encrypt all tracks",
    {0x1B, 0x4D, 0x53, 0x00, 0x07, 0x02, 0x53, 0x84, 0x01, 0x0F, 0x03, 0xD8}};
// The settings with a value: u8(0) the value, u8(1) the check byte.
inline constexpr command_template eh_set_encryption_type{
    "tarn_cmd_eh_set_encryption_type", "head encryption type",
    {0x1B, 0x4D, 0x53, 0x00, 0x07, 0x02, 0x53, 0x58, 0x01, u8(0), 0x03, u8(1)}};
inline constexpr command_template eh_enable{
    "tarn_cmd_eh_enable", "head enable",
    {0x1B, 0x4D, 0x53, 0x00, 0x07, 0x02, 0x53, 0x1A, 0x01, u8(0), 0x03, u8(1)}};
inline constexpr command_template eh_set_encryption_mode{
    "tarn_cmd_eh_set_encryption_mode", "head encryption mode",
    {0x1B, 0x4D, 0x53, 0x00, 0x07, 0x02, 0x53, 0x4C, 0x01, u8(0), 0x03, u8(1)}};
// u8(0) the count of attestation bytes (8), then the bytes, u8(1) the check byte.
inline constexpr command_template eh_send_attestation_data{
    "tarn_cmd_eh_send_attestation_data", "head send attestation",
    {0x1B, 0x4D, 0x53, 0x00, 0x0E, 0x02, 0x53, 0x74, u8(0), data(), 0x03, u8(1)},
    class_escpos, data_length::field(0)};

// The check byte of a head command: the exclusive-or of its bytes from STX through ETX,
// fields taken from `fields`, the data slot from `bytes`. The check byte's own cell (the
// last) is left out.
constexpr uint8_t head_check_byte(const command_template &t,
                                  std::initializer_list<int32_t> fields,
                                  const uint8_t *bytes = nullptr, uint32_t byte_count = 0) {
    uint8_t x = 0;
    for (int i = head_stx_cell; i + 1 < t.count; ++i) {
        const cell c = t.cells[i];
        switch (c.kind) {
        case slot::literal:
        case slot::fixed: x ^= c.value; break;
        case slot::data:
            for (uint32_t k = 0; k < byte_count; ++k) x ^= bytes[k];
            break;
        default: // one-byte fields only in head commands
            x ^= c.value < fields.size() ? uint8_t(fields.begin()[c.value]) : 0;
            break;
        }
    }
    return x;
}

// Every head command has the frame, STX, ... ETX, check byte, and L counts the bytes after
// it (`data_bytes` of them caller data); the fixed ones carry the right check byte.
constexpr bool head_frame_ok(const command_template &t, uint32_t data_bytes = 0) {
    return t.count > head_stx_cell + 2 && t.cells[head_stx_cell].kind == slot::literal &&
           t.cells[head_stx_cell].value == 0x02 && t.cells[t.count - 2].kind == slot::literal &&
           t.cells[t.count - 2].value == 0x03 &&
           t.cells[4].value == t.fixed_size() - 5 + data_bytes;
}
constexpr bool head_fixed_ok(const command_template &t) {
    return head_frame_ok(t) && t.cells[t.count - 1].kind == slot::literal &&
           t.cells[t.count - 1].value == head_check_byte(t, {});
}
static_assert(head_fixed_ok(eh_reset) && head_fixed_ok(eh_set_default_configuration) &&
              head_fixed_ok(eh_request_attestation_data) &&
              head_fixed_ok(eh_return_all_track_data) &&
              head_fixed_ok(eh_set_encryption_all_track));
static_assert(head_frame_ok(eh_set_encryption_type) && head_frame_ok(eh_enable) &&
              head_frame_ok(eh_set_encryption_mode) && head_frame_ok(eh_send_attestation_data, 8));

// Every row above, for tools that walk the table. Longer commands come before the shorter
// ones they begin with, so that a decoder trying them in order names the longer one.
inline constexpr const command_template *card_commands[] = {
    &set_1track_card_reader_mode,
    &set_2track_card_reader_mode,
    &set_1_2track_card_reader_mode,
    &set_123track_card_reader_mode,
    &set_3track_card_reader_mode,
    &cancel_track_card_reader_mode,
    &get_random_data_from_smart_card,
    &smart_card_select_file,
    &smart_card_get_response,
    &smart_card_read_record,
    &selecting_mode_of_operate_smart_card,
    &selecting_mode_of_reading_smart_card,
    &cancel_the_mode_of_read_smart_card,
    &eh_reset,
    &eh_set_default_configuration,
    &eh_request_attestation_data,
    &eh_return_all_track_data,
    &eh_set_encryption_all_track,
    &eh_set_encryption_type,
    &eh_enable,
    &eh_set_encryption_mode,
    &eh_send_attestation_data,
};

} // namespace tarn_cmd::table
