#include "stream_render.h"

#include "cmd/command_families.h"
#include "code_pages.h"
#include "printer_fonts.h"

#include <png.h>
#include <zint.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

namespace tarn_tools {
namespace {

constexpr uint32_t default_paper = 384; // a stream in which nothing has a width
constexpr uint32_t default_line_spacing = 30;
constexpr uint32_t cut_height = 9;
constexpr uint32_t box_height = 48;
constexpr uint32_t mark_size = 10;
constexpr uint32_t default_bar_code_height = 162;
constexpr uint32_t default_bar_code_module = 3;
// Marks stack below each other in the margin; a mark this far below the paper's position
// (a stream of nothing but pulses) is left out, so that the rows held stay few.
constexpr uint64_t max_marks_ahead = 4096;
// Images and symbols the stream stores for later printing: the most it keeps, as a
// printer's memory holds a few hundred kilobytes at most.
constexpr size_t max_stored_bytes = size_t(8) << 20;
// Line items (characters and column images) of one line: a line is printed once its
// items fill the print area, so this bounds only streams of zero-width items.
constexpr size_t max_line_items = 65536;
// Placements kept for the tests.
constexpr size_t max_placements = 100000;

// What a command does to the picture, by the builder that writes it. Field numbers are
// the builder's parameters in order.
enum class effect_kind {
    raster,            // GS v 0: fields m, x (bytes), y (rows); the rows follow as data
    feed_dots,         // ESC J: field 0 dots
    feed_lines,        // ESC d: field 0 lines
    line_feed,         // LF
    print_buffer,      // FF and its kin: the line is printed, no feed
    line_spacing,      // ESC 3: field 0 dots a line
    default_spacing,   // ESC 2
    left_margin,       // GS L: field 0 dots
    print_area_width,  // GS W: field 0 dots
    absolute_position, // ESC $: field 0 dots from the left margin
    relative_position, // ESC \: field 0, signed 16 bits
    tab,               // HT
    tab_positions,     // ESC D: the columns as data
    justification,     // ESC a: field 0
    print_modes,       // ESC !: field 0 bits
    emphasis,          // ESC E, ESC G: field 0
    underline,         // ESC -: field 0
    font,              // ESC M: field 0
    size,              // GS !: field 0
    reverse,           // GS B: field 0
    upside_down,       // ESC {: field 0
    rotation,          // ESC V: field 0
    right_spacing,     // ESC SP: field 0
    kanji_underline,   // FS -: field 0
    kanji_spacing,     // FS S: fields 0 and 1
    initialize,        // ESC @
    feed_and_cut,      // GS V functions B, C, D: field 1 dots, then a cut
    cut,               // GS V function A, ESC i, ESC m
    pulse,
    beep,
    bit_image,         // ESC *: mode its third byte, field 0 the columns, the data
    store_buffer_raster,  // GS ( L 112: fields P, bx, by, x, y, the data
    store_buffer_column,  // GS ( L 113
    print_buffer_graphics, // GS ( L 50
    define_nv_raster,  // GS ( L 67: fields P, kc1, kc2, x, y, the data
    define_nv_column,  // GS ( L 68
    define_download_raster, // GS ( L 83
    define_download_column, // GS ( L 84
    print_nv_graphics, // GS ( L 69: fields kc1, kc2, x, y
    print_download_graphics, // GS ( L 85
    define_nv_bit_images, // FS q: field 0 images, the data
    print_nv_bit_image,   // FS p: fields n, m
    define_download_bit_image, // GS *: fields x, y, the data
    print_download_bit_image,  // GS /: field 0
    bar_code_height,   // GS h
    bar_code_width,    // GS w
    hri_position,      // GS H
    hri_font,          // GS f
    bar_code,          // GS k: field 0 the symbology, the data
    qr_model, qr_module, qr_error_correction, qr_store, qr_print,
    pdf417_columns, pdf417_rows, pdf417_module, pdf417_row_height, pdf417_error_correction,
    pdf417_options, pdf417_store, pdf417_print,
    code_2d_type,      // GS Z: field 0
    code_2d,           // ESC Z: fields m, n, k, the data
};

struct effect_row {
    const char *builder;
    effect_kind effect;
};

const effect_row effects[] = {
    {"tarn_cmd_print_raster_img_cmd_header", effect_kind::raster},
    {"tarn_cmd_print_raster_bit_image", effect_kind::raster},
    {"tarn_cmd_print_and_feed_paper", effect_kind::feed_dots},
    {"tarn_cmd_print_and_feed_n_line", effect_kind::feed_lines},
    {"tarn_cmd_print_and_line_feed", effect_kind::line_feed},
    {"tarn_cmd_print_and_return_standard_mode", effect_kind::print_buffer},
    {"tarn_cmd_print_data_in_page_mode", effect_kind::print_buffer},
    {"tarn_cmd_position_next_label", effect_kind::print_buffer},
    {"tarn_cmd_set_line_spacing", effect_kind::line_spacing},
    {"tarn_cmd_select_default_line_spacing", effect_kind::default_spacing},
    {"tarn_cmd_set_left_margin", effect_kind::left_margin},
    {"tarn_cmd_set_print_area_width", effect_kind::print_area_width},
    {"tarn_cmd_set_absolute_print_position", effect_kind::absolute_position},
    {"tarn_cmd_set_relative_print_position", effect_kind::relative_position},
    {"tarn_cmd_horizontal_tab", effect_kind::tab},
    {"tarn_cmd_set_horizontal_tab_positions", effect_kind::tab_positions},
    {"tarn_cmd_select_justification", effect_kind::justification},
    {"tarn_cmd_select_print_modes", effect_kind::print_modes},
    {"tarn_cmd_turn_emphasized_mode_on_off", effect_kind::emphasis},
    {"tarn_cmd_turn_double_strike_mode_on_off", effect_kind::emphasis},
    {"tarn_cmd_turn_underline_mode_on_off", effect_kind::underline},
    {"tarn_cmd_select_character_font", effect_kind::font},
    {"tarn_cmd_select_character_size", effect_kind::size},
    {"tarn_cmd_turn_white_black_reverse_print_mode_on_off", effect_kind::reverse},
    {"tarn_cmd_turn_upside_down_print_mode_on_off", effect_kind::upside_down},
    {"tarn_cmd_turn90_clockwise_rotation_mode_on_off", effect_kind::rotation},
    {"tarn_cmd_set_right_side_character_spacing", effect_kind::right_spacing},
    {"tarn_cmd_turn_kanji_underline_mode_on_off", effect_kind::kanji_underline},
    {"tarn_cmd_set_kanji_character_spacing", effect_kind::kanji_spacing},
    {"tarn_cmd_initialize_printer", effect_kind::initialize},
    {"tarn_cmd_select_cut_mode_and_feed_paper", effect_kind::feed_and_cut},
    {"tarn_cmd_reserve_paper_cut", effect_kind::feed_and_cut},
    {"tarn_cmd_cut_paper_and_return", effect_kind::feed_and_cut},
    {"tarn_cmd_select_cut_mode_and_cut_paper", effect_kind::cut},
    {"tarn_cmd_partial_cut_one_point_left_uncut", effect_kind::cut},
    {"tarn_cmd_partial_cut_three_point_left_uncut", effect_kind::cut},
    {"tarn_cmd_generate_pulse", effect_kind::pulse},
    {"tarn_cmd_generate_pulse_in_real_time", effect_kind::pulse},
    {"tarn_cmd_beep_integrated_beeper", effect_kind::beep},
    {"tarn_cmd_set_buzzer", effect_kind::beep},
    {"tarn_cmd_beep_buzzer", effect_kind::beep},
    {"tarn_cmd_select_2d_code_type", effect_kind::code_2d_type},
    {"tarn_cmd_print_2d_code", effect_kind::code_2d},
    {"tarn_cmd_select_bit_image_mode", effect_kind::bit_image},
    {"tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode",
     effect_kind::store_buffer_raster},
    {"tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode",
     effect_kind::store_buffer_column},
    {"tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode",
     effect_kind::print_buffer_graphics},
    {"tarn_cmd_define_the_NV_graphics_data_raster_gmode", effect_kind::define_nv_raster},
    {"tarn_cmd_define_the_NV_graphics_data_column_gmode", effect_kind::define_nv_column},
    {"tarn_cmd_define_the_downloaded_graphics_data_raster_gmode",
     effect_kind::define_download_raster},
    {"tarn_cmd_define_the_downloaded_graphics_data_column_gmode",
     effect_kind::define_download_column},
    {"tarn_cmd_print_the_specified_NV_graphics_data_gmode", effect_kind::print_nv_graphics},
    {"tarn_cmd_print_the_specified_downloaded_graphics_data_gmode",
     effect_kind::print_download_graphics},
    {"tarn_cmd_define_nv_bit_image_fmode", effect_kind::define_nv_bit_images},
    {"tarn_cmd_print_NV_bit_image", effect_kind::print_nv_bit_image},
    {"tarn_cmd_define_downloaded_bit_image", effect_kind::define_download_bit_image},
    {"tarn_cmd_print_downloaded_bit_image", effect_kind::print_download_bit_image},
    {"tarn_cmd_set_bar_code_height", effect_kind::bar_code_height},
    {"tarn_cmd_set_bar_code_width", effect_kind::bar_code_width},
    {"tarn_cmd_select_print_position_HRI_characters", effect_kind::hri_position},
    {"tarn_cmd_select_font_HRI_characters", effect_kind::hri_font},
    {"tarn_cmd_print_bar_code", effect_kind::bar_code},
    {"tarn_cmd_print_extended_bar_code", effect_kind::bar_code},
    {"tarn_cmd_qr_select_the_model", effect_kind::qr_model},
    {"tarn_cmd_qr_set_the_size_of_module", effect_kind::qr_module},
    {"tarn_cmd_qr_select_the_error_correction_level", effect_kind::qr_error_correction},
    {"tarn_cmd_qr_store_the_data_in_the_symbol_storage_area", effect_kind::qr_store},
    {"tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area", effect_kind::qr_print},
    {"tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region", effect_kind::pdf417_columns},
    {"tarn_cmd_pdf417_set_the_number_of_rows", effect_kind::pdf417_rows},
    {"tarn_cmd_pdf417_set_the_width_of_the_module", effect_kind::pdf417_module},
    {"tarn_cmd_pdf417_set_the_row_height", effect_kind::pdf417_row_height},
    {"tarn_cmd_pdf417_set_the_error_correction_level", effect_kind::pdf417_error_correction},
    {"tarn_cmd_pdf417_select_the_options", effect_kind::pdf417_options},
    {"tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area", effect_kind::pdf417_store},
    {"tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area",
     effect_kind::pdf417_print},
};

// The effect of each template of the library's families, looked up once by builder name.
const effect_row *effect_of(const record &r) {
    static const auto by_template = [] {
        std::unordered_map<const tarn_cmd::command_template *, const effect_row *> map;
        for (const auto &family : tarn_cmd::table::command_families)
            for (const tarn_cmd::command_template *t : family.commands)
                for (const effect_row &e : effects)
                    if (std::strcmp(e.builder, t->builder) == 0) map[t] = &e;
        return map;
    }();
    if (r.command == nullptr || !r.error.empty()) return nullptr;
    const auto it = by_template.find(r.command);
    if (it != by_template.end()) return it->second;
    // Templates of other tables (the decoder's tests have some): by name.
    for (const effect_row &e : effects)
        if (std::strcmp(e.builder, r.command->builder) == 0) return &e;
    return nullptr;
}

uint32_t field(const record &r, size_t i) { return i < r.params.size() ? r.params[i] : 0; }

// The caller data of a command record.
std::string_view data_of(const record &r) {
    if (r.data_length == 0 || r.data_offset < r.offset ||
        r.data_offset - r.offset > r.bytes.size() ||
        r.data_length > r.bytes.size() - (r.data_offset - r.offset))
        return {};
    return r.bytes.substr(r.data_offset - r.offset, r.data_length);
}

// A 3 x 5 dot font for the labels of the grey boxes: five rows of three bits a glyph.
struct label_glyph {
    char c;
    uint16_t rows[5];
};
const label_glyph label_font[] = {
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
constexpr uint32_t label_scale = 2;
constexpr uint32_t label_advance = 4 * label_scale;

std::string hex2(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xff);
    return b;
}

// The rows of the picture not yet handed on: from `top` to the lowest row drawn so far.
// In a layout run nothing is held; only the extent of what would be drawn is counted.
class band {
public:
    band(uint32_t paper, bool drawing, row_sink sink)
        : paper_(paper), width_(paper + margin_width), drawing_(drawing), sink_(std::move(sink)) {}

