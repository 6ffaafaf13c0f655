// The picture of a decoded printer stream: what would come out of the printer, top to
// bottom, on one strip of paper, one dot a pixel, black on white.
//
//   page bitmaps          at their width (bytes per line x 8 dots), one under the other
//   text                  in the printer's fonts (font A 12 x 24, font B 9 x 17, Kanji
//                         24 x 24), with the styles the commands set: emphasis, underline
//                         of 1 or 2 dots, the sizes of ESC ! and GS !, reverse,
//                         upside-down, 90 degree rotation, character spacing; laid out
//                         in lines on the print area (GS L, GS W), positioned (ESC $,
//                         ESC \, HT and ESC D) and aligned (ESC a); a line fed by the
//                         line spacing set (ESC 3, ESC 2), or by its height where that is
//                         more
//   images                GS v 0 raster (plain or PackBits, mode 20), ESC * columns in
//                         their line, graphics stored and printed (GS ( L / GS 8 L: the
//                         print buffer, NV and download graphics), NV bit images (FS q,
//                         FS p) and downloaded bit images (GS *, GS /), scaled as their
//                         commands say, with the alignment and left margin in force; an
//                         image printed from the printer's memory that the stream does not
//                         define is a grey box with a label
//   codes                 every GS k symbology, QR, PDF417 and the GS1 DataBar family,
//                         drawn by zint at the module size and height the commands set,
//                         with their human-readable text where GS H asks for it
//   paper feeds           white space: ESC J in dots, ESC d and LF in lines
//   cuts                  a dashed red line across the paper
//   drawer pulses, beeps  a small mark in the grey margin at the right: green square for
//                         a pulse, blue for a beep
//
// The picture is made row by row: each row goes to a sink as soon as nothing more can be
// drawn on it (an image is drawn as it is read), so a picture costs a band of rows, never
// the whole. Its size is not known before the stream's end: tarn-decode lays the stream
// out once to size the PNG, then draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream_decode.h"

namespace tarn_tools {

// Palette of the picture.
enum ink : uint8_t { white, black, cut_line, pulse_mark, beep_mark, box_fill, margin, box_ink };

// The margin at the right of the paper, where the marks go.
inline constexpr uint32_t margin_width = 16;
// The print area of text and codes when nothing sets it: 72 mm at 203 dpi (80 mm paper,
// 48 characters of font A).
inline constexpr uint32_t default_print_width = 576;

// Pictures above this many pixels are refused, and so are pictures wider or taller than
// max_picture_side: libpng's readers refuse larger sides unless told otherwise (its
// default user limits, PNG_USER_WIDTH_MAX and PNG_USER_HEIGHT_MAX), and so does its writer.
inline constexpr uint64_t max_picture_pixels = uint64_t(1) << 28;
inline constexpr uint64_t max_picture_side = 1000000;

struct picture_options {
    // Dots across the paper; 0: as wide as the widest page bitmap or image of the stream,
    // and at least the print width when the stream holds text or codes (384 when nothing
    // in it has a width).
    uint32_t paper_width = 0;
    // Dots across which text and codes are laid out and aligned; 0: the paper width, or
    // default_print_width when that is 0 too.
    uint32_t print_width = 0;
};

// The size of a laid-out picture, with the options that draw it so.
struct picture_layout {
    picture_options options; // paper and print width both set
    uint32_t width = 0;      // paper and margin
    uint32_t height = 0;
};

// A whole picture, for the tests and the fuzzers (tarn-decode never holds one).
struct picture {
    // Where one page bitmap or image lies in the picture.
    struct placement {
        size_t record = 0;     // index into decoded::records
        uint32_t x = 0, y = 0, width = 0, height = 0;
    };

    uint32_t width = 0;        // paper and margin
    uint32_t paper_width = 0;  // dots across the paper
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // one ink per pixel, rows top first
    std::vector<placement> placed;

