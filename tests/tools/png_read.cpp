/*
 * Decodes a PNG in two libpng calls, the first reading the size that the pixel buffer is allotted
 * from, the second filling it.
 */
#include "png_read.h"

#include <png.h>

#include <cstring>

namespace tarn_test {

bool read_png(const std::string &path, PngImage &image, std::string &error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    image.pixels.assign(size_t(png.width) * png.height, Rgb{});
    // libpng writes packed three-byte pixels straight into the vector, so Rgb must have no
    // padding.
    static_assert(sizeof(Rgb) == 3);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

} // namespace tarn_test
