#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/render/frame/batch_records.h"

// The live points of one layer of an effect, kept as the billboards the
// dynamic batch draws (DynamicBatch::add_particles), and how they turn.
struct ParticleRecord {
    DynamicArray<ParticleBillboard> particles;
    int32_t orientation = 0;
};
