// The printer stream decoder on arbitrary streams: besides no crash and no out-of-bounds
// read, its records tile the stream exactly, in order, each at least one byte; a packet
// reported sound has a matching CRC; a sound bitmap packet's data lies inside the stream;
// every record error is listed once in the errors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "stream_decode.h"

namespace {

[[noreturn]] void fail(const char *what, size_t offset) {
    std::fprintf(stderr, "stream decode property failed: %s (record at %zu)\n", what, offset);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char *>(data), size);
    const tarn_tools::Decoded d = tarn_tools::decode_stream(stream);
    if (d.bytes != size) fail("byte count differs from the stream size", 0);
    size_t at = 0;
    size_t with_error = 0;
    for (const tarn_tools::Record &r : d.records) {
        if (r.offset != at) fail("records do not follow each other", r.offset);
        if (r.size == 0) fail("empty record", r.offset);
        if (r.size > size - at) fail("record runs past the stream", r.offset);
        at += r.size;
        if (!r.error.empty()) {
            ++with_error;
            continue;
        }
        if (r.type == tarn_tools::Record::Type::packet) {
            if (r.crc_stored != r.crc_computed) fail("sound packet with a bad CRC", r.offset);
            if (r.size != 18 + size_t(r.payload_length)) fail("packet size is not 18 + N", r.offset);
            if (r.packet_class == 4 && r.seq >= 0 &&
                (r.data_offset < r.offset || r.data_offset > size ||
                 r.data_length > size - r.data_offset))
                fail("bitmap data outside the stream", r.offset);
        }
    }
    if (at != size) fail("records do not cover the stream", at);
    if (with_error != d.errors.size()) fail("errors are not one per faulty record", 0);
    (void)tarn_tools::format_decoded(d);
    return 0;
}
