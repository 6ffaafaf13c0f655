// The characters of ESC/POS text: the code pages that ESC t selects by number, the
// international character sets of ESC R, and the Kanji mode's double-byte characters
// (GB18030, of which GBK is the two-byte part, as the Chinese models read them).
//
// The tables are data, read by the decoder and, at build time, by the font generator,
// which draws a glyph for every character they can give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_tools {

struct code_page {
    uint8_t number;         // ESC t n
    const char *name;       // as printer manuals list it
    const char *iconv_name; // the glibc iconv name of its upper half; null: a table of ours
};

// The code pages of the ESC t table. The lower half (20..7F) of every page is ASCII.
inline constexpr code_page code_pages[] = {
    {0, "PC437", "IBM437"},          {1, "Katakana", nullptr},
    {2, "PC850", "IBM850"},          {3, "PC860", "IBM860"},
    {4, "PC863", "IBM863"},          {5, "PC865", "IBM865"},
    {11, "PC851", "IBM851"},         {13, "PC857", "IBM857"},
    {14, "PC737", "CP737"},          {15, "ISO8859-7", "ISO-8859-7"},
    {16, "WPC1252", "CP1252"},       {17, "PC866", "IBM866"},
    {18, "PC852", "IBM852"},         {19, "PC858", "IBM858"},
    {33, "WPC775", "CP775"},
    {34, "PC855", "IBM855"},         {35, "PC861", "IBM861"},
    {36, "PC862", "IBM862"},         {37, "PC864", "IBM864"},
    {38, "PC869", "IBM869"},         {39, "ISO8859-2", "ISO-8859-2"},
    {40, "ISO8859-15", "ISO-8859-15"}, {44, "PC1125", "CP1125"},
    {45, "WPC1250", "CP1250"},       {46, "WPC1251", "CP1251"},
    {47, "WPC1253", "CP1253"},       {48, "WPC1254", "CP1254"},
    {49, "WPC1255", "CP1255"},       {50, "WPC1256", "CP1256"},
    {51, "WPC1257", "CP1257"},       {52, "WPC1258", "CP1258"},
};

// The code page of number n; null for a number the table has not (its upper half is then
// shown as U+FFFD).
const code_page *find_code_page(unsigned n);

// The upper half of the Katakana page (ESC t 1), 80..FF: block and line graphics, then the
// half-width katakana of JIS X 0201 (A1..DF), then more graphics and the date characters.
inline constexpr char32_t katakana_upper[128] = {
    U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█', U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',
    U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕', U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',
    U' ', U'｡', U'｢', U'｣', U'､', U'･', U'ｦ', U'ｧ', U'ｨ', U'ｩ', U'ｪ', U'ｫ', U'ｬ', U'ｭ', U'ｮ', U'ｯ',
    U'ｰ', U'ｱ', U'ｲ', U'ｳ', U'ｴ', U'ｵ', U'ｶ', U'ｷ', U'ｸ', U'ｹ', U'ｺ', U'ｻ', U'ｼ', U'ｽ', U'ｾ', U'ｿ',
    U'ﾀ', U'ﾁ', U'ﾂ', U'ﾃ', U'ﾄ', U'ﾅ', U'ﾆ', U'ﾇ', U'ﾈ', U'ﾉ', U'ﾊ', U'ﾋ', U'ﾌ', U'ﾍ', U'ﾎ', U'ﾏ',
    U'ﾐ', U'ﾑ', U'ﾒ', U'ﾓ', U'ﾔ', U'ﾕ', U'ﾖ', U'ﾗ', U'ﾘ', U'ﾙ', U'ﾚ', U'ﾛ', U'ﾜ', U'ﾝ', U'ﾞ', U'ﾟ',
    U'═', U'╞', U'╪', U'╡', U'◢', U'◣', U'◥', U'◤', U'♠', U'♥', U'♦', U'♣', U'●', U'○', U'╱', U'╲',
    U'╳', U'円', U'年', U'月', U'日', U'時', U'分', U'秒', U'〒', U'市', U'区', U'町', U'村', U'人', U'▓', U' ',
};

// The twelve ASCII positions an international character set (ESC R n) replaces, and what
// each set puts there.
inline constexpr uint8_t international_positions[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                       0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct international_set {
    uint8_t number; // ESC R n
    const char *name;
    char32_t at[12];
};
inline constexpr international_set international_sets[] = {
    {0, "U.S.A.", {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {1, "France", {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},
    {2, "Germany", {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},
    {3, "U.K.", {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {4, "Denmark I", {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},
    {5, "Sweden", {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},
    {6, "Italy", {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},
    {7, "Spain I", {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},
    {8, "Japan", {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {9, "Norway", {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {10, "Denmark II", {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {11, "Spain II", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'}},
    {12, "Latin America", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'}},
    {13, "Korea", {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {14, "Slovenia/Croatia", {U'#', U'$', U'Ž', U'Š', U'Đ', U'Ć', U'Č', U'ž', U'š', U'đ', U'ć', U'č'}},
    {15, "China", {U'#', U'¥', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
};

// Decodes the single bytes of one code page: the byte's character, U+FFFD where the page
// has none. Built once per page from iconv (or the tables above) and kept.
class code_page_table {
public:
    // The table of page n (pages the table does not list: ASCII below, U+FFFD above).
    static const code_page_table &of(unsigned n);
    char32_t operator[](uint8_t byte) const { return chars_[byte]; }
    const char *name() const { return name_; }

private:
    explicit code_page_table(unsigned n);
    char32_t chars_[256];
    const char *name_;
};

// The character of `byte` (20..FF) on the code page `page` with international set `set` in
// force (the set changes only the twelve ASCII positions; numbers beyond the table are
// U.S.A.).
char32_t decode_single_byte(const code_page_table &page, unsigned set, uint8_t byte);

// One character of Kanji mode at p (`left` bytes there, at least 1): how many bytes it
// takes (1 for ASCII, 2 for GBK, 4 for the rest of GB18030) and its character, U+FFFD for
// a byte that starts no character; 0 when the character needs more bytes than `left`.
size_t decode_kanji(const unsigned char *p, size_t left, char32_t &character);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string &out, char32_t c);

// The character of the UTF-8 sequence at s[i] into `c`, and its length; 1 and U+FFFD for
// a byte that starts no character (a stray byte, an overlong form, a surrogate).
size_t utf8_at(std::string_view s, size_t i, char32_t &c);

} // namespace tarn_tools
