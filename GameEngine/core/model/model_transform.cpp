/*
 * Compares, measures and blends 3×4 transforms row by row, and formats short text into a caller's
 * buffer. The full blend and the full comparison build on their axis-only forms and add the
 * position.
 */
#include "core/model/model_transform.h"

#include <cmath>
#include <cstdarg>

namespace {

float length_of(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool within(const Vector3& a, const Vector3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

}  // namespace

bool matrix_is_right_handed(const Matrix4x3& m) {
    const Vector3& a = m.x_axis;
    const Vector3& b = m.y_axis;
    const Vector3 cross = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    // The identity gives 1, and negating one of its axes gives -1. A flattened matrix gives 0 and
    // so counts as not right-handed.
    return m.z_axis.x * cross.x + m.z_axis.y * cross.y + m.z_axis.z * cross.z > 0.0f;
}

Vector3 matrix_axis_lengths(const Matrix4x3& m) {
    return {length_of(m.x_axis), length_of(m.y_axis), length_of(m.z_axis)};
}

bool matrix_axes_equal(const Matrix4x3& a, const Matrix4x3& b, float tolerance) {
    for (int32_t row = 0; row < 3; ++row) {
        if (!within(a.row(row), b.row(row), tolerance)) return false;
    }
    return true;
}

bool matrix_equal(const Matrix4x3& a, const Matrix4x3& b, float tolerance) {
    return matrix_axes_equal(a, b, tolerance) && within(a.position, b.position, tolerance);
}

void matrix_interpolate_axes(const Matrix4x3& a, const Matrix4x3& b, float t, Matrix4x3& out) {
    for (int32_t row = 0; row < 3; ++row) {
        const Vector3& ra = a.row(row);
        const Vector3& rb = b.row(row);
        Vector3 blend;
        vec3_lerp(ra, rb, blend, t);
        float blend_length = length_of(blend);
        // The negated test also catches NaN. Opposite unit rows at t = 0.5 cancel to zero, and
        // dividing by 1 leaves a zero row instead of NaN.
        if (!(blend_length > 0.0f)) blend_length = 1.0f;
        // Blending the lengths apart from the directions keeps the scale: two perpendicular unit
        // rows at t = 0.5 blend to length 0.707 and are brought back to 1.
        const float length = t * length_of(ra) + (1.0f - t) * length_of(rb);
        vec3_scale(blend, length / blend_length);
        out.row(row) = blend;
    }
}

void matrix_interpolate(Matrix4x3& out, const Matrix4x3& a, float t, const Matrix4x3& b) {
    // Filled apart from out, so out may be the same matrix as a or b.
    Matrix4x3 result = out;
    matrix_interpolate_axes(a, b, t, result);
    vec3_lerp(a.position, b.position, result.position, t);
    out = result;
}

const char* format_text_512(Text512& buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    buffer.vformat(format, args);
    va_end(args);
    return buffer.c_str();
}
