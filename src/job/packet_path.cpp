#include "job/packet_path.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "job/boundaries.h"
#include "job/output_path.h"
#include "model/model_traits.h"
#include "util/messages.h"
#include "util/printer_stream.h"

namespace {

// Ends the step for a page the packets cannot describe: more than MAX_PAGE_FIELD bytes
// per line or rows, or a bitmap beyond MAX_BITMAP_LENGTH.
void check_packet_page(uint32_t bytes_per_line, uint32_t height) {
    char text[200];
    if (bytes_per_line > MAX_PAGE_FIELD) {
        std::snprintf(text, sizeof text, "page too wide: %u bytes per line, at most %u", unsigned(bytes_per_line),
                      unsigned(MAX_PAGE_FIELD));
        error(text);
    }
    if (height > MAX_PAGE_FIELD) {
        std::snprintf(text, sizeof text, "page too long: %u rows, at most %u", unsigned(height),
                      unsigned(MAX_PAGE_FIELD));
        error(text);
    }
    if (uint64_t(bytes_per_line) * height > MAX_BITMAP_LENGTH) error("page bitmap too large for one packet");
}

// Sends the page in the packet `copies` times, each copy between start_page and end_page:
// `packet` holds BITMAP_PREFIX_SIZE free bytes, then `height` rows of `bytes_per_line`
// bytes.
void send_page(tarn_printer_dev *dev, uint32_t bytes_per_line, uint32_t height, int32_t copies, uint8_t *packet) {
    const uint32_t length = bytes_per_line * height;
    const bool post_print = dev->options->postprintaction == 1;
    for (int32_t copy = 0; copy < copies; ++copy) {
        if (copy > 0 && cancel_flag) break;
        start_page(dev);
        const auto page_header = page_header_packet(bytes_per_line, height, post_print, uint8_t(dev->render->siId));
        ++dev->render->siId;
        dev->out->write_bytes(page_header.data(), int32_t(page_header.size()));
        printbitmap(dev, packet, length);
        end_page(dev);
        dev->out->flush();
    }
}

class packet_path final : public output_path, page_rows {
public:
    explicit packet_path(tarn_printer_dev &dev) : dev_(dev) {}

    void start_doc() override { ::start_doc(&dev_); }

    page_rows &begin_page(const page_shape &page) override {
        check_packet_page(page.bytes_per_line, page.height);
        page_ = page;
        const size_t size = BITMAP_PREFIX_SIZE + size_t(page.bytes_per_line) * page.height; // checked: fits
        if (size > capacity_) {
            // The old contents are not kept: every byte of a page is written before it is used.
            packet_.reset();
            capacity_ = 0;
            packet_.reset(new (std::nothrow) uint8_t[size]);
            if (!packet_) error("not got enough memory");
            capacity_ = size;
        }
        at_ = packet_.get() + BITMAP_PREFIX_SIZE;
        rows_ = 0;
        return *this;
    }

    // The rows go straight behind the packet's leading bytes, the whole page in one read.
    room next_rows(uint32_t rows_left) override { return {at_, rows_left}; }
    void rows_read(uint32_t count) override {
        at_ += size_t(count) * page_.bytes_per_line;
        rows_ += count;
    }

    void end_page() override {
        const uint32_t bytes_per_line = page_.bytes_per_line;
        uint8_t *pixels = packet_.get() + BITMAP_PREFIX_SIZE;
        uint32_t height = rows_;
        if (page_.header) pixels_as_dots(*page_.header, pixels, height);
        // Trimmed, the page keeps its ink and the margin around it; the rows kept move up
        // to the packet's leading bytes and the page header carries their number.
        if (dev_.options->trimmargin >= 0 && bytes_per_line > 0) {
            const row_span kept = kept_rows(find_ink(pixels, bytes_per_line, height), height,
                                            trim_margin_rows(*dev_.options));
            height = kept.end - kept.first;
            std::memmove(pixels, pixels + size_t(kept.first) * bytes_per_line, size_t(height) * bytes_per_line);
        }
        send_page(&dev_, bytes_per_line, height, page_.copies, packet_.get());
    }

    void end_doc() override {
        ::end_doc(&dev_);
        // The framed packets cut only by the post-print flag of a page, sent before the
        // page: the cut after the job's last page is the ESC/POS one, which only the models
        // with ESC/POS take.
        if (dev_.options->postprintaction == CUT_ONCE_AT_JOB_END && takes_escpos(dev_.options->type)) {
            feed_and_cut(&dev_);
            dev_.out->flush();
        }
    }

private:
    tarn_printer_dev &dev_;
    // The bitmap packet of the page being sent, kept for the next page: the packet's
    // leading bytes, then the pixels.
    std::unique_ptr<uint8_t[]> packet_;
    size_t capacity_ = 0;
    page_shape page_{};
    uint8_t *at_ = nullptr; // where the next row goes
    uint32_t rows_ = 0;     // rows of the page so far
};

} // namespace

void printbitmap(tarn_printer_dev *dev, uint8_t *packet, uint32_t length) {
    const uint32_t crc = seal_bitmap_packet(packet, length, uint8_t(dev->render->siId1));
    ++dev->render->siId1;
    uint8_t trailer[PACKET_CRC_SIZE];
    put_u32(trailer, crc);
    dev->out->write_bytes(packet, int32_t(BITMAP_PREFIX_SIZE + length));
    dev->out->write_bytes(trailer, int32_t(sizeof trailer));
}

std::unique_ptr<output_path> make_packet_path(tarn_printer_dev &dev) { return std::make_unique<packet_path>(dev); }
