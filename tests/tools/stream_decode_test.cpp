// The stream decoder that the end-to-end tests and the demo rely on: packets, commands,
// the faults it must report and where, its JSON listing, its picture, and tarn-decode.
#include "stream_decode.h"
#include "stream_render.h"

#include "capture.h"
#include "guarded.h"
#include "png_read.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace {

using tarn_test::unhex;
using tarn_tools::decode_stream;

const std::string setting_ce = "1B 1A 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 CE 00 01 00 F3 7B 65 B4";
const std::string class2 = "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 96";
const std::string header0 =
    "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 00 01 00 00 00 00 F2 A5 23 8F";
const std::string bitmap0 =
    "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 00 00 00 00 00 00 04 00 00 00 00 FF FF 00 9E 93 28 B9";
// A page of 2 bytes x 2 rows, sent twice (seq 00 and 01); bitmap0 is its first bitmap.
const std::string small_header0 =
    "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 02 00 02 00 00 01 00 00 00 00 A7 9B 3F 10";
const std::string small_header1 =
    "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 02 00 02 00 00 01 01 00 00 00 C2 FC 83 A8";
const std::string bitmap1 =
    "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 01 00 00 00 00 00 04 00 00 00 00 FF FF 00 E8 72 27 24";

TEST(StreamCrc, StartsTheRegisterAtZero) {
    const std::string digits = "123456789";
    EXPECT_EQ(tarn_tools::stream_crc(reinterpret_cast<const unsigned char *>(digits.data()), 9),
              0xD202D277u);
}

struct Case {
    const char *what;
    std::string stream;            // hex
    std::vector<std::string> names;
    size_t faults;
    size_t warnings;
};

