// The stream decoder that the end-to-end tests and the demo rely on: packets, commands,
// and the faults it must report.
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarn_test::unhex;
using tarn_tools::decode_stream;

// The strings are joined without a space between them, so `unhex` has to pair the digits across
// the seam: "B4" and "1B" meet as "B41B".
const std::string setting_ce = "1B 1A 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 CE 00 01 00 F3 7B 65 B4";
const std::string class2 = "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 96";
const std::string header0 =
    "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 00 01 00 00 00 00 F2 A5 23 8F";
const std::string bitmap0 =
    "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 00 00 00 00 00 00 04 00 00 00 00 FF FF 00 9E 93 28 B9";

// The usual CRC-32, with its register starting at all ones, gives CBF43926 for these nine digits,
// so this value tells the two starts apart.
TEST(StreamCrc, StartsTheRegisterAtZero) {
    const std::string digits = "123456789";
    EXPECT_EQ(tarn_tools::stream_crc(reinterpret_cast<const unsigned char *>(digits.data()), 9),
              0xD202D277u);
}

// `names` lists the expected records in stream order, while errors and warnings are compared by
// count only, so a changed message does not break a case.
struct Case {
    const char *what;
    std::string stream;            // hex
    std::vector<std::string> names;
    size_t errors;
    size_t warnings;
};

