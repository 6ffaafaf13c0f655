// Writes the printer application's texts for PAPPL, in its strings format
// ("key" = "text";), from the application's own English texts and the catalogue of
// translations:
//
//   tarn_gen_app_strings <catalogue.po> <out-dir>
//
// writes <out-dir>/en.strings, <out-dir>/zh-CN.strings and <out-dir>/app_strings.cpp, which
// holds both as the character arrays of app/texts.h.
//
// English: the name of every vendor option and value by its IPP key ("cash-drawer-1",
// "cash-drawer-1.start"), from the option table, and of every media name ("media.om_..."),
// from the media table and the forms of its texts; and the printer-state-reasons keys the
// catalogue's "#:" lines name, by their entries' English. Simplified Chinese: the same keys with
// the catalogue's translation of their English text; and every catalogue entry by its
// English text, and by each key its "#:" lines name (PAPPL's own attribute names and values,
// such as "media-tracking.gap"). A text without a translation stays English (the test of
// the catalogue fails on it).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/media.h"
#include "app/settings.h"

namespace {

struct entry {
    std::vector<std::string> keys; // from "#:" lines
    std::string english, chinese;
};

// The text between the quotes of `line` from `start`, its escapes undone; false when the
// line is not one quoted text.
bool unquote(const std::string &line, size_t start, std::string &text) {
    if (line.size() < start + 2 || line[start] != '"' || line.back() != '"') return false;
    text.clear();
    for (size_t i = start + 1; i + 1 < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
            if (i + 2 >= line.size()) return false;
            c = line[++i];
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
            else if (c != '"' && c != '\\') return false;
        } else if (c == '"') {
            return false;
        }
        text += c;
    }
    return true;
}

// The entries of a catalogue of one-line msgid and msgstr entries.
bool read_catalogue(const std::string &path, std::vector<entry> &entries) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "tarn_gen_app_strings: cannot read " << path << "\n";
        return false;
    }
    entry next;
    bool have_id = false;
    bool header = false; // in the entry of msgid "", whose texts run over several lines
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto fault = [&] {
            std::cerr << path << ":" << number << ": cannot read: " << line << "\n";
            return false;
        };
        if (line.rfind("#:", 0) == 0) {
            std::istringstream words(line.substr(2));
            for (std::string key; words >> key;) next.keys.push_back(key);
        } else if (line.rfind("msgid ", 0) == 0) {
            if (!unquote(line, 6, next.english)) return fault();
            have_id = true;
            header = next.english.empty();
        } else if (line.rfind("msgstr ", 0) == 0) {
            if (!have_id || !unquote(line, 7, next.chinese)) return fault();
            if (!next.english.empty() && !next.chinese.empty()) entries.push_back(next);
            next = entry{};
            have_id = false;
        } else if (!line.empty() && line[0] == '"') {
            if (!header) return fault(); // only the header runs over several lines
        }
    }
    return true;
}

// `text` as a quoted text of the strings format.
std::string strings_quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// `text` as a C string literal, one line of the strings file per line of the literal.
std::string c_literal(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n\"\n    \"";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::cerr << "tarn_gen_app_strings: cannot write " << path << "\n";
    return bool(out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <catalogue.po> <out-dir>\n";
        return 2;
    }
    std::vector<entry> entries;
    if (!read_catalogue(argv[1], entries)) return 1;

    // One line per key; a key given twice keeps its first text.
    std::map<std::string, std::string> english_of_key, chinese_of_key;
    std::vector<std::string> english_keys, chinese_keys;
    const auto add = [](std::map<std::string, std::string> &map, std::vector<std::string> &order,
                        const std::string &key, const std::string &text) {
        if (map.emplace(key, text).second) order.push_back(key);
    };
    std::map<std::string, std::string> chinese_of_english;
    for (const entry &e : entries) chinese_of_english.emplace(e.english, e.chinese);

    for (const option_text &t : option_texts()) {
        add(english_of_key, english_keys, t.key, t.english);
        const auto found = chinese_of_english.find(t.english);
        add(chinese_of_key, chinese_keys, t.key, found == chinese_of_english.end() ? t.english : found->second);
    }
    // The media names, each from its form ("%d mm paper, ..."), whose translation the
    // catalogue holds.
    for (const media_text &t : media_texts()) {
        add(english_of_key, english_keys, t.key, fill_form(t.form, t.numbers));
        const auto found = chinese_of_english.find(t.form);
        add(chinese_of_key, chinese_keys, t.key,
            fill_form(found == chinese_of_english.end() ? t.form : found->second, t.numbers));
    }
    for (const entry &e : entries) {
        // The state reasons' English is ours too: PAPPL's own ends each with a period,
        // and its pages add one more after the list.
        for (const std::string &key : e.keys)
            if (key.rfind("printer-state-reasons.", 0) == 0) add(english_of_key, english_keys, key, e.english);
        for (const std::string &key : e.keys) add(chinese_of_key, chinese_keys, key, e.chinese);
        add(chinese_of_key, chinese_keys, e.english, e.chinese);
    }

    const auto strings = [](const std::map<std::string, std::string> &map, const std::vector<std::string> &order) {
        std::string out;
        for (const std::string &key : order) out += strings_quoted(key) + " = " + strings_quoted(map.at(key)) + ";\n";
        return out;
    };
    const std::string english = strings(english_of_key, english_keys);
    const std::string chinese = strings(chinese_of_key, chinese_keys);
    const std::string dir = argv[2];
    const std::string source = "// Generated by tarn_gen_app_strings. Do not edit.\n"
                               "#include \"app/texts.h\"\n\n"
                               "extern const char tarn_strings_en[] =\n    " +
                               c_literal(english) + ";\n\nextern const char tarn_strings_zh_cn[] =\n    " +
                               c_literal(chinese) + ";\n";
    const bool ok = write_file(dir + "/en.strings", english) && write_file(dir + "/zh-CN.strings", chinese) &&
                    write_file(dir + "/app_strings.cpp", source);
    return ok ? 0 : 1;
}
