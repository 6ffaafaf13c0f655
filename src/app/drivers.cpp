#include "app/drivers.h"

#include <cstring>
#include <set>

#include <cups/cups.h>
#include <pappl/pappl.h>

#include "model/generic_printers.h"
#include "model/model_traits.h"

namespace {

// "tr-80-ii" for "TR-80 II": lower-case letters and digits, one dash between runs.
std::string driver_name(const char *model_name) {
    std::string out;
    bool dash = false;
    for (const char *p = model_name; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            dash = !out.empty();
            continue;
        }
        if (dash) out += '-';
        out += c;
        dash = false;
    }
    return out;
}

std::vector<catalogue_driver> build() {
    std::vector<catalogue_driver> drivers;
    std::set<std::string> taken;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.model == -1 || !row.name || !*row.name || row.width < 8) continue;
        std::string name = driver_name(row.name);
        if (name.empty() || !taken.insert(name).second) continue; // a name the catalogue repeats
        drivers.push_back({name, row.identity, model_device_id(row), &row, is_label_model(row), false, false});
    }
    // The same models on the raster path, named as their raster PPDs ("TR-80 II ESC/POS
    // raster"); they report the model's device ID, which finds the model's own driver first.
    const size_t models = drivers.size();
    for (size_t i = 0; i < models; ++i) {
        const catalogue_driver model = drivers[i];
        if (!takes_escpos(model.row->class_bits)) continue;
        const std::string suffix = " ESC/POS raster";
        std::string name = driver_name((std::string(model.row->name) + suffix).c_str());
        if (!taken.insert(name).second) continue;
        drivers.push_back({name, model.description + suffix, model.device_id, model.row, model.label, true, false});
    }
    for (const generic_printer &g : generic_printers) {
        const model_brief *profile = generic_profile(g.width);
        if (!profile) continue;
        drivers.push_back({driver_name(g.name), g.name, GENERIC_DEVICE_ID, profile, false, true, true});
    }
    return drivers;
}

} // namespace

const std::vector<catalogue_driver> &catalogue_drivers() {
    static const std::vector<catalogue_driver> drivers = build();
    return drivers;
}

const catalogue_driver *find_driver(const char *name) {
    if (!name) return nullptr;
    for (const catalogue_driver &d : catalogue_drivers())
        if (d.name == name) return &d;
    return nullptr;
}

const catalogue_driver *driver_for_device(const char *device_id) {
    const std::vector<catalogue_driver> &drivers = catalogue_drivers();
    cups_option_t *pairs = nullptr;
    const int count = device_id ? papplDeviceParseID(device_id, &pairs) : 0;
    const char *model = cupsGetOption("MODEL", count, pairs);
    if (!model) model = cupsGetOption("MDL", count, pairs);
    const char *commands = cupsGetOption("COMMAND SET", count, pairs);
    if (!commands) commands = cupsGetOption("CMD", count, pairs);
    const catalogue_driver *found = nullptr;
    if (model) {
        for (const catalogue_driver &d : drivers) {
            if (std::strcmp(d.row->name, model) == 0 || std::strcmp(d.row->identity, model) == 0) {
                found = &d;
                break;
            }
        }
    }
    // A device that names its command set and it is not ESC/POS is some other printer.
    const bool other_printer = commands && !std::strstr(commands, "ESC/POS") && !std::strstr(commands, "ESCPOS");
    cupsFreeOptions(count, pairs);
    if (found) return found;
    if (other_printer) return nullptr;
    // The generic printer of 80 mm paper (576 dots), else the first driver.
    for (const catalogue_driver &d : drivers)
        if (d.generic && d.row->width == 576) return &d;
    return &drivers.front();
}
