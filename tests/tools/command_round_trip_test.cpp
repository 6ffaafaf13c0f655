// The decoder names every command that a builder can write: every template of every
// family, made up from the template itself, and a stream of real builder calls.
#include "stream_decode.h"

#include "cmd/command_families.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <tarn/tarn_printer_helper_cmd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using tarn_cmd::command_template;
using tarn_cmd::slot;
using rule = tarn_cmd::data_length::rule;

// One made-up instance of a template: its bytes, its field values by field number, and
// where its data lies.
struct Instance {
    std::string bytes;
    // Indexed by field number, not by cell: a field written in two cells has one entry.
    std::vector<uint32_t> params;
    // Counted from the start of bytes; expect_reads_as adds the place of the instance in the
    // stream.
    size_t data_offset = 0;
    size_t data_length = 0;
};

// Templates whose data the decoder reads with a reader of its own: the fields and data
// of a test instance, chosen by hand.
struct HookedCase {
    // Compared as text with the template's own builder name.
    const char *builder;
    // Replaces every value that make_instance worked out, so it has to hold all fields of the
    // template, in order of their numbers.
    std::vector<uint32_t> params;
    const char *data; // hex
};
// A template for which has_data_hook is true must have a row here, or the test of every template
// fails. The lengths must add up by hand: 2 x 3 = 6 bytes for the raster, 6 + 1 + 3 = 10 for the
// characters, and (4 + 8) + (4 + 16) = 32 for the images, each image led by 4 bytes of size.
const HookedCase hooked_cases[] = {
    // Plain raster (mode 00): 2 bytes x 3 rows follow the header.
    {"tarn_cmd_print_raster_img_cmd_header", {0x00, 2, 3}, "01 02 03 04 05 06"},
    // Characters 41 and 42: 41 two columns wide (3 x 2 bytes), 42 one (width byte 01).
    {"tarn_cmd_define_user_defined_characters", {0x41, 0x42, 2},
     "11 12 13 14 15 16 01 21 22 23"},
    // Two images: 1 x 1 (8 bytes), then 1 x 2 (16 bytes).
    {"tarn_cmd_define_nv_bit_image_fmode", {2},
     "01 00 01 00 A0 A1 A2 A3 A4 A5 A6 A7 01 00 02 00 B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD "
     "BE BF"},
};

// The highest field number plus one, which is the size params needs, not the number of field
// cells. Two cells that both write field 0 give 1; a template without fields gives 0.
uint8_t fields_of(const command_template &t) {
    uint8_t n = 0;
    for (uint8_t i = 0; i < t.count; ++i)
        if (t.cells[i].is_field()) n = std::max<uint8_t>(n, uint8_t(t.cells[i].field_number() + 1));
    return n;
}

// The bytes `t` writes with these fields and data (after its cells when it has no data
// slot). Also how a second reading of an instance must give back the same bytes.
std::string synthesise(const command_template &t, const std::vector<uint32_t> &params,
                       const std::string &data) {
    std::string out;
    for (uint8_t i = 0; i < t.count; ++i) {
        const tarn_cmd::cell &c = t.cells[i];
        // For a literal, value is the byte itself; for a field cell it is the field's number. A
        // number past the end of params writes 0, so a reading that came back with too few fields
        // shows up as different bytes and not as a read outside the vector.
        const uint32_t v = c.is_literal() ? c.value
                           : c.kind == slot::data || c.value >= params.size() ? 0
                                                                               : params[c.value];
        switch (c.kind) {
        case slot::literal:
        case slot::fixed:
        case slot::u8: out += char(v & 0xff); break;
        // Low byte first: 513 is 0x0201 and is written 01 02.
        case slot::u16le:
            out += char(v & 0xff);
            out += char(v >> 8 & 0xff);
            break;
        case slot::u32le:
            for (int s = 0; s < 32; s += 8) out += char(v >> s & 0xff);
            break;
        // Data goes where its slot stands, which need not be the end: a terminated command has its
        // closing literal after it.
        case slot::data: out += data; break;
        }
    }
    bool has_slot = false;
    // Looked up separately because data for a template without a slot must still be written, once,
    // behind the last cell.
    for (uint8_t i = 0; i < t.count; ++i) has_slot |= t.cells[i].kind == slot::data;
    if (!has_slot) out += data;
    return out;
}

