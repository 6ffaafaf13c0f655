// Model property queries and manufacture name lists with random model codes, property ids,
// lengths and buffers. Every buffer lies between guard bytes and is filled with a pattern:
// nothing is written outside [0, length); a narrow string property is a prefix of the
// model's text; a successful narrow name list is NUL-terminated inside the buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include "guarded.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tarn/tarn_printer_model.h>

using namespace tarn_guard;

namespace {

// Aborting is what makes the fuzzer record the input as a failure. The numbers are printed as
// passed: names() has no model code or property id, so its lines show the call's result as "code"
// and the wide flag (0 or 1) as "id".
[[noreturn]] void fail(const char *what, int code, int id, int length) {
    std::fprintf(stderr, "model property failed: %s (code %d, id %d, length %d)\n", what, code, id, length);
    std::abort();
}

// Half the picks come from the catalogue, because a random 32-bit code would hardly ever match a
// row and the queries would stop at the lookup.
int pick_code(FuzzedDataProvider &fdp) {
    if (fdp.ConsumeBool())
        return model_brief_table[fdp.ConsumeIntegralInRange<int>(0, TARN_MODEL_BRIEF_COUNT - 1)].model;
    return fdp.ConsumeIntegral<int>();
}

int pick_id(FuzzedDataProvider &fdp) {
    static const int ids[] = {TARN_PROPERTY_MODEL, TARN_PROPERTY_NAME, TARN_PROPERTY_ATTR_6,
                              TARN_PROPERTY_PAGEMODE_AREA};
    // One pick in eight is an arbitrary id, to reach the handling of unknown ones. The bound 3
    // below is the last index of `ids`, so it has to grow with the array.
    if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) return fdp.ConsumeIntegral<int>();
    return ids[fdp.ConsumeIntegralInRange<int>(0, 3)];
}

// A null result, for the other ids, makes query() skip the text comparison. The pointer belongs to
// the instance and must be used before the instance is destroyed.
const char *text_of(const tarn_printer_model *m, int id) {
    return id == TARN_PROPERTY_NAME ? m->name : id == TARN_PROPERTY_PAGEMODE_AREA ? m->pagemode_area : nullptr;
}

void query(FuzzedDataProvider &fdp) {
    const int code = pick_code(fdp), id = pick_id(fdp);
    // Values below 2 go through an instance, 2 and 3 through the code alone; even values are
    // narrow, odd ones wide.
    const int how = fdp.ConsumeIntegralInRange<int>(0, 3); // narrow/wide, instance/cached
    const int length = fdp.ConsumeIntegralInRange<int>(-4, 400);
    const bool null_buffer = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
    const bool want_length = fdp.ConsumeBool();
    // A length of zero or less leaves no writable room: with -4, room is 0 and any byte written
    // lands in the guards.
    const size_t room = length > 0 ? size_t(length) : 0;
    guarded g{room};
    void *buffer = null_buffer ? nullptr : g.area();
    int type = -1, value_length = -1;
    int *vl = want_length ? &value_length : nullptr;

    tarn_printer_model *model = nullptr;
    int result;
    if (how < 2) {
        if (tarn_printer_model_creator(code, &model) != TARN_OK) {
            // There is nothing to destroy on this path, so the pointer must still be null.
            if (model != nullptr) fail("a failed creator handed out an instance", code, id, length);
            return;
        }
        result = how == 0 ? tarn_printer_model_get_property(model, id, &type, buffer, length, vl)
                          : tarn_printer_model_get_property_wchar(model, id, &type, buffer, length, vl);
    } else {
        result = how == 2 ? tarn_printer_model_id_get_property(code, id, &type, buffer, length, vl)
                          : tarn_printer_model_id_get_property_wchar(code, id, &type, buffer, length, vl);
    }
    // Checked whatever the result, since a failed query must not write out of bounds either.
    if (!g.untouched_outside(0, room)) fail("write outside the buffer", code, id, length);
    if (result == TARN_OK && how == 0 && buffer != nullptr) {
        const char *text = text_of(model, id);
        if (text != nullptr) {
            if (type != TARN_VALUE_STRING) fail("string property of another type", code, id, length);
            // A short buffer may cut the text: with length 5 and a 12-character name, 5 bytes are
            // compared. A missing terminator is accepted here, unlike in names().
            const size_t n = std::min(room, std::strlen(text));
            if (std::memcmp(g.area(), text, n) != 0) fail("string property is not the model's text", code, id, length);
        }
    }
    // Still null when the query went by code, where no instance was made.
    if (model != nullptr) tarn_printer_model_destroy(model);
}

void names(FuzzedDataProvider &fdp) {
    std::string manufacture;
    const bool from_table = fdp.ConsumeBool();
    if (from_table)
        manufacture = model_brief_table[fdp.ConsumeIntegralInRange<int>(0, TARN_MODEL_BRIEF_COUNT - 1)].manufacture;
    else
        manufacture = fdp.ConsumeRandomLengthString(32);
    const bool wide = fdp.ConsumeBool();
    const int length = fdp.ConsumeIntegralInRange<int>(-4, 2000);
    const bool null_buffer = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
    const bool null_total = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
    const size_t room = length > 0 ? size_t(length) : 0;
    guarded g{room};
    int total = -1;
    void *buffer = null_buffer ? nullptr : g.area();
    const int result = wide ? tarn_printer_model_get_manufacture_modelnames_wchar(manufacture.c_str(), buffer, length,
                                                                                  null_total ? nullptr : &total)
                            : tarn_printer_model_get_manufacture_modelnames(
                                  manufacture.c_str(), static_cast<char *>(buffer), length, null_total ? nullptr : &total);
    // A truncated list must keep within `length` too, and the narrow form must still fit its NUL
    // there; with no room or a null buffer there is nothing to search.
    if (!g.untouched_outside(0, room)) fail("name list: write outside the buffer", result, wide, length);
    if (result == TARN_OK && !wide && buffer != nullptr && room > 0 &&
        std::memchr(g.area(), 0, room) == nullptr)
        fail("name list: no terminator in the buffer", result, wide, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    // Three values in five lead to query() and two to names(). Value 0 falls through, so that a
    // query runs straight after the detach.
    switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: tarn_printer_model_detach(); [[fallthrough]];
    case 1:
    case 2: query(fdp); break;
    default: names(fdp); break;
    }
    return 0;
}
