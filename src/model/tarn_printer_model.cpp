// Model catalogue logic: finders over model_brief_table, model instances with their family
// attributes, the process-wide instance cache, and the typed property queries.
#include "model/tarn_printer_model_internal.h"

#include <tarn/tarn_string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

static_assert(sizeof(wchar_t) == 4, "wide text is handed out as 4-byte characters");

extern "C" const char PAGEMODE_AREA_DEFAULT[] = "";
extern "C" const char PAGEMODE_AREA_2[] = "576,936";
extern "C" const char BARCODESET_DEFAULT[] =
    "UPC-A,UPC-E,EAN8,EAN13,CODE39,ITF,CODEBAR,CODE128,CODE93,QRCODE";
// Font letter, cell width and height in dots, then its character tables; ";" ends a font.
extern "C" const char FONTS_DEFAULT[] =
    "A,12,24,242,311,318,437,720,850,860,863,865,866,852,858;"
    "B,9,17,242,311,318,437,850,860,863,865,866,852,858,1252;";
extern "C" const char FONTS_2[] =
    "A,12,24,242,311,318,437,720,850,860,863,865,866,852,858;"
    "B,9,17,242,311,318,437,850,860,863,865,866,852,858,1252;";

namespace {

bool text_equal(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

template <typename Match>
const model_brief *find_first(Match match) {
    for (const model_brief &row : std::span(model_brief_table, TARN_MODEL_BRIEF_COUNT)) {
        if (match(row)) return &row;
    }
    return nullptr;
}

// Attributes that a family sets over the defaults.
void apply_family_1(tarn_printer_model *model, uint8_t attr_2) {
    model->attr_1 = 1;
    model->attr_2 = attr_2;
    model->attr_4 = 3;
    model->attr_5 = 1;
    model->attr_6 = 1;
    model->pagemode_area = PAGEMODE_AREA_2;
    model->fonts = FONTS_2;
    model->motion_v = 0.0625f;
}

int apply_family(tarn_printer_model *model) {
    switch (model->model) {
    case 0x1001: apply_family_1(model, 23); return TARN_OK;
    case 0x1002: case 0x1004: case 0x1005: case 0x1006: apply_family_1(model, 22); return TARN_OK;
    case 0x1003: apply_family_1(model, 24); return TARN_OK;
    case 0x1011: case 0x1012: case 0x1013: case 0x1021:
        model->attr_4 = 3;
        return TARN_OK;
    case 0x1101:
        model->attr_9 = 1;
        return TARN_OK;
    case 0x1102: case 0x1103: case 0x1191: case 0x3220:
        model->attr_6 = 1;
        return TARN_OK;
    case 0x1541: case 0x1562:
        model->attr_3 = 5;
        model->attr_6 = 1;
        return TARN_OK;
    case 0x1104: case 0x1131: case 0x1151: case 0x1721: case 0x1725:
    case 0x3102: case 0x3103: case 0x9601: case 0x9602:
        return TARN_OK;
    case 0x1955: case 0x1956:
        model->attr_1 = 1;
        model->attr_2 = 5;
        model->attr_3 = 5;
        model->attr_4 = 3;
        model->motion_v = 0.0625f;
        return TARN_OK;
    default:
        return TARN_ERR_UNKNOWN_MODEL;
    }
}

int create_from_row(const model_brief *row, tarn_printer_model **out) {
    if (out == nullptr) return TARN_ERR_PARAM;
    *out = nullptr;
    if (row == nullptr) return TARN_ERR_UNKNOWN_MODEL;
    auto *model = static_cast<tarn_printer_model *>(std::calloc(1, sizeof(tarn_printer_model)));
    if (model == nullptr) return TARN_ERR_NO_MEMORY;
    model->marker = TARN_MODEL_MARKER;
    // A code of no family still makes a valid instance with the defaults.
    (void)model_set_properties(row, model);
    *out = model;
    return TARN_OK;
}

int refill(const model_brief *row, tarn_printer_model *model) {
    if (model == nullptr || model->marker != TARN_MODEL_MARKER) return TARN_ERR_PARAM;
    if (row == nullptr) return TARN_ERR_UNKNOWN_MODEL;
    return model_set_properties(row, model);
}

} // namespace

tarn_printer_model *models_table[TARN_MODEL_CACHE_SLOTS];

int model_set_properties(const model_brief *row, tarn_printer_model *model) {
    if (row == nullptr || model == nullptr) return TARN_ERR_PARAM;
    model->model = row->model;
    model->manufacture = row->manufacture;
    model->name = row->name;
    model->identity = row->identity;
    model->description = row->description;
    // Code in the upper half, class bits in the lower; the unknown row (-1, -1) sets all bits.
    model->printer_class = static_cast<int32_t>((static_cast<uint32_t>(row->model) << 16) |
                                                static_cast<uint32_t>(row->class_bits));
    model->width = row->width;
    model->extra_id_1 = row->extra_id_1;
    model->extra_id_2 = row->extra_id_2;
    model->extra_unit = row->extra_unit;

    model->attr_1 = 0;
    model->attr_2 = 0;
    model->attr_3 = 2;
    model->attr_4 = 0;
    model->attr_5 = 0;
    model->attr_6 = 0;
    model->pagemode_area = PAGEMODE_AREA_DEFAULT;
    model->barcodeset = BARCODESET_DEFAULT;
    model->fonts = FONTS_DEFAULT;
    model->attr_7 = 1;
    model->attr_8 = 1;
    model->dots_per_mm = 8;
    model->resolution = 203;
    model->dot_unit = 0.125f;
    model->motion_v = 0.125f;
    model->attr_9 = 0;

    return apply_family(model);
}

extern "C" const model_brief *tarn_printer_model_brief_find_by_id(int code) {
    return find_first([code](const model_brief &row) { return row.model == code; });
}

extern "C" const model_brief *tarn_printer_model_brief_find_by_name(const char *name) {
    return find_first([name](const model_brief &row) { return text_equal(row.name, name); });
}

extern "C" const model_brief *tarn_printer_model_brief_find_by_identity(const char *identity) {
    return find_first([identity](const model_brief &row) { return text_equal(row.identity, identity); });
}

extern "C" int tarn_printer_model_brief_find_by_id2(int code, model_brief *out) {
    if (out == nullptr) return TARN_ERR_PARAM;
    for (const model_brief &row : std::span(model_brief_table, TARN_MODEL_BRIEF_COUNT)) {
        if (row.model != code) continue;
        out->model = row.model;
        out->name = row.name;
        out->description = row.description;
        out->width = row.width;
    }
    return TARN_OK;
}

extern "C" int tarn_printer_model_creator(int code, tarn_printer_model **out) {
    return create_from_row(tarn_printer_model_brief_find_by_id(code), out);
}

extern "C" int tarn_printer_model_creator2(const char *name, tarn_printer_model **out) {
    return create_from_row(tarn_printer_model_brief_find_by_name(name), out);
}

extern "C" int tarn_printer_model_creator_by_identity(const char *identity, tarn_printer_model **out) {
    return create_from_row(tarn_printer_model_brief_find_by_identity(identity), out);
}

extern "C" int tarn_printer_model_destroy(tarn_printer_model *model) {
    if (model == nullptr) return TARN_ERR_HANDLE;
    std::free(model);
    return TARN_OK;
}

extern "C" int tarn_printer_model_get_by_id(int code, tarn_printer_model *model) {
    return refill(tarn_printer_model_brief_find_by_id(code), model);
}

extern "C" int tarn_printer_model_get_by_name(const char *name, tarn_printer_model *model) {
    return refill(tarn_printer_model_brief_find_by_name(name), model);
}

int get_model_instance(int code, tarn_printer_model **out) {
    if (out == nullptr) return TARN_ERR_PARAM;
    *out = nullptr;
    for (tarn_printer_model *&slot : models_table) {
        if (slot == nullptr) {
            int result = tarn_printer_model_creator(code, &slot);
            *out = slot;
            return result;
        }
        if (slot->model == code) {
            *out = slot;
            return TARN_OK;
        }
    }
    return TARN_OK;
}

extern "C" void tarn_printer_model_detach(void) {
    for (tarn_printer_model *&slot : models_table) {
        if (slot != nullptr) (void)tarn_printer_model_destroy(slot);
        slot = nullptr;
    }
}

// ---- typed property queries ----

int get_property_byte(uint8_t value, int *type, void *buffer, int length, int *value_length) {
    *type = TARN_VALUE_BYTE;
    if (buffer != nullptr && length > 0) static_cast<uint8_t *>(buffer)[0] = value;
    if (value_length != nullptr) *value_length = 1;
    return TARN_OK;
}

int get_property_bool(bool value, int *type, void *buffer, int length, int *value_length) {
    int result = get_property_byte(value ? 1 : 0, type, buffer, length, value_length);
    *type = TARN_VALUE_BOOL;
    return result;
}

int get_property_int(int32_t value, int *type, void *buffer, int length, int *value_length) {
    *type = TARN_VALUE_INT;
    if (buffer != nullptr && length > 0) {
        auto *bytes = static_cast<uint8_t *>(buffer);
        std::memset(bytes, 0, static_cast<size_t>(length));
        const auto bits = static_cast<uint32_t>(value);
        for (int i = 0; i < std::min(length, 4); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    if (value_length != nullptr) *value_length = 4;
    return TARN_OK;
}

int get_property_string(const char *value, int *type, void *buffer, int length, int *value_length) {
    *type = TARN_VALUE_STRING;
    const size_t text_length = std::strlen(value);
    if (buffer != nullptr && length > 0) {
        std::memcpy(buffer, value, std::min(static_cast<size_t>(length), text_length));
    }
    if (value_length != nullptr) *value_length = static_cast<int>(text_length);
    return TARN_OK;
}

extern "C" int tarn_printer_model_get_property(const tarn_printer_model *model, int id, int *type,
                                               void *buffer, int length, int *value_length) {
    if (model == nullptr || model->marker != TARN_MODEL_MARKER || type == nullptr) return TARN_ERR_PARAM;
    if (buffer == nullptr && value_length == nullptr) return TARN_ERR_PARAM;
    if (buffer != nullptr && length <= 0) return TARN_ERR_PARAM;
    switch (id) {
    case TARN_PROPERTY_MODEL: return get_property_int(model->model, type, buffer, length, value_length);
    case TARN_PROPERTY_NAME: return get_property_string(model->name, type, buffer, length, value_length);
    case TARN_PROPERTY_ATTR_6: return get_property_bool(model->attr_6 != 0, type, buffer, length, value_length);
    case TARN_PROPERTY_PAGEMODE_AREA:
        return get_property_string(model->pagemode_area, type, buffer, length, value_length);
    default: return TARN_ERR_PARAM;
    }
}

namespace {

// Converts the NUL-terminated narrow `text` with a2w into at most `capacity` wide characters
// (terminator included) and hands them to `deliver(wide, count)` without the terminator.
// Returns false when the text does not fit or is not valid in the current locale, and
// TARN_ERR_NO_MEMORY through `*result` when no scratch area could be had.
template <typename Deliver>
bool widen(const char *text, int capacity, int *result, Deliver deliver) {
    *result = TARN_OK;
    if (capacity <= 0) return false;
    // A wide character consumes at least one narrow byte, so the text's byte count plus the
    // terminator always suffices; a larger caller capacity changes nothing.
    const size_t needed_at_most = std::strlen(text) + 1;
    const int scratch_capacity = static_cast<int>(std::min(static_cast<size_t>(capacity), needed_at_most));
    std::unique_ptr<wchar_t[]> scratch(new (std::nothrow) wchar_t[static_cast<size_t>(scratch_capacity)]);
    if (!scratch) {
        *result = TARN_ERR_NO_MEMORY;
        return false;
    }
    int count = 0;
    if (a2w(scratch.get(), scratch_capacity, text, static_cast<int>(needed_at_most - 1), TARN_LANG_ENGLISH,
            &count) != 0) {
        return false;
    }
    deliver(scratch.get(), count);
    return true;
}

} // namespace

extern "C" int tarn_printer_model_get_property_wchar(const tarn_printer_model *model, int id, int *type,
                                                     void *buffer, int length, int *value_length) {
    int result = tarn_printer_model_get_property(model, id, type, buffer, length, value_length);
    if (result != TARN_OK || *type != TARN_VALUE_STRING) return result;
    if (buffer != nullptr) {
        // The narrow copy in the buffer has no terminator; convert a terminated copy of it.
        int string_type = 0, text_length = 0;
        (void)tarn_printer_model_get_property(model, id, &string_type, nullptr, 0, &text_length);
        const auto copied = static_cast<size_t>(std::min(length, text_length));
        std::unique_ptr<char[]> narrow(new (std::nothrow) char[copied + 1]);
        if (!narrow) return TARN_ERR_NO_MEMORY;
        std::memcpy(narrow.get(), buffer, copied);
        narrow[copied] = '\0';
        // On failure the buffer keeps the narrow text.
        widen(narrow.get(), length / 4, &result, [buffer](const wchar_t *wide, int count) {
            std::memcpy(buffer, wide, static_cast<size_t>(count) * sizeof(wchar_t));
        });
        if (result != TARN_OK) return result;
    }
    // Callers are given twice the narrow length. It is not the byte size of the wide text
    // (4 bytes a character): size a wide buffer as 4 x (narrow length + 1).
    if (value_length != nullptr) *value_length *= 2;
    return TARN_OK;
}

extern "C" int tarn_printer_model_id_get_property(int code, int id, int *type, void *buffer, int length,
                                                  int *value_length) {
    tarn_printer_model *model = nullptr;
    int result = get_model_instance(code, &model);
    if (result != TARN_OK) return result;
    return tarn_printer_model_get_property(model, id, type, buffer, length, value_length);
}

extern "C" int tarn_printer_model_id_get_property_wchar(int code, int id, int *type, void *buffer, int length,
                                                        int *value_length) {
    tarn_printer_model *model = nullptr;
    int result = get_model_instance(code, &model);
    if (result != TARN_OK) return result;
    return tarn_printer_model_get_property_wchar(model, id, type, buffer, length, value_length);
}

// ---- row facts and name lists ----

extern "C" int tarn_printer_model_get_info_by_id(int code, const char **name, int *class_bits, int *width) {
    if (name == nullptr || class_bits == nullptr || width == nullptr) return TARN_ERR_PARAM;
    const model_brief *row = tarn_printer_model_brief_find_by_id(code);
    if (row == nullptr) return TARN_ERR_UNKNOWN_MODEL;
    *name = row->name;
    *class_bits = row->class_bits;
    *width = row->width;
    return TARN_OK;
}

extern "C" int tarn_printer_model_get_info_by_name(const char *name, int *class_bits, int *width) {
    if (class_bits == nullptr || width == nullptr) return TARN_ERR_PARAM;
    const model_brief *row = tarn_printer_model_brief_find_by_name(name);
    if (row == nullptr) return TARN_ERR_UNKNOWN_MODEL;
    *class_bits = row->class_bits;
    *width = row->width;
    return TARN_OK;
}

// The names of one manufacture, each followed by a tab, NUL-terminated: "TR-80\tTR-80 II\t".
// A name is copied only while the room left exceeds the name, its tab and the terminator;
// a name that does not fit is skipped, a later shorter one may still be copied. *total is the
// sum of the lengths of all matching names, copied or not, tabs and terminator not counted.
extern "C" int tarn_printer_model_get_manufacture_modelnames(const char *manufacture, char *buffer, int length,
                                                             int *total) {
    if (total != nullptr) *total = 0;
    if (buffer != nullptr && length < 0) return TARN_ERR_PARAM;
    int64_t position = 0;
    int64_t sum = 0;
    for (const model_brief &row : std::span(model_brief_table, TARN_MODEL_BRIEF_COUNT)) {
        if (text_equal(row.manufacture, manufacture)) {
            const auto name_length = static_cast<int64_t>(std::strlen(row.name));
            sum += name_length;
            if (buffer != nullptr && length - position > name_length + 2) {
                std::memcpy(buffer + position, row.name, static_cast<size_t>(name_length));
                buffer[position + name_length] = '\t';
                position += name_length + 1;
            }
        }
        if (buffer != nullptr && length >= 1) buffer[position] = '\0';
    }
    if (sum > 0 && total != nullptr) {
        *total = static_cast<int>(sum);
        return TARN_OK;
    }
    return TARN_ERR_PARAM;
}

extern "C" int tarn_printer_model_get_manufacture_modelnames_wchar(const char *manufacture, void *buffer, int length,
                                                                   int *total) {
    int result = tarn_printer_model_get_manufacture_modelnames(manufacture, static_cast<char *>(buffer), length,
                                                               total);
    if (result != TARN_OK || buffer == nullptr) return result;
    // A zero-length buffer holds nothing, not even a terminator, so there is nothing to convert.
    if (length == 0) return TARN_OK;
    // The narrow list ends with a NUL inside the buffer; keep it while the buffer is cleared.
    const size_t narrow_size = std::strlen(static_cast<const char *>(buffer)) + 1;
    std::unique_ptr<char[]> narrow(new (std::nothrow) char[narrow_size]);
    if (!narrow) return TARN_ERR_NO_MEMORY;
    std::memcpy(narrow.get(), buffer, narrow_size);
    // On failure the buffer stays all zero.
    std::memset(buffer, 0, static_cast<size_t>(length));
    widen(narrow.get(), length / 4, &result, [buffer](const wchar_t *wide, int count) {
        std::memcpy(buffer, wide, static_cast<size_t>(count) * sizeof(wchar_t));
    });
    return result;
}