    uint32_t paper() const { return paper_; }
    bool drawing() const { return drawing_; }
    uint64_t bottom() const { return bottom_; }

    // Row y, made when it is not yet there; null when it is gone already, lies beyond the
    // tallest picture, or nothing is drawn.
    uint8_t *row(uint64_t y) {
        if (y >= bottom_) bottom_ = y + 1;
        if (!drawing_ || y < top_ || y >= max_picture_side) return nullptr;
        while (top_ + rows_.size() <= y) {
            std::vector<uint8_t> r;
            if (!spare_.empty()) {
                r = std::move(spare_.back());
                spare_.pop_back();
            }
            r.assign(width_, white);
            std::fill(r.begin() + paper_, r.end(), uint8_t(margin));
            rows_.push_back(std::move(r));
        }
        return rows_[size_t(y - top_)].data();
    }
    // A dot of the paper; dots left of it or beyond the paper's width are not printed.
    void dot(int64_t x, uint64_t y, ink ink) {
        if (x < 0 || x >= int64_t(paper_)) {
            if (y >= bottom_) bottom_ = y + 1;
            return;
        }
        if (uint8_t *r = row(y)) r[x] = ink;
    }
    void fill(int64_t x, uint64_t y, int64_t w, uint64_t h, ink ink) {
        for (uint64_t j = 0; j < h; ++j) {
            uint8_t *r = row(y + j);
            if (r == nullptr) continue;
            const int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(x + w, paper_);
            if (from < to) std::memset(r + from, ink, size_t(to - from));
        }
    }
    // A mark in the margin.
    void mark(uint64_t y, ink ink) {
        for (uint64_t j = 0; j < mark_size; ++j)
            if (uint8_t *r = row(y + j)) std::memset(r + paper_ + 3, ink, mark_size);
    }
    // Hands on every row above y: nothing more is drawn on them.
    void flush(uint64_t y) {
        while (!rows_.empty() && top_ < y) {
            if (emitted_ < max_picture_side) sink_(rows_.front().data(), width_);
            ++emitted_;
            spare_.push_back(std::move(rows_.front()));
            if (spare_.size() > 64) spare_.pop_back();
            rows_.pop_front();
            ++top_;
        }
        if (top_ < y && rows_.empty()) {
            // Rows nothing was drawn on (a feed): blank paper.
            if (drawing_ && blank_.empty()) {
                blank_.assign(width_, white);
                std::fill(blank_.begin() + paper_, blank_.end(), uint8_t(margin));
            }
            for (; top_ < y; ++top_, ++emitted_)
                if (drawing_ && emitted_ < max_picture_side) sink_(blank_.data(), width_);
        }
    }

private:
    uint32_t paper_, width_;
    bool drawing_;
    row_sink sink_;
    std::deque<std::vector<uint8_t>> rows_;
    std::vector<std::vector<uint8_t>> spare_;
    std::vector<uint8_t> blank_;
    uint64_t top_ = 0;      // first row held
    uint64_t bottom_ = 0;   // one past the lowest row drawn
    uint64_t emitted_ = 0;
};

// An image of w x h dots: raster rows of (w + 7) / 8 bytes, or columns of (h + 7) / 8
// bytes top first, as the command that defines it sends it.
struct image {
    uint32_t w = 0, h = 0;
    bool columns = false;
    std::string bits; // empty in a layout run

