// The socket:// device: a printer on a raw TCP port (9100 as a rule), in place of PAPPL's
// own. PAPPL's waits without end for a printer that stops reading (and no cancel reaches
// it there), reads with a fixed 10 s limit, and knows nothing of whether the printer took
// what was written: a write only hands bytes to the kernel. Here every wait is bounded,
// a cancelled job stops waiting, and a job can wait until the printer has taken it all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <pappl/pappl.h>

// Registers the device for socket:// URIs (before any printer is made).
void add_socket_device();

// Seconds a printer may take no byte of a job before the job fails. At least 1.
void set_device_timeout(int seconds);
int device_timeout();

// Ends every wait of the devices, now and from now on (connecting, writing, a status
// answer): for the server's stop, once no job is left to print.
void stop_devices();

// Milliseconds a status query waits for the printer's answer.
inline constexpr int STATUS_ANSWER_MS = 1500;

// The job whose bytes `device` carries from now on (null: none): a cancel of that job
// ends the device's waits for a printer that has stopped taking bytes.
void device_serves_job(pappl_device_t *device, pappl_job_t *job);

// Ends what is sent on a socket device's connection (nothing may be written to it after)
// and waits until the printer behind it has taken every byte sent (its TCP acknowledged
// them); false when it stopped taking them for the device timeout, the connection failed,
// or the job was cancelled while the printer stood still. Other devices: true (their
// writes end when the bytes are out).
bool device_delivered(pappl_device_t *device);

// Throws away what the printer sent and nobody read (a stray or repeated status byte),
// so that it is not taken for the next answer.
void device_discard_input(pappl_device_t *device);

// Sends `question` on a job's connection as soon as it opened, before the job's document
// was read (ask_paper_early, status.h), and keeps it until the job reads its answer; its
// bytes are not the job's. False when nothing was asked: a device that is not a new
// connection of this device, or one that would not take the bytes.
bool device_ask_early(pappl_device_t *device, const std::vector<uint8_t> &question);
// The question sent early on this connection and not answered yet, once; empty when none.
std::vector<uint8_t> device_take_early_question(pappl_device_t *device);
