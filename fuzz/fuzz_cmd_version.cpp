// The version query with random printer classes, buffer sizes and offsets, checked
// against the builder property (builder_property.h) with the form the class bits choose:
// ESC/POS first, then the escape sequence, then the text command. The reply parser and the
// raster search are in fuzz_reply_parsers.cpp.
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

int run_query(const builder_call &c, uint8_t *b, uint32_t *o) {
    return tarn_cmd_transmit_printer_version(c.printer_class, b, c.size, o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c;
    tarn_fuzz::draw_frame(fdp, c);
    if (fdp.ConsumeBool()) c.printer_class &= 0x7; // often only the bits that choose
    const uint32_t k = c.printer_class;
    int64_t length = 0;
    int lead = -1;
    if (k & 0x1) length = 3, lead = 0x1D;
    else if (k & 0x4) length = 5, lead = 0x1B;
    else if (k & 0x2) length = 13, lead = 'Z';
    tarn_fuzz::check_builder("version", c, run_query, length, lead, length ? 0u : 0x1u);
    return 0;
}
