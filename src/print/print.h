// Printer actions: one setting becomes one printer command, built and sent on the job's
// printer stream (dev->out) and traced into its trace (dev->trace).
#pragma once

#include <cstdint>

#include "devmode/devmode.h"

// Feeds `rows` blank dot rows, shortened by papersavemode quarters (1 to 3).
int print_blank(tarn_printer_dev *dev, int rows);
// Feeds exactly `rows` blank dot rows: blank space inside a page and the feed to the
// cutter, which paper saving must not shorten.
int print_feed(tarn_printer_dev *dev, int rows);
int print_position_next_ticket(tarn_printer_dev *dev);
int print_cut_page(tarn_printer_dev *dev);

int printer_set_speed(tarn_printer_dev *dev);
int printer_set_density(tarn_printer_dev *dev);
int printer_set_linespacing(tarn_printer_dev *dev);
int print_beep(tarn_printer_dev *dev);
int print_external_beep(tarn_printer_dev *dev);
int print_open_drawer(tarn_printer_dev *dev, int drawer);
int print_logo(tarn_printer_dev *dev);
int printer_set_align(tarn_printer_dev *dev);

// Sends `dwHeight` rows of `dwWidthBytes` bytes as banded raster images. TARN_OK, or
// TARN_ERR_PARAM (nothing sent) for rows without bytes or data; a compression buffer that
// cannot be allocated, a work buffer too small for a row and a failing builder end the job
// through error() before the band is sent.
int print_dotline(tarn_printer_dev *dev, const uint8_t *pData, int dwWidthBytes, int dwHeight);
// The rows print_dotline sends as one raster image for rows of `width_bytes` bytes: as
// many as the data buffer holds, at most max_render_height; 0 when not one row fits.
int32_t dotline_band_rows(const tarn_printer_dev *dev, int32_t width_bytes);
// PackBits (TIFF's compression 32773): `rows` rows of `width` bytes, one after the other at
// `src`, each encoded by itself into `dst` (room for 2 x rows x width bytes, the worst
// case), the bytes written in `dst_len`. TARN_OK; TARN_ERR_PARAM for a null `dst_len`, or
// null data for rows that have bytes (packbits.cpp).
int packbits_compress(const uint8_t *src, uint32_t width, uint32_t rows, uint8_t *dst, int32_t *dst_len);
// The same under the name the printer-actions module has always given it.
inline int tiff_compression(const uint8_t *src, uint32_t width, uint32_t rows, uint8_t *dst, int32_t *dst_len) {
    return packbits_compress(src, width, rows, dst, dst_len);
}
