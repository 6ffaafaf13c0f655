// The version query by class bits, the version reply parser, and the raster search.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "capture.h"
#include "guarded.h"

namespace {

using tarn_test::hex;
using tarn_test::unhex;

// The first matching class bit chooses the form: 0x1, then 0x4, then 0x2.
TEST(VersionQuery, FormByClassBits) {
    // Several rows set more than one class bit, as only those can show the order of choice: 0x6
    // gives the 5-byte form and not the 13-byte one. For each form one row has exactly the room
    // needed and another one byte less.
    struct {
        const char *what;
        // Only the low three bits matter to the choice. 0xFFFF0FF8 has many bits set but these
        // three clear, and is refused just like 0.
        uint32_t cls;
        // Bytes free after the starting offset, not the size passed to the builder.
        uint32_t room;
        int result;
        const char *bytes;
    } const cases[] = {
        {"ESC/POS", 0x00010001, 3, TARN_OK, "1D4941"},
        {"ESC/POS before text", 0x00000003, 3, TARN_OK, "1D4941"},
        {"ESC/POS before escape", 0x00000005, 3, TARN_OK, "1D4941"},
        {"ESC/POS, no room", 0x00000007, 2, TARN_ERR_BUFFER, ""},
        {"escape", 0x00020004, 5, TARN_OK, "1B232A0A00"},
        {"escape before text", 0x00000006, 5, TARN_OK, "1B232A0A00"},
        {"escape, no room", 0x00000006, 4, TARN_ERR_BUFFER, ""},
        {"text", 0x00030002, 13, TARN_OK, "5A5A5A 474554 56455253494F4E"},
        {"text, 12 bytes of room", 0x00000002, 12, TARN_ERR_BUFFER, ""},
        {"none of the bits", 0xFFFF0FF8, 13, TARN_ERR_MODEL_TYPE, ""},
        {"no bits at all", 0, 13, TARN_ERR_MODEL_TYPE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buf(20, 0xA5);
        // Starts at 1 so that a builder that wrote from the beginning of the buffer, or set the
        // offset instead of adding to it, would be caught.
        uint32_t offset = 1;
        // The size argument covers the whole buffer, bytes already used included, hence 1 + room.
        EXPECT_EQ(tarn_cmd_transmit_printer_version(c.cls, buf.data(), 1 + c.room, &offset), c.result);
        const std::string bytes = unhex(c.bytes);
        // A refused row has no bytes, so this also demands that the offset did not move.
        EXPECT_EQ(offset, 1 + bytes.size());
        EXPECT_EQ(hex(std::string(buf.begin() + 1, buf.begin() + 1 + bytes.size())), hex(bytes));
        EXPECT_EQ(buf[0], 0xA5);
        // The 20 bytes less the one in front leave 19, less those written. In a refused row all 19
        // must still hold the fill, so a partly written command fails too.
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 1 + bytes.size(), buf.end()),
                  std::vector<uint8_t>(19 - bytes.size(), 0xA5));
    }
    uint32_t offset = 0;
    // With a matching class the null buffer is reported; with no matching class the next call
    // reports the model type, so the class is tested first.
    EXPECT_EQ(tarn_cmd_transmit_printer_version(0x2, nullptr, 100, &offset), TARN_ERR_BUFFER);
    EXPECT_EQ(tarn_cmd_transmit_printer_version(0x8, nullptr, 100, &offset), TARN_ERR_MODEL_TYPE);
    EXPECT_EQ(offset, 0u);
}

// Differs from every value a row expects to be stored, including the -1 of the signed text form,
// so an untouched slot cannot be taken for a result.
constexpr int unset = -7;

// One parser call with its outcome. The reply is a std::string built with an explicit length,
// because the replies contain NULs and the parser edits its input.
struct reply_case {
    const char *what;
    uint32_t cls;
    std::string reply;  // with its NUL where the reply ends
    // Index of the last component wanted, not a count: 2 asks for all three and 0 for the first
    // alone.
    int last;
    int result;
    int version[3];     // after the call, unset where nothing was stored
    std::string after;  // the reply after the call
};

