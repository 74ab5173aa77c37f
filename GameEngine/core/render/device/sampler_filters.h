#pragma once

#include <cstdint>

#include "platform/gfx/gfx_constants.h"

// One (mip, minification, magnification) filter triple.
struct SamplerFilters {
    uint32_t mip = platform::kTexfLinear;
    uint32_t min = platform::kTexfLinear;
    uint32_t mag = platform::kTexfLinear;
};

// A filter class's triples: for the current texture setting and for the best quality.
struct SamplerFilterClass {
    SamplerFilters current;
    SamplerFilters best;
};
