// Every command family's table, for tools that walk all the commands the library writes
// (the stream decoder, the tests that check every builder). A new family adds its table
// here.
#pragma once

#include <span>

#include "cmd/command.h"
#include "cmd/commands_barcode.h"
#include "cmd/commands_card.h"
#include "cmd/commands_control.h"
#include "cmd/commands_filter.h"
#include "cmd/commands_graphics.h"
#include "cmd/commands_status.h"
#include "cmd/commands_text.h"
#include "cmd/commands_version.h"

namespace tarn_cmd::table {

struct command_family {
    const char *name;
    std::span<const command_template *const> commands;
};

inline constexpr command_family command_families[] = {
    {"filter", filter_commands},
    // A decoder takes the first row that matches, so the more literal rows come first:
    // GS I 65 is the version query rather than a printer ID request, and the card reader's
    // 1B 4D 43 to 47 and the head's 1B 4D 53 frames are not ESC M font choices.
    {"version", version_commands},
    {"control", control_commands},
    {"card", card_commands},
    {"text", text_commands},
    {"graphics", graphics_commands},
    {"status", status_commands},
    {"barcode", barcode_commands},
};

constexpr bool every_literal_count_matches() {
    for (const command_family &family : command_families)
        for (const command_template *t : family.commands)
            if (!literal_count_matches(*t)) return false;
    return true;
}
static_assert(every_literal_count_matches(),
              "a template's literal pL pH differs from the bytes after it");

} // namespace tarn_cmd::table
