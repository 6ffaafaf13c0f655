// Writes the print quality chart of bench/print-quality: a grey PNG as wide as an 80 mm
// head (576 dots, 8 dots per millimetre) and a manifest of what is on it.
//
//   quality_chart <chart.png> <manifest.txt>
//
// Top to bottom: a registration bar across the whole width (where the reader finds the
// chart on the printout); Code 128 bar codes of modules 1 to 4 dots with their text
// (zint's small font) under them; QR codes of modules 1 to 4 dots; the same codes scaled
// to modules of 1.5 and 2.5 dots, with the grey edges of a scaled picture; eleven grey patches
// from 0 to 100 % black in steps of 10 %; a continuous ramp. The manifest has one line
// per item: "code DATA" for every bar code and QR code, "patch X Y W H DARKNESS" for
// every patch (DARKNESS in %, X and Y from the registration bar's top left corner).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>
#include <zint.h>

namespace {

constexpr unsigned width = 576;

struct chart {
    std::vector<std::vector<uint8_t>> rows; // grey, 0 black
    unsigned y = 0;
    void grow(unsigned n) {
        while (rows.size() < n) rows.emplace_back(width, 255);
    }
    void set(unsigned x, unsigned row, uint8_t grey) {
        if (x >= width) return;
        grow(row + 1);
        rows[row][x] = grey;
    }
};

// Draws a zint symbol at `x`, each bitmap pixel `module` dots; the height it took.
unsigned draw(chart &c, int symbology, const std::string &data, unsigned x, unsigned module, bool text) {
    zint_symbol *s = ZBarcode_Create();
    s->symbology = symbology;
    s->scale = 0.5f * float(module); // zint draws 2 pixels a module at scale 1
    s->show_hrt = text ? 1 : 0;
    s->height = 40.0f / float(module) + 10;
    if (ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(data.data()), int(data.size()), 0) >=
        ZINT_ERROR) {
        std::fprintf(stderr, "quality_chart: zint: %s\n", s->errtxt);
        ZBarcode_Delete(s);
        return 0;
    }
    for (int r = 0; r < s->bitmap_height; ++r)
        for (int col = 0; col < s->bitmap_width; ++col)
            c.set(x + unsigned(col), c.y + unsigned(r), s->bitmap[3 * (size_t(r) * size_t(s->bitmap_width) + size_t(col))] < 128 ? 0 : 255);
    const unsigned height = unsigned(s->bitmap_height);
    ZBarcode_Delete(s);
    return height;
}

// Draws a zint symbol with modules `module` dots wide, a fraction of a dot as well: each
// dot gets the grey of the share of it that black modules cover, as a scaled picture has
// (grey edges). Bar codes are `height` dots high. The height it took, 0 on failure.
unsigned draw_scaled(chart &c, int symbology, const std::string &data, unsigned x, double module, unsigned height) {
    zint_symbol *s = ZBarcode_Create();
    s->symbology = symbology;
    s->scale = 0.5f; // one bitmap pixel a module
    s->show_hrt = 0;
    s->height = 1;
    if (ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(data.data()), int(data.size()), 0) >=
        ZINT_ERROR) {
        std::fprintf(stderr, "quality_chart: zint: %s\n", s->errtxt);
        ZBarcode_Delete(s);
        return 0;
    }
    const bool linear = s->rows == 1;
    const unsigned w = unsigned(s->bitmap_width), h = linear ? 1 : unsigned(s->bitmap_height);
    const auto black = [&](unsigned mx, unsigned my) { return s->bitmap[3 * (size_t(my) * w + mx)] < 128; };
    const unsigned dots_w = unsigned(w * module + 1), dots_h = linear ? height : unsigned(h * module + 1);
    constexpr int samples = 8;
    for (unsigned dy = 0; dy < dots_h; ++dy)
        for (unsigned dx = 0; dx < dots_w; ++dx) {
            int covered = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    const double mx = (dx + (sx + 0.5) / samples) / module, my = (dy + (sy + 0.5) / samples) / module;
                    if (mx < w && (linear || my < h)) covered += black(unsigned(mx), linear ? 0 : unsigned(my));
                }
            c.set(x + dx, c.y + dy, uint8_t(255 - 255 * covered / (samples * samples)));
        }
    ZBarcode_Delete(s);
    return dots_h;
}

bool write_png(const chart &c, const char *path) {
    FILE *file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, png_uint_32(c.rows.size()), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, 8000, 8000, PNG_RESOLUTION_METER); // printed dot for dot
    png_write_info(png, info);
    for (const auto &row : c.rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <chart.png> <manifest.txt>\n", argv[0]);
        return 2;
    }
    chart c;
    std::string manifest;
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned x = 0; x < width; ++x) c.set(x, r, 0);
    c.y = 24;
    for (unsigned module = 1; module <= 4; ++module) {
        const std::string data = "C128 M" + std::to_string(module);
        const unsigned h = draw(c, BARCODE_CODE128, data, 16, module, true);
        if (h == 0) return 1;
        manifest += "code " + data + "\n";
        c.y += h + 24;
    }
    unsigned x = 16, tallest = 0;
    for (unsigned module = 1; module <= 4; ++module) {
        const std::string data = "QR M" + std::to_string(module);
        const unsigned h = draw(c, BARCODE_QRCODE, data, x, module, false);
        if (h == 0) return 1;
        manifest += "code " + data + "\n";
        x += h + 24;
        tallest = h > tallest ? h : tallest;
    }
    c.y += tallest + 24;
    // Scaled codes: modules of 1.5 and 2.5 dots, their edges grey.
    for (const double module : {1.5, 2.5}) {
        const std::string number = module == 1.5 ? "1.5" : "2.5";
        const std::string data = "C128 M" + number;
        const unsigned h = draw_scaled(c, BARCODE_CODE128, data, 16, module, 48);
        if (h == 0) return 1;
        manifest += "code " + data + "\n";
        c.y += h + 24;
    }
    x = 16;
    tallest = 0;
    for (const double module : {1.5, 2.5}) {
        const std::string data = std::string("QR M") + (module == 1.5 ? "1.5" : "2.5");
        const unsigned h = draw_scaled(c, BARCODE_QRCODE, data, x, module, 0);
        if (h == 0) return 1;
        manifest += "code " + data + "\n";
        x += h + 24;
        tallest = h > tallest ? h : tallest;
    }
    c.y += tallest + 24;
    constexpr unsigned patch = 48, patch_height = 64;
    for (unsigned step = 0; step <= 10; ++step) {
        const unsigned left = 12 + step * (patch + 2);
        const uint8_t grey = uint8_t(255 - (step * 255 + 5) / 10);
        for (unsigned r = 0; r < patch_height; ++r)
            for (unsigned col = 0; col < patch; ++col) c.set(left + col, c.y + r, grey);
        manifest += "patch " + std::to_string(left) + " " + std::to_string(c.y) + " " + std::to_string(patch) + " " +
                    std::to_string(patch_height) + " " + std::to_string(step * 10) + "\n";
    }
    c.y += patch_height + 16;
    for (unsigned r = 0; r < 32; ++r)
        for (unsigned col = 0; col < width; ++col) c.set(col, c.y + r, uint8_t(255 - col * 255 / (width - 1)));
    c.y += 32 + 16;
    c.grow(c.y);
    std::ofstream out(argv[2]);
    out << manifest;
    out.close();
    if (!out || !write_png(c, argv[1])) {
        std::fprintf(stderr, "quality_chart: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
