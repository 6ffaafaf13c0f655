// Shared between the printer-action sources of this module.
#pragma once

#include <cstdint>

// The two models that feed blank rows with ESC J and need a zero feed after every band
// of raster data (model codes 0x1955 and 0x1956).
bool is_feed_model(int32_t model);
