// Typed property queries, narrow and wide, and the model-name lists of a manufacture.
#include "model/tarn_printer_model_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release an instance through the library's own destroy call, so a failed ASSERT
// that leaves the test early still frees it.
struct Destroy {
    void operator()(tarn_printer_model *model) const { tarn_printer_model_destroy(model); }
};
using Instance = std::unique_ptr<tarn_printer_model, Destroy>;

// Uses EXPECT because ASSERT macros can only return from void functions. If creation fails and
// leaves the pointer null, the returned Instance is empty and its deleter is not run.
Instance create_by_name(const char *name) {
    tarn_printer_model *model = nullptr;
    EXPECT_EQ(tarn_printer_model_creator2(name, &model), TARN_OK);
    return Instance(model);
}

// Renders bytes as lower-case pairs with one space between them, so {0x01, 0x10} becomes "01 10"
// and a failed comparison can be read byte by byte.
std::string hex(const std::vector<uint8_t> &bytes) {
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // setw holds for the next output only, which is why it is repeated for each byte and comes
        // after the separator. The int cast is needed because a uint8_t would be printed as a
        // character.
        out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    }
    return out.str();
}

// Bytes the queries must not touch are preset to EE.
constexpr uint8_t kUntouched = 0xee;

// One query by code, with the buffer size offered and the complete result expected. Leaving out
// the buffer tail would hide the difference between zero-filled and untouched bytes.
struct PropertyCase {
    int code;
    int id;
    int length;
    int type;
    const char *bytes;  // the whole buffer afterwards
    // Size of the value itself, not of what was copied: code 0x1001 with length 2 receives "01 10"
    // and still reports 4.
    int value_length;
};

TEST(ModelProperty, TypedValuesByCode) {
    // Each type treats spare room in its own way. An integer is stored low byte first in 4 bytes
    // and the rest is zeroed, so -1 in 6 bytes gives ff ff ff ff 00 00. A string is cut to the
    // buffer, gets no terminator and leaves the rest at EE: "576,936" in 9 bytes fills 7 and keeps
    // 2. A boolean writes one byte. An empty string is a success with length 0, not an error.
    const PropertyCase cases[] = {
        {0x1001, TARN_PROPERTY_MODEL, 8, TARN_VALUE_INT, "01 10 00 00 00 00 00 00", 4},
        {0x1001, TARN_PROPERTY_MODEL, 2, TARN_VALUE_INT, "01 10", 4},
        {0x1001, TARN_PROPERTY_MODEL, 1, TARN_VALUE_INT, "01", 4},
        {0x9602, TARN_PROPERTY_MODEL, 4, TARN_VALUE_INT, "02 96 00 00", 4},
        {-1, TARN_PROPERTY_MODEL, 6, TARN_VALUE_INT, "ff ff ff ff 00 00", 4},
        {0x1003, TARN_PROPERTY_PAGEMODE_AREA, 9, TARN_VALUE_STRING, "35 37 36 2c 39 33 36 ee ee", 7},
        {0x1003, TARN_PROPERTY_PAGEMODE_AREA, 7, TARN_VALUE_STRING, "35 37 36 2c 39 33 36", 7},
        {0x1003, TARN_PROPERTY_PAGEMODE_AREA, 3, TARN_VALUE_STRING, "35 37 36", 7},
        {0x3201, TARN_PROPERTY_PAGEMODE_AREA, 4, TARN_VALUE_STRING, "ee ee ee ee", 0},
        {0x1001, TARN_PROPERTY_NAME, 6, TARN_VALUE_STRING, "54 52 2d 38 30 ee", 5},
        {0x1001, TARN_PROPERTY_NAME, 2, TARN_VALUE_STRING, "54 52", 5},
        {0x1001, TARN_PROPERTY_ATTR_6, 3, TARN_VALUE_BOOL, "01 ee ee", 1},
        {0x3201, TARN_PROPERTY_ATTR_6, 1, TARN_VALUE_BOOL, "00", 1},
    };
    for (const PropertyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code << std::dec << " id " << c.id
                                        << " length " << c.length);
        // The buffer has exactly the length passed, so the later comparison covers each byte the
        // query is allowed to write.
        std::vector<uint8_t> buffer(static_cast<size_t>(c.length), kUntouched);
        // No case expects a length of -77, so a query that returns TARN_OK without setting this
        // output fails the check below.
        int type = -77, value_length = -77;
        ASSERT_EQ(tarn_printer_model_id_get_property(c.code, c.id, &type, buffer.data(), c.length, &value_length),
                  TARN_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(hex(buffer), c.bytes);
        EXPECT_EQ(value_length, c.value_length);
    }
    // Queries by code leave instances in models_table. Detaching here keeps them from carrying
    // over into tests that look at particular slots.
    tarn_printer_model_detach();
}

