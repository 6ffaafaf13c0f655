// The raster header dump: a page's header as INFO lines for the job's log.
#pragma once

#include <cups/raster.h>

// The 40 "INFO:" lines of a page's raster header, straight to standard error.
void dump_header(cups_page_header_t header);

// Writes `value` in decimal, as "%d" does, at `out` (room for 11 characters) and returns
// the end. No library call: the signal handler uses it.
char *append_decimal(char *out, int value);
