// The printer application's texts: every option and value it offers has its English text
// and its Simplified Chinese one from the catalogue, and the strings built into the
// application say so under the keys PAPPL looks them up by.
#include "app/media.h"
#include "app/printer_pages.h"
#include "app/settings.h"
#include "app/texts.h"

#include "catalogue.h"
#include "capture.h"
#include <cctype>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The pairs of a strings file ("key" = "text"; lines); a line of another form fails.
std::map<std::string, std::string> read_strings(const std::string &data) {
    // The map is keyed by the text left of the equals sign, with its escapes already undone.
    std::map<std::string, std::string> pairs;
    // Where reading goes on. For the line "cut" = "Cut"; it moves from 0 to 5 past the key, to 8
    // past the equals sign and its spaces, to 13 past the text and to 15 past the semicolon and
    // the line end.
    size_t at = 0;
    // The quoted text at `at`, its escapes undone; `at` moves past it.
    const auto quoted = [&](std::string &text) {
        // With no opening quote `at` stays put, so the failure message shows the place where the
        // quoted text was expected.
        if (at >= data.size() || data[at] != '"') return false;
        text.clear();
        for (++at; at < data.size() && data[at] != '"'; ++at) {
            // The backslash itself is dropped: n after it becomes a line end, and another
            // character, such as a quote, stands for itself. Stepping onto that character here
            // keeps an escaped quote from ending the loop.
            if (data[at] == '\\' && ++at < data.size()) text += data[at] == 'n' ? '\n' : data[at];
            else text += data[at];
        }
        return at++ < data.size();
    };
    while (at < data.size()) {
        std::string key, text;
        // The operands run from left to right and stop at the first mismatch, so each comparison
        // starts where the part before it ended. The comma expression steps over the equals sign
        // and its spaces only once they have matched. The line end belongs to the form, so the
        // last line needs one too.
        const bool ok = quoted(key) && data.compare(at, 3, " = ") == 0 && ((at += 3), quoted(text)) &&
                        data.compare(at, 2, ";\n") == 0;
        if (!ok) {
            ADD_FAILURE() << "not a strings line at " << at << ": " << data.substr(at, 80);
            break;
        }
        at += 2;
        // emplace keeps the text that came first, so a repeated key is reported and leaves the map
        // as it was.
        EXPECT_TRUE(pairs.emplace(key, text).second) << "twice: " << key;
    }
    return pairs;
}

TEST(AppTexts, EveryOptionAndValueHasItsTextInEnglishAndChinese) {
    const auto catalogue = tarn_test::read_catalogue(TARN_CATALOGUE_ZH_CN);
    const auto english = read_strings(tarn_strings_en);
    const auto chinese = read_strings(tarn_strings_zh_cn);
    const std::vector<option_text> texts = option_texts();
    // Guards the loop below: an empty list would pass it without a single check.
    ASSERT_GT(texts.size(), 40u);
    for (const option_text &t : texts) {
        SCOPED_TRACE(t.key);
        // The catalogue is searched by the English text, while the two strings files are searched
        // by the option's key.
        const auto entry = catalogue.find(t.english);
        if (entry == catalogue.end()) {
            ADD_FAILURE() << "\"" << t.english << "\" is not in the catalogue";
            // entry->second is read below and must not be the end iterator. Going on to the next
            // text lets one run report several that are missing.
            continue;
        }
        // at() throws on a missing key; the count before it turns that into a plain mismatch with
        // "(none)".
        EXPECT_EQ(english.count(t.key) ? english.at(t.key) : "(none)", t.english);
        EXPECT_EQ(chinese.count(t.key) ? chinese.at(t.key) : "(none)", entry->second);
    }
}

