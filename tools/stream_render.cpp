#include "stream_render.h"

#include "cmd/command.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarn_tools {
namespace {

constexpr uint32_t margin_width = 16;
constexpr uint32_t default_paper = 384; // a stream that sizes nothing
constexpr uint32_t default_line_spacing = 30;
constexpr uint32_t cut_height = 9;
constexpr uint32_t box_height = 48;
constexpr uint32_t mark_size = 10;
constexpr uint32_t default_bar_code_height = 162;

// What a command does to the picture, by the builder that writes it. Field numbers are
// the builder's parameters in order.
enum class effect_kind {
    raster,          // fields m, x (bytes), y (rows); rows follow as data
    feed_dots,       // field 0 dots
    feed_lines,      // field 0 lines
    line_feed,       // one line
    line_spacing,    // field 0 dots per line
    default_spacing, // 30 dots per line
    left_margin,     // field 0 bytes
    feed_and_cut,    // field 1 dots, then a cut
    cut,
    pulse,
    beep,
    bit_image,       // ESC *: mode m its third byte, field 0 the columns
    stored_image,    // printed from the printer's memory
    bar_code,        // a bar code as high as GS h set it
    bar_code_height, // field 0 dots
};

struct effect_row {
    const char *builder;
    effect_kind effect;
    const char *label; // stored images
};

const effect_row effects[] = {
    {"tarn_cmd_print_raster_img_cmd_header", effect_kind::raster, nullptr},
    {"tarn_cmd_print_raster_bit_image", effect_kind::raster, nullptr},
    {"tarn_cmd_print_and_feed_paper", effect_kind::feed_dots, nullptr},
    {"tarn_cmd_print_and_feed_n_line", effect_kind::feed_lines, nullptr},
    {"tarn_cmd_print_and_line_feed", effect_kind::line_feed, nullptr},
    {"tarn_cmd_set_line_spacing", effect_kind::line_spacing, nullptr},
    {"tarn_cmd_select_default_line_spacing", effect_kind::default_spacing, nullptr},
    {"tarn_cmd_set_left_margin", effect_kind::left_margin, nullptr},
    {"tarn_cmd_select_cut_mode_and_feed_paper", effect_kind::feed_and_cut, nullptr},
    {"tarn_cmd_select_cut_mode_and_cut_paper", effect_kind::cut, nullptr},
    {"tarn_cmd_partial_cut_one_point_left_uncut", effect_kind::cut, nullptr},
    {"tarn_cmd_partial_cut_three_point_left_uncut", effect_kind::cut, nullptr},
    {"tarn_cmd_generate_pulse", effect_kind::pulse, nullptr},
    {"tarn_cmd_generate_pulse_in_real_time", effect_kind::pulse, nullptr},
    {"tarn_cmd_beep_integrated_beeper", effect_kind::beep, nullptr},
    {"tarn_cmd_set_buzzer", effect_kind::beep, nullptr},
    {"tarn_cmd_select_bit_image_mode", effect_kind::bit_image, nullptr},
    {"tarn_cmd_print_the_specified_NV_graphics_data_gmode", effect_kind::stored_image,
     "NV GRAPHICS"},
    {"tarn_cmd_print_the_specified_downloaded_graphics_data_gmode", effect_kind::stored_image,
     "DOWNLOADED GRAPHICS"},
    {"tarn_cmd_print_NV_bit_image", effect_kind::stored_image, "NV BIT IMAGE"},
    {"tarn_cmd_print_downloaded_bit_image", effect_kind::stored_image, "DOWNLOADED BIT IMAGE"},
    {"tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode", effect_kind::stored_image,
     "PRINT BUFFER GRAPHICS"},
    {"tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area", effect_kind::stored_image,
     "QR CODE"},
    {"tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area", effect_kind::stored_image,
     "PDF417"},
    {"tarn_cmd_print_bar_code", effect_kind::bar_code, "BAR CODE"},
    {"tarn_cmd_set_bar_code_height", effect_kind::bar_code_height, nullptr},
};

const effect_row *effect_of(const record &r) {
    if (r.command == nullptr || !r.error.empty()) return nullptr;
    for (const effect_row &e : effects)
        if (std::strcmp(e.builder, r.command->builder) == 0) return &e;
    return nullptr;
}

uint32_t field(const record &r, size_t i) { return i < r.params.size() ? r.params[i] : 0; }

// A 3 x 5 dot font for the labels: five rows of three bits per glyph, top row first.
struct glyph {
    char c;
    uint16_t rows[5];
};
const glyph font[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
    {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}},
    {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}},
    {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}},
    {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'*', {0, 5, 2, 5, 0}}, {'(', {2, 4, 4, 4, 2}}, {')', {2, 1, 1, 1, 2}},
    {'/', {1, 1, 2, 4, 4}}, {'-', {0, 0, 7, 0, 0}}, {':', {0, 2, 0, 2, 0}},
    {'=', {0, 7, 0, 7, 0}},
};
constexpr uint32_t glyph_scale = 2;
constexpr uint32_t glyph_advance = 4 * glyph_scale;

