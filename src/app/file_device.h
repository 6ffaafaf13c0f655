// Where file:// printers may write. PAPPL's own file device writes a printer's stream into
// a file (appended) or into a folder (a file per job). Whoever can add a printer picks its
// device, and the server runs as root: a file device is therefore accepted only below one
// directory, its folders resolved (no links out, no ".."), and never a link itself.
#pragma once

#include <string>

// The directory file devices must lie below; file devices are refused until it is set,
// and when it cannot be resolved.
void set_file_device_directory(const std::string &directory);

// True for a device URI that is not file://, or that names a folder or file below the
// file device directory; otherwise false, with the reason in `why`.
bool file_device_allowed(const char *device_uri, std::string &why);
