// The message catalogue as data: one row per error code of tarn_error_messages.inc, in
// the order of that file, followed by the default row for every code without a row of its
// own. The lookup lives in tarn_error.cpp.
#pragma once

#include <wchar.h>

namespace tarn_messages {

// Column of a text in a row.
enum : int { english = 0, chinese = 1 };

// Rows with a code of their own; the default row comes after them.
inline constexpr int row_count = 0
#define TARN_MESSAGE(code, name, english, chinese) +1
#define TARN_DEFAULT_MESSAGE(english, chinese)
#include "common/tarn_error_messages.inc"
#undef TARN_MESSAGE
#undef TARN_DEFAULT_MESSAGE
    ;
inline constexpr int default_row = row_count;

// No text has more characters than this (checked at compile time), so a wide text with
// its terminator always fits max_text_length + 1 wide characters.
inline constexpr int max_text_length = 254;

// codes[row] for row < row_count.
extern const int codes[];
// wide_texts[row][column] for row <= row_count: UTF-32 texts (tarn_error_catalogue.cpp).
extern const wchar_t *const wide_texts[][2];
// narrow_texts[row][column] for row <= row_count: GBK bytes, generated at build time
// by gen_gbk_messages.
extern const char *const narrow_texts[][2];

} // namespace tarn_messages