// 7 characters and 57 more make 64, the longest reply accepted; the NUL is not counted.
const std::string long_64 = "_1.2.3 " + std::string(57, 'x') + '\0';
const std::string long_65 = "_1.2.3 " + std::string(58, 'x') + '\0';

// After the underscore, components 0 and 1 end at a dot and component 2 at a space, and each
// separator found is overwritten with NUL. In "_1.2 " no second dot is found, so slot 1 is skipped
// and the 2 lands in slot 2. A value above 254 ends the parse after its separator is already gone.
// In the literals \000 uses all three octal digits, so "\0002" is a NUL followed by the digit 2.
const reply_case reply_cases[] = {
    {"three components", 1, std::string("_1.2.3 \0", 8), 2, TARN_OK, {1, 2, 3}, std::string("_1\0002\0003\0\0", 8)},
    {"no closing space", 1, std::string("_1.2.3\0", 7), 2, TARN_OK, {1, 2, unset}, std::string("_1\0002\0003\0", 7)},
    {"value above 254 stops", 1, std::string("_1.300.5 \0", 10), 2, TARN_OK, {1, unset, unset},
     std::string("_1\000300\0005 \0", 10)},
    {"254 is a value", 1, std::string("_254.0.255 \0", 12), 2, TARN_OK, {254, 0, unset},
     std::string("_254\0000\000255\0\0", 12)},
    {"last 0", 1, std::string("_1.2.3 \0", 8), 0, TARN_OK, {1, unset, unset}, std::string("_1\0002.3 \0", 8)},
    {"last 1", 1, std::string("_10.20.30 \0", 11), 1, TARN_OK, {10, 20, unset}, std::string("_10\00020\00030 \0", 11)},
    {"missing separator skips a component", 1, std::string("_1.2 \0", 6), 2, TARN_OK, {1, unset, 2},
     std::string("_1\0002\0\0", 6)},
    {"huge value", 1, std::string("_99999999999999999999.1.1 \0", 27), 2, TARN_OK, {unset, unset, unset},
     std::string("_99999999999999999999\0001.1 \0", 27)},
    {"header only", 1, std::string("_\0", 2), 2, TARN_OK, {unset, unset, unset}, std::string("_\0", 2)},
    {"64 characters", 1, long_64, 2, TARN_OK, {1, 2, 3}, "_1" + std::string(1, '\0') + "2" + std::string(1, '\0') + "3" +
                                                             std::string(1, '\0') + std::string(57, 'x') + '\0'},
    {"65 characters", 1, long_65, 2, TARN_ERR_REPLY_FORMAT, {unset, unset, unset}, long_65},
    {"no underscore", 1, std::string("1.2.3 \0", 7), 2, TARN_ERR_REPLY_FORMAT, {unset, unset, unset},
     std::string("1.2.3 \0", 7)},
    {"empty", 1, std::string("\0", 1), 2, TARN_ERR_REPLY_FORMAT, {unset, unset, unset}, std::string("\0", 1)},
    {"ESC/POS wins over text", 3, std::string("_4.5.6 \0", 8), 2, TARN_OK, {4, 5, 6}, std::string("_4\0005\0006\0\0", 8)},
    {"escape form: nothing stored", 4, std::string("_1.2.3 \0", 8), 2, TARN_OK, {unset, unset, unset},
     std::string("_1.2.3 \0", 8)},
    {"escape form wins over text", 6, std::string("\x01\x02\x03", 3), 2, TARN_OK, {unset, unset, unset},
     std::string("\x01\x02\x03", 3)},
    {"text form: signed bytes", 2, std::string("\x01\xFF\x00", 3), 2, TARN_OK, {1, -1, 0}, std::string("\x01\xFF\x00", 3)},
    {"text form ends at its NUL", 2, std::string("\x01\0", 2), 2, TARN_OK, {1, 0, 0}, std::string("\x01\0", 2)},
    {"text form, empty", 2, std::string("\0", 1), 2, TARN_ERR_REPLY_FORMAT, {unset, unset, unset}, std::string("\0", 1)},
    {"text form, last 0", 2, std::string("\x05\x06\x07", 3), 0, TARN_OK, {5, unset, unset}, std::string("\x05\x06\x07", 3)},
    {"text form, at most three", 2, std::string("\x05\x06\x07\x08", 4), 9, TARN_OK, {5, 6, 7},
     std::string("\x05\x06\x07\x08", 4)},
    {"no class bit", 0x8, std::string("_1.2.3 \0", 8), 2, TARN_ERR_MODEL_TYPE, {unset, unset, unset},
     std::string("_1.2.3 \0", 8)},
};

