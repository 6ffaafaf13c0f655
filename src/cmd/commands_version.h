// Command table of the firmware version query, whose form depends on the printer's command
// language: ESC/POS printers take GS I 65, others an escape sequence of their own or a
// text command. One row per form, bytes in wire order.
#pragma once

#include <cstdint>

#include "cmd/command.h"

namespace tarn_cmd::table {

// Class bits that choose the query form when class_escpos is absent; the first match in
// the order ESC/POS, escape sequence, text wins.
inline constexpr uint32_t class_version_by_text = 0x2;
inline constexpr uint32_t class_version_by_escape = 0x4;

inline constexpr command_template transmit_printer_version_escpos{
    "tarn_cmd_transmit_printer_version", "GS I 65", {0x1D, 0x49, 0x41}};
inline constexpr command_template transmit_printer_version_escape{
    "tarn_cmd_transmit_printer_version", "ESC # * (version)", {0x1B, 0x23, 0x2A, 0x0A, 0x00},
    class_version_by_escape};
// The 13 characters "ZZZGETVERSION", no terminator.
inline constexpr command_template transmit_printer_version_text{
    "tarn_cmd_transmit_printer_version", "ZZZGETVERSION",
    {'Z', 'Z', 'Z', 'G', 'E', 'T', 'V', 'E', 'R', 'S', 'I', 'O', 'N'}, class_version_by_text};

// Every row above, for tools that walk the table.
inline constexpr const command_template *version_commands[] = {
    &transmit_printer_version_escpos,
    &transmit_printer_version_escape,
    &transmit_printer_version_text,
};

} // namespace tarn_cmd::table