    ink at(uint32_t x, uint32_t y) const { return ink(pixels[size_t(y) * width + x]); }
};

// The modules of a symbol as zint encodes it: rows of cols modules; a linear symbol has
// one row, as high as the bar code height.
struct symbol {
    uint32_t rows = 0, cols = 0;
    std::vector<uint8_t> modules; // rows x cols, 1 dark
    std::string text;             // human-readable text, as zint gives it
    bool linear = false;
    bool dark(uint32_t r, uint32_t c) const { return modules[size_t(r) * cols + c] != 0; }
};

// Encodes `data` with zint (a BARCODE_ symbology and input mode of zint.h, its options)
// as the picture draws it, one bitmap pixel a module. False when zint refuses it (a
// printer prints nothing then). The picture asks only for data its printer's symbology
// takes; the tests ask for any.
bool encode_symbol(int symbology, int input_mode, int option_1, int option_2, int option_3,
                   const std::string &data, symbol &out);

// One row of the picture, `width` inks (paper and margin), top row first.
using row_sink = std::function<void(const uint8_t *row, uint32_t width)>;

// Makes the picture of a stream from its records as they are decoded (each once, in
// stream order, with its index; a record's bytes must be there while it is handed over).
class picture_maker {
public:
    // Lays the picture out without drawing it: finish() tells its size.
    explicit picture_maker(const picture_options &options = {});
    // Draws the picture, handing each row to `rows` as soon as it is whole. The paper
    // width must be set; what lies beyond it is cut off, as the printer's head ends there.
    picture_maker(const picture_options &options, row_sink rows);
    ~picture_maker();
    picture_maker(const picture_maker &) = delete;
    picture_maker &operator=(const picture_maker &) = delete;

    void record(const tarn_tools::record &record, size_t index);
    // The end of the stream: the rows still held go out. False with `error` set when the
    // picture is larger than the limits above (a drawing stops at max_picture_side rows).
    bool finish(picture_layout &layout, std::string &error, uint64_t max_pixels = max_picture_pixels);
    // Where each page bitmap and image went (only the first max_placements of them), for
    // the tests.
    const std::vector<picture::placement> &placed() const;

    struct state {
        virtual ~state() = default;
    };

private:
    std::unique_ptr<state> state_;
};

// Renders `decoded` (the decoding of `stream`, its records kept): laid out, then drawn.
// False with `error` set when the picture would be larger than the limits above.
bool render_stream(std::string_view stream, const decoded &decoded, picture &picture,
                   std::string &error, uint64_t max_pixels = max_picture_pixels,
                   const picture_options &options = {});

// Writes an 8-bit palette PNG row by row. The file appears whole or not at all: the PNG
// is written beside it under another name and renamed over it once complete (a path that
// names something other than a regular file, a device say, is written directly). On any
// failure, and when it is destroyed unfinished, no file is left behind.
class png_writer {
public:
    png_writer();
    ~png_writer();
    png_writer(const png_writer &) = delete;
    png_writer &operator=(const png_writer &) = delete;

    bool open(const std::string &path, uint32_t width, uint32_t height, std::string &error);
    // One row of `width` inks; after a failure the rows are dropped and close() reports it.
    void row(const uint8_t *inks);
    // Once all `height` rows are written.
    bool close(std::string &error);

    struct state {
        virtual ~state() = default;
    };

private:
    std::unique_ptr<state> state_;
};

// Writes a whole picture with png_writer.
bool write_png(const picture &picture, const std::string &path, std::string &error);

// Writes the picture of `stream` as a PNG, laid out as `layout` (what a picture_maker
// that took every record of it finished with): the stream is decoded once more and each
// row goes into the file as soon as it is drawn, so that the picture is never held whole.
// False with `error` set, and then no file is left behind.
bool write_stream_png(std::string_view stream, const decode_options &options, const picture_layout &layout,
                      const std::string &path, std::string &error);

} // namespace tarn_tools
