#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/render/frame/batch_records.h"

// The particles of one layer of an effect, kept as the billboards the dynamic
// batch draws (DynamicBatch::add_particles), and how their billboards turn.
struct ParticleLayer {
    DynamicArray<ParticleBillboard> particles;
    int32_t orientation = 0;
};
