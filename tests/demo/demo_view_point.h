#pragma once

#include "core/foundation/vector_math.h"
#include "core/render/frame/render_view.h"

// Where a world point lands on a picture of the current view, of the given
// size in pixels; false behind the camera or without one.
inline bool view_point_on_picture(const Vector3& point, int width, int height, float& px, float& py) {
    const RenderView view = current_render_view();
    if (!view.has_camera) return false;
    const float p[4] = {point.x, point.y, point.z, 1.0f};
    float clip[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) clip[c] += p[r] * view.view_projection_matrix.m[r][c];
    if (clip[3] <= 0.0f) return false;
    px = (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(width);
    py = (1.0f - clip[1] / clip[3]) * 0.5f * static_cast<float>(height);
    return true;
}
