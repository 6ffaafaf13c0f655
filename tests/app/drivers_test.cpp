// The application's drivers come from the catalogue: one per model name and the two
// generic ESC/POS printers, and a device gets the driver its device ID names.
#include "app/drivers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares the driver list with the rows it is built from, then checks single drivers field by
// field, then the way from a device ID to a driver. Lookups by name and by device ID both return a
// pointer, with null for no match, so the tests assert it before reading through it. The last test
// takes its cases from the PPD index instead of a table, and so covers the models the build ships
// PPDs for.
TEST(CatalogueDrivers, OneDriverPerModelNameOneMorePerEscPosModelAndTwoGenericOnesFoundByTheirNames) {
    std::set<std::string> names, model_names, escpos_names;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        // The model test comes first, so a row with -1 never enters its name. Of rows sharing a
        // name only the first counts, and its class bits alone decide whether a raster driver is
        // expected.
        if (row.model == -1 || !model_names.insert(row.name).second) continue;
        if (row.class_bits & 0x1) escpos_names.insert(row.name);
    }
    // Keeps the sum below from agreeing on a nearly empty table.
    ASSERT_GT(escpos_names.size(), 50u);
    for (const catalogue_driver &d : catalogue_drivers()) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        // Compares addresses: the lookup must return the list's own element, which is why the loop
        // takes references.
        EXPECT_EQ(find_driver(d.name.c_str()), &d);
    }
    // Two models, one of them ESC/POS, would give 2 + 1 + 2 = 5 drivers.
    EXPECT_EQ(names.size(), model_names.size() + escpos_names.size() + 2);
    EXPECT_EQ(find_driver("no-such-model"), nullptr);
    EXPECT_EQ(find_driver(nullptr), nullptr);
}

TEST(CatalogueDrivers, NamesKindsAndWidths) {
    // Both variants of a model carry the same device ID, so name, description and the raster flag
    // tell them apart.
    struct {
        const char *name, *description, *device_id;
        bool label;
        int width_mm;
        bool raster;
    } const cases[] = {
        {"tr-80-ii", "Tarnwick TR-80 II", "MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;", false, 72, false},
        {"tr-80-ii-esc-pos-raster", "Tarnwick TR-80 II ESC/POS raster", "MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;",
         false, 72, true},
        {"ob-58-core", "Ostrand OB-58 Core", "MFG:Ostrand;MDL:OB-58 Core;CMD:ESC/POS;", false, 48, false},
        {"ob-58-core-esc-pos-raster", "Ostrand OB-58 Core ESC/POS raster", "MFG:Ostrand;MDL:OB-58 Core;CMD:ESC/POS;",
         false, 48, true},
        {"vl-300", "Vellmar VL-300", "MFG:Vellmar;MDL:VL-300;", true, 108, false}, // no ESC/POS
        {"rb-80-module", "RB-80 Module", "MFG:;MDL:RB-80 Module;CMD:ESC/POS;", false, 72, false},
        {"qx-80-lx", "Quillon QX-80 LX", "MFG:Quillon;MDL:QX-80 LX;CMD:ESC/POS;", true, 72, false},
        {"qx-80-lx-esc-pos-raster", "Quillon QX-80 LX ESC/POS raster", "MFG:Quillon;MDL:QX-80 LX;CMD:ESC/POS;", true,
         72, true},
        {"generic-esc-pos-58-mm", "Generic ESC/POS 58 mm", "CMD:ESC/POS;", false, 48, true},
        {"generic-esc-pos-80-mm", "Generic ESC/POS 80 mm", "CMD:ESC/POS;", false, 72, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const catalogue_driver *d = find_driver(c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->description, c.description);
        EXPECT_EQ(d->device_id, c.device_id);
        EXPECT_EQ(d->label, c.label);
        EXPECT_EQ(width_mm(*d), c.width_mm);
        EXPECT_EQ(d->raster, c.raster);
        // A search limited to position 0 is a prefix test: "generic-esc-pos-58-mm" gives 0,
        // "tr-80-ii" gives npos.
        EXPECT_EQ(d->generic, std::string(c.name).rfind("generic", 0) == 0);
    }
    // A model without the ESC/POS class bit has no raster variant.
    EXPECT_EQ(find_driver("vl-300-esc-pos-raster"), nullptr);
}

TEST(CatalogueDrivers, DeviceIdsPickTheirModelOrTheGeneric80mmPrinter) {
    struct {
        const char *device_id;
        const char *driver; // null: none
    } const cases[] = {
        {"MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;", "tr-80-ii"},
        {"MANUFACTURER:Vellmar;MODEL:VL-300;", "vl-300"},
        {"MDL:Tarnwick TR-80 II;", "tr-80-ii"},     // the identity
        {"MFG:Other;MDL:X-1;CMD:ESC/POS;", "generic-esc-pos-80-mm"}, // unknown ESC/POS printer
        {"MFG:Other;MDL:X-1;CMD:ESCPOS,TEXT;", "generic-esc-pos-80-mm"},
        {"", "generic-esc-pos-80-mm"},
        {nullptr, "generic-esc-pos-80-mm"},
        {"MFG:Other;MDL:LaserPrinter 9;CMD:PCL,PJL;", nullptr}, // some other printer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device_id ? c.device_id : "(null)");
        const catalogue_driver *d = driver_for_device(c.device_id);
        // Leaves before the assertion and the string comparison, neither of which fits a null
        // expectation.
        if (!c.driver) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->name, c.driver);
    }
}

// A device that reports the device ID of a model's PPD is added with that model's driver:
// CUPS and the application match a printer to the same model.
TEST(CatalogueDrivers, TheDeviceIdOfEveryPpdPicksItsModel) {
    std::ifstream index(TARN_PPD_INDEX);
    // An index that did not open would otherwise just give a loop without lines.
    ASSERT_TRUE(index) << TARN_PPD_INDEX;
    int ppds = 0;
    for (std::string line; std::getline(index, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        // A trailing tab adds no empty field, so a line whose seventh column is empty yields six
        // and is skipped below.
        for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
        // code, class bits, width, name, path, output, catalogue model
        if (fields.size() < 7 || line[0] == '#' || fields[3].rfind("Generic ", 0) == 0) continue;
        std::ifstream ppd(fields[4]);
        std::string device_id;
        // The prefix is 16 characters and the closing quote one more: a line of 23 characters
        // holds an ID of 6. If the keyword repeats, the last one wins.
        for (std::string l; std::getline(ppd, l);)
            if (l.rfind("*1284DeviceID: \"", 0) == 0) device_id = l.substr(16, l.size() - 17);
        SCOPED_TRACE(fields[4] + ": " + device_id);
        const catalogue_driver *d = driver_for_device(device_id.c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->row->name, fields[6].c_str());
        // The raster variant has the same device ID, so this pins the choice to the plain driver.
        EXPECT_FALSE(d->raster);
        ++ppds;
    }
    // Skipped lines fail nothing, so the count shows that enough PPDs were really checked.
    EXPECT_GT(ppds, 200);
}

} // namespace
