// DNS-SD devices while the avahi daemon does not answer.
//
// PAPPL 1.3 browses for network printers ("dnssd" devices) and resolves them through an
// avahi client it makes on first use. When none can be made, as without a system D-Bus
// (containers, CI, many servers), its browse and its resolve call avahi with no client,
// and avahi's assertion ends the whole process: a visit of the web interface's Add
// Printer page, the `devices` sub-command, or a printer with a dnssd: device URI (at its
// first status query or job) took every printer down. With D-Bus but no avahi daemon,
// its failed browse keeps avahi's lock, and the next DNS-SD use would wait for it forever.
//
// dnssd_guard.cpp, linked into the program itself, defines PAPPL's papplDeviceList and
// papplDeviceOpen ahead of the library's own. PAPPL calls them through the dynamic linker
// as well, so its web pages, its sub-commands and its IPP operations all come through
// these two. Each hands over to PAPPL's function, unless the avahi daemon does not
// answer: then a listing leaves DNS-SD out (USB, socket and the other kinds are listed as
// always) and says so through its error callback, and opening a dnssd: device fails with
// an error instead of reaching avahi.
#pragma once

// True when the avahi daemon answers on the system D-Bus now: an avahi client can be made
// without avahi's "no fail" mode, in which a client waits for a daemon to appear.
bool avahi_daemon_answers();
