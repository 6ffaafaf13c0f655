/* Builds a character and a graphics command from plain C, through the public header. */
#include <tarn/tarn_printer_helper_cmd.h>

int c_abi_build_text_graphics(uint8_t *buffer, uint32_t size, uint32_t *offset);

int c_abi_build_text_graphics(uint8_t *buffer, uint32_t size, uint32_t *offset) {
    static const uint8_t dots[1] = {0x81};
    int r = tarn_cmd_select_character_size(1u, 0x11, buffer, size, offset);
    if (r == TARN_OK)
        r = tarn_cmd_define_the_NV_graphics_data_raster_gmode(1u, '0', '1', 8, 1, dots, 1, buffer,
                                                              size, offset);
    if (r == TARN_OK) r = tarn_cmd_select_print_direction_in_page_mode(1u, 4, buffer, size, offset);
    return r;
}
