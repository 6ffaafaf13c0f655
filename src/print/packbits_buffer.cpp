// The output buffer of print_dotline's PackBits compression, in a source of its own: a
// test build of the filter links its own definition in its place, and so sees what a job
// does when that allocation fails.
#include <cstdlib>

#include "print/print_internal.h"

uint8_t *allocate_packbits_buffer(size_t size) { return static_cast<uint8_t *>(std::malloc(size)); }