TEST(DecodeStream, RecordsErrorsAndWarnings) {
    const Case cases[] = {
        {"document start, one page", setting_ce + class2 + small_header0 + bitmap0,
         {"setting CE", "class-2", "page header", "bitmap"}, 0, 0},
        {"density setting 3 and post-print packet",
         "1B 1A 01 00 01 00 00 00 00 00 07 00 00 00 02 00 01 CB 00 01 03 02 90 21 0D"
         "1B 1A 01 01 01 01 01 00 00 00 02 00 00 00 0F 00 59 82 DF C0",
         {"density setting", "post-print"}, 0, 0},
        {"bad CRC", "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 97",
         {"class-2"}, 1, 0},
        {"payload changed under its CRC",
         "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 01 56 E1 F2 96", {"class-2"}, 1, 0},
        {"length past the end", "1B 1A 01 04 02 00 00 00 00 00 FF FF 00 00 05 00", {"bitmap"}, 1, 0},
        {"header cut short", "1B 1A 01 04 02 00", {"packet"}, 1, 0},
        {"magic bytes alone", "1B 1A", {"packet"}, 1, 0},
        {"bitmap data length disagrees with packet length",
         small_header0 +
             "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 00 00 00 00 00 00 05 00 00 00 00 FF FF 00 00 00 00 00",
         {"page header", "bitmap"}, 2, 0},
        {"page header seq does not run on",
         small_header0 + bitmap0 + small_header0 + bitmap1,
         {"page header", "bitmap", "page header", "bitmap"}, 1, 0},
        {"drawer pulse, feed, form feed, cut", "1B 70 00 50 50 1B 4A FF 0C 1D 56 41 00",
         {"ESC p", "ESC J", "FF", "GS V"}, 0, 0},
        {"beeper, logo and justification",
         "1B 28 41 05 00 61 64 03 01 02 1D 28 4C 06 00 30 45 30 30 01 01 1B 61 00",
         {"ESC ( A", "GS ( L", "ESC a"}, 0, 0},
        {"speed, density, line spacing, left margin",
         "1D 45 02 1D 28 4B 02 00 31 03 1B 33 1E 1D 4C FF FF",
         {"GS E", "GS ( K", "ESC 3", "GS L"}, 0, 0},
        {"blank raster rows, then a packet", "1D 76 30 00 01 00 02 00 00 00" + class2,
         {"GS v 0", "class-2"}, 0, 0},
        {"PackBits raster, two rows of two bytes", "1D 76 30 20 02 00 02 00 FF 41 01 41 42",
         {"GS v 0"}, 0, 0},
        // Decoding goes on after the header; the rows it cannot read are read on as what
        // they are (here two printable bytes: text).
        {"PackBits run longer than its row", "1D 76 30 20 02 00 01 00 FE 41", {"GS v 0", "text"}, 1, 0},
        {"raster data cut short", "1D 76 30 00 02 00 02 00 00 00 00", {"GS v 0"}, 1, 0},
        {"character size, emphasis, line feed, staged graphics printed",
         "1D 21 11 1B 45 01 0A 1D 28 4C 02 00 30 32", {"GS !", "ESC E", "LF", "GS ( L"}, 0, 0},
        {"unknown bytes kept together", "05 06 07 1B 7F 00 1B 4A 00", {"unknown", "ESC J"}, 0, 0},
        {"command cut short", "1B 70 00 50", {"ESC p"}, 1, 0},
        {"control, card reader, head and version commands",
         "1B 40 1D 49 41 1B 4D 53 00 07 02 53 1A 01 30 03 79 1B 4E 13 00 00 05 00 84 00 00 08"
         "1E 1E 1E 1B 4D 43 04 1C 67 32 00 00 00 00 00 50 00",
         {"ESC @", "GS I 65", "head enable", "smart card GET CHALLENGE", "USB control 1",
          "card reader track 1", "card reader off", "FS g 2"},
         0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decode_stream(unhex(c.stream));
        std::vector<std::string> names;
        size_t covered = 0;
        for (const auto &r : d.records) {
            names.push_back(r.name);
            covered += r.size;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(covered, d.bytes) << "records must cover the stream";
        EXPECT_EQ(d.faults.size(), c.faults) << tarn_tools::format_decoded(d);
        EXPECT_EQ(d.warnings.size(), c.warnings) << tarn_tools::format_decoded(d);
    }
}

TEST(DecodeStream, PageFieldsAndBitmapData) {
    const std::string header1 = // second page header of a job, post-print flag 04
        "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 04 01 01 00 00 00 81 80 0E AC";
    const std::string stream = unhex(small_header0 + bitmap0 + header1);
    const auto d = decode_stream(stream);
    // The second header's bitmap is missing; the first page is sound.
    ASSERT_EQ(d.faults.size(), 1u) << tarn_tools::format_decoded(d);
    EXPECT_EQ(d.faults[0].offset, 66u);
    ASSERT_EQ(d.records.size(), 3u);
    EXPECT_EQ(d.page_headers, 2);
    EXPECT_EQ(d.bitmaps, 1);
    EXPECT_EQ(d.packets, 3);
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.records[0].bytes_per_line, 2u);
    EXPECT_EQ(d.records[0].rows, 2u);
    EXPECT_EQ(d.records[2].bytes_per_line, 72u);
    EXPECT_EQ(d.records[2].rows, 100u);
    EXPECT_EQ(d.records[2].seq, 1);
    const auto &bitmap = d.records[1];
    EXPECT_EQ(bitmap.seq, 0);
    EXPECT_EQ(tarn_test::hex(stream.substr(bitmap.data_offset, bitmap.data_length)), "00 ff ff 00");
}

// One line per record: its name, then for text its characters, for a command its fields.
std::vector<std::string> summarised(const tarn_tools::decoded &d) {
    std::vector<std::string> out;
    for (const auto &r : d.records) {
        std::string line = r.name;
        if (r.type == tarn_tools::record::kind::text) line += " \"" + r.text + "\" " + r.encoding;
        if (r.type == tarn_tools::record::kind::unknown) line += " " + r.detail;
        if (r.command) {
            line += " [";
            for (size_t i = 0; i < r.params.size(); ++i) {
                if (i) line += ' ';
                line += std::to_string(r.params[i]);
            }
            line += "]";
        }
        out.push_back(line);
    }
    return out;
}

// What generic generators send: text between the commands, decoded by the code page or
// Kanji mode in force; GS V by its mode; the Kanji commands and the extended bar codes.
TEST(DecodeStream, TextAndTheCommandsOfGenericGenerators) {
    const struct {
        const char *what;
        std::string stream;
        std::vector<std::string> records;
    } cases[] = {
        {"text ends at a command", "48 69 0A 21",
         {"text \"Hi\" PC437", "LF []", "text \"!\" PC437"}},
        {"GS V function A takes no count: text follows", "1D 56 01 41 0A",
         {"GS V [1]", "text \"A\" PC437", "LF []"}},
        {"GS V 00 before a line feed", "1D 56 00 0A", {"GS V [0]", "LF []"}},
        {"GS V 30 and 31", "1D 56 30 1D 56 31", {"GS V [48]", "GS V [49]"}},
        {"GS V function B counts its feed", "1D 56 42 0A 41", {"GS V [66 10]", "text \"A\" PC437"}},
        {"GS V functions C and D", "1D 56 61 05 1D 56 68 0A",
         {"GS V [97 5]", "GS V [104 10]"}},
        {"GS V of an unknown mode", "1D 56 43 41", {"unknown 1d 56", "text \"CA\" PC437"}},
        {"DataBar with 13 digits: the count 0D is no CR",
         "1D 6B 4B 0D 30 31 32 33 34 35 36 37 38 39 30 31 32 0A", {"GS k B [75 13]", "LF []"}},
        {"GS1-128 and Code 128 automatic", "1D 6B 4A 02 31 32 1D 6B 4F 01 41",
         {"GS k B [74 2]", "GS k B [79 1]"}},
        {"Kanji underline, spacing, font and code system",
         "1C 2D 01 1C 53 00 02 1C 28 41 02 00 30 01 1C 43 01",
         {"FS - [1]", "FS S [0 2]", "FS ( A [1]", "FS C [1]"}},
        // ESC 4 is no ESC/POS command: listed as unknown with the byte that names it.
        {"ESC 4 stays unknown", "1B 34 01 41", {"unknown 1b 34 01", "text \"A\" PC437"}},
        {"code pages", "1B 74 00 C4 B3 1B 74 13 D5 1B 74 11 8F E0 A8 1B 74 10 80 E9",
         {"ESC t [0]", "text \"─│\" PC437", "ESC t [19]", "text \"€\" PC858", "ESC t [17]",
          "text \"При\" PC866", "ESC t [16]", "text \"€é\" WPC1252"}},
        {"the Katakana page's line graphics", "1B 74 01 9C 95 9D B1",
         {"ESC t [1]", "text \"╭─╮ｱ\" Katakana"}},
        {"a code page of no table", "1B 74 63 41 E0", {"ESC t [99]", "text \"A\xEF\xBF\xBD\" unknown"}},
        {"the GS ( E form of the code table",
         "1D 28 45 03 00 01 49 4E 1D 28 45 04 00 05 08 11 00 1D 28 45 02 00 06 08 "
         "1D 28 45 04 00 02 4F 55 54 8F",
         {"GS ( E []", "GS ( E [17]", "GS ( E []", "GS ( E []", "text \"П\" PC866"}},
        {"international character set", "1B 52 03 23 24 1B 52 02 7B 7D",
         {"ESC R [3]", "text \"£$\" PC437", "ESC R [2]", "text \"äü\" PC437"}},
        {"Kanji mode: GB18030, ASCII between", "1C 26 D6 D0 41 CE C4 81 30 8A 32 1C 2E D6",
         {"FS & []", "text \"中A文å\" GB18030", "FS . []", "text \"╓\" PC437"}},
        {"Kanji mode: a lead byte cut short by the end", "1C 26 D6",
         {"FS & []", "text \"\xEF\xBF\xBD\" GB18030"}},
        {"ESC @ resets the code page and Kanji mode", "1B 74 11 1C 26 1B 40 8F",
         {"ESC t [17]", "FS & []", "ESC @ []", "text \"Å\" PC437"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decode_stream(unhex(c.stream));
        EXPECT_EQ(summarised(d), c.records) << tarn_tools::format_decoded(d);
        EXPECT_TRUE(d.ok()) << tarn_tools::format_decoded(d);
    }
}

// Text and unknown bytes come in records of at most max_text_record and
// max_unknown_record bytes; a wide character is not split.
TEST(DecodeStream, LongRunsOfTextAndUnknownBytes) {
    const std::string text(tarn_tools::max_text_record + 10, 'x');
    const std::string unknown(tarn_tools::max_unknown_record + 1, '\x01');
    auto d = decode_stream(text + unknown);
    ASSERT_EQ(d.records.size(), 4u);
    EXPECT_EQ(d.records[0].size, tarn_tools::max_text_record);
    EXPECT_EQ(d.records[1].text, "xxxxxxxxxx");
    EXPECT_EQ(d.records[2].size, tarn_tools::max_unknown_record);
    EXPECT_EQ(d.records[3].size, 1u);
    EXPECT_EQ(d.text_bytes, text.size());
    EXPECT_EQ(d.unknown_bytes, unknown.size());

    std::string kanji = unhex("1C 26") + std::string(tarn_tools::max_text_record - 1, 'y') + unhex("D6 D0");
    d = decode_stream(kanji);
    ASSERT_EQ(d.records.size(), 3u);
    EXPECT_EQ(d.records[1].size, tarn_tools::max_text_record - 1);
    EXPECT_EQ(d.records[2].text, "中");
    ASSERT_EQ(d.records[2].characters.size(), 1u);
    EXPECT_TRUE(d.records[2].characters[0].wide);
}

TEST(TarnDecode, ExitStatusAndExtraction) {
    tarn_test::TempDir dir;
    const std::string good = dir.file("good.bin");
    const std::string bad = dir.file("bad.bin");
    tarn_test::write_file(good, unhex(setting_ce + small_header0 + bitmap0 + "1B 70 00 50 50"));
    tarn_test::write_file(bad, unhex(header0.substr(0, header0.size() - 2) + "8E"));
    const std::string tool = TARN_BINARY_DIR "/tools/tarn-decode";

    auto r = tarn_test::run_process({tool, "--extract", dir.path(), good});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("summary: 1 pages, 1 bitmap packets, 3 packets, 1 commands"), std::string::npos)
        << r.out;
    EXPECT_EQ(tarn_test::hex(tarn_test::read_file(dir.file("bitmap-001.bin"))), "00 ff ff 00");

    r = tarn_test::run_process({tool, bad});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("bad CRC"), std::string::npos) << r.err;

    r = tarn_test::run_process({tool, dir.file("missing.bin")});
    EXPECT_EQ(r.status, 2);
    r = tarn_test::run_process({tool});
    EXPECT_EQ(r.status, 2);
}

// A packet sealed with the stream's CRC, computed here with zlib itself: for streams that
// the tests damage on purpose or that no filter run writes.
std::string sealed(const std::string &header_and_payload_hex) {
    std::string p = unhex(header_and_payload_hex);
    const uLong crc = crc32(0xffffffffUL, reinterpret_cast<const Bytef *>(p.data()) + 2,
                            uInt(p.size() - 2));
    for (int i = 0; i < 4; ++i) p += char(crc >> (8 * i) & 0xff);
    return tarn_test::hex(p);
}

std::string page_header(unsigned seq) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", seq);
    return sealed(std::string("1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 02 00 02 00 00 01 ") +
                  b + " 00 00 00");
}

