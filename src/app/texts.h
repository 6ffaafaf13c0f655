// The printer application's texts on its web pages: the English names of its options and
// values, and everything in Simplified Chinese, from the catalogue po/tarn.zh_CN.po (made
// into PAPPL's strings at build time by tarn_gen_app_strings).
#pragma once

#include <pappl/pappl.h>

// The strings files ("key" = "text"; lines), generated.
extern const char tarn_strings_en[];
extern const char tarn_strings_zh_cn[];

// Where the server serves the strings files; IPP's printer-strings-uri names them.
inline constexpr char STRINGS_PATH_EN[] = "/strings/en.strings";
inline constexpr char STRINGS_PATH_ZH_CN[] = "/strings/zh-CN.strings";

// Gives PAPPL the texts: pages asked for in English get the option names, in Chinese
// ("zh-CN", or any other "zh" such as "zh-TW") everything in Simplified Chinese. Call
// before the system runs.
void add_texts(pappl_system_t *system);

// The sub-commands' messages (usage, errors, listings) in Simplified Chinese where the
// locale is Chinese (LANG=zh_CN.UTF-8, any zh), as the web pages are. Call before
// papplMainloop.
void add_command_texts();