// Field values: distinct per field and far from the usual literal bytes; the fields that
// give a data length are small, so that the data stays short.
Instance make_instance(const command_template &t) {
    // The steps below overwrite each other in order: default values, then fixed fields, then the
    // fields that give a length, and last the hand-written case. Moving one changes which value
    // wins.
    Instance in;
    const uint8_t n = fields_of(t);
    in.params.resize(n);
    // Fields 0, 1 and 2 get A1, A4 and A7, so two fields swapped by the decoder do not compare
    // equal.
    for (uint8_t f = 0; f < n; ++f) in.params[f] = 0xA1 + 3u * f;
    // A fixed field has the one value of its row.
    for (uint8_t i = 0; i < t.count; ++i)
        if (t.cells[i].kind == slot::fixed) in.params[t.cells[i].field] = t.cells[i].value;
    size_t data_length = 0;
    const tarn_cmd::data_length &len = t.length;
    switch (len.kind) {
    case rule::field:
        // The field counts units of scale bytes: 3 with a scale of 2 stands for 6 bytes of data.
        in.params[len.a] = 3;
        data_length = 3u * len.scale;
        break;
    case rule::product:
        in.params[len.a] = 2;
        // Factors of 2 and 3 tell the two fields apart. When both factors are the same field it
        // can hold only one value, so the product is 2 x 2. With a scale of 8 the two cases give
        // 48 and 32 bytes.
        in.params[len.b] = len.a == len.b ? 2 : 3;
        data_length = size_t(in.params[len.a]) * in.params[len.b] * len.scale;
        break;
    case rule::after_field:
        data_length = 3;
        // This kind of length also counts the fixed bytes between the field and the data. With 3
        // such bytes and 3 of data the field holds 6.
        in.params[len.a] = uint32_t(tarn_cmd::bytes_after_field(t, len.a) + data_length);
        break;
    // No field tells this length; the decoder has to find the end by the terminator, which is why
    // the data made below avoids literal bytes.
    case rule::terminated: data_length = 3; break;
    // Both leave the length at 0; a special template with a reader gets its data from hooked_cases
    // next.
    case rule::none:
    case rule::special: break;
    }
    const HookedCase *hooked = nullptr;
    for (const HookedCase &h : hooked_cases)
        if (std::string(h.builder) == t.builder) hooked = &h;
    if (hooked) {
        // The whole vector is replaced, including any length field set above, so that fields and
        // data come from the same row.
        in.params = hooked->params;
        data_length = tarn_test::unhex(hooked->data).size();
    }
    // Data bytes that are no terminator: none equals a literal byte of the template.
    auto literal = [&](char b) {
        // Compared as char on both sides, so that a literal of 0x80 or more still matches where
        // char is signed.
        for (uint8_t i = 0; i < t.count; ++i)
            if (t.cells[i].is_literal() && char(t.cells[i].value) == b) return true;
        return false;
    };
    std::string data;
    char b = 0x41;
    // Starts at 41 and steps on for each byte, so data cut at the wrong place is seen. A literal
    // is stepped over: with 42 among the literals, three bytes come out as 41 43 44.
    for (size_t i = 0; i < data_length; ++i, ++b) {
        while (literal(b)) ++b;
        data += b;
    }
    if (hooked) data = tarn_test::unhex(hooked->data);
    // The same function rebuilds the bytes in expect_reads_as, so both sides of that comparison
    // follow one set of rules.
    in.bytes = synthesise(t, in.params, data);
    in.data_length = data_length;
    // Right for data that is appended after the cells; a data slot corrects it below.
    in.data_offset = t.fixed_size();
    for (uint8_t i = 0; i < t.count; ++i)
        if (t.cells[i].kind == slot::data) {
            // The widths of the cells before the slot add up to its offset: two literals, a u16le,
            // two more literals and a u8 make 1 + 1 + 2 + 1 + 1 + 1 = 7.
            uint32_t before = 0;
            for (uint8_t k = 0; k < i; ++k) before += t.cells[k].width();
            in.data_offset = before;
        }
    return in;
}