    bool dot(uint32_t x, uint32_t y) const {
        if (columns) {
            const size_t at = size_t(x) * ((h + 7) / 8) + y / 8;
            return at < bits.size() && (uint8_t(bits[at]) & (0x80 >> (y % 8)));
        }
        const size_t at = size_t(y) * ((w + 7) / 8) + x / 8;
        return at < bits.size() && (uint8_t(bits[at]) & (0x80 >> (x % 8)));
    }
    size_t bytes() const { return columns ? size_t(w) * ((h + 7) / 8) : size_t(h) * ((w + 7) / 8); }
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

} // namespace

bool encode_symbol(int symbology, int input_mode, int option_1, int option_2, int option_3,
                   const std::string &data, symbol &out) {
    if (data.empty() || data.size() > 7000) return false;
    zint_symbol *s = ZBarcode_Create();
    if (s == nullptr) return false;
    s->symbology = symbology;
    s->input_mode = input_mode;
    s->option_1 = option_1;
    s->option_2 = option_2;
    s->option_3 = option_3;
    s->scale = 0.5f; // one bitmap pixel a module
    s->show_hrt = 0;
    s->whitespace_width = 0;
    s->border_width = 0;
    s->height = 1;
    s->output_options |= BARCODE_NO_QUIET_ZONES; // print_symbol leaves them
    bool made = ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(data.data()),
                                           int(data.size()), 0) < ZINT_ERROR &&
                s->bitmap != nullptr && s->bitmap_width > 0 && s->bitmap_height > 0;
    if (made) {
        out = {};
        out.linear = s->rows == 1;
        out.cols = uint32_t(s->bitmap_width);
        // Stacked symbols: each zint row is row_height bitmap rows; one sample a row.
        const uint32_t rows = out.linear ? 1 : uint32_t(s->rows);
        const uint32_t per_row = out.linear ? 1 : std::max<uint32_t>(1, uint32_t(s->bitmap_height) / rows);
        // Matrix symbols: a bitmap row a module row.
        const bool matrix = symbology == BARCODE_QRCODE || symbology == BARCODE_MICROQR ||
                            symbology == BARCODE_DATAMATRIX;
        out.rows = matrix ? uint32_t(s->bitmap_height) : rows;
        out.modules.assign(size_t(out.rows) * out.cols, 0);
        for (uint32_t r = 0; r < out.rows; ++r) {
            const uint32_t y = out.rows == rows ? std::min<uint32_t>(r * per_row + per_row / 2,
                                                                     uint32_t(s->bitmap_height) - 1)
                                                : r;
            for (uint32_t c = 0; c < out.cols; ++c)
                out.modules[size_t(r) * out.cols + c] =
                    s->bitmap[3 * (size_t(y) * out.cols + c)] < 128;
        }
        out.text = reinterpret_cast<const char *>(s->text);
    }
    ZBarcode_Delete(s);
    return made;
}

namespace {

// Code 128 data as GS k 73 sends it (a code set chosen by {A, {B or {C, raw pairs of
// digits as bytes in set C, {1 to {4 the function characters, {{ a brace) made plain for
// zint, which chooses the code sets itself; `gs1` when it starts with FNC1.
std::string plain_code128(std::string_view data, bool &gs1) {
    std::string out;
    char set = 'B';
    gs1 = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '{' && i + 1 < data.size()) {
            const char next = data[++i];
            if (next == 'A' || next == 'B' || next == 'C') set = next;
            else if (next == '{') out += '{';
            else if (next == '1' && out.empty()) gs1 = true;
            continue;
        }
        if (set == 'C') {
            if (c < 100) {
                out += char('0' + c / 10);
                out += char('0' + c % 10);
            }
        } else {
            out += char(c);
        }
    }
    return out;
}

// GS1 data as the printers take it, AIs in parentheses, for zint's GS1 mode; without
// parentheses the data is not GS1 as zint reads it, and goes as plain Code 128.
bool gs1_parenthesised(std::string_view data) { return !data.empty() && data[0] == '('; }

struct style {
    font_face font = font_face::a;
    bool emphasis = false;
    uint8_t underline = 0;
    uint8_t width = 1, height = 1; // multiples
    bool reverse = false, upside_down = false, rotate = false;
    uint32_t right_spacing = 0;
    uint8_t kanji_underline = 0;
    uint32_t kanji_left = 0, kanji_right = 0;
};

// One character or column image of a line, waiting for the line to be printed.
struct line_item {
    int64_t x = 0;
    uint32_t width = 0, height = 0; // the cell, spacing included
    // A character.
    char32_t code = 0;
    font_face face = font_face::a;
    uint32_t left = 0; // spacing before the glyph, in dots before scaling
    uint8_t sx = 1, sy = 1;
    bool emphasis = false, reverse = false, rotate = false;
    uint8_t underline = 0;
    // An ESC * image: its columns, 1 or 3 bytes each, each dot `dot_w` x `dot_h`.
    bool is_image = false;
    std::string columns;
    uint32_t column_bytes = 0, dot_w = 1, dot_h = 1;
};

// The paper as the commands move it: the print position, the styles and settings in
// force, the line being filled, and the images the stream stored.
class paper {
public:
    paper(const picture_options &options, bool drawing, row_sink sink)
        : print_width_(options.print_width), band_(options.paper_width, drawing, std::move(sink)) {
        reset();
    }

    void text(const record &r) {
        has_text_ = true;
        for (const record::character &c : r.characters) add_character(c.code, c.wide);
    }
    void packet(const record &r, size_t index, uint32_t bytes_per_line);
    void command(const record &r, const effect_row &e, size_t index);
    // The end: the line left is printed, and every row goes out (one at least: a picture
    // of nothing is one blank row).
    void finish() {
        print_line();
        band_.flush(std::max<uint64_t>({y_, band_.bottom(), 1}));
    }

    uint64_t height() const { return std::max(y_, band_.bottom()); }
    uint64_t widest() const { return widest_; }
    bool has_text() const { return has_text_; }
    std::vector<picture::placement> placed;

private:
    void reset() {
        style_ = {};
        line_spacing_ = default_line_spacing;
        left_margin_ = 0;
        area_width_ = print_width_;
        justification_ = 0;
        tabs_.clear();
        bar_height_ = default_bar_code_height;
        bar_module_ = default_bar_code_module;
        hri_position_ = 0;
        hri_font_ = font_face::a;
        qr_model_ = 50, qr_module_ = 3, qr_level_ = 48;
        code_2d_type_ = 2;
        pdf_columns_ = 0, pdf_rows_ = 0, pdf_module_ = 3, pdf_row_height_ = 3, pdf_options_ = 0;
        pdf_level_mode_ = 48, pdf_level_ = 49;
        line_.clear();
        x_ = 0;
    }
    int64_t area_left() const { return left_margin_; }
    int64_t area_right() const {
        return std::min<int64_t>(int64_t(left_margin_) + area_width_, int64_t(print_width_));
    }
    // Where a thing `w` dots wide starts on the print area, by the justification.
    int64_t aligned(uint64_t w) const {
        const int64_t room = area_right() - area_left() - int64_t(w);
        if (room <= 0) return area_left();
        return area_left() + (justification_ == 1 ? room / 2 : justification_ == 2 ? room : 0);
    }
    // Where an image goes, clipped to the paper and the tallest picture: a drawing keeps
    // the placements for the tests (the first max_placements).
    void place(size_t index, int64_t x, uint64_t w, uint64_t h) {
        if (!band_.drawing() || placed.size() >= max_placements || y_ >= max_picture_side) return;
        const uint64_t from = uint64_t(std::clamp<int64_t>(x, 0, band_.paper()));
        const uint64_t to = uint64_t(std::clamp<int64_t>(x + int64_t(w), 0, band_.paper()));
        placed.push_back({index, uint32_t(from), uint32_t(y_), uint32_t(to - from),
                          uint32_t(std::min<uint64_t>(h, max_picture_side - y_))});
    }
    void extend(int64_t right) { widest_ = std::max<uint64_t>(widest_, uint64_t(std::max<int64_t>(right, 0))); }
    void advance(uint64_t rows) {
        y_ += rows;
        band_.flush(y_);
    }

    void add_character(char32_t code, bool wide);
    void add_line_item(line_item &&item);
    // Prints the line; its height, 0 for an empty line.
    uint64_t print_line();
    void draw_item(const line_item &it, int64_t x, uint64_t top, bool upside_down);
    void feed_after_line(uint64_t feed) {
        const uint64_t h = print_line();
        advance(std::max(h, feed));
    }

