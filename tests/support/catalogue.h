// The catalogue of translations, po/tarn.zh_CN.po, as the tests read it.
#pragma once

#include <map>
#include <string>

namespace tarn_test {

// msgid -> msgstr of a catalogue of one-line entries (the header entry left out); an
// unreadable line or an English text given twice is a test failure.
std::map<std::string, std::string> read_catalogue(const std::string &path);

} // namespace tarn_test
