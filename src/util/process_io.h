// Where the filter meets its process: the descriptor of the printer stream and the exit
// (process_io.cpp). An in-process harness (the fuzzers) links its own in their place.
#pragma once

#include <cstddef>

// Writes all `length` bytes to standard output; 0, or the errno of the failure.
int put_printer_bytes(const void *data, size_t length);
// The same for `first` and then `second`, gathered into as few system calls as the
// descriptor allows.
int put_printer_bytes2(const void *first, size_t first_length, const void *second, size_t second_length);
// Ends the process with `status`, through exit(3).
[[noreturn]] void end_process(int status);
