#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/camera_modes.h"

// What the render code draws from: the current camera and the camera mode,
// copied out of the world by the code above each time it is asked.
struct RenderView {
    // False without a current camera; the camera fields are then as below.
    bool has_camera = false;
    // The camera mode, or kCameraStackMode while a camera stack plays.
    int32_t camera_mode = kCameraModeObserver;
    // The camera's own kind: CAMERA_KIND_FOLLOW_MODE for one that takes the mode's.
    int32_t camera_kind = CAMERA_KIND_HOLD;
    // The camera's world transform.
    Matrix4x3 pose = {};
    // The inverse of the pose, the pose, the perspective projection and
    // view x projection, each with the column (0, 0, 0, 1).
    Matrix4 view_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 pose_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 projection_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 view_projection_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// Where the render code gets its view. The game core installs itself;
// without one there is no camera.
class RenderCameraSource : public EngineSingleton<RenderCameraSource> {
public:
    virtual ~RenderCameraSource() = default;
    virtual RenderView current_view() = 0;
};

// The installed source's view; without a source, no camera in mode 0.
inline RenderView current_render_view() {
    RenderCameraSource* source = RenderCameraSource::instance();
    return source ? source->current_view() : RenderView();
}

// A projection whose w grows with depth; the identity a camera starts with
// has none and gives no view volume.
bool is_perspective(const Matrix4& projection);
// Whether all eight corners fall outside one plane of the clip volume of the
// row-vector view x projection: -w <= x, y <= w and 0 <= z <= w.
bool outside_clip_volume(const Matrix4& view_projection, const Vector3 (&corners)[8]);