    // An image, w x h dots each drawn sx x sy, aligned on the print area, row by row.
    void print_image(size_t index, const image &im, uint32_t sx, uint32_t sy);
    void print_raster(const record &r, size_t index);
    void print_box(const std::string &label);
    void print_symbol(const symbol &s, uint32_t module_w, uint32_t module_h, uint32_t bar_height,
                      bool hri, uint32_t quiet = 0);
    void print_bar_code(const record &r);
    void print_qr();
    void print_pdf417();
    void print_code_2d(const record &r);
    void hri_line(const std::string &text, int64_t left, uint64_t width);
    void cut();
    void mark(ink ink) {
        const uint64_t at = std::max(y_, marks_bottom_);
        if (at - y_ > max_marks_ahead) return;
        if (band_.drawing()) band_.mark(at, ink);
        else band_.row(at + mark_size - 1);
        marks_bottom_ = at + mark_size + 2;
    }
    bool store(image &slot, image &&im) {
        const size_t was = slot.bits.size();
        if (stored_bytes_ - was + im.bits.size() > max_stored_bytes) return false;
        stored_bytes_ = stored_bytes_ - was + im.bits.size();
        slot = std::move(im);
        return true;
    }
    // An image defined by a command: w x h dots, from `data` when drawing.
    image image_from(uint32_t w, uint32_t h, bool columns, std::string_view data) const {
        image im;
        im.w = w;
        im.h = h;
        im.columns = columns;
        if (band_.drawing()) im.bits.assign(data.substr(0, std::min(data.size(), im.bytes())));
        return im;
    }

    uint32_t print_width_;
    band band_;
    uint64_t y_ = 0;
    uint64_t marks_bottom_ = 0;
    uint64_t widest_ = 0;
    bool has_text_ = false;

    style style_;
    uint32_t line_spacing_ = default_line_spacing;
    uint32_t left_margin_ = 0, area_width_ = 0;
    uint32_t justification_ = 0;
    std::vector<uint8_t> tabs_; // columns; empty: every 8
    std::vector<line_item> line_;
    int64_t x_ = 0; // print position on the line, from the paper's left edge

    uint32_t bar_height_ = default_bar_code_height, bar_module_ = default_bar_code_module;
    uint32_t hri_position_ = 0;
    font_face hri_font_ = font_face::a;
    uint32_t qr_model_ = 50, qr_module_ = 3, qr_level_ = 48;
    std::string qr_data_;
    uint32_t pdf_columns_ = 0, pdf_rows_ = 0, pdf_module_ = 3, pdf_row_height_ = 3;
    uint32_t pdf_options_ = 0, pdf_level_mode_ = 48, pdf_level_ = 49;
    std::string pdf_data_;
    uint32_t code_2d_type_ = 2;

    image print_buffer_;
    uint32_t print_buffer_sx_ = 1, print_buffer_sy_ = 1;
    std::map<uint32_t, image> graphics_; // by kind << 16 | kc1 << 8 | kc2
    std::vector<image> nv_bit_images_;
    image download_bit_image_;
    size_t stored_bytes_ = 0;
};

// The size of a glyph cell, before scaling.
void glyph_size(font_face face, int &w, int &h) {
    const fonts::font_data &f = face == font_face::a   ? fonts::font_a
                                : face == font_face::b ? fonts::font_b
                                                       : fonts::kanji;
    w = f.width;
    h = f.height;
}

void paper::add_character(char32_t code, bool wide) {
    line_item it;
    it.code = code;
    it.face = wide ? font_face::kanji : style_.font;
    int gw, gh;
    glyph_size(it.face, gw, gh);
    it.sx = style_.width;
    it.sy = style_.height;
    it.emphasis = style_.emphasis;
    it.reverse = style_.reverse;
    it.rotate = style_.rotate;
    it.underline = it.rotate ? 0 : wide ? style_.kanji_underline : style_.underline;
    it.left = wide ? style_.kanji_left : 0;
    const uint32_t right = wide ? style_.kanji_right : style_.right_spacing;
    const uint32_t cell_w = uint32_t(it.rotate ? gh : gw), cell_h = uint32_t(it.rotate ? gw : gh);
    it.width = (it.left + cell_w + right) * it.sx;
    it.height = cell_h * it.sy;
    add_line_item(std::move(it));
}

void paper::add_line_item(line_item &&item) {
    // A line full of items is printed, and the item begins the next one.
    if (!line_.empty() && (x_ + int64_t(item.width) > area_right() || line_.size() >= max_line_items))
        feed_after_line(line_spacing_);
    if (line_.empty() && x_ < area_left()) x_ = area_left();
    item.x = x_;
    x_ += item.width;
    line_.push_back(std::move(item));
}

uint64_t paper::print_line() {
    if (line_.empty()) {
        x_ = area_left();
        return 0;
    }
    uint64_t h = 0;
    int64_t right = area_left();
    for (const line_item &it : line_) {
        h = std::max<uint64_t>(h, it.height);
        right = std::max<int64_t>(right, it.x + it.width);
    }
    // The justification moves the line as a whole within the print area.
    const int64_t shift = aligned(uint64_t(right - area_left())) - area_left();
    const bool upside_down = style_.upside_down;
    for (const line_item &it : line_) {
        int64_t x = it.x + shift;
        // Upside down, the line is turned about the middle of the print area.
        if (upside_down) x = area_left() + area_right() - (x + it.width);
        const uint64_t top = upside_down ? y_ : y_ + h - it.height;
        draw_item(it, x, top, upside_down);
        extend(x + it.width);
    }
    line_.clear();
    x_ = area_left();
    return h;
}

void paper::draw_item(const line_item &it, int64_t x, uint64_t top, bool upside_down) {
    // The cell's extent counts, dots or not, in a layout run and a drawing alike.
    if (it.height) band_.row(top + it.height - 1);
    if (!band_.drawing()) return;
    const ink dark = it.reverse ? white : black, light = it.reverse ? black : white;
    if (it.reverse) band_.fill(x, top, it.width, it.height, black);
    auto put = [&](int64_t px, int64_t py, uint32_t w, uint32_t h) {
        // A dot of the cell, w x h dots, turned with the line.
        if (upside_down) {
            px = int64_t(it.width) - px - int64_t(w);
            py = int64_t(it.height) - py - int64_t(h);
        }
        band_.fill(x + px, top + uint64_t(py), w, h, dark);
    };
    if (it.is_image) {
        const uint32_t columns = it.column_bytes ? uint32_t(it.columns.size() / it.column_bytes) : 0;
        for (uint32_t c = 0; c < columns; ++c)
            for (uint32_t bit = 0; bit < 8 * it.column_bytes; ++bit)
                if (uint8_t(it.columns[size_t(c) * it.column_bytes + bit / 8]) & (0x80 >> (bit % 8)))
                    put(int64_t(c * it.dot_w), int64_t(bit * it.dot_h), it.dot_w, it.dot_h);
        return;
    }
    const glyph g = find_glyph(it.face, it.code);
    if (g.bits != nullptr) {
        for (int gy = 0; gy < g.height; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                // Emphasis prints each dot twice, the second one dot to the right.
                if (!g.dot(gx, gy) && !(it.emphasis && gx > 0 && g.dot(gx - 1, gy))) continue;
                // Turned 90 degrees clockwise: column gx becomes row gx, row gy column h - 1 - gy.
                const int cx = it.rotate ? g.height - 1 - gy : gx, cy = it.rotate ? gx : gy;
                put(int64_t((it.left + uint32_t(cx)) * it.sx), int64_t(uint32_t(cy) * it.sy), it.sx, it.sy);
            }
    }
    if (it.underline) {
        const uint32_t thick = std::min<uint32_t>(it.underline, it.height);
        put(0, int64_t(it.height - thick), it.width, thick);
    }
    (void)light;
}

void paper::print_image(size_t index, const image &im, uint32_t sx, uint32_t sy) {
    print_line();
    if (im.w == 0 || im.h == 0) return;
    sx = std::max<uint32_t>(sx, 1);
    sy = std::max<uint32_t>(sy, 1);
    const uint64_t w = uint64_t(im.w) * sx;
    const int64_t x = aligned(w);
    extend(x + int64_t(w));
    place(index, x, w, uint64_t(im.h) * sy);
    for (uint32_t row = 0; row < im.h; ++row) {
        if (band_.drawing() && !im.bits.empty())
            for (uint32_t col = 0; col < im.w; ++col)
                if (im.dot(col, row)) band_.fill(x + int64_t(col) * sx, y_, sx, sy, black);
        band_.row(y_ + sy - 1);
        advance(sy);
        if (y_ > max_picture_side) break; // the rest could not be shown
    }
}

