// The builders of the status requests and of the real-time control commands. Each reads
// like its row of the command table: the test on its parameters, then the values that
// fill the template.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_status.h"

using namespace tarn_cmd;

int tarn_cmd_transmit_real_time_status(uint32_t printer_class, int n, uint8_t *buffer,
                                       uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::transmit_real_time_status, {n},
                     one_of(low_byte(n), {1, 2, 3, 4, 7}), buffer, size, offset);
}

int tarn_cmd_send_real_time_request_to_printer(uint32_t printer_class, int n, uint8_t *buffer,
                                               uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::send_real_time_request_to_printer, {n},
                     one_of(low_byte(n), {1, 2}), buffer, size, offset);
}

int tarn_cmd_transmit_specified_status_in_real_time(uint32_t printer_class, int n,
                                                    uint8_t *buffer, uint32_t size,
                                                    uint32_t *offset) {
    return write_one(printer_class, table::transmit_specified_status_in_real_time, {n},
                     one_of(low_byte(n), {1, 5}), buffer, size, offset);
}

int tarn_cmd_transmit_peripheral_device_status(uint32_t printer_class, uint8_t *buffer,
                                               uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::transmit_peripheral_device_status, {}, true,
                     buffer, size, offset);
}

int tarn_cmd_transmit_paper_sensor_status(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                          uint32_t *offset) {
    return write_one(printer_class, table::transmit_paper_sensor_status, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_enable_disable_ASB(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                uint32_t *offset) {
    return write_one(printer_class, table::enable_disable_ASB, {n}, true, buffer, size,
                     offset);
}

// n is checked as a whole int: 0x101 is not 1.
int tarn_cmd_transmit_status(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                             uint32_t *offset) {
    return write_one(printer_class, table::transmit_status, {n},
                     n == 1 || n == 2 || n == 49 || n == 50, buffer, size, offset);
}

// The pulse time is taken in units of 100 ms (1 to 8) or in milliseconds (101 to 899,
// which become 1 to 8); 100 itself is not divided and so is refused.
int tarn_cmd_generate_pulse_in_real_time(uint32_t printer_class, int m, int t, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    const int units = t > 100 ? t / 100 : t;
    return write_one(printer_class, table::generate_pulse_in_real_time, {m, units},
                     units >= 1 && units <= 8, buffer, size, offset);
}

int tarn_cmd_execute_power_off_sequence(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                        uint32_t *offset) {
    return write_one(printer_class, table::execute_power_off_sequence, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_clear_buffer(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                          uint32_t *offset) {
    return write_one(printer_class, table::clear_buffer, {}, true, buffer, size, offset);
}

// The older name of tarn_cmd_clear_buffer.
int tarn_cmd_clearbuffer(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                         uint32_t *offset) {
    return tarn_cmd_clear_buffer(printer_class, buffer, size, offset);
}
