#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class RenderStateCache;
struct RenderView;

// The render core's post-effects table: every camera mode but "Stillframe".
bool post_effects_allow_mode(int32_t mode_index);

// The engine values the shader constants are computed from: camera matrices,
// the time, bone and particle limits, and the blocks the light and shadow
// code reads. One per shader set, refreshed at the start of each pass group.
class ShaderGlobals {
public:
    static constexpr int32_t kBlockSize = 12;

    ShaderGlobals();

    // The cache's vertex shader none, the time from the real clock, the camera
    // matrices, the cache's view and projection, and the camera blocks.
    void reset(RenderStateCache& cache);
    // The four camera matrices of the current view, when it has a camera and
    // its mode draws post-effects; otherwise they stay.
    void copy_camera_matrices();
    void copy_camera_matrices(const RenderView& view);
    // The time block for a cyclic time in seconds. The inverse of a time of
    // 0 (before the clock's first step) is 0, not infinite.
    void set_time(float seconds);

    int32_t max_bones = 60;
    int32_t max_particles = 40;
    Matrix4 view;
    Matrix4 inverse_view;  // the camera's pose
    Matrix4 projection;
    Matrix4 view_projection;
    float time = 0.0f;
    float time_squared = 0.0f;
    float inverse_time = 0.0f;
    float spare[6] = {};
    // The camera's x and y axes in view space, then zeros.
    float camera_axis_block[kBlockSize] = {};
    float reference_block[kBlockSize] = {};
    // The horizontal perpendicular of the camera's z axis, then 0, 1 and zeros.
    float perpendicular_block[kBlockSize] = {};
};