void paper::print_raster(const record &r, size_t index) {
    print_line();
    const uint32_t m = field(r, 0), bytes = field(r, 1), rows = field(r, 2);
    const uint32_t sx = m & 1 ? 2 : 1, sy = m & 2 ? 2 : 1;
    if (bytes == 0 || rows == 0) {
        advance(uint64_t(rows) * sy); // rows without a dot
        return;
    }
    const uint64_t w = uint64_t(bytes) * 8 * sx;
    const int64_t x = aligned(w);
    extend(x + int64_t(w));
    place(index, x, w, uint64_t(rows) * sy);
    const std::string_view data = data_of(r);
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    const unsigned char *end = in + data.size();
    std::vector<unsigned char> unpacked(r.compressed ? bytes : 0);
    for (uint32_t row = 0; row < rows; ++row) {
        const unsigned char *bits = nullptr;
        if (band_.drawing()) {
            if (r.compressed) {
                std::fill(unpacked.begin(), unpacked.end(), 0);
                in = unpack_row(in, end, unpacked.data(), bytes);
                bits = unpacked.data();
            } else if (uint64_t(row + 1) * bytes <= data.size()) {
                bits = in + size_t(row) * bytes;
            }
        }
        if (bits)
            for (uint32_t b = 0; b < bytes; ++b) {
                if (bits[b] == 0) continue;
                for (uint32_t bit = 0; bit < 8; ++bit)
                    if (bits[b] & (0x80u >> bit)) band_.fill(x + int64_t(b * 8 + bit) * sx, y_, sx, sy, black);
            }
        band_.row(y_ + sy - 1);
        advance(sy);
        if (y_ > max_picture_side) break;
    }
}

// A grey box across the print area with a label: an image the printer prints from its
// memory, which the stream does not hold.
void paper::print_box(const std::string &label) {
    print_line();
    const int64_t x = area_left();
    const int64_t across = std::max<int64_t>(area_right() - x, 1);
    if (band_.drawing()) {
        band_.fill(x, y_, across, box_height, box_fill);
        band_.fill(x, y_, across, 1, box_ink);
        band_.fill(x, y_ + box_height - 1, across, 1, box_ink);
        band_.fill(x, y_, 1, box_height, box_ink);
        band_.fill(x + across - 1, y_, 1, box_height, box_ink);
        int64_t lx = x + 4;
        const uint64_t ly = y_ + (box_height - 5 * label_scale) / 2;
        for (char ch : label) {
            if (lx + int64_t(label_advance) > x + across) break;
            if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            for (const label_glyph &g : label_font) {
                if (g.c != ch) continue;
                for (uint32_t row = 0; row < 5; ++row)
                    for (uint32_t col = 0; col < 3; ++col)
                        if (g.rows[row] >> (2 - col) & 1)
                            band_.fill(lx + col * label_scale, ly + row * label_scale, label_scale,
                                       label_scale, box_ink);
            }
            lx += label_advance;
        }
    } else {
        band_.row(y_ + box_height - 1);
    }
    advance(box_height);
}

// One line of human-readable text under or over a symbol, centred on it.
void paper::hri_line(const std::string &text, int64_t left, uint64_t width) {
    std::u32string chars;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        i += utf8_at(text, i, c);
        chars += c;
    }
    int gw, gh;
    glyph_size(hri_font_, gw, gh);
    const int64_t w = int64_t(chars.size()) * gw;
    int64_t x = left + (int64_t(width) - w) / 2;
    if (band_.drawing())
        for (char32_t c : chars) {
            const glyph g = find_glyph(hri_font_, c);
            if (g.bits)
                for (int gy = 0; gy < g.height; ++gy)
                    for (int gx = 0; gx < g.width; ++gx)
                        if (g.dot(gx, gy)) band_.dot(x + gx, y_ + uint64_t(gy), black);
            x += gw;
        }
    band_.row(y_ + uint64_t(gh) - 1);
    advance(uint64_t(gh));
}

// A symbol of zint's modules, each module_w dots wide and module_h high (a linear one's
// bars bar_height high), aligned; with a quiet zone of `quiet` modules around it (the
// two-dimensional symbols: the white paper their readers need, so that a symbol printed
// right after another still reads).
void paper::print_symbol(const symbol &s, uint32_t module_w, uint32_t module_h, uint32_t bar_height,
                         bool hri, uint32_t quiet) {
    print_line();
    has_text_ = true;
    module_w = std::max<uint32_t>(module_w, 1);
    const uint64_t margin = uint64_t(quiet) * module_w;
    const uint64_t w = uint64_t(s.cols) * module_w;
    const int64_t x = aligned(w + 2 * margin) + int64_t(margin);
    extend(x + int64_t(w + margin));
    if (margin) {
        band_.row(y_ + margin - 1);
        advance(margin);
    }
    const bool above = hri && (hri_position_ == 1 || hri_position_ == 3 || hri_position_ == 49 ||
                               hri_position_ == 51);
    const bool below = hri && (hri_position_ == 2 || hri_position_ == 3 || hri_position_ == 50 ||
                               hri_position_ == 51);
    if (above) hri_line(s.text, x, w);
    const uint32_t row_h = s.linear ? std::max<uint32_t>(bar_height, 1) : std::max<uint32_t>(module_h, 1);
    for (uint32_t r = 0; r < s.rows; ++r) {
        if (band_.drawing()) {
            for (uint32_t c = 0; c < s.cols;) {
                if (!s.dark(r, c)) {
                    ++c;
                    continue;
                }
                uint32_t run = 1;
                while (c + run < s.cols && s.dark(r, c + run)) ++run;
                band_.fill(x + int64_t(c) * module_w, y_, int64_t(run) * module_w, row_h, black);
                c += run;
            }
        }
        band_.row(y_ + row_h - 1);
        advance(row_h);
        if (y_ > max_picture_side) return;
    }
    if (below) {
        advance(2);
        hri_line(s.text, x, w);
    }
    if (margin) {
        band_.row(y_ + margin - 1);
        advance(margin);
    }
}

