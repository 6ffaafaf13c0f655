// Every row of every command family's table: named, and its caller data described so
// that a decoder can step over it.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cmd/command_families.h"

namespace {

using namespace tarn_cmd;

bool has_field(const command_template &t, uint8_t f) {
    for (uint8_t i = 0; i < t.count; ++i)
        if (t.cells[i].is_field() && t.cells[i].field_number() == f) return true;
    return false;
}

TEST(CommandTables, EveryRowNamedAndItsDataDescribed) {
    std::set<const command_template *> seen;
    for (const table::command_family &family : table::command_families) {
        SCOPED_TRACE(family.name);
        EXPECT_FALSE(family.commands.empty());
        for (const command_template *t : family.commands) {
            SCOPED_TRACE(t->builder);
            EXPECT_TRUE(seen.insert(t).second) << "row listed twice";
            EXPECT_EQ(std::strncmp(t->builder, "tarn_cmd_", 9), 0);
            EXPECT_GT(std::strlen(t->mnemonic), 0u);
            EXPECT_GT(t->count, 0);
            EXPECT_TRUE(t->cells[0].is_literal()) << "a command starts with a literal byte";
            int data_slots = 0;
            for (uint8_t i = 0; i < t->count; ++i) data_slots += t->cells[i].kind == slot::data;
            EXPECT_LE(data_slots, 1);
            const data_length &rule = t->length;
            EXPECT_EQ(data_slots == 1, rule.kind != data_length::rule::none);
            switch (rule.kind) {
            case data_length::rule::product:
                EXPECT_TRUE(has_field(*t, rule.b));
                [[fallthrough]];
            case data_length::rule::field:
            case data_length::rule::after_field:
                EXPECT_TRUE(has_field(*t, rule.a));
                break;
            default: break;
            }
        }
    }
}

// A literal pL pH counts exactly the bytes after it (also a static_assert over the same
// tables, in command_families.h; here a failing row is named).
TEST(CommandTables, LiteralCountsMatchTheirBytes) {
    for (const table::command_family &family : table::command_families)
        for (const command_template *t : family.commands)
            EXPECT_TRUE(literal_count_matches(*t)) << family.name << ": " << t->builder << " " << t->mnemonic;
}

// The check itself: counts too small and too large, a data slot behind a literal count,
// and rows it leaves alone (a count that is a field, a command that is no ( command).
TEST(CommandTables, LiteralCountCheck) {
    struct {
        const char *what;
        command_template t;
        bool matches;
    } const cases[] = {
        {"query, 2 counted, 5 after", {"tarn_cmd_x", "GS ( E", {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x08, 0x01, 0x49, 0x4E}}, false},
        {"query, 2 counted, 2 after", {"tarn_cmd_x", "GS ( E", {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x08}}, true},
        {"3 counted, 2 after", {"tarn_cmd_x", "ESC ( A", {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, 0x64}}, false},
        {"fields count as their width", {"tarn_cmd_x", "FS ( L", {0x1C, 0x28, 0x4C, 0x03, 0x00, 0x41, u16le(0)}}, true},
        {"256 counted", {"tarn_cmd_x", "GS ( L", {0x1D, 0x28, 0x4C, 0x00, 0x01, 0x30, 0x45}}, false},
        {"data after a literal count", {"tarn_cmd_x", "GS ( k", {0x1D, 0x28, 0x6B, 0x01, 0x00, data()}, class_escpos, data_length::terminated()}, false},
        {"count is a field", {"tarn_cmd_x", "GS ( Q", {0x1D, 0x28, 0x51, u16le(0), 0x30, data()}, class_escpos, data_length::field(0)}, true},
        {"not a ( command", {"tarn_cmd_x", "ESC #", {0x1B, 0x23, 0x2A, 0x0A, 0x00}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(literal_count_matches(c.t), c.matches);
    }
}

} // namespace
