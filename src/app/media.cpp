#include "app/media.h"

#include <set>

namespace {

// The rolls sold for these printers: a head is fed the narrowest roll at least 2 mm wider
// (48, 54 and 56 mm heads take 58 mm paper, 72 mm heads 80 mm, 106 and 108 mm heads
// 112 mm). At 203 dpi these margins put the head's dots exactly inside the paper's
// margins for every head up to 108 mm; the 210 and 297 mm heads come one or two dots
// short, as no width in whole millimetres is 1680 or 2376 dots at 203 dpi.
constexpr int paper_widths_mm[] = {58, 80, 112, 216, 305};
// Lengths of the fixed sizes, as in the PPDs.
constexpr int lengths_mm[] = {50, 100, 150, 200, 297};
constexpr int default_length_mm = 200;
// Common label sizes, offered on label printers whose head is at least as wide.
constexpr struct {
    int width, length;
} label_sizes_mm[] = {{40, 30}, {50, 30}, {58, 40}, {100, 150}};
// The page header carries the height in 16 bits: 65535 rows, 8191 mm at 8 rows per mm.
constexpr int max_length_mm = 8000;
constexpr int min_length_mm = 10;

constexpr char paper_form[] = "%d mm paper, %d mm long (%d mm printable)";
constexpr char label_form[] = "Label %d x %d mm";

int paper_for(int printable_mm) {
    for (int paper : paper_widths_mm)
        if (paper >= printable_mm + 2) return paper;
    return printable_mm + 2;
}

std::string size_text(int width, int length) { return std::to_string(width) + "x" + std::to_string(length) + "mm"; }

} // namespace

model_media media_for(const catalogue_driver &driver) {
    model_media m;
    m.printable_mm = width_mm(driver);
    m.paper_mm = paper_for(m.printable_mm);
    m.left_right = (m.paper_mm - m.printable_mm) * 50;
    m.roll_min = "roll_min_" + std::to_string(m.paper_mm - 1) + ".5x" + std::to_string(min_length_mm) + "mm";
    m.roll_max = "roll_max_" + std::to_string(m.paper_mm) + ".5x" + std::to_string(max_length_mm) + "mm";
    for (int length : lengths_mm) {
        if (length == default_length_mm) m.default_size = m.sizes.size();
        m.sizes.push_back({"om_" + std::to_string(m.paper_mm) + "mm-roll-" + std::to_string(m.printable_mm) +
                               "mm-printable_" + size_text(m.paper_mm, length),
                           m.paper_mm, length, false});
    }
    if (driver.label) {
        for (const auto &l : label_sizes_mm)
            if (l.width <= m.printable_mm)
                m.sizes.push_back(
                    {"om_" + size_text(l.width, l.length) + "-label_" + size_text(l.width, l.length), l.width, l.length, true});
    }
    return m;
}

media_columns columns_for(unsigned page_width, unsigned head_width) {
    if (page_width >= head_width) return {(page_width - head_width) / 2, 0, head_width};
    return {0, (head_width - page_width) / 2, page_width};
}

std::vector<media_text> media_texts() {
    std::vector<media_text> texts;
    std::set<std::string> seen;
    for (const catalogue_driver &d : catalogue_drivers()) {
        const model_media m = media_for(d);
        for (const media_size &s : m.sizes) {
            if (!seen.insert(s.name).second) continue;
            if (s.label) texts.push_back({"media." + s.name, label_form, {s.width_mm, s.length_mm}});
            else texts.push_back({"media." + s.name, paper_form, {s.width_mm, s.length_mm, m.printable_mm}});
        }
    }
    return texts;
}

std::string fill_form(const std::string &form, const std::vector<int> &numbers) {
    std::string out;
    size_t next = 0;
    for (size_t at = 0; at < form.size(); ++at) {
        if (form.compare(at, 2, "%d") == 0 && next < numbers.size()) {
            out += std::to_string(numbers[next++]);
            ++at;
        } else {
            out += form[at];
        }
    }
    return out;
}
