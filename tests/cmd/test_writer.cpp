// The checked writer with the field kinds that the filter's builders do not use yet:
// four-byte fields, caller data, other class bits, repeated templates.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_error.h>

#include "capture.h"
#include "cmd/command.h"

namespace {

using namespace tarn_cmd;
using tarn_test::hex;
using tarn_test::unhex;

// A made-up command: 1C 77 a(16) b(32) then data; needs class bits 0x1001.
constexpr command_template sample{"sample", "FS w", {0x1C, 0x77, u16le(0), u32le(1), data()}, 0x1001};
// Two literal bytes, two for a and four for b make 8; the data slot adds nothing, as its length is
// known only at the call.
static_assert(sample.fixed_size() == 8);

// The step-by-step form: the constructor gets class, room and data length, require adds the
// parameter test, put supplies the values, and finish returns the outcome. An earlier failure wins
// over a later one, which CheckOrder relies on.
int build(uint32_t cls, int a, int b, const uint8_t *bytes, int length, uint8_t *buffer,
          uint32_t size, uint32_t *offset) {
    // The length is passed signed here, and this is the one place where the writer can see that it
    // is negative.
    writer w(cls, sample, buffer, size, offset, length);
    w.require(a >= 0);
    // A negative length is replaced by 0 because the conversion to unsigned would turn -1 into
    // 4294967295.
    w.put(sample, {a, b}, bytes, uint32_t(length < 0 ? 0 : length));
    return w.finish();
}

// The same builder as one write_one call.
int build_one(uint32_t cls, int a, int b, const uint8_t *bytes, int length, uint8_t *buffer,
              uint32_t size, uint32_t *offset) {
    // The test a >= 0 is evaluated before the call but ranks behind class and room in the result.
    return write_one(cls, sample, {a, b}, bytes, length, a >= 0, buffer, size, offset);
}

using build_fn = int (*)(uint32_t, int, int, const uint8_t *, int, uint8_t *, uint32_t,
                         uint32_t *);
// Running the same cases through both builders holds write_one to the results of the separate
// steps.
const build_fn both_forms[] = {build, build_one};

TEST(Writer, FieldsAndData) {
    const uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
    for (build_fn form : both_forms) {
        // 12 is one byte in front, 8 fixed bytes and 3 of data, so the command fills the buffer
        // exactly and the first byte must stay EE.
        std::vector<uint8_t> buf(12, 0xEE);
        uint32_t offset = 1;
        // Fields go out low byte first: 0x1234 as 34 12, and -2 as FE FF FF FF.
        ASSERT_EQ(form(0x1001, 0x1234, -2, bytes, 3, buf.data(), 12, &offset), TARN_OK);
        EXPECT_EQ(offset, 12u);
        EXPECT_EQ(hex(std::string(buf.begin(), buf.end())),
                  hex(unhex("EE 1C77 3412 FEFFFFFF AABBCC")));
    }
}

TEST(Writer, CheckOrder) {
    const uint8_t bytes[3] = {};
    std::vector<uint8_t> buf(16, 0xEE);
    uint32_t offset = 0;
    // The order is class, data length, room, then parameters and data pointer. With 3 data bytes
    // the command needs 11: at size 10 the bad parameter is hidden by the buffer error, at 11 it
    // shows. The first rows pass a null buffer, since they must fail before it matters.
    struct {
        const char *what;
        uint32_t cls;
        int a;
        const uint8_t *bytes;
        int length;
        uint8_t *buffer;
        uint32_t size;
        int result;
    } const cases[] = {
        {"one class bit missing", 0x1000, 0, bytes, 3, nullptr, 16, TARN_ERR_MODEL_TYPE},
        {"negative data length", 0x1001, 0, bytes, -1, nullptr, 16, TARN_ERR_PARAM},
        {"negative length, wrong class", 0x0001, 0, bytes, -1, nullptr, 16, TARN_ERR_MODEL_TYPE},
        {"room before parameters", 0x1001, -1, bytes, 3, buf.data(), 10, TARN_ERR_BUFFER},
        {"bad parameter", 0x1001, -1, bytes, 3, buf.data(), 11, TARN_ERR_PARAM},
        {"null data", 0x1001, 0, nullptr, 3, buf.data(), 11, TARN_ERR_PARAM},
        {"no data needs no pointer", 0x1001, 0, nullptr, 0, buf.data(), 8, TARN_OK},
    };
    for (build_fn form : both_forms) {
        buf.assign(16, 0xEE); // the last case of a form writes
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            // The successful row moves the offset to 8, so it is set back before each call.
            offset = 0;
            EXPECT_EQ(form(c.cls, c.a, 0, c.bytes, c.length, c.buffer, c.size, &offset), c.result);
            if (c.result != TARN_OK) {
                EXPECT_EQ(offset, 0u);
                // This holds for the failing rows because the one row that writes comes last; a
                // new failing row belongs before it.
                EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xEE));
            }
        }
    }
}