TEST(ModelProperty, Attr6OverTheCatalogue) {
    // The codes for which the property is 1; for any other code in the table the test expects 0. A
    // new catalogue code with this property therefore has to be added here as well.
    const std::set<int> flagged = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006,
                                   0x1102, 0x1103, 0x1191, 0x3220, 0x1541, 0x1562};
    // Collecting into a set queries a code once even if several table rows share it.
    std::set<int> codes;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) codes.insert(model_brief_table[i].model);
    for (int code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << code);
        // The preset differs from both 0 and 1, so a query that returns TARN_OK but writes nothing
        // fails for flagged and unflagged codes alike.
        uint8_t flag = kUntouched;
        int type = 0;
        ASSERT_EQ(tarn_printer_model_id_get_property(code, TARN_PROPERTY_ATTR_6, &type, &flag, 1, nullptr), TARN_OK);
        EXPECT_EQ(type, TARN_VALUE_BOOL);
        // count on a set yields 0 or 1, which makes it usable as the expected flag.
        EXPECT_EQ(flag, flagged.count(code) ? 1 : 0);
    }
    tarn_printer_model_detach();
}

// Asks for sizes first, as a caller would before allocating. A null buffer turns the query into a
// size request, provided that there is a length output to receive the answer.
TEST(ModelProperty, SizeQuery) {
    Instance model = create_by_name("DW-1680 Wideline");
    int type = 0, value_length = 0;
    // Without a buffer the length argument is not looked at.
    ASSERT_EQ(tarn_printer_model_get_property(model.get(), TARN_PROPERTY_NAME, &type, nullptr, -5, &value_length),
              TARN_OK);
    EXPECT_EQ(type, TARN_VALUE_STRING);
    // Counts characters without a terminator: 7 for "DW-1680", 1 for the space and 8 for
    // "Wideline".
    EXPECT_EQ(value_length, 16);
    // Length 0 is accepted here because there is no buffer; together with a buffer the same length
    // is refused, as the Refusals test shows.
    ASSERT_EQ(tarn_printer_model_get_property(model.get(), TARN_PROPERTY_MODEL, &type, nullptr, 0, &value_length),
              TARN_OK);
    EXPECT_EQ(type, TARN_VALUE_INT);
    EXPECT_EQ(value_length, 4);
    // A buffer without a length output is fine too.
    uint8_t flag = kUntouched;
    ASSERT_EQ(tarn_printer_model_get_property(model.get(), TARN_PROPERTY_ATTR_6, &type, &flag, 1, nullptr), TARN_OK);
    EXPECT_EQ(flag, 1);
}

