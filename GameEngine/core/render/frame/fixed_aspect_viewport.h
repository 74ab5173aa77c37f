#pragma once

#include <cstdint>

#include "platform/gfx/gfx_records.h"

// Letterboxes the viewport of a width x height back buffer to the fixed design
// aspect of the display mode: 1.25 for a mode that is not wider than tall,
// else the mode's own aspect, which leaves the viewport as it is.
void compute_fixed_aspect_viewport(platform::Viewport& viewport, int32_t width, int32_t height,
                                   int32_t mode_width, int32_t mode_height);
