// How grey pages become the printer's black dots. PAPPL hands the driver 8-bit grey
// (0 black, 255 white); print-content-optimize chooses the method:
//   - text, graphic, text-and-graphic, and bi-level colour: a threshold at half grey, so
//     that bar codes and small text keep sharp edges, every module whole;
//   - photo: error diffusion (Floyd and Steinberg), which keeps the tones of a picture;
//   - auto: as PAPPL decides between its own two dither tables: a photograph (JPEG) or
//     print-quality high is diffused, anything else thresholded.
#pragma once

#include <cstdint>
#include <vector>

#include <pappl/pappl.h>

enum class tone_method { threshold, diffusion };

tone_method tone_for(pappl_content_t content, ipp_quality_t quality, pappl_color_mode_t color, const char *format);

// One page's conversion, row after row: the diffusion carries each row's error into the
// next.
class tone_rows {
public:
    tone_rows(tone_method method, unsigned width) : method_(method), width_(width), error_(width + 2, 0), next_(width + 2, 0) {}
    // `grey` holds `width` pixels; `bits` ((width + 7) / 8 bytes) gets 1 for black.
    void convert(const uint8_t *grey, uint8_t *bits);

private:
    void diffuse(const uint8_t *grey, uint8_t *bits);

    tone_method method_;
    unsigned width_;
    std::vector<int> error_, next_; // error carried into this row and the next, one pixel of room each side
    bool no_error_ = true;          // error_ is all 0
};
