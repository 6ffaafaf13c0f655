#ifndef TARN_PRINTER_HELPER_CMD_H
#define TARN_PRINTER_HELPER_CMD_H

#include <stdint.h>
#include <stddef.h>
#include "tarn_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct printer_status {
    uint8_t flag[8];
} printer_status;

/* ---- Feed, cut, raster header, printer settings and peripherals (the filter's builders) ---- */
/* FF: 0C */
int tarn_cmd_print_and_return_standard_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC J: 1B 4A n, one command per 255 units, every one but the last 1B 4A FF */
int tarn_cmd_print_and_feed_paper(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS V function B: 1D 56 m n (m 00 -> 41, 01 -> 42) */
int tarn_cmd_select_cut_mode_and_feed_paper(uint32_t printer_class, int m, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS v 0 header only: 1D 76 30 m xL xH yL yH */
int tarn_cmd_print_raster_img_cmd_header(uint32_t printer_class, int m, int x, int y, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS L: 1D 4C nL nH */
int tarn_cmd_set_left_margin(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS E: 1D 45 n */
int tarn_cmd_select_the_print_speed(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( K function 49: 1D 28 4B 02 00 31 n */
int tarn_cmd_select_the_print_density(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC 3: 1B 33 n */
int tarn_cmd_set_line_spacing(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC ( A: 1B 28 41 05 00 61 64 r d i */
int tarn_cmd_beep_integrated_beeper(uint32_t printer_class, int r, int d, int i, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC p: 1B 70 m t1 t2 (t2 raised to t1 when smaller) */
int tarn_cmd_generate_pulse(uint32_t printer_class, int m, int t1, int t2, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 69: 1D 28 4C 06 00 30 45 kc1 kc2 x y */
int tarn_cmd_print_the_specified_NV_graphics_data_gmode(uint32_t printer_class, int kc1, int kc2, int x, int y, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC a: 1B 61 n */
int tarn_cmd_select_justification(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* ---- Print, line spacing, character and position ---- */

/* ---- Bit image and graphics ---- */

/* ---- Status, real-time and automatic status ---- */

/* ---- Bar code, PDF417 and QR ---- */

/* ---- Mechanism, cutter, macro, memory and control ---- */

/* ---- Card reader, smart card and encrypting head ---- */

/* ---- Version query and raster search ---- */

#ifdef __cplusplus
}
#endif

#endif /* TARN_PRINTER_HELPER_CMD_H */
