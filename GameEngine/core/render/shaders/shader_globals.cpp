/*
 * Gathers the camera and time values that shader constants are computed from. reset() clears the
 * cache's vertex shader, takes the time, copies the camera matrices, passes view and projection to
 * the state cache and then rebuilds the three camera blocks. Without a usable camera the earlier
 * matrices stay in force, starting from identity.
 */
#include "core/render/shaders/shader_globals.h"

#include <cmath>

#include "core/foundation/time_system.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/render_view.h"

namespace {

constexpr Matrix4 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

bool post_effects_allow_mode(int32_t mode_index) {
    return mode_index != kCameraModeStillframe;
}

ShaderGlobals::ShaderGlobals()
    : view(kIdentity), inverse_view(kIdentity), projection(kIdentity), view_projection(kIdentity) {}

void ShaderGlobals::set_time(float seconds) {
    time = seconds;
    time_squared = seconds * seconds;
    // At 0 (the real clock before its first step, and every 300 s) the
    // inverse would be infinite; shaders get 0 instead.
    inverse_time = seconds != 0.0f ? 1.0f / seconds : 0.0f;
    // A tiny nonzero time can still overflow: 1 / 1e-39 is beyond the float range and gives
    // infinity. An ordinary time of 4 gives 16 and 0.25.
    if (!std::isfinite(inverse_time)) inverse_time = 0.0f;
}

void ShaderGlobals::copy_camera_matrices() {
    copy_camera_matrices(current_render_view());
}

void ShaderGlobals::copy_camera_matrices(const RenderView& camera) {
    if (!camera.has_camera || !post_effects_allow_mode(camera.camera_mode)) return;
    view = camera.view_matrix;
    inverse_view = camera.pose_matrix;
    projection = camera.projection_matrix;
    view_projection = camera.view_projection_matrix;
}

void ShaderGlobals::reset(RenderStateCache& cache) {
    cache.set_vertex_shader(nullptr);

    TimeSystem* time_system = TimeSystem::instance();
    set_time(time_system ? static_cast<float>(time_system->real_clock.cyclic_time) : 0.0f);

    const RenderView camera = current_render_view();
    copy_camera_matrices(camera);
    // Sent even when the copy was skipped, so the cache then gets the matrices kept from before.
    cache.set_transform(platform::kTransformView, to_gfx(view));
    cache.set_transform(platform::kTransformProjection, to_gfx(projection));

    if (!camera.has_camera) return;

    for (int32_t i = 0; i < kBlockSize; ++i) {
        camera_axis_block[i] = 0.0f;
        reference_block[i] = 0.0f;
        perpendicular_block[i] = 0.0f;
    }
    // Packs two rows of three without padding: m[1][0] lands at index 3, and indices 6 to 11 stay
    // 0.
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            camera_axis_block[row * 3 + column] = camera.view_matrix.m[row][column];
        }
    }
    reference_block[0] = 1.0f;
    reference_block[5] = 1.0f;

    const Vector3& z_axis = camera.pose.z_axis;
    // Dropping y removes the camera's tilt: a z axis of (0, 0.6, 0.8) gives (-0.8, 0, 0), which
    // normalizes to (-1, 0, 0).
    Vector3 p = {-z_axis.z, 0.0f, z_axis.x};
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // A z axis pointing straight up or down has length 0 here; dividing by 1 keeps zeros instead
    // of NaN.
    const float divisor = length > 0.0f ? length : 1.0f;
    perpendicular_block[0] = p.x / divisor;
    perpendicular_block[1] = p.y / divisor;
    perpendicular_block[2] = p.z / divisor;
    perpendicular_block[3] = 0.0f;
    perpendicular_block[4] = 1.0f;
}
