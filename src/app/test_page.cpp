/*
 * Draws a printer test page as a one-bit bitmap, saves it as a grey PNG and hands the file's path
 * to PAPPL. The callback finds the printer's driver, has the page built in memory from it, then
 * writes it under a fresh name. Blocks are drawn from top to bottom on a canvas: each starts at
 * the canvas's y and moves y past itself, so the order of calls is the order on paper. The output
 * directory is shared under a mutex and the page counter is atomic, so concurrent callers get
 * separate files.
 */
#include "app/test_page.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include <png.h>
#include <zint.h>

#include "app/media.h"

namespace {

// A 5 x 7 dot font of the characters the page needs (lower case prints as upper case).
struct glyph {
    char c;
    // Top row first, five characters each; '#' is a black dot and anything else stays white.
    const char *rows[7];
};
constexpr glyph font[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
};

// The advance is the glyph's five dots plus one blank column between letters.
constexpr int GLYPH_WIDTH = 5, GLYPH_HEIGHT = 7, GLYPH_ADVANCE = 6;
constexpr unsigned MARGIN = 8; // dots left of the texts

// The 8 x 8 ordered-dither thresholds (Bayer), for the density steps.
constexpr int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                             {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                             {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                             {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The page being drawn and the cursor down it. Dots are only ever set, never cleared, so
// overlapping shapes merge.
struct canvas {
    test_page page;
    unsigned y = 0; // where the next block goes

    // The width must be known before the first dot: it fixes the bytes per row and the right edge
    // for clipping.
    explicit canvas(unsigned width) { page.width = width; }

    // Adds white rows until there are at least `rows`; it never shrinks the page. A width of 20
    // dots gives (20 + 7) / 8 = 3 bytes per row.
    void grow(unsigned rows) {
        while (page.rows.size() < rows) page.rows.emplace_back((page.width + 7) / 8, 0);
    }
    // The leftmost dot is the highest bit of a byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
    void dot(unsigned x, unsigned row) {
        // Dots past the right edge are dropped, so callers may draw over it and get clipped
        // output; downwards the page grows instead.
        if (x >= page.width) return;
        grow(row + 1);
        page.rows[row][x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    void box(unsigned x, unsigned row, unsigned w, unsigned h) {
        for (unsigned r = row; r < row + h; ++r)
            for (unsigned c = x; c < x + w; ++c) dot(c, r);
    }
    // Text at `scale` dots per font dot; the width it took.
    unsigned text(unsigned x, unsigned row, const std::string &s, unsigned scale) {
        unsigned at = x;
        for (const char raw : s) {
            // The cast matters: toupper is undefined for negative values, which bytes above 127
            // become where char is signed.
            const char c = char(std::toupper(static_cast<unsigned char>(raw)));
            for (const glyph &g : font) {
                if (g.c != c) continue;
                for (int r = 0; r < GLYPH_HEIGHT; ++r)
                    for (int col = 0; col < GLYPH_WIDTH; ++col)
                        if (g.rows[r][col] == '#') box(at + unsigned(col) * scale, row + unsigned(r) * scale, scale, scale);
            }
            // Advances for characters missing from the font too, so they print as blanks, one for
            // each byte of a UTF-8 sequence.
            at += GLYPH_ADVANCE * scale;
        }
        return at - x;
    }
    // One line of text, as large as fits (at most `scale`), then a gap.
    void line(const std::string &s, unsigned scale) {
        while (scale > 1 && MARGIN + s.size() * GLYPH_ADVANCE * scale > page.width) --scale;
        // The loop above has picked the scale: 40 characters at scale 2 need 8 + 40 * 6 * 2 = 488
        // dots, so a 384-dot page falls back to scale 1 and 248 dots. Text too long even for scale
        // 1 is clipped.
        text(MARGIN, y, s, scale);
        // Seven font dots of text and three of space, both scaled: 20 rows at scale 2.
        y += (GLYPH_HEIGHT + 3) * scale;
        // Makes the blank rows real, since otherwise the page would end at its last black dot.
        grow(y);
    }
    void gap(unsigned rows) {
        y += rows;
        grow(y);
    }
};

// The dot ruler: a line across the whole head, a tick every millimetre (8 dots), longer
// every 5 and 10 mm with the millimetres under it, and bars in the first and last
// columns: both print only when every dot of the head does.
void ruler(canvas &c) {
    const unsigned top = c.y, width = c.page.width;
    c.box(0, top, width, 2);
    for (unsigned x = 0; x < width; x += 8) {
        // The longest tick is tested first because multiples of 80 are multiples of 40 too. x =
        // 120 leaves 40 modulo 80 and 0 modulo 40, so it gets 16 rows.
        const unsigned length = x % 80 == 0 ? 24 : x % 40 == 0 ? 16 : 8;
        c.box(x, top, 1, length);
        if (x % 80 == 0 && x > 0) {
            const std::string mm = std::to_string(x / 8);
            // Moves left by half the text's width to centre it on the tick: "10" at x = 80 starts
            // at 80 - 2 * 6 / 2 = 74. Row 28 clears the 24-row ticks.
            c.text(x - unsigned(mm.size()) * GLYPH_ADVANCE / 2, top + 28, mm, 1);
        }
    }
    c.box(0, top, 2, 40);
    c.box(width - 2, top, 2, 40);
    // Covers the 40-row bars and the numbers, which end at row 35, and leaves eight blank rows.
    c.gap(48);
}

// Ten patches from 10 % to 100 % black, dithered, each with its percentage under it.
void density_steps(canvas &c) {
    // The division rounds down, so up to nine columns at the right edge stay unused.
    const unsigned top = c.y, width = c.page.width / 10, height = 48;
    for (unsigned step = 0; step < 10; ++step) {
        // Thresholds run from 0 to 63, so `level` of every 64 dots turn black: step 0 gives 6,
        // step 4 gives 32 and step 9 gives 64, which is solid black.
        const int level = int(step + 1) * 64 / 10; // of 64 thresholds
        // The last two columns of each patch stay white to separate it from the next.
        for (unsigned r = 0; r < height; ++r)
            for (unsigned x = step * width; x < (step + 1) * width - 2; ++x)
                if (bayer[r % 8][x % 8] < level) c.dot(x, top + r);
        const std::string percent = std::to_string((step + 1) * 10);
        c.text(step * width + 2, top + height + 4, percent, 1);
    }
    c.gap(height + 16);
}

// A symbol made by zint, each module `module` dots wide (and as high, or `height` rows
// for a linear code), placed at the left margin; false when zint cannot make it.
bool symbol(canvas &c, int symbology, const std::string &data, unsigned module, unsigned height) {
    zint_symbol *s = ZBarcode_Create();
    if (!s) return false;
    s->symbology = symbology;
    s->scale = 0.5f; // one bitmap pixel per module
    // No readable text inside the symbol; the caller prints its own caption above it.
    s->show_hrt = 0;
    s->height = 1;
    // Results below ZINT_ERROR are success or mere warnings. The bitmap is looked at only after
    // that, and the margin plus the enlarged symbol must fit the page width.
    const bool made = ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(data.data()),
                                                 int(data.size()), 0) < ZINT_ERROR &&
                      s->bitmap && MARGIN + unsigned(s->bitmap_width) * module <= c.page.width;
    // On failure nothing is drawn and y stays put, so the caller can try again with smaller
    // modules in the same place.
    if (made) {
        const bool linear = s->rows == 1;
        // A linear code needs only its first bitmap row, which is stretched to `height` below.
        const unsigned rows = linear ? 1 : unsigned(s->bitmap_height);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned x = 0; x < unsigned(s->bitmap_width); ++x)
                if (s->bitmap[3 * (size_t(r) * unsigned(s->bitmap_width) + x)] < 128)
                    c.box(MARGIN + x * module, c.y + r * module, module, linear ? height : module);
        c.gap((linear ? height : rows * module) + 12);
    }
    ZBarcode_Delete(s);
    return made;
}

// Guards page_directory.
std::mutex directory_mutex;
std::string page_directory = "/tmp";
std::atomic<unsigned> pages_made{0};

} // namespace

test_page make_test_page(const catalogue_driver &driver) {
    const model_media media = media_for(driver);
    const unsigned width = unsigned(driver.row->width);
    canvas c(width);
    c.gap(8);
    c.line("Test page", 3);
    c.line(driver.description, 2);
    c.line(std::to_string(media.paper_mm) + " mm paper, " + std::to_string(media.printable_mm) + " mm printable", 2);
    c.line(std::to_string(width) + " dots at 203 dpi", 2);
    c.gap(4);
    ruler(c);
    c.line("Density", 2);
    density_steps(c);
    // The driver's name; modules of 2 dots (0.25 mm), or of one where the head is narrow.
    const std::string code = driver.name.substr(0, 40);
    c.line("Code 128: " + code, 1);
    // The second try halves the module width; the note appears only when both fail.
    if (!symbol(c, BARCODE_CODE128, code, 2, 64) && !symbol(c, BARCODE_CODE128, code, 1, 64))
        c.line("(no room for the bar code)", 1);
    const std::string qr = "tarn-printer-app test page: " + driver.description + ", " + std::to_string(width) + " dots";
    c.line("QR code", 1);
    if (!symbol(c, BARCODE_QRCODE, qr, 4, 0)) c.line("(no room for the QR code)", 1);
    c.line("End of the test page", 1);
    c.gap(8);
    return c.page;
}

bool write_test_page(const test_page &page, const std::string &path) {
    // A new file, never one planted under its name (or a link to one).
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // From here the stream owns the descriptor, and fclose closes both; only a failed fdopen
    // leaves it to be closed by hand.
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // One byte per dot, reused for every row. It is created before setjmp so that a jump back
    // cannot skip its destructor.
    std::vector<png_byte> row(page.width);
    // With no error handler of our own, libpng reports an error by jumping back here with a
    // non-zero value, which leads to the else branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, page.width, png_uint_32(page.rows.size()), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // 8 dots per millimetre: PAPPL prints the page at its size, dot for dot.
        png_set_pHYs(png, info, 8000, 8000, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        for (const std::vector<uint8_t> &bits : page.rows) {
            // Turns bits into grey bytes: a set bit is black (0), a clear one white (255).
            for (unsigned x = 0; x < page.width; ++x) row[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so that the file is closed even after a PNG error; its result counts
    // because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

void set_test_page_directory(const std::string &directory) {
    std::lock_guard<std::mutex> lock(directory_mutex);
    page_directory = directory;
}

// Returns `buffer` holding the path, or nullptr when the driver is unknown or the page cannot be
// written.
const char *tarn_test_page(pappl_printer_t *printer, char *buffer, size_t bufsize) {
    const catalogue_driver *driver = find_driver(papplPrinterGetDriverName(printer));
    if (!driver) return nullptr;
    std::string directory;
    {
        // Copies the directory and releases the lock before the slow drawing and writing.
        std::lock_guard<std::mutex> lock(directory_mutex);
        directory = page_directory;
    }
    // A name of its own for every page: PAPPL prints the file later and removes it with
    // the job.
    const std::string path = directory + "/tarn-test-page-" + std::to_string(getpid()) + "-" +
                             std::to_string(++pages_made) + ".png";
    // The length is checked first, so no file is made when its path and the closing null would not
    // fit in `buffer`.
    if (path.size() >= bufsize || !write_test_page(make_test_page(*driver), path)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to write the test page %s: %s", path.c_str(),
                        std::strerror(errno));
        unlink(path.c_str());
        return nullptr;
    }
    std::snprintf(buffer, bufsize, "%s", path.c_str());
    return buffer;
}
