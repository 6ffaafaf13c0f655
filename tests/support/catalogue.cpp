/*
 * Reads a message catalogue line by line into a map from msgid text to msgstr text, reporting an
 * unreadable file, a badly quoted line or a repeated id as a test failure and carrying on.
 */
#include "catalogue.h"

#include <fstream>

#include <gtest/gtest.h>

namespace tarn_test {

std::map<std::string, std::string> read_catalogue(const std::string &path) {
    std::map<std::string, std::string> texts;
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    const auto quoted = [&](const std::string &line, size_t start) {
        EXPECT_TRUE(line.size() >= start + 2 && line[start] == '"' && line.back() == '"')
            << path << ": " << line;
        return line.size() >= start + 2 ? line.substr(start + 1, line.size() - start - 2) : "";
    };
    std::string id;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("msgid ", 0) == 0) {
            id = quoted(line, 6);
        } else if (line.rfind("msgstr ", 0) == 0) {
            // An empty msgid, or a msgstr with no msgid before it, leaves id empty and adds no
            // entry.
            if (!id.empty()) {
                EXPECT_TRUE(texts.emplace(id, quoted(line, 7)).second) << "twice: " << id;
            }
            id.clear();
        }
    }
    return texts;
}

} // namespace tarn_test
