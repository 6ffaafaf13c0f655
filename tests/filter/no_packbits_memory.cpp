// In a test build of the filter, in place of src/print/packbits_buffer.cpp: the buffer of
// compressed bands can never be allocated.
#include "print/print_internal.h"

uint8_t *allocate_packbits_buffer(size_t) { return nullptr; }