// Where the dots of a bitmap or raster image lie in the stream, taken from its record so
// that the record need not be kept until the picture is drawn.
struct stream_dots {
    size_t offset = 0;
    uint32_t length = 0;
    uint32_t bytes = 0;  // raster: bytes a row
    uint32_t rows = 0;   // raster: rows
    bool compressed = false;
};

// One thing on the paper, at its row.
struct item {
    enum class shape { bitmap, raster, box, cut, mark };
    shape kind = shape::bitmap;
    size_t record = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0; // width 0: across the paper
    uint32_t scale_x = 1, scale_y = 1;
    tarn_tools::ink ink = black;
    std::string label;
    stream_dots dots = {};
};

stream_dots dots_of(const record &r) {
    return {r.data_offset, r.data_length, field(r, 1), field(r, 2), r.compressed};
}

class canvas {
public:
    explicit canvas(picture &p) : p_(p) {}
    void put(uint32_t x, uint32_t y, ink ink) {
        if (x < p_.width && y < p_.height) p_.pixels[size_t(y) * p_.width + x] = ink;
    }
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, ink ink) {
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) put(x + i, y + j, ink);
    }
    void text(uint32_t x, uint32_t y, const std::string &s, uint32_t right) {
        for (char ch : s) {
            if (x + glyph_advance > right) return;
            if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            for (const glyph &g : font) {
                if (g.c != ch) continue;
                for (uint32_t row = 0; row < 5; ++row)
                    for (uint32_t col = 0; col < 3; ++col)
                        if (g.rows[row] >> (2 - col) & 1)
                            fill(x + col * glyph_scale, y + row * glyph_scale, glyph_scale,
                                 glyph_scale, box_ink);
            }
            x += glyph_advance;
        }
    }
    // One row of bits, most significant first, each dot scale_x wide and scale_y high.
    void bits(uint32_t x, uint32_t y, const unsigned char *row, uint32_t bytes, uint32_t sx,
              uint32_t sy) {
        for (uint32_t b = 0; b < bytes; ++b) {
            if (row[b] == 0) continue;
            for (uint32_t bit = 0; bit < 8; ++bit)
                if (row[b] & (0x80u >> bit)) fill(x + (b * 8 + bit) * sx, y, sx, sy, black);
        }
    }

private:
    picture &p_;
};

// Expands one PackBits row of `width` bytes from `in`; the decoder has checked that the
// data fits its rows.
const unsigned char *unpack_row(const unsigned char *in, const unsigned char *end,
                                unsigned char *row, uint32_t width) {
    uint32_t at = 0;
    while (at < width && in < end) {
        const int h = int8_t(*in++);
        if (h >= 0) {
            uint32_t n = uint32_t(h) + 1;
            if (n > width - at || n > size_t(end - in)) return end;
            std::memcpy(row + at, in, n);
            in += n;
            at += n;
        } else {
            const uint32_t n = uint32_t(1 - h);
            if (n > width - at || in == end) return end;
            std::memset(row + at, *in++, n);
            at += n;
        }
    }
    return in;
}

std::string hex2(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xff);
    return b;
}