// True when a printer prints the bar code `m` of `data`: the characters and lengths its
// symbology takes (a printer prints nothing of other data, and zint is not asked to).
bool bar_code_data_fits(uint32_t m, std::string_view data) {
    auto all = [&](const char *set) {
        return !data.empty() &&
               std::all_of(data.begin(), data.end(), [&](char c) { return c != 0 && std::strchr(set, c); });
    };
    const char *digits = "0123456789";
    const size_t n = data.size();
    switch (m) {
    case 0: case 65: return all(digits) && (n == 11 || n == 12);
    case 1: case 66: return all(digits) && n >= 6 && n <= 8;
    case 2: case 67: return all(digits) && (n == 12 || n == 13);
    case 3: case 68: return all(digits) && (n == 7 || n == 8);
    case 4: case 69: return all("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./");
    case 5: case 70: return all(digits) && n >= 2 && n % 2 == 0;
    case 6: case 71:
        return n >= 2 && all("0123456789ABCDabcd$+-./:") && std::strchr("ABCDabcd", data.front()) &&
               std::strchr("ABCDabcd", data.back());
    case 72: case 73: case 79:
        return !data.empty() && std::all_of(data.begin(), data.end(), [](char c) { return (c & 0x80) == 0; });
    case 74: case 78:
        return !data.empty() &&
               std::all_of(data.begin(), data.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    case 75: case 76: return all(digits) && n == 13;
    case 77: return all(digits) && n == 13 && (data[0] == '0' || data[0] == '1');
    default: return false;
    }
}

void paper::print_bar_code(const record &r) {
    const uint32_t m = field(r, 0);
    const std::string_view data = data_of(r);
    if (!bar_code_data_fits(m, data)) return;
    std::string text(data);
    int symbology = 0, mode = DATA_MODE;
    // The digits of a UPC or EAN code without its check digit, which zint works out (so
    // that a wrong one the stream sends cannot make zint read the code as another kind).
    auto without_check = [&](size_t digits) {
        if (text.size() == digits + 1) text.pop_back();
    };
    switch (m) {
    case 0: case 65: symbology = BARCODE_UPCA; without_check(11); break;
    case 1: case 66: symbology = BARCODE_UPCE; break;
    case 2: case 67: symbology = BARCODE_EANX; without_check(12); break;
    case 3: case 68: symbology = BARCODE_EANX; without_check(7); break;
    case 4: case 69:
        // The start and stop characters, which a printer takes at the ends too, are
        // zint's to add.
        while (text.size() > 1 && text.front() == '*') text.erase(0, 1);
        while (text.size() > 1 && text.back() == '*') text.pop_back();
        symbology = BARCODE_CODE39;
        break;
    case 5: case 70: symbology = BARCODE_C25INTER; break;
    case 6: case 71: symbology = BARCODE_CODABAR; break;
    case 72: symbology = BARCODE_CODE93; break;
    case 73: {
        bool gs1 = false;
        text = plain_code128(data, gs1);
        symbology = BARCODE_CODE128;
        break;
    }
    case 74:
        if (gs1_parenthesised(data)) {
            symbology = BARCODE_GS1_128;
            mode = GS1_MODE | GS1PARENS_MODE;
        } else {
            bool gs1 = false;
            text = plain_code128(data, gs1);
            symbology = BARCODE_CODE128;
        }
        break;
    case 75: case 76: symbology = BARCODE_DBAR_OMN; break;
    case 77: symbology = BARCODE_DBAR_LTD; break;
    case 78:
        symbology = BARCODE_DBAR_EXP;
        mode = GS1_MODE | GS1PARENS_MODE;
        break;
    case 79: symbology = BARCODE_CODE128; break;
    default: return;
    }
    symbol s;
    if (!encode_symbol(symbology, mode, -1, 0, 0, text, s)) return;
    print_symbol(s, bar_module_, 1, bar_height_, hri_position_ != 0 && hri_position_ != 48);
}

void paper::print_qr() {
    symbol s;
    const int level = qr_level_ >= 48 && qr_level_ <= 51 ? int(qr_level_ - 47) : 1;
    const int symbology = qr_model_ == 51 ? BARCODE_MICROQR : BARCODE_QRCODE;
    if (!encode_symbol(symbology, DATA_MODE, level, 0, 0, qr_data_, s)) return;
    print_symbol(s, qr_module_, qr_module_, 0, false, symbology == BARCODE_MICROQR ? 2 : 4);
}

void paper::print_pdf417() {
    symbol s;
    // Error correction: a level (m 30, n 30..38), or a ratio of the data (m 31, n 1..40
    // tenths), which zint's default level approximates.
    const int level = pdf_level_mode_ == 48 && pdf_level_ >= 48 && pdf_level_ <= 56 ? int(pdf_level_ - 48) : -1;
    const int symbology = pdf_options_ & 1 ? BARCODE_PDF417COMP : BARCODE_PDF417;
    if (!encode_symbol(symbology, DATA_MODE, level, int(std::min<uint32_t>(pdf_columns_, 30)),
                       pdf_rows_ >= 3 && pdf_rows_ <= 90 ? int(pdf_rows_) : 0, pdf_data_, s))
        return;
    print_symbol(s, pdf_module_, pdf_module_ * pdf_row_height_, 0, false, 2);
}

// ESC Z: the symbol GS Z chose, from the data that follows (QR: m the version, n the
// level as a letter, k the module size; PDF417: m columns, n the level, k the module
// width; Data Matrix: k the module size).
void paper::print_code_2d(const record &r) {
    const uint32_t m = field(r, 0), n = field(r, 1), k = std::clamp<uint32_t>(field(r, 2), 1, 16);
    const std::string data(data_of(r));
    symbol s;
    switch (code_2d_type_) {
    case 0:
        if (encode_symbol(BARCODE_PDF417, DATA_MODE, n <= 8 ? int(n) : -1, int(std::min<uint32_t>(m, 30)), 0,
                          data, s))
            print_symbol(s, k, k * 3, 0, false, 2);
        break;
    case 1:
        if (encode_symbol(BARCODE_DATAMATRIX, DATA_MODE, -1, 0, 0, data, s)) print_symbol(s, k, k, 0, false, 1);
        break;
    case 2: {
        const int level = n == 'L' || n == 0 ? 1 : n == 'M' || n == 1 ? 2 : n == 'Q' || n == 2 ? 3 : n == 'H' || n == 3 ? 4 : 1;
        if (encode_symbol(BARCODE_QRCODE, DATA_MODE, level, m >= 1 && m <= 40 ? int(m) : 0, 0, data, s))
            print_symbol(s, k, k, 0, false, 4);
        break;
    }
    default: break;
    }
}

void paper::cut() {
    print_line();
    if (band_.drawing())
        for (uint32_t x = 0; x < band_.paper(); ++x)
            if (x % 12 < 8) band_.fill(x, y_ + cut_height / 2 - 1, 1, 2, cut_line);
    band_.row(y_ + cut_height - 1);
    advance(cut_height);
}

void paper::packet(const record &r, size_t index, uint32_t bytes_per_line) {
    if (r.packet_class != 4 || r.seq < 0 || !r.error.empty() || bytes_per_line == 0) return;
    const uint32_t rows = r.data_length / bytes_per_line;
    if (rows == 0) return;
    print_line();
    const uint64_t w = uint64_t(bytes_per_line) * 8;
    extend(int64_t(w));
    place(index, 0, w, rows);
    const std::string_view data = data_of(r);
    for (uint32_t row = 0; row < rows; ++row) {
        if (band_.drawing() && uint64_t(row + 1) * bytes_per_line <= data.size()) {
            const auto *bits = reinterpret_cast<const unsigned char *>(data.data()) + size_t(row) * bytes_per_line;
            if (uint8_t *out = band_.row(y_))
                for (uint32_t b = 0; b < bytes_per_line; ++b) {
                    if (bits[b] == 0) continue;
                    for (uint32_t bit = 0; bit < 8; ++bit)
                        if ((bits[b] & (0x80u >> bit)) && b * 8 + bit < band_.paper()) out[b * 8 + bit] = black;
                }
        }
        band_.row(y_);
        advance(1);
        if (y_ > max_picture_side) break;
    }
}

void paper::command(const record &r, const effect_row &e, size_t index) {
    const uint32_t n = field(r, 0);
    const bool on = n & 1;
    switch (e.effect) {
    case effect_kind::raster: print_raster(r, index); break;
    case effect_kind::feed_dots: feed_after_line(n); break;
    case effect_kind::feed_lines: {
        const uint64_t h = print_line();
        advance(n == 0 ? h : std::max<uint64_t>(h, line_spacing_) + uint64_t(n - 1) * line_spacing_);
        break;
    }
    case effect_kind::line_feed: feed_after_line(line_spacing_); break;
    case effect_kind::print_buffer: advance(print_line()); break;
    case effect_kind::line_spacing: line_spacing_ = n; break;
    case effect_kind::default_spacing: line_spacing_ = default_line_spacing; break;
    case effect_kind::left_margin:
        left_margin_ = std::min(n, print_width_);
        if (line_.empty()) x_ = area_left();
        break;
    case effect_kind::print_area_width: area_width_ = n; break;
    case effect_kind::absolute_position:
        if (int64_t(area_left()) + n < area_right()) x_ = area_left() + n;
        break;
    case effect_kind::relative_position: {
        const int64_t to = std::max<int64_t>(x_, area_left()) + int16_t(uint16_t(n));
        if (to >= area_left() && to < area_right()) x_ = to;
        break;
    }
    case effect_kind::tab: {
        int gw, gh;
        glyph_size(style_.font, gw, gh);
        const int64_t unit = int64_t(gw + style_.right_spacing) * style_.width;
        const int64_t from = std::max<int64_t>(x_, area_left());
        int64_t next = -1;
        if (tabs_.empty()) {
            next = area_left() + ((from - area_left()) / (8 * unit) + 1) * 8 * unit;
        } else {
            for (uint8_t column : tabs_)
                if (area_left() + column * unit > from) {
                    next = area_left() + column * unit;
                    break;
                }
        }
        if (next >= 0 && next < area_right()) x_ = next;
        break;
    }
    case effect_kind::tab_positions: {
        const std::string_view d = data_of(r);
        tabs_.assign(d.begin(), d.end());
        break;
    }
    case effect_kind::justification: justification_ = n >= 48 ? n - 48 : n; break;
    case effect_kind::print_modes:
        style_.font = n & 0x01 ? font_face::b : font_face::a;
        style_.emphasis = n & 0x08;
        style_.height = n & 0x10 ? 2 : 1;
        style_.width = n & 0x20 ? 2 : 1;
        style_.underline = n & 0x80 ? 1 : 0;
        break;
    case effect_kind::emphasis: style_.emphasis = on; break;
    case effect_kind::underline: style_.underline = uint8_t(n >= 48 ? n - 48 : n) & 3; break;
    case effect_kind::font:
        style_.font = (n == 0 || n == 48) ? font_face::a : font_face::b;
        break;
    case effect_kind::size:
        style_.width = uint8_t((n >> 4 & 7) + 1);
        style_.height = uint8_t((n & 7) + 1);
        break;
    case effect_kind::reverse: style_.reverse = on; break;
    case effect_kind::upside_down: style_.upside_down = on; break;
    case effect_kind::rotation: style_.rotate = n == 1 || n == 2 || n == 49 || n == 50; break;
    case effect_kind::right_spacing: style_.right_spacing = n; break;
    case effect_kind::kanji_underline:
        style_.kanji_underline = uint8_t(n >= 48 ? n - 48 : n) & 3;
        break;
    case effect_kind::kanji_spacing:
        style_.kanji_left = n;
        style_.kanji_right = field(r, 1);
        break;
    case effect_kind::initialize: reset(); break;
    case effect_kind::feed_and_cut:
        feed_after_line(field(r, 1));
        cut();
        break;
    case effect_kind::cut: cut(); break;
    case effect_kind::pulse: mark(pulse_mark); break;
    case effect_kind::beep: mark(beep_mark); break;
    case effect_kind::bit_image: {
        // ESC * m: 8 dots a column (m 00, 01), each 3 rows high at 203 dpi, or 24 (20,
        // 21); single density (even m) prints each column twice as wide.
        const uint32_t m = r.bytes.size() > 2 ? uint8_t(r.bytes[2]) : 0;
        line_item it;
        it.is_image = true;
        it.column_bytes = m & 0x20 ? 3 : 1;
        it.dot_w = m & 1 ? 1 : 2;
        it.dot_h = m & 0x20 ? 1 : 3;
        const std::string_view d = data_of(r);
        const uint32_t columns = uint32_t(d.size() / it.column_bytes);
        it.width = columns * it.dot_w;
        it.height = 24;
        if (band_.drawing()) it.columns.assign(d.substr(0, size_t(columns) * it.column_bytes));
        has_text_ = true;
        if (it.width > 0) add_line_item(std::move(it));
        break;
    }
    case effect_kind::store_buffer_raster:
    case effect_kind::store_buffer_column: {
        image im = image_from(field(r, 3), field(r, 4), e.effect == effect_kind::store_buffer_column,
                              data_of(r));
        if (store(print_buffer_, std::move(im))) {
            print_buffer_sx_ = field(r, 1);
            print_buffer_sy_ = field(r, 2);
        }
        break;
    }
    case effect_kind::print_buffer_graphics:
        if (print_buffer_.w && print_buffer_.h)
            print_image(index, print_buffer_, print_buffer_sx_ == 2 ? 2 : 1, print_buffer_sy_ == 2 ? 2 : 1);
        else
            print_box("PRINT BUFFER GRAPHICS");
        break;
    case effect_kind::define_nv_raster:
    case effect_kind::define_nv_column:
    case effect_kind::define_download_raster:
    case effect_kind::define_download_column: {
        const bool nv = e.effect == effect_kind::define_nv_raster || e.effect == effect_kind::define_nv_column;
        const bool columns = e.effect == effect_kind::define_nv_column || e.effect == effect_kind::define_download_column;
        const uint32_t key = (nv ? 0u : 1u) << 16 | (field(r, 1) & 0xFF) << 8 | (field(r, 2) & 0xFF);
        store(graphics_[key], image_from(field(r, 3), field(r, 4), columns, data_of(r)));
        break;
    }
    case effect_kind::print_nv_graphics:
    case effect_kind::print_download_graphics: {
        const bool nv = e.effect == effect_kind::print_nv_graphics;
        const uint32_t key = (nv ? 0u : 1u) << 16 | (field(r, 0) & 0xFF) << 8 | (field(r, 1) & 0xFF);
        const auto it = graphics_.find(key);
        if (it != graphics_.end() && it->second.w && it->second.h)
            print_image(index, it->second, field(r, 2) == 2 ? 2 : 1, field(r, 3) == 2 ? 2 : 1);
        else
            print_box(std::string(nv ? "NV GRAPHICS " : "DOWNLOADED GRAPHICS ") + hex2(field(r, 0)) + " " +
                      hex2(field(r, 1)));
        break;
    }
    case effect_kind::define_nv_bit_images: {
        // n images: xL xH yL yH, then x * 8 columns of y bytes each.
        const std::string_view d = data_of(r);
        for (image &im : nv_bit_images_) store(im, image{});
        nv_bit_images_.clear();
        size_t at = 0;
        for (uint32_t i = 0; i < n && at + 4 <= d.size(); ++i) {
            const uint32_t x = uint8_t(d[at]) | uint32_t(uint8_t(d[at + 1])) << 8;
            const uint32_t y = uint8_t(d[at + 2]) | uint32_t(uint8_t(d[at + 3])) << 8;
            at += 4;
            image im = image_from(x * 8, y * 8, true, d.substr(at));
            at += size_t(x) * y * 8;
            nv_bit_images_.emplace_back();
            store(nv_bit_images_.back(), std::move(im));
        }
        break;
    }
    case effect_kind::print_nv_bit_image: {
        const uint32_t m = field(r, 1) & 3;
        if (n >= 1 && n <= nv_bit_images_.size() && nv_bit_images_[n - 1].w)
            print_image(index, nv_bit_images_[n - 1], m & 1 ? 2 : 1, m & 2 ? 2 : 1);
        else
            print_box("NV BIT IMAGE " + hex2(n));
        break;
    }
    case effect_kind::define_download_bit_image:
        store(download_bit_image_, image_from(n * 8, field(r, 1) * 8, true, data_of(r)));
        break;
    case effect_kind::print_download_bit_image:
        if (download_bit_image_.w && download_bit_image_.h)
            print_image(index, download_bit_image_, n & 1 ? 2 : 1, n & 2 ? 2 : 1);
        else
            print_box("DOWNLOADED BIT IMAGE");
        break;
    case effect_kind::bar_code_height: bar_height_ = n; break;
    case effect_kind::bar_code_width: bar_module_ = n; break;
    case effect_kind::hri_position: hri_position_ = n; break;
    case effect_kind::hri_font: hri_font_ = on ? font_face::b : font_face::a; break;
    case effect_kind::bar_code: print_bar_code(r); break;
    case effect_kind::qr_model: qr_model_ = n; break;
    case effect_kind::qr_module: qr_module_ = n; break;
    case effect_kind::qr_error_correction: qr_level_ = n; break;
    case effect_kind::qr_store: qr_data_ = std::string(data_of(r)); break;
    case effect_kind::qr_print: print_qr(); break;
    case effect_kind::pdf417_columns: pdf_columns_ = n; break;
    case effect_kind::pdf417_rows: pdf_rows_ = n; break;
    case effect_kind::pdf417_module: pdf_module_ = n; break;
    case effect_kind::pdf417_row_height: pdf_row_height_ = n; break;
    case effect_kind::pdf417_error_correction:
        pdf_level_mode_ = n;
        pdf_level_ = field(r, 1);
        break;
    case effect_kind::pdf417_options: pdf_options_ = n; break;
    case effect_kind::pdf417_store: pdf_data_ = std::string(data_of(r)); break;
    case effect_kind::pdf417_print: print_pdf417(); break;
    case effect_kind::code_2d_type: code_2d_type_ = n; break;
    case effect_kind::code_2d: print_code_2d(r); break;
    }
}

} // namespace

