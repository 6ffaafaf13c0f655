// a2w / w2a room and validity rules, the Chinese locale switch, and get_item.
#include <tarn/tarn_error.h>
#include <tarn/tarn_string.h>

#include <gtest/gtest.h>

#include "guarded.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// Every test starts in the "C" character-type locale and gets back the one it found.
class TarnString : public testing::Test {
protected:
    void SetUp() override
    {
        // setlocale returns a pointer into storage that a later call may overwrite, so the name is
        // copied into a string before the next line changes the locale.
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "C");
    }
    // The locale belongs to the whole process, so a test that left its own in force would change
    // what the tests after it see.
    void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

    // For tests with text beyond ASCII: in the "C" locale that SetUp leaves in force, a2w and w2a
    // refuse such text with TARN_ERR_PARAM.
    void use_utf8()
    {
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
            GTEST_SKIP() << "no C.UTF-8 locale";
    }

private:
    std::string saved_;
};

struct a2w_case {
    const char *source;
    int capacity;
    int status;
    const wchar_t *text; // expected text on success
};

// Runs one row and checks the return code, the text, the length and the cells the call had no
// business touching. The whole source is passed, with strlen as its length.
void check_a2w(const a2w_case &c)
{
    SCOPED_TRACE(testing::Message() << '"' << c.source << "\" capacity " << c.capacity);
    // Sixteen cells are more than the largest capacity in the tables, 10, so a write a little past
    // the stated capacity still lands inside the vector and shows up as a missing '#'.
    std::vector<wchar_t> destination(16, L'#');
    // No conversion can report a length of -7, so finding it afterwards proves that the call left
    // the length alone.
    int length = -7;
    EXPECT_EQ(a2w(destination.data(), c.capacity, c.source, int(std::strlen(c.source)), TARN_LANG_ENGLISH, &length),
              c.status);
    if (c.status == 0) {
        // Built only on success, because failing rows carry a null text and a wstring must not be
        // made from null.
        std::wstring expected = c.text;
        EXPECT_EQ(std::wstring(destination.data()), expected);
        EXPECT_EQ(length, static_cast<int>(expected.size()));
        EXPECT_EQ(destination[expected.size() + 1], L'#'); // nothing past the terminator
    } else {
        // A failed call must leave nothing behind, not even the part that would have fitted: "abc"
        // with capacity 3 may not leave "ab" in the buffer.
        EXPECT_EQ(destination, std::vector<wchar_t>(16, L'#'));
        EXPECT_EQ(length, -7);
    }
}

struct w2a_case {
    const wchar_t *source;
    int capacity;
    int status;
    const char *bytes; // expected bytes on success
};

// The mirror of check_a2w. Capacity and length count bytes here, so two Chinese characters give a
// length of 6, not 2.
void check_w2a(const w2a_case &c)
{
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    std::vector<char> destination(16, '#');
    int length = -7;
    EXPECT_EQ(w2a(destination.data(), c.capacity, c.source, int(std::wcslen(c.source)), TARN_LANG_ENGLISH, &length),
              c.status);
    if (c.status == 0) {
        std::string expected = c.bytes;
        EXPECT_EQ(std::string(destination.data()), expected);
        EXPECT_EQ(length, static_cast<int>(expected.size()));
        EXPECT_EQ(destination[expected.size() + 1], '#');
    } else {
        EXPECT_EQ(destination, std::vector<char>(16, '#'));
        EXPECT_EQ(length, -7);
    }
}

TEST_F(TarnString, A2wInTheCLocale)
{
    // The capacity includes the terminator: "abc" needs 4, and even the empty text needs 1. The
    // last row is wrong in both ways, a bad byte and no room, and the expected code shows which
    // check wins.
    const a2w_case cases[] = {
        {"", 1, 0, L""},
        {"", 0, TARN_ERR_BUFFER, nullptr},
        {"abc", 3, TARN_ERR_BUFFER, nullptr}, // no room for the terminator
        {"abc", 4, 0, L"abc"},
        {"abc", 10, 0, L"abc"},
        {"abc", -1, TARN_ERR_BUFFER, nullptr},
        {"a\xB2\xD9", 10, TARN_ERR_PARAM, nullptr}, // GBK bytes are not ASCII
        {"\xFF", 0, TARN_ERR_PARAM, nullptr},       // validity is checked before room
    };
    for (const auto &c : cases)
        check_a2w(c);
}

