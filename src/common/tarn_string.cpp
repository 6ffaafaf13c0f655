// Narrow/wide text conversion under the process's character-type locale, and an in-place
// tokenizer.
#include <tarn/tarn_error.h>
#include <tarn/tarn_string.h>

#include <climits>
#include <clocale>
#include <cwchar>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t conversion_failed = static_cast<size_t>(-1);

// The Chinese selector switches LC_CTYPE to "zh_CN.utf8" for the rest of the process; if
// that locale is not installed, the locale in force stays.
void select_locale(int language)
{
    if (language == TARN_LANG_CHINESE)
        std::setlocale(LC_CTYPE, "zh_CN.utf8");
}

bool fits(size_t needed, int capacity)
{
    return capacity >= 0 && needed <= static_cast<size_t>(capacity);
}

// Bytes of the first `count` wide characters at source (up to a NUL before them) in the
// current locale, without a terminator (the reset of a shift state included);
// conversion_failed for a character the locale cannot represent. Nothing at or past
// source + count is read.
size_t narrow_length(const wchar_t *source, size_t count)
{
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    size_t total = 0;
    for (size_t i = 0;; ++i) {
        const wchar_t c = i < count ? source[i] : L'\0';
        size_t n = std::wcrtomb(bytes, c, &state);
        if (n == conversion_failed)
            return conversion_failed;
        if (c == L'\0')
            return total + n - 1;
        total += n;
    }
}

// Writes the narrow form of a text that narrow_length measured, and its terminator.
void narrow_copy(char *destination, const wchar_t *source, size_t count)
{
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (size_t i = 0;; ++i) {
        const wchar_t c = i < count ? source[i] : L'\0';
        size_t n = std::wcrtomb(bytes, c, &state);
        std::memcpy(destination, bytes, n);
        if (c == L'\0')
            return;
        destination += n;
    }
}

// Wide characters of the narrow text in the first `count` bytes at source (up to a NUL
// before them), written to destination unless it is null; conversion_failed for a
// sequence that is invalid in the current locale or cut off at the end. Nothing at or
// past source + count is read.
size_t widen(wchar_t *destination, const char *source, size_t count)
{
    std::mbstate_t state{};
    size_t characters = 0;
    for (size_t at = 0; at < count && source[at] != '\0'; ++characters) {
        wchar_t c;
        size_t n = std::mbrtowc(&c, source + at, count - at, &state);
        if (n == conversion_failed || n == static_cast<size_t>(-2))
            return conversion_failed;
        if (n == 0) // a sequence that stands for the NUL character ends the text too
            break;
        if (destination != nullptr)
            destination[characters] = c;
        at += n;
    }
    return characters;
}

} // namespace

// Converts the first source_length bytes of source, or the text up to a NUL before them;
// no byte past them is read. Nothing is written unless all of it and its terminator fit:
// -1 for a null pointer, a negative source_length or a byte sequence invalid in the locale
// (a sequence cut off at source_length included), -2 when capacity is too small. length
// may be null.
extern "C" int a2w(wchar_t *destination, int capacity, const char *source, int source_length,
                   int language, int *length)
{
    if (destination == nullptr || source == nullptr || source_length < 0)
        return TARN_ERR_PARAM;
    select_locale(language);
    const size_t count = static_cast<size_t>(source_length);
    size_t characters = widen(nullptr, source, count);
    if (characters == conversion_failed)
        return TARN_ERR_PARAM;
    if (!fits(characters + 1, capacity))
        return TARN_ERR_BUFFER;
    widen(destination, source, count);
    destination[characters] = L'\0';
    if (length != nullptr)
        *length = static_cast<int>(characters);
    return TARN_OK;
}

// The reverse of a2w; source_length counts wide characters, capacity and length count
// bytes. The text is converted one character at a time (wcrtomb), not with wcstombs:
// glibc drops some characters without a failure (the tag characters U+E0000 to U+E007F
// become no byte at all), and its wcstombs then either writes no terminator or, for a
// text made only of them, stops the process on an internal assertion.
extern "C" int w2a(char *destination, int capacity, const wchar_t *source, int source_length,
                   int language, int *length)
{
    if (destination == nullptr || source == nullptr || source_length < 0)
        return TARN_ERR_PARAM;
    select_locale(language);
    const size_t count = static_cast<size_t>(source_length);
    size_t bytes = narrow_length(source, count);
    if (bytes == conversion_failed)
        return TARN_ERR_PARAM;
    if (!fits(bytes + 1, capacity))
        return TARN_ERR_BUFFER;
    narrow_copy(destination, source, count);
    if (length != nullptr)
        *length = static_cast<int>(bytes);
    return TARN_OK;
}

// Items end at the delimiter, which becomes a NUL; *position moves past it, or onto the
// text's terminator after the last item, so that the next call returns null. Blanks are
// spaces only. A NUL delimiter never matches: the rest of the text is one item.
extern "C" char *get_item(char *buffer, int *position, char delimiter, int flags)
{
    if (buffer == nullptr || position == nullptr || *position < 0)
        return nullptr;
    char *item = buffer + *position;
    if (*item == '\0')
        return nullptr;
    if ((flags & 1) != 0) {
        while (*item == ' ') {
            ++item;
            ++*position;
        }
    }
    const char delimiters[2] = {delimiter, '\0'};
    size_t item_length = std::strcspn(item, delimiters);
    char *end = item + item_length;
    if (*end != '\0') {
        *end = '\0';
        *position += static_cast<int>(item_length) + 1;
    } else {
        *position += static_cast<int>(item_length);
    }
    if ((flags & 2) != 0) {
        while (end > item && end[-1] == ' ')
            *--end = '\0';
    }
    return item;
}