std::string bitmap(unsigned seq) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", seq);
    return sealed(std::string("1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 ") + b +
                  " 00 00 00 00 00 04 00 00 00 00 FF FF 00");
}

// A bitmap packet of `length` data bytes (all 00), for pages of any size.
std::string bitmap_of(unsigned seq, uint32_t length) {
    std::string head = unhex("1B 1A 01 04 02 00 00 00 00 00");
    auto le32 = [](uint32_t v) {
        std::string b;
        for (int i = 0; i < 4; ++i) b += char(v >> (8 * i) & 0xff);
        return b;
    };
    head += le32(length + 12) + unhex("05 00") + char(seq) + std::string(5, '\0') + le32(length) +
            std::string(length, '\0');
    return sealed(tarn_test::hex(head));
}

// Changes the byte at `offset` of a hex stream to `value`.
std::string with_byte(const std::string &hex_stream, size_t offset, unsigned char value) {
    std::string bytes = unhex(hex_stream);
    bytes[offset] = char(value);
    return tarn_test::hex(bytes);
}

// A sound job: settings, two copies of a 2 x 2 page, a drawer pulse. Offsets: setting CE
// 0, class-2 25, page header 47, bitmap 79, page header 113, bitmap 145, pulse 179.
const std::string job = setting_ce + class2 + small_header0 + bitmap0 + small_header1 + bitmap1 +
                        "1B 70 00 50 50";

