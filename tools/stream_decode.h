// Decoder of a printer stream written by rastertotarn or by a program built on libtarn:
// framed packets (settings, page headers, page bitmaps) and the ESC/POS commands between
// them. Commands are recognised by the command builders' own templates, every family of
// cmd/command_families.h, so the decoder names whatever a builder can write.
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
//
// A stream is sound when every packet has its magic, protocol byte, class, lengths and
// CRC right, every page header is followed by a bitmap packet of bytes per line x height
// data bytes, both sequence counters run on by one (FF wraps to 00), and no command is
// cut short. Each fault is reported with the offset of the byte where it shows.
//
// Bytes that start no packet or command are text when they are printable (20 and above),
// decoded by the code page in force (ESC t, ESC R) or, in Kanji mode (FS &), as GB18030;
// other bytes are unknown (an ESC, FS or GS byte together with the byte after it: the
// command it starts is one the decoder does not know).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cmd {
struct command_template;
namespace table {
struct command_family;
}
} // namespace tarn_cmd

namespace tarn_tools {

// The stream's CRC of `data`: zlib crc32 with a start value of 0xFFFFFFFF.
uint32_t stream_crc(const unsigned char *data, size_t length);

struct record {
    enum class kind { packet, command, text, unknown };
    kind type = kind::unknown;
    size_t offset = 0;          // first byte in the stream
    size_t size = 0;            // bytes the record takes in the stream
    std::string name;           // "page header", "bitmap", "text", or the ESC/POS mnemonic
    std::string detail;         // the decoded fields, for people
    // The record's own bytes (stream offsets offset .. offset + size): valid while the
    // sink that is handed the record runs, and for records kept by decode_stream as long
    // as the stream.
    std::string_view bytes;

    // Text only: its characters, as UTF-8 and one by one, and the code page that decoded
    // them ("GB18030" in Kanji mode). Wide characters are the Kanji mode's double-byte
    // ones, printed twice as wide as the others.
    struct character {
        char32_t code = 0;
        bool wide = false;
    };
    std::string text;
    std::vector<character> characters;
    const char *encoding = "";

    // Commands only: the template that describes it (its builder and mnemonic), the
    // values of its fields in the builder's order (field i is the i-th value the builder
    // passes), and where its caller data lies. Raster commands (GS v 0) count their rows
    // as data, compressed or not.
    const tarn_cmd::command_template *command = nullptr;
    std::vector<uint32_t> params;
    size_t data_offset = 0;     // also: bitmap packets, where the raster data lies
    uint32_t data_length = 0;

    // Packets only.
    unsigned packet_class = 0;
    uint32_t payload_length = 0;   // N
    uint32_t crc_stored = 0;
    uint32_t crc_computed = 0;
    int seq = -1;                  // page header and bitmap packets
    uint32_t bytes_per_line = 0;   // page header: bytes per line; raster command: width
    uint32_t rows = 0;             // page header: height; raster command: rows
    bool compressed = false;       // raster command: rows in PackBits (mode 20)

    std::string error;             // empty when the record is sound
};

// A fault of the stream, at the offset of the byte where it shows.
struct fault {
    size_t offset = 0;
    std::string what;
};

// A text record holds at most this many bytes, an unknown one at most max_unknown_record:
// a longer run goes on in the next record, so that a decoder given a stream piece by
// piece holds no more of it than that.
inline constexpr size_t max_text_record = 4096;
inline constexpr size_t max_unknown_record = 65536;

// Faults kept with their text; a stream with more has the rest counted only, so that a
// hostile stream of faults costs no more memory than a sound one.
inline constexpr size_t max_listed_faults = 10000;

struct decoded {
    std::vector<record> records;   // empty when the records went to a sink instead
    size_t bytes = 0;
    int64_t packets = 0;
    int64_t page_headers = 0;      // = pages sent, one per copy
    int64_t bitmaps = 0;
    int64_t commands = 0;
    int64_t text_records = 0;
    size_t text_bytes = 0;
    size_t unknown_bytes = 0;
    std::vector<fault> faults;          // in stream order, the first max_listed_faults
    size_t fault_count = 0;             // all of them: the stream is malformed
    std::vector<std::string> warnings;  // what the decoder could not follow