// Lays the picture out, record by record in stream order: every item at its row, and the
// paper width. Once the picture has grown past the largest it can be, items are no longer
// kept (only its size is counted, for the message), so a stream of a million cuts costs
// no memory for a picture that is refused anyway.
struct paper_layout {
    const unsigned char *stream = nullptr;
    std::vector<item> items;
    uint64_t height = 0;
    uint64_t paper = 0;
    uint32_t line_spacing = default_line_spacing;
    uint32_t left_margin = 0;     // bytes
    uint32_t bar_code_height = default_bar_code_height;
    uint64_t mark_bottom = 0;     // marks stack below each other
    uint32_t page_bytes_per_line = 0; // of the last page header
    bool too_big = false;

    bool full() {
        too_big = too_big || height > max_picture_side || mark_bottom > max_picture_side ||
                  paper + margin_width > max_picture_side;
        return too_big;
    }
    void add(item it, uint64_t advance) {
        it.y = uint32_t(std::min<uint64_t>(height, UINT32_MAX));
        if (it.width) paper = std::max(paper, uint64_t(it.x) + it.width);
        // Every item kept is at least one row high and moves the paper on by its height
        // (marks: the marks' column), so no more of them are kept than the picture has rows.
        if (!full() && it.height > 0) items.push_back(std::move(it));
        height += advance;
    }
    void mark(size_t record, ink ink) {
        const uint64_t y = std::max(height, mark_bottom);
        item it{item::shape::mark, record, 0, uint32_t(std::min<uint64_t>(y, UINT32_MAX)),
                mark_size, mark_size, 1, 1, ink, {}, {}};
        if (!full()) items.push_back(it);
        mark_bottom = y + mark_size + 2;
    }

    void record(const tarn_tools::record &r, size_t i) {
        if (r.type == record::kind::packet) {
            // The page header before a bitmap gives its width: the last one seen.
            if (r.packet_class == 3) page_bytes_per_line = r.bytes_per_line;
            if (r.packet_class != 4 || r.seq < 0 || !r.error.empty()) return;
            const uint32_t bpl = page_bytes_per_line;
            if (bpl == 0) return;
            const uint32_t rows = r.data_length / bpl;
            if (rows == 0) return;
            add({item::shape::bitmap, i, 0, 0, bpl * 8, rows, 1, 1, black, {}, dots_of(r)}, rows);
            return;
        }
        const effect_row *e = effect_of(r);
        if (e == nullptr) return;
        switch (e->effect) {
        case effect_kind::raster: {
            const uint32_t m = field(r, 0), x = field(r, 1), y = field(r, 2);
            const uint32_t sx = m & 1 ? 2 : 1, sy = m & 2 ? 2 : 1;
            if (x == 0 || y == 0) {
                height += uint64_t(y) * sy; // rows without a dot
                break;
            }
            add({item::shape::raster, i, left_margin * 8, 0, x * 8 * sx, y * sy, sx, sy, black, {},
                 dots_of(r)},
                uint64_t(y) * sy);
            break;
        }
        case effect_kind::feed_dots: height += field(r, 0); break;
        case effect_kind::feed_lines: height += uint64_t(field(r, 0)) * line_spacing; break;
        case effect_kind::line_feed: height += line_spacing; break;
        case effect_kind::line_spacing: line_spacing = field(r, 0); break;
        case effect_kind::default_spacing: line_spacing = default_line_spacing; break;
        case effect_kind::left_margin: left_margin = field(r, 0); break;
        case effect_kind::feed_and_cut:
            height += field(r, 1);
            add({item::shape::cut, i, 0, 0, 0, cut_height, 1, 1, cut_line, {}, {}}, cut_height);
            break;
        case effect_kind::cut:
            add({item::shape::cut, i, 0, 0, 0, cut_height, 1, 1, cut_line, {}, {}}, cut_height);
            break;
        case effect_kind::pulse: mark(i, pulse_mark); break;
        case effect_kind::beep: mark(i, beep_mark); break;
        case effect_kind::bit_image: {
            // m 00/01: 8 dots a column, 20/21: 24, one line high either way; single
            // density (even m) prints every column twice.
            const uint32_t m = r.size > 2 ? stream[r.offset + 2] : 0, n = field(r, 0);
            const uint32_t h = 24, w = m & 1 ? n : 2 * n;
            add({item::shape::box, i, left_margin * 8, 0, w, h, 1, 1, box_fill,
                 std::string("ESC * ") + hex2(m), {}},
                h);
            break;
        }
        case effect_kind::bar_code_height: bar_code_height = field(r, 0); break;
        case effect_kind::bar_code:
            add({item::shape::box, i, left_margin * 8, 0, 0, bar_code_height, 1, 1, box_fill,
                 e->label, {}},
                bar_code_height);
            break;
        case effect_kind::stored_image: {
            std::string label = e->label;
            if (r.params.size() >= 2)
                label += std::string(" ") + hex2(field(r, 0)) + " " + hex2(field(r, 1));
            add({item::shape::box, i, left_margin * 8, 0, 0, box_height, 1, 1, box_fill, label, {}},
                box_height);
            break;
        }
        }
    }
};

