/*
 * Recognises perspective projections and tests boxes against the view by counting, per clip plane,
 * the corners beyond it, without dividing by w.
 */
#include "core/render/frame/render_view.h"

bool is_perspective(const Matrix4& projection) {
    return projection.m[2][3] != 0.0f;
}

bool outside_clip_volume(const Matrix4& view_projection, const Vector3 (&corners)[8]) {
    constexpr int32_t kPlanes = 6;
    int32_t outside[kPlanes] = {};
    for (const Vector3& corner : corners) {
        Vector4 clip;
        vec4_transform_matrix4(clip, view_projection, corner.x, corner.y, corner.z, 1.0f);
        outside[0] += clip.x < -clip.w;
        outside[1] += clip.x > clip.w;
        outside[2] += clip.y < -clip.w;
        outside[3] += clip.y > clip.w;
        outside[4] += clip.z < 0.0f;
        outside[5] += clip.z > clip.w;
    }
    // Corners split between planes, say four left and four right, keep the box, as it may still
    // cross the view.
    for (int32_t count : outside)
        if (count == 8) return true;
    return false;
}
