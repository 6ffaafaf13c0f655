// Codes and wide texts of the message catalogue, made from tarn_error_messages.inc.
#include "common/tarn_error_catalogue.h"

#include <tarn/tarn_error.h>

#include <iterator>

namespace tarn_messages {

// constexpr, so that the checks below can read the codes at compile time.
constexpr int codes[] = {
#define TARN_MESSAGE(code, name, english, chinese) code,
#define TARN_DEFAULT_MESSAGE(english, chinese)
#include "common/tarn_error_messages.inc"
#undef TARN_MESSAGE
#undef TARN_DEFAULT_MESSAGE
};

// L"" "..." makes the UTF-8 text of the list a wide literal; the compiler converts it to
// UTF-32, so the wide texts need no locale at run time.
constexpr const wchar_t *wide_texts[][2] = {
#define TARN_MESSAGE(code, name, english, chinese) {L"" english, L"" chinese},
#define TARN_DEFAULT_MESSAGE(english, chinese) {L"" english, L"" chinese},
#include "common/tarn_error_messages.inc"
#undef TARN_MESSAGE
#undef TARN_DEFAULT_MESSAGE
};

static_assert(std::size(codes) == row_count);
static_assert(std::size(wide_texts) == row_count + 1, "one default message after the rows");

// The code column and the public header name the same values.
#define TARN_MESSAGE(code, name, english, chinese) \
    static_assert((code) == (name), #name " differs from its row");
#define TARN_DEFAULT_MESSAGE(english, chinese)
#include "common/tarn_error_messages.inc"
#undef TARN_MESSAGE
#undef TARN_DEFAULT_MESSAGE

namespace {
consteval bool codes_unique()
{
    for (int i = 0; i < row_count; ++i)
        for (int j = i + 1; j < row_count; ++j)
            if (codes[i] == codes[j])
                return false;
    return true;
}
consteval bool texts_short()
{
    for (const auto &row : wide_texts)
        for (const wchar_t *text : row) {
            int n = 0;
            while (text[n] != L'\0')
                ++n;
            if (n > max_text_length)
                return false;
        }
    return true;
}
consteval bool codes_not_positive()
{
    for (int code : codes)
        if (code > 0)
            return false;
    return true;
}
} // namespace

static_assert(codes_unique(), "a code has two rows");
static_assert(texts_short(), "a message is longer than max_text_length");
static_assert(codes_not_positive(), "positive codes are errno numbers, not catalogue rows");

} // namespace tarn_messages
