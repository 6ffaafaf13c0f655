// A device object built by hand for the printer-action tests, and a runner that captures
// what an action sends and traces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devmode/devmode.h"
#include "util/printer_stream.h"

namespace print_test {

constexpr int32_t escpos = 0x00010001; // model code 1, class bit 0x1

struct device {
    dev_options options{};
    render_state render{};
    std::vector<uint8_t> data;
    printer_stream stdout_stream; // untraced; run() gives the device a traced one
    tarn_printer_dev dev{};

    // 72 bytes per line, strips of 24 rows, the data buffer of device creation.
    explicit device(int32_t width = 72, int32_t strip = 24) {
        options.type = escpos;
        options.model = 1;
        options.printer_width = width;
        options.max_render_height = strip;
        resize_data(width * strip + 20);
        dev.options = &options;
        dev.render = &render;
        dev.out = &stdout_stream;
    }
    // Model code `model`, the printer class that code with the ESC/POS bit.
    void use_model(int32_t model) {
        options.model = model;
        options.type = (model << 16) | 1;
    }
    void resize_data(int32_t size) {
        data.assign(size_t(size), 0xEE);
        dev.data_buffer = data.data();
        dev.data_buffer_size = size;
    }
};

struct sent {
    int result;
    std::string out;   // standard output
    std::string trace; // the whole trace file
};

// Runs `action` on `d`, its printer stream standard output (captured) and its trace a
// temporary file.
sent run(device &d, const std::function<int()> &action);

// The trace without the lines that write_bytes adds for every send.
std::vector<std::string> action_lines(const std::string &trace);

} // namespace print_test

namespace print_test {
// PackBits decoder (header n >= 0: n + 1 literal bytes; -127..-1: the next byte 1 - n
// times; -128: nothing). Returns false on a packet that runs past the end.
bool unpack(const std::string &packed, std::string &out);
} // namespace print_test
