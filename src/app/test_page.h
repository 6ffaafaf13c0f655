// The printer's test page (PAPPL's test-page callback, the web page's "Print Test Page"):
// a page as wide as the head with the model, the paper and the printable width over a dot
// ruler whose first and last columns are the head's first and last dots, the ten
// density steps, a Code 128 bar code and a QR code; the job then ends with the printer's
// cut, as every job does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "app/drivers.h"

// One bitmap page: `width` dots per row, 1 for black, rows of (width + 7) / 8 bytes.
struct test_page {
    unsigned width = 0;
    std::vector<std::vector<uint8_t>> rows;
};

// The page for `driver`.
test_page make_test_page(const catalogue_driver &driver);

// Writes `page` as a new PNG file `path` (grey, 8 dots per millimetre, which PAPPL prints
// dot for dot); false on failure, also when `path` exists.
bool write_test_page(const test_page &page, const std::string &path);

// PAPPL's test-page callback: writes the page into the spool directory and gives its name.
const char *tarn_test_page(pappl_printer_t *printer, char *buffer, size_t bufsize);

// Where tarn_test_page writes its pages (the spool directory); set before the system runs.
void set_test_page_directory(const std::string &directory);
