// Message formatting behind tarn_format_error_ansi / tarn_format_error_wchar.
//
// The four formatters share one argument order: code, destination, capacity, language,
// length. Capacity counts bytes for narrow and wide characters for wide destinations;
// *length receives the length of the text written, in the same unit, without the
// terminator. Language 4 (TARN_LANG_CHINESE) selects Chinese, any other value English.
// The callers clear the destination first. Not reentrant: the wide path of a positive
// code goes through a static 255-byte buffer.
#pragma once

#include <wchar.h>

// Narrow message of any code: the catalogue for code <= 0, else the platform's text of
// the errno number (XSI strerror_r, its status returned: 0, EINVAL, ERANGE).
int format_error(int code, char *destination, int capacity, int language, int *length);

// Wide message of any code. Status 0, -2 (TARN_ERR_BUFFER: text and terminator do not
// fit, destination untouched), or for a positive code the strerror_r status or the -1/-2
// of its conversion by a2w.
int format_error_wchar(int code, wchar_t *destination, int capacity, int language, int *length);

// Narrow (GBK) catalogue text of a code <= 0; codes without a row get the default text.
// Always 0: a text that does not fit leaves the destination as it was, *length 0.
int format_tarn_error(int code, char *destination, int capacity, int language, int *length);

// Wide catalogue text of a code <= 0: 0, or -2 when text and terminator do not fit (the
// destination is then untouched). Needs no locale.
int format_tarn_error_wchar(int code, wchar_t *destination, int capacity, int language,
                            int *length);

// Copies text and its NUL when both fit into capacity bytes and returns 0; otherwise
// copies nothing and returns -2 (TARN_ERR_BUFFER).
int cpystr(char *destination, int capacity, const char *text);