// Checks that `r` reads `in` as an instance of `t`. Two templates can write the very same
// bytes (GS v 0 as the raster header builder starts it and as the raster image builder
// writes it, say); another template's reading is right when it gives back those bytes.
void expect_reads_as(const tarn_tools::record &r, const command_template &t, const Instance &in,
                     size_t base) {
    // A failed ASSERT leaves only this function; the calling test goes on with its next template.
    ASSERT_EQ(r.type, tarn_tools::record::kind::command) << r.name << " " << r.detail;
    ASSERT_NE(r.command, nullptr);
    EXPECT_TRUE(r.error.empty()) << r.error;
    // base is where the instance starts in the decoded stream: 0 when it is decoded alone, the sum
    // of the sizes before it in the joined stream.
    EXPECT_EQ(r.offset, base);
    EXPECT_EQ(r.size, in.bytes.size());
    // Compared by address: the record has to point at this very entry of the table, not at one
    // with equal contents.
    if (r.command == &t) {
        EXPECT_EQ(r.params, in.params) << r.detail;
        EXPECT_EQ(r.data_length, in.data_length);
        // Without data the offset carries no meaning, so it is not compared.
        if (in.data_length) {
            EXPECT_EQ(r.data_offset, base + in.data_offset);
        }
        return;
    }
    // The record's offsets count from the start of the stream, while in.bytes starts at base.
    const std::string data = in.bytes.substr(r.data_offset - base, r.data_length);
    // Another template may split the bytes into fields differently, so fields cannot be compared;
    // writing them back must give the same bytes. Hex keeps a failure readable.
    EXPECT_EQ(tarn_test::hex(synthesise(*r.command, r.params, data)), tarn_test::hex(in.bytes))
        << t.builder << " read as " << r.command->builder;
}

// Decodes each instance alone first, then all of them joined. The joined pass shows a reading that
// takes a byte too many or too few, since that shifts every record behind it.
TEST(CommandRoundTrip, EveryTemplateOfEveryFamilyIsNamedWithItsFields) {
    std::string all;
    // Only instances whose end the decoder can tell; these make up the joined stream.
    std::vector<std::pair<const command_template *, Instance>> followed;
    size_t templates = 0;
    for (const auto &family : tarn_cmd::table::command_families) {
        for (const command_template *t : family.commands) {
            SCOPED_TRACE(std::string(family.name) + ": " + t->builder);
            ++templates;
            bool listed = false;
            // Looked up even for templates without a reader, but it is demanded only of those with
            // one.
            for (const HookedCase &h : hooked_cases) listed |= std::string(h.builder) == t->builder;
            if (tarn_tools::has_data_hook(*t)) {
                EXPECT_TRUE(listed) << "a template with a data reader needs a case in hooked_cases";
            }
            const Instance in = make_instance(*t);
            const auto d = tarn_tools::decode_stream(in.bytes);
            EXPECT_TRUE(d.faults.empty()) << tarn_tools::format_decoded(d);
            // Stops the test here because records[0] is read below.
            ASSERT_FALSE(d.records.empty());
            // Must be left out of followed: as the end of its data is not known, it would swallow
            // the commands behind it in the joined stream.
            if (t->length.kind == rule::special && !tarn_tools::has_data_hook(*t)) {
                // No reader for its data: the command is named, the rest shown as unknown.
                EXPECT_EQ(d.records[0].command, t);
                EXPECT_EQ(d.warnings.size(), 1u);
                continue;
            }
            EXPECT_EQ(d.records.size(), 1u) << tarn_tools::format_decoded(d);
            expect_reads_as(d.records[0], *t, in, 0);
            followed.emplace_back(t, in);
        }
    }
    // Guards against a table that has lost its entries: with nothing to loop over, the checks
    // above would pass without having checked a thing.
    EXPECT_GE(templates, 12u);

    // All of them in one stream, one after the other.
    for (const auto &[t, in] : followed) all += in.bytes;
    const auto d = tarn_tools::decode_stream(all);
    EXPECT_TRUE(d.faults.empty()) << tarn_tools::format_decoded(d);
    // Records and instances are paired by index below, so a differing count has to end the test
    // first.
    ASSERT_EQ(d.records.size(), followed.size()) << tarn_tools::format_decoded(d);
    size_t at = 0;
    for (size_t i = 0; i < followed.size(); ++i) {
        SCOPED_TRACE(followed[i].first->builder);
        expect_reads_as(d.records[i], *followed[i].first, followed[i].second, at);
        at += followed[i].second.bytes.size();
    }
}

