// Live printer status: the printer is asked through its device the one way both front
// ends ask (print/printer_status.h: real-time status for the models with ESC/POS, the
// version query for the label printers whose protocol has one), and its answer becomes
// the printer's printer-state-reasons and the level of its roll.
#pragma once

#include <pappl/pappl.h>

struct catalogue_driver;

// Asks the printer of id `id` and sets its printer-state-reasons, unless a job holds its
// device, its setting "status-queries" is off, or an earlier query went unanswered too
// recently (the wait doubles after every miss, up to a minute). A printer that does not
// answer is not offline: after two queries in a row without an answer it gives no status,
// and its jobs no longer ask it, until it answers again.
bool tarn_status(pappl_system_t *system, int id);

// Timer callback that runs tarn_status for every printer of the system, on a thread of
// its own so that a printer that does not answer never holds up the server.
bool tarn_status_timer(pappl_system_t *system, void *data);

// Stops the status queries: no new round starts, the devices stop waiting for their
// printers (stop_devices), and this returns once the running round has ended, or after
// 15 s. For the end of the system, before its printers go.
void tarn_status_stop();

// At the start of a job: while the printer reports its paper out, the job waits (and the
// printer shows media-empty), asking again every polling interval; it goes on when paper
// is back or when the printer does not answer. Only the paper's sensors are asked (one
// question; offline and the cover are the status thread's, asked while the printer is
// idle). A printer that gives no status, whose status queries are off, or whose answer
// tells nothing of its paper (the label printers' version query), is not asked. False when the job was cancelled meanwhile.
// (The filter's jobs wait in the job path's printer_watch instead, which holds for the
// cover too, for StatusWait minutes, and tells CUPS by STATE: lines what changed during
// one job; here the state stays on the printer for every client, and what the status
// queries learnt of the printer across jobs decides whether it is asked.)
// As soon as a job's device is open, before its document is read (PAPPL's rjobdevice_cb,
// our patch 0101): on a network printer that a job asks before its first byte, the
// question goes out now, so that its answer is there once the document is read (the
// picture of a PNG or a JPEG decoded); wait_for_paper reads it.
void ask_paper_early(pappl_job_t *job, pappl_device_t *device);

// `driver_attrs`: the printer's driver attributes (papplPrinterGetDriverAttributes), which
// the job reads its settings from too; `waited` is set when the job waited for paper (and
// the printer's settings may have changed meanwhile).
bool wait_for_paper(pappl_job_t *job, pappl_device_t *device, const catalogue_driver &driver, ipp_t *driver_attrs,
                    bool &waited);

// The roll as the printer's one supply (printer-supply, the web page's Supplies): its
// level in percent, 100 while the sensors see paper, PAPER_LOW_LEVEL when the roll is
// near its end, 0 when it is out, and IPP's "unknown" (-2) until the printer has answered
// (the Supplies page says "Unknown").
inline constexpr char PAPER_SUPPLY[] = "Paper roll";
inline constexpr int PAPER_LOW_LEVEL = 10;
inline constexpr int PAPER_LEVEL_UNKNOWN = -2;
void set_paper_supply(pappl_printer_t *printer, int level);

// Seconds between two status queries of a printer.
void set_status_interval(int seconds);
int status_interval();
