#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

// Small 3×4 transform helpers the model code shares. Rows 0..2 are the axes
// (their lengths the scale), row 3 the position.

// Whether row 2 · (row 0 × row 1) is above 0: false for a mirroring scale.
bool matrix_is_right_handed(const Matrix4x3& m);
// The length of each axis row.
Vector3 matrix_axis_lengths(const Matrix4x3& m);
// Each of the nine axis components within the tolerance (absolute difference).
bool matrix_axes_equal(const Matrix4x3& a, const Matrix4x3& b, float tolerance);
// matrix_axes_equal and each position component within the tolerance.
bool matrix_equal(const Matrix4x3& a, const Matrix4x3& b, float tolerance);
// The axes of out: per row the direction of t·a + (1 - t)·b, normalised (a
// zero-length blend counts as length 1), with the length t·|a| + (1 - t)·|b|.
// The position of out is left alone.
void matrix_interpolate_axes(const Matrix4x3& a, const Matrix4x3& b, float t, Matrix4x3& out);
// matrix_interpolate_axes, and the position t·a + (1 - t)·b: t = 1 gives a, t = 0 gives b.
void matrix_interpolate(Matrix4x3& out, const Matrix4x3& a, float t, const Matrix4x3& b);
// printf into the caller's 512-byte text (cut at 511 characters); returns its characters.
const char* format_text_512(Text512& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
