// Internal interface of the model catalogue: filling an instance from a row, the
// process-wide instance cache, and the typed value writers behind the property queries.
#pragma once

#include <tarn/tarn_printer_model.h>

#include <cstdint>

// Marker of an instance made by one of the creators; refills and property queries accept
// only instances that carry it.
inline constexpr int32_t TARN_MODEL_MARKER = 120;

// Slots of the instance cache: one per catalogue row, so it can never run out (the catalogue
// has far fewer distinct codes than rows).
inline constexpr int TARN_MODEL_CACHE_SLOTS = TARN_MODEL_BRIEF_COUNT;

// Fills every field of `model` but `marker` from `row`: the row's columns, then the defaults,
// then the attributes of the code's family. Returns TARN_OK, or TARN_ERR_UNKNOWN_MODEL for a
// code of no family (the instance then holds the defaults). Both arguments must be given.
int model_set_properties(const model_brief *row, tarn_printer_model *model);

// The cached instance of `code`, created on first use and owned by the cache (never destroy
// it; tarn_printer_model_detach releases the cache). *out is NULL on failure. Returns TARN_OK,
// the creator's error (TARN_ERR_UNKNOWN_MODEL, TARN_ERR_NO_MEMORY), or TARN_ERR_PARAM when
// `out` is NULL. Not thread-safe.
int get_model_instance(int code, tarn_printer_model **out);

// The cache's slots, filled in order from the first; each holds NULL or one instance per
// distinct code. Read it only to inspect the cache.
extern tarn_printer_model *models_table[TARN_MODEL_CACHE_SLOTS];

// Typed value writers. Each writes the type code to *type, fills `buffer` (when given; then
// `length` > 0) by its type's rule and the value length to *value_length (when given), and
// returns TARN_OK.
//   byte, bool: the low byte to buffer[0]; value length 1.
//   int: all `length` bytes zeroed, then min(length, 4) bytes of the value, least
//        significant first; value length 4.
//   string: min(length, text length) bytes of the text, no terminator; value length is the
//        full text length.
int get_property_byte(uint8_t value, int *type, void *buffer, int length, int *value_length);
int get_property_bool(bool value, int *type, void *buffer, int length, int *value_length);
int get_property_int(int32_t value, int *type, void *buffer, int length, int *value_length);
int get_property_string(const char *value, int *type, void *buffer, int length, int *value_length);
