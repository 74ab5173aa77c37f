/*
 * Tests the matrix helpers and the bounded text formatter by feeding them literal matrices and
 * strings and comparing with results worked out by hand. A Matrix4x3 is taken as four rows, three
 * axes and then a position, and several cases check that the position takes no part in an axis
 * result. The table-driven tests print the case's name on failure, so the broken entry can be told
 * from the others.
 */
#include "core/model/model_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace model_transform_test {

namespace {

Matrix4x3 identity() {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    return m;
}

Matrix4x3 rows(Vector3 x, Vector3 y, Vector3 z, Vector3 position) {
    return {x, y, z, position};
}

void expect_row(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

}  // namespace

TEST(ModelTransform, HandednessFollowsTheTripleProductOfTheAxes) {
    struct Case {
        const char* what;
        Matrix4x3 m;
        bool right_handed;
    };
    // The sign of (x cross y) dot z decides. The scaled case gives (0, 2, 0) x (-3, 0, 0) = (0, 0,
    // 6), and with z at 0.5 the product is 3, so right-handed. The flattened case gives 0, which
    // counts as not right-handed.
    const Case cases[] = {
        {"identity", identity(), true},
        {"x negated", rows({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), false},
        {"two axes negated", rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {5, 5, 5}), true},
        {"axes swapped", rows({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}), false},
        {"flattened", rows({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}), false},
        {"scaled and rotated", rows({0, 2, 0}, {-3, 0, 0}, {0, 0, 0.5f}, {0, 0, 0}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(matrix_is_right_handed(c.m), c.right_handed) << c.what;
}

TEST(ModelTransform, AxisLengthsAreTheScale) {
    const Vector3 lengths = matrix_axis_lengths(rows({3, 4, 0}, {0, -2, 0}, {1, 2, 2}, {9, 9, 9}));
    expect_row(lengths, {5, 2, 3});
}

TEST(ModelTransform, EqualityWithinAnAbsoluteTolerance) {
    const Matrix4x3 base = rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30});
    struct Case {
        const char* what;
        int32_t row;
        float delta;
        bool axes_equal;
        bool equal;
    };
    const Case cases[] = {
        {"same", 0, 0.0f, true, true},
        {"axis at the tolerance", 2, 0.125f, true, true},
        {"axis beyond it", 1, 0.2f, false, false},
        {"axis below by more", 0, -0.2f, false, false},
        {"position beyond it", 3, 0.2f, true, false},
        {"position at it", 3, -0.125f, true, true},
    };
    for (const Case& c : cases) {
        Matrix4x3 other = base;
        // Rows 0 to 2 are the axes and row 3 the position, so a change to row 3 shows only in
        // matrix_equal. The value 0.125 is exact in binary, which lets the cases at the tolerance
        // meet it without rounding.
        other.row(c.row).y += c.delta;
        EXPECT_EQ(matrix_axes_equal(base, other, 0.125f), c.axes_equal) << c.what;
        EXPECT_EQ(matrix_equal(base, other, 0.125f), c.equal) << c.what;
    }
}

TEST(ModelTransform, InterpolationBlendsDirectionsAndLengthsSeparately) {
    const Matrix4x3 a = rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 4, 6});
    const Matrix4x3 b = rows({3, 0, 0}, {3, 0, 0}, {0, 0, -1}, {0, 0, 0});
    Matrix4x3 out = identity();

    // The weight belongs to the first matrix: 1 yields a and 0 yields b.
    matrix_interpolate(out, a, 1.0f, b);
    EXPECT_TRUE(matrix_equal(out, a, 1e-6f));
    matrix_interpolate(out, a, 0.0f, b);
    EXPECT_TRUE(matrix_equal(out, b, 1e-6f));

    matrix_interpolate(out, a, 0.5f, b);
    // Lengths 1 and 3 blend to 2 along the blended direction.
    expect_row(out.x_axis, {2, 0, 0});
    // (0, 1, 0) and (3, 0, 0): direction (1.5, 0.5, 0) normalised, length 2.
    const float n = 2.0f / std::sqrt(1.5f * 1.5f + 0.5f * 0.5f);
    expect_row(out.y_axis, {1.5f * n, 0.5f * n, 0});
    // Opposite axes blend to nothing: the zero direction stays zero.
    expect_row(out.z_axis, {0, 0, 0});
    expect_row(out.position, {1, 2, 3});
}

TEST(ModelTransform, AxesAloneLeaveThePosition) {
    const Matrix4x3 a = rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 1});
    Matrix4x3 out = rows({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {7, 8, 9});
    // Weight 0.25 on length 2 and 0.75 on length 1 gives 0.5 + 0.75 = 1.25.
    matrix_interpolate_axes(a, identity(), 0.25f, out);
    expect_row(out.x_axis, {1.25f, 0, 0});
    expect_row(out.position, {7, 8, 9});
}

TEST(ModelTransform, FormattedTextIsCutAt511Characters) {
    Text512 buffer;
    EXPECT_STREQ(format_text_512(buffer, "%s-%i", "model", 42), "model-42");
    const std::string long_text(600, 'a');
    // The cut text is still terminated, since std::string reads it up to the null.
    EXPECT_EQ(std::string(format_text_512(buffer, "%s", long_text.c_str())), std::string(511, 'a'));
    EXPECT_EQ(format_text_512(buffer, "x"), buffer.c_str());
}

}  // namespace model_transform_test
