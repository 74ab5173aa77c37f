/*
 * Builds the matrices of a view volume and derives from their product the corners and side planes
 * used for visibility tests. The setters store view, projection, depth range and product;
 * compute_corners has to run after them, because contains_point reads the planes it makes.
 * compute_bounds replaces only the projection and the product, so corners and planes describe the
 * earlier volume until compute_corners runs again. Vectors are treated as rows, which puts
 * translations in the last matrix row.
 */
#include "core/scene/view_frustum.h"

#include <algorithm>
#include <cmath>

namespace {

Matrix4 row_matrix(const float (&rows)[4][4]) {
    Matrix4 m;
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j) m.m[i][j] = rows[i][j];
    }
    return m;
}

}  // namespace

void ViewFrustum::set_orthographic(const Vector3& position, const Vector3& forward, float width, float height,
                                   float near, float far, const Vector3& right, const Vector3& up) {
    // The last row moves the position to the origin of view space.
    view_matrix = row_matrix(
        {{right.x, up.x, forward.x, 0.0f},
         {right.y, up.y, forward.y, 0.0f},
         {right.z, up.z, forward.z, 0.0f},
         {-vec3_dot(position, right), -vec3_dot(position, up), -vec3_dot(position, forward), 1.0f}});
    // Depth runs from 0 at near to 1 at far: with near 10 and far 110, a depth of 60 gives 60 /
    // 100 - 10 / 100 = 0.5.
    projection = row_matrix({{2.0f / width, 0.0f, 0.0f, 0.0f},
                             {0.0f, 2.0f / height, 0.0f, 0.0f},
                             {0.0f, 0.0f, 1.0f / (far - near), 0.0f},
                             {0.0f, 0.0f, -near / (far - near), 1.0f}});
    near_distance = near;
    far_distance = far;
    matrix4_multiply(view_projection, projection, view_matrix);
}

void ViewFrustum::set_matrices(const Matrix4& view, const Matrix4& projection_matrix, float near, float far) {
    view_matrix = view;
    projection = projection_matrix;
    near_distance = near;
    far_distance = far;
    matrix4_multiply(view_projection, projection, view_matrix);
}

void ViewFrustum::compute_corners() {
    Matrix4 inverse;
    matrix4_inverse(view_projection, inverse);
    static const float kClip[8][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                      {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};
    for (int32_t i = 0; i < 8; ++i) {
        Vector4& c = corners[i];
        vec4_transform_matrix4(c, inverse, kClip[i][0], kClip[i][1], kClip[i][2], 1.0f);
        // Dividing by w brings the corner back to w = 1; a zero w is left undivided.
        if (c.w != 0.0f) {
            c = Vector4{c.x / c.w, c.y / c.w, c.z / c.w, 1.0f};
        }
    }
    // Each side: a point on it and the way inwards, in clip space.
    static const float kSides[4][2][4] = {{{0, 1, 0, 1}, {0, -1, 0, 0}},
                                          {{0, -1, 0, 1}, {0, 1, 0, 0}},
                                          {{-1, 0, 0, 1}, {1, 0, 0, 0}},
                                          {{1, 0, 0, 1}, {-1, 0, 0, 0}}};
    for (int32_t i = 0; i < 4; ++i) {
        const float(&p)[4] = kSides[i][0];
        const float(&d)[4] = kSides[i][1];
        // The point carries w = 1 and so takes the translation; the direction carries w = 0 and is
        // only turned and scaled, hence the normalising below.
        Vector4 point, direction;
        vec4_transform_matrix4(point, inverse, p[0], p[1], p[2], p[3]);
        vec4_transform_matrix4(direction, inverse, d[0], d[1], d[2], d[3]);
        Vector3 normal{direction.x, direction.y, direction.z};
        const float length = std::sqrt(vec3_dot(normal, normal));
        if (length != 0.0f) normal = Vector3{normal.x / length, normal.y / length, normal.z / length};
        planes[i] = Plane{normal, Vector3{point.x, point.y, point.z}};
    }
}

// Compares the signed distance along each inward normal: with margin 5, a point 5 outside a side
// still passes and one 6 outside fails.
bool ViewFrustum::contains_point(const Vector3& point, float margin) const {
    for (const Plane& plane : planes) {
        const Vector3 d{point.x - plane.point.x, point.y - plane.point.y, point.z - plane.point.z};
        if (vec3_dot(plane.normal, d) < -margin) return false;
    }
    return true;
}

void ViewFrustum::compute_bounds(const Vector4 (&points)[8]) {
    float min_x = 0.0f, max_x = 0.0f, min_y = 0.0f, max_y = 0.0f;
    for (int32_t i = 0; i < 8; ++i) {
        Vector4 v;
        vec4_transform_matrix4(v, view_matrix, points[i].x, points[i].y, points[i].z, points[i].w);
        // The first point seeds the limits; starting from 0 would stretch the box to the view axis
        // when all points lie to one side of it.
        min_x = i == 0 ? v.x : std::min(min_x, v.x);
        max_x = i == 0 ? v.x : std::max(max_x, v.x);
        min_y = i == 0 ? v.y : std::min(min_y, v.y);
        max_y = i == 0 ? v.y : std::max(max_y, v.y);
    }
    const float near = near_distance;
    const float far = far_distance;
    // The span is mapped to -1..1: x from 2 to 6 gives scale 0.5 and offset 8 / -4 = -2, so 2
    // becomes -1 and 6 becomes 1.
    projection = row_matrix(
        {{2.0f / std::fabs(max_x - min_x), 0.0f, 0.0f, 0.0f},
         {0.0f, 2.0f / std::fabs(max_y - min_y), 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f / (far - near), 0.0f},
         {(min_x + max_x) / (min_x - max_x), (min_y + max_y) / (min_y - max_y), near / (near - far), 1.0f}});
    matrix4_multiply(view_projection, projection, view_matrix);
}
