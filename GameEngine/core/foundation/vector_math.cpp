/*
 * Provides the arithmetic for vectors, quaternions and 3x3, 4x3 and 4x4 matrices, and writes a
 * pose into an XML tag. The functions work on their arguments alone and share no state. The 3x3
 * and 4x3 products and the pose inverse are built on one helper that multiplies a row vector by a
 * 3x3 matrix. Blending two poses copies their axis rows into 3x3 matrices, turns those into
 * quaternions, slerps them and converts the result back, while the positions are blended
 * separately.
 */
#include "core/foundation/vector_math.h"

#include <cmath>
#include <cstring>

#include "core/foundation/xml_document.h"

namespace {

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A NaN has all eight exponent bits set and a mantissa that is not zero. Infinity, 0x7F800000, has
// the same exponent but a zero mantissa and so gives false, while 0x7FC00000 gives true. Testing
// the bits does not depend on how the compiler treats float comparisons with NaN.
bool is_nan_bits(float value) {
    uint32_t bits = float_bits(value);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// Each component is the dot product of v with one column of m, so (1, 0, 0) yields row 0.
Vector3 transform(const Vector3& v, const Matrix3x3& m) {
    return Vector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Returns a copy, so a caller may overwrite the pose while still using its old rotation. Any scale
// in the axis rows comes along.
Matrix3x3 rotation_of(const Matrix4x3& pose) {
    Matrix3x3 r;
    for (int32_t i = 0; i < 3; ++i) {
        const Vector3& row = pose.row(i);
        r.m[i][0] = row.x;
        r.m[i][1] = row.y;
        r.m[i][2] = row.z;
    }
    return r;
}

// Leaves the position row as it was; callers must set it themselves.
void set_rotation(Matrix4x3& pose, const Matrix3x3& r) {
    for (int32_t i = 0; i < 3; ++i) pose.row(i) = Vector3{r.m[i][0], r.m[i][1], r.m[i][2]};
}

}  // namespace

float vec3_length(const Vector3& v) {
    return std::sqrt(vec3_dot(v, v));
}

Vector3 vec3_normalized(const Vector3& v) {
    const float length = vec3_length(v);
    return length > 0.0f ? vec3_scaled(v, 1.0f / length) : v;
}

void vec3_scale(Vector3& v, float s) {
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

void vec3_lerp(const Vector3& a, const Vector3& b, Vector3& out, float t) {
    float u = 1.0f - t;
    // The whole vector is built before it is stored, so out may be a or b. With a.x = 10, b.x = 2
    // and t = 0.25 the x component is 2.5 + 1.5 = 4.
    out = Vector3{t * a.x + u * b.x, t * a.y + u * b.y, t * a.z + u * b.z};
}

void vec3_transform_matrix3(Vector3& v, const Matrix3x3& m) {
    v = transform(v, m);
}

bool vec3_equal(const Vector3& a, const Vector3& b) {
    return float_bits(a.x) == float_bits(b.x) && float_bits(a.y) == float_bits(b.y) &&
           float_bits(a.z) == float_bits(b.z);
}

// For example (1, 0.5, 0) gives channels 255, 127 (127.5 cut off) and 0, packed as 0x00FF7F00.
uint32_t color_to_rgb(const Vector3& color) {
    auto channel = [](float value) -> uint32_t {
        // Also below 0 (and NaN): a negative float converts to no unsigned value.
        if (!(value > 0.0f)) return 0;
        // Without this cap a channel could exceed eight bits and spill into its neighbour when the
        // three are combined.
        if (value > 1.0f) value = 1.0f;
        return static_cast<uint32_t>(value * 255.0f);
    };
    return channel(color.x) << 16 | channel(color.y) << 8 | channel(color.z);
}

bool vec3_has_nan(const Vector3& v) {
    return is_nan_bits(v.x) || is_nan_bits(v.y) || is_nan_bits(v.z);
}

void normalize_to_vec4(const Vector3& v, Vector4& out) {
    float length = std::sqrt(vec3_dot(v, v));
    if (length > 0.0f) {
        // Divides each component directly, where vec3_normalized multiplies by a reciprocal, so
        // the last bits of the two results can differ.
        out = Vector4{v.x / length, v.y / length, v.z / length, 1.0f};
    } else {
        out = Vector4{v.x, v.y, v.z, 1.0f};
    }
}

bool matrix_has_invalid_float(const Matrix4x3& m) {
    for (int32_t i = 0; i < 4; ++i) {
        if (vec3_has_nan(m.row(i))) return true;
    }
    return false;
}

Quaternion quaternion_identity() {
    return Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

void quaternion_normalize(Quaternion& q) {
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated test so that a NaN length returns here too and q stays as it was.
    if (!(length > 0.0f)) return;
    q.x /= length;
    q.y /= length;
    q.z /= length;
    q.w /= length;
}

// The signs suit row vectors. A quarter turn about z has z = w = 0.7071 and x = y = 0, which makes
// row 0 equal (0, 1, 0): the x axis goes to y. The 1 - 2(...) terms assume unit length, so another
// length does not give a pure rotation.
void quaternion_to_matrix3(const Quaternion& q, Matrix3x3& out) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    out.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    out.m[0][1] = 2.0f * x * y + 2.0f * z * w;
    out.m[0][2] = 2.0f * x * z - 2.0f * y * w;
    out.m[1][0] = 2.0f * x * y - 2.0f * z * w;
    out.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    out.m[1][2] = 2.0f * y * z + 2.0f * x * w;
    out.m[2][0] = 2.0f * x * z + 2.0f * y * w;
    out.m[2][1] = 2.0f * y * z - 2.0f * x * w;
    out.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

Quaternion matrix4x3_to_quaternion(const Matrix4x3& pose) {
    Quaternion q;
    matrix3_to_quaternion(rotation_of(pose), q);
    return q;
}

// Expects orthogonal unit rows, because a scale would shift the trace. For such a matrix trace + 1
// equals 4w², so s is 2w and f is 1 / (4w); m[1][2] - m[2][1] equals 4xw, and multiplying it by f
// leaves x. The identity has trace 3, so s = 2 and the result is (0, 0, 0, 1).
void matrix3_to_quaternion(const Matrix3x3& matrix, Quaternion& out) {
    const float(&m)[3][3] = matrix.m;
    float trace = m[0][0] + m[1][1] + m[2][2];
    // From a trace of 0 upwards s is at least 1, so the division by it is well conditioned.
    if (trace >= 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        float f = 0.5f / s;
        out = Quaternion{(m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, s * 0.5f};
        return;
    }
    // The largest diagonal element; ties keep the lower index.
    int32_t index = m[0][0] < m[1][1] ? 1 : 0;
    if (m[2][2] > m[index][index]) index = 2;
    // Here w may be close to zero, so the root is taken for the largest of x, y and z instead, and
    // s is twice that component. A half turn about x has the diagonal 1, -1, -1: the trace is -1,
    // index is 0, s = sqrt(4) = 2, and the result is (1, 0, 0, 0).
    if (index == 0) {
        float s = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        float f = 0.5f / s;
        out = Quaternion{s * 0.5f, (m[1][0] + m[0][1]) * f, (m[2][0] + m[0][2]) * f, (m[1][2] - m[2][1]) * f};
    } else if (index == 1) {
        float s = std::sqrt(m[1][1] - (m[0][0] + m[2][2]) + 1.0f);
        float f = 0.5f / s;
        out = Quaternion{(m[1][0] + m[0][1]) * f, s * 0.5f, (m[2][1] + m[1][2]) * f, (m[2][0] - m[0][2]) * f};
    } else {
        float s = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
        float f = 0.5f / s;
        out = Quaternion{(m[2][0] + m[0][2]) * f, (m[2][1] + m[1][2]) * f, s * 0.5f, (m[0][1] - m[1][0]) * f};
    }
}

void quaternion_slerp(const Quaternion& a, Quaternion& out, const Quaternion& b, float t) {
    // Both inputs are copied first, so out may be the same object as a or b.
    const Quaternion from = a;
    const Quaternion to = b;
    out = from;
    float c = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // Holds for unit quaternions. Rounding can push c just past 1, which makes this negative; the
    // test below catches that as well and leaves out equal to a.
    float sin_squared = 1.0f - c * c;
    // Equal (or opposite) quaternions: sin theta would be zero.
    if (sin_squared < 1e-16f) return;
    // Using |c| keeps theta between 0 and a quarter turn. For c = 0.7071 theta is 45 degrees, and
    // at t = 0.5 both weights are 0.3827 / 0.7071 = 0.5412.
    float theta = std::atan2(std::sqrt(sin_squared), std::fabs(c));
    float sin_theta = std::sin(theta);
    float ka = std::sin((1.0f - t) * theta) / sin_theta;
    float kb = std::sin(t * theta) / sin_theta;
    if (c < 0.0f) kb = -kb;  // the shorter arc
    out = Quaternion{ka * from.x + kb * to.x, ka * from.y + kb * to.y, ka * from.z + kb * to.z,
                     ka * from.w + kb * to.w};
}

// The axis must have unit length, since it is not normalised here. A quarter turn about z has c =
// 0, s = 1 and h = 1, so row 0 becomes (0, 1, 0), in agreement with quaternion_to_matrix3.
void matrix3_from_axis_angle(Matrix3x3& out, float angle, float x, float y, float z) {
    float c = std::cos(angle);
    float s = std::sin(angle);
    float h = 1.0f - c;
    out.m[0][0] = x * x * h + c;
    out.m[0][1] = x * y * h + z * s;
    out.m[0][2] = x * z * h - y * s;
    out.m[1][0] = x * y * h - z * s;
    out.m[1][1] = y * y * h + c;
    out.m[1][2] = y * z * h + x * s;
    out.m[2][0] = x * z * h + y * s;
    out.m[2][1] = y * z * h - x * s;
    out.m[2][2] = z * z * h + c;
}

// For a row vector p this has the same effect as scaling the components of p before m is applied.
void matrix3_scale_rows(Matrix3x3& m, const Vector3& v) {
    const float scale[3] = {v.x, v.y, v.z};
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) m.m[i][j] *= scale[i];
    }
}

void matrix3_multiply(Matrix3x3& m, const Matrix3x3& n) {
    // The product is collected apart from m because n may be the same matrix, whose rows are
    // needed until the last step.
    Matrix3x3 product;
    for (int32_t i = 0; i < 3; ++i) {
        Vector3 row = transform(Vector3{m.m[i][0], m.m[i][1], m.m[i][2]}, n);
        product.m[i][0] = row.x;
        product.m[i][1] = row.y;
        product.m[i][2] = row.z;
    }
    m = product;
}

// The columns of the inverse are the cross products of the row pairs divided by the determinant,
// which is the triple product of the rows. Rows (2, 0, 0), (0, 4, 0) and (0, 0, 5) give a first
// column of (20, 0, 0) / 40 = (0.5, 0, 0). The rows must be linearly independent, as the
// determinant is the divisor.
void matrix3_inverse_from_rows(const Vector3& r0, const Vector3& r1, const Vector3& r2, Matrix3x3& out) {
    const Vector3 columns[3] = {vec3_cross(r1, r2), vec3_cross(r2, r0), vec3_cross(r0, r1)};
    float triple = vec3_dot(r0, columns[0]);
    for (int32_t j = 0; j < 3; ++j) {
        out.m[0][j] = columns[j].x / triple;
        out.m[1][j] = columns[j].y / triple;
        out.m[2][j] = columns[j].z / triple;
    }
}

void matrix4x3_init_diagonal(Matrix4x3& m, int32_t value) {
    float v = static_cast<float>(value);
    m.x_axis = Vector3{v, 0.0f, 0.0f};
    m.y_axis = Vector3{0.0f, v, 0.0f};
    m.z_axis = Vector3{0.0f, 0.0f, v};
    m.position = Vector3{0.0f, 0.0f, 0.0f};
}

void matrix4x3_multiply(const Matrix4x3& a, Matrix4x3& m) {
    // Rotation and position are copied before m changes, so a and m may be the same pose.
    Matrix3x3 rotation = rotation_of(a);
    Vector3 position = a.position;
    // The position row is turned along with the axes; the position of a is added only afterwards,
    // since a point p maps to p x R + t.
    for (int32_t i = 0; i < 4; ++i) m.row(i) = transform(m.row(i), rotation);
    m.position.x += position.x;
    m.position.y += position.y;
    m.position.z += position.z;
}

// Solves q = p x R + t for p, which gives q x R' - t x R' with R' the inverse of R. The full 3x3
// inverse is used instead of a transpose, so scaled axis rows are inverted too.
void matrix4x3_inverse(const Matrix4x3& m, Matrix4x3& out) {
    Matrix3x3 inverse;
    matrix3_inverse_from_rows(m.x_axis, m.y_axis, m.z_axis, inverse);
    // Computed before out is written, because out may be m.
    Vector3 position = transform(m.position, inverse);
    set_rotation(out, inverse);
    out.position = Vector3{-position.x, -position.y, -position.z};
}

// The axis rows should form pure rotations, since only a quaternion is taken from them.
void matrix4x3_interpolate(const Matrix4x3& a, const Matrix4x3& b, float t, Matrix4x3& out) {
    Quaternion qa, qb, q;
    matrix3_to_quaternion(rotation_of(a), qa);
    matrix3_to_quaternion(rotation_of(b), qb);
    // b is passed as the start and a as the end, so that t weights a, as it does in vec3_lerp
    // below.
    quaternion_slerp(qb, q, qa, t);
    Vector3 position;
    vec3_lerp(a.position, b.position, position, t);
    Matrix3x3 rotation;
    quaternion_to_matrix3(q, rotation);
    set_rotation(out, rotation);
    out.position = position;
}

void matrix4x4_to_4x3(Matrix4x3& out, const Matrix4& m) {
    // The fourth column is dropped without dividing by it, so this suits matrices whose last
    // column is 0, 0, 0, 1.
    for (int32_t i = 0; i < 4; ++i) out.row(i) = Vector3{m.m[i][0], m.m[i][1], m.m[i][2]};
}

void matrix4_from_4x3(Matrix4& out, const Matrix4x3& m) {
    for (int32_t r = 0; r < 4; ++r) {
        const Vector3& row = m.row(r);
        out.m[r][0] = row.x;
        out.m[r][1] = row.y;
        out.m[r][2] = row.z;
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void matrix4_multiply(Matrix4& out, const Matrix4& b, const Matrix4& a) {
    // A separate product lets out be the same matrix as a or b.
    Matrix4 product;
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j) {
            product.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    out = product;
}

// Row operations turn left into the identity while the same operations are applied to right, which
// starts as the identity and so ends as the inverse.
void matrix4_inverse(const Matrix4& m, Matrix4& out) {
    Matrix4 left = m;
    Matrix4 right{};
    for (int32_t i = 0; i < 4; ++i) right.m[i][i] = 1.0f;
    for (int32_t c = 0; c < 4; ++c) {
        // No row exchange: a zero pivot is nudged so the division stays finite.
        if (left.m[c][c] == 0.0f) left.m[c][c] = 0.00001f;
        // Kept in a local because the loop overwrites left.m[c][c] on its way through the row;
        // factor below is held for the same reason.
        float pivot = left.m[c][c];
        for (int32_t j = 0; j < 4; ++j) {
            left.m[c][j] /= pivot;
            right.m[c][j] /= pivot;
        }
        for (int32_t r = 0; r < 4; ++r) {
            if (r == c) continue;
            float factor = left.m[r][c];
            for (int32_t j = 0; j < 4; ++j) {
                left.m[r][j] -= factor * left.m[c][j];
                right.m[r][j] -= factor * right.m[c][j];
            }
        }
    }
    out = right;
}

// With w = 1 the fourth row, the translation, is added in full; with w = 0 it drops out, as suits
// a direction.
void vec4_transform_matrix4(Vector4& out, const Matrix4& m, float x, float y, float z, float w) {
    float result[4];
    for (int32_t j = 0; j < 4; ++j) result[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + w * m.m[3][j];
    out = Vector4{result[0], result[1], result[2], result[3]};
}

float pow_float(float a, float b) {
    return std::pow(a, b);
}

void export_pose_matrix(XmlTag& parent, const Matrix4x3& m, const char* name) {
    int32_t index = parent.add_child(name);
    if (index < 0) return;
    XmlTag& pose = parent.child(index);
    // The tag names and the row pointers must stay in the same order, since one index walks both.
    const char* const kRowTags[] = {"v-x", "v-y", "v-z", "c"};
    const Vector3* const rows[] = {&m.x_axis, &m.y_axis, &m.z_axis, &m.position};
    for (int32_t i = 0; i < 4; ++i) {
        int32_t row = pose.add_child(kRowTags[i]);
        // Rows written before a failed add stay in the tag.
        if (row < 0) return;
        XmlTag& tag = pose.child(row);
        tag.set_attribute("class", "Vector");
        tag.set_attribute("x", "%f", rows[i]->x);
        tag.set_attribute("y", "%f", rows[i]->y);
        tag.set_attribute("z", "%f", rows[i]->z);
    }
}
