// Printing through the shared job path: PAPPL's raster callbacks feed the packets, page
// flow and start and end of job actions that the filter sends, to the printer's device.
#pragma once

#include <pappl/pappl.h>

bool tarn_rstartjob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool tarn_rstartpage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool tarn_rwriteline(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                     const unsigned char *line);
bool tarn_rendpage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool tarn_rendjob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
// A printer-ready stream, copied to the device as it is.
bool tarn_printfile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
// identify-actions "sound": the beeper with the printer's default beeper settings.
void tarn_identify(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message);
// The pulse of cash drawer `drawer` (0: the first, 1: the second); false while a job holds
// the device, or when the pulse could not be built or sent.
bool tarn_open_drawer(pappl_printer_t *printer, int drawer);
