// The filter's way to its printer and back, where the queue's backend has one: questions go
// out on the job's printer stream, answers come back on CUPS's back channel (descriptor 3),
// as the backend passes on what the printer sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "print/printer_status.h"

class printer_stream;

// Whether the job's backend carries the printer's answers back: CUPS gave the filter a
// back channel and a side channel (descriptors 3 and 4, a pipe or socket and a socket, as
// cupsd makes them), the device is no file, and the backend answers CUPS_SC_CMD_GET_BIDI
// with CUPS_SC_BIDI_SUPPORTED within `timeout_ms`. Without any of these nothing is asked.
bool queue_has_back_channel(int timeout_ms);

class back_channel_link final : public printer_link {
public:
    explicit back_channel_link(printer_stream &out) : out_(out) {}

    // Onto the printer stream, which is flushed; the backend is asked to send on what it
    // holds (CUPS_SC_CMD_DRAIN_OUTPUT, waited for at most a few seconds).
    bool send(const uint8_t *bytes, size_t size) override;
    long receive(uint8_t *buffer, size_t size, int timeout_ms) override;

private:
    printer_stream &out_;
};