// A refused query must leave its outputs and the buffer as they were. Each case spoils one thing
// in an otherwise valid call, so the error can be traced to that argument.
TEST(ModelProperty, Refusals) {
    Instance model = create_by_name("TR-80");
    // A stack copy that differs from a valid instance only in its marker, so its refusal must come
    // from the marker check. Only the original is owned by the smart pointer; the copy is never
    // handed to the destroy function.
    tarn_printer_model unmarked = *model;
    unmarked.marker = 0;
    uint8_t buffer[8];
    int type = 0, value_length = 0;
    // The fields after the label follow the parameter order of the query functions, which share
    // one signature.
    struct Case {
        const char *what;
        const tarn_printer_model *model;
        int id;
        int *type;
        void *buffer;
        int length;
        int *value_length;
    };
    const Case cases[] = {
        {"no instance", nullptr, TARN_PROPERTY_NAME, &type, buffer, 8, &value_length},
        {"unmarked", &unmarked, TARN_PROPERTY_NAME, &type, buffer, 8, &value_length},
        {"no type output", model.get(), TARN_PROPERTY_NAME, nullptr, buffer, 8, &value_length},
        {"no buffer, no length output", model.get(), TARN_PROPERTY_NAME, &type, nullptr, 8, nullptr},
        {"buffer of length 0", model.get(), TARN_PROPERTY_NAME, &type, buffer, 0, &value_length},
        {"buffer of negative length", model.get(), TARN_PROPERTY_MODEL, &type, buffer, -1, &value_length},
        {"identifier 3", model.get(), 3, &type, buffer, 8, &value_length},
        {"identifier 0", model.get(), 0, &type, buffer, 8, &value_length},
        {"identifier 131", model.get(), 131, &type, buffer, 8, &value_length},
    };
    for (const Case &c : cases) {
        // The wide query has to refuse the same arguments as the narrow one, so both run through
        // the same table.
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (wide ? " (wide)" : ""));
            // Everything is preset again on each pass; otherwise a stray write in one case would
            // show up as a failure of the next.
            std::memset(buffer, kUntouched, sizeof buffer);
            type = -77;
            value_length = -77;
            auto query = wide ? tarn_printer_model_get_property_wchar : tarn_printer_model_get_property;
            EXPECT_EQ(query(c.model, c.id, c.type, c.buffer, c.length, c.value_length), TARN_ERR_PARAM);
            EXPECT_EQ(type, -77);
            EXPECT_EQ(value_length, -77);
            // Checks the local array even in the case that passes a null buffer, where it stays at
            // its preset anyway.
            EXPECT_EQ(hex({buffer, buffer + 8}), "ee ee ee ee ee ee ee ee");
        }
    }
}

