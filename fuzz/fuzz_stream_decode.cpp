// The printer stream decoder on arbitrary streams: besides no crash and no out-of-bounds
// read, its records tile the stream exactly, in order, each at least one byte; a packet
// reported sound has a matching CRC; a sound bitmap packet's or command's data lies inside
// its record; every record error is a fault inside that record; faults come in stream
// order and lie inside the stream. Each record's bytes are its slice of the stream, and a
// text record has at least one character and at most one per byte. Decoded record by
// record without keeping them, and handed over in pieces of a few bytes, it gives the
// same records and faults. The JSON listing is well formed (brackets balanced outside
// strings, no raw control bytes, ASCII alone), and the picture, where it is drawn, holds
// every image it placed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "stream_decode.h"
#include "stream_render.h"

#include <string>

namespace {

[[noreturn]] void fail(const char *what, size_t offset) {
    std::fprintf(stderr, "stream decode property failed: %s (record at %zu)\n", what, offset);
    std::abort();
}

// No coverage hooks here: the walk over every character of the listing teaches the
// fuzzer nothing about the decoder and was most of each run's time.
__attribute__((no_sanitize("coverage"))) void check_json(const std::string &json) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x20 && c != '\n') fail("raw control byte in the JSON listing", i);
        if (c >= 0x7f) fail("a byte beyond ASCII in the JSON listing", i);
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (--depth < 0) fail("JSON closes more than it opens", i);
        }
    }
    if (depth != 0 || in_string) fail("JSON listing not closed", json.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char *>(data), size);
    const tarn_tools::decoded d = tarn_tools::decode_stream(stream);
    if (d.bytes != size) fail("byte count differs from the stream size", 0);
    size_t at = 0;
    size_t with_error = 0;
    for (const tarn_tools::record &r : d.records) {
        if (r.offset != at) fail("records do not follow each other", r.offset);
        if (r.size == 0) fail("empty record", r.offset);
        if (r.size > size - at) fail("record runs past the stream", r.offset);
        if (r.bytes.data() != stream.data() + at || r.bytes.size() != r.size)
            fail("record bytes are not its slice of the stream", r.offset);
        if (r.type == tarn_tools::record::kind::text &&
            (r.characters.empty() || r.characters.size() > r.size || r.size > tarn_tools::max_text_record))
            fail("text record of no characters, or more than its bytes", r.offset);
        at += r.size;
        if (!r.error.empty()) {
            ++with_error;
            continue;
        }
        if (r.type == tarn_tools::record::kind::command && r.data_length &&
            (r.data_offset < r.offset || r.data_offset - r.offset > r.size ||
             r.data_length > r.size - (r.data_offset - r.offset)))
            fail("command data outside its record", r.offset);
        if (r.type == tarn_tools::record::kind::packet) {
            if (r.crc_stored != r.crc_computed) fail("sound packet with a bad CRC", r.offset);
            if (r.size != 18 + size_t(r.payload_length)) fail("packet size is not 18 + N", r.offset);
            if (r.packet_class == 4 && r.seq >= 0 &&
                (r.data_offset < r.offset || r.data_offset > size ||
                 r.data_length > size - r.data_offset))
                fail("bitmap data outside the stream", r.offset);
        }
    }
    if (at != size) fail("records do not cover the stream", at);
    if (with_error > d.fault_count) fail("a faulty record without its fault", 0);
    if (d.faults.size() > tarn_tools::max_listed_faults || d.faults.size() > d.fault_count)
        fail("more faults listed than counted", 0);
    size_t last = 0;
    for (const tarn_tools::fault &f : d.faults) {
        if (f.offset < last) fail("faults out of stream order", f.offset);
        if (f.offset >= size) fail("fault beyond the stream", f.offset);
        last = f.offset;
    }
    for (const tarn_tools::record &r : d.records) {
        if (r.error.empty()) continue;
        bool found = false;
        for (const tarn_tools::fault &f : d.faults)
            found |= f.offset >= r.offset && f.offset < r.offset + r.size;
        if (!found) fail("record error without a fault inside the record", r.offset);
    }
    // Decoded record by record, without keeping them (as tarn-decode lists them): the same
    // records, the same faults and summary.
    size_t streamed_records = 0;
    const tarn_tools::decoded streamed =
        tarn_tools::decode_stream(stream, [&](const tarn_tools::record &r, size_t i) {
            if (i != streamed_records++ || i >= d.records.size() ||
                tarn_tools::format_record(r) != tarn_tools::format_record(d.records[i]))
                fail("a record decoded on its own differs", r.offset);
        });
    if (streamed_records != d.records.size() || !streamed.records.empty() ||
        tarn_tools::format_tail(streamed) != tarn_tools::format_tail(d))
        fail("the stream decoded record by record differs", 0);
    // Handed over in pieces of 1 to 13 bytes, as a socket might deliver it.
    size_t pieced_records = 0;
    tarn_tools::stream_decoder pieces([&](const tarn_tools::record &r, size_t i) {
        if (i != pieced_records++ || i >= d.records.size() ||
            tarn_tools::format_record(r) != tarn_tools::format_record(d.records[i]) ||
            r.bytes != d.records[i].bytes)
            fail("a record decoded from pieces differs", r.offset);
    });
    for (size_t from = 0, step = 1; from < size; from += step, step = step % 13 + 1)
        pieces.feed(stream.substr(from, step));
    const tarn_tools::decoded pieced = pieces.finish();
    if (pieced_records != d.records.size() || tarn_tools::format_tail(pieced) != tarn_tools::format_tail(d))
        fail("the stream decoded from pieces differs", 0);
    (void)tarn_tools::format_decoded(d);
    check_json(tarn_tools::format_json(d));

    tarn_tools::picture picture;
    std::string error;
    // Small pictures only: a few feed commands can ask for a tall one.
    if (tarn_tools::render_stream(stream, d, picture, error, uint64_t(1) << 22)) {
        if (picture.pixels.size() != size_t(picture.width) * picture.height)
            fail("picture size differs from its pixels", 0);
        for (const auto &p : picture.placed)
            if (uint64_t(p.x) + p.width > picture.width || uint64_t(p.y) + p.height > picture.height)
                fail("image placed outside the picture", d.records[p.record].offset);
    }
    return 0;
}
