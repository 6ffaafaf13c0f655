/* Builds a few commands from plain C, so that the public header and the C ABI of the
   builders are exercised for real. */
#include <tarn/tarn_printer_helper_cmd.h>

int c_abi_build(uint8_t *buffer, uint32_t size, uint32_t *offset);

int c_abi_build(uint8_t *buffer, uint32_t size, uint32_t *offset) {
    int r = tarn_cmd_print_and_feed_paper(1u, 256, buffer, size, offset);
    if (r == TARN_OK) r = tarn_cmd_generate_pulse(1u, 0, 80, 80, buffer, size, offset);
    if (r == TARN_OK) r = tarn_cmd_select_justification(1u, 3, buffer, size, offset);
    return r;
}