// Real builder calls, one stream: each call's commands by builder and fields.
using call_fn = std::function<int(uint8_t *buffer, uint32_t size, uint32_t *offset)>;
// What one record must say. Its data is not compared here, only the builder's name and the fields
// by number.
struct Decoded {
    const char *builder;
    std::vector<uint32_t> params;
};
struct Call {
    const char *what;
    // Returns 0 on success and moves *offset past what it wrote; several calls write one behind
    // the other into the same buffer.
    call_fn call;
    // In the order written. One call may stand for several commands, and bytes the call adds as
    // data belong to the command before them.
    std::vector<Decoded> commands;
};

constexpr uint32_t escpos = 0x00010001;

TEST(CommandRoundTrip, RealBuilderCallsDecodeToTheirNamesAndFields) {
    // A row that makes several calls passes on the first nonzero result, so a builder that fails
    // in the middle is reported and not hidden by a later success.
    const Call calls[] = {
        {"form feed",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_print_and_return_standard_mode(escpos, b, s, o);
         },
         {{"tarn_cmd_print_and_return_standard_mode", {}}}},
        {"feed 300 dots: two ESC J",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             // The distance is a one-byte field, at most 255, so 300 is split into 255 + 45.
             return tarn_cmd_print_and_feed_paper(escpos, 300, b, s, o);
         },
         {{"tarn_cmd_print_and_feed_paper", {255}}, {"tarn_cmd_print_and_feed_paper", {45}}}},
        {"cut mode 1 is 42",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             // Mode 1 goes in and 42 hex comes out: the expected field is the byte in the stream,
             // not the argument.
             return tarn_cmd_select_cut_mode_and_feed_paper(escpos, 1, 16, b, s, o);
         },
         {{"tarn_cmd_select_cut_mode_and_feed_paper", {0x42, 16}}}},
        {"left margin 513",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_set_left_margin(escpos, 513, b, s, o);
         },
         {{"tarn_cmd_set_left_margin", {513}}}},
        {"raster header 3 x 2 and its rows",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             int r = tarn_cmd_print_raster_img_cmd_header(escpos, 0, 3, 2, b, s, o);
             // The builder writes only the header, so the 3 x 2 = 6 row bytes are added by hand.
             // The decoder counts them as the header's data, hence a single expected record.
             // Without room for them the stream would lack its rows and the decoding below would
             // fail.
             if (r == 0 && s - *o >= 6) {
                 for (int i = 0; i < 6; ++i) b[(*o)++] = uint8_t(0x10 + i);
             }
             return r;
         },
         {{"tarn_cmd_print_raster_img_cmd_header", {0, 3, 2}}}},
        {"raster header, PackBits rows",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             int r = tarn_cmd_print_raster_img_cmd_header(escpos, 0x20, 2, 2, b, s, o);
             // Two rows of 2 bytes in 5 packed bytes: FF 41 repeats 41 twice, and 01 41 42 copies
             // the next two bytes as they are. The decoder has to unpack to find the end, as the
             // header gives only the unpacked size.
             const uint8_t rows[] = {0xFF, 0x41, 0x01, 0x41, 0x42};
             if (r == 0 && s - *o >= sizeof rows)
                 for (uint8_t v : rows) b[(*o)++] = v;
             return r;
         },
         {{"tarn_cmd_print_raster_img_cmd_header", {0x20, 2, 2}}}},
        {"speed 2",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_select_the_print_speed(escpos, 2, b, s, o);
         },
         {{"tarn_cmd_select_the_print_speed", {2}}}},
        {"density 5",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_select_the_print_density(escpos, 5, b, s, o);
         },
         {{"tarn_cmd_select_the_print_density", {5}}}},
        {"line spacing 40",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_set_line_spacing(escpos, 40, b, s, o);
         },
         {{"tarn_cmd_set_line_spacing", {40}}}},
        {"beeper 3 times",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_beep_integrated_beeper(escpos, 3, 1, 2, b, s, o);
         },
         {{"tarn_cmd_beep_integrated_beeper", {3, 1, 2}}}},
        {"pulse, off-time raised to the on-time",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             // The off-time 32 is shorter than the on-time 64, so the expected last field is 64
             // and not the argument.
             return tarn_cmd_generate_pulse(escpos, 1, 0x64, 0x32, b, s, o);
         },
         {{"tarn_cmd_generate_pulse", {1, 0x64, 0x64}}}},
        {"logo 1",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_print_the_specified_NV_graphics_data_gmode(escpos, 0x30, 0x31, 1,
                                                                        2, b, s, o);
         },
         {{"tarn_cmd_print_the_specified_NV_graphics_data_gmode", {0x30, 0x31, 1, 2}}}},
        {"centred",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             return tarn_cmd_select_justification(escpos, 1, b, s, o);
         },
         {{"tarn_cmd_select_justification", {1}}}},
        // GS V by its mode: the cut alone, then the forms that count a feed.
        {"cut 01, then a line feed",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             // The line feed must stay a command of its own; a decoder that took this cut for one
             // of the forms with a feed count would swallow it as that count.
             const int r = tarn_cmd_select_cut_mode_and_cut_paper(escpos, 1, b, s, o);
             return r ? r : tarn_cmd_print_and_line_feed(escpos, b, s, o);
         },
         {{"tarn_cmd_select_cut_mode_and_cut_paper", {1}}, {"tarn_cmd_print_and_line_feed", {}}}},
        {"reserved cut and cut with return",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             // The opposite of the row above: here 0A is the feed count, although the same byte
             // alone is a line feed.
             const int r = tarn_cmd_reserve_paper_cut(escpos, 0x62, 0x0A, b, s, o);
             return r ? r : tarn_cmd_cut_paper_and_return(escpos, 0x67, 3, b, s, o);
         },
         {{"tarn_cmd_reserve_paper_cut", {0x62, 0x0A}}, {"tarn_cmd_cut_paper_and_return", {0x67, 3}}}},
        {"Kanji commands",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             int r = tarn_cmd_select_kanji_code_system(escpos, 0x31, b, s, o);
             if (!r) r = tarn_cmd_turn_kanji_underline_mode_on_off(escpos, 2, b, s, o);
             if (!r) r = tarn_cmd_set_kanji_character_spacing(escpos, 1, 3, b, s, o);
             return r ? r : tarn_cmd_select_kanji_character_font(escpos, 0x30, b, s, o);
         },
         {{"tarn_cmd_select_kanji_code_system", {0x31}},
          {"tarn_cmd_turn_kanji_underline_mode_on_off", {2}},
          {"tarn_cmd_set_kanji_character_spacing", {1, 3}},
          {"tarn_cmd_select_kanji_character_font", {0x30}}}},
        {"bar codes, DataBar's 13 digits after the count 0D",
         [](uint8_t *b, uint32_t s, uint32_t *o) {
             const uint8_t digits[] = "0123456789012";
             // Type 67 writes its count into the stream, so 12 is among the expected fields. Type
             // 4 has no count field, and its length does not appear there.
             int r = tarn_cmd_print_bar_code(escpos, 67, digits, 12, b, s, o);
             if (!r) r = tarn_cmd_print_bar_code(escpos, 4, digits, 4, b, s, o);
             // A count of 13 is the byte 0D, which alone would be a carriage return; it has to be
             // read as the length.
             return r ? r : tarn_cmd_print_extended_bar_code(escpos, 75, digits, 13, b, s, o);
         },
         {{"tarn_cmd_print_bar_code", {67, 12}}, {"tarn_cmd_print_bar_code", {4}},
          {"tarn_cmd_print_extended_bar_code", {75, 13}}}},
    };
    std::vector<uint8_t> buffer(4096);
    uint32_t offset = 0;
    std::vector<Decoded> expected;
    for (const Call &c : calls) {
        SCOPED_TRACE(c.what);
        // offset is never reset, so each row continues where the last one ended. A failed call
        // ends the test, because the expected list would no longer fit the stream.
        ASSERT_EQ(c.call(buffer.data(), uint32_t(buffer.size()), &offset), 0);
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    }
    // Only the first offset bytes were written; the zeros behind them in the buffer must not be
    // decoded.
    const auto d = tarn_tools::decode_stream(
        std::string_view(reinterpret_cast<const char *>(buffer.data()), offset));
    EXPECT_TRUE(d.ok()) << tarn_tools::format_decoded(d);
    EXPECT_EQ(d.unknown_bytes, 0u) << tarn_tools::format_decoded(d);
    // Checked before the loop, which indexes both lists together.
    ASSERT_EQ(d.records.size(), expected.size()) << tarn_tools::format_decoded(d);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].builder);
        // Text and unknown bytes are records without a command, and the next line reads through
        // this pointer.
        ASSERT_NE(d.records[i].command, nullptr) << d.records[i].detail;
        // Made a std::string so that the characters are compared and not two addresses.
        EXPECT_EQ(std::string(d.records[i].command->builder), expected[i].builder);
        EXPECT_EQ(d.records[i].params, expected[i].params) << d.records[i].detail;
    }
}

