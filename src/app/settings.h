// Job and printer options of the printer application as IPP attributes, and their
// translation into the job settings record the job path reads.
//
// Each vendor option is an IPP attribute of the job ("cash-drawer-1=start") with
// "<name>-supported" and a "<name>-default" on the printer that the web page and
// Set-Printer-Attributes change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "app/drivers.h"
#include "devmode/devmode.h"

// Settings of one job: the record of the job path, and what the application itself does
// with the raster before it reaches the job path.
struct job_settings {
    dev_options options;
    int32_t whitespace_limit_rows; // longest run of blank rows kept; 0 keeps every row
};

// Names the vendor options `driver` offers in `data` and adds their supported and default
// values to `attrs` (created when null). A model without ESC/POS is offered no beeper,
// drawer or stored logo (its command builders refuse them), a driver on the packet path
// no paper saving (its pages go out with every row).
void add_vendor_options(const catalogue_driver &driver, pappl_pr_driver_data_t *data, ipp_t **attrs);

// The settings for a job on `driver`: the model's properties, then for each vendor option
// the job's value (`options`, from papplJobCreatePrintOptions), else the printer's default
// (in `driver_attrs`). `job_darkness` tells whether the job itself asked for a
// print-darkness.
job_settings settings_for_job(const catalogue_driver &driver, const pappl_pr_options_t &options,
                              ipp_t *driver_attrs, bool job_darkness);

// Who may open the cash drawers: a job from this machine (loopback, the sub-command
// socket) or from a user who authenticated, and the printer's defaults, which only
// administrators set. Of a job from an anonymous client on the network, the drawer
// options it asked for itself (`asked(name)`) are taken out of `vendor`, so that the
// printer's defaults apply; the ones taken out are returned ("cash-drawer-1=start").
std::vector<std::string> drop_asked_drawers(std::vector<cups_option_t> &vendor, bool (*asked)(const char *, void *),
                                            void *data);

// Page overrides (the job attribute "overrides", a collection per change: "pages" and/or
// "document-numbers" as ranges from 1, and the attributes it changes on them). Only the
// whitespace limit is applied page by page: it is the application's own treatment of each
// page's rows. Everything else reaches the printer once at the start of the job (density,
// cut, beeper, drawers, logo) or is rendered by PAPPL for the whole document, and stays the
// job's. Adds "overrides-supported" to `attrs`; PAPPL refuses a job with any other override.
void add_overrides_supported(ipp_t *attrs);
// The whitespace limit in rows for page `page` (from 1) of the job's only document:
// `job_rows`, or the limit of the last override that chooses the page.
int32_t page_whitespace_limit_rows(ipp_attribute_t *overrides, int page, int32_t job_rows);
// The settings from the printer's defaults alone (for identify-printer).
job_settings settings_for_printer(const catalogue_driver &driver, ipp_t *driver_attrs);

// The printer setting "status-queries" (on, off): whether the printer is asked for its
// status; `driver_attrs` are the printer's driver attributes.
inline constexpr char STATUS_QUERIES[] = "status-queries";
bool status_queries_on(ipp_t *driver_attrs);

// A text the application shows for one of its IPP attributes or values, by the key PAPPL
// looks it up with: "cash-drawer-1" for the option's name, "cash-drawer-1.start" for a
// value; `english` is the text itself, and the key of its translations in the catalogue.
struct option_text {
    std::string key;
    const char *english;
};

// Every text of the vendor options and their values, in the order of the options.
std::vector<option_text> option_texts();

// Number of print-darkness levels (the printer's density settings 0 to 9).
inline constexpr int DARKNESS_LEVELS = 10;
// printer-darkness-configured that leaves the printer's own density alone.
inline constexpr int DARKNESS_UNCONFIGURED = 50;
