#pragma once

#include "core/foundation/vector_math.h"

// A view volume as matrices, for the shadow and visibility code: fitted
// orthographically, its corners and side planes derived from the product.
struct ViewFrustum {
    struct Plane {
        Vector3 normal;  // unit, pointing inwards
        Vector3 point;
    };

    // The view looks along the forward axis from the position; the box spans
    // width and height across it and near to far along it.
    void set_orthographic(const Vector3& position, const Vector3& forward, float width, float height,
                          float near, float far, const Vector3& right, const Vector3& up);
    void set_matrices(const Matrix4& view, const Matrix4& projection, float near, float far);
    // Corners (near face first) and side planes from the inverse of the product.
    // The planes follow the product's affine part, as an orthographic one has.
    void compute_corners();
    // Within margin of the inner side of every side plane; near and far are not tested.
    bool contains_point(const Vector3& point, float margin) const;
    // Refits the projection round the points (seen through this view) across
    // x and y; the depth keeps this record's near and far.
    void compute_bounds(const Vector4 (&points)[8]);

    Vector4 corners[8];
    Plane planes[4];  // top, bottom, left, right
    Matrix4 view_matrix;
    Matrix4 projection;
    Matrix4 view_projection;  // view, then projection
    float near_distance;
    float far_distance;
};
