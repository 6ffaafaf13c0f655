// Command table of the status requests (real-time status, automatic status back, sensor
// and peripheral status) and of the real-time control commands of the DLE DC4 family.
// One row per command, bytes in wire order; u8(i) names the builder's i-th value.
#pragma once

#include "cmd/command.h"

namespace tarn_cmd::table {

inline constexpr command_template transmit_real_time_status{
    "tarn_cmd_transmit_real_time_status", "DLE EOT", {0x10, 0x04, u8(0)}};
inline constexpr command_template send_real_time_request_to_printer{
    "tarn_cmd_send_real_time_request_to_printer", "DLE ENQ", {0x10, 0x05, u8(0)}};
inline constexpr command_template transmit_specified_status_in_real_time{
    "tarn_cmd_transmit_specified_status_in_real_time", "DLE DC4 7", {0x10, 0x14, 0x07, u8(0)}};
// These printers take ESC u and ESC v without the parameter byte.
inline constexpr command_template transmit_peripheral_device_status{
    "tarn_cmd_transmit_peripheral_device_status", "ESC u", {0x1B, 0x75}};
inline constexpr command_template transmit_paper_sensor_status{
    "tarn_cmd_transmit_paper_sensor_status", "ESC v", {0x1B, 0x76}};
inline constexpr command_template enable_disable_ASB{
    "tarn_cmd_enable_disable_ASB", "GS a", {0x1D, 0x61, u8(0)}};
inline constexpr command_template transmit_status{
    "tarn_cmd_transmit_status", "GS r", {0x1D, 0x72, u8(0)}};
inline constexpr command_template generate_pulse_in_real_time{
    "tarn_cmd_generate_pulse_in_real_time", "DLE DC4 1", {0x10, 0x14, 0x01, u8(0), u8(1)}};
inline constexpr command_template execute_power_off_sequence{
    "tarn_cmd_execute_power_off_sequence", "DLE DC4 2", {0x10, 0x14, 0x02, 0x01, 0x08}};
// Also written by tarn_cmd_clearbuffer, the older name of the same builder.
inline constexpr command_template clear_buffer{
    "tarn_cmd_clear_buffer", "DLE DC4 8",
    {0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08}};

// Every row above, for tools that walk the table.
inline constexpr const command_template *status_commands[] = {
    &transmit_real_time_status,
    &send_real_time_request_to_printer,
    &transmit_specified_status_in_real_time,
    &transmit_peripheral_device_status,
    &transmit_paper_sensor_status,
    &enable_disable_ASB,
    &transmit_status,
    &generate_pulse_in_real_time,
    &execute_power_off_sequence,
    &clear_buffer,
};

} // namespace tarn_cmd::table
