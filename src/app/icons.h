// The printer icons of the application's printers (PAPPL's small, medium and large,
// 48, 128 and 512 pixels): PNG data drawn at build time by tarn_gen_icons.
#pragma once

#include <cstddef>

struct printer_icon {
    const unsigned char *data;
    size_t length;
};

extern const printer_icon receipt_icons[3];
extern const printer_icon label_icons[3];
