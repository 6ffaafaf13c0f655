// Dot-line raster printing: a bitmap sent as banded GS v 0 raster images, trimmed of
// blank bytes at the right (and, on printers that can shift a line, at the left), and
// optionally compressed with PackBits (packbits.cpp).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <tarn/tarn_printer_helper_cmd.h>

#include "print/print.h"
#include "print/print_internal.h"
#include "util/messages.h"
#include "util/printer_stream.h"
#include "util/tarn_trace.h"

namespace {

// GS v 0 mode byte announcing PackBits-compressed raster data.
constexpr int mode_packbits = 0x20;

// Sends `count` rows of `width` bytes, compressed into `packed` when it is not null.
void send_rows(printer_stream &out, const uint8_t *rows, int width, int count, uint8_t *packed) {
    if (!packed) {
        out.write_bytes(rows, int32_t(int64_t(width) * count));
        return;
    }
    int32_t length = 0;
    packbits_compress(rows, uint32_t(width), uint32_t(count), packed, &length);
    out.write_bytes(packed, length);
}

// The band's blank margins are found row by row, eight bytes at a time where the row has
// them, and only over the bytes that could still change the band's margin.

// Eight bytes of a row as a little-endian word: byte i is bits 8i to 8i + 7.
uint64_t row_word(const uint8_t *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The row's leading 00 bytes, counted up to `limit` (no further byte could narrow the
// band's left margin).
int32_t leading_blanks(const uint8_t *row, int32_t limit) {
    int32_t n = 0;
    for (; n + 8 <= limit; n += 8)
        if (const uint64_t word = row_word(row + n)) return n + __builtin_ctzll(word) / 8;
    while (n < limit && row[n] == 0) ++n;
    return n;
}

// Position after the row's last non-00 byte, or `floor` when the bytes from `floor` on
// are all 00 (no byte before it could widen the band).
int32_t used_width(const uint8_t *row, int32_t width, int32_t floor) {
    int32_t n = width;
    for (; n - 8 >= floor; n -= 8)
        if (const uint64_t word = row_word(row + n - 8)) return n - 8 + (63 - __builtin_clzll(word)) / 8 + 1;
    while (n > floor && row[n - 1] == 0) --n;
    return n;
}

} // namespace

int32_t dotline_band_rows(const tarn_printer_dev *dev, int32_t width_bytes) {
    if (width_bytes < 1 || !dev->data_buffer || dev->data_buffer_size < width_bytes) return 0;
    const int32_t band = dev->data_buffer_size / width_bytes;
    return band < dev->options->max_render_height ? band : dev->options->max_render_height;
}

int print_dotline(tarn_printer_dev *dev, const uint8_t *pData, int dwWidthBytes, int dwHeight) {
    uint8_t cmd[255];
    if (dwHeight < 1) return TARN_OK;
    const dev_options &o = *dev->options;
    printer_stream &out = *dev->out;
    trace(dev->trace, "+print_dotline(pData:%d,dwWidthBytes:%d,dwHeight:%d) start.\n",
          int(reinterpret_cast<uintptr_t>(pData)), dwWidthBytes, dwHeight);
    // A bitmap without a row width (or without data) has nothing that could be sent; it
    // would also divide by zero below.
    if (dwWidthBytes < 1 || !pData) {
        trace(dev->trace, "-print_dotline finished(%d) %s\n", TARN_ERR_PARAM, "fail!");
        return TARN_ERR_PARAM;
    }
    if (dev->render && dev->render->lastStripBlanksHeight > 0)
        dev->render->lastStripBlanksHeight = 0;

    const int32_t band = dotline_band_rows(dev, dwWidthBytes);
    if (band < 1) {
        msg(MSG_ERROR, "prt databufsize is too small!/n"); // fatal
        return TARN_ERR_BUFFER;
    }

    int mode = 0;
    // Freed however the call ends: a failed write or builder ends the step by an exception.
    std::unique_ptr<uint8_t, void (*)(void *)> packed_buffer(nullptr, std::free);
    if (o.compression != 0) {
        mode = mode_packbits;
        // Worst case of PackBits is two bytes per byte; band * width <= buffer_size.
        packed_buffer.reset(allocate_packbits_buffer(2 * (size_t(dwWidthBytes) * band + 4)));
        // Nothing of the bitmap could be sent: the job fails here, it is not reported done.
        if (!packed_buffer) error("not got enough memory");
    }
    uint8_t *const packed = packed_buffer.get();

    const bool feed_model = is_feed_model(o.model);
    const uint32_t cls = uint32_t(o.type);
    for (int32_t done = 0; done < dwHeight;) {
        const int32_t count = dwHeight - done < band ? dwHeight - done : band;
        const uint8_t *rows = pData + size_t(done) * size_t(dwWidthBytes);

        int32_t left = 0;
        if (o.issupportshiftline) {
            trace(dev->trace, "\tisSupportShiftLine:TRUE");
            left = dwWidthBytes;
            for (int32_t r = 0; r < count && left > 0; ++r) {
                const int32_t n = leading_blanks(rows + size_t(r) * dwWidthBytes, left);
                if (n < left) left = n;
            }
        }

        int32_t width;
        if (feed_model) {
            // Rows no wider than the printer always go out whole, left skip or not.
            width = o.printer_width < dwWidthBytes ? o.printer_width : dwWidthBytes;
            // Narrowed rows are taken from the left skip on and must end within the row:
            // a shifted line on a raster wider than the printer gets what is left.
            if (width < dwWidthBytes && width > dwWidthBytes - left) width = dwWidthBytes - left;
        } else {
            int32_t right = 0;
            if (o.printer_width < dwWidthBytes) right = o.printer_width;
            else
                for (int32_t r = 0; r < count && right < dwWidthBytes; ++r)
                    right = used_width(rows + size_t(r) * dwWidthBytes, dwWidthBytes, right);
            width = right - left;
        }
        // Nothing printable in the band (all blank with a shifted line, or all ink beyond
        // the printer's width): it goes out like a blank band on a printer without
        // shifted lines, as a raster header of width 0 and no data.
        if (width < 0) width = 0;

        uint32_t length = 0;
        if (width == dwWidthBytes) {
            const int result =
                tarn_cmd_print_raster_img_cmd_header(cls, mode, dwWidthBytes, count, cmd,
                                                     sizeof cmd, &length);
            if (result != TARN_OK) return msgerrno(MSG_ERROR, result); // fatal
            out.write_bytes(cmd, int32_t(length));
            send_rows(out, rows, dwWidthBytes, count, packed);
        } else {
            if (o.issupportshiftline) {
                trace(dev->trace, "\tcmd_shift_dotline");
                if (tarn_cmd_set_left_margin(cls, left, cmd, sizeof cmd, &length) == TARN_OK)
                    out.write_bytes(cmd, int32_t(length));
                length = 0;
            }
            uint8_t *narrow = dev->data_buffer;
            if (packed)
                for (int32_t r = 0; r < count; ++r)
                    std::memcpy(narrow + size_t(r) * width,
                                rows + size_t(r) * dwWidthBytes + left, size_t(width));
            const int result = tarn_cmd_print_raster_img_cmd_header(cls, mode, width, count,
                                                                    cmd, sizeof cmd, &length);
            if (result != TARN_OK) {
                msg(MSG_ERROR, "Error in print_dotline"); // fatal
                return result;
            }
            out.write_bytes(cmd, int32_t(length));
            if (packed)
                send_rows(out, narrow, width, count, packed);
            else
                out.write_rows(rows + left, size_t(dwWidthBytes), size_t(width), size_t(count), narrow);
            trace(dev->trace, "\tone section complete.\n");
        }
        done += count;

        if (feed_model) {
            length = 0;
            if (tarn_cmd_print_and_feed_paper(cls, 0, cmd, sizeof cmd, &length) == TARN_OK)
                out.write_bytes(cmd, int32_t(length));
        }
    }
    trace(dev->trace, "-print_dotline finished(%d) %s\n", TARN_OK, "success.");
    return TARN_OK;
}
