// The catalogue's data rules, the finders and the row-fact queries.
#include <tarn/tarn_printer_model.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Pins the model catalogue's contents and the lookups that read it. The table is reduced to
// numeric profiles, kinds and duplicate groups, and these are compared with the expected rows in
// kProfiles and with fixed totals. Row order is part of what is checked, because several codes and
// names occur in more than one row and the finders settle on the first match, while
// tarn_printer_model_brief_find_by_id2 ends on the last. The later tests cover the finders and the
// row-fact queries, including which outputs stay untouched when nothing is found. A change to the
// catalogue therefore usually needs matching changes in kProfiles and in the totals.
std::span<const model_brief> catalogue() { return {model_brief_table, TARN_MODEL_BRIEF_COUNT}; }

// The numeric columns of a row, without the code.
using Profile = std::tuple<int, int, int, int, float>;
// The order must match Profile and the initialisers in kProfiles: the first four columns are all
// int, so a swap would still compile. The floats are compared exactly, which works because the
// units used, 0.0625 and 0.125, are powers of two and have exact binary values.
Profile profile_of(const model_brief &row) {
    return {row.class_bits, row.width, row.extra_id_1, row.extra_id_2, row.extra_unit};
}

// Tells where a profile stands among the rows of its code: in the first row, the last, both or
// neither. ONLY and FIRST_LAST both mean first and last; FIRST_LAST marks a code that has another
// profile in between, as 0x1004 does with 0x7009 between its 0x7008 rows.
enum Role { ONLY, FIRST, LAST, MIDDLE, FIRST_LAST };
// One expected combination of code and profile. A code whose rows differ in a numeric column takes
// several entries, such as 0x1191 with its three.
struct ProfileRow {
    int code;
    Profile profile;
    // Number of catalogue rows that share this code and profile, wherever they stand in the table.
    int rows;
    Role role;
    const char *kind;  // "*" where the code's rows are of several kinds
};