struct picture_maker_state : picture_maker::state {
    picture_maker_state(const picture_options &o, const picture_options &used, bool drawing,
                        row_sink sink)
        : options(o), used(used), sheet(used, drawing, std::move(sink)) {}
    picture_options options; // as given
    picture_options used;    // print width set; in a layout run, the paper unbounded
    paper sheet;
    uint32_t page_bytes_per_line = 0; // of the last page header
};

namespace {

// The options a layout run uses: the print width of text and codes set, the paper as
// wide as a picture can be (the run finds how wide the paper must be).
picture_options layout_options(const picture_options &o) {
    picture_options out = o;
    if (out.print_width == 0) out.print_width = o.paper_width ? o.paper_width : default_print_width;
    if (out.paper_width == 0) out.paper_width = uint32_t(max_picture_side);
    return out;
}

// The options a drawing uses: the print width set.
picture_options drawing_options(const picture_options &o) {
    picture_options out = o;
    if (out.print_width == 0) out.print_width = o.paper_width;
    return out;
}

} // namespace

picture_maker::picture_maker(const picture_options &options)
    : state_(std::make_unique<picture_maker_state>(options, layout_options(options), false,
                                                   row_sink())) {}

picture_maker::picture_maker(const picture_options &options, row_sink rows)
    : state_(std::make_unique<picture_maker_state>(options, drawing_options(options), true,
                                                   std::move(rows))) {}