// The texts of the application's own pages, and the forms of its media names, each with
// its translation; the media names as users know them, in both languages.
TEST(AppTexts, PagesAndMediaNamesHaveTheirTextsInEnglishAndChinese) {
    const auto catalogue = tarn_test::read_catalogue(TARN_CATALOGUE_ZH_CN);
    const auto english = read_strings(tarn_strings_en);
    const auto chinese = read_strings(tarn_strings_zh_cn);
    for (const char *text : printer_page_texts()) {
        SCOPED_TRACE(text);
        const auto entry = catalogue.find(text);
        ASSERT_NE(entry, catalogue.end()) << "not in the catalogue";
        // A page text is looked up by the English text itself, so there is no separate English
        // entry to compare.
        EXPECT_EQ(chinese.count(text) ? chinese.at(text) : "(none)", entry->second);
    }
    const std::vector<media_text> media = media_texts();
    ASSERT_GT(media.size(), 10u);
    for (const media_text &t : media) {
        SCOPED_TRACE(t.key);
        // The catalogue has the form, not the finished name; the same numbers are then filled into
        // the English form and into its translation.
        const auto entry = catalogue.find(t.form);
        ASSERT_NE(entry, catalogue.end()) << t.form << " is not in the catalogue";
        EXPECT_EQ(english.count(t.key) ? english.at(t.key) : "(none)", fill_form(t.form, t.numbers));
        EXPECT_EQ(chinese.count(t.key) ? chinese.at(t.key) : "(none)", fill_form(entry->second, t.numbers));
    }
    // Written out in full rather than built with fill_form, so a mistake in the filling, which
    // would alter both sides of the loop above alike, shows here.
    struct {
        const char *key, *english, *chinese;
    } const cases[] = {
        {"media.om_80mm-roll-72mm-printable_80x200mm", "80 mm paper, 200 mm long (72 mm printable)",
         "80 毫米纸，长 200 毫米（可打印 72 毫米）"},
        {"media.om_58mm-roll-48mm-printable_58x50mm", "58 mm paper, 50 mm long (48 mm printable)",
         "58 毫米纸，长 50 毫米（可打印 48 毫米）"},
        {"media.om_112mm-roll-108mm-printable_112x297mm", "112 mm paper, 297 mm long (108 mm printable)",
         "112 毫米纸，长 297 毫米（可打印 108 毫米）"},
        {"media.om_100x150mm-label_100x150mm", "Label 100 x 150 mm", "标签 100 x 150 毫米"},
        {"media.om_40x30mm-label_40x30mm", "Label 40 x 30 mm", "标签 40 x 30 毫米"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(english.count(c.key) ? english.at(c.key) : "(none)", c.english);
        EXPECT_EQ(chinese.count(c.key) ? chinese.at(c.key) : "(none)", c.chinese);
    }
}

// The keys come in several shapes: an option's name, a name and value joined by a dot, and a text
// of PAPPL's own such as "Printing Defaults", whose translation must keep placeholders like %d.
TEST(AppTexts, KeysOfOptionsAndOfPapplsAttributesGetTheirTexts) {
    const auto english = read_strings(tarn_strings_en);
    const auto chinese = read_strings(tarn_strings_zh_cn);
    struct {
        const char *key, *english, *chinese; // english: null when PAPPL has its own
    } const cases[] = {
        {"cash-drawer-1", "Cash Drawer 1", "钱箱 1"},
        {"cash-drawer-2.start", "Open at the start of the job", "作业开始时打开"},
        {"cut", "Cut", "切纸"},
        {"cut.after-job", "Cut at the end of the job", "作业结束时切纸"},
        {"beeper.off", "Off", "关"},
        {"external-beeper", "External Beeper", "外接蜂鸣器"},
        {"logo-alignment.center", "Center", "居中"},
        {"paper-saving.half", "Shorten the blank end of each page by half", "每页末尾空白缩短一半"},
        {"whitespace-limit", "Longest Blank Space Kept (mm)", "保留的最长空白（毫米）"},
        {"media-type.continuous", nullptr, "连续纸"},
        {"media-type.labels", nullptr, "标签纸"},
        {"media-tracking.gap", nullptr, "间隙"},
        {"print-darkness", nullptr, "打印浓度"},
        {"printer-state-reasons.media-empty", "Out of paper", "缺纸"}, // PAPPL's page adds the period
        {"printer-state-reasons.media-low", "Replace paper soon", "纸将用完，请尽快更换"},
        {"job-state-reasons.queued-in-device", nullptr, "就绪。"},
        {"job-state.9", nullptr, "已完成"},
        {"Printing Defaults", nullptr, "打印默认设置"},
        {"%d x %dmm", nullptr, "%d x %d 毫米"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // A null asserts that the key is absent from the English strings, not merely that its text
        // goes unchecked.
        if (c.english) EXPECT_EQ(english.count(c.key) ? english.at(c.key) : "(none)", c.english);
        else EXPECT_EQ(english.count(c.key), 0u);
        EXPECT_EQ(chinese.count(c.key) ? chinese.at(c.key) : "(none)", c.chinese);
    }
}

// The printf conversions of a text, in order ("%s", "%d", "%c", "%%" left out).
std::vector<std::string> conversions(const std::string &text) {
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && std::string("0123456789.-+ #'$lhz").find(text[end]) != std::string::npos) ++end;
        if (end < text.size() && text[end] != '%') found.push_back(text.substr(at, end - at + 1));
        at = end;
    }
    return found;
}

