// CUPS's own filter chain with a generated PPD: the example receipt through cupsfilter must
// come out as 1-bit black raster at 203 dpi, one dot line exactly as wide as the model.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <cups/raster.h>

#include "capture.h"

namespace {

// An empty path means that no model was found.
struct model_ppd {
    int width = 0; // dots
    std::string path;
};

// The first PPD of the index for a model `width` dots wide.
model_ppd ppd_of_width(int width) {
    // Each entry has five fields separated by tabs. If the index cannot be opened, the loop never
    // runs and the empty model is returned.
    std::ifstream in(TARN_PPD_INDEX);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, bits, dots, name, path;
        std::getline(fields, code, '\t');
        std::getline(fields, bits, '\t');
        std::getline(fields, dots, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, path, '\t');
        // stoi throws on a field that does not start with a number, which is why empty lines and
        // '#' lines are skipped first.
        if (std::stoi(dots) == width) return {width, path};
    }
    return {};
}

TEST(GeneratedPpdRaster, CupsMakesOneBitBlackLinesOfTheModelsWidth) {
    for (const int width : {384, 576}) {
        const model_ppd m = ppd_of_width(width);
        ASSERT_FALSE(m.path.empty()) << "no model of " << width << " dots";
        SCOPED_TRACE(m.path);
        // The raster arrives on standard output; standard error is kept apart and shown if the
        // filter fails.
        const tarn_test::ProcessResult r = tarn_test::run_process(
            {CUPSFILTER, "-p", m.path, "-m", "application/vnd.cups-raster", RECEIPT_PDF});
        ASSERT_EQ(r.status, 0) << r.err;
        tarn_test::TempDir dir;
        const std::string raster = dir.file("receipt.ras");
        tarn_test::write_file(raster, r.out);

        const int fd = open(raster.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        cups_raster_t *stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
        ASSERT_NE(stream, nullptr);
        cups_page_header2_t header;
        int pages = 0;
        while (cupsRasterReadHeader2(stream, &header)) {
            ++pages;
            EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_K);
            EXPECT_EQ(header.cupsBitsPerColor, 1u);
            EXPECT_EQ(header.cupsBitsPerPixel, 1u);
            EXPECT_EQ(header.HWResolution[0], 203u);
            EXPECT_EQ(header.HWResolution[1], 203u);
            // At one bit per dot a line takes width / 8 bytes: 48 for 384 dots and 72 for 576,
            // with no remainder.
            EXPECT_EQ(header.cupsBytesPerLine, unsigned(width / 8));
            // The pixels are read but not compared. They have to be consumed, because the next
            // page header follows the last line.
            std::string line(header.cupsBytesPerLine, '\0');
            for (unsigned y = 0; y < header.cupsHeight; ++y)
                cupsRasterReadPixels(stream, reinterpret_cast<unsigned char *>(line.data()),
                                     header.cupsBytesPerLine);
        }
        // Closing the raster stream does not close the descriptor, so that is done separately.
        cupsRasterClose(stream);
        close(fd);
        // Also proves that the loop ran: with no page at all, none of the header checks would have
        // been made.
        EXPECT_EQ(pages, 1);
    }
}

} // namespace
