// Where file:// printers may write. PAPPL's own file device writes a printer's stream into
// a file (appended) or into a folder (a file per job). Whoever can add a printer picks its
// device: a file device is therefore accepted only below one directory, the file-device
// folder, its folders resolved (no links out), and never a link itself.
//
// The decision is on the path PAPPL's file device opens, read from the URI as PAPPL reads
// it: httpSeparateURI (which decodes percent escapes) into a resource buffer of 256 bytes,
// cut short without an error when the path is longer, then cut at the first '?' (PAPPL's
// "?ext=" option). A URI whose path could read one way here and another way there is
// refused outright: one longer than that buffer, with a query, a percent escape, a "." or
// ".." segment, an empty segment, a user, a host other than localhost or a port.
#pragma once

#include <cstddef>
#include <string>

// The size of the resource buffer PAPPL's device code parses a device URI into
// (papplDeviceOpen and the file device's open, PAPPL 1.4.11): a path is at most one byte
// shorter.
constexpr std::size_t PAPPL_DEVICE_RESOURCE_SIZE = 256;

// The directory file devices must lie below; file devices are refused until it is set,
// and when it cannot be resolved.
void set_file_device_directory(const std::string &directory);
// The directory as resolved (empty when none is usable).
const std::string &file_device_directory();

// True for a device URI that PAPPL does not open as a file device, or whose path is a
// folder or file below the file device directory; otherwise false, with the reason in
// `why` (a sentence that names the URI and the folder).
bool file_device_allowed(const char *device_uri, std::string &why);
