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
        if (t.cells[i].kind != slot::literal && t.cells[i].kind != slot::data &&
            t.cells[i].value == f)
            return true;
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
            EXPECT_EQ(t->cells[0].kind, slot::literal) << "a command starts with a literal byte";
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

} // namespace
