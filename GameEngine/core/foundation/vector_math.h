#pragma once

#include <cstdint>

// The engine's small value types. Transforms follow the row-vector convention:
// a point p becomes p x M, the rows of a rotation are the images of the x, y
// and z axes, and in a product A x B the transform A applies first.

struct Vector2 {
    float x;
    float y;

    float get_x() const { return x; }
    float get_y() const { return y; }
};

struct Vector3 {
    float x;
    float y;
    float z;
};

struct Vector4 {
    float x;
    float y;
    float z;
    float w;
};

struct Quaternion {
    float x;
    float y;
    float z;
    float w;
};

// Three rows of three: m[row][column].
struct Matrix3x3 {
    float m[3][3];
};

// A pose: the three axis rows, then the position row.
struct Matrix4x3 {
    Vector3 x_axis;
    Vector3 y_axis;
    Vector3 z_axis;
    Vector3 position;

    // Row 0 to 3 in the order above; any other index gives the position.
    Vector3& row(int32_t index) {
        switch (index) {
            case 0:
                return x_axis;
            case 1:
                return y_axis;
            case 2:
                return z_axis;
            default:
                return position;
        }
    }
    const Vector3& row(int32_t index) const { return const_cast<Matrix4x3*>(this)->row(index); }
};

// Four rows of four: m[row][column].
struct Matrix4 {
    float m[4][4];
};

// Files store these as their floats in order, with nothing between them.
static_assert(sizeof(Vector2) == 8, "Vector2 is two floats");
static_assert(sizeof(Vector3) == 12, "Vector3 is 12 bytes in files");
static_assert(sizeof(Vector4) == 16, "Vector4 is four floats");
static_assert(sizeof(Quaternion) == 16, "Quaternion is four floats");
static_assert(sizeof(Matrix3x3) == 36, "Matrix3x3 is nine floats");
static_assert(sizeof(Matrix4x3) == 48, "Matrix4x3 is 48 bytes in files");
static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen floats");

// Unit axes at the origin.
constexpr Matrix4x3 kIdentityPose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

// The component-wise sum, difference and scaling, the dot and cross products.
inline Vector3 vec3_add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 vec3_sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 vec3_scaled(const Vector3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
inline float vec3_dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 vec3_cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// |v|.
float vec3_length(const Vector3& v);
// v / |v|, as v times 1 / |v|; a v of no length (or NaN length) is kept as it is.
Vector3 vec3_normalized(const Vector3& v);
// v = v * s.
void vec3_scale(Vector3& v, float s);
// out = t * a + (1 - t) * b: the weight t goes to the first vector.
void vec3_lerp(const Vector3& a, const Vector3& b, Vector3& out, float t);
// v = v x M.
void vec3_transform_matrix3(Vector3& v, const Matrix3x3& m);
// Equal bit for bit (so 0 and -0 differ, and a NaN can equal itself).
bool vec3_equal(const Vector3& a, const Vector3& b);
// A NaN in any component; infinities do not count.
bool vec3_has_nan(const Vector3& v);
// out = (v / |v|, 1); a zero-length v is kept as it is, giving (0, 0, 0, 1).
void normalize_to_vec4(const Vector3& v, Vector4& out);
// A NaN in any of the four rows.
bool matrix_has_invalid_float(const Matrix4x3& m);
// 0x00RRGGBB, each component held to 0..1 and scaled to 255 (truncated).
uint32_t color_to_rgb(const Vector3& color);

Quaternion quaternion_identity();
inline float quaternion_dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// q = q / |q|; a zero-length q is kept as it is.
void quaternion_normalize(Quaternion& q);
// The rotation of a unit quaternion.
void quaternion_to_matrix3(const Quaternion& q, Matrix3x3& out);
// The quaternion of a rotation, by the trace method.
void matrix3_to_quaternion(const Matrix3x3& m, Quaternion& out);
// The quaternion of the pose's three axis rows.
Quaternion matrix4x3_to_quaternion(const Matrix4x3& pose);
// From a (t = 0) to b (t = 1) along the shorter arc; the result is not normalised.
void quaternion_slerp(const Quaternion& a, Quaternion& out, const Quaternion& b, float t);

// The rotation by angle (radians) about the unit axis (x, y, z).
void matrix3_from_axis_angle(Matrix3x3& out, float angle, float x, float y, float z);
// Row 0 times v.x, row 1 times v.y, row 2 times v.z.
void matrix3_scale_rows(Matrix3x3& m, const Vector3& v);
// M = M x N.
void matrix3_multiply(Matrix3x3& m, const Matrix3x3& n);
// The inverse of the matrix with rows r0, r1, r2.
void matrix3_inverse_from_rows(const Vector3& r0, const Vector3& r1, const Vector3& r2, Matrix3x3& out);

// The axis rows = value * identity, the position zero.
void matrix4x3_init_diagonal(Matrix4x3& m, int32_t value);
// M = M x A.
void matrix4x3_multiply(const Matrix4x3& a, Matrix4x3& m);
void matrix4x3_inverse(const Matrix4x3& m, Matrix4x3& out);
// t = 1 gives a, t = 0 gives b: the rotation slerps, the position blends.
void matrix4x3_interpolate(const Matrix4x3& a, const Matrix4x3& b, float t, Matrix4x3& out);

// The first three columns of M's four rows.
void matrix4x4_to_4x3(Matrix4x3& out, const Matrix4& m);
// A 4x3 pose as a 4x4 matrix with the last column 0, 0, 0, 1.
void matrix4_from_4x3(Matrix4& out, const Matrix4x3& m);
// out = A x B.
void matrix4_multiply(Matrix4& out, const Matrix4& b, const Matrix4& a);
// Gauss-Jordan without row exchanges; a zero pivot counts as 0.00001.
void matrix4_inverse(const Matrix4& m, Matrix4& out);
// out = (x, y, z, w) x M.
void vec4_transform_matrix4(Vector4& out, const Matrix4& m, float x, float y, float z, float w);

// a to the power b in single precision.
float pow_float(float a, float b);

class XmlTag;

// Writes the pose as a child tag of the given name holding the tags "v-x",
// "v-y", "v-z" and "c" (class "Vector", attributes x, y, z) for its rows.
void export_pose_matrix(XmlTag& parent, const Matrix4x3& m, const char* name);