TEST_F(TarnString, A2wInAUtf8Locale)
{
    use_utf8();
    // Room is counted in wide characters, not source bytes: these six bytes become two characters,
    // so 3 is enough with the terminator and 2 is not.
    const a2w_case cases[] = {
        {"\xE4\xB8\xAD\xE6\x96\x87", 3, 0, L"\u4E2D\u6587"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 2, TARN_ERR_BUFFER, nullptr},
        {"x\xE4\xB8", 10, TARN_ERR_PARAM, nullptr}, // cut sequence
    };
    for (const auto &c : cases)
        check_a2w(c);
}

TEST_F(TarnString, W2aInTheCLocale)
{
    const w2a_case cases[] = {
        {L"", 1, 0, ""},
        {L"", 0, TARN_ERR_BUFFER, nullptr},
        {L"abc", 3, TARN_ERR_BUFFER, nullptr},
        {L"abc", 4, 0, "abc"},
        {L"a\u4E2D", 10, TARN_ERR_PARAM, nullptr},
        // Tag characters: the C library turns them into no byte at all.
        {L"\U000E0000\U000E000F", 10, 0, ""},
    };
    for (const auto &c : cases)
        check_w2a(c);
}

TEST_F(TarnString, W2aWritesEveryByteOfMultibyteText)
{
    use_utf8();
    // Room is counted in bytes: two characters of three bytes each plus the terminator make 7, and
    // 1 + 3 + 1 + 1 makes 6 for the mixed text. Its literal is split before the b, which would
    // otherwise be read as another hex digit of the escape.
    const w2a_case cases[] = {
        {L"\u4E2D\u6587", 7, 0, "\xE4\xB8\xAD\xE6\x96\x87"},
        {L"\u4E2D\u6587", 6, TARN_ERR_BUFFER, nullptr},
        {L"a\uFF1Ab", 6, 0, "a\xEF\xBC\x9A" "b"},
        {L"a\uFF1Ab", 5, TARN_ERR_BUFFER, nullptr},
    };
    for (const auto &c : cases)
        check_w2a(c);
}

// source_length bounds the source: the conversion stops at it, or at a NUL before it, and
// reads no byte beyond (the sources end where an unreadable page begins). A sequence cut
// off by the length is invalid; a negative length is refused.
TEST_F(TarnString, SourceLengthBoundsTheSource)
{
    // size is what really lies in memory and source_length is what the call is told. The size is
    // written out because strlen would stop at the NUL inside "he\0lo" and give 2.
    struct {
        const char *what;
        const char *bytes;
        size_t size; // bytes placed before the unreadable page
        int source_length;
        int status;
        const wchar_t *text;
    } const narrow_cases[] = {
        {"hello, no NUL", "hello", 5, 5, 0, L"hello"},
        {"length 3 of 5", "hello", 5, 3, 0, L"hel"},
        {"length 0", "hello", 5, 0, 0, L""},
        {"NUL before the length", "he\0lo", 5, 5, 0, L"he"},
        {"negative length", "hello", 5, -1, TARN_ERR_PARAM, nullptr},
        {"empty source, no NUL", "", 0, 0, 0, L""},
    };
    for (const auto &c : narrow_cases) {
        SCOPED_TRACE(c.what);
        // The size leaves out the literal's own NUL, so for "hello" there is no terminator to
        // find, and a search for one would run into the unreadable page.
        tarn_guard::before_unreadable_page source(c.bytes, c.size);
        wchar_t wide[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
        int length = -7;
        EXPECT_EQ(a2w(wide, 8, source.as<char>(), c.source_length, TARN_LANG_ENGLISH, &length), c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::wstring(wide), c.text);
            EXPECT_EQ(length, int(std::wcslen(c.text)));
        } else {
            EXPECT_EQ(wide[0], L'#');
            EXPECT_EQ(length, -7);
        }
    }

    struct {
        const char *what;
        const wchar_t *characters;
        size_t count; // wide characters placed before the unreadable page
        int source_length;
        int status;
        const char *text;
    } const wide_cases[] = {
        {"hello, no NUL", L"hello", 5, 5, 0, "hello"},
        {"length 2 of 5", L"hello", 5, 2, 0, "he"},
        {"NUL before the length", L"he\0lo", 5, 5, 0, "he"},
        {"negative length", L"hello", 5, -1, TARN_ERR_PARAM, nullptr},
    };
    for (const auto &c : wide_cases) {
        SCOPED_TRACE(c.what);
        // The guard takes a size in bytes, so the count of wide characters is scaled; five
        // characters fill 5 * sizeof(wchar_t) bytes.
        tarn_guard::before_unreadable_page source(c.characters, c.count * sizeof(wchar_t));
        char narrow[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
        int length = -7;
        EXPECT_EQ(w2a(narrow, 8, source.as<wchar_t>(), c.source_length, TARN_LANG_ENGLISH, &length), c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::string(narrow), c.text);
            EXPECT_EQ(length, int(std::strlen(c.text)));
        } else {
            EXPECT_EQ(narrow[0], '#');
            EXPECT_EQ(length, -7);
        }
    }
}

