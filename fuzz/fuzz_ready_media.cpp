// Ready media through PAPPL's IPP code (as the series leaves it): random sets of
// "media-ready" and "media-col-ready" (any number of values, of any syntax, collections
// with any members and values), beside "media-col-default" and "media-default", applied by
// _papplPrinterSetAttributes as Set-Printer-Attributes does, then read back as
// Get-Printer-Attributes copies them. The printer's ready media stay within its one
// source, each a size it takes; AddressSanitizer watches the driver data on the stack.
//
// Input (FuzzedDataProvider): the attributes, one after the other.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "pappl_harness.h"

namespace {

// Besides sizes in the style of the harness's own media there are oversized ones. PWG sizes count
// hundredths of a millimetre, so 99999999 mm becomes 9999999900, beyond a 32-bit int.
const char *const size_names[] = {"oe_roll_80x200mm", "roll_max_80x8000mm", "roll_min_80x10mm", "om_label_40x30mm",
                                  "na_letter_8.5x11in", "custom_80x99999999mm", "oe_roll_2147483647x1mm", "", "x"};

// The random half may contain a NUL; callers pass c_str(), so the value then ends there.
std::string text(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? in.PickValueInArray(size_names) : in.ConsumeRandomLengthString(80);
}

int number(FuzzedDataProvider &in) {
    // 8000 by 20000 is the harness's ready 80x200 mm roll in hundredths of a millimetre, and
    // 800000 is the 8000 mm of its longest roll.
    static const int extremes[] = {0, -1, 1, 100, 8000, 20000, 800000, INT32_MAX, INT32_MIN};
    return in.ConsumeBool() ? in.PickValueInArray(extremes) : in.ConsumeIntegral<int>();
}

// A media-col with random members.
ipp_t *media_col(FuzzedDataProvider &in) {
    ipp_t *col = ippNew();
    const int members = in.ConsumeIntegralInRange<int>(0, 8);
    // Members are drawn independently, so a collection may be empty or hold the same name twice,
    // even with different syntaxes.
    for (int m = 0; m < members; ++m) {
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            ipp_t *size = ippNew();
            if (in.ConsumeBool()) ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", number(in));
            if (in.ConsumeBool()) ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", number(in));
            // This is drawn apart from the integer above, so a size can carry y-dimension as an
            // integer, a range, both or neither.
            if (in.ConsumeBool()) ippAddRange(size, IPP_TAG_ZERO, "y-dimension", number(in), number(in));
            ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
            // ippAddCollection takes its own reference, so this drops only the local one and col
            // keeps the size alive.
            ippDelete(size);
            break;
        }
        case 1: ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, text(in).c_str()); break;
        case 2: ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, text(in).c_str()); break;
        case 3: ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, text(in).c_str()); break;
        case 4: {
            static const char *const margins[] = {"media-left-margin", "media-right-margin", "media-top-margin",
                                                  "media-bottom-margin", "media-left-offset", "media-top-offset"};
            ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, in.PickValueInArray(margins), number(in));
            break;
        }
        case 5: ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-tracking", nullptr, text(in).c_str()); break;
        // Here media-size is a name where case 0 adds a collection, so code that reads it meets
        // the wrong syntax.
        case 6: ippAddString(col, IPP_TAG_ZERO, IPP_TAG_NAME, "media-size", nullptr, text(in).c_str()); break;
        default: ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-source", number(in)); break;
        }
    }
    return col;
}

// Name and syntax are chosen separately, so media-ready may arrive as collections and
// media-col-ready as integers.
void add_attribute(FuzzedDataProvider &in, ipp_t *request) {
    static const char *const names[] = {"media-col-ready", "media-ready", "media-col-default", "media-default"};
    const char *name = in.PickValueInArray(names);
    // One draw in sixteen gives 17 to 40 values, the rest 1 to 17. Exhausted input yields each
    // range's minimum, so empty data makes one media-col-ready of 17 empty collections.
    const int count = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int>(17, 40)
                                                                 : in.ConsumeIntegralInRange<int>(1, 17);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: { // collections
        ipp_attribute_t *attr = nullptr;
        for (int i = 0; i < count; ++i) {
            ipp_t *col = media_col(in);
            // The first collection creates the attribute; later ones append at index i, which
            // equals the current value count. Growing may move the attribute, hence the address of
            // attr.
            if (!attr) attr = ippAddCollection(request, IPP_TAG_PRINTER, name, col);
            else ippSetCollection(request, &attr, i, col);
            ippDelete(col);
        }
        break;
    }
    case 1: { // keywords
        // Null values reserve count slots, which the loop then fills.
        ipp_attribute_t *attr = ippAddStrings(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name, count, nullptr, nullptr);
        for (int i = 0; i < count; ++i) ippSetString(request, &attr, i, text(in).c_str());
        break;
    }
    case 2: { // integers
        ipp_attribute_t *attr = ippAddIntegers(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name, count, nullptr);
        for (int i = 0; i < count; ++i) ippSetInteger(request, &attr, i, number(in));
        break;
    }
    default: // no value
        ippAddOutOfBand(request, IPP_TAG_PRINTER, IPP_TAG_NOVALUE, name);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The printer outlives the run, so media set by one input are still there for the next unless
    // replaced.
    tarn_fuzz::harness &h = tarn_fuzz::pappl();
    FuzzedDataProvider in(data, size);
    ipp_t *request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    const int attributes = in.ConsumeIntegralInRange<int>(1, 4);
    for (int a = 0; a < attributes; ++a) add_attribute(in, request);

    pappl_client_t client{};
    client.system = h.system;
    client.printer = h.printer;
    client.request = request;
    client.response = ippNew();
    _papplPrinterSetAttributes(&client, h.printer);
    ippDelete(client.response);
    // A fresh response keeps what the set call wrote out of the copied attributes.
    client.response = ippNew();
    // The NoLock function leaves locking to its caller, so the read lock must span the whole copy.
    _papplRWLockRead(h.printer);
    _papplPrinterCopyAttributesNoLock(h.printer, &client, nullptr, nullptr);
    _papplRWUnlock(h.printer);

    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(h.printer, &driver);
    for (int i = 0; i < PAPPL_MAX_SOURCE; ++i) {
        const pappl_media_col_t &ready = driver.media_ready[i];
        // This must come first: the checks below read size_name as a C string.
        if (std::memchr(ready.size_name, '\0', sizeof ready.size_name) == nullptr) std::abort();
        // The harness sets num_source to 1, so every slot from index 1 up must have an empty name.
        if (i >= driver.num_source && ready.size_name[0]) std::abort(); // only the printer's one source
        // An empty name marks an unused slot; any other must be one libcups can resolve to
        // dimensions.
        if (ready.size_name[0] && !pwgMediaForPWG(ready.size_name)) std::abort();
    }
    ippDelete(client.response);
    ippDelete(request);
    return 0;
}