TEST(DecodeStream, EachFaultAtTheOffsetOfItsByte) {
    const struct {
        const char *what;
        std::string stream;
        std::vector<size_t> offsets; // of every fault, in stream order
    } cases[] = {
        {"sound job", job, {}},
        {"flipped CRC byte of the second page header", with_byte(job, 144, 0x57), {141}},
        {"payload byte changed under the CRC of the first bitmap", with_byte(job, 109, 0x01), {109}},
        {"packet cut short in the second bitmap", tarn_test::hex(unhex(job).substr(0, 160)), {145}},
        {"bitmap packet missing after the first page header",
         setting_ce + class2 + small_header0 + small_header1 + bitmap1, {47}},
        {"bitmap packet missing at the end", small_header0 + bitmap0 + small_header1, {66}},
        {"bitmap packet without its page header", small_header0 + bitmap0 + bitmap1, {66}},
        // The length is under the CRC too.
        {"page header length field 0F", with_byte(job, 123, 0x0F), {123, 141}},
        {"bitmap length field one too long", with_byte(job, 89, 0x11), {89, 109}},
        {"page header seq skips 01", page_header(0) + bitmap(0) + page_header(2) + bitmap(1),
         {90}},
        {"bitmap seq skips 01", page_header(0) + bitmap(0) + page_header(1) + bitmap(2), {114}},
        {"both counters wrap from FF to 00", page_header(0xFF) + bitmap(0xFF) + page_header(0) + bitmap(0), {}},
        {"bitmap carries 4 bytes, its page header says 72 x 100", header0 + bitmap0, {54}},
        // Longer than its page header says: one row more, and 65536 rows more (the header
        // holds the low 16 bits of the height, but no page has more than 65535 rows).
        {"bitmap of 3 rows, its page header says 2 x 2", small_header0 + bitmap_of(0, 6), {54}},
        {"bitmap of 65538 rows, its page header says 2 x 2", small_header0 + bitmap_of(0, 2 * 65538), {54}},
        {"bitmap of 1 row, its page header says 2 x 2", small_header0 + bitmap_of(0, 2), {54}},
        {"bitmap of 2 x 2 made with the same helper", small_header0 + bitmap_of(0, 4), {}},
        {"protocol byte 02", sealed("1B 1A 02 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00"), {2}},
        {"unknown packet class 07", sealed("1B 1A 01 07 01 00 00 00 00 00 01 00 00 00 00"), {3}},
        {"damaged magic", class2 + with_byte(setting_ce, 1, 0x1B), {22}},
        {"command cut short at the end", job + "1B 28 41 05 00 61", {184}},
        {"user-defined characters: a pattern cut short", job + "1B 26 03 41 42 01 11 12 13 02 21",
         {184}},
        {"NV bit images: the second image header cut short", job + "1C 71 02 01 00 01 00 "
         "A0 A1 A2 A3 A4 A5 A6 A7 01 00", {184}},
        {"NV bit images: the second image header one byte short", job + "1C 71 02 01 00 01 00 "
         "A0 A1 A2 A3 A4 A5 A6 A7 01 00 01", {184}},
    };
    tarn_test::TempDir dir;
    const std::string tool = TARN_BINARY_DIR "/tools/tarn-decode";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The stream ends where an unreadable page begins: a read past its end stops the test.
        const std::string bytes = unhex(c.stream);
        tarn_guard::before_unreadable_page guarded(bytes.data(), bytes.size());
        const auto d = decode_stream(std::string_view(guarded.as<const char>(), guarded.size()));
        std::vector<size_t> offsets;
        for (const auto &f : d.faults) offsets.push_back(f.offset);
        EXPECT_EQ(offsets, c.offsets) << tarn_tools::format_decoded(d);

        // The tool: exit status 1 and one line per fault on standard error.
        tarn_test::write_file(dir.file("stream.bin"), unhex(c.stream));
        const auto r = tarn_test::run_process({tool, dir.file("stream.bin")});
        EXPECT_EQ(r.status, c.offsets.empty() ? 0 : 1) << r.out << r.err;
        for (size_t offset : c.offsets)
            EXPECT_NE(r.err.find("tarn-decode: offset " + std::to_string(offset) + ": "),
                      std::string::npos)
                << r.err;
    }
}

