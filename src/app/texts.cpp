#include "app/texts.h"

void add_texts(pappl_system_t *system) {
    // Each strings file is a resource of its language, which PAPPL's pages use and IPP
    // clients find as printer-strings-uri (for the language they ask in) among
    // printer-strings-languages-supported. IPP writes its languages in lower case; "zh"
    // serves a browser or client that asks for Chinese without a region, and "zh-TW" and
    // the like, which PAPPL otherwise answers with bare attribute names.
    papplSystemAddStringsData(system, STRINGS_PATH_EN, "en", tarn_strings_en);
    papplSystemAddStringsData(system, "/strings/zh.strings", "zh", tarn_strings_zh_cn);
    papplSystemAddStringsData(system, STRINGS_PATH_ZH_CN, "zh-cn", tarn_strings_zh_cn);
}

void add_command_texts() { papplLocSetDefaultStrings("zh", tarn_strings_zh_cn); }
