// Printer actions: feed, cut and ticket positioning, print settings and peripherals.
//
// Each action builds its command with a libtarn builder into a 255-byte buffer of its own,
// starting at offset 0, and sends what was built with one write_bytes on the job's printer
// stream. A failed build sends nothing; the action traces and returns the builder's code.

#include "print/print.h"

#include <cstdio>
#include <cstring>

#include <tarn/tarn_printer_helper_cmd.h>

#include "print/print_internal.h"
#include "util/messages.h"
#include "util/printer_stream.h"
#include "util/tarn_trace.h"

namespace {

constexpr uint32_t cmd_size = 255;

const char *outcome(int result) { return result == TARN_OK ? "success." : "fail!"; }

// How the actions send, all but the feeds and the external beeper: `build(cmd, size,
// &length)` writes the action's commands into its buffer from offset 0, and what it built
// goes out in one write when it succeeded; then the exit line
// "-<name> finished(<result>) success.|fail!". Returns the builder's code.
template <typename Build> int build_and_send(tarn_printer_dev *dev, const char *name, Build build) {
    uint8_t cmd[cmd_size] = {};
    uint32_t length = 0;
    const int result = build(cmd, cmd_size, &length);
    if (result == TARN_OK) dev->out->write_bytes(cmd, int32_t(length));
    trace(dev->trace, "-%s finished(%d) %s\n", name, result, outcome(result));
    return result;
}

// The low byte of a + b, a - b or a * b, computed without signed overflow: the commands carry
// only the low 8 bits, and settings may hold any int.
int low_byte_of_sum(int32_t a, int32_t b) { return int((uint32_t(a) + uint32_t(b)) & 0xFFu); }
int low_byte_of_difference(int32_t a, int32_t b) {
    return int((uint32_t(a) - uint32_t(b)) & 0xFFu);
}
int low_byte_of_product(int32_t a, int32_t b) {
    return int((uint32_t(a) * uint32_t(b)) & 0xFFu);
}

} // namespace

bool is_feed_model(int32_t model) { return model == 0x1955 || model == 0x1956; }

namespace {

// Blank rows go out in chunks of at most 255 rows: on the feed models as ESC J n, on
// every other model as a raster image 1 byte wide and n rows high whose data are n zero
// bytes. A builder failure ends the process.
void feed_blank_rows(tarn_printer_dev *dev, int32_t rows) {
    const dev_options &o = *dev->options;
    printer_stream &out = *dev->out;
    uint8_t cmd[cmd_size] = {};
    while (rows > 0) {
        const int n = rows < 255 ? rows : 255;
        rows -= n;
        uint32_t length = 0;
        if (is_feed_model(o.model)) {
            const int result = tarn_cmd_print_and_feed_paper(uint32_t(o.type), n, cmd,
                                                             cmd_size, &length);
            if (result != TARN_OK) msgerrno(MSG_ERROR, result); // fatal
            out.write_bytes(cmd, int32_t(length));
        } else {
            const int result = tarn_cmd_print_raster_img_cmd_header(uint32_t(o.type), 0, 1, n,
                                                                    cmd, cmd_size, &length);
            if (result != TARN_OK) msgerrno(MSG_ERROR, result); // fatal
            out.write_bytes(cmd, int32_t(length));
            std::memset(cmd, 0, sizeof cmd);
            out.write_bytes(cmd, n); // one blank byte per row
        }
    }
}

} // namespace

// The paper saving mode shortens the feed by 1 to 3 quarters.
int print_blank(tarn_printer_dev *dev, int rows) {
    const dev_options &o = *dev->options;
    const int save = o.papersavemode >= 1 && o.papersavemode <= 3 ? o.papersavemode : 0;
    trace(dev->trace, "+print_blank(blank_counter:%d, save percent %d/4) start.\n", rows, save);
    if (rows <= 0) return TARN_OK;
    // rows * save may pass INT32_MAX; the shortened count never does.
    feed_blank_rows(dev, int32_t(int64_t(rows) - int64_t(rows) * save / 4));
    trace(dev->trace, "-print_blank finished(%d) %s\n", TARN_OK, outcome(TARN_OK));
    return TARN_OK;
}

int print_feed(tarn_printer_dev *dev, int rows) {
    trace(dev->trace, "+print_feed(rows:%d) start.\n", rows);
    if (rows <= 0) return TARN_OK;
    feed_blank_rows(dev, rows);
    trace(dev->trace, "-print_feed finished(%d) %s\n", TARN_OK, outcome(TARN_OK));
    return TARN_OK;
}