void draw(std::string_view stream, const item &it, picture &p, canvas &c) {
    const auto *base = reinterpret_cast<const unsigned char *>(stream.data());
    const stream_dots &r = it.dots;
    const uint32_t across = it.width ? it.width : p.paper_width - std::min(it.x, p.paper_width);
    switch (it.kind) {
    case item::shape::bitmap: {
        const uint32_t bpl = it.width / 8;
        for (uint32_t row = 0; row < it.height; ++row)
            c.bits(it.x, it.y + row, base + r.offset + size_t(row) * bpl, bpl, 1, 1);
        p.placed.push_back({it.record, it.x, it.y, it.width, it.height});
        break;
    }
    case item::shape::raster: {
        const uint32_t bytes = r.bytes;
        uint32_t rows = r.rows;
        // Plain rows never read past the data the decoder found.
        if (!r.compressed && uint64_t(bytes) * rows > r.length)
            rows = bytes ? r.length / bytes : 0;
        const unsigned char *in = base + r.offset;
        const unsigned char *end = in + r.length;
        std::vector<unsigned char> row(bytes);
        for (uint32_t y = 0; y < rows; ++y) {
            if (r.compressed) {
                std::fill(row.begin(), row.end(), 0);
                in = unpack_row(in, end, row.data(), bytes);
                c.bits(it.x, it.y + y * it.scale_y, row.data(), bytes, it.scale_x, it.scale_y);
            } else {
                c.bits(it.x, it.y + y * it.scale_y, in + size_t(y) * bytes, bytes, it.scale_x,
                       it.scale_y);
            }
        }
        p.placed.push_back({it.record, it.x, it.y, it.width, it.height});
        break;
    }
    case item::shape::box:
        if (across == 0 || it.height == 0) break;
        c.fill(it.x, it.y, across, it.height, box_fill);
        for (uint32_t i = 0; i < across; ++i) {
            c.put(it.x + i, it.y, box_ink);
            c.put(it.x + i, it.y + it.height - 1, box_ink);
        }
        for (uint32_t j = 0; j < it.height; ++j) {
            c.put(it.x, it.y + j, box_ink);
            c.put(it.x + across - 1, it.y + j, box_ink);
        }
        if (it.height >= 5 * glyph_scale + 4)
            c.text(it.x + 4, it.y + (it.height - 5 * glyph_scale) / 2, it.label, it.x + across);
        break;
    case item::shape::cut:
        for (uint32_t x = 0; x < p.paper_width; ++x)
            if (x % 12 < 8) c.fill(x, it.y + it.height / 2 - 1, 1, 2, cut_line);
        break;
    case item::shape::mark: c.fill(p.paper_width + 3, it.y, it.width, it.height, it.ink); break;
    }
}

} // namespace

struct picture_maker::state {
    std::string_view stream;
    paper_layout layout;
};

picture_maker::picture_maker(std::string_view stream) : state_(std::make_unique<state>()) {
    state_->stream = stream;
    state_->layout.stream = reinterpret_cast<const unsigned char *>(stream.data());
}