    bool ok() const { return fault_count == 0; }
};

// What the decoder assumes of the printer.
struct decode_options {
    // The printer starts in Kanji mode, and is back in it after ESC @, as the Chinese
    // models do: text bytes above 7F are GB18030 until FS . cancels the mode.
    bool kanji = false;
};

// Takes each record as soon as it is decoded, in stream order, with its index.
using record_sink = std::function<void(const record &record, size_t index)>;

// True when the decoder reads the caller data of `t` with a decoder of its own (GS v 0
// raster rows, say) rather than by the template's data-length rule.
bool has_data_hook(const tarn_cmd::command_template &t);

// Decodes a whole stream. Records tile the stream, in order.
decoded decode_stream(std::string_view stream);
// The same, handing every record to `sink` instead of keeping it: whatever the stream's
// length, the decoder then holds one record at a time (decoded::records stays empty).
decoded decode_stream(std::string_view stream, const record_sink &sink);
decoded decode_stream(std::string_view stream, const record_sink &sink, const decode_options &options);
// The same with other command tables than the library's families.
decoded decode_stream(std::string_view stream,
                      std::span<const tarn_cmd::table::command_family> families);

// Decodes a stream handed over piece by piece, as it arrives (from a socket, say): each
// record goes to the sink as soon as the bytes that decide it are there, that is when no
// byte still to come can change it, so the records, their indexes and the faults are
// those of decode_stream on the whole stream. The decoder holds the bytes of the record
// being decided only (at most max_text_record or max_unknown_record for text and unknown
// bytes, a packet or command with its data whole).
class stream_decoder {
public:
    explicit stream_decoder(record_sink sink, const decode_options &options = {});
    stream_decoder(record_sink sink, std::span<const tarn_cmd::table::command_family> families);
    ~stream_decoder();
    stream_decoder(const stream_decoder &) = delete;
    stream_decoder &operator=(const stream_decoder &) = delete;

    // The next bytes of the stream.
    void feed(std::string_view bytes);
    // The end of the stream: the last records, then the page checks. Gives the counts and
    // the faults (records empty). Feeding after finish is not allowed.
    decoded finish();

    struct state {
        virtual ~state() = default;
    };

private:
    std::unique_ptr<state> state_;
};

// "offset N: what", as the listing and the tool's standard error show a fault.
std::string format_fault(const fault &fault);

// One line per record, the faults and warnings, and a closing summary line.
std::string format_decoded(const decoded &decoded);

// The listing in pieces, for a listing written while the stream is decoded: the line of
// one record, then (after the last record) the faults, warnings and summary line.
std::string format_record(const record &record);
std::string format_tail(const decoded &decoded);

// Bytes a second of the two links that the summary times a stream on: a serial line (or
// Bluetooth's serial port) at 115,200 baud with 8 data bits, no parity and a stop bit, so
// 10 bits a byte; and USB full speed at what its bulk transfers can carry, 19 packets of
// 64 bytes in each 1 ms frame (the 12 Mbit/s of the wire, 1,500,000 bytes a second, carry
// the packets' framing and handshakes too). Either time is the least the stream takes.
inline constexpr double serial_115200_bytes_per_second = 115200.0 / 10;
inline constexpr double usb_full_speed_bytes_per_second = 19.0 * 64 * 1000;

// The summary line alone ("summary: ...\n"), ending with the stream's time on the wire
// at 115,200 baud and on USB full speed.
std::string format_summary(const decoded &decoded);

// The same listing as one JSON document: {"records": [...], "faults": [...],
// "warnings": [...], "summary": {...}}.
std::string format_json(const decoded &decoded);

// The JSON document in pieces: its start, the object of each record (index 0 first), and
// its end after the last record.
std::string json_start();
std::string json_record(const record &record, size_t index);
std::string json_end(const decoded &decoded);

} // namespace tarn_tools