// Each reply ends where an unreadable page begins: the parser reads nothing past it.
TEST(VersionReply, Cases) {
    for (const reply_case &c : reply_cases) {
        SCOPED_TRACE(c.what);
        tarn_guard::before_unreadable_page reply(c.reply.data(), c.reply.size());
        // One more int than the caller promises, to see that nothing is stored past last.
        int version[4] = {unset, unset, unset, unset};
        // The parser gets the guarded copy, which it may change; the row itself stays as written.
        EXPECT_EQ(tarn_cmd_parse_printer_version(c.cls, reply.as<char>(), version, c.last), c.result);
        EXPECT_EQ(version[0], c.version[0]);
        EXPECT_EQ(version[1], c.version[1]);
        EXPECT_EQ(version[2], c.version[2]);
        // The row with last 9 relies on this: the text form must stop after three components
        // whatever last says.
        EXPECT_EQ(version[3], unset);
        // Compares the full length, NULs included, to show which separators were overwritten.
        EXPECT_EQ(hex(std::string(reply.as<char>(), reply.size())), hex(c.after));
    }
}

TEST(VersionReply, MissingArguments) {
    int version[3] = {unset, unset, unset};
    char reply[] = "_1.2.3 ";
    EXPECT_EQ(tarn_cmd_parse_printer_version(1, nullptr, version, 2), TARN_ERR_REPLY_FORMAT);
    EXPECT_EQ(tarn_cmd_parse_printer_version(2, nullptr, version, 2), TARN_ERR_REPLY_FORMAT);
    EXPECT_EQ(tarn_cmd_parse_printer_version(1, reply, nullptr, 2), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_cmd_parse_printer_version(1, reply, version, -1), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_cmd_parse_printer_version(2, reply, nullptr, 0), TARN_ERR_PARAM);
    // The escape form succeeds before it looks at any argument, so even null pointers and a
    // negative last are accepted.
    EXPECT_EQ(tarn_cmd_parse_printer_version(4, nullptr, nullptr, -1), TARN_OK);
    EXPECT_EQ(version[0], unset);
    // The refused calls with class 1 must return before the first dot is replaced, or the string
    // would now end after "_1".
    EXPECT_STREQ(reply, "_1.2.3 ");
}

// The six outputs of one search, with the header's start in position. command_length is the 8-byte
// header plus line_bytes times height: 8 + 2 * 3 = 14.
struct found {
    uint8_t mode;
    int32_t width, height, line_bytes, position, command_length;
};

struct search_case {
    const char *what;
    uint32_t cls;
    const char *stream;
    int result;
    found out;
};

// Finding nothing is not an error: the result is TARN_OK with zeros. A header counts only if at
// least one byte follows it, and only the first 1D in the stream is tried. The length comes from
// the header and not from the data present, so 300 by 16 gives 4808 with a single data byte. For
// 65535 by 65535 the sum does not fit an int32_t and is held at INT32_MAX.
const search_case search_cases[] = {
    {"header and data", 1, "00 1D7630 00 0200 0300 AA", TARN_OK, {0, 2, 3, 2, 1, 14}},
    {"header at the very end", 1, "00 1D7630 00 0200 0300", TARN_OK, {0, 0, 0, 0, 0, 0}},
    {"header cut short", 1, "00 1D7630 00 0200 03", TARN_OK, {0, 0, 0, 0, 0, 0}},
    {"empty image, one byte after it", 0x00010001, "1D7630 33 0000 FFFF 0C", TARN_OK, {0x33, 0, 65535, 0, 0, 8}},
    {"two-byte sizes", 1, "0A0A0A 1D7630 20 2C01 1000 FF", TARN_OK, {0x20, 300, 16, 300, 3, 4808}},
    {"longest command", 1, "1D7630 01 FFFF FFFF AA", TARN_OK, {1, 65535, 65535, 65535, 0, INT32_MAX}},
    {"first 1D is another command", 1, "1D5641 00 1D7630 00 0200 0300 AA", TARN_OK, {0, 0, 0, 0, 0, 0}},
    {"GS v 1", 1, "1D7631 00 0200 0300 AA", TARN_OK, {0, 0, 0, 0, 0, 0}},
    {"no 1D", 1, "00 1B 7630 00 0200 0300 AA", TARN_OK, {0, 0, 0, 0, 0, 0}},
    {"empty stream", 1, "", TARN_OK, {0, 0, 0, 0, 0, 0}},
    {"no class bit", 0x6, "00 1D7630 00 0200 0300 AA", TARN_ERR_MODEL_TYPE, {0, 0, 0, 0, 0, 0}},
};

