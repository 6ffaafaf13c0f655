// The raster header dump.

#include "util/header_dump.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "outlets.h"

using util_test::outlets;
using util_test::run_traced;

namespace {

// ---- raster header dump ----

template <class Field> void set_word(Field &field, uint32_t value) {
    // Some fields are enumerations, which take no plain integer by assignment, so the raw word is
    // copied in. That also lets a test store a value with no enumerator, such as 0xfffffffe. The
    // assertion keeps the copy from running past a field of another size.
    static_assert(sizeof field == sizeof value);
    std::memcpy(&field, &value, sizeof value);
}

// Every integer field holds a value of its own, so a line showing the wrong field fails.
TEST(HeaderDump, FortyLinesOfDistinctiveValues) {
    cups_page_header_t h;
    // Gives every byte a defined value first, so no output can depend on what the stack held
    // before.
    std::memset(&h, 0, sizeof h);
    // A print that looked for a terminator would run on into whatever follows the array; the
    // expected line stops after exactly 64 letters.
    std::memset(h.MediaClass, 'C', sizeof h.MediaClass); // all 64 bytes, no NUL
    std::strcpy(h.MediaColor, "Red");
    std::strcpy(h.MediaType, "Labels");
    std::strcpy(h.OutputType, "");
    set_word(h.AdvanceDistance, 0x80000000u); // 2^31 prints negative
    set_word(h.AdvanceMedia, 0xfffffffeu);    // outside the enumeration
    set_word(h.Collate, 1);
    set_word(h.CutMedia, 2);
    set_word(h.Duplex, 0);
    // The two halves are printed with nothing between them, so 203 and 204 come out as 203204.
    // Different values in each half make a swap visible; Margins and PageSize work the same way.
    set_word(h.HWResolution[0], 203);
    set_word(h.HWResolution[1], 204);
    set_word(h.ImagingBoundingBox[0], 101);
    set_word(h.ImagingBoundingBox[1], 102);
    set_word(h.ImagingBoundingBox[2], 103);
    set_word(h.ImagingBoundingBox[3], 104);
    set_word(h.InsertSheet, 7); // any non-zero is TRUE
    // This value and the one for LeadingEdge are expected under the labels cups_jog_t and
    // cups_edge_t, not under the field names.
    set_word(h.Jog, 31);
    set_word(h.LeadingEdge, 17);
    set_word(h.Margins[0], 11);
    set_word(h.Margins[1], 12);
    // All bits set counts as TRUE in a flag, while the same word in cupsWidth below is printed as
    // the number -1.
    set_word(h.ManualFeed, 0xffffffffu);
    set_word(h.MediaPosition, 5);
    set_word(h.MediaWeight, 80);
    set_word(h.MirrorPrint, 0);
    set_word(h.NegativePrint, 1);
    set_word(h.NumCopies, 22);
    set_word(h.Orientation, 33);
    set_word(h.OutputFaceUp, 1);
    set_word(h.PageSize[0], 164);
    set_word(h.PageSize[1], 283);
    set_word(h.Separations, 0);
    set_word(h.TraySwitch, 1);
    set_word(h.Tumble, 0);
    set_word(h.cupsWidth, 0xffffffffu);
    // This height is expected twice, once after cupsCompression and again as the last line, so 39
    // different labels make 40 lines.
    set_word(h.cupsHeight, 100);
    set_word(h.cupsMediaType, 6);
    set_word(h.cupsBitsPerColor, 1);
    set_word(h.cupsBitsPerPixel, 8);
    set_word(h.cupsBytesPerLine, 72);
    set_word(h.cupsColorOrder, 0);
    set_word(h.cupsColorSpace, 19);
    set_word(h.cupsCompression, 9);
    set_word(h.cupsRowCount, 13);
    set_word(h.cupsRowFeed, 14);
    set_word(h.cupsRowStep, 15);

    // Tracing is on by default here, so the empty trace shows that the dump goes to standard error
    // alone.
    outlets got = run_traced([&] { dump_header(h); });
    EXPECT_EQ(got.trace, "");
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "INFO: AdvanceDistance:-2147483648\n"
                       "INFO: AdvanceMedia:-2\n"
                       "INFO: Collate:TRUE\n"
                       "INFO: CutMedia:2\n"
                       "INFO: Duplex:FALSE\n"
                       "INFO: HWResolution:203204\n"
                       "INFO: ImagingBoundingBox:left101, bottom102, right103, top104\n"
                       "INFO: InsertSheet:TRUE\n"
                       "INFO: cups_jog_t:31\n"
                       "INFO: cups_edge_t:17\n"
                       "INFO: ManualFeed:TRUE\n"
                       "INFO: Margins:1112\n"
                       "INFO: MediaClass:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC\n"
                       "INFO: MediaColor:Red\n"
                       "INFO: MediaPosition:5\n"
                       "INFO: MediaType:Labels\n"
                       "INFO: MediaWeight:80\n"
                       "INFO: MirrorPrint:FALSE\n"
                       "INFO: NegativePrint:TRUE\n"
                       "INFO: NumCopies:22\n"
                       "INFO: Orientation:33\n"
                       "INFO: OutputFaceUp:TRUE\n"
                       "INFO: OutputType:\n"
                       "INFO: PageSize:164283\n"
                       "INFO: Separations:FALSE\n"
                       "INFO: TraySwitch:TRUE\n"
                       "INFO: Tumble:FALSE\n"
                       "INFO: cupsBitsPerColor:1\n"
                       "INFO: cupsBitsPerPixel:8\n"
                       "INFO: cupsBytesPerLine:72\n"
                       "INFO: cupsColorOrder:0\n"
                       "INFO: cupsColorSpace:19\n"
                       "INFO: cupsCompression:9\n"
                       "INFO: cupsHeight:100\n"
                       "INFO: cupsMediaType:6\n"
                       "INFO: cupsRowCount:13\n"
                       "INFO: cupsRowFeed:14\n"
                       "INFO: cupsRowStep:15\n"
                       "INFO: cupsWidth:-1\n"
                       "INFO: cupsHeight:100\n");
}

} // namespace