TEST_F(TarnString, SourceCutInsideASequence)
{
    use_utf8();
    wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
    int length = -7;
    tarn_guard::before_unreadable_page source("\xE4\xB8\xAD", 3);
    // All three bytes are readable, so the refusal comes from the length of 2 alone. This call
    // goes first, while the buffer still holds the marks that show it wrote nothing.
    EXPECT_EQ(a2w(wide, 4, source.as<char>(), 2, TARN_LANG_ENGLISH, &length), TARN_ERR_PARAM);
    EXPECT_EQ(wide[0], L'#');
    EXPECT_EQ(a2w(wide, 4, source.as<char>(), 3, TARN_LANG_ENGLISH, &length), 0);
    EXPECT_EQ(std::wstring(wide), L"\u4E2D");
}

TEST_F(TarnString, NullPointersAreRejected)
{
    wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
    char narrow[4] = {'#', '#', '#', '#'};
    int length = -7;
    EXPECT_EQ(a2w(nullptr, 4, "a", 1, 0, &length), TARN_ERR_PARAM);
    // A null source is refused even with length 0, unlike an empty source that has an address.
    EXPECT_EQ(a2w(wide, 4, nullptr, 0, 0, &length), TARN_ERR_PARAM);
    EXPECT_EQ(w2a(nullptr, 4, L"a", 1, 0, &length), TARN_ERR_PARAM);
    EXPECT_EQ(w2a(narrow, 4, nullptr, 0, 0, &length), TARN_ERR_PARAM);
    // Checked once after all four calls, since none of them may write to the shared length or
    // buffers.
    EXPECT_EQ(length, -7);
    EXPECT_EQ(wide[0], L'#');
    EXPECT_EQ(narrow[0], '#');

    // The length is optional.
    EXPECT_EQ(a2w(wide, 4, "ab", 2, 0, nullptr), 0);
    EXPECT_EQ(std::wstring(wide), L"ab");
    EXPECT_EQ(w2a(narrow, 4, L"ab", 2, 0, nullptr), 0);
    EXPECT_EQ(std::string(narrow), "ab");
}

// Language 4 moves LC_CTYPE to "zh_CN.utf8" for good; where that locale is missing, the
// conversion goes on quietly in the locale in force.
TEST_F(TarnString, ChineseSelectorSwitchesTheLocale)
{
    use_utf8();
    // newlocale builds a separate locale object and leaves the one in force alone, so asking
    // whether the locale exists does not disturb what is being tested.
    locale_t probe = newlocale(LC_CTYPE_MASK, "zh_CN.utf8", nullptr);
    const bool installed = probe != nullptr;
    if (probe != nullptr)
        freelocale(probe);

    wchar_t wide[4];
    int length = -7;
    EXPECT_EQ(a2w(wide, 4, "\xE4\xB8\xAD", 3, TARN_LANG_CHINESE, &length), 0);
    EXPECT_EQ(std::wstring(wide), L"\u4E2D");
    EXPECT_EQ(length, 1);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), installed ? "zh_CN.utf8" : "C.UTF-8");

    // Back to "C", so that the check below sees w2a make the switch itself and not what a2w left
    // behind. The text is plain ASCII and converts in either locale.
    std::setlocale(LC_CTYPE, "C");
    char narrow[4];
    EXPECT_EQ(w2a(narrow, 4, L"ok", 2, TARN_LANG_CHINESE, &length), 0);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), installed ? "zh_CN.utf8" : "C");
}