TEST(DecodeStream, RecordsErrorsAndWarnings) {
    // A packet that cannot be framed is recorded as plain "packet"; one that is framed but wrong
    // keeps its name and adds an error. A sequence jump is only a warning. In the PackBits cases,
    // FF 41 stands for 41 twice and 01 41 42 for two literal bytes, which fills two rows of two
    // bytes; FE 41 would put three bytes in a row of two.
    const Case cases[] = {
        {"document start, one page", setting_ce + class2 + header0 + bitmap0,
         {"setting CE", "class-2", "page header", "bitmap"}, 0, 0},
        {"density setting 3 and post-print packet",
         "1B 1A 01 00 01 00 00 00 00 00 07 00 00 00 02 00 01 CB 00 01 03 02 90 21 0D"
         "1B 1A 01 01 01 01 01 00 00 00 02 00 00 00 0F 00 59 82 DF C0",
         {"density setting", "post-print"}, 0, 0},
        {"bad CRC", "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 97",
         {"class-2"}, 1, 0},
        {"payload changed under its CRC",
         "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 01 56 E1 F2 96", {"class-2"}, 1, 0},
        {"length past the end", "1B 1A 01 04 02 00 00 00 00 00 FF FF 00 00 05 00", {"packet"}, 1, 0},
        {"header cut short", "1B 1A 01 04 02 00", {"packet"}, 1, 0},
        {"magic bytes alone", "1B 1A", {"packet"}, 1, 0},
        {"bitmap data length disagrees with packet length",
         "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 00 00 00 00 00 00 05 00 00 00 00 FF FF 00 00 00 00 00",
         {"bitmap"}, 1, 0},
        {"page header seq jumps", header0 + header0, {"page header", "page header"}, 0, 1},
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
        {"PackBits run longer than its row", "1D 76 30 20 02 00 01 00 FE 41", {"GS v 0"}, 1, 0},
        {"raster data cut short", "1D 76 30 00 02 00 02 00 00 00 00", {"GS v 0"}, 1, 0},
        {"character size, emphasis, line feed, staged graphics printed",
         "1D 21 11 1B 45 01 0A 1D 28 4C 02 00 30 32", {"GS !", "ESC E", "LF", "GS ( L"}, 0, 0},
        {"unknown bytes kept together", "55 66 77 1B 7F 00 1B 4A 00", {"unknown", "ESC J"}, 0, 0},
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
        // Adding up the record sizes shows that no byte is dropped, even after a fault. In the
        // case with unknown bytes, 6 bytes in one record and 3 for ESC J make the stream's 9.
        size_t covered = 0;
        for (const auto &r : d.records) {
            names.push_back(r.name);
            covered += r.size;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(covered, d.bytes) << "records must cover the stream";
        EXPECT_EQ(d.errors.size(), c.errors) << tarn_tools::format_decoded(d);
        EXPECT_EQ(d.warnings.size(), c.warnings) << tarn_tools::format_decoded(d);
    }
}

// Page headers and bitmaps are numbered separately: the stream runs header 00, bitmap 00, header
// 01 and must give no warning.
TEST(DecodeStream, PageFieldsAndBitmapData) {
    const std::string header1 = // second page header of a job, post-print flag 04
        "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 04 01 01 00 00 00 81 80 0E AC";
    const std::string stream = unhex(header0 + bitmap0 + header1);
    const auto d = decode_stream(stream);
    ASSERT_TRUE(d.ok()) << tarn_tools::format_decoded(d);
    // This has to be an ASSERT, since the lines below index the records up to 2.
    ASSERT_EQ(d.records.size(), 3u);
    EXPECT_EQ(d.page_headers, 2);
    EXPECT_EQ(d.bitmaps, 1);
    EXPECT_EQ(d.packets, 3);
    EXPECT_TRUE(d.warnings.empty());
    // Both sizes are little-endian in the packet: 48 00 is 72 and 64 00 is 100.
    EXPECT_EQ(d.records[0].bytes_per_line, 72u);
    EXPECT_EQ(d.records[0].rows, 100u);
    EXPECT_EQ(d.records[2].seq, 1);
    const auto &bitmap = d.records[1];
    EXPECT_EQ(bitmap.seq, 0);
    // `data_offset` counts from the start of the whole stream, not of the packet. Here the data
    // starts at 32 bytes of header packet plus 26 bytes ahead of the bitmap's data, which is 58.
    EXPECT_EQ(tarn_test::hex(stream.substr(bitmap.data_offset, bitmap.data_length)), "00 ff ff 00");
}

// The tool is run as a process of its own. Its exit status is 0 for a stream without faults, 1 for
// one with errors, and 2 when there is no stream to decode, because the file is missing or no
// argument was given.
TEST(TarnDecode, ExitStatusAndExtraction) {
    tarn_test::TempDir dir;
    const std::string good = dir.file("good.bin");
    const std::string bad = dir.file("bad.bin");
    // Three packets (setting, page header, bitmap) and one drawer pulse, which the summary line
    // counts as a command.
    tarn_test::write_file(good, unhex(setting_ce + header0 + bitmap0 + "1B 70 00 50 50"));
    // The last two hex digits, 8F, are cut off and replaced by 8E, so only the final CRC byte is
    // wrong.
    tarn_test::write_file(bad, unhex(header0.substr(0, header0.size() - 2) + "8E"));
    // TARN_BINARY_DIR has to be a string literal, as the compiler joins it to the path that
    // follows.
    const std::string tool = TARN_BINARY_DIR "/tools/tarn-decode";

    auto r = tarn_test::run_process({tool, "--extract", dir.path(), good});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("summary: 1 pages, 1 bitmap packets, 3 packets, 1 commands"), std::string::npos)
        << r.out;
    // Extracted bitmaps are numbered from 001, and the file holds the raster bytes alone, without
    // packet header or CRC.
    EXPECT_EQ(tarn_test::hex(tarn_test::read_file(dir.file("bitmap-001.bin"))), "00 ff ff 00");

    r = tarn_test::run_process({tool, bad});
    EXPECT_EQ(r.status, 1) << r.out;
    // The fault is reported on standard error, apart from the decoded listing on standard output.
    EXPECT_NE(r.err.find("bad CRC"), std::string::npos) << r.err;

    r = tarn_test::run_process({tool, dir.file("missing.bin")});
    EXPECT_EQ(r.status, 2);
    r = tarn_test::run_process({tool});
    EXPECT_EQ(r.status, 2);
}

} // namespace
