// Makes the PPDs of one language from the English PPDs that ppdc writes with translations:
// every text a user sees (groups, options, choices, page sizes) is replaced by its
// translation from the PPD's own "*<language>." lines, which ppdc took from the message
// catalogue. Used for the Simplified Chinese set: programs that show a PPD's texts as
// they stand, such as lpoptions -l, then show them in Chinese.
//
//   tarn_localize_ppd <language> <language-version> <nickname-suffix> <index> <out-dir> <out-index>
//
// <index> is the index of the English PPDs (ppd/CMakeLists.txt); <out-index> gets the same
// lines with the paths of the localized PPDs in <out-dir>. Keywords, choices and every
// value stay as they are, so the filter reads a localized PPD exactly as the English one.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct translations {
    std::map<std::string, std::string> names;                               // group or option
    std::map<std::pair<std::string, std::string>, std::string> choices;      // (option, choice)
};

// "*zh_CN.Translation PaperType/纸张类型: """ and "*zh_CN.PaperType 0/连续卷纸: """.
void read_translation(const std::string &line, const std::string &prefix, translations &t) {
    const size_t space = line.find(' ');
    const size_t slash = line.find('/', space);
    const size_t colon = line.find(':', slash);
    if (space == std::string::npos || slash == std::string::npos || colon == std::string::npos)
        return;
    const std::string keyword = line.substr(prefix.size(), space - prefix.size());
    const std::string selector = line.substr(space + 1, slash - space - 1);
    const std::string text = line.substr(slash + 1, colon - slash - 1);
    if (keyword == "Translation")
        t.names[selector] = text;
    else
        t.choices[{keyword, selector}] = text;
}

// The page size texts of PageRegion, ImageableArea and PaperDimension are those of PageSize.
std::string choice_option(const std::string &keyword) {
    if (keyword == "PageRegion" || keyword == "ImageableArea" || keyword == "PaperDimension")
        return "PageSize";
    return keyword;
}

// Replaces the text between `slash` and `end` of `line` when a translation is found.
std::string replaced(const std::string &line, size_t slash, size_t end, const std::string *text) {
    if (!text) return line;
    return line.substr(0, slash + 1) + *text + line.substr(end);
}

template <typename Map, typename Key>
const std::string *find(const Map &map, const Key &key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// "*xx.Keyword ..." or "*xx_YY.Keyword ...": a translation line of any language.
bool is_translation(const std::string &line) {
    const size_t dot = line.find('.');
    const size_t space = line.find(' ');
    if (line.size() < 4 || line[0] != '*' || dot == std::string::npos || dot > space) return false;
    for (size_t i = 1; i < dot; ++i)
        if (!std::isalpha(static_cast<unsigned char>(line[i])) && line[i] != '_')
            return false;
    return dot == 3 || dot == 6;
}

std::string localized_line(const std::string &line, const translations &t,
                           const std::string &language_version, const std::string &nickname_suffix) {
    if (line.rfind("*LanguageVersion:", 0) == 0) return "*LanguageVersion: " + language_version;
    if (line.rfind("*LanguageEncoding:", 0) == 0) return "*LanguageEncoding: UTF-8";
    if (line.rfind("*NickName: \"", 0) == 0 && line.size() > 13 && line.back() == '"')
        return line.substr(0, line.size() - 1) + nickname_suffix + "\"";
    if (line.rfind("*OpenGroup: ", 0) == 0) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) return line;
        return replaced(line, slash, line.size(), find(t.names, line.substr(12, slash - 12)));
    }
    if (line.rfind("*OpenUI *", 0) == 0) {
        const size_t slash = line.find('/');
        const size_t colon = line.find(':', slash == std::string::npos ? 0 : slash);
        if (slash == std::string::npos || colon == std::string::npos) return line;
        return replaced(line, slash, colon,
                        find(t.names, choice_option(line.substr(9, slash - 9))));
    }
    // "*Option choice/Text: value"
    const size_t space = line.find(' ');
    const size_t slash = line.find('/');
    const size_t colon = line.find(':');
    if (line.size() < 2 || line[0] != '*' || line[1] == '%' || space == std::string::npos ||
        slash == std::string::npos || colon == std::string::npos || !(space < slash && slash < colon))
        return line;
    const std::string keyword = line.substr(1, space - 1);
    const std::string choice = line.substr(space + 1, slash - space - 1);
    return replaced(line, slash, colon, find(t.choices, std::make_pair(choice_option(keyword), choice)));
}

bool localize(const std::string &in_path, const std::string &out_path, const std::string &language,
              const std::string &language_version, const std::string &nickname_suffix) {
    std::ifstream in(in_path);
    if (!in) {
        std::cerr << "tarn_localize_ppd: cannot read " << in_path << "\n";
        return false;
    }
    std::vector<std::string> lines;
    translations t;
    const std::string prefix = "*" + language + ".";
    for (std::string line; std::getline(in, line);) {
        // A PPD in one language carries no translations (and no *cupsLanguages).
        if (line.rfind(prefix, 0) == 0)
            read_translation(line, prefix, t);
        else if (line.rfind("*cupsLanguages:", 0) != 0 && !is_translation(line))
            lines.push_back(line);
    }
    if (t.names.empty()) {
        std::cerr << "tarn_localize_ppd: " << in_path << " has no " << language << " translations\n";
        return false;
    }
    std::ofstream out(out_path);
    for (const std::string &line : lines)
        out << localized_line(line, t, language_version, nickname_suffix) << "\n";
    out.close();
    if (!out) {
        std::cerr << "tarn_localize_ppd: cannot write " << out_path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 7) {
        std::cerr << "usage: " << argv[0]
                  << " <language> <language-version> <nickname-suffix> <index> <out-dir> <out-index>\n";
        return 2;
    }
    const std::string language = argv[1], language_version = argv[2], suffix = argv[3];
    const std::string out_dir = argv[5];
    std::ifstream index(argv[4]);
    std::ofstream out_index(argv[6]);
    if (!index || !out_index) {
        std::cerr << "tarn_localize_ppd: cannot read " << argv[4] << " or write " << argv[6] << "\n";
        return 1;
    }
    bool ok = true;
    // The index lines of ppd/CMakeLists.txt: the PPD's path is the fifth field.
    constexpr size_t path_field = 4;
    for (std::string line; std::getline(index, line);) {
        std::vector<std::string> fields;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (line.empty() || line[0] == '#' || fields.size() <= path_field) {
            out_index << line << "\n";
            continue;
        }
        const std::string path = fields[path_field];
        const std::string out_path = out_dir + "/" + path.substr(path.rfind('/') + 1);
        ok = localize(path, out_path, language, language_version, suffix) && ok;
        fields[path_field] = out_path;
        for (size_t i = 0; i < fields.size(); ++i) out_index << (i ? "\t" : "") << fields[i];
        out_index << "\n";
    }
    out_index.close();
    return ok && out_index ? 0 : 1;
}