// Every data-length rule and the choice between templates that share their first bytes,
// on a table of its own (the library's families need not have every shape yet).
namespace rules {
using tarn_cmd::data;
using tarn_cmd::data_length;
using tarn_cmd::u16le;
using tarn_cmd::u8;
// Field 0 counts pairs of bytes: 02 is followed by 4 bytes of data.
constexpr command_template by_field{"by_field", "FS 01", {0x1C, 0x01, u8(0), data()}, 1,
                                    data_length::field(0, 2)};
// Data of 8 x field 0 x field 1 bytes: fields 1 and 2 give 16.
constexpr command_template by_product{"by_product", "FS 02", {0x1C, 0x02, u8(0), u8(1), data()},
                                      1, data_length::product(0, 1, 8)};
// pL pH count the function bytes, the key byte and the data.
constexpr command_template after_length{"after_length", "FS 03",
                                        {0x1C, 0x03, u16le(0), 0x30, 0x43, u8(1), data()}, 1,
                                        data_length::after_field(0)};
// The literal behind the data slot is the terminator. It belongs to the command but not to the
// data: 41 42 43 00 has a data length of 3.
constexpr command_template up_to_nul{"up_to_nul", "FS 04", {0x1C, 0x04, data(), 0x00}, 1,
                                     data_length::terminated()};
// Special without a reader for it, so that the decoder can name the command but not tell where it
// ends.
constexpr command_template run_of_blocks{"run_of_blocks", "FS 05", {0x1C, 0x05, u8(0), data()},
                                         1, data_length::special()};
constexpr command_template short_form{"short_form", "FS 06", {0x1C, 0x06, u8(0)}};
// Also matches short_form's bytes, with one literal more: 1C 06 31 05 must be read as this one
// with field 5, while 1C 06 32 leaves only short_form, with field 32.
constexpr command_template function_31{"function_31", "FS 06 1", {0x1C, 0x06, 0x31, u8(0)}};
// Both cells write field 0, so it matches only when the two bytes agree: 05 05 is one field of 5,
// 05 06 is no match.
constexpr command_template twice{"twice", "FS 07", {0x1C, 0x07, u8(0), u8(0)}};
// Two forms of one command that only the printer model tells apart.
constexpr command_template area{"area", "FS 08", {0x1C, 0x08, u8(0)}};
// Begins just like area and adds two fields, so the literals cannot decide between them; what
// follows does. In 1C 08 01 1C 06 05 the short form leaves a whole command behind it, while in 1C
// 08 01 02 03 it would leave 02 03, with which no command of this table starts.
constexpr command_template long_area{"long_area", "FS 08", {0x1C, 0x08, u8(0), u8(1), u8(2)}};
constexpr const command_template *commands[] = {
    &by_field,   &by_product, &after_length, &up_to_nul, &run_of_blocks,
    &short_form, &function_31, &twice,       &area,      &long_area};
// The shape decode_stream takes as its second argument in place of the library's own table.
constexpr tarn_cmd::table::command_family families[] = {{"rules", commands}};
} // namespace rules

