// Reads a PNG file back as 8-bit RGB pixels, with libpng's simplified reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn_test {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgb> pixels; // rows top first
    Rgb at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// False with `error` set when the file is not a readable PNG.
bool read_png(const std::string &path, PngImage &image, std::string &error);

} // namespace tarn_test
