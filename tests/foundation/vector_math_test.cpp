/*
 * Pins down the conventions of the vector, quaternion and matrix functions with small values that
 * can be worked out by hand. Vectors are rows multiplied from the left, so the rows of a matrix
 * are the images of the axes and a translation sits in the last row. The helpers build rotations
 * independently of the matrix code and compare within a tolerance, while bit-exact checks are kept
 * for results that must not be rounded. Several tests also fix argument order, in-place use and
 * the outcome for zero-length or NaN input.
 */
#include "core/foundation/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/foundation/xml_document.h"

namespace vector_math_test {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfRoot2 = 0.70710678f;

// The axis must have unit length, otherwise the quaternion does not either. A quarter turn about z
// gives (0, 0, 0.7071, 0.7071).
Quaternion axis_angle_quaternion(float angle, float x, float y, float z) {
    float s = std::sin(angle / 2);
    return Quaternion{x * s, y * s, z * s, std::cos(angle / 2)};
}

Matrix3x3 diagonal3(float a, float b, float c) {
    return Matrix3x3{{{a, 0, 0}, {0, b, 0}, {0, 0, c}}};
}

// Compares component by component, so q and -q count as different. Use it only where the sign of
// the result is fixed, and expect_same_rotation elsewhere.
void expect_quaternion_near(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void expect_vector_near(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The same rotation: q and -q both qualify.
void expect_same_rotation(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // about 1 - angle²/8. A tolerance of 1e-5 therefore accepts a difference of roughly 0.009
    // radians, which is much coarser than the same number in a component check.
    EXPECT_NEAR(std::fabs(quaternion_dot(actual, expected)), 1.0f, tolerance);
}

template <class Matrix>
void expect_identity(const Matrix& m, int32_t size, float tolerance) {
    for (int32_t i = 0; i < size; ++i) {
        for (int32_t j = 0; j < size; ++j) {
            EXPECT_NEAR(m.m[i][j], i == j ? 1.0f : 0.0f, tolerance) << "element " << i << "," << j;
        }
    }
}

Matrix4x3 pose(const Matrix3x3& rotation, const Vector3& position) {
    Matrix4x3 p;
    // row(i) refers to the axis inside the pose, so the assignment writes through it. Rows 0 to 2
    // become the x, y and z axes.
    for (int32_t i = 0; i < 3; ++i) p.row(i) = Vector3{rotation.m[i][0], rotation.m[i][1], rotation.m[i][2]};
    p.position = position;
    return p;
}

}  // namespace

TEST(VectorMath, Matrix3ToQuaternionPicksTheLargestDiagonalWithTiesToTheLowerIndex) {
    struct Case {
        const char* name;
        Matrix3x3 m;
        Quaternion expected;
    };
    // The half turns have trace -1 and w = 0, so the result must be built from the largest
    // diagonal element. In the first tie x = sqrt(1 + 0 - 0 + 1) / 2 = 0.7071 and y = (-1 - 1) /
    // (4x) = -0.7071. Starting from index 1 would give the same rotation with both signs turned
    // round, which the component check rejects.
    const Case cases[] = {
        {"identity", diagonal3(1, 1, 1), {0, 0, 0, 1}},
        {"180 about x", diagonal3(1, -1, -1), {1, 0, 0, 0}},
        {"180 about y", diagonal3(-1, 1, -1), {0, 1, 0, 0}},
        {"180 about z", diagonal3(-1, -1, 1), {0, 0, 1, 0}},
        // 180 degrees about (1, -1, 0): m00 ties m11, so index 0 and a positive x.
        {"tie of 0 and 1", Matrix3x3{{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}}, {kHalfRoot2, -kHalfRoot2, 0, 0}},
        // 180 degrees about (1, 0, -1): m22 only ties m00, so index 0 stays.
        {"tie of 0 and 2", Matrix3x3{{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}}, {kHalfRoot2, 0, -kHalfRoot2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quaternion q;
        matrix3_to_quaternion(c.m, q);
        expect_quaternion_near(q, c.expected);
    }
}

TEST(VectorMath, QuaternionMatrixRoundTripKeepsTheRotation) {
    // The trace is 1 + 2 cos(angle): positive for 0.3, 2.0 and 1.0, negative for 3.0, -2.5 and
    // 3.1. Among the negative ones the largest diagonal element is y, z and x in turn, so a round
    // trip is made for each choice of index.
    const Quaternion rotations[] = {
        axis_angle_quaternion(0.3f, 0, 0, 1),
        axis_angle_quaternion(2.0f, 1, 0, 0),
        axis_angle_quaternion(3.0f, 0, 1, 0),  // negative trace
        axis_angle_quaternion(-2.5f, 0.48f, 0.6f, 0.64f),
        axis_angle_quaternion(3.1f, 0.8f, 0, 0.6f),
        axis_angle_quaternion(1.0f, 0, -0.6f, 0.8f),
    };
    for (const Quaternion& q : rotations) {
        Matrix3x3 m;
        quaternion_to_matrix3(q, m);
        Quaternion back;
        matrix3_to_quaternion(m, back);
        // The way back may return -q, as the matrix does not record the sign, so only the rotation
        // is compared.
        expect_same_rotation(back, q);
    }
}

TEST(VectorMath, AxisAngleMatchesTheQuaternionRotation) {
    const float axes[][3] = {{0, 0, 1}, {1, 0, 0}, {0.48f, 0.6f, 0.64f}, {0, -0.6f, 0.8f}};
    for (const auto& axis : axes) {
        // The negative angle catches a difference in turning direction between the two functions,
        // and 3.0 comes close to a half turn.
        for (float angle : {0.4f, -1.7f, 3.0f}) {
            Matrix3x3 from_axis;
            matrix3_from_axis_angle(from_axis, angle, axis[0], axis[1], axis[2]);
            Matrix3x3 from_quaternion;
            quaternion_to_matrix3(axis_angle_quaternion(angle, axis[0], axis[1], axis[2]), from_quaternion);
            for (int32_t i = 0; i < 3; ++i) {
                for (int32_t j = 0; j < 3; ++j)
                    EXPECT_NEAR(from_axis.m[i][j], from_quaternion.m[i][j], 1e-5f);
            }
        }
    }
}

TEST(VectorMath, RotationRowsAreTheImagesOfTheAxes) {
    Matrix3x3 quarter_turn;
    matrix3_from_axis_angle(quarter_turn, kPi / 2, 0, 0, 1);
    Vector3 v{1, 0, 0};
    vec3_transform_matrix3(v, quarter_turn);
    // The vector is transformed in place. For a quarter turn about z the rows are (0, 1, 0), (-1,
    // 0, 0) and (0, 0, 1), and the x axis picks out the first.
    expect_vector_near(v, Vector3{0, 1, 0});

    // Scaling the rows scales the image of each axis.
    matrix3_scale_rows(quarter_turn, Vector3{2, 3, 4});
    Vector3 y{0, 1, 0};
    vec3_transform_matrix3(y, quarter_turn);
    // The y axis picks out the second row, (-1, 0, 0), which the factor 3 has stretched to (-3, 0,
    // 0). Scaling columns instead would give -2.
    expect_vector_near(y, Vector3{-3, 0, 0});
}

TEST(VectorMath, SlerpOfEqualQuaternionsReturnsTheFirst) {
    // The usual slerp formula divides by the sine of the angle between the inputs, which is 0 here
    // and would give NaN. Four halves make a dot product of exactly 1, so the first input must
    // come back without rounding.
    const Quaternion exact{0.5f, 0.5f, 0.5f, 0.5f};
    Quaternion out;
    quaternion_slerp(exact, out, exact, 0.7f);
    EXPECT_EQ(out.x, exact.x);
    EXPECT_EQ(out.y, exact.y);
    EXPECT_EQ(out.z, exact.z);
    EXPECT_EQ(out.w, exact.w);

    // Not quite unit length: the dot product falls just short of 1.
    Quaternion q = axis_angle_quaternion(1.3f, 0.48f, 0.6f, 0.64f);
    quaternion_slerp(q, out, q, 0.5f);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z) && std::isfinite(out.w));
    expect_quaternion_near(out, q);
}

TEST(VectorMath, SlerpFollowsTheShorterArc) {
    const Quaternion identity = quaternion_identity();
    const Quaternion quarter = axis_angle_quaternion(kPi / 2, 0, 0, 1);
    // The dot product of the identity with this quaternion is -0.7071. Unless slerp turns one sign
    // round, the path leads through 270 degrees the other way instead of 90. With the correction
    // both targets give 45 degrees at t = 0.5.
    const Quaternion negated{-quarter.x, -quarter.y, -quarter.z, -quarter.w};
    for (const Quaternion& target : {quarter, negated}) {
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
            SCOPED_TRACE(t);
            Quaternion out;
            quaternion_slerp(identity, out, target, t);
            expect_same_rotation(out, axis_angle_quaternion(t * kPi / 2, 0, 0, 1));
        }
    }

    // A quaternion and its own negation: the rotation does not change.
    Quaternion out;
    // The dot product is -1 here, the other case in which the sine vanishes. At t = 0 even the
    // sign of the first input has to be kept.
    quaternion_slerp(quarter, out, negated, 0.0f);
    expect_quaternion_near(out, quarter);
    quaternion_slerp(quarter, out, negated, 0.6f);
    expect_same_rotation(out, quarter);
}

TEST(VectorMath, SlerpMayWriteOverEitherInput) {
    const Quaternion a = quaternion_identity();
    const Quaternion b = axis_angle_quaternion(kPi / 2, 0, 0, 1);
    Quaternion expected;
    quaternion_slerp(a, expected, b, 0.5f);

    // The output is the same object as the first input here and as the second one below. Slerp
    // must therefore have read the components it needs before it overwrites them.
    Quaternion in_a = a;
    quaternion_slerp(in_a, in_a, b, 0.5f);
    expect_quaternion_near(in_a, expected);
    Quaternion in_b = b;
    quaternion_slerp(a, in_b, in_b, 0.5f);
    expect_quaternion_near(in_b, expected);
}

TEST(VectorMath, Matrix4InverseTimesMatrixIsIdentity) {
    const Matrix4 m{{{2, 0.5f, 0, 0}, {0.3f, 1.5f, -0.2f, 0}, {0, 0.4f, 3, 0}, {5, -2, 1, 1}}};
    Matrix4 inverse;
    matrix4_inverse(m, inverse);
    Matrix4 product;
    matrix4_multiply(product, inverse, m);
    expect_identity(product, 4, 1e-5f);
    // matrix4_multiply(out, a, b) computes b x a, so the two calls test the inverse on both sides
    // of m.
    matrix4_multiply(product, m, inverse);
    expect_identity(product, 4, 1e-5f);
}

TEST(VectorMath, Matrix4InverseWithAZeroPivotStaysFinite) {
    // Swaps x and y: the first pivot is 0 and no row is exchanged.
    const Matrix4 swap{{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 inverse;
    matrix4_inverse(swap, inverse);
    for (const auto& row : inverse.m) {
        for (float value : row) EXPECT_TRUE(std::isfinite(value));
    }
    Matrix4 product;
    matrix4_multiply(product, inverse, swap);
    // Swapping twice changes nothing, so the exact inverse is the matrix itself. The tolerance is
    // ten times wider than in the previous test to leave room for the rounding that the zero pivot
    // brings.
    expect_identity(product, 4, 1e-4f);
}

TEST(VectorMath, Matrix4MultiplyAppliesTheSecondArgumentLast) {
    const Matrix4 scale{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    const Matrix4 move{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
    Matrix4 scale_then_move;
    matrix4_multiply(scale_then_move, move, scale);  // out = scale x move
    Vector4 p;
    vec4_transform_matrix4(p, scale_then_move, 1, 0, 0, 1);
    // Scaling first gives 1 * 2 + 1 = 3; moving first would give (1 + 1) * 2 = 4, so the value
    // shows the order.
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.w, 1.0f);

    Matrix4x3 reduced;
    // The reduction drops the fourth column, and the first three numbers of the last row become
    // the position.
    matrix4x4_to_4x3(reduced, scale_then_move);
    expect_vector_near(reduced.x_axis, Vector3{2, 0, 0});
    expect_vector_near(reduced.position, Vector3{1, 0, 0});
}

TEST(VectorMath, Matrix3InverseFromRowsUndoesTheMatrix) {
    Matrix3x3 m{{{2, 0.5f, 0}, {0.3f, 1.5f, -0.2f}, {0, 0.4f, 3}}};
    Matrix3x3 inverse;
    matrix3_inverse_from_rows(Vector3{2, 0.5f, 0}, Vector3{0.3f, 1.5f, -0.2f}, Vector3{0, 0.4f, 3}, inverse);
    // The product is stored in the first argument, so m itself should now be the identity.
    matrix3_multiply(m, inverse);
    expect_identity(m, 3, 1e-5f);
}

TEST(VectorMath, Matrix4x3MultiplyAppliesTheArgumentAfterThePose) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{1, 0, 0};
    Matrix3x3 quarter_turn;
    matrix3_from_axis_angle(quarter_turn, kPi / 2, 0, 0, 1);
    const Matrix4x3 a = pose(quarter_turn, Vector3{0, 0, 5});

    matrix4x3_multiply(a, m);
    expect_vector_near(m.x_axis, Vector3{0, 1, 0});
    // The position (1, 0, 0) is first turned to (0, 1, 0) and then moved by 5 along z. The
    // opposite order would end at (1, 0, 5). The result replaces the second argument.
    expect_vector_near(m.position, Vector3{0, 1, 5});
}

TEST(VectorMath, Matrix4x3InverseUndoesThePose) {
    Matrix3x3 rotation;
    matrix3_from_axis_angle(rotation, 0.9f, 0.48f, 0.6f, 0.64f);
    // With a scale of 2 the transposed rotation is no longer the inverse, so a shortcut that only
    // transposes would fail here.
    matrix3_scale_rows(rotation, Vector3{2, 2, 2});
    const Matrix4x3 m = pose(rotation, Vector3{3, -4, 7});

    Matrix4x3 inverse;
    matrix4x3_inverse(m, inverse);
    Matrix4x3 product = m;
    matrix4x3_multiply(inverse, product);
    for (int32_t i = 0; i < 3; ++i) {
        const Vector3& row = product.row(i);
        expect_vector_near(row, Vector3{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f});
    }
    expect_vector_near(product.position, Vector3{0, 0, 0}, 1e-5f);

    // In place gives the same.
    Matrix4x3 same = m;
    // The inverse position depends on both the rotation and the old position. An in-place call
    // must not use either after it has been overwritten.
    matrix4x3_inverse(same, same);
    expect_vector_near(same.position, inverse.position);
}

TEST(VectorMath, Matrix4x3InterpolateGoesFromBToA) {
    Matrix3x3 turned;
    matrix3_from_axis_angle(turned, kPi / 2, 0, 0, 1);
    const Matrix4x3 a = pose(turned, Vector3{4, 0, 0});
    Matrix4x3 b;
    matrix4x3_init_diagonal(b, 1);

    struct Case {
        float t;
        float angle;
        Vector3 position;
    };
    // The weight t belongs to a: 1 gives a and 0 gives b. At 0.25 the turn is a quarter of 90
    // degrees, 22.5, and x is 4 * 0.25 = 1. Blending the rows linearly would give about 18.4
    // degrees, so the rotation has to be interpolated as an angle.
    for (const Case& c :
         {Case{1.0f, kPi / 2, {4, 0, 0}}, Case{0.0f, 0.0f, {0, 0, 0}}, Case{0.25f, kPi / 8, {1, 0, 0}}}) {
        SCOPED_TRACE(c.t);
        Matrix4x3 out;
        matrix4x3_interpolate(a, b, c.t, out);
        expect_vector_near(out.x_axis, Vector3{std::cos(c.angle), std::sin(c.angle), 0});
        expect_vector_near(out.z_axis, Vector3{0, 0, 1});
        expect_vector_near(out.position, c.position);
    }
}

TEST(VectorMath, Vec3LerpGivesTheWeightToTheFirstVector) {
    const Vector3 a{4, 8, -4};
    const Vector3 b{0, 0, 4};
    Vector3 out;
    vec3_lerp(a, b, out, 0.25f);
    // The result is a * t + b * (1 - t); for z that is -4 * 0.25 + 4 * 0.75 = 2. Many lerp
    // functions give t to the second vector, so swapped arguments are an easy mistake.
    expect_vector_near(out, Vector3{1, 2, 2});
    vec3_lerp(a, b, out, 1.0f);
    expect_vector_near(out, a);
}

TEST(VectorMath, NanTestsCountNanButNotInfinity) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vector3 v;
        bool has_nan;
    };
    // Infinity and NaN share the same exponent bits and differ only in the mantissa. The sign and
    // the quiet or signalling kind must not matter.
    for (const Case& c :
         {Case{{1, 2, 3}, false}, Case{{inf, 0, 0}, false}, Case{{0, -inf, 0}, false},
          Case{{0, 0, nan}, true}, Case{{signalling, 0, 0}, true}, Case{{0, -nan, inf}, true}}) {
        EXPECT_EQ(vec3_has_nan(c.v), c.has_nan) << c.v.x << " " << c.v.y << " " << c.v.z;
    }

    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    EXPECT_FALSE(matrix_has_invalid_float(m));
    // Only the position is damaged, so the test fails if the check stops after the three axes.
    m.position.y = nan;
    EXPECT_TRUE(matrix_has_invalid_float(m));
}

TEST(VectorMath, Vec3EqualComparesBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An ordinary float comparison would give the opposite answer for the second and third lines:
    // 0 equals -0, and NaN equals nothing. The last pair differs by two float steps of about
    // 2.4e-7.
    EXPECT_TRUE(vec3_equal(Vector3{1, 2, 3}, Vector3{1, 2, 3}));
    EXPECT_FALSE(vec3_equal(Vector3{0, 0, 0}, Vector3{0, -0.0f, 0}));
    EXPECT_TRUE(vec3_equal(Vector3{nan, 0, 0}, Vector3{nan, 0, 0}));
    EXPECT_FALSE(vec3_equal(Vector3{1, 2, 3}, Vector3{1, 2, 3.0000005f}));
}

TEST(VectorMath, ColorToRgbPacksTruncatedChannelsHeldToTheUnitRange) {
    EXPECT_EQ(color_to_rgb(Vector3{1.0f, 1.0f, 1.0f}), 0x00FFFFFFu);
    // 0.5 * 255 = 127.5 is cut to 7F and 0.25 * 255 = 63.75 to 3F; rounding would give 80 and 40.
    // The first component lands in bits 16 to 23.
    EXPECT_EQ(color_to_rgb(Vector3{0.5f, 0.25f, 0.0f}), 0x007F3F00u);
    EXPECT_EQ(color_to_rgb(Vector3{2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}), 0x00FF0000u);
}

TEST(VectorMath, NormalisingZeroLengthKeepsTheInput) {
    Vector4 out;
    normalize_to_vec4(Vector3{3, 0, 4}, out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    // w is set to 1 and takes no part in the length, which is 5 here. It stays 1 for the zero
    // vector below as well.
    EXPECT_EQ(out.w, 1.0f);

    normalize_to_vec4(Vector3{0, 0, 0}, out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.w, 1.0f);

    Quaternion q{0, 0, 0, 0};
    quaternion_normalize(q);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 0.0f);

    Quaternion long_one{0, 0, 3, 4};
    quaternion_normalize(long_one);
    expect_quaternion_near(long_one, Quaternion{0, 0, 0.6f, 0.8f});
}

TEST(VectorMath, NormalizedVectorHasUnitLengthAndKeepsAVectorWithoutOne) {
    const Vector3 unit = vec3_normalized(Vector3{3, 0, -4});
    EXPECT_FLOAT_EQ(unit.x, 0.6f);
    EXPECT_EQ(unit.y, 0.0f);
    EXPECT_FLOAT_EQ(unit.z, -0.8f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A length of 0 or NaN cannot be divided by, so the input is returned unchanged. The bitwise
    // vec3_equal is needed here because it notices a lost minus on -0 and accepts NaN as equal to
    // itself.
    for (const Vector3& kept : {Vector3{0, 0, 0}, Vector3{0, -0.0f, 0}, Vector3{nan, 1, 2}}) {
        EXPECT_TRUE(vec3_equal(vec3_normalized(kept), kept));
    }
}

TEST(VectorMath, ExportPoseMatrixWritesOneVectorTagPerRow) {
    Matrix4x3 m{};
    m.x_axis = {1, 0, 0};
    m.y_axis = {0, 1, 0};
    m.z_axis = {0, 0, -1};
    m.position = {1.5f, -2.25f, 3};
    XmlTag root("root");
    export_pose_matrix(root, m, "pose");

    std::string out;
    // The second argument is the depth to start from: depth 1 indents by two spaces and each
    // nested tag by two more. A line break comes before a tag and not after the last one.
    root.write(out, 1);
    EXPECT_EQ(out,
              "\r\n  <root>"
              "\r\n    <pose>"
              "\r\n      <v-x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>"
              "\r\n      <v-y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>"
              "\r\n      <v-z class='Vector' x='0.000000' y='0.000000' z='-1.000000'/>"
              "\r\n      <c class='Vector' x='1.500000' y='-2.250000' z='3.000000'/>"
              "\r\n    </pose>"
              "\r\n  </root>");
}

}  // namespace vector_math_test