TEST(CommandRules, EveryDataLengthRuleAndTheLongestLiteralPrefix) {
    // Most rows put a short command behind the one under test: it is named correctly only if the
    // length of the first was worked out to the byte. In the after_field row the length 5 less the
    // 3 fixed bytes 30 43 4B leaves the data 11 22. A length of 2 is less than those 3 and has to
    // be a fault, not a negative data length.
    const struct {
        const char *what;
        const char *stream;
        std::vector<std::string> builders; // "unknown" for unknown bytes
        std::vector<uint32_t> params;      // of the first record
        // Compared only in rows that expect no fault; elsewhere the zeros stand for nothing.
        size_t data_offset, data_length;   // of the first record
        size_t faults, warnings;
    } cases[] = {
        {"field: 2 x field 0", "1C 01 02 AA BB CC DD 1C 06 00", {"by_field", "short_form"}, {2}, 3, 4, 0, 0},
        {"field: data cut short", "1C 01 02 AA BB CC", {"by_field"}, {2}, 0, 0, 1, 0},
        {"product: 8 x 1 x 2", "1C 02 01 02 "
                                   "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
         {"by_product"}, {1, 2}, 4, 16, 0, 0},
        {"after_field: 5 = 3 fixed + 2 data", "1C 03 05 00 30 43 4B 11 22 1C 06 01",
         {"after_length", "short_form"}, {5, 0x4B}, 7, 2, 0, 0},
        {"after_field: 2 counts less than its fixed bytes", "1C 03 02 00 30 43 4B",
         {"after_length"}, {2, 0x4B}, 0, 0, 1, 0},
        // FS 03 and its next byte unknown, 05 00 unknown, 30 44 4B text, and so on.
        {"after_field: another function byte is no match", "1C 03 05 00 30 44 4B 11 22",
         {"unknown", "text", "unknown", "text"}, {}, 0, 0, 0, 0},
        {"terminated: up to the NUL", "1C 04 41 42 43 00 1C 06 02", {"up_to_nul", "short_form"},
         {}, 2, 3, 0, 0},
        {"terminated: no NUL", "1C 04 41 42 43", {"up_to_nul"}, {}, 0, 0, 1, 0},
        {"special without a reader: the rest is unknown", "1C 05 02 01 02 03 1C 06 01",
         {"run_of_blocks", "unknown"}, {2}, 0, 0, 0, 1},
        {"longest literal prefix", "1C 06 31 05", {"function_31"}, {5}, 0, 0, 0, 0},
        {"shorter prefix where the longer does not match", "1C 06 32", {"short_form"}, {0x32}, 0, 0, 0, 0},
        {"a field written twice with one value", "1C 07 05 05", {"twice"}, {5}, 0, 0, 0, 0},
        {"a field written twice with two values", "1C 07 05 06", {"unknown"}, {}, 0, 0, 0, 0},
        {"short form alone", "1C 08 01", {"area"}, {1}, 0, 0, 0, 0},
        {"long form alone", "1C 08 01 02 03", {"long_area"}, {1, 2, 3}, 0, 0, 0, 0},
        {"short form, then a command", "1C 08 01 1C 06 05", {"area", "short_form"}, {1}, 0, 0, 0, 0},
        {"long form, then a command", "1C 08 01 02 03 1C 06 05", {"long_area", "short_form"},
         {1, 2, 3}, 0, 0, 0, 0},
        {"cut short: named by the longest prefix", "1C 06", {"function_31"}, {}, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = tarn_tools::decode_stream(tarn_test::unhex(c.stream), rules::families);
        std::vector<std::string> builders;
        for (const auto &r : d.records)
            builders.push_back(r.command ? r.command->builder : r.name);
        EXPECT_EQ(builders, c.builders) << tarn_tools::format_decoded(d);
        EXPECT_EQ(d.faults.size(), c.faults) << tarn_tools::format_decoded(d);
        EXPECT_EQ(d.warnings.size(), c.warnings) << tarn_tools::format_decoded(d);
        ASSERT_FALSE(d.records.empty());
        // Unknown bytes have no fields or data to compare; the list of names above has already
        // checked such a row.
        if (d.records[0].command == nullptr) continue;
        EXPECT_EQ(d.records[0].params, c.params);
        if (c.faults == 0) {
            EXPECT_EQ(d.records[0].data_offset, c.data_offset);
            EXPECT_EQ(d.records[0].data_length, c.data_length);
        }
    }
}

} // namespace