picture_maker::~picture_maker() = default;

void picture_maker::record(const tarn_tools::record &r, size_t index) {
    state_->layout.record(r, index);
}

bool picture_maker::finish(picture &picture, std::string &error, uint64_t max_pixels) {
    paper_layout &layout = state_->layout;
    if (layout.paper == 0) layout.paper = default_paper;
    const uint64_t height = std::max<uint64_t>({layout.height, layout.mark_bottom, 1});
    const uint64_t width = layout.paper + margin_width;
    if (width > max_picture_side || height > max_picture_side) {
        error = std::string("the picture would be ") + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, more than the " +
                std::to_string(max_picture_side) + " a side that PNG readers take";
        return false;
    }
    if (width * height > max_pixels) {
        error = std::string("the picture would be ") + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, more than the " +
                std::to_string(max_pixels) + " pixels allowed";
        return false;
    }
    picture = tarn_tools::picture{};
    picture.width = uint32_t(width);
    picture.paper_width = uint32_t(layout.paper);
    picture.height = uint32_t(height);
    picture.pixels.assign(size_t(width * height), white);
    canvas canvas(picture);
    canvas.fill(picture.paper_width, 0, margin_width, picture.height, margin);
    for (const item &it : layout.items) draw(state_->stream, it, picture, canvas);
    return true;
}

bool render_stream(std::string_view stream, const decoded &decoded, picture &picture,
                   std::string &error, uint64_t max_pixels) {
    picture_maker maker(stream);
    for (size_t i = 0; i < decoded.records.size(); ++i) maker.record(decoded.records[i], i);
    return maker.finish(picture, error, max_pixels);
}

namespace {

// The PNG into an open file, which the caller closes.
bool write_png_to(const picture &picture, FILE *file, const std::string &path,
                  std::string &error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng cannot start";
        return false;
    }
    // libpng reports its failures by longjmp; nothing with a destructor lives between
    // here and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    static const png_color palette[] = {
        {255, 255, 255}, // white
        {0, 0, 0},       // black
        {220, 0, 0},     // cut_line
        {0, 160, 0},     // pulse_mark
        {0, 60, 220},    // beep_mark
        {215, 215, 215}, // box_fill
        {235, 235, 235}, // margin
        {80, 80, 80},    // box_ink
    };
    png_set_PLTE(png, info, palette, int(sizeof palette / sizeof palette[0]));
    png_write_info(png, info);
    for (uint32_t y = 0; y < picture.height; ++y)
        png_write_row(png, picture.pixels.data() + size_t(y) * picture.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}


// The sides libpng's own checks let through (its writer refuses what its readers would).
static_assert(PNG_USER_WIDTH_MAX >= max_picture_side && PNG_USER_HEIGHT_MAX >= max_picture_side);

// Where the PNG for `path` is written first: a new file of its own beside the file it
// becomes (in the directory of a symbolic link's target, so that the rename replaces the
// target, not the link), with the mode a new file gets; -1 with errno set on failure.
int temporary_beside(const std::string &path, std::string &final_path, std::string &temporary) {
    final_path = path;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::unique_ptr<char, void (*)(void *)> target(realpath(path.c_str(), nullptr), std::free);
        if (target) final_path = target.get();
    }
    const size_t slash = final_path.rfind('/');
    temporary = (slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1)) +
                ".tarn-decode-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return -1;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

} // namespace

bool write_png(const picture &picture, const std::string &path, std::string &error) {
    // A device or a pipe is written as it is; anything else appears whole or not at all.
    struct stat st;
    const bool direct = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string final_path, temporary;
    const int fd = direct ? open(path.c_str(), O_WRONLY | O_CLOEXEC)
                          : temporary_beside(path, final_path, temporary);
    FILE *file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        if (!temporary.empty() && fd >= 0) unlink(temporary.c_str());
        return false;
    }
    bool ok = write_png_to(picture, file, path, error);
    if (std::fclose(file) != 0 && ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (direct) return ok;
    if (ok && std::rename(temporary.c_str(), final_path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temporary.c_str());
    return ok;
}

} // namespace tarn_tools