TEST(ModelProperty, QueriesByUnknownCodeCacheNothing) {
    // Slot 0 has to be empty beforehand, or an instance left by an earlier query would fail the
    // final check.
    tarn_printer_model_detach();
    int type = -77, value_length = -77;
    uint8_t buffer[4];
    EXPECT_EQ(tarn_printer_model_id_get_property(0x7777, TARN_PROPERTY_MODEL, &type, buffer, 4, &value_length),
              TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(tarn_printer_model_id_get_property_wchar(0x7777, TARN_PROPERTY_NAME, &type, buffer, 4, &value_length),
              TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(type, -77);
    // A failed lookup must not take up a cache slot, in the narrow or in the wide form.
    EXPECT_EQ(models_table[0], nullptr);
}

// Repeated queries for one code must reuse the cached instance, also when the first is narrow and
// the second wide.
TEST(ModelProperty, SameCodeTwiceCachesOneInstance) {
    tarn_printer_model_detach();
    int type = 0, value_length = 0;
    ASSERT_EQ(tarn_printer_model_id_get_property(0x1002, TARN_PROPERTY_NAME, &type, nullptr, 0, &value_length),
              TARN_OK);
    // Borrowed from the table and used only for comparing addresses, so it is not wrapped in an
    // Instance.
    tarn_printer_model *cached = models_table[0];
    ASSERT_NE(cached, nullptr);
    uint8_t flag = 0;
    ASSERT_EQ(tarn_printer_model_id_get_property_wchar(0x1002, TARN_PROPERTY_ATTR_6, &type, &flag, 1, nullptr),
              TARN_OK);
    // The same address in slot 0 and an empty slot 1 together show that the wide query found the
    // entry instead of adding or replacing one.
    EXPECT_EQ(models_table[0], cached);
    EXPECT_EQ(models_table[1], nullptr);
    tarn_printer_model_detach();
}

// ---- wide queries ----

std::vector<uint8_t> wide_bytes(const wchar_t *text) {
    // Sized without the terminator. With the 4-byte wchar_t that the lengths in these tests
    // assume, "TR-80 II" gives 8 * 4 = 32 bytes.
    std::vector<uint8_t> bytes(std::wcslen(text) * sizeof(wchar_t));
    std::memcpy(bytes.data(), text, bytes.size());
    return bytes;
}

// The wide form is all or nothing: if the text and a terminator do not both fit, the query still
// succeeds but stores the narrow text, cut to the buffer if needed.
TEST(ModelPropertyWide, NameFitsWithItsTerminatorOrStaysNarrow) {
    Instance model = create_by_name("TR-80 II");  // 8 characters
    struct Case {
        int length;
        const char *expected;  // "wide" or the narrow bytes at the start
        int narrow_bytes;
    };
    // The limit is (8 + 1) * 4 = 36 bytes. Length 32 would hold the wide characters alone, yet it
    // gets the narrow text because the terminator counts towards the room needed.
    const Case cases[] = {
        {64, "wide", 0},
        {36, "wide", 0},  // room for 9 wide characters: the text and its terminator
        {35, "54 52 2d 38 30 20 49 49", 8},
        {32, "54 52 2d 38 30 20 49 49", 8},
        {3, "54 52 2d", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        std::vector<uint8_t> buffer(static_cast<size_t>(c.length), kUntouched);
        int type = 0, value_length = 0;
        ASSERT_EQ(tarn_printer_model_get_property_wchar(model.get(), TARN_PROPERTY_NAME, &type, buffer.data(),
                                                        c.length, &value_length),
                  TARN_OK);
        EXPECT_EQ(type, TARN_VALUE_STRING);
        // Twice the narrow length, 8 * 2, whichever form was stored and however short the buffer
        // is. The caller therefore cannot tell the form from this value.
        EXPECT_EQ(value_length, 16);
        std::vector<uint8_t> expected;
        if (std::strcmp(c.expected, "wide") == 0) {
            // Room for the terminator is required but the terminator is not written: at length 36
            // the last 4 bytes must still be EE.
            expected = wide_bytes(L"TR-80 II");
        } else {
            // Takes the start of the actual buffer and checks it against the literal; the same
            // bytes then serve as the prefix for the check of the tail.
            expected.assign(buffer.begin(), buffer.begin() + c.narrow_bytes);
            EXPECT_EQ(hex(expected), c.expected);
        }
        // Whatever follows is untouched.
        expected.resize(buffer.size(), kUntouched);
        EXPECT_EQ(hex(buffer), hex(expected));
    }
}

// Only strings are widened. The integer keeps its narrow layout, its zero fill and its length of
// 4, which is not doubled.
TEST(ModelPropertyWide, OtherTypesAsNarrowAndEmptyText) {
    Instance model = create_by_name("TR-80");
    int type = 0, value_length = 0;
    uint8_t buffer[8];
    std::memset(buffer, kUntouched, sizeof buffer);
    ASSERT_EQ(tarn_printer_model_get_property_wchar(model.get(), TARN_PROPERTY_MODEL, &type, buffer, 8, &value_length),
              TARN_OK);
    EXPECT_EQ(type, TARN_VALUE_INT);
    EXPECT_EQ(value_length, 4);
    EXPECT_EQ(hex({buffer, buffer + 8}), "01 10 00 00 00 00 00 00");

    ASSERT_EQ(tarn_printer_model_get_property_wchar(model.get(), TARN_PROPERTY_NAME, &type, nullptr, 0, &value_length),
              TARN_OK);
    // The size request doubles too: 5 characters of "TR-80" give 10.
    EXPECT_EQ(value_length, 10);

    std::memset(buffer, kUntouched, sizeof buffer);
    // An empty text succeeds and writes nothing, not even a terminator, although 8 bytes would
    // have room for one.
    ASSERT_EQ(tarn_printer_model_id_get_property_wchar(0x3201, TARN_PROPERTY_PAGEMODE_AREA, &type, buffer, 8,
                                                       &value_length),
              TARN_OK);
    EXPECT_EQ(value_length, 0);
    EXPECT_EQ(hex({buffer, buffer + 8}), "ee ee ee ee ee ee ee ee");

    // 32 bytes is the exact minimum for the wide form of "576,936": 7 characters and a terminator
    // at 4 bytes each.
    std::vector<uint8_t> area(32, kUntouched);
    ASSERT_EQ(tarn_printer_model_id_get_property_wchar(0x1003, TARN_PROPERTY_PAGEMODE_AREA, &type, area.data(), 32,
                                                       &value_length),
              TARN_OK);
    EXPECT_EQ(value_length, 14);
    std::vector<uint8_t> expected = wide_bytes(L"576,936");
    // The last 4 bytes, reserved for the terminator, stay at EE.
    expected.resize(32, kUntouched);
    EXPECT_EQ(hex(area), hex(expected));
    tarn_printer_model_detach();
}

// ---- model names of a manufacture ----

struct ListCase {
    int length;
    const char *text;
};

// A name that does not fit is skipped, not cut, and the search goes on with the next one, so a
// shorter later name may still be listed.
TEST(ModelNames, NamesThatFitAreListed) {
    // "Dunmere" sells "DW-1680 Wideline", "DW-2376 Wideline" and "DW-1680e", in this order.
    // A name is copied while the room left exceeds its length plus 2.
    const ListCase cases[] = {
        {200, "DW-1680 Wideline\tDW-2376 Wideline\tDW-1680e\t"},
        {45, "DW-1680 Wideline\tDW-2376 Wideline\tDW-1680e\t"},
        {44, "DW-1680 Wideline\tDW-2376 Wideline\t"},
        {36, "DW-1680 Wideline\tDW-2376 Wideline\t"},
        {35, "DW-1680 Wideline\tDW-1680e\t"},
        {19, "DW-1680 Wideline\t"},
        {18, "DW-1680e\t"},  // too small for the first names, large enough for the last
        {11, "DW-1680e\t"},
        {10, ""},
        {1, ""},
    };
    // Length 35 traced: 35 exceeds 16 + 2, so the first name and its tab take 17 bytes and leave
    // 18. That does not exceed 18, so the second name is skipped, but it exceeds 8 + 2, so the
    // third is copied. Length 44 leaves 10 after two names, which is just too little for the
    // third.
    for (const ListCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        // Exactly `length` bytes, so that a write past them is caught.
        auto buffer = std::make_unique<char[]>(static_cast<size_t>(c.length));
        // make_unique zeroes the array. The fill ensures that the terminator found below was
        // written by the function, which matters most for the lengths that yield an empty list.
        std::memset(buffer.get(), 'x', static_cast<size_t>(c.length));
        int total = -1;
        ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames("Dunmere", buffer.get(), c.length, &total), TARN_OK);
        // The sum of the name lengths, 16 + 16 + 8, whatever fits. Tabs and the terminator are not
        // included, so a buffer of this size is too small for the full list.
        EXPECT_EQ(total, 40);
        EXPECT_STREQ(buffer.get(), c.text);
    }
}

TEST(ModelNames, UnknownManufactureAndRefusals) {
    char buffer[32];
    int total = -1;
    // "Unknown" is accepted as a manufacture and yields one lower-case name; the total of 7 again
    // leaves out the tab.
    ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames("Unknown", buffer, 32, &total), TARN_OK);
    EXPECT_STREQ(buffer, "unknown\t");
    EXPECT_EQ(total, 7);

    // Exact, case-sensitive match.
    std::memset(buffer, 'x', sizeof buffer);
    total = -1;
    EXPECT_EQ(tarn_printer_model_get_manufacture_modelnames("dunmere", buffer, 32, &total), TARN_ERR_PARAM);
    // Unlike the property queries, a refusal here does change its outputs: the total becomes 0
    // and, for a name without a match, the buffer becomes an empty string.
    EXPECT_EQ(total, 0);
    EXPECT_STREQ(buffer, "");
    total = -1;
    EXPECT_EQ(tarn_printer_model_get_manufacture_modelnames(nullptr, buffer, 32, &total), TARN_ERR_PARAM);
    EXPECT_EQ(total, 0);

    // Without a buffer: only the total.
    ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames("Dunmere", nullptr, 32, &total), TARN_OK);
    EXPECT_EQ(total, 40);
    // A buffer of length 0 receives nothing, not even a terminator.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames("Dunmere", buffer, 0, &total), TARN_OK);
    EXPECT_EQ(buffer[0], 'x');
    // A negative length is refused.
    total = -1;
    EXPECT_EQ(tarn_printer_model_get_manufacture_modelnames("Dunmere", buffer, -1, &total), TARN_ERR_PARAM);
    // The total is reset even though the length is refused, while the buffer keeps the fill set
    // before the previous call.
    EXPECT_EQ(total, 0);
    EXPECT_EQ(buffer[0], 'x');
    // No total output.
    EXPECT_EQ(tarn_printer_model_get_manufacture_modelnames("Dunmere", buffer, 32, nullptr), TARN_ERR_PARAM);
}

