// Every command family's table, for tools that walk all the commands the library writes
// (the stream decoder, the tests that check every builder). A new family adds its table
// here.
#pragma once

#include <span>

#include "cmd/command.h"
#include "cmd/commands_barcode.h"
#include "cmd/commands_filter.h"
#include "cmd/commands_graphics.h"
#include "cmd/commands_status.h"
#include "cmd/commands_text.h"

namespace tarn_cmd::table {

struct command_family {
    const char *name;
    std::span<const command_template *const> commands;
};

inline constexpr command_family command_families[] = {
    {"filter", filter_commands},
    {"text", text_commands},
    {"graphics", graphics_commands},
    {"status", status_commands},
    {"barcode", barcode_commands},
};

} // namespace tarn_cmd::table
