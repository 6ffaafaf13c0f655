/* The public interface as a C program sees it: compiled as C11 and linked against the
 * shared libtarn. Calls only the error and text functions. */
#include <tarn/tarn.h>

#include <stdio.h>
#include <string.h>

/* Failures are counted instead of ending the run, so one run reports every failed check. */
static int failures = 0;

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    char narrow[128];
    wchar_t wide[64];
    int length = -1;

    /* This has to come before the first set, as it looks at the starting value. */
    check(tarn_get_last_error() == 0, "last error starts at 0");
    tarn_set_last_error(TARN_ERR_NO_MEMORY);
    check(tarn_get_last_error() == -9, "last error keeps the value set");

    check(tarn_format_error_ansi(TARN_ERR_PARAM, TARN_LANG_ENGLISH, narrow, 0, (int)sizeof narrow) == 0,
          "narrow status");
    check(strcmp(narrow, "Parameter is error. Please check the parameter is corrected.") == 0,
          "narrow English text");
    /* Offset 2 puts the text two bytes into the buffer, so it is read from narrow + 2. Code -5 has
       no message of its own and gets the default one. */
    check(tarn_format_error_ansi(-5, TARN_LANG_CHINESE, narrow, 2, (int)sizeof narrow) == 0,
          "narrow Chinese status");
    check(strcmp(narrow + 2, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3!") == 0, "narrow Chinese GBK bytes");

    /* The wide formatter takes its size in bytes, hence sizeof, whereas a2w below is given 64, the
       number of characters. */
    check(tarn_format_error_wchar(TARN_OK, TARN_LANG_CHINESE, wide, 0, (int)sizeof wide) == 0,
          "wide status");
    check(wcscmp(wide, L"\u64CD\u4F5C\u6210\u529F\u5B8C\u6210\u3002") == 0, "wide Chinese text");
    check(tarn_format_error_wchar(TARN_ERR_PARAM, TARN_LANG_ENGLISH, wide, 0, 8) == TARN_ERR_BUFFER,
          "wide room rule");

    /* The && order matters: length and wide are looked at after a2w has filled them. */
    check(a2w(wide, 64, "abc", 3, TARN_LANG_ENGLISH, &length) == 0 && length == 3 &&
              wcscmp(wide, L"abc") == 0,
          "a2w");
    /* Three characters do not fit into three bytes, because the terminator needs one too. */
    check(w2a(narrow, 3, L"abc", 3, TARN_LANG_ENGLISH, &length) == TARN_ERR_BUFFER, "w2a room rule");

    {
        char items[] = "a, b";
        /* The position is carried from call to call and must start at 0; the second item comes
           back without its leading blank, and a null marks the end. */
        int position = 0;
        char *first = get_item(items, &position, ',', 1);
        char *second = get_item(items, &position, ',', 1);
        check(first != NULL && strcmp(first, "a") == 0, "get_item first");
        check(second != NULL && strcmp(second, "b") == 0, "get_item second");
        check(get_item(items, &position, ',', 1) == NULL, "get_item end");
    }

    if (failures == 0)
        printf("C ABI: all checks passed\n");
    /* The exit status is what tells a test runner about failures. */
    return failures == 0 ? 0 : 1;
}