TEST(RasterSearch, Cases) {
    for (const search_case &c : search_cases) {
        SCOPED_TRACE(c.what);
        const std::string stream = unhex(c.stream);
        // Outputs start nonzero, and the stream is copied to a buffer of its exact size.
        found f{0x55, 55, 55, 55, 55, 55};
        // An exact size lets a memory checker notice a read past the end, which matters most for
        // the row with the header cut short.
        std::vector<uint8_t> data(stream.begin(), stream.end());
        EXPECT_EQ(tarn_cmds_find_raster_imgdata(c.cls, data.data(), int(data.size()), &f.mode, &f.width,
                                                &f.height, &f.line_bytes, &f.position, &f.command_length),
                  c.result);
        EXPECT_EQ(f.mode, c.out.mode);
        EXPECT_EQ(f.width, c.out.width);
        EXPECT_EQ(f.height, c.out.height);
        EXPECT_EQ(f.line_bytes, c.out.line_bytes);
        EXPECT_EQ(f.position, c.out.position);
        EXPECT_EQ(f.command_length, c.out.command_length);
    }
}

// No data is an empty stream; a missing output, or data missing for a length, is
// refused, the outputs there are zeroed all the same.
TEST(RasterSearch, MissingArguments) {
    // A complete header for one byte by one line with its data byte, so with length 9 and all
    // outputs present a search would find it.
    const uint8_t stream[] = {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF};
    found f{0x55, 55, 55, 55, 55, 55};
    EXPECT_EQ(tarn_cmds_find_raster_imgdata(1, nullptr, 0, &f.mode, &f.width, &f.height, &f.line_bytes,
                                            &f.position, &f.command_length),
              TARN_OK);
    // A negative length counts as empty, even though the pointer leads to a valid header.
    EXPECT_EQ(tarn_cmds_find_raster_imgdata(1, stream, -5, &f.mode, &f.width, &f.height, &f.line_bytes,
                                            &f.position, &f.command_length),
              TARN_OK);
    EXPECT_EQ(f.command_length, 0);
    // Set to nonzero again, since zeros left by the calls above would satisfy the checks below.
    f = {0x55, 55, 55, 55, 55, 55};
    EXPECT_EQ(tarn_cmds_find_raster_imgdata(1, nullptr, 9, &f.mode, &f.width, &f.height, &f.line_bytes,
                                            &f.position, &f.command_length),
              TARN_ERR_PARAM);
    EXPECT_EQ(f.mode, 0);
    EXPECT_EQ(f.width, 0);
    f = {0x55, 55, 55, 55, 55, 55};
    // Only height is missing here; the outputs on both sides of it must still be cleared.
    EXPECT_EQ(tarn_cmds_find_raster_imgdata(1, stream, 9, &f.mode, &f.width, nullptr, &f.line_bytes,
                                            &f.position, &f.command_length),
              TARN_ERR_PARAM);
    EXPECT_EQ(f.mode, 0);
    EXPECT_EQ(f.command_length, 0);
    // With no output to clear, the call must test each pointer before writing through it.
    EXPECT_EQ(tarn_cmds_find_raster_imgdata(1, stream, 9, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              TARN_ERR_PARAM);
}

} // namespace