picture_maker::~picture_maker() = default;

void picture_maker::record(const tarn_tools::record &r, size_t index) {
    auto &s = static_cast<picture_maker_state &>(*state_);
    switch (r.type) {
    case record::kind::packet:
        // The page header before a bitmap gives its width: the last one seen.
        if (r.packet_class == 3) s.page_bytes_per_line = r.bytes_per_line;
        s.sheet.packet(r, index, s.page_bytes_per_line);
        break;
    case record::kind::text: s.sheet.text(r); break;
    case record::kind::command:
        if (const effect_row *e = effect_of(r)) s.sheet.command(r, *e, index);
        break;
    case record::kind::unknown: break;
    }
}

bool picture_maker::finish(picture_layout &layout, std::string &error, uint64_t max_pixels) {
    auto &s = static_cast<picture_maker_state &>(*state_);
    s.sheet.finish();
    uint64_t paper = s.options.paper_width;
    if (paper == 0) {
        paper = s.sheet.widest();
        if (s.sheet.has_text()) paper = std::max<uint64_t>(paper, s.used.print_width);
        if (paper == 0) paper = default_paper;
    }
    const uint64_t height = std::max<uint64_t>(s.sheet.height(), 1);
    const uint64_t width = paper + margin_width;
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
    layout.options.paper_width = uint32_t(paper);
    layout.options.print_width = s.used.print_width;
    layout.width = uint32_t(width);
    layout.height = uint32_t(height);
    return true;
}

const std::vector<picture::placement> &picture_maker::placed() const {
    return static_cast<const picture_maker_state &>(*state_).sheet.placed;
}

bool render_stream(std::string_view stream, const decoded &decoded, picture &picture,
                   std::string &error, uint64_t max_pixels, const picture_options &options) {
    (void)stream;
    picture_layout layout;
    {
        picture_maker sizing(options);
        for (size_t i = 0; i < decoded.records.size(); ++i) sizing.record(decoded.records[i], i);
        if (!sizing.finish(layout, error, max_pixels)) return false;
    }
    picture = tarn_tools::picture{};
    picture.width = layout.width;
    picture.paper_width = layout.options.paper_width;
    picture.height = layout.height;
    picture.pixels.reserve(size_t(layout.width) * layout.height);
    bool fits = true;
    picture_maker drawing(layout.options, [&](const uint8_t *row, uint32_t width) {
        fits = fits && width == picture.width &&
               picture.pixels.size() < size_t(picture.width) * picture.height;
        if (fits) picture.pixels.insert(picture.pixels.end(), row, row + width);
    });
    for (size_t i = 0; i < decoded.records.size(); ++i) drawing.record(decoded.records[i], i);
    picture_layout drawn;
    if (!drawing.finish(drawn, error, max_pixels)) return false;
    if (!fits || picture.pixels.size() != size_t(picture.width) * picture.height) {
        error = "the drawing differs from its layout: " +
                std::to_string(picture.pixels.size() / std::max<uint32_t>(picture.width, 1)) +
                " rows drawn, " + std::to_string(picture.height) + " laid out";
        return false;
    }
    picture.placed = drawing.placed();
    return true;
}

namespace {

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

const png_color palette[] = {
    {255, 255, 255}, // white
    {0, 0, 0},       // black
    {220, 0, 0},     // cut_line
    {0, 160, 0},     // pulse_mark
    {0, 60, 220},    // beep_mark
    {215, 215, 215}, // box_fill
    {235, 235, 235}, // margin
    {80, 80, 80},    // box_ink
};

} // namespace

struct png_writer_state : png_writer::state {
    ~png_writer_state() override {
        if (png) png_destroy_write_struct(&png, &info);
        if (file) std::fclose(file);
        if (!temporary.empty()) unlink(temporary.c_str());
    }
    std::string path, final_path, temporary; // temporary: empty once renamed, or direct
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t width = 0, height = 0, rows = 0;
    bool failed = false;
    bool direct = false;
    std::string libpng_error; // what libpng said of its failure

    // libpng's failure: its message kept for ours, then back to the setjmp of the call.
    static void on_error(png_structp png, png_const_charp message) {
        if (auto *s = static_cast<png_writer_state *>(png_get_error_ptr(png))) s->libpng_error = message;
        png_longjmp(png, 1);
    }
    std::string failure() const {
        return "cannot write " + path + (libpng_error.empty() ? "" : ": " + libpng_error);
    }
};

png_writer::png_writer() : state_(std::make_unique<png_writer_state>()) {}
png_writer::~png_writer() = default;

bool png_writer::open(const std::string &path, uint32_t width, uint32_t height, std::string &error) {
    auto &s = static_cast<png_writer_state &>(*state_);
    s.path = path;
    s.width = width;
    s.height = height;
    // A device or a pipe is written as it is; anything else appears whole or not at all.
    struct stat st;
    s.direct = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    const int fd = s.direct ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC)
                            : temporary_beside(path, s.final_path, s.temporary);
    s.file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (s.file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, png_writer_state::on_error, nullptr);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (s.info == nullptr) {
        error = "libpng cannot start";
        return false;
    }
    // libpng reports its failures by longjmp; nothing with a destructor lives between
    // here and the end of the writing.
    if (setjmp(png_jmpbuf(s.png))) {
        error = s.failure();
        return false;
    }
    png_init_io(s.png, s.file);
    png_set_IHDR(s.png, s.info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(s.png, s.info, palette, int(sizeof palette / sizeof palette[0]));
    png_write_info(s.png, s.info);
    return true;
}

void png_writer::row(const uint8_t *inks) {
    auto &s = static_cast<png_writer_state &>(*state_);
    if (s.failed || s.png == nullptr || s.rows >= s.height) {
        s.failed = true;
        return;
    }
    if (setjmp(png_jmpbuf(s.png))) {
        s.failed = true;
        return;
    }
    png_write_row(s.png, inks);
    ++s.rows;
}

bool png_writer::close(std::string &error) {
    auto &s = static_cast<png_writer_state &>(*state_);
    if (s.png == nullptr || s.failed || s.rows != s.height) {
        error = s.failure();
        return false;
    }
    if (setjmp(png_jmpbuf(s.png))) {
        error = s.failure();
        return false;
    }
    png_write_end(s.png, nullptr);
    png_destroy_write_struct(&s.png, &s.info);
    s.png = nullptr;
    const bool flushed = std::fflush(s.file) == 0 && std::ferror(s.file) == 0;
    const int saved = errno;
    const bool closed = std::fclose(s.file) == 0;
    s.file = nullptr;
    if (!flushed || !closed) {
        error = "cannot write " + s.path + ": " + std::strerror(flushed ? errno : saved);
        return false;
    }
    if (!s.direct && std::rename(s.temporary.c_str(), s.final_path.c_str()) != 0) {
        error = "cannot write " + s.path + ": " + std::strerror(errno);
        return false;
    }
    s.temporary.clear();
    return true;
}

bool write_png(const picture &picture, const std::string &path, std::string &error) {
    png_writer out;
    if (!out.open(path, picture.width, picture.height, error)) return false;
    for (uint32_t y = 0; y < picture.height; ++y) out.row(picture.pixels.data() + size_t(y) * picture.width);
    return out.close(error);
}

bool write_stream_png(std::string_view stream, const decode_options &options, const picture_layout &layout,
                      const std::string &path, std::string &error) {
    png_writer png;
    if (!png.open(path, layout.width, layout.height, error)) return false;
    picture_maker drawing(layout.options, [&](const uint8_t *row, uint32_t) { png.row(row); });
    decode_stream(stream, [&](const record &r, size_t index) { drawing.record(r, index); }, options);
    picture_layout drawn;
    return drawing.finish(drawn, error) && png.close(error);
}

} // namespace tarn_tools
