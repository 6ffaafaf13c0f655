#ifndef TARN_STRING_H
#define TARN_STRING_H

#include <stdint.h>
#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* narrow -> wide of the first source_length bytes (or up to a NUL before them); capacity in wide characters; *length = characters written without the terminator */
int a2w(wchar_t *destination, int capacity, const char *source, int source_length, int language, int *length);
/* wide -> narrow of the first source_length wide characters (or up to a NUL before them); capacity in bytes; *length = bytes written without the terminator */
int w2a(char *destination, int capacity, const wchar_t *source, int source_length, int language, int *length);
/* next item of buffer from *position, split at delimiter, in place; flags 1: trim leading, 2: trim trailing blanks */
char *get_item(char *buffer, int *position, char delimiter, int flags);

#ifdef __cplusplus
}
#endif

#endif /* TARN_STRING_H */