// Several instances under one room test.
TEST(Writer, RepeatedTemplate) {
    constexpr command_template lf{"lf", "LF", {0x0A}};
    std::vector<uint8_t> buf(3, 0xEE);
    uint32_t offset = 0;
    {
        // The total covers the three line feeds together, so room is tested once and each put then
        // adds one byte.
        writer w(1, lf, total_bytes{3}, buf.data(), 3, &offset);
        for (int i = 0; i < 3; ++i) w.put(lf, {});
        EXPECT_EQ(w.finish(), TARN_OK);
    }
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(hex(std::string(buf.begin(), buf.end())), "0a 0a 0a");
    offset = 0;
    // A negative total is refused as lack of room, even though three bytes are free.
    writer w(1, lf, total_bytes{-1}, buf.data(), 3, &offset);
    EXPECT_EQ(w.finish(), TARN_ERR_BUFFER);
}

// The count of a two-form command covers every byte after its own field; the short form
// carries up to 65535 of them.
TEST(Writer, CountForms) {
    // The templates are static because for_count hands back these very objects, and a constexpr
    // count_forms may refer only to objects with static storage.
    static constexpr command_template short_form{"two", "GS ( x",
                                                 {0x1D, 0x28, 0x78, u16le(0), 0x30, u8(1), data()}};
    static constexpr command_template long_form{"two", "GS 8 x",
                                                {0x1D, 0x38, 0x78, u32le(0), 0x30, u8(1), data()}};
    // After field 0 come the literal 30 and a one-byte field, hence 2; the data is not included.
    static_assert(bytes_after_field(short_form, 0) == 2);
    static_assert(bytes_after_field(long_form, 0) == 2);
    static_assert(bytes_after_field(short_form, 1) == 0);
    constexpr count_forms forms{short_form, long_form};
    EXPECT_EQ(&forms.for_count(0), &short_form);
    EXPECT_EQ(&forms.for_count(65535), &short_form);
    EXPECT_EQ(&forms.for_count(65536), &long_form);
    // The count is taken as 64 bits: cut to 32, this value would become 0 and choose the short
    // form.
    EXPECT_EQ(&forms.for_count(int64_t(1) << 32), &long_form);
}

// A one-command builder: class, room, then its parameter test.
TEST(Writer, WriteOne) {
    constexpr command_template esc_x{"x", "ESC x", {0x1B, 0x78, u8(0)}};
    // From offset 1, four bytes leave exactly the three that the command needs; size 3 leaves two.
    std::vector<uint8_t> buf(4, 0xEE);
    uint32_t offset = 1;
    EXPECT_EQ(write_one(0, esc_x, {1}, true, buf.data(), 4, &offset), TARN_ERR_MODEL_TYPE);
    EXPECT_EQ(write_one(1, esc_x, {1}, false, buf.data(), 3, &offset), TARN_ERR_BUFFER);
    EXPECT_EQ(write_one(1, esc_x, {1}, false, buf.data(), 4, &offset), TARN_ERR_PARAM);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(hex(std::string(buf.begin(), buf.end())), "ee ee ee ee");
    // A one-byte field keeps the low byte, so 0x102 is written as 02. The range of a value is for
    // the builder's own test to guard.
    EXPECT_EQ(write_one(1, esc_x, {0x102}, true, buf.data(), 4, &offset), TARN_OK);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(hex(std::string(buf.begin(), buf.end())), "ee 1b 78 02");
}

} // namespace
