// Decoder of a printer stream written by rastertotarn: framed packets (settings, page
// headers, page bitmaps) and the ESC/POS commands between them, which it recognises by the
// command builders' own templates (cmd/commands_filter.h).
//
// Framed packet, all fields little-endian, payload of N bytes, 18 + N bytes in all:
//   0  1B 1A          magic
//   2  01             protocol
//   3  class          00 settings, 01 post-print, 02 class-2, 03 page header, 04 bitmap
//   4  3 bytes        per kind (01 00 00, 01 01 01, or 02 00 00 for the bitmap)
//   7  00 00 00       reserved
//  10  N              32-bit payload length
//  14  payload
//  14+N CRC           32-bit, over offsets 2 .. 13+N: reflected CRC-32 (0xEDB88320) whose
//                     register starts at 0, i.e. zlib's crc32() started from 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_tools {

// The stream's CRC of `data`: zlib crc32 with a start value of 0xFFFFFFFF.
uint32_t stream_crc(const unsigned char *data, size_t length);

struct Record {
    enum class Type { packet, command, unknown };
    Type type = Type::unknown;
    size_t offset = 0;          // first byte in the stream
    size_t size = 0;            // bytes the record takes in the stream
    std::string name;           // "page header", "bitmap", or the ESC/POS mnemonic ("ESC p")
    std::string detail;         // the decoded fields, for people

    // Packets only.
    unsigned packet_class = 0;
    uint32_t payload_length = 0;   // N
    uint32_t crc_stored = 0;
    uint32_t crc_computed = 0;
    int seq = -1;                  // page header and bitmap packets
    uint32_t bytes_per_line = 0;   // page header: bytes per line; raster command: width
    uint32_t rows = 0;             // page header: height; raster command: rows
    // Bitmap packets: where the raster data lies in the stream and how long it is.
    size_t data_offset = 0;
    uint32_t data_length = 0;

    std::string error;             // empty when the record is sound
};

struct Decoded {
    std::vector<Record> records;
    size_t bytes = 0;
    int packets = 0;
    int page_headers = 0;          // = pages sent, one per copy
    int bitmaps = 0;
    int commands = 0;
    size_t unknown_bytes = 0;
    std::vector<std::string> errors;    // bad CRC, bad length, truncation
    std::vector<std::string> warnings;  // sequence bytes that do not run on

    bool ok() const { return errors.empty(); }
};

// Decodes a whole stream. Decoding stops at a packet or command that runs past the end.
Decoded decode_stream(std::string_view stream);

// One line per record and a closing summary line.
std::string format_decoded(const Decoded &decoded);

} // namespace tarn_tools