TEST(TarnDecode, JsonListingParses) {
    tarn_test::TempDir dir;
    // A sound page, then a bad CRC, unknown bytes and a command.
    tarn_test::write_file(dir.file("stream.bin"),
                          unhex(small_header0 + bitmap0 + with_byte(class2, 21, 0x00) +
                                "05 06 1B 70 00 50 50"));
    const auto r = tarn_test::run_process(
        {TARN_BINARY_DIR "/tools/tarn-decode", "--json", dir.file("stream.bin")});
    EXPECT_EQ(r.status, 1) << r.err;
    tarn_test::ProcessOptions feed;
    feed.stdin_data = r.out;
    const auto py = tarn_test::run_process(
        {TARN_PYTHON3, "-c",
         "import json, sys\n"
         "d = json.load(sys.stdin)\n"
         "print(len(d['records']), [r['type'] for r in d['records']])\n"
         "print([(f['offset'], f['what'].split(':')[0]) for f in d['faults']])\n"
         "print(d['records'][4]['builder'], d['records'][4]['params'])\n"
         "print(d['records'][1]['data_offset'], d['records'][1]['data_length'])\n"
         "s = d['summary']\n"
         "print(s['pages'], s['packets'], s['commands'], s['unknown_bytes'], s['faults'], s['sound'])\n"
         "print(round(s['seconds_at_115200_baud'] * 11520), round(s['seconds_on_usb_full_speed'] * 1216000))\n"},
        feed);
    ASSERT_EQ(py.status, 0) << py.err << r.out;
    EXPECT_EQ(py.out,
              "5 ['packet', 'packet', 'packet', 'unknown', 'command']\n"
              "[(84, 'class-2')]\n"
              "tarn_cmd_generate_pulse [0, 80, 80]\n"
              "58 4\n"
              "1 3 1 2 1 False\n"
              "95 95\n");
}

