// The picture of a decoded printer stream: what would come out of the printer, top to
// bottom, on one strip of paper.
//
//   page bitmaps          at their width (bytes per line x 8 dots), one under the other
//   GS v 0 raster         plain or PackBits (mode 20), after the left margin of GS L (in
//                         bytes, as the dot-line printer sends it), doubled in width or
//                         height by the mode's low bits
//   stored images         (NV graphics, NV and downloaded bit images, print-buffer
//                         graphics, QR and PDF417 symbols): a grey box across the paper
//                         with a label; bar codes the same, as high as GS h sets them
//                         (162 dots until then); ESC * bit images a labelled box of their
//                         width, one line high
//   paper feeds           white space: ESC J in dots, ESC d and LF in lines of the line
//                         spacing set by ESC 3 (30 dots until then, and after ESC 2)
//   cuts                  a dashed red line across the paper (GS V after its feed)
//   drawer pulses, beeps  a small mark in the grey margin at the right: green square for
//                         a pulse, blue for a beep
//
// One dot is one pixel; dots are black on white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream_decode.h"

namespace tarn_tools {

// Palette of the picture.
enum ink : uint8_t { white, black, cut_line, pulse_mark, beep_mark, box_fill, margin, box_ink };

struct picture {
    // Where one page bitmap or raster image lies in the picture.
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

// Pictures above this many pixels are refused, and so are pictures wider or taller than
// max_picture_side: libpng's readers refuse larger sides unless told otherwise (its
// default user limits, PNG_USER_WIDTH_MAX and PNG_USER_HEIGHT_MAX), and so does its writer.
inline constexpr uint64_t max_picture_pixels = uint64_t(1) << 28;
inline constexpr uint64_t max_picture_side = 1000000;

// Renders a stream from its records as they are decoded (each once, in stream order, with
// its index), keeping only what the picture needs, then draws it. `stream` must outlive
// the maker.
class picture_maker {
public:
    explicit picture_maker(std::string_view stream);
    ~picture_maker();
    picture_maker(const picture_maker &) = delete;
    picture_maker &operator=(const picture_maker &) = delete;

    void record(const tarn_tools::record &record, size_t index);
    // False with `error` set when the picture would be larger than the limits above.
    bool finish(picture &picture, std::string &error, uint64_t max_pixels = max_picture_pixels);

private:
    struct state;
    std::unique_ptr<state> state_;
};

// Renders `decoded` (the decoding of `stream`, its records kept). False with `error` set
// when the picture would be larger than the limits above.
bool render_stream(std::string_view stream, const decoded &decoded, picture &picture,
                   std::string &error, uint64_t max_pixels = max_picture_pixels);

// Writes the picture as an 8-bit palette PNG. The file appears whole or not at all: the
// PNG is written beside it under another name and renamed over it once complete (a path
// that names something other than a regular file, a device say, is written directly).
// False with `error` set on failure, and then no file is left behind.
bool write_png(const picture &picture, const std::string &path, std::string &error);

} // namespace tarn_tools
