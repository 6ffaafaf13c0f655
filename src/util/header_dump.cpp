// The raster header dump.

#include "util/header_dump.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
namespace {

// The header's unsigned and enumerated fields are 32-bit words that came off the raster
// stream and may hold any value, also one outside an enumeration's range. Reading the
// word's bytes as an int32 prints values of 2^31 and above as negative numbers, as "%d"
// does, without converting an out-of-range enumeration or unsigned value.
template <class Field> int word(const Field &field) {
    static_assert(sizeof(Field) == sizeof(int32_t));
    int32_t value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

const char *boolean(const cups_bool_t &field) { return word(field) ? "TRUE" : "FALSE"; }

// The dump's lines, gathered and written to standard error at once: 40 lines, one write.
// Each line is short (a text field is at most 64 characters), so the buffer holds them
// all; a line that would not fit is dropped rather than cut.
class header_lines {
public:
    __attribute__((format(printf, 2, 3))) void operator()(const char *format, ...) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
        va_end(args);
        if (n > 0 && size_t(n) < sizeof text_ - used_) used_ += size_t(n);
        else text_[used_] = '\0';
    }
    // "<head><value>\n", the value in decimal as "%d" writes it: most lines are one number.
    void number(const char *head, int value) {
        const size_t head_length = std::strlen(head);
        if (sizeof text_ - used_ < head_length + 13) return;
        std::memcpy(text_ + used_, head, head_length);
        char *end = append_decimal(text_ + used_ + head_length, value);
        *end++ = '\n';
        used_ = size_t(end - text_);
    }
    // "<head><text>\n" with at most `most` characters of `text`, as "%.<most>s" writes it.
    void text(const char *head, const char *text, size_t most) {
        const size_t head_length = std::strlen(head);
        const size_t length = strnlen(text, most);
        if (sizeof text_ - used_ < head_length + length + 2) return;
        std::memcpy(text_ + used_, head, head_length);
        std::memcpy(text_ + used_ + head_length, text, length);
        used_ += head_length + length;
        text_[used_++] = '\n';
    }
    void write() { std::fwrite(text_, 1, used_, stderr); }

private:
    char text_[8192];
    size_t used_ = 0;
};

} // namespace

char *append_decimal(char *out, int value) {
    char digits[10];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    return out;
}

void dump_header(cups_page_header_t header) {
    const cups_page_header_t &h = header;
    header_lines add;
    // Text fields are 64 bytes and need not hold a NUL: "%.64s" reads no further.
    add.number("INFO: AdvanceDistance:", word(h.AdvanceDistance));
    add.number("INFO: AdvanceMedia:", word(h.AdvanceMedia));
    add.text("INFO: Collate:", boolean(h.Collate), 5);
    add.number("INFO: CutMedia:", word(h.CutMedia));
    add.text("INFO: Duplex:", boolean(h.Duplex), 5);
    add("INFO: HWResolution:%d%d\n", word(h.HWResolution[0]), word(h.HWResolution[1]));
    add("INFO: ImagingBoundingBox:left%d, bottom%d, right%d, top%d\n",
                 word(h.ImagingBoundingBox[0]), word(h.ImagingBoundingBox[1]),
                 word(h.ImagingBoundingBox[2]), word(h.ImagingBoundingBox[3]));
    add.text("INFO: InsertSheet:", boolean(h.InsertSheet), 5);
    add.number("INFO: cups_jog_t:", word(h.Jog));
    add.number("INFO: cups_edge_t:", word(h.LeadingEdge));
    add.text("INFO: ManualFeed:", boolean(h.ManualFeed), 5);
    add("INFO: Margins:%d%d\n", word(h.Margins[0]), word(h.Margins[1]));
    add.text("INFO: MediaClass:", h.MediaClass, sizeof h.MediaClass);
    add.text("INFO: MediaColor:", h.MediaColor, sizeof h.MediaColor);
    add.number("INFO: MediaPosition:", word(h.MediaPosition));
    add.text("INFO: MediaType:", h.MediaType, sizeof h.MediaType);
    add.number("INFO: MediaWeight:", word(h.MediaWeight));
    add.text("INFO: MirrorPrint:", boolean(h.MirrorPrint), 5);
    add.text("INFO: NegativePrint:", boolean(h.NegativePrint), 5);
    add.number("INFO: NumCopies:", word(h.NumCopies));
    add.number("INFO: Orientation:", word(h.Orientation));
    add.text("INFO: OutputFaceUp:", boolean(h.OutputFaceUp), 5);
    add.text("INFO: OutputType:", h.OutputType, sizeof h.OutputType);
    add("INFO: PageSize:%d%d\n", word(h.PageSize[0]), word(h.PageSize[1]));
    add.text("INFO: Separations:", boolean(h.Separations), 5);
    add.text("INFO: TraySwitch:", boolean(h.TraySwitch), 5);
    add.text("INFO: Tumble:", boolean(h.Tumble), 5);
    add.number("INFO: cupsBitsPerColor:", word(h.cupsBitsPerColor));
    add.number("INFO: cupsBitsPerPixel:", word(h.cupsBitsPerPixel));
    add.number("INFO: cupsBytesPerLine:", word(h.cupsBytesPerLine));
    add.number("INFO: cupsColorOrder:", word(h.cupsColorOrder));
    add.number("INFO: cupsColorSpace:", word(h.cupsColorSpace));
    add.number("INFO: cupsCompression:", word(h.cupsCompression));
    add.number("INFO: cupsHeight:", word(h.cupsHeight));
    add.number("INFO: cupsMediaType:", word(h.cupsMediaType));
    add.number("INFO: cupsRowCount:", word(h.cupsRowCount));
    add.number("INFO: cupsRowFeed:", word(h.cupsRowFeed));
    add.number("INFO: cupsRowStep:", word(h.cupsRowStep));
    add.number("INFO: cupsWidth:", word(h.cupsWidth));
    add.number("INFO: cupsHeight:", word(h.cupsHeight));
    add.write();
}