int print_position_next_ticket(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    trace(dev->trace, "+print_position_next_ticket(printer_class:%d) start.\n", o.type);
    return build_and_send(dev, "print_position_next_ticket",
                          [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
                              return tarn_cmd_print_and_return_standard_mode(uint32_t(o.type),
                                                                             cmd, size, length);
                          });
}

// finalcut 2 is cut mode 41 and finalcut 1 mode 42 (67 and 66 too, through the builder's
// mapping of 00 and 01); anything else is rejected by the builder.
int print_cut_page(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    trace(dev->trace, "+print_cut_page(printer_class:%d) start.\n", o.type);
    const int mode = low_byte_of_difference(67, o.finalcut);
    return build_and_send(dev, "print_cut_page", [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
        return tarn_cmd_select_cut_mode_and_feed_paper(uint32_t(o.type), mode, 0, cmd, size,
                                                       length);
    });
}

namespace {

// A builder of one command from the printer class and one setting's value.
using setting_builder = int (*)(uint32_t printer_class, int value, uint8_t *buffer,
                                uint32_t size, uint32_t *offset);

// The actions that send one setting as one command: the entry line
// "+<name>(printer_class:<class>) start.", then the command built from `value`, sent and
// reported.
int send_setting(tarn_printer_dev *dev, const char *name, setting_builder build, int value) {
    const dev_options &o = *dev->options;
    trace(dev->trace, "+%s(printer_class:%d) start.\n", name, o.type);
    return build_and_send(dev, name, [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
        return build(uint32_t(o.type), value, cmd, size, length);
    });
}

} // namespace

int printer_set_speed(tarn_printer_dev *dev) {
    return send_setting(dev, "printer_set_speed", tarn_cmd_select_the_print_speed,
                        dev->options->speed);
}

int printer_set_density(tarn_printer_dev *dev) {
    return send_setting(dev, "printer_set_density", tarn_cmd_select_the_print_density,
                        dev->options->density);
}

int printer_set_linespacing(tarn_printer_dev *dev) {
    return send_setting(dev, "printer_set_linespacing", tarn_cmd_set_line_spacing,
                        dev->options->linespacing);
}

int print_beep(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    return build_and_send(dev, "print_beep", [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
        return tarn_cmd_beep_integrated_beeper(uint32_t(o.type), o.beeptimes, o.beepduration,
                                               o.beepinterval, cmd, size, length);
    });
}

// The external beeper hangs on the first pulse output; duration and interval count in
// units of 50 (the command's time bytes carry the low 8 bits). The pulse is repeated
// externalbeeptimes times; a negative count sounds no pulse at all rather than being read
// as an unsigned count of about four thousand million.
int print_external_beep(tarn_printer_dev *dev) {
    uint8_t cmd[cmd_size] = {};
    const dev_options &o = *dev->options;
    trace(dev->trace, "-print_external_beep start(%d)\n", o.externalbeeptimes);
    uint32_t length = 0;
    const int result = tarn_cmd_generate_pulse(
        uint32_t(o.type), 0, low_byte_of_product(o.externalbeepduration, 50),
        low_byte_of_product(o.externalbeepinterval, 50), cmd, cmd_size, &length);
    if (result == TARN_OK)
        for (int32_t i = 0; i < o.externalbeeptimes; ++i) dev->out->write_bytes(cmd, int32_t(length));
    trace(dev->trace, "-print_external_beep finished(%d) %s\n", result, outcome(result));
    return result;
}

// drawer 0 is the first pulse output, 1 the second; 80 units on and off.
int print_open_drawer(tarn_printer_dev *dev, int drawer) {
    const dev_options &o = *dev->options;
    return build_and_send(dev, "print_open_drawer", [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
        return tarn_cmd_generate_pulse(uint32_t(o.type), drawer, 80, 80, cmd, size, length);
    });
}

// The stored logo with key codes "0" and logoindex + 47 (logo 1 is "00"), at normal
// scale, then left justification; both commands go out in one write, or neither.
int print_logo(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    return build_and_send(dev, "print_logo", [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
        const int result = tarn_cmd_print_the_specified_NV_graphics_data_gmode(
            uint32_t(o.type), 48, low_byte_of_sum(o.logoindex, 47), 1, 1, cmd, size, length);
        if (result != TARN_OK) return result;
        return tarn_cmd_select_justification(uint32_t(o.type), 0, cmd, size, length);
    });
}

// logoalign counts from 1: 1, 2, 3 are justifications 0, 1, 2 (49..51 their digit forms).
int printer_set_align(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    return build_and_send(dev, "print_set_logo_align",
                          [&](uint8_t *cmd, uint32_t size, uint32_t *length) {
                              return tarn_cmd_select_justification(
                                  uint32_t(o.type), low_byte_of_difference(o.logoalign, 1), cmd,
                                  size, length);
                          });
}
