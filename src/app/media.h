// The media of the printer application's printers, named as their users know them: the
// roll of paper a model takes (58, 80 or 112 mm wide) with its printable width inside the
// paper's margins, in the lengths of the PPDs and any length between; and on label
// printers the common label sizes.
//
// Every page reaches the printer as wide as the model's head (its dot width): the driver
// takes the middle of the page at that width (media_columns). The paper's margins tell
// clients, and PAPPL's image scaling, where the printable width lies on the paper; with
// margins PAPPL fits an image that has no resolution of its own into them instead of
// filling the whole borderless page with it.
#pragma once

#include <string>
#include <vector>

#include "app/drivers.h"

struct media_size {
    // PWG name: "om_80mm-roll-72mm-printable_80x200mm", "om_40x30mm-label_40x30mm"; the
    // printable width is part of a roll's name, as the one paper serves several heads.
    std::string name;
    int width_mm, length_mm;
    bool label;       // a label size (placed in the middle of the head)
};

struct model_media {
    int paper_mm;     // the roll's width
    int printable_mm; // the model's dot width in millimetres (8 dots each)
    int left_right;   // margin on each side of the roll, hundredths of a millimetre
    // The custom size range: any length, and the roll's width give or take half a
    // millimetre, as CUPS sends it after rounding it to whole points (80 mm as 80.08).
    std::string roll_min, roll_max;
    std::vector<media_size> sizes; // the fixed sizes: the roll's lengths, then the labels
    size_t default_size = 0;       // the roll 200 mm long
};

// The media of a driver's model.
model_media media_for(const catalogue_driver &driver);

// The columns of a page `page_width` dots wide that reach a head `head_width` dots wide:
// the middle of the page, `skip` columns in; or, for a narrower page, all of it, `pad`
// blank columns in (a label narrower than the head sits in the middle of it).
struct media_columns {
    unsigned skip, pad, count;
};
media_columns columns_for(unsigned page_width, unsigned head_width);

// A text PAPPL shows for a media name ("media.om_80mm-roll-72mm-printable_80x200mm" =
// "80 mm paper, 200 mm long (72 mm printable)"): the text made from `form`, whose "%d"
// take `numbers` in order; `form` is the key of its translation in the catalogue.
struct media_text {
    std::string key;
    const char *form;
    std::vector<int> numbers;
};

// The texts of every media name of every driver, each once.
std::vector<media_text> media_texts();

// `form` with its "%d" replaced by `numbers` in order (a "%d" without a number stays).
std::string fill_form(const std::string &form, const std::vector<int> &numbers);
