// The application's own pages beside PAPPL's on each printer's web page: "Open Cash
// Drawer", for administrators (those PAPPL lets change and delete printers), on every
// model that drives cash drawers.
#pragma once

#include <vector>

#include <pappl/pappl.h>

// PAPPL's printer creation callback: adds the printer's pages and their links, and its
// paper supply, not known yet (for every printer, added or read back from the state).
void tarn_printer_created(pappl_printer_t *printer, void *data);

// The English texts of these pages, each the key of its translation in the catalogue.
std::vector<const char *> printer_page_texts();
