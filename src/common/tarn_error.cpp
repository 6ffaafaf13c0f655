// Error messages of libtarn and the library-wide last error.
//
// Codes <= 0 are looked up in the message catalogue (tarn_error_catalogue.h); positive
// codes are errno numbers and get the platform's text from strerror_r.
#include <tarn/tarn_error.h>
#include <tarn/tarn_string.h>

#include "common/tarn_error_catalogue.h"
#include "common/tarn_error_internal.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

int tarn_last_error = 0;

// Narrow text of a positive code before its conversion to wide text.
char tmpbuf[255];

int find_row(int code)
{
    for (int row = 0; row < tarn_messages::row_count; ++row)
        if (tarn_messages::codes[row] == code)
            return row;
    return tarn_messages::default_row;
}

int text_column(int language)
{
    return language == TARN_LANG_CHINESE ? tarn_messages::chinese : tarn_messages::english;
}

// strerror_r in its XSI form (status result) whichever form <string.h> declares: C++ on
// glibc gets the GNU form, which returns the text instead, either a static string or
// (for an unknown number) a description written into buf.
[[maybe_unused]] int xsi_status(int status, char *, size_t)
{
    return status;
}

[[maybe_unused]] int xsi_status(const char *text, char *buf, size_t size)
{
    if (text == buf)
        return EINVAL;
    size_t text_length = std::strlen(text);
    if (size == 0)
        return ERANGE;
    size_t copied = text_length < size ? text_length : size - 1;
    std::memcpy(buf, text, copied);
    buf[copied] = '\0';
    return copied == text_length ? 0 : ERANGE;
}

int xsi_strerror_r(int code, char *buf, size_t size)
{
    return xsi_status(strerror_r(code, buf, size), buf, size);
}

size_t room_of(int capacity)
{
    return capacity > 0 ? static_cast<size_t>(capacity) : 0;
}

} // namespace

int cpystr(char *destination, int capacity, const char *text)
{
    size_t text_length = std::strlen(text);
    if (text_length + 1 > room_of(capacity))
        return TARN_ERR_BUFFER;
    std::memcpy(destination, text, text_length + 1);
    return TARN_OK;
}

int format_tarn_error(int code, char *destination, int capacity, int language, int *length)
{
    const char *text = tarn_messages::narrow_texts[find_row(code)][text_column(language)];
    // A text longer than the room is no failure: the caller sees the room as it was.
    (void)cpystr(destination, capacity, text);
    *length = static_cast<int>(strnlen(destination, room_of(capacity)));
    return TARN_OK;
}

int format_error(int code, char *destination, int capacity, int language, int *length)
{
    if (code <= 0)
        return format_tarn_error(code, destination, capacity, language, length);
    size_t room = room_of(capacity);
    int status = xsi_strerror_r(code, destination, room);
    if (status == 0)
        *length = static_cast<int>(strnlen(destination, room));
    return status;
}

int format_tarn_error_wchar(int code, wchar_t *destination, int capacity, int language,
                            int *length)
{
    const wchar_t *text = tarn_messages::wide_texts[find_row(code)][text_column(language)];
    size_t text_length = std::wcslen(text);
    if (text_length + 1 > room_of(capacity))
        return TARN_ERR_BUFFER;
    std::wmemcpy(destination, text, text_length + 1);
    *length = static_cast<int>(text_length);
    return TARN_OK;
}

int format_error_wchar(int code, wchar_t *destination, int capacity, int language, int *length)
{
    if (code <= 0)
        return format_tarn_error_wchar(code, destination, capacity, language, length);
    std::memset(tmpbuf, 0, sizeof tmpbuf);
    int status = xsi_strerror_r(code, tmpbuf, sizeof tmpbuf);
    if (status != 0)
        return status;
    return a2w(destination, capacity, tmpbuf, static_cast<int>(std::strlen(tmpbuf)), language,
               length);
}

extern "C" int tarn_get_last_error(void)
{
    return tarn_last_error;
}

extern "C" void tarn_set_last_error(int code)
{
    tarn_last_error = code;
}

// The room is size - offset bytes at buffer + offset. Without a buffer, or with an offset
// outside 0..size, nothing is written: TARN_ERR_PARAM, or TARN_ERR_BUFFER for offset > size.
extern "C" int tarn_format_error_ansi(int code, int language, char *buffer, int offset, int size)
{
    if (buffer == nullptr || offset < 0)
        return TARN_ERR_PARAM;
    if (offset > size)
        return TARN_ERR_BUFFER;
    char *room = buffer + offset;
    std::memset(room, 0, static_cast<size_t>(size - offset));
    int length = 0;
    return format_error(code, room, size - offset, language, &length);
}

// Room for (size - offset) / 4 wide characters at buffer + offset, which is cleared first.
// The offset counts bytes, so the destination need not be aligned for wchar_t: the text
// is formatted into an aligned buffer and copied in as bytes. Every message fits that
// buffer (max_text_length), so it decides the room rule exactly as the caller's room would.
extern "C" int tarn_format_error_wchar(int code, int language, void *buffer, int offset, int size)
{
    if (buffer == nullptr || offset < 0)
        return TARN_ERR_PARAM;
    if (offset > size)
        return TARN_ERR_BUFFER;
    unsigned char *destination = static_cast<unsigned char *>(buffer) + offset;
    int capacity = (size - offset) / static_cast<int>(sizeof(wchar_t));
    std::memset(destination, 0, static_cast<size_t>(capacity) * sizeof(wchar_t));

    constexpr int staged_capacity = tarn_messages::max_text_length + 1;
    wchar_t staged[staged_capacity];
    int length = 0;
    int status = format_error_wchar(code, staged, capacity < staged_capacity ? capacity : staged_capacity,
                                    language, &length);
    if (status == TARN_OK)
        std::memcpy(destination, staged, (static_cast<size_t>(length) + 1) * sizeof(wchar_t));
    return status;
}
