#include "app/texts.h"

namespace {

// PAPPL 1.3 builds a language's texts when its strings are added and keeps them after the
// resource is removed. While a strings resource with a language stays, every
// Get-Printer-Attributes adds one more copy of "printer-strings-languages-supported" to
// the printer's own attributes: the answers of every later request carry the copies, and
// they grow without end. So the texts are added and their resources removed again; the
// files stay served as plain resources (without a language, which IPP does not announce).
void add_language(pappl_system_t *system, const char *path, const char *language, const char *data) {
    papplSystemAddStringsData(system, path, language, data);
    papplSystemRemoveResource(system, path);
}

} // namespace

void add_texts(pappl_system_t *system) {
    add_language(system, STRINGS_PATH_EN, "en", tarn_strings_en);
    // "zh" serves a browser that asks for Chinese without a region, and "zh-TW" and the
    // like, which PAPPL otherwise answers with bare attribute names.
    add_language(system, "/strings/zh.strings", "zh", tarn_strings_zh_cn);
    add_language(system, STRINGS_PATH_ZH_CN, "zh-CN", tarn_strings_zh_cn);
    papplSystemAddResourceString(system, STRINGS_PATH_EN, "text/strings", tarn_strings_en);
    papplSystemAddResourceString(system, STRINGS_PATH_ZH_CN, "text/strings", tarn_strings_zh_cn);
}
