#include "job/raster_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <tarn/tarn_error.h>

#include "job/boundaries.h"
#include "job/output_path.h"
#include "job/page_reader.h"
#include "print/print.h"
#include "util/messages.h"
#include "util/printer_stream.h"
#include "util/tarn_trace.h"

namespace {

// A raster image row carries at most 65535 bytes.
constexpr uint32_t MAX_RASTER_ROW = 65535;

[[noreturn]] void feed_too_long() {
    char text[200];
    std::snprintf(text, sizeof text, "page asks for a blank feed of more than %u rows", unsigned(MAX_FEED_ROWS));
    error(text);
}

// The rows of one raster image: what print_dotline sends as one band. Where not one row
// fits, print_dotline itself reports the buffer too small.
uint32_t band_height(const tarn_printer_dev *dev, uint32_t bytes_per_line) {
    const int32_t band = dotline_band_rows(dev, int32_t(bytes_per_line));
    return band < 1 ? 1 : uint32_t(band);
}

uint32_t at_most(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Rows are read from libcups in parts of about this many bytes: it reads the stream once
// per call for a part smaller than its own buffer.
constexpr uint32_t READ_SIZE = 16 * 1024;

// What the first copy of a page sent, for the copies after it: its feeds and bands in
// order, a record each (its kind and rows, then a band's rows). The records stay in
// memory up to KEPT_IN_MEMORY bytes; those of a longer page go on in a file of the job's
// own in TMPDIR (as CUPS sets it for a job; /tmp without it), made and unlinked at once,
// so that nothing of it stays when the job ends, and read back a record at a time. A
// page's records hold at most INT32_MAX bytes. A file that cannot be made or written (a
// full disk) ends the step through error(): the first copy stays sent.
class copy_log {
public:
    enum kind_t : uint32_t { feed, band, blank_end };

    copy_log(size_t bytes_per_line, size_t band_rows) : bytes_per_line_(bytes_per_line), band_rows_(band_rows) {}
    ~copy_log() {
        if (fd_ >= 0) close(fd_);
    }
    copy_log(const copy_log &) = delete;
    copy_log &operator=(const copy_log &) = delete;

    void add(kind_t kind, uint32_t rows, const uint8_t *data = nullptr) {
        const size_t length = kind == band ? size_t(rows) * bytes_per_line_ : 0;
        const record head{kind, rows};
        if (size_ + sizeof head + length > size_t(INT32_MAX)) error("page bitmap too large for raster images");
        if (fd_ < 0 && memory_.size() + sizeof head + length > KEPT_IN_MEMORY) spill();
        put(&head, sizeof head);
        if (length > 0) put(data, length);
        size_ += sizeof head + length;
    }

    // Calls `each(kind, rows, data)` for every record in order; `data` is a band's rows,
    // valid until the next record.
    template <typename Each> void replay(Each each) {
        if (fd_ < 0) {
            for (size_t at = 0; at < memory_.size();) {
                record head;
                std::memcpy(&head, memory_.data() + at, sizeof head);
                at += sizeof head;
                each(kind_t(head.kind), head.rows, memory_.data() + at);
                if (head.kind == band) at += size_t(head.rows) * bytes_per_line_;
            }
            return;
        }
        std::vector<uint8_t> rows(bytes_per_line_ * band_rows_);
        for (off_t at = 0; at < off_t(size_);) {
            record head;
            read_at(&head, sizeof head, at);
            at += off_t(sizeof head);
            const size_t length = head.kind == band ? size_t(head.rows) * bytes_per_line_ : 0;
            if (length > rows.size()) rows.resize(length);
            if (length > 0) read_at(rows.data(), length, at);
            at += off_t(length);
            each(kind_t(head.kind), head.rows, rows.data());
        }
    }

private:
    struct record {
        uint32_t kind, rows;
    };
    static constexpr size_t KEPT_IN_MEMORY = 4 * 1024 * 1024;

    // The file, which takes over the records so far; the memory goes.
    void spill() {
        const char *dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/rastertotarn-copies-XXXXXX";
        fd_ = mkstemp(path.data());
        if (fd_ < 0) failed("cannot make a file for the page's copies in", path.substr(0, path.rfind('/')));
        unlink(path.c_str());
        std::vector<uint8_t> kept;
        kept.swap(memory_);
        write_all(kept.data(), kept.size());
    }

    void put(const void *data, size_t length) {
        if (fd_ >= 0) {
            write_all(data, length);
        } else {
            const auto *bytes = static_cast<const uint8_t *>(data);
            memory_.insert(memory_.end(), bytes, bytes + length);
        }
    }

    void write_all(const void *data, size_t length) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        while (length > 0) {
            const ssize_t n = write(fd_, bytes, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failed("cannot keep the page for its copies", "");
            bytes += n;
            length -= size_t(n);
        }
    }

    void read_at(void *data, size_t length, off_t at) {
        auto *bytes = static_cast<uint8_t *>(data);
        while (length > 0) {
            const ssize_t n = pread(fd_, bytes, length, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failed("cannot read back the page for its copies", "");
            bytes += n;
            length -= size_t(n);
            at += n;
        }
    }

    [[noreturn]] void failed(const char *what, const std::string &where) {
        const int code = errno ? errno : EIO;
        const std::string text = std::string(what) + (where.empty() ? "" : " " + where) + ": " + std::strerror(code);
        error(text.c_str());
    }

    const size_t bytes_per_line_;
    const size_t band_rows_;
    std::vector<uint8_t> memory_;
    int fd_ = -1;
    size_t size_ = 0; // bytes of records so far
};

// One page on the raster path, row by row. Bands are counted from the first ink row, as
// print_dotline's height; a band that ends the page's ink is cut after its last ink row.
// Which band that is shows only later: a complete band whose last row is blank is held
// until ink follows (it goes out whole) or the page ends (it goes out cut). While it is
// held, the rows after it are blank, so they need no room: the first ink row after it
// starts the next band, with the blank rows before it in that band zeroed.
class raster_page final : public page_rows {
public:
    // `header`, when the rows come from the raster stream, says how its pixels become dots.
    raster_page(tarn_printer_dev *dev, uint32_t bytes_per_line, int32_t copies, const cups_page_header_t *header)
        : header_(header), dev_(dev), bytes_per_line_(bytes_per_line), band_rows_(band_height(dev, bytes_per_line)), margin_(trim_margin_rows(*dev->options)),
          copies_(copies), band_(size_t(band_rows_) * bytes_per_line),
          read_rows_(bytes_per_line > 0 && bytes_per_line < READ_SIZE ? READ_SIZE / bytes_per_line : 1),
          read_(size_t(read_rows_) * bytes_per_line), kept_(bytes_per_line, band_rows_) {
        start_page(dev_);
    }

    room next_rows(uint32_t) override { return {read_.data(), read_rows_}; }
    void rows_read(uint32_t count) override {
        if (bytes_per_line_ == 0) return; // rows without bytes: nothing to print or feed
        if (header_) pixels_as_dots(*header_, read_.data(), count);
        take_rows(read_.data(), count);
    }

    // `count` rows at `rows`, which stay where they are until the call returns.
    void take_rows(const uint8_t *rows, uint32_t count) {
        part_ = rows;
        part_first_ = row_;
        for (uint32_t i = 0; i < count;) {
            const uint8_t *row = rows + size_t(i) * bytes_per_line_;
            if (found_ink_ && !held_ && filled_ == 0 && count - i >= band_rows_) {
                take_band(row);
                i += band_rows_;
            } else {
                take(row);
                ++i;
            }
        }
        // The band begun among these rows moves to the band buffer before they go.
        if (filled_ > 0 && band_at_ != band_.data()) {
            std::memcpy(band_.data(), band_at_, size_t(filled_) * bytes_per_line_);
            band_at_ = band_.data();
        }
        part_ = nullptr;
    }

    // The end of the page's first copy, the rows taken standing for the page, then the
    // copies after it.
    void finish() {
        ink_span ink{0, 0};
        if (found_ink_) {
            ink = {top_, bottom_};
            if (held_ || (filled_ > 0 && last_ink_ >= 0)) send_band(uint32_t(last_ink_ + 1));
        } else {
            feed(0);
        }
        const uint32_t height = row_;
        const row_span kept = height > 0 ? kept_rows(ink, height, margin_) : row_span{0, 0};
        trace(dev_->trace, "\traster page: %u rows, ink from row %u to %u, rows %u to %u kept.\n", height, ink.top,
              ink.bottom, kept.first, kept.end);
        if (kept.end - ink.bottom > MAX_FEED_ROWS) feed_too_long();
        blank_end(kept.end - ink.bottom);
        end_copy();
        for (int32_t copy = 1; copy < copies_; ++copy) {
            if (cancel_flag) break;
            start_page(dev_);
            kept_.replay([&](copy_log::kind_t kind, uint32_t rows, const uint8_t *data) {
                if (kind == copy_log::feed) print_feed(dev_, int(rows));
                if (kind == copy_log::band) dotline(data, rows);
                if (kind == copy_log::blank_end) print_blank(dev_, int(rows));
            });
            end_copy();
        }
    }

private:
    // A whole band that begins at the page's next row, among the rows at hand. Its rows
    // are looked at from the last: once an ink row is found, the band's fate is known.
    void take_band(const uint8_t *band) {
        int64_t last = int64_t(band_rows_) - 1;
        while (last >= 0 && blank_row(band + size_t(last) * bytes_per_line_, bytes_per_line_)) --last;
        row_ += band_rows_;
        if (last < 0) {
            band_start_ += band_rows_;
            check_blank_run(row_ - 1);
            return;
        }
        band_at_ = band;
        filled_ = band_rows_;
        last_ink_ = last;
        bottom_ = band_start_ + uint32_t(last) + 1;
        if (last == int64_t(band_rows_) - 1) {
            send_band(band_rows_);
            band_start_ += band_rows_;
            filled_ = 0;
            last_ink_ = -1;
        } else {
            held_ = true;
        }
    }

    // The page's next row.
    void take(const uint8_t *row) {
        const uint32_t r = row_++;
        const bool blank = blank_row(row, bytes_per_line_);
        if (!found_ink_) {
            if (blank) {
                // The feed above the ink is this run or more, unless the margin cuts it.
                if (margin_ > MAX_FEED_ROWS && r >= MAX_FEED_ROWS) feed_too_long();
                return;
            }
            found_ink_ = true;
            top_ = r;
            feed(at_most(top_, margin_));
            band_start_ = sent_end_ = r;
        } else if (held_) {
            if (blank) {
                check_blank_run(r);
                return;
            }
            const uint32_t next = band_start_ + (r - band_start_) / band_rows_ * band_rows_;
            send_band(band_rows_);
            held_ = false;
            band_start_ = next;
            filled_ = r - next;
            // The new band's rows before this one are blank: among the rows at hand, or
            // written as such.
            if (filled_ > 0 && part_ && next >= part_first_) {
                band_at_ = part_ + size_t(next - part_first_) * bytes_per_line_;
            } else {
                band_at_ = band_.data();
                std::memset(band_.data(), 0, size_t(filled_) * bytes_per_line_);
            }
        } else if (blank) {
            check_blank_run(r);
        }
        put(row, blank);
    }

    void put(const uint8_t *row, bool blank) {
        // A band begun among the rows at hand stays there, its rows one after the other;
        // one begun before them is in the band buffer.
        if (filled_ == 0) band_at_ = part_ ? row : band_.data();
        if (band_at_ == band_.data()) std::memcpy(band_.data() + size_t(filled_) * bytes_per_line_, row, bytes_per_line_);
        ++filled_;
        if (!blank) {
            last_ink_ = int64_t(filled_) - 1;
            bottom_ = band_start_ + filled_;
        }
        if (filled_ < band_rows_) return;
        if (last_ink_ == int64_t(band_rows_) - 1) {
            send_band(band_rows_);
        } else if (last_ink_ >= 0) {
            held_ = true;
            return;
        }
        band_start_ += band_rows_;
        filled_ = 0;
        last_ink_ = -1;
    }

    // A blank row `r` after the last ink row: once the run is so long that no band
    // boundary and no margin keeps its feed within the bound, the page is refused without
    // reading the rest of it.
    void check_blank_run(uint32_t r) const {
        if (margin_ > MAX_FEED_ROWS && r - bottom_ >= MAX_FEED_ROWS + 2 * band_rows_) feed_too_long();
    }

    // The band in the buffer, `count` rows, after the blank bands between it and the band
    // sent before.
    void send_band(uint32_t count) {
        const uint32_t gap = band_start_ - sent_end_;
        if (gap > MAX_FEED_ROWS) feed_too_long();
        feed(gap);
        if (copies_ > 1) kept_.add(copy_log::band, count, band_at_);
        dotline(band_at_, count);
        sent_end_ = band_start_ + count;
    }

    // A band that did not go out ends the job: the ticket must not come out without it.
    void dotline(const uint8_t *rows, uint32_t count) {
        if (const int code = print_dotline(dev_, rows, int(bytes_per_line_), int(count)); code != TARN_OK)
            msgerrno(MSG_ERROR, code);
    }

    void feed(uint32_t rows) {
        if (copies_ > 1) kept_.add(copy_log::feed, rows);
        print_feed(dev_, int(rows));
    }

    void blank_end(uint32_t rows) {
        if (copies_ > 1) kept_.add(copy_log::blank_end, rows);
        print_blank(dev_, int(rows));
    }

    void end_copy() {
        const dev_options &o = *dev_->options;
        end_page(dev_);
        if (o.postprintaction == CUT_EVERY_PAGE || o.postprintaction == CUT_EVERY_PAGE_TOO) feed_and_cut(dev_);
        dev_->out->flush();
    }

    const cups_page_header_t *header_;
    tarn_printer_dev *dev_;
    const uint32_t bytes_per_line_;
    const uint32_t band_rows_;
    const uint32_t margin_;
    const int32_t copies_;
    std::vector<uint8_t> band_; // the band being filled, or the one held
    const uint8_t *band_at_ = nullptr; // where that band's rows are: band_, or among part_
    const uint8_t *part_ = nullptr;    // the rows being taken, and the page row of its first
    uint32_t part_first_ = 0;
    const uint32_t read_rows_;
    std::vector<uint8_t> read_; // rows as the reader hands them over
    uint32_t row_ = 0;          // rows taken
    bool found_ink_ = false;
    uint32_t top_ = 0;          // the first ink row
    uint32_t bottom_ = 0;       // after the last ink row so far
    uint32_t band_start_ = 0;   // the page row of the band buffer's first row
    uint32_t filled_ = 0;       // rows in the band buffer
    int64_t last_ink_ = -1;     // the band buffer's last ink row, -1 for none
    bool held_ = false;
    uint32_t sent_end_ = 0;     // after the last row sent in a band
    copy_log kept_; // what the first copy sent, for the copies after it
};

void check_raster_row(uint32_t bytes_per_line) {
    if (bytes_per_line <= MAX_RASTER_ROW) return;
    char text[200];
    std::snprintf(text, sizeof text, "page too wide for raster images: %u bytes per line, at most %u",
                  unsigned(bytes_per_line), unsigned(MAX_RASTER_ROW));
    error(text);
}

class raster_path final : public output_path {
public:
    explicit raster_path(tarn_printer_dev &dev) : dev_(dev) {}

    void start_doc() override { raster_start_doc(&dev_); }

    page_rows &begin_page(const page_shape &page) override {
        check_raster_row(page.bytes_per_line);
        page_.reset();
        return page_.emplace(&dev_, page.bytes_per_line, page.copies, page.header);
    }

    void end_page() override {
        page_->finish();
        page_.reset();
    }

    void end_doc() override { raster_end_doc(&dev_); }

private:
    tarn_printer_dev &dev_;
    std::optional<raster_page> page_;
};

} // namespace

void raster_start_doc(tarn_printer_dev *dev) {
    trace(dev->trace, "+raster_start_doc start.\n");
    dev->render->lastStripBlanksHeight = 0;
    if (dev->options->density != -1) printer_set_density(dev);
    start_doc_actions(dev);
    trace(dev->trace, "-raster_start_doc finished.\n");
}

void raster_end_doc(tarn_printer_dev *dev) {
    end_doc(dev);
    const int32_t action = dev->options->postprintaction;
    if (action == CUT_END_OF_JOB || action == CUT_ONCE_AT_JOB_END) feed_and_cut(dev);
    dev->out->flush();
}

std::unique_ptr<output_path> make_raster_path(tarn_printer_dev &dev) { return std::make_unique<raster_path>(dev); }
