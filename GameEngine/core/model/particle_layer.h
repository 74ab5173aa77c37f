#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_material.h"

// A value over a cycle or a life: 100 samples, stored as little-endian doubles.
struct ParticleCurve {
    static constexpr int32_t kPoints = 100;
    static constexpr int32_t kStoredSize = kPoints * 8;

    double points[kPoints] = {};
};

// One layer of an effect as its ".effect" file describes it: where and how
// fast points are born, how they age and how they are drawn. Fields the file
// stores but nothing uses are kept under `kept_*` names.
struct ParticleLayer {
    // Emission.
    Name128 name;  // used in messages
    Vector3 box_min = {0.0f, 0.0f, 0.0f};
    Vector3 box_max = {0.0f, 0.0f, 0.0f};
    float sphere_inner_radius = 0.0f;
    float sphere_outer_radius = 0.0f;
    int32_t emit_shape = 0;  // 0 box, 1 sphere
    Vector3 emit_offset = {0.0f, 0.0f, 0.0f};
    ParticleCurve velocity_x;  // over the emission cycle
    ParticleCurve velocity_y;
    ParticleCurve velocity_z;
    Vector3 velocity_jitter = {0.0f, 0.0f, 0.0f};
    ParticleCurve speed_min;
    ParticleCurve speed_max;
    ParticleCurve life_min;  // seconds
    ParticleCurve life_max;
    ParticleCurve emission_b;  // cumulative emission
    ParticleCurve emission_a;
    float cycle_duration = 0.0f;  // seconds
    float cycle_jitter = 0.0f;
    uint8_t cycle_loop = 0;
    ParticleCurve size_factor_min;
    ParticleCurve size_factor_max;
    ParticleCurve rotation_factor_min;
    ParticleCurve rotation_factor_max;

    // Motion and look over a point's life.
    float force_strength = 0.0f;
    float drag = 0.0f;
    int32_t drag_mode = 0;        // 0..8
    float frame_rate_min = 0.0f;  // frames per second
    float frame_rate_max = 0.0f;
    uint8_t random_start_frame = 0;
    uint8_t random_frame_direction = 0;
    int32_t frame_mode = 0;     // 0 by age, 1 by time
    float rotation_min = 0.0f;  // radians
    float rotation_max = 0.0f;
    uint8_t random_rotation_direction = 0;
    uint8_t random_mirror_u = 0;
    uint8_t random_mirror_v = 0;
    ParticleCurve size;
    ParticleCurve rotation;  // radians
    ParticleCurve red;
    ParticleCurve green;
    ParticleCurve blue;
    ParticleCurve alpha;
    ParticleCurve stretch;
    uint8_t velocity_stretch = 0;

    // Drawing.
    X4MaterialRecord material;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha
    // The material's three render fields, in the order the material takes them.
    int32_t render_values[3] = {0, 0, 0};
    int32_t orientation_mode = 0;  // 0..5
    int32_t frame_count = 1;
    float frame_height = 0.0f;  // v size of one frame
    int32_t variant_count = 1;
    float variant_width = 0.0f;  // u size of one variant
    float view_offset = 0.0f;    // single billboards only

    float time_scale = 0.0f;  // multiplies every delta of the layer
    int32_t render_key = 0;   // draw order
    float scale_factor = 0.0f;
    int32_t max_points = 0;
    int32_t replace_method = 0;  // 0, 1, 2
    int32_t kill_box_mode = 0;   // 1 box
    Vector3 kill_box_min = {0.0f, 0.0f, 0.0f};
    Vector3 kill_box_max = {0.0f, 0.0f, 0.0f};
    uint8_t world_space = 0;  // points stay where they were born

    // Stored, never used.
    Name128 kept_second_name;
    Name128 kept_third_name;
    int32_t kept_block3[3] = {1, 1, 1};  // the words after orientation, frame count and variant count
    int32_t kept_last = 0;

    // Gives the material's texture references back.
    void release_textures() { material.release(); }
};

// A layer is plain data and a material record, which moves as bytes.
template <>
struct is_byte_movable<ParticleLayer> : std::true_type {};
