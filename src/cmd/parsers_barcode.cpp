// The parser of the printer's reply to the QR size query.

#include <climits>
#include <cstring>

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"

namespace {

// The longest reply taken, in characters before its NUL.
constexpr size_t max_reply = 18;
constexpr char separator = 0x1F;

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at the start of [p, end): leading blanks skipped, then digits up to
// the first other character (a sign included); no digits give 0. False when the number
// does not fit an int.
bool decimal(const char *p, const char *end, int &value) {
    while (p < end && blank(*p)) ++p;
    long long n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) return false;
    }
    value = int(n);
    return true;
}

} // namespace

// Every test is made before anything is written, so that a failed parse leaves the
// reply and both sizes as they were.
int tarn_cmd_parse_qr_code_size(uint32_t printer_class, char *reply, int *width, int *height) {
    if ((printer_class & tarn_cmd::class_escpos) == 0) return TARN_ERR_MODEL_TYPE;
    if (width == nullptr || height == nullptr) return TARN_ERR_PARAM;
    if (reply == nullptr) return TARN_ERR_REPLY_FORMAT;
    // Never reads more than one character past the longest reply taken.
    const size_t length = strnlen(reply, max_reply + 1);
    if (length > max_reply || length < 2 || reply[0] != '7' || reply[1] != '6')
        return TARN_ERR_REPLY_FORMAT;
    char *const end = reply + length;
    char *const first = static_cast<char *>(std::memchr(reply + 2, separator, size_t(end - reply - 2)));
    if (first == nullptr) return TARN_ERR_REPLY_FORMAT;
    char *const second = static_cast<char *>(std::memchr(first + 1, separator, size_t(end - first - 1)));
    if (second == nullptr) return TARN_ERR_REPLY_FORMAT;
    int w = 0, h = 0;
    if (!decimal(reply + 2, first, w) || !decimal(first + 1, second, h))
        return TARN_ERR_REPLY_FORMAT;
    *first = '\0';
    *second = '\0';
    *width = w;
    *height = h;
    return TARN_OK;
}