// The wide list is never shortened. If the whole list and its terminator do not fit, the call
// still returns TARN_OK and leaves the buffer zeroed.
TEST(ModelNamesWide, ListConvertedOrCleared) {
    struct Case {
        int length;
        const wchar_t *text;  // nullptr: the buffer is all zero
    };
    const Case cases[] = {
        {200, L"DW-1680 Wideline\tDW-2376 Wideline\tDW-1680e\t"},
        {176, L"DW-1680 Wideline\tDW-2376 Wideline\tDW-1680e\t"},  // 43 characters and the terminator
        {175, nullptr},
        {40, nullptr},  // the narrow list is longer than 9 wide characters
        {3, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        std::vector<uint8_t> buffer(static_cast<size_t>(c.length), kUntouched);
        int total = -1;
        ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames_wchar("Dunmere", buffer.data(), c.length, &total),
                  TARN_OK);
        // The total counts characters as in the narrow call and is not doubled, unlike the length
        // of a wide string property.
        EXPECT_EQ(total, 40);
        std::vector<uint8_t> expected = c.text ? wide_bytes(c.text) : std::vector<uint8_t>{};
        // The tail is expected to be zero, not EE: this function clears the buffer beyond the
        // text, where the wide property query leaves it alone. A case without text expects zeros
        // throughout.
        expected.resize(buffer.size(), 0);
        EXPECT_EQ(hex(buffer), hex(expected));
    }
}

TEST(ModelNamesWide, Refusals) {
    uint8_t buffer[64];
    std::memset(buffer, kUntouched, sizeof buffer);
    int total = -1;
    EXPECT_EQ(tarn_printer_model_get_manufacture_modelnames_wchar("Nobody", buffer, 64, &total), TARN_ERR_PARAM);
    EXPECT_EQ(total, 0);
    ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames_wchar("Dunmere", nullptr, 64, &total), TARN_OK);
    EXPECT_EQ(total, 40);
    // The refused call for "Nobody" was given this buffer too and its content was not checked, so
    // the preset is renewed before looking for stray writes.
    std::memset(buffer, kUntouched, sizeof buffer);
    ASSERT_EQ(tarn_printer_model_get_manufacture_modelnames_wchar("Dunmere", buffer, 0, &total), TARN_OK);
    EXPECT_EQ(buffer[0], kUntouched);
    EXPECT_EQ(tarn_printer_model_get_manufacture_modelnames_wchar("Dunmere", buffer, -8, &total), TARN_ERR_PARAM);
    // Neither length 0 nor a negative length may touch the buffer, even though larger buffers are
    // cleared.
    EXPECT_EQ(buffer[0], kUntouched);
}

} // namespace
