/* Status requests, a QR symbol and the reply parsers called from plain C, so that their
   part of the public header and of the C ABI is exercised for real. */
#include <tarn/tarn_printer_helper_cmd.h>

int c_abi_status_barcode(uint8_t *buffer, uint32_t size, uint32_t *offset, printer_status *status,
                         int *width, int *height);

int c_abi_status_barcode(uint8_t *buffer, uint32_t size, uint32_t *offset, printer_status *status,
                         int *width, int *height) {
    static const uint8_t text[] = {'t', 'a', 'r', 'n'};
    char reply[] = {'7', '6', '2', '5', 0x1F, '2', '5', 0x1F, 0};
    int r = tarn_cmd_transmit_real_time_status(1u, 4, buffer, size, offset);
    if (r == TARN_OK)
        r = tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(1u, text, (int)sizeof text, buffer,
                                                                  size, offset);
    if (r == TARN_OK)
        r = tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area(1u, buffer, size, offset);
    if (r == TARN_OK) r = tarn_cmd_parse_real_time_status(1u, 4, 0x7E, status);
    if (r == TARN_OK) r = tarn_cmd_parse_qr_code_size(1u, reply, width, height);
    if (r == TARN_OK) r = tarn_cmd_set_bar_code_width(1u, 7, buffer, size, offset);
    return r;
}
