// Checks a printer stream written by rastertotarn against the CUPS raster it was made
// from: every page goes out once per copy as a page header packet and a bitmap packet
// that carries exactly the page's raster, every CRC and length is right, and the sequence
// bytes of both packet kinds run on from 00.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn_e2e {

struct RasterPage {
    unsigned bytes_per_line = 0;
    unsigned height = 0;
    unsigned copies = 0;
    std::string pixels;
};

// Reads every page of a CUPS raster file with libcups' reader. Sets `error` on failure.
std::vector<RasterPage> read_raster_pages(const std::string &path, std::string &error);

struct StreamCheck {
    std::vector<std::string> problems;   // empty when the stream is right
    int pages_sent = 0;                  // page header packets
    std::string summary;                 // the decoder's summary line
};

StreamCheck check_stream(const std::vector<RasterPage> &pages, const std::string &stream);

// What a printer stream on the ESC/POS raster path prints: every GS v 0 raster image,
// unpacked (PackBits when its mode byte is 20) and padded with blank bytes at the right to
// `bytes_per_line`, rows one after the other; a blank feed (a zero image) gives blank rows.
struct RasterPrint {
    std::string pixels;          // rows of bytes_per_line bytes
    unsigned rows = 0;
    unsigned images = 0;
    unsigned ink_rows_sent = 0;   // rows of images that carry ink, up to the last one
    std::vector<size_t> cuts;     // row count printed before each GS V
    std::vector<std::string> problems;
};
RasterPrint print_raster_images(const std::string &stream, unsigned bytes_per_line);

// The PPD the end-to-end runs use, from the index of generated PPDs (tab-separated code,
// class bits, width in dots, name, PPD path; "#" lines are comments): the first ESC/POS
// model (class bit 0x1) of 576 dots, else the first ESC/POS model. Empty when none.
std::string pick_ppd(const std::string &index_path);

} // namespace tarn_e2e
