// The checker the end-to-end tests rely on: it must notice a bitmap that differs from the
// raster, a copy that is missing and sequence bytes that do not run on.
#include "stream_check.h"

#include "capture.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using tarn_test::unhex;

// One page of 2 bytes x 2 rows, 1-bit black, two copies, pixels 00 FF FF 00, written with
// libcups' raster writer.
void write_raster(const std::string &path) {
    // An ASSERT that fails in here returns from this helper only, not from the test that called
    // it; the test then stops at its own check of the raster it reads back.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    ASSERT_NE(raster, nullptr);
    cups_page_header2_t header;
    // Fields that are not set below must be zero, because the whole struct goes into the file.
    std::memset(&header, 0, sizeof header);
    header.cupsWidth = 16;
    header.cupsHeight = 2;
    header.cupsBitsPerColor = 1;
    header.cupsBitsPerPixel = 1;
    // 16 dots of 1 bit make 16 / 8 = 2 bytes a row, so the 2 rows take exactly the 4 bytes of
    // `pixels`.
    header.cupsBytesPerLine = 2;
    header.cupsColorSpace = CUPS_CSPACE_K;
    header.NumCopies = 2;
    header.HWResolution[0] = header.HWResolution[1] = 203;
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
    unsigned char pixels[] = {0x00, 0xff, 0xff, 0x00};
    ASSERT_EQ(cupsRasterWritePixels(raster, pixels, sizeof pixels), sizeof pixels);
    cupsRasterClose(raster);
    // cupsRasterClose does not close the descriptor it was given, so that is done here, after the
    // raster stream is finished with it.
    close(fd);
}

// The length 0E counts the 14 bytes between itself and the 4 CRC bytes. The sequence byte is the
// fourth from the end of those 14, and since the CRC covers it, the two headers differ in both
// places.
const std::string header_seq0 = "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 02 00 02 00 00 01 00 00 00 00 A7 9B 3F 10";
const std::string header_seq1 = "1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 02 00 02 00 00 01 01 00 00 00 C2 FC 83 A8";
// The length 10 is hex for 16: 12 bytes ahead of the data, then the 4 data bytes, which have a
// count of their own in 04 00 00 00. The sequence byte comes right after 05 00.
const std::string bitmap_seq0 = "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 00 00 00 00 00 00 04 00 00 00 00 FF FF 00 9E 93 28 B9";
const std::string bitmap_seq1 = "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 01 00 00 00 00 00 04 00 00 00 00 FF FF 00 E8 72 27 24";
// seq 1, last data byte 01 instead of 00, CRC right for what it carries
const std::string bitmap_seq1_other = "1B 1A 01 04 02 00 00 00 00 00 10 00 00 00 05 00 01 00 00 00 00 00 04 00 00 00 00 FF FF 01 7E 42 20 53";

TEST(StreamCheck, ComparesEveryCopyWithTheRaster) {
    tarn_test::TempDir dir;
    write_raster(dir.file("page.ras"));
    std::string error;
    const auto pages = tarn_e2e::read_raster_pages(dir.file("page.ras"), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].copies, 2u);
    EXPECT_EQ(tarn_test::hex(pages[0].pixels), "00 ff ff 00");

    // Each unsound stream is built from packets with a right CRC, so the fault lies in how they
    // follow each other or in what the bitmap holds. Sequence bytes are kept in step where the
    // case is about something else.
    const struct {
        const char *what;
        std::string stream;
        bool sound;
    } cases[] = {
        {"both copies right", header_seq0 + bitmap_seq0 + header_seq1 + bitmap_seq1, true},
        {"settings and a pulse around the pages are fine",
         "1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 96" + header_seq0 +
             bitmap_seq0 + header_seq1 + bitmap_seq1 + "1B 70 00 50 50",
         true},
        {"second copy carries other data", header_seq0 + bitmap_seq0 + header_seq1 + bitmap_seq1_other, false},
        {"second copy missing", header_seq0 + bitmap_seq0, false},
        {"bitmap packet missing", header_seq0 + header_seq1 + bitmap_seq1, false},
        {"sequence does not start at 00", header_seq1 + bitmap_seq1 + header_seq1 + bitmap_seq1, false},
        {"a third copy", header_seq0 + bitmap_seq0 + header_seq1 + bitmap_seq1 + header_seq0 + bitmap_seq0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto check = tarn_e2e::check_stream(pages, unhex(c.stream));
        std::string all;
        for (const auto &p : check.problems)
            all += p + "\n";
        // Only whether there are problems is compared, not their wording or number; the text is
        // shown when the expectation fails.
        EXPECT_EQ(check.problems.empty(), c.sound) << all;
    }
}

TEST(StreamCheck, PicksAnEscPosPpdOfFullWidth) {
    tarn_test::TempDir dir;
    tarn_test::write_file(dir.file("models.tsv"),
                          "# code\tclass_bits\twidth\tname\tppd\n"
                          "0x7001\t0x0200\t576\tLabel X\t/p/label.ppd\n"
                          "0x1011\t0x0201\t384\tNarrow\t/p/narrow.ppd\n"
                          "0x1001\t0x0201\t576\tWide\t/p/wide.ppd\n");
    EXPECT_EQ(tarn_e2e::pick_ppd(dir.file("models.tsv")), "/p/wide.ppd");
    // With no model of 576 dots left, the 384-dot one is taken, as it still has class bit 0x1.
    tarn_test::write_file(dir.file("narrow.tsv"), "0x1011\t0x0201\t384\tNarrow\t/p/narrow.ppd\n");
    EXPECT_EQ(tarn_e2e::pick_ppd(dir.file("narrow.tsv")), "/p/narrow.ppd");
    EXPECT_EQ(tarn_e2e::pick_ppd(dir.file("missing.tsv")), "");
}

} // namespace