// The sub-commands print PAPPL's main loop messages in the locale's language with printf:
// each has its translation, and every translation in the catalogue keeps the conversions
// of its English text (a translation that swapped or dropped one would print garbage, or
// read past its arguments).
TEST(AppTexts, TheSubCommandsMessagesHaveTheirTextsWithTheSameConversions) {
    const auto catalogue = tarn_test::read_catalogue(TARN_CATALOGUE_ZH_CN);
    for (const auto &[english, chinese] : catalogue) {
        if (chinese.empty()) continue;
        EXPECT_EQ(conversions(chinese), conversions(english)) << english << " -> " << chinese;
    }
    const auto zh = read_strings(tarn_strings_zh_cn);
    // Every _PAPPL_LOC("...") text of the main loop's sources (adjacent literals joined),
    // as written in C: escapes as the catalogue writes them.
    size_t messages = 0;
    for (const char *file : {"mainloop.c", "mainloop-subcommands.c", "mainloop-support.c"}) {
        const std::string source = tarn_test::read_file(std::string(TARN_PAPPL_SOURCE_TREE "/pappl/") + file);
        ASSERT_FALSE(source.empty()) << file;
        for (size_t at = source.find("_PAPPL_LOC("); at != std::string::npos; at = source.find("_PAPPL_LOC(", at + 1)) {
            size_t p = at + 11;
            std::string text;
            for (;;) {
                while (p < source.size() && (std::isspace(static_cast<unsigned char>(source[p])) || source.compare(p, 2, "/*") == 0)) {
                    if (source.compare(p, 2, "/*") == 0) p = source.find("*/", p) + 2;
                    else ++p;
                }
                if (p >= source.size() || source[p] != '"') break;
                size_t end = p + 1;
                while (end < source.size() && source[end] != '"') end += source[end] == '\\' ? 2 : 1;
                text += source.substr(p + 1, end - p - 1);
                p = end + 1;
            }
            if (text.empty()) continue;
            ++messages;
            SCOPED_TRACE(file);
            const auto entry = catalogue.find(text);
            EXPECT_NE(entry, catalogue.end()) << "\"" << text << "\" is not in the catalogue";
        }
    }
    EXPECT_GT(messages, 80u);
    // The application's strings carry them by their English text.
    EXPECT_EQ(zh.count("%s: Missing '-d PRINTER'.") ? zh.at("%s: Missing '-d PRINTER'.") : "(none)", "%s：缺少“-d PRINTER”。");
}

} // namespace