// In flags, 1 drops the blanks before an item, 2 those after it, and 3 does both.
struct get_item_case {
    const char *text;
    char delimiter;
    int flags;
    std::vector<std::string> items;
};

TEST(TarnGetItem, SplitsInPlace)
{
    // An empty text gives no item, but a text of blanks gives one empty item. In the same way "a,"
    // ends after one item, while "a, " has a blank after the delimiter and so yields a second
    // item, trimmed to nothing.
    const get_item_case cases[] = {
        {"a, b", ',', 1, {"a", "b"}},
        {"a  ,b  ", ',', 2, {"a", "b"}},   // every item loses its trailing blanks
        {"a, ", ',', 3, {"a", ""}},
        {"a, b", ',', 0, {"a", " b"}},
        {"  a , b ", ',', 3, {"a", "b"}},
        {"a,,b", ',', 0, {"a", "", "b"}},
        {"a,", ',', 0, {"a"}},             // a text ending in the delimiter has no empty last item
        {",a", ',', 0, {"", "a"}},
        {"abc", ',', 0, {"abc"}},
        {"", ',', 3, {}},
        {"   ", ',', 1, {""}},
        {"   ", ',', 2, {""}},
        {"\ta\t ;b", ';', 3, {"\ta\t", "b"}},  // tabs are not blanks
        {"a;b", '\0', 0, {"a;b"}},          // a NUL delimiter never matches
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" flags " << c.flags);
        std::string text = c.text;
        // get_item writes into the text it splits, so each row works on its own writable copy.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        buffer.push_back('!'); // must never be reached
        std::vector<std::string> items;
        // The caller keeps the place between calls: it starts at 0 and get_item moves it on.
        int position = 0;
        // The limit turns a get_item that never returns null into a failed comparison instead of
        // an endless loop. The longest row has three items and needs four calls.
        for (int calls = 0; calls <= 10; ++calls) {
            char *item = get_item(buffer.data(), &position, c.delimiter, c.flags);
            if (item == nullptr)
                break;
            // Items are pointers into the buffer itself, not copies.
            ASSERT_GE(item, buffer.data());
            ASSERT_LT(item, buffer.data() + buffer.size());
            items.emplace_back(item);
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(position, static_cast<int>(text.size())); // left on the terminator
        EXPECT_EQ(buffer.back(), '!');
    }
}

TEST(TarnGetItem, DelimitersBecomeNuls)
{
    char text[] = "k = v;x";
    int position = 0;
    EXPECT_STREQ(get_item(text, &position, ';', 3), "k = v");
    // The delimiter sits at index 5, so the next item starts at 6. The blanks around '=' are
    // inside the item and stay despite flags 3.
    EXPECT_EQ(position, 6);
    EXPECT_STREQ(get_item(text, &position, ';', 3), "x");
    // Compares all 8 bytes, the final NUL included, with an explicit size because the expected
    // text has a NUL in the middle.
    EXPECT_EQ(std::string(text, sizeof text), std::string("k = v\0x\0", 8));
}

TEST(TarnGetItem, BadArgumentsGiveNull)
{
    char text[] = "a,b";
    int position = 0;
    EXPECT_EQ(get_item(nullptr, &position, ',', 0), nullptr);
    EXPECT_EQ(get_item(text, nullptr, ',', 0), nullptr);
    position = -1;
    EXPECT_EQ(get_item(text, &position, ',', 0), nullptr);
    // The comma is still there, so the refused calls cut nothing.
    EXPECT_STREQ(text, "a,b");
}

} // namespace
