/* A program of another project, written in C against the installed libtarn: finds a
 * model, builds a command and formats an error message. Prints "consumer ok" and exits 0
 * when every result is the expected one. */
#include <stdio.h>
#include <string.h>

#include <tarn/tarn.h>

int main(void) {
    const model_brief *row = tarn_printer_model_brief_find_by_name("TR-80");
    if (!row || row->width != 576) {
        fprintf(stderr, "consumer: TR-80 not found in the model catalogue\n");
        return 1;
    }
    uint32_t printer_class = ((uint32_t)row->model << 16) | (uint32_t)row->class_bits;

    uint8_t buffer[8] = {0};
    uint32_t offset = 0;
    int result = tarn_cmd_print_and_feed_paper(printer_class, 10, buffer, sizeof buffer, &offset);
    static const uint8_t expected[] = {0x1b, 0x4a, 0x0a};
    if (result != TARN_OK || offset != sizeof expected || memcmp(buffer, expected, sizeof expected) != 0) {
        fprintf(stderr, "consumer: ESC J 10 gave result %d, %u bytes\n", result, (unsigned)offset);
        return 1;
    }

    char message[256];
    result = tarn_format_error_ansi(TARN_ERR_BUFFER, TARN_LANG_ENGLISH, message, 0, sizeof message);
    if (result != TARN_OK || message[0] == '\0') {
        fprintf(stderr, "consumer: no message for TARN_ERR_BUFFER (result %d)\n", result);
        return 1;
    }
    printf("consumer ok: %s, %s\n", row->name, message);
    return 0;
}
