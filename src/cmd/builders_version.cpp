// The firmware version query, the parser of its reply, and the search for the first
// raster image command (GS v 0) in a byte stream.

#include <tarn/tarn_printer_helper_cmd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "cmd/command.h"
#include "cmd/commands_filter.h"
#include "cmd/commands_version.h"

using namespace tarn_cmd;

namespace {

bool has(uint32_t printer_class, uint32_t bits) { return (printer_class & bits) == bits; }

// The longest ESC/POS version reply: "_" and the version text.
constexpr size_t longest_reply = 64;

// ESC/POS reply "_major.minor.build " (the build number ends with a space). Each separator
// found is overwritten with NUL and the text before it read as a decimal int; a component
// whose separator is missing is skipped and the next one searched from the same place. A
// value above 254 ends the parsing without being stored.
void parse_escpos_version(char *text, int *version, int last) {
    for (int i = 0; i < 3; ++i) {
        char *separator = std::strchr(text, i < 2 ? '.' : ' ');
        if (separator != nullptr) {
            *separator = '\0';
            const long value = std::strtol(text, nullptr, 10);
            if (value > 254) return;
            version[i] = value < INT_MIN ? INT_MIN : int(value);
            text = separator + 1;
        }
        if (i >= last) return;
    }
}

// Reads the fields of template t (one- and two-byte ones) from p, which holds at least
// t.fixed_size() bytes, if p's literal bytes are t's.
bool read_fields(const command_template &t, const uint8_t *p, int32_t *fields) {
    for (uint8_t i = 0; i < t.count; ++i) {
        const cell c = t.cells[i];
        switch (c.kind) {
        case slot::literal:
            if (*p != c.value) return false;
            ++p;
            break;
        case slot::u8:
            fields[c.value] = *p++;
            break;
        case slot::u16le:
            fields[c.value] = int32_t(p[0] | p[1] << 8);
            p += 2;
            break;
        case slot::u32le:
        case slot::data:
        case slot::fixed:
            return false; // not in the raster header
        }
    }
    return true;
}

} // namespace

// ESC/POS first, then the escape sequence, then the text command.
int tarn_cmd_transmit_printer_version(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                      uint32_t *offset) {
    const command_template *t = &table::transmit_printer_version_escpos;
    if (!has(printer_class, class_escpos)) {
        if (has(printer_class, table::class_version_by_escape))
            t = &table::transmit_printer_version_escape;
        else if (has(printer_class, table::class_version_by_text))
            t = &table::transmit_printer_version_text;
    }
    // Without any of the bits the ESC/POS form's class test refuses the call.
    writer w(printer_class, *t, buffer, size, offset);
    w.put(*t, {});
    return w.finish();
}

// version[0..last] (at most three) from the reply. The escape-sequence form's reply is not
// parsed; the text form's reply holds the components as its first bytes, signed, and ends
// at its NUL, past which nothing is read: the components from the NUL on are 0 (a reply
// 01 02 is version 1.2.0), and an empty reply, which holds none, is malformed. A null
// reply is malformed too; a null version array or a negative last index is TARN_ERR_PARAM
// where anything would be stored.
int tarn_cmd_parse_printer_version(uint32_t printer_class, char *reply, int *version, int last) {
    if (has(printer_class, class_escpos)) {
        if (reply == nullptr || reply[0] != '_' ||
            strnlen(reply, longest_reply + 1) > longest_reply)
            return TARN_ERR_REPLY_FORMAT;
        if (version == nullptr || last < 0) return TARN_ERR_PARAM;
        parse_escpos_version(reply + 1, version, last);
        return TARN_OK;
    }
    if (has(printer_class, table::class_version_by_escape)) return TARN_OK;
    if (has(printer_class, table::class_version_by_text)) {
        if (reply == nullptr || reply[0] == '\0') return TARN_ERR_REPLY_FORMAT;
        if (version == nullptr || last < 0) return TARN_ERR_PARAM;
        bool ended = false;
        for (int i = 0; i <= last && i < 3; ++i) {
            ended = ended || reply[i] == '\0';
            version[i] = ended ? 0 : static_cast<signed char>(reply[i]);
        }
        return TARN_OK;
    }
    return TARN_ERR_MODEL_TYPE;
}

// Not a search for the first GS v 0 command: only the first 1D byte of the stream is
// examined, and it is reported only when it starts a GS v 0 header with at least one byte
// after the header's 8 bytes; a stream whose first 1D starts any other command reports
// nothing, even when a GS v 0 follows. A header that ends the stream is not reported, so
// the caller is never pointed at a command none of whose data it holds. A command longer
// than INT32_MAX bytes (width and height near 65535) reports INT32_MAX as its length:
// longer than any stream an int length can describe.
int tarn_cmds_find_raster_imgdata(uint32_t printer_class, const uint8_t *data, int length,
                                  uint8_t *mode, int32_t *width, int32_t *height,
                                  int32_t *line_bytes, int32_t *position, int32_t *command_length) {
    int32_t *const outputs[] = {width, height, line_bytes, position, command_length};
    if (mode != nullptr) *mode = 0;
    bool all_outputs = mode != nullptr;
    for (int32_t *out : outputs) {
        if (out != nullptr) *out = 0;
        all_outputs = all_outputs && out != nullptr;
    }
    if (!has(printer_class, class_escpos)) return TARN_ERR_MODEL_TYPE;
    if (!all_outputs || (data == nullptr && length > 0)) return TARN_ERR_PARAM;
    if (length <= 0) return TARN_OK;

    const auto *first = static_cast<const uint8_t *>(std::memchr(data, 0x1D, size_t(length)));
    if (first == nullptr) return TARN_OK;
    const auto &header = table::print_raster_img_cmd_header; // GS v 0 m xL xH yL yH
    const size_t at = size_t(first - data);
    if (size_t(length) - at <= header.fixed_size()) return TARN_OK;
    int32_t fields[3] = {};
    if (!read_fields(header, first, fields)) return TARN_OK;

    const int64_t total = int64_t(fields[1]) * fields[2] + header.fixed_size();
    *mode = uint8_t(fields[0]);
    *width = fields[1];
    *height = fields[2];
    *line_bytes = fields[1];
    *position = int32_t(at);
    *command_length = total > INT32_MAX ? INT32_MAX : int32_t(total);
    return TARN_OK;
}
