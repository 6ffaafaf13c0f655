/* Calls a builder of each of the control, card and version families, and the version
   parser and raster search, from plain C through the public header. */
#include <tarn/tarn_printer_helper_cmd.h>

int c_abi_control_card_version(uint8_t *buffer, uint32_t size, uint32_t *offset, int *version,
                               int32_t *position);

int c_abi_control_card_version(uint8_t *buffer, uint32_t size, uint32_t *offset, int *version,
                               int32_t *position) {
    static const uint8_t stream[] = {0x00, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80};
    char reply[] = "_2.10.7 ";
    uint8_t mode;
    int32_t width, height, line_bytes, command_length;
    int r = tarn_cmd_initialize_printer(1u, buffer, size, offset);
    if (r == TARN_OK) r = tarn_cmd_eh_enable(1u, 0x30, buffer, size, offset);
    if (r == TARN_OK) r = tarn_cmd_transmit_printer_version(2u, buffer, size, offset);
    if (r == TARN_OK) r = tarn_cmd_parse_printer_version(1u, reply, version, 2);
    if (r == TARN_OK)
        r = tarn_cmds_find_raster_imgdata(1u, stream, (int)sizeof stream, &mode, &width, &height,
                                          &line_bytes, position, &command_length);
    return r;
}
