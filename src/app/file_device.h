// The file:// device: a printer whose stream goes into a file, for tests and for
// keeping what would have been printed.
//
//   file:///path/to/file   every job is appended to the file (created mode 0600)
//   file:///path/to/dir/   every opening of the device writes a new file in the
//                          directory: <name>-1.prn, <name>-2.prn, ...
#pragma once

// Registers the "file" scheme with PAPPL.
void add_file_device_scheme();
