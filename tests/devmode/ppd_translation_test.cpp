// Every group, option and choice a user sees in a generated PPD has its Simplified Chinese
// text, and that text is the one of the reviewed catalogue (po/tarn.zh_CN.po), looked up
// by the English text: a text added to the driver without a translation fails here. The
// English PPDs carry it as their zh_CN translation, the Chinese PPDs as their own text.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"

#include <cups/ppd.h>

namespace {

// The zh_CN text ppdc wrote for `selector` (option, group or choice) under `keyword`, or null.
const char *chinese(ppd_file_t *ppd, const std::string &keyword, const char *selector) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ppd_attr_t *attr = ppdFindAttr(ppd, ("zh_CN." + keyword).c_str(), selector);
#pragma GCC diagnostic pop
    return attr ? attr->text : nullptr;
}

TEST(PpdTranslation, EveryGroupOptionAndChoiceHasItsCatalogueText) {
    // libcups keeps the translations of the user's language only, as it does for lpoptions.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.UTF-8", 1);
    const std::map<std::string, std::string> catalogue = tarn_test::read_catalogue(TARN_CATALOGUE_ZH_CN);
    ASSERT_FALSE(catalogue.empty());

    std::vector<std::string> faults;
    const auto check = [&](const std::string &where, const char *english, const char *found) {
        const auto entry = catalogue.find(english);
        if (entry == catalogue.end())
            faults.push_back(where + ": \"" + english + "\" is not in the catalogue");
        else if (!found)
            faults.push_back(where + ": no Chinese text");
        else if (entry->second != found)
            faults.push_back(where + ": zh_CN \"" + found + "\", catalogue \"" + entry->second + "\"");
    };

    int ppds = 0;
    for (const auto &file : std::filesystem::directory_iterator(TARN_PPD_DIR)) {
        if (file.path().extension() != ".ppd") continue;
        ++ppds;
        const std::string name = file.path().filename().string();
        const std::string chinese_name = "zh_CN/" + name;
        const std::string chinese_path = std::string(TARN_PPD_DIR_ZH_CN) + "/" + name;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        ppd_file_t *ppd = ppdOpenFile(file.path().c_str());
        ppd_file_t *zh = ppdOpenFile(chinese_path.c_str());
        ASSERT_NE(ppd, nullptr) << name;
        ASSERT_NE(zh, nullptr) << chinese_path;
        EXPECT_NE(ppdFindAttr(ppd, "cupsLanguages", nullptr), nullptr) << name;
        EXPECT_EQ(ppdFindAttr(zh, "cupsLanguages", nullptr), nullptr) << chinese_name;
        EXPECT_EQ(zh->num_groups, ppd->num_groups) << chinese_name;
        for (int g = 0; g < ppd->num_groups && g < zh->num_groups; ++g) {
            const ppd_group_t &group = ppd->groups[g];
            // The groups ppdc makes itself ("General") carry no translation of their own.
            if (group.name != std::string("General")) {
                check(name + " group " + group.name, group.text,
                      chinese(ppd, "Translation", group.name));
                check(chinese_name + " group " + group.name, group.text, zh->groups[g].text);
            }
            for (int o = 0; o < group.num_options; ++o) {
                const ppd_option_t &option = group.options[o];
                // PageRegion follows PageSize and is never shown.
                if (option.keyword == std::string("PageRegion")) continue;
                ppd_option_t *zh_option = ppdFindOption(zh, option.keyword);
                check(name + " " + option.keyword, option.text,
                      chinese(ppd, "Translation", option.keyword));
                check(chinese_name + " " + option.keyword, option.text,
                      zh_option ? zh_option->text : nullptr);
                for (int c = 0; c < option.num_choices; ++c) {
                    const ppd_choice_t &choice = option.choices[c];
                    // libcups makes the custom size choice and names it in its own messages.
                    if (choice.choice == std::string("Custom")) continue;
                    const std::string where = option.keyword + std::string("=") + choice.choice;
                    ppd_choice_t *zh_choice = zh_option ? ppdFindChoice(zh_option, choice.choice) : nullptr;
                    check(name + " " + where, choice.text, chinese(ppd, option.keyword, choice.choice));
                    check(chinese_name + " " + where, choice.text, zh_choice ? zh_choice->text : nullptr);
                }
            }
        }
        ppdClose(zh);
        ppdClose(ppd);
#pragma GCC diagnostic pop
    }
    EXPECT_GT(ppds, 0) << "no PPDs in " << TARN_PPD_DIR;
    for (size_t i = 0; i < faults.size() && i < 40; ++i) ADD_FAILURE() << faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " texts without their translation";
}

} // namespace
