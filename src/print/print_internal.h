// Shared between the printer-action sources of this module.
#pragma once

#include <cstddef>
#include <cstdint>

// The two models that feed blank rows with ESC J and need a zero feed after every band
// of raster data (model codes 0x1955 and 0x1956).
bool is_feed_model(int32_t model);

// `size` bytes for print_dotline's compressed bands (std::free releases them), or null
// (packbits_buffer.cpp).
uint8_t *allocate_packbits_buffer(size_t size);