namespace {

// tarn-decode(1) lists every command the decoder knows: each builder of every family
// after the ESC/POS name of its row.
TEST(CommandRoundTrip, TheManualListsEveryCommand) {
    std::string manual = tarn_test::read_file(TARN_SOURCE_DIR "/man/tarn-decode.1");
    // Break points and escaped backslashes as roff writes them.
    for (const std::string from : {"\\:", "\\e"}) {
        // The order of the two matters. Were \e turned into a backslash first, an escaped
        // backslash before a colon would look like a break point and be deleted.
        const std::string to = from == "\\e" ? "\\" : "";
        // The search resumes behind the replacement, so a backslash just put in is not taken
        // together with the next letter as a new escape: \ee becomes \e and stays so.
        for (size_t at = manual.find(from); at != std::string::npos; at = manual.find(from, at))
            manual.replace(at, from.size(), to), at += to.size();
    }
    // Each entry must be three whole lines: the .TP request, the mnemonic and the builder. The
    // newlines keep a name from being found as the beginning of a longer one.
    for (const auto &family : tarn_cmd::table::command_families)
        for (const command_template *t : family.commands)
            EXPECT_NE(manual.find(std::string(".TP 20\n") + t->mnemonic + "\n" + t->builder + "\n"),
                      std::string::npos)
                << family.name << ": " << t->mnemonic << " " << t->builder;
}

} // namespace