// Each pair of code and profile may be listed once only, since the row count is assigned and not
// added when the expected map is built. The counts add up to 171: 170 device rows and the closing
// unknown row.
const ProfileRow kProfiles[] = {
    {0x1001, {0x201, 576, 0x20d1, 0x7008, 0.0625f}, 11, ONLY, "Receipt Printer"},
    {0x1002, {0x201, 576, 0x20d1, 0x7007, 0.0625f}, 13, ONLY, "Receipt Printer"},
    {0x1003, {0x201, 576, 0x20d1, 0x7008, 0.0625f}, 17, ONLY, "Receipt Printer"},
    {0x1004, {0x201, 576, 0x20d1, 0x7008, 0.0625f}, 4, FIRST_LAST, "Receipt Printer"},
    {0x1004, {0x201, 576, 0x20d1, 0x7009, 0.0625f}, 2, MIDDLE, "Receipt Printer"},
    {0x1005, {0x201, 576, 0x20d1, 0x7008, 0.0625f}, 3, ONLY, "Receipt Printer"},
    {0x1006, {0x201, 576, 0x20d1, 0x7008, 0.0625f}, 4, FIRST, "Receipt Printer"},
    {0x1006, {0x201, 576, 0x20d1, 0x7007, 0.125f}, 1, LAST, "Receipt Printer"},
    {0x1009, {0x201, 576, 0x20d1, 0x7008, 0.0625f}, 1, ONLY, "Receipt Control Board"},
    {0x1011, {0x401, 384, 0x20d1, 0x7008, 0.125f}, 3, FIRST, "Receipt Printer"},
    {0x1011, {0x401, 384, 0x2aaf, 0xa101, 0.125f}, 4, LAST, "Receipt Printer"},
    {0x1012, {0x401, 384, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Receipt Printer"},
    {0x1013, {0x401, 384, 0x2aaf, 0xa101, 0.125f}, 3, ONLY, "Receipt Printer"},
    {0x1021, {0x401, 432, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Receipt Printer"},
    {0x1101, {0x401, 384, 0x20d1, 0x7008, 0.125f}, 4, ONLY, "Receipt Printer"},
    {0x1102, {0x401, 576, 0x20d1, 0x7008, 0.125f}, 6, ONLY, "*"},
    {0x1103, {0x401, 384, 0x2aaf, 0xa2101, 0.125f}, 2, ONLY, "Mobile Printer"},
    {0x1104, {0x401, 576, 0x20d1, 0x7008, 0.125f}, 2, ONLY, "Receipt Printer"},
    {0x1131, {0x401, 384, 0x20d1, 0x7008, 0.125f}, 2, ONLY, "Receipt Printer"},
    {0x1151, {0x401, 384, 0x20d1, 0x7008, 0.125f}, 3, FIRST, "Receipt Printer"},
    {0x1151, {0x201, 384, 0x20d1, 0x7008, 0.125f}, 1, LAST, "Mobile Printer"},
    {0x1191, {0x401, 1680, 0x20d1, 0x7008, 0.125f}, 1, FIRST, "Receipt Printer"},
    {0x1191, {0x401, 2376, 0x20d1, 0x7008, 0.125f}, 1, MIDDLE, "Receipt Printer"},
    {0x1191, {0x401, 1680, 0x20d1, 0x7008, 0.0625f}, 1, LAST, "Receipt Printer"},
    {0x1486, {0x401, 384, 0x20d1, 0x7008, 0.0625f}, 1, FIRST, "Receipt Control Board"},
    {0x1486, {0x101, 576, 0x20d1, 0x7008, 0.125f}, 1, LAST, "Receipt Control Board"},
    {0x1541, {0x1101, 384, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Receipt Control Board"},
    {0x1562, {0x1201, 384, 0x20d1, 0x7008, 0.125f}, 2, ONLY, "Control Board"},
    {0x1565, {0x1201, 448, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Control Board"},
    {0x1721, {0x101, 576, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Receipt Control Board"},
    {0x1725, {0x101, 576, 0x20d1, 0x7008, 0.125f}, 2, FIRST, "Receipt Control Board"},
    {0x1725, {0x101, 576, 0x20d1, 0x7007, 0.125f}, 1, LAST, "Receipt Control Board"},
    {0x1955, {0x1, 576, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Receipt Control Board"},
    {0x1956, {0x1, 576, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Receipt Control Board"},
    {0x2042, {0x38, 864, 0x20d1, 0x7008, 0.125f}, 1, FIRST, "Label Printer"},
    {0x2042, {0x8, 848, 0x20d1, 0x7008, 0.125f}, 1, LAST, "Label Printer"},
    {0x3001, {0x2, 864, 0x20d1, 0x7008, 0.125f}, 8, ONLY, "Label Printer"},
    {0x3102, {0x2, 848, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Label Printer"},
    {0x3103, {0x2, 848, 0x20d1, 0x7008, 0.125f}, 3, ONLY, "Label Printer"},
    {0x3104, {0x2, 848, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Label Printer"},
    {0x3105, {0x2, 848, 0x20d1, 0x7008, 0.125f}, 1, ONLY, "Label Printer"},
    {0x3108, {0x2, 864, 0x20d1, 0x7008, 0.125f}, 10, ONLY, "Label Printer"},
    {0x3201, {0x40, 576, 0x20d1, 0x7008, 0.125f}, 21, FIRST, "Label/Receipt Printer"},
    {0x3201, {0x42, 576, 0x20d1, 0x7008, 0.125f}, 1, LAST, "Label/Receipt Printer"},
    {0x3220, {0x401, 384, 0x20d1, 0x7008, 0.125f}, 2, ONLY, "Receipt Printer"},
    {0x4001, {0x40, 576, 0x20d1, 0x7008, 0.125f}, 2, ONLY, "Label/Receipt Printer"},
    {0x9601, {0x3, 384, 0x20d1, 0x7008, 0.125f}, 1, FIRST, "Label/Receipt Printer"},
    {0x9601, {0x1, 384, 0x20d1, 0x7008, 0.125f}, 5, LAST, "Label/Receipt Printer"},
    {0x9602, {0x3, 576, 0x20d1, 0x7008, 0.125f}, 3, FIRST, "Label/Receipt Printer"},
    {0x9602, {0x1, 576, 0x20d1, 0x7008, 0.125f}, 3, LAST, "Label/Receipt Printer"},
    {0x9603, {0x2, 864, 0x20d1, 0x7008, 0.125f}, 3, ONLY, "Label Printer"},
    {-1, {-1, 0, 0, 0, 0.0f}, 1, ONLY, ""},
};

// The order is free, because kind_of compares whole descriptions. "Receipt Printer" cannot be
// mistaken for the end of "Label/Receipt Printer".
const char *const kKinds[] = {"Label/Receipt Printer", "Receipt Printer", "Label Printer", "Mobile Printer",
                              "Receipt Control Board", "Control Board"};

// The kind that a row's description names after its identity; "" for none, "?" when the
// description is not the identity followed by a kind.
std::string kind_of(const model_brief &row) {
    const std::string identity = row.identity;
    const std::string description = row.description;
    if (description == identity) return "";
    for (const char *kind : kKinds) {
        // For the identity "Tarnwick TR-125" the description "Tarnwick TR-125 Receipt Printer"
        // gives "Receipt Printer". A doubled space or a different case matches no kind.
        if (description == identity + " " + kind) return kind;
    }
    // A malformed description ends up as a key of its own in the counts of KindsOfDevice, which
    // makes that test fail.
    return "?";
}

TEST(ModelCatalogue, NumericProfilesMatchTheTable) {
    std::map<std::pair<int, Profile>, int> counted;
    // A new key starts at zero, so the increment counts rows per code and profile.
    for (const model_brief &row : catalogue()) ++counted[{row.model, profile_of(row)}];

    std::map<std::pair<int, Profile>, int> expected;
    for (const ProfileRow &p : kProfiles) expected[{p.code, p.profile}] = p.rows;
    // Comparing whole maps catches a profile missing from the table, an unexpected one and a wrong
    // row count alike.
    EXPECT_EQ(counted, expected);

    std::set<int> codes;
    for (const model_brief &row : catalogue()) codes.insert(row.model);
    // The 40 distinct codes include -1 of the unknown row.
    EXPECT_EQ(codes.size(), 40u);
}

TEST(ModelCatalogue, FirstAndLastRowOfEachCodeHaveTheMarkedProfile) {
    std::map<int, Profile> first, last;
    for (const model_brief &row : catalogue()) {
        // try_emplace keeps the entry already present, so the first row of a code stays.
        // insert_or_assign below overwrites it each time, so the last row remains.
        first.try_emplace(row.model, profile_of(row));
        last.insert_or_assign(row.model, profile_of(row));
    }
    for (const ProfileRow &p : kProfiles) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << p.code << " rows " << std::dec << p.rows);
        // at() throws when the catalogue has no row for the code, and the test then fails instead
        // of comparing with an empty profile.
        const bool is_first = first.at(p.code) == p.profile;
        const bool is_last = last.at(p.code) == p.profile;
        switch (p.role) {
        case ONLY: EXPECT_TRUE(is_first && is_last); break;
        // The negative half matters: 0x1486 starts with width 384 and ends with width 576, and
        // swapping the two rows would change what a lookup by code returns.
        case FIRST: EXPECT_TRUE(is_first && !is_last); break;
        case LAST: EXPECT_TRUE(!is_first && is_last); break;
        case MIDDLE: EXPECT_TRUE(!is_first && !is_last); break;
        // The same check as ONLY. The profile in between is covered by its own MIDDLE entry.
        case FIRST_LAST: EXPECT_TRUE(is_first && is_last); break;
        }
    }
    // The top row is pinned by position too, as the instance tests and the info query compare
    // names with model_brief_table[0].
    const model_brief &top = model_brief_table[0];
    EXPECT_EQ(top.model, 0x1486);
    EXPECT_EQ(top.class_bits, 0x401);
    EXPECT_EQ(top.width, 384);
}

TEST(ModelCatalogue, KindsOfDevice) {
    std::map<std::string, int> kinds;
    std::map<int, std::string> profile_kind;
    // The span stops one short of the end, so the unknown row is left out of the totals.
    for (const model_brief &row : std::span(catalogue()).first(TARN_MODEL_BRIEF_COUNT - 1)) {
        const std::string kind = kind_of(row);
        ++kinds[kind];
        for (const ProfileRow &p : kProfiles) {
            // Several entries can share a code, so the profile has to match as well. Rows of
            // 0x1102 are of mixed kinds and are skipped here, though they still count in the
            // totals.
            if (p.code == row.model && p.profile == profile_of(row) && std::strcmp(p.kind, "*") != 0) {
                EXPECT_EQ(kind, p.kind) << row.name;
            }
        }
    }
    // The counts add up to 170, the number of device rows in kProfiles. Adding a device means
    // raising one of them as well as a row count there.
    const std::map<std::string, int> expected = {
        {"Receipt Printer", 87}, {"Label/Receipt Printer", 36}, {"Label Printer", 30}, {"Mobile Printer", 3},
        {"Receipt Control Board", 10}, {"Control Board", 3}, {"", 1},
    };
    EXPECT_EQ(kinds, expected);
}

TEST(ModelCatalogue, TextsFollowTheConventions) {
    int empty_manufactures = 0;
    for (const model_brief &row : std::span(catalogue()).first(TARN_MODEL_BRIEF_COUNT - 1)) {
        SCOPED_TRACE(row.name);
        const std::string manufacture = row.manufacture;
        const std::string name = row.name;
        if (manufacture.empty()) ++empty_manufactures;
        // The identity is derived text: "Quillon" and "QR-58 Go" must give "Quillon QR-58 Go".
        // Without a manufacture it is the name alone, with no leading space, as for "UB-62 Lite".
        EXPECT_EQ(row.identity, manufacture.empty() ? name : manufacture + " " + name);
        // This manufacture is reserved for the closing row, which the loop does not visit.
        EXPECT_NE(manufacture, "Unknown");
        // Names become PPD short nicknames and file names: at most 31 bytes of a safe set.
        EXPECT_GE(name.size(), 1u);
        EXPECT_LE(name.size(), 31u);
        // The set has no slash, quote or underscore; space, hyphen and dot are the only characters
        // allowed besides letters and digits.
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -."),
                  std::string::npos);
    }
    EXPECT_EQ(empty_manufactures, 6);
}

TEST(ModelCatalogue, DuplicateNamesAndIdentities) {
    std::map<std::string, std::vector<const model_brief *>> by_name, by_identity;
    for (const model_brief &row : catalogue()) {
        // The pointers refer to the table's own rows and are added in table order, so rows[0] is
        // the row that a first-match lookup returns.
        by_name[row.name].push_back(&row);
        by_identity[row.identity].push_back(&row);
    }
    std::vector<std::vector<const model_brief *>> name_pairs, identity_pairs;
    for (auto &[name, rows] : by_name) {
        if (rows.size() > 1) name_pairs.push_back(rows);
    }
    for (auto &[identity, rows] : by_identity) {
        if (rows.size() > 1) identity_pairs.push_back(rows);
    }
    // Three names occur twice but only two identities do, so one pair shares its name and differs
    // in manufacture. That pair is "LB-108", sold under Vellmar and Norvale, and only a lookup by
    // identity can reach its second row.
    ASSERT_EQ(name_pairs.size(), 3u);
    ASSERT_EQ(identity_pairs.size(), 2u);

    // A multiset keeps equal code pairs apart, so two duplicates within the same code would both
    // be counted.
    std::multiset<std::pair<int, int>> name_codes, identity_codes;
    for (auto &rows : name_pairs) {
        ASSERT_EQ(rows.size(), 2u);
        name_codes.insert({rows[0]->model, rows[1]->model});
    }
    for (auto &rows : identity_pairs) {
        ASSERT_EQ(rows.size(), 2u);
        identity_codes.insert({rows[0]->model, rows[1]->model});
        // Each identity pair is also a name pair.
        EXPECT_STREQ(rows[0]->name, rows[1]->name);
        // The later "QR-58 Go" row is the mobile one, so a lookup by name or identity gives the
        // 0x1011 receipt printer instead.
        if (rows[1]->model == 0x1151) {
            EXPECT_EQ(kind_of(*rows[1]), "Mobile Printer");
        }
    }
    // Two pairs within one code (one of them 0x1002), one 0x1011 row paired with a later 0x1151 row.
    ASSERT_EQ(name_codes.count({0x1002, 0x1002}), 1u);
    ASSERT_EQ(name_codes.count({0x1011, 0x1151}), 1u);
    name_codes.erase(name_codes.find({0x1002, 0x1002}));
    name_codes.erase(name_codes.find({0x1011, 0x1151}));
    // One pair is left after the two erasures, and both its rows must have the same code.
    EXPECT_EQ(name_codes.begin()->first, name_codes.begin()->second);
    EXPECT_EQ(identity_codes, (std::multiset<std::pair<int, int>>{{0x1002, 0x1002}, {0x1011, 0x1151}}));
}

// The position matters as much as the values: other tests drop the last row to visit devices only.
// Its code and class bits are -1, which a caller can tell apart from the codes of real devices.
TEST(ModelCatalogue, LastRowIsTheUnknownModel) {
    const model_brief &row = model_brief_table[TARN_MODEL_BRIEF_COUNT - 1];
    EXPECT_EQ(row.model, -1);
    EXPECT_STREQ(row.manufacture, "Unknown");
    EXPECT_STREQ(row.name, "unknown");
    EXPECT_STREQ(row.identity, "");
    EXPECT_STREQ(row.description, "");
    EXPECT_EQ(row.class_bits, -1);
    EXPECT_EQ(row.width, 0);
    EXPECT_EQ(row.extra_id_1, 0);
    EXPECT_EQ(row.extra_id_2, 0);
    EXPECT_EQ(row.extra_unit, 0.0f);
}

TEST(ModelCatalogue, DataObjectTexts) {
    EXPECT_STREQ(PAGEMODE_AREA_DEFAULT, "");
    EXPECT_STREQ(PAGEMODE_AREA_2, "576,936");
    EXPECT_STREQ(BARCODESET_DEFAULT, "UPC-A,UPC-E,EAN8,EAN13,CODE39,ITF,CODEBAR,CODE128,CODE93,QRCODE");
    const char *fonts = "A,12,24,242,311,318,437,720,850,860,863,865,866,852,858;"
                        "B,9,17,242,311,318,437,850,860,863,865,866,852,858,1252;";
    // Both font lists have the same text, so their content cannot show which one a model uses. The
    // instance tests compare the pointer for that reason.
    EXPECT_STREQ(FONTS_DEFAULT, fonts);
    EXPECT_STREQ(FONTS_2, fonts);
}

// ---- finders ----

struct FindCase {
    // Selects the finder. "id" reads the code field, the other two read text.
    const char *how;  // "id", "name" or "identity"
    int code;
    const char *text;
    int found_code;         // 0: nothing found
    // Null means that no row is expected; the loop tests this field and not found_code.
    const char *found_name;
    int found_class_bits;
};

// Matching is exact: "tr-80" fails on case and "TR-80 " on its trailing space. A bare name such as
// "QR-58 Go" is not an identity when the row has a manufacture. A null text finds nothing and is
// not an error.
TEST(ModelFinders, FirstMatchingRowWins) {
    const FindCase cases[] = {
        {"id", 0x1486, nullptr, 0x1486, "OB-58 Core", 0x401},
        {"id", 0x1151, nullptr, 0x1151, "QR-60", 0x401},
        {"id", -1, nullptr, -1, "unknown", -1},
        {"id", 0x7777, nullptr, 0, nullptr, 0},
        {"id", 0, nullptr, 0, nullptr, 0},
        {"name", 0, "QR-58 Go", 0x1011, "QR-58 Go", 0x401},
        {"name", 0, "unknown", -1, "unknown", -1},
        {"name", 0, "OB-80 Core", 0x1486, "OB-80 Core", 0x101},
        {"name", 0, "tr-80", 0, nullptr, 0},
        {"name", 0, "TR-80 ", 0, nullptr, 0},
        {"name", 0, "", 0, nullptr, 0},
        {"name", 0, nullptr, 0, nullptr, 0},
        {"identity", 0, "Quillon QR-58 Go", 0x1011, "QR-58 Go", 0x401},
        {"identity", 0, "Norvale LB-108", 0x3108, "LB-108", 0x2},
        {"identity", 0, "UB-62 Lite", 0x1562, "UB-62 Lite", 0x1201},
        {"identity", 0, "", -1, "unknown", -1},
        {"identity", 0, "QR-58 Go", 0, nullptr, 0},
        {"identity", 0, nullptr, 0, nullptr, 0},
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.how << " " << c.code << " " << (c.text ? c.text : "(null)"));
        // An unrecognised value of how would fall through to the identity finder.
        const model_brief *row = std::strcmp(c.how, "id") == 0     ? tarn_printer_model_brief_find_by_id(c.code)
                                 : std::strcmp(c.how, "name") == 0 ? tarn_printer_model_brief_find_by_name(c.text)
                                                                   : tarn_printer_model_brief_find_by_identity(c.text);
        if (c.found_name == nullptr) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->model, c.found_code);
        EXPECT_STREQ(row->name, c.found_name);
        EXPECT_EQ(row->class_bits, c.found_class_bits);
    }
}

TEST(ModelFinders, FindById2LeavesTheLastMatchingRow) {
    // The pointer comparisons below use this array's address, so even a rewrite with equal text
    // would be noticed.
    const char sentinel[] = "untouched";
    model_brief out{};
    out.manufacture = sentinel;
    out.identity = sentinel;
    out.class_bits = 0x5a5a;
    out.extra_unit = 9.5f;
    // This function fills only part of the row. Code, name, description and width are written,
    // while manufacture, identity, class bits and extra unit keep the caller's values, so a struct
    // that was not initialised beforehand would still hold indeterminate fields.
    ASSERT_EQ(tarn_printer_model_brief_find_by_id2(0x1006, &out), TARN_OK);
    EXPECT_EQ(out.model, 0x1006);
    EXPECT_STREQ(out.name, "TR-125");
    EXPECT_STREQ(out.description, "Tarnwick TR-125 Receipt Printer");
    EXPECT_EQ(out.width, 576);
    EXPECT_EQ(out.manufacture, sentinel);
    EXPECT_EQ(out.identity, sentinel);
    EXPECT_EQ(out.class_bits, 0x5a5a);
    EXPECT_EQ(out.extra_unit, 9.5f);

    // 0x1486: the last row differs in width from the first.
    ASSERT_EQ(tarn_printer_model_brief_find_by_id2(0x1486, &out), TARN_OK);
    EXPECT_STREQ(out.name, "OB-80 Core");
    EXPECT_EQ(out.width, 576);

    // An unknown code also returns TARN_OK and changes nothing. The return value alone does not
    // tell whether a row matched; a caller has to preset the struct and look at it afterwards.
    const model_brief before = out;
    EXPECT_EQ(tarn_printer_model_brief_find_by_id2(0x7777, &out), TARN_OK);
    EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);

    EXPECT_EQ(tarn_printer_model_brief_find_by_id2(0x1006, nullptr), TARN_ERR_PARAM);
}

// ---- row facts ----

TEST(ModelInfo, ById) {
    const char *name = nullptr;
    int class_bits = 0, width = 0;
    ASSERT_EQ(tarn_printer_model_get_info_by_id(0x1486, &name, &class_bits, &width), TARN_OK);
    EXPECT_STREQ(name, "OB-58 Core");
    EXPECT_EQ(name, model_brief_table[0].name);  // a reference to the catalogue's text
    EXPECT_EQ(class_bits, 0x401);
    EXPECT_EQ(width, 384);

    // The catalogue's bits, not the composed class value.
    ASSERT_EQ(tarn_printer_model_get_info_by_id(0x3201, &name, &class_bits, &width), TARN_OK);
    EXPECT_STREQ(name, "CY-320");
    EXPECT_EQ(class_bits, 0x40);
    EXPECT_EQ(width, 576);

    // These values differ from any real answer, so a write on the failing path would show. The
    // outputs are left alone when the code is unknown.
    name = "old";
    class_bits = 11;
    width = 22;
    EXPECT_EQ(tarn_printer_model_get_info_by_id(0x7777, &name, &class_bits, &width), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_STREQ(name, "old");
    EXPECT_EQ(class_bits, 11);
    EXPECT_EQ(width, 22);

    // Each of the three outputs is required, even when the code is known.
    EXPECT_EQ(tarn_printer_model_get_info_by_id(0x1486, nullptr, &class_bits, &width), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_get_info_by_id(0x1486, &name, nullptr, &width), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_get_info_by_id(0x1486, &name, &class_bits, nullptr), TARN_ERR_PARAM);
}

TEST(ModelInfo, ByName) {
    int class_bits = 0, width = 0;
    // The first of the two "QR-58 Go" rows (0x1011), not the mobile 0x1151 row.
    ASSERT_EQ(tarn_printer_model_get_info_by_name("QR-58 Go", &class_bits, &width), TARN_OK);
    EXPECT_EQ(class_bits, 0x401);
    EXPECT_EQ(width, 384);
    // "unknown" is a real row here, so the query succeeds with class bits -1 and width 0. Callers
    // must not take TARN_OK to mean a usable width.
    ASSERT_EQ(tarn_printer_model_get_info_by_name("unknown", &class_bits, &width), TARN_OK);
    EXPECT_EQ(class_bits, -1);
    EXPECT_EQ(width, 0);

    class_bits = 11;
    width = 22;
    EXPECT_EQ(tarn_printer_model_get_info_by_name("no such model", &class_bits, &width), TARN_ERR_UNKNOWN_MODEL);
    // A null name counts as a name that was not found, whereas a null output below is a parameter
    // error.
    EXPECT_EQ(tarn_printer_model_get_info_by_name(nullptr, &class_bits, &width), TARN_ERR_UNKNOWN_MODEL);
    EXPECT_EQ(class_bits, 11);
    EXPECT_EQ(width, 22);
    EXPECT_EQ(tarn_printer_model_get_info_by_name("TR-80", nullptr, &width), TARN_ERR_PARAM);
    EXPECT_EQ(tarn_printer_model_get_info_by_name("TR-80", &class_bits, nullptr), TARN_ERR_PARAM);
}

} // namespace

// Defined in a C source file, so linking this test proves that the model functions it calls have C
// linkage.
extern "C" int model_header_compiles_as_c(void);

TEST(ModelHeader, CallableFromC) { EXPECT_EQ(model_header_compiles_as_c(), 1); }
