// Fixtures for running the filter as a black box: raster streams written with libcups'
// own raster writer, the generated PPDs, and a reader that splits the printer stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filter_test {

struct Page {
    uint32_t bytes_per_line = 0;
    uint32_t height = 0;
    uint32_t copies = 1;
    // Pixels written after the header; may be shorter than the page (a cut stream).
    std::string pixels;
    // 1 (black) or 24 (RGB, 8 bits per colour).
    uint32_t bits_per_pixel = 1;
    // cupsColorSpace; -1: CUPS_CSPACE_K for 1 bit, CUPS_CSPACE_RGB for 24.
    int colour_space = -1;
    // cupsWidth in dots; 0: every bit of the row.
    uint32_t width = 0;
};

// A page whose pixel bytes are all `fill`.
Page filled_page(uint32_t bytes_per_line, uint32_t height, uint32_t copies, uint8_t fill);

// Writes a raster stream of `pages` into `path` (uncompressed, version 3).
void write_raster(const std::string &path, const std::vector<Page> &pages);

// A compressed raster stream (version 2) of one blank page of `bytes_per_line` x `rows`,
// written as libcups' compression does it: each record is a line repeated up to 256 times,
// a run of 00 bytes; 29,000,000 rows of 72 bytes take about 340 kB.
std::string blank_compressed_raster(uint32_t bytes_per_line, uint32_t rows);
// The same for a page every row of which is `fill`, printed `copies` times.
std::string filled_compressed_raster(uint32_t bytes_per_line, uint32_t rows, uint8_t fill, uint32_t copies);
// The same for a page of runs of rows, each run `rows` rows of bytes `fill`.
struct RowRun {
    uint8_t fill;
    uint32_t rows;
};
std::string runs_compressed_raster(uint32_t bytes_per_line, const std::vector<RowRun> &runs, uint32_t copies = 1);

// Path of the generated PPD of the first model whose class bits hold `bit` (from the
// PPD index TARN_PPD_INDEX).
std::string ppd_with_class_bit(int bit);

// Path of the generated PPD whose ShortNickName is `name` (index column 4).
std::string ppd_named(const std::string &name);

// One PPD of the index TARN_PPD_INDEX.
struct IndexedPpd {
    int class_bits = 0;   // of the catalogue model
    std::string name;     // ShortNickName
    std::string path;
    std::string output;   // "packets" or "raster"
    std::string profile;  // the catalogue model's name
};
std::vector<IndexedPpd> indexed_ppds();

// One item of the printer stream.
struct Item {
    bool packet = false;  // a framed packet (else a run of other command bytes)
    uint8_t packet_class = 0;
    std::string bytes;    // the whole item, CRC included
    std::string payload;  // packets only
};

// Splits the printer stream into framed packets and the bytes between them. A packet
// whose CRC is wrong, or a stream cut inside a packet, is a test failure.
std::vector<Item> split_stream(const std::string &stream);

// One token per item, for comparing streams at a glance:
//   CE, C2, PP, D<value>          document packets
//   H<seq>:<bpl>x<height>[+pp]    page header (+pp: post-print flag)
//   B<seq>:<L>*<fill>             bitmap of L bytes, all equal to <fill> (or "*mixed")
//   X:<hex>                       other command bytes
std::string summary(const std::string &stream);

} // namespace filter_test
