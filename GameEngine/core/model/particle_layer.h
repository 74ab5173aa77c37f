#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"

// One particle of a layer as the particle code leaves it for drawing.
struct ParticleRecord {
    uint8_t live = 0;  // non-zero while the particle is drawn
    Vector3 center = {0.0f, 0.0f, 0.0f};
    float width = 0.0f;
    float length = 0.0f;
    Vector3 direction = {0.0f, 0.0f, 0.0f};
    Vector3 velocity = {0.0f, 0.0f, 0.0f};
    Vector3 color = {1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    Vector2 texture_scale = {1.0f, 1.0f};
    Vector2 texture_offset = {0.0f, 0.0f};
};

// The particles of one layer of an effect, and how their billboards turn.
struct ParticleLayer {
    DynamicArray<ParticleRecord> particles;
    int32_t orientation = 0;
};
