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
/* GS v 0 header only: 1D 76 30 m xL xH yL yH; 0 <= m <= 255, 0 <= x, y <= 65535 */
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
/* LF: 0A */
int tarn_cmd_print_and_line_feed(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* CR: 0D */
int tarn_cmd_print_and_carriage_return(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* HT: 09 */
int tarn_cmd_horizontal_tab(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* CAN: 18 */
int tarn_cmd_cancel_print_data_in_page_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC FF: 1B 0C */
int tarn_cmd_print_data_in_page_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS FF: 1D 0C */
int tarn_cmd_position_next_label(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC 2: 1B 32 */
int tarn_cmd_select_default_line_spacing(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC K: 1B 4B n */
int tarn_cmd_print_and_reverse_feed(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC d: 1B 64 n */
int tarn_cmd_print_and_feed_n_line(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC SP: 1B 20 n */
int tarn_cmd_set_right_side_character_spacing(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC !: 1B 21 n */
int tarn_cmd_select_print_modes(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC %: 1B 25 n */
int tarn_cmd_select_or_cancel_defined_charater_set(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC -: 1B 2D n */
int tarn_cmd_turn_underline_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS -: 1C 2D n, n 00, 01, 02, 30, 31 or 32 (Kanji underline off, 1 dot, 2 dots) */
int tarn_cmd_turn_kanji_underline_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS S: 1C 53 n1 n2 (Kanji spacing left n1, right n2) */
int tarn_cmd_set_kanji_character_spacing(uint32_t printer_class, int n1, int n2, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC ?: 1B 3F n */
int tarn_cmd_cancel_user_defined_characters(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC E: 1B 45 n */
int tarn_cmd_turn_emphasized_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC G: 1B 47 n */
int tarn_cmd_turn_double_strike_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC M: 1B 4D n */
int tarn_cmd_select_character_font(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS ( A function 48: 1C 28 41 02 00 30 m, m 00, 01, 02, 30, 31 or 32 (Kanji character font A, B, C) */
int tarn_cmd_select_kanji_character_font(uint32_t printer_class, int m, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC R: 1B 52 n */
int tarn_cmd_select_an_international_character_set(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC V: 1B 56 n */
int tarn_cmd_turn90_clockwise_rotation_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC {: 1B 7B n */
int tarn_cmd_turn_upside_down_print_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS !: 1D 21 n */
int tarn_cmd_select_character_size(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS B: 1D 42 n */
int tarn_cmd_turn_white_black_reverse_print_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS b: 1D 62 n */
int tarn_cmd_turn_smoothing_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC T: 1B 54 n */
int tarn_cmd_select_print_direction_in_page_mode(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS T: 1D 54 n */
int tarn_cmd_set_print_position_to_the_beginning_of_print_line(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC $: 1B 24 nL nH */
int tarn_cmd_set_absolute_print_position(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC \: 1B 5C nL nH (signed) */
int tarn_cmd_set_relative_print_position(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS $: 1D 24 nL nH */
int tarn_cmd_set_absolute_vertical_print_position_in_page_mode(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS W: 1D 57 nL nH */
int tarn_cmd_set_print_area_width(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS \: 1D 5C nL nH (signed) */
int tarn_cmd_set_relative_vertical_print_position_in_page_mode(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC e: 1B 65 n, one command per 255 lines, nothing for n <= 0 */
int tarn_cmd_print_and_reverse_feed_n_line(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC &: 1B 26 03 c1 c2 x D */
int tarn_cmd_define_user_defined_characters(uint32_t printer_class, int c1, int c2, int x, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC D: 1B 44 D 00; at most 32 columns, ascending from 01 */
int tarn_cmd_set_horizontal_tab_positions(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* form 0, ESC t: 1B 74 n; form 1: four GS ( E commands, 33 bytes */
int tarn_cmd_select_character_code_table(uint32_t printer_class, int n, int form, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC W: 1B 57 xL xH yL yH dxL dxH dyL dyH; model code 0x1102: 1B 57 00 xL xH ... */
int tarn_cmd_set_print_area_in_page_mode(uint32_t printer_class, int x, int y, int dx, int dy, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* ---- Bit image and graphics ---- */
/* ESC *: 1B 2A m nL nH [D] */
int tarn_cmd_select_bit_image_mode(uint32_t printer_class, int m, int n, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS p: 1C 70 n m */
int tarn_cmd_print_NV_bit_image(uint32_t printer_class, int n, int m, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS q: 1C 71 n D; D is exactly n images, each xL xH yL yH and x * y * 8 bytes */
int tarn_cmd_define_nv_bit_image_fmode(uint32_t printer_class, int n, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS *: 1D 2A x y D */
int tarn_cmd_define_downloaded_bit_image(uint32_t printer_class, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS /: 1D 2F m */
int tarn_cmd_print_downloaded_bit_image(uint32_t printer_class, int m, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS v 0: 1D 76 30 m x 00 yL yH, then x * y bytes of data (no length argument) */
int tarn_cmd_print_raster_bit_image(uint32_t printer_class, int m, int x, int y, const uint8_t *data, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 48: 1D 28 4C 02 00 30 30 */
int tarn_cmd_transmit_the_NV_graphics_memory_capacity_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 49: 1D 28 4C 04 00 30 31 d d */
int tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(uint32_t printer_class, int d, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 50: 1D 28 4C 02 00 30 32 */
int tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 51: 1D 28 4C 02 00 30 33 */
int tarn_cmd_transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 52: 1D 28 4C 02 00 30 34 */
int tarn_cmd_transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 64: 1D 28 4C 04 00 30 40 4B 43 */
int tarn_cmd_transmit_the_key_code_list_for_defined_NV_graphics_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 65: 1D 28 4C 05 00 30 41 43 4C 52 */
int tarn_cmd_delete_all_NV_graphics_data_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 66: 1D 28 4C 04 00 30 42 kc1 kc2 */
int tarn_cmd_delete_the_specified_NV_graphics_data_gmode(uint32_t printer_class, int kc1, int kc2, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 80: 1D 28 4C 04 00 30 50 4B 43 */
int tarn_cmd_transmit_the_key_code_list_for_defined_download_graphics_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 81: 1D 28 4C 05 00 30 51 43 4C 52 */
int tarn_cmd_delete_all_memory_graphics_data_gmode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 82: 1D 28 4C 04 00 30 52 kc1 kc2 */
int tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode(uint32_t printer_class, int kc1, int kc2, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L function 85: 1D 28 4C 06 00 30 55 kc1 kc2 x y */
int tarn_cmd_print_the_specified_downloaded_graphics_data_gmode(uint32_t printer_class, int kc1, int kc2, int x, int y, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L / GS 8 L function 67: 1D 28 4C pL pH 30 43 30 kc1 kc2 01 xL xH yL yH 31 D (long form 1D 38 4C p1 p2 p3 p4 ...) */
int tarn_cmd_define_the_NV_graphics_data_raster_gmode(uint32_t printer_class, int kc1, int kc2, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L / GS 8 L function 68: as above with 44, column data */
int tarn_cmd_define_the_NV_graphics_data_column_gmode(uint32_t printer_class, int kc1, int kc2, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L / GS 8 L function 83: as above with 53, raster data */
int tarn_cmd_define_the_downloaded_graphics_data_raster_gmode(uint32_t printer_class, int kc1, int kc2, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L / GS 8 L function 84: as above with 54, column data */
int tarn_cmd_define_the_downloaded_graphics_data_column_gmode(uint32_t printer_class, int kc1, int kc2, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L / GS 8 L function 112: 1D 28 4C pL pH 30 70 30 bx by 31 xL xH yL yH D (long form 1D 38 4C p1 p2 p3 p4 ...) */
int tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(uint32_t printer_class, int bx, int by, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( L / GS 8 L: as above, column data */
int tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(uint32_t printer_class, int bx, int by, int x, int y, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* ---- Status, real-time and automatic status ---- */
/* DLE EOT: 10 04 n */
int tarn_cmd_transmit_real_time_status(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* DLE ENQ: 10 05 n */
int tarn_cmd_send_real_time_request_to_printer(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* DLE DC4 function 7: 10 14 07 n */
int tarn_cmd_transmit_specified_status_in_real_time(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC u: 1B 75 */
int tarn_cmd_transmit_peripheral_device_status(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC v: 1B 76 */
int tarn_cmd_transmit_paper_sensor_status(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS a: 1D 61 n */
int tarn_cmd_enable_disable_ASB(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS r: 1D 72 n */
int tarn_cmd_transmit_status(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* DLE DC4 function 1: 10 14 01 m t */
int tarn_cmd_generate_pulse_in_real_time(uint32_t printer_class, int m, int t, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* DLE DC4 function 2: 10 14 02 01 08 */
int tarn_cmd_execute_power_off_sequence(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* DLE DC4 function 8: 10 14 08 01 03 14 01 06 02 08 */
int tarn_cmd_clear_buffer(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* DLE DC4 function 8: 10 14 08 01 03 14 01 06 02 08 */
int tarn_cmd_clearbuffer(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* Status parsers. Each takes one reply the printer sent back and returns 0 when the reply
   has its fixed form, else -1 (also for a class without the ESC/POS bit 0x1); they never
   return the builder codes. A parser writes only its own flags of printer_status, and only
   on success: a reply of the wrong form leaves the record as it was. The caller clears
   the record first; a flag is set when non-zero. The flags:
     4  offline            5  cover open
     6  paper near end     7  paper end
   (flags 0 to 3 come from tarn_cmd_parse_status2 alone). The parsers keep no state. */
/* reply: the 4 bytes of an automatic status back (enabled with GS a), byte 1 with bit 4
   set and bits 0, 1, 7 clear, bytes 2 to 4 with bits 4 and 7 clear. Writes flag 4 (byte 1
   bit 3), flag 5 (byte 1 bit 5), flag 6 (byte 3 bits 0 and 1 both set), flag 7 (byte 3
   bits 2 and 3 both set). status may be NULL: then only the form is checked. */
int tarn_cmd_parse_ASB_status(uint32_t printer_class, const uint8_t *reply, printer_status *status);
/* reply: the byte answering GS r n, kind n = 1 or 2 (low byte), bits 4 and 7 clear.
   Kind 1 (paper sensors) writes flag 6 (bits 0 and 1 both set) and flag 7 (bits 2 and 3
   both set); kind 2 writes flags 5 and 7, both from bit 0. status must not be NULL. */
int tarn_cmd_parse_transmit_status(uint32_t printer_class, int kind, uint8_t reply, printer_status *status);
/* reply: the byte answering DLE EOT n, kind n = 1 to 4 (low byte), bits 1 and 4 set and
   bits 0 and 7 clear. Kind 1 writes flag 4 (bit 3); kind 2 flag 5 (bit 2); kind 3 no flag;
   kind 4 flag 6 (bits 2 and 3 both set) and flag 7 (bits 5 and 6 both set). status may be
   NULL: then only the form is checked. */
int tarn_cmd_parse_real_time_status(uint32_t printer_class, int kind, uint8_t reply, printer_status *status);
/* reply: a status byte, any value. Writes flags 0 to 5: flag 0 = 1 when bit 5 is clear,
   flag 1 = 1 when bit 1 is clear, flags 2, 3, 4, 5 = the byte AND 04, 01, 08, 10.
   status must not be NULL. */
int tarn_cmd_parse_status2(uint32_t printer_class, uint8_t reply, printer_status *status);

/* ---- Bar code, PDF417 and QR ---- */
/* GS H: 1D 48 n */
int tarn_cmd_select_print_position_HRI_characters(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS f: 1D 66 n */
int tarn_cmd_select_font_HRI_characters(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS h: 1D 68 n */
int tarn_cmd_set_bar_code_height(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS w: 1D 77 n */
int tarn_cmd_set_bar_code_width(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS k: m 0..6: 1D 6B m D 00; m 65..73: 1D 6B m n D (n = length) */
/* No data (NULL or length 0) writes nothing and gives TARN_OK whatever the class and buffer.
   Data that the command cannot carry is TARN_ERR_PARAM: a NUL in m 0..6 data (it would end
   the bar code early), more than 255 bytes for m 65..73. */
int tarn_cmd_print_bar_code(uint32_t printer_class, int m, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS Z: 1D 5A n, n 00 (PDF417), 01 (Data Matrix) or 02 (QR): the symbol ESC Z prints */
int tarn_cmd_select_2d_code_type(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC Z: 1B 5A m n k dL dH, then the data (1 <= length <= 65535); for QR m the version, n the error correction level (4C, 4D, 51, 48), k the module size */
int tarn_cmd_print_2d_code(uint32_t printer_class, int m, int n, int k, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS k function B, m 74..79 (GS1-128, GS1 DataBar omnidirectional, truncated, limited, expanded, Code 128 with automatic code sets): 1D 6B m n, then the n data bytes; 1 <= length <= 255 */
int tarn_cmd_print_extended_bar_code(uint32_t printer_class, int m, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 41 n */
int tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 42 n */
int tarn_cmd_pdf417_set_the_number_of_rows(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 43 n */
int tarn_cmd_pdf417_set_the_width_of_the_module(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 44 n */
int tarn_cmd_pdf417_set_the_row_height(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 04 00 30 45 m n */
int tarn_cmd_pdf417_set_the_error_correction_level(uint32_t printer_class, int m, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 46 n */
int tarn_cmd_pdf417_select_the_options(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B pL pH 30 50 30 D (p = length + 3) */
int tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 51 30 */
int tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 30 52 30 */
int tarn_cmd_pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 04 00 31 41 n 00 */
int tarn_cmd_qr_select_the_model(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 31 43 n */
int tarn_cmd_qr_set_the_size_of_module(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 31 45 n */
int tarn_cmd_qr_select_the_error_correction_level(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B pL pH 31 50 30 D (p = length + 3) */
int tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 31 51 30 */
int tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( k: 1D 28 6B 03 00 31 52 30 */
int tarn_cmd_qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* reply "76" width 1F height 1F ... NUL, changed in place: 0, TARN_ERR_MODEL_TYPE or TARN_ERR_REPLY_FORMAT */
/* reply: the NUL-terminated text answering the QR size query (GS ( k 182), at most 18
   characters: "76", the width in decimal, 1F, the height in decimal, 1F, anything. On
   success (0) the two separators are overwritten with NULs and *width and *height set.
   A class without bit 0x1 gives TARN_ERR_MODEL_TYPE, a NULL width or height
   TARN_ERR_PARAM, any other reply (NULL, too long, another header, a separator missing,
   a size beyond an int) TARN_ERR_REPLY_FORMAT; a failed parse changes neither the reply
   nor the sizes. */
int tarn_cmd_parse_qr_code_size(uint32_t printer_class, char *reply, int *width, int *height);

/* ---- Mechanism, cutter, macro, memory and control ---- */
/* ESC @: 1B 40 */
int tarn_cmd_initialize_printer(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC L: 1B 4C */
int tarn_cmd_select_page_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC S: 1B 53 */
int tarn_cmd_select_standard_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC <: 1B 3C */
int tarn_cmd_return_home(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC i: 1B 69 */
int tarn_cmd_partial_cut_one_point_left_uncut(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC m: 1B 6D */
int tarn_cmd_partial_cut_three_point_left_uncut(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS colon: 1D 3A */
int tarn_cmd_start_macro_definition(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS &: 1C 26 */
int tarn_cmd_select_kanji_character_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS period: 1C 2E */
int tarn_cmd_cancel_kanji_character_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC B: 1B 42 n t, 1 <= n, t <= 9 (the buzzer n times, t x 50 ms) */
int tarn_cmd_beep_buzzer(uint32_t printer_class, int n, int t, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS C: 1C 43 n, n 00, 01, 02, 30, 31 or 32 (Kanji code system: JIS, Shift JIS, Shift JIS-2004) */
int tarn_cmd_select_kanji_code_system(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC U: 1B 55 n */
int tarn_cmd_select_unidirectional_print_mode(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* ESC =: 1B 3D n */
int tarn_cmd_select_peripheral_device(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS V function A: 1D 56 m */
int tarn_cmd_select_cut_mode_and_cut_paper(uint32_t printer_class, int m, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS V function C: 1D 56 m n, m 61 or 62 (full or partial cut at the cutting position + n, after what is printed next) */
int tarn_cmd_reserve_paper_cut(uint32_t printer_class, int m, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS V function D: 1D 56 m n, m 67 or 68 (feed to the cutting position + n, full or partial cut, back to the print starting position) */
int tarn_cmd_cut_paper_and_return(uint32_t printer_class, int m, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ^: 1D 5E r t m */
int tarn_cmd_execute_macro(uint32_t printer_class, int r, int t, int m, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS I: 1D 49 n */
int tarn_cmd_transmit_printer_id(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS P: 1D 50 x y */
int tarn_cmd_set_horizontal_and_vertical_motion_units(uint32_t printer_class, int x, int y, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( A: 1D 28 41 02 00 n m */
int tarn_cmd_execute_test_print(uint32_t printer_class, int n, int m, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( K function 48: 1D 28 4B 02 00 30 n */
int tarn_cmd_select_the_print_control_mode(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( K function 97: 1D 28 4B 02 00 61 n */
int tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS ( L function 65: 1C 28 4C 02 00 41 n */
int tarn_cmd_feed_paper_to_the_label_peeling_position(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS ( L function 66: 1C 28 4C 02 00 42 n */
int tarn_cmd_feed_paper_to_the_cutting_position(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS ( L function 67: 1C 28 4C 02 00 43 n */
int tarn_cmd_feed_paper_to_the_print_starting_position(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS g 2: 1C 67 32 00 a1 a2 a3 a4 cL cH */
int tarn_cmd_read_from_nv_user_memory(uint32_t printer_class, int a, int c, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* buzzer: 12 27 77 10 n 0D 0A */
int tarn_cmd_set_buzzer(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( D: 1D 28 44 p 00 14 D; p is 3 or 5 and D is p - 1 bytes */
int tarn_cmd_enable_real_time_command(uint32_t printer_class, int p, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( Q function 48: 1D 28 51 0C 00 30 D (12 bytes) */
int tarn_cmd_draw_line(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* GS ( Q function 49: 1D 28 51 0E 00 31 D (14 bytes) */
int tarn_cmd_draw_rectangle(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* FS g 1: 1C 67 31 00 a1 a2 a3 a4 cL cH D */
int tarn_cmd_write_to_nv_user_memory(uint32_t printer_class, int a, int c, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* USB control (class bits 0x1 and 0x1000): kind 1: 1E 1E 1E; kind 2: 1E 10 04 */
int tarn_cmd_usb_ctl(uint32_t printer_class, int kind, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* ---- Card reader, smart card and encrypting head ---- */
/* 1B 4D 43 */
int tarn_cmd_set_1track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 44 */
int tarn_cmd_set_2track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 45 */
int tarn_cmd_set_1_2track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 46 */
int tarn_cmd_set_123track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 47 */
int tarn_cmd_set_3track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 04 */
int tarn_cmd_cancel_track_card_reader_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4E */
int tarn_cmd_selecting_mode_of_reading_smart_card(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4E n */
int tarn_cmd_selecting_mode_of_operate_smart_card(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 7E 04 7E */
int tarn_cmd_cancel_the_mode_of_read_smart_card(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4E 13 00 00 05 | 00 84 00 00 08 */
int tarn_cmd_get_random_data_from_smart_card(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4E 15 00 00 L | 00 A4 04 00 Lc D 00 (Lc = length, L = length + 6) */
int tarn_cmd_smart_card_select_file(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4E 15 00 00 06 | 00 C0 00 00 00 b */
int tarn_cmd_smart_card_get_response(uint32_t printer_class, int b, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4E 15 00 00 06 | 00 B2 p1 p2 00 e */
int tarn_cmd_smart_card_read_record(uint32_t printer_class, int p1, int p2, int e, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 04 | 02 38 03 39 */
int tarn_cmd_eh_reset(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 05 | 02 53 18 03 4A */
int tarn_cmd_eh_set_default_configuration(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 05 | 02 52 74 03 27 */
int tarn_cmd_eh_request_attestation_data(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 07 | 02 53 85 01 31 03 E7 */
int tarn_cmd_eh_return_all_track_data(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 07 | 02 53 84 01 0F 03 D8 */
int tarn_cmd_eh_set_encryption_all_track(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 07 | 02 53 58 01 c 03 k */
int tarn_cmd_eh_set_encryption_type(uint32_t printer_class, int c, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 07 | 02 53 1A 01 c 03 k */
int tarn_cmd_eh_enable(uint32_t printer_class, int c, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 07 | 02 53 4C 01 c 03 k */
int tarn_cmd_eh_set_encryption_mode(uint32_t printer_class, int c, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* 1B 4D 53 00 0E | 02 53 74 08 D 03 k, the 19-byte command written twice */
int tarn_cmd_eh_send_attestation_data(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer, uint32_t size, uint32_t *offset);

/* ---- Version query and raster search ---- */
/* class bit 0x1: 1D 49 41; else 0x4: 1B 23 2A 0A 00; else 0x2: "ZZZGETVERSION" (13 bytes) */
int tarn_cmd_transmit_printer_version(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset);
/* version[0..last] from the NUL-terminated reply (changed in place): 0, TARN_ERR_REPLY_FORMAT or TARN_ERR_MODEL_TYPE */
int tarn_cmd_parse_printer_version(uint32_t printer_class, char *reply, int *version, int last);
/* (also TARN_ERR_PARAM for a null version array or a negative last, where a value would be stored) */
/* header of the GS v 0 command at the first 1D byte of data (only that byte is examined: a stream whose first 1D starts another command reports none); all six outputs 0 when none: TARN_OK or TARN_ERR_MODEL_TYPE */
int tarn_cmds_find_raster_imgdata(uint32_t printer_class, const uint8_t *data, int length, uint8_t *mode, int32_t *width, int32_t *height, int32_t *line_bytes, int32_t *position, int32_t *command_length);
/* (also TARN_ERR_PARAM for a null output, or null data with a positive length) */

#ifdef __cplusplus
}
#endif

#endif /* TARN_PRINTER_HELPER_CMD_H */