// The tool lists records as it decodes them, without keeping them: its listing and its
// JSON are those of the stream decoded whole.
TEST(TarnDecode, ListingWrittenWhileDecodingIsTheWholeListing) {
    tarn_test::TempDir dir;
    const std::string stream = unhex(job + "05 06 41 42" + with_byte(class2, 21, 0x00) + "1B 26 03 41 42 01 11");
    tarn_test::write_file(dir.file("stream.bin"), stream);
    const auto d = decode_stream(stream);
    const std::string tool = TARN_BINARY_DIR "/tools/tarn-decode";
    auto r = tarn_test::run_process({tool, dir.file("stream.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, tarn_tools::format_decoded(d));
    r = tarn_test::run_process({tool, "--json", dir.file("stream.bin")});
    EXPECT_EQ(r.out, tarn_tools::format_json(d));

    size_t seen = 0;
    const auto streamed = tarn_tools::decode_stream(stream, [&](const tarn_tools::record &rec, size_t i) {
        ASSERT_LT(i, d.records.size());
        EXPECT_EQ(i, seen++);
        EXPECT_EQ(rec.offset, d.records[i].offset);
        EXPECT_EQ(tarn_tools::format_record(rec), tarn_tools::format_record(d.records[i]));
    });
    EXPECT_EQ(seen, d.records.size());
    EXPECT_TRUE(streamed.records.empty());
    EXPECT_EQ(tarn_tools::format_tail(streamed), tarn_tools::format_tail(d));
}

// The summary's times on the wire: 10 bits a byte at 115,200 baud, and USB full speed's
// bulk transfers of 19 x 64 bytes a millisecond. 57,637 bytes (the demo receipt on the
// packet path) take 5.00 s on the serial line and 47.4 ms on USB. From 100 ms on, whole
// milliseconds: "100 ms", never "100. ms".
TEST(DecodeStream, SummaryGivesTheTimeOnTheWire) {
    const struct {
        size_t bytes;
        const char *times;
    } cases[] = {
        {0, "0.00 ms at 115,200 baud, 0.00 ms on USB full speed"},
        {1, "0.0868 ms at 115,200 baud, 0.000822 ms on USB full speed"},
        {1153, "100 ms at 115,200 baud, 0.948 ms on USB full speed"},
        {11519, "1000 ms at 115,200 baud, 9.47 ms on USB full speed"},
        {11520, "1.00 s at 115,200 baud, 9.47 ms on USB full speed"},
        {121600, "10.6 s at 115,200 baud, 100 ms on USB full speed"},
        {14294, "1.24 s at 115,200 baud, 11.8 ms on USB full speed"},
        {57637, "5.00 s at 115,200 baud, 47.4 ms on USB full speed"},
        {1216000, "106 s at 115,200 baud, 1.00 s on USB full speed"},
        {100000000, "2.4 h at 115,200 baud, 82.2 s on USB full speed"},
    };
    for (const auto &c : cases) {
        tarn_tools::decoded d;
        d.bytes = c.bytes;
        const std::string line = tarn_tools::format_summary(d);
        EXPECT_EQ(line.substr(line.find("; ") + 2), std::string(c.times) + "\n") << c.bytes;
    }
}

// A stream of more faults than are listed: all are counted, the first ones listed.
TEST(TarnDecode, FaultsBeyondTheListedOnesAreCounted) {
    std::string stream;
    const std::string bad_crc = unhex(with_byte(class2, 21, 0x00));
    const size_t n = tarn_tools::max_listed_faults + 50;
    for (size_t i = 0; i < n; ++i) stream += bad_crc;
    const auto d = decode_stream(stream);
    EXPECT_EQ(d.fault_count, n);
    ASSERT_EQ(d.faults.size(), tarn_tools::max_listed_faults);
    EXPECT_EQ(d.faults.back().offset, (tarn_tools::max_listed_faults - 1) * bad_crc.size() + 18);
    EXPECT_FALSE(d.ok());
    EXPECT_NE(tarn_tools::format_summary(d).find(std::to_string(n) + " faults"), std::string::npos);

    // The page checks' faults are counted past the listed ones too: bitmaps whose
    // sequence runs on, each without its page header, one fault each.
    std::string bitmaps;
    for (size_t i = 0; i < n; ++i) bitmaps += unhex(bitmap(unsigned(i & 0xFF)));
    const auto pages = decode_stream(bitmaps);
    EXPECT_EQ(pages.fault_count, n);
    ASSERT_EQ(pages.faults.size(), tarn_tools::max_listed_faults);
    EXPECT_EQ(pages.faults.back().offset, (tarn_tools::max_listed_faults - 1) * unhex(bitmap(0)).size());
    EXPECT_EQ(pages.faults.back().what, "bitmap: no page header comes before it");

    tarn_test::TempDir dir;
    tarn_test::write_file(dir.file("stream.bin"), stream);
    const auto r = tarn_test::run_process({TARN_BINARY_DIR "/tools/tarn-decode", "--quiet", dir.file("stream.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tarn-decode: 50 more faults not listed"), std::string::npos);
}

// A picture that PNG readers would refuse (a raster wider than 1,000,000 dots) is refused
// before anything is written: no file appears, and one that was there stays as it was.
TEST(TarnDecode, PictureTooWideLeavesNoFile) {
    tarn_test::TempDir dir;
    // GS v 0, double width: 65535 bytes x 8 dots x 2 = 1,048,560 dots across.
    tarn_test::write_file(dir.file("wide.bin"), unhex("1D 76 30 01 FF FF 01 00") + std::string(65535, '\0'));
    const std::string tool = TARN_BINARY_DIR "/tools/tarn-decode";
    auto r = tarn_test::run_process({tool, "--quiet", "--png", dir.file("new.png"), dir.file("wide.bin")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("1048576 x 1 pixels"), std::string::npos) << r.err;
    tarn_test::write_file(dir.file("old.png"), "earlier picture");
    r = tarn_test::run_process({tool, "--quiet", "--png", dir.file("old.png"), dir.file("wide.bin")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tarn_test::read_file(dir.file("old.png")), "earlier picture");
    // Nothing else was left in the directory either.
    r = tarn_test::run_process({"/bin/ls", "-A", dir.path()});
    EXPECT_EQ(r.out, "old.png\nwide.bin\n");
}

// The picture of a stream with every kind of thing on the paper.
TEST(TarnDecode, PictureOfPagesRasterFeedsCutsAndMarks) {
    const std::string stream =
        small_header0 + bitmap0 +        // page 16 x 2: row 0 00 FF, row 1 FF 00
        "1B 4A 03" +                     // feed 3 dots
        "1D 4C 08 00" +                  // left margin 8 dots
        "1D 76 30 20 01 00 02 00 00 81 00 0F" + // PackBits, 1 byte x 2 rows: 81, then 0F
        "1D 4C 00 00" +                  // no left margin
        "1D 76 30 01 01 00 01 00 C0" +   // double width: C0 = 4 dots
        "1B 70 00 50 50" +               // drawer pulse: a mark in the margin
        "1D 56 41 02" +                  // feed 2 dots, then a cut
        "1D 28 4C 06 00 30 45 30 30 01 01" + // NV logo from the printer: a labelled box
        "1B 2A 21 03 00 01 02 03 80 00 00 FF FF FF"; // ESC *, 24-dot double: 3 x 24 dots
    tarn_test::TempDir dir;
    tarn_test::write_file(dir.file("stream.bin"), unhex(stream));
    const auto r = tarn_test::run_process({TARN_BINARY_DIR "/tools/tarn-decode", "--width", "16", "--png",
                                           dir.file("picture.png"), dir.file("stream.bin")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    tarn_test::PngImage png;
    std::string error;
    ASSERT_TRUE(tarn_test::read_png(dir.file("picture.png"), png, error)) << error;

    const tarn_test::Rgb white{255, 255, 255}, black{0, 0, 0}, red{220, 0, 0},
        green{0, 160, 0}, margin{235, 235, 235}, box{215, 215, 215}, ink{80, 80, 80};
    // Paper 16 dots wide and a margin of 16; rows: page 0-1, feed 2-4, raster 5-6, raster
    // 7, feed 8-9, cut 10-18 (dashes on rows 13 and 14), box 19-66, bit image 67-90 (its
    // line, printed at the end of the stream).
    ASSERT_EQ(png.width, 32u);
    ASSERT_EQ(png.height, 91u);
    auto row = [&](uint32_t y, uint32_t from, uint32_t to) {
        std::string bits;
        for (uint32_t x = from; x < to; ++x) {
            const auto p = png.at(x, y);
            bits += p == black ? '#' : p == white ? '.' : p == red ? 'r' : '?';
        }
        return bits;
    };
    EXPECT_EQ(row(0, 0, 16), "........########");
    EXPECT_EQ(row(1, 0, 16), "########........");
    for (uint32_t y = 2; y < 5; ++y) EXPECT_EQ(row(y, 0, 16), "................") << y;
    EXPECT_EQ(row(5, 0, 16), "........#......#");
    EXPECT_EQ(row(6, 0, 16), "............####");
    EXPECT_EQ(row(7, 0, 16), "####............");
    EXPECT_EQ(row(8, 0, 16), "................");
    EXPECT_EQ(row(12, 0, 16), "................");
    EXPECT_EQ(row(13, 0, 16), "rrrrrrrr....rrrr");
    EXPECT_EQ(row(14, 0, 16), "rrrrrrrr....rrrr");
    // The pulse mark beside the row where it came, in the margin.
    EXPECT_EQ(png.at(16, 8), margin);
    EXPECT_EQ(png.at(19, 8), green);
    EXPECT_EQ(png.at(28, 17), green);
    EXPECT_EQ(png.at(29, 8), margin);
    // The box: border, fill.
    EXPECT_EQ(png.at(0, 19), ink);
    EXPECT_EQ(png.at(15, 66), ink);
    EXPECT_EQ(png.at(1, 20), box);
    // The bit image's three columns, a dot a bit, most significant bit at the top:
    // 01 02 03, then 80 00 00, then FF FF FF.
    EXPECT_EQ(row(67, 0, 4), ".##.");
    EXPECT_EQ(row(74, 0, 4), "#.#.");
    EXPECT_EQ(row(81, 0, 4), "#.#.");
    EXPECT_EQ(row(82, 0, 4), "..#.");
    EXPECT_EQ(row(89, 0, 4), "#.#.");
    EXPECT_EQ(row(90, 0, 4), "#.#.");
}

TEST(TarnDecode, UsageAndFileErrors) {
    tarn_test::TempDir dir;
    tarn_test::write_file(dir.file("stream.bin"), unhex(job));
    const std::string tool = TARN_BINARY_DIR "/tools/tarn-decode";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{dir.file("stream.bin")}, 0},
        {{"--quiet", dir.file("stream.bin")}, 0},
        {{"--json", dir.file("stream.bin")}, 0},
        {{"--bogus", dir.file("stream.bin")}, 2},
        {{dir.file("stream.bin"), dir.file("stream.bin")}, 2},
        {{"--png"}, 2},
        {{"--png", dir.file("no/such/dir/x.png"), dir.file("stream.bin")}, 2},
        {{"--png", "/dev/full", dir.file("stream.bin")}, 2}, // a full disk
        {{"--width", "0", dir.file("stream.bin")}, 2},
        {{"--width", "999985", dir.file("stream.bin")}, 2},
        {{"--width", "80mm", dir.file("stream.bin")}, 2},
        {{"--kanji", "--width", "384", dir.file("stream.bin")}, 0},
        {{"--extract", dir.file("no/such/dir"), dir.file("stream.bin")}, 2},
        {{dir.path()}, 2},
    };
    // "-" reads standard input.
    tarn_test::ProcessOptions in;
    in.stdin_data = unhex(job);
    const auto piped = tarn_test::run_process({tool, "--quiet", "-"}, in);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "summary: 2 pages, 2 bitmap packets, 6 packets, 1 commands, 0 text bytes, "
                         "0 unknown bytes, 184 bytes, 0 faults; 16.0 ms at 115,200 baud, 0.151 ms on "
                         "USB full speed\n");
    for (const auto &c : cases) {
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = tarn_test::run_process(argv);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
        if (c.status == 2) {
            EXPECT_FALSE(r.err.empty());
        }
    }
}

// A stream handed over piece by piece decodes to the records of the whole stream, each
// as soon as the bytes that decide it are there.
TEST(StreamDecoder, PiecesGiveTheRecordsOfTheWholeStream) {
    const std::string stream =
        unhex(job + "48 65 6C 6C 6F 0A 1B 74 11 8F E0 1C 26 D6 D0 81 30 81 30 1C 2E 1D 56 00 0A"
                    "1D 6B 4B 0D 30 31 32 33 34 35 36 37 38 39 30 31 32 05 06 1B 34 1B 26 03 41 42 01 11" +
              with_byte(class2, 21, 0x00) + "1D 56 41") +
        std::string(5000, 'z');
    const auto whole = decode_stream(stream);
    for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), stream.size()}) {
        SCOPED_TRACE(piece);
        std::vector<std::string> lines;
        std::vector<std::string> texts;
        tarn_tools::stream_decoder decoder([&](const tarn_tools::record &r, size_t i) {
            EXPECT_EQ(i, lines.size());
            EXPECT_EQ(r.bytes, std::string_view(stream).substr(r.offset, r.size));
            lines.push_back(tarn_tools::format_record(r));
        });
        for (size_t at = 0; at < stream.size(); at += piece) decoder.feed(stream.substr(at, piece));
        const auto d = decoder.finish();
        std::vector<std::string> expected;
        for (const auto &r : whole.records) expected.push_back(tarn_tools::format_record(r));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(tarn_tools::format_tail(d), tarn_tools::format_tail(whole));
    }
    // A record goes out once its bytes are there: the line feed before the last bytes.
    size_t seen = 0;
    tarn_tools::stream_decoder decoder([&](const tarn_tools::record &, size_t) { ++seen; });
    decoder.feed(unhex("48 69 0A 1B"));
    EXPECT_EQ(seen, 2u); // "Hi" and LF; 1B waits for what follows it
    decoder.feed(unhex("40"));
    EXPECT_EQ(seen, 2u); // 1B 40 could still be a packet whose magic is damaged
    decoder.feed(unhex("41"));
    EXPECT_EQ(seen, 3u);
    decoder.finish();
    EXPECT_EQ(seen, 4u);
}

} // namespace
