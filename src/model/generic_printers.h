// The generic receipt printers: ESC/POS printers of any make, known only by their paper
// width, printed on the plain ESC/POS raster path with the properties of a catalogue model
// of that width. Shared by the PPD generator and the printer application.
#pragma once

#include <cstdint>

#include <tarn/tarn_printer_model.h>

// The class bit of the models that take ESC/POS commands.
inline constexpr uint32_t CLASS_ESCPOS = 0x1;

struct generic_printer {
    const char *name;
    int width; // dots
};
inline constexpr generic_printer generic_printers[] = {{"Generic ESC/POS 58 mm", 384},
                                                       {"Generic ESC/POS 80 mm", 576}};

// The profile of a generic printer: the first plain ESC/POS model (class bits 0x1 alone)
// of that width that feeds blank rows as raster, as most receipt printers can, rather
// than with ESC J (the models 0x1955 and 0x1956). Null when the catalogue has none.
inline const model_brief *generic_profile(int width) {
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.class_bits == int(CLASS_ESCPOS) && row.width == width && row.model != 0x1955 &&
            row.model != 0x1956)
            return &row;
    }
    return nullptr;
}
