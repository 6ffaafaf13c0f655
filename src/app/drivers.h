// The printer application's drivers: one per model name of the catalogue, made from the
// catalogue itself, so that a model the library knows is a model the application offers;
// every ESC/POS model (class bit 0x1) once more on the plain ESC/POS raster path, as its
// "ESC/POS raster" PPD; and the generic ESC/POS receipt printers of 58 and 80 mm, for
// printers of any make. Beside them, what PAPPL is told about each: its driver list and
// the driver callback that describes a driver's printer.
#pragma once

#include <string>
#include <vector>

#include <pappl/pappl.h>
#include <tarn/tarn_printer_model.h>

struct catalogue_driver {
    std::string name;        // PAPPL driver name: "tr-80-ii" for "TR-80 II", "tr-80-ii-esc-pos-raster"
    std::string description; // the catalogue's identity: "Tarnwick TR-80 II", "Tarnwick TR-80 II ESC/POS raster"
    std::string device_id;   // IEEE 1284 device ID: "MFG:Tarnwick;MDL:TR-80 II;CMD:ESC/POS;"
    const model_brief *row;  // the first catalogue row of the name (a generic printer's profile)
    bool label;              // a label printer: label media and printer-kind label
    bool raster;             // printed as plain ESC/POS raster images
    bool generic;            // a generic printer, of no make
};

// Every driver, in catalogue order; built once, never changed afterwards.
const std::vector<catalogue_driver> &catalogue_drivers();

// The driver of that PAPPL name, or null.
const catalogue_driver *find_driver(const char *name);

// The driver for a device that reports `device_id`: its MDL (or MODEL) names a catalogue
// model, alone or after its manufacture (the model's own protocol, not its raster variant). A device that names no known model gets the
// generic ESC/POS printer of the common 80 mm width, unless its command set (CMD) is not
// ESC/POS: such a device is some other printer, and gets none (null).
const catalogue_driver *driver_for_device(const char *device_id);

// Printable width of a driver's model in millimetres (8 dots per millimetre).
inline int width_mm(const catalogue_driver &driver) { return driver.row->width / 8; }

// The drivers as PAPPL lists them (name, description, device ID), in catalogue order;
// the strings are the catalogue drivers' own.
std::vector<pappl_pr_driver_t> pappl_drivers();

// PAPPL's driver callback: what the printer of driver `driver_name` is (its raster
// callbacks into the job path, its media, resolution, icons and options) in `data` and
// `attrs`; false for a name that is no driver.
bool tarn_driver_callback(pappl_system_t *system, const char *driver_name, const char *device_uri,
                          const char *device_id, pappl_pr_driver_data_t *data, ipp_t **attrs, void *context);
