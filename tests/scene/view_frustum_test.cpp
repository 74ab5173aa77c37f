/*
 * Checks the view frustum built from an orthographic box or from a pair of matrices. The setters
 * store the near and far distances and the combined view_projection; compute_corners() then works
 * out the eight corners, and the side planes are checked after it. contains_point() tests against
 * those sides, while compute_bounds() refits the projection round a set of points. The expected
 * numbers come from simple boxes that can be worked out by hand.
 */
#include "core/scene/view_frustum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace view_frustum_test {

namespace {

// The index names the failing element of a row of checks; -1 stands for a single value.
void expect_near(const Vector3& got, const Vector3& want, const char* what, int32_t index = -1) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what << " " << index;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what << " " << index;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what << " " << index;
}

Vector3 xyz(const Vector4& v) {
    return Vector3{v.x, v.y, v.z};
}

// Looking down -z from (0, 0, 10): 4 wide, 2 high, depth 1 to 11.
ViewFrustum box_ahead() {
    ViewFrustum frustum;
    frustum.set_orthographic(Vector3{0, 0, 10}, Vector3{0, 0, -1}, 4.0f, 2.0f, 1.0f, 11.0f, Vector3{1, 0, 0},
                             Vector3{0, 1, 0});
    // The corners belong to the matrices set just before, so this has to follow set_orthographic()
    // and be repeated after each change of it.
    frustum.compute_corners();
    return frustum;
}

TEST(ViewFrustum, OrthographicBoxHasItsCornersAndInwardSides) {
    const ViewFrustum frustum = box_ahead();
    // The near face is at z = 10 - 1 = 9 and the far face at 10 - 11 = -1. Each face runs from the
    // top left corner clockwise as seen from the eye, so corner i + 4 lies straight behind corner
    // i.
    const Vector3 corners[8] = {{-2, 1, 9},  {2, 1, 9},  {2, -1, 9},  {-2, -1, 9},
                                {-2, 1, -1}, {2, 1, -1}, {2, -1, -1}, {-2, -1, -1}};
    for (int32_t i = 0; i < 8; ++i) {
        expect_near(xyz(frustum.corners[i]), corners[i], "corner", i);
        EXPECT_FLOAT_EQ(frustum.corners[i].w, 1.0f) << i;
    }
    // The sides are stored as top, bottom, left, right. Their normals point into the box, and each
    // plane's point is the middle of its edge on the near face.
    const Vector3 normals[4] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    const Vector3 points[4] = {{0, 1, 9}, {0, -1, 9}, {-2, 0, 9}, {2, 0, 9}};
    for (int32_t i = 0; i < 4; ++i) {
        expect_near(frustum.planes[i].normal, normals[i], "normal", i);
        expect_near(frustum.planes[i].point, points[i], "point", i);
    }
    EXPECT_FLOAT_EQ(frustum.near_distance, 1.0f);
    EXPECT_FLOAT_EQ(frustum.far_distance, 11.0f);
}

TEST(ViewFrustum, PointsCountWhileWithinTheMarginOfEverySide) {
    const ViewFrustum frustum = box_ahead();
    // A point at x = 2.5 is 0.5 outside the right side at x = 2, so a margin of 0.6 lets it in and
    // 0.4 does not. A point exactly on a side counts as inside.
    const struct {
        Vector3 point;
        float margin;
        bool inside;
    } cases[] = {
        {{0, 0, 5}, 0, true},           {{1.9f, 0.9f, 5}, 0, true},
        {{2, 0, 5}, 0, true},  // on the right side
        {{2.5f, 0, 5}, 0, false},       {{2.5f, 0, 5}, 0.6f, true},
        {{2.5f, 0, 5}, 0.4f, false},    {{0, -1.2f, 0}, 0, false},
        {{-2.1f, 1.1f, 3}, 0.2f, true}, {{0, 0, -50}, 0, true},  // depth is not tested
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frustum.contains_point(c.point, c.margin), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z << " margin " << c.margin;
    }
}

TEST(ViewFrustum, TurnedBoxKeepsItsSidesAboutItsAxes) {
    // Turned 30 degrees about y, looking from (3, 1, 0).
    const float c = std::cos(0.5235988f);
    const float s = std::sin(0.5235988f);
    const Vector3 right{c, 0, -s};
    const Vector3 up{0, 1, 0};
    const Vector3 forward{-s, 0, -c};
    ViewFrustum frustum;
    frustum.set_orthographic(Vector3{3, 1, 0}, forward, 4.0f, 2.0f, 1.0f, 11.0f, right, up);
    frustum.compute_corners();
    // Clip (1, -1, 1): 2 along right, 1 down, at depth 11.
    const Vector3 far_corner{3 + 2 * right.x + 11 * forward.x, 0, 2 * right.z + 11 * forward.z};
    // Corner 6 is the lower right of the far face. Its height is the eye's 1 less half the box
    // height of 2, which gives 0.
    expect_near(xyz(frustum.corners[6]), far_corner, "far corner");
    expect_near(frustum.planes[3].normal, Vector3{-right.x, 0, -right.z}, "right side");

    const Vector3 ahead{3 + 5 * forward.x, 1, 5 * forward.z};
    EXPECT_TRUE(frustum.contains_point(ahead, 0.0f));
    // The half width is 2, so this point is 0.2 outside, between the two margins tried.
    const Vector3 aside{ahead.x + 2.2f * right.x, 1, ahead.z + 2.2f * right.z};
    EXPECT_FALSE(frustum.contains_point(aside, 0.0f));
    EXPECT_TRUE(frustum.contains_point(aside, 0.25f));
}

TEST(ViewFrustum, MatricesApplyTheViewBeforeTheProjection) {
    Matrix4 view{};
    Matrix4 projection{};
    for (int32_t i = 0; i < 4; ++i) view.m[i][i] = projection.m[i][i] = 1.0f;
    view.m[3][0] = 1.0f;        // move one along x
    projection.m[0][0] = 2.0f;  // then double x
    ViewFrustum frustum;
    frustum.set_matrices(view, projection, 0.5f, 7.0f);
    // The origin moves to x = 1 and is then doubled to 2. In the opposite order it would stay at 0
    // and end at 1.
    Vector4 origin;
    vec4_transform_matrix4(origin, frustum.view_projection, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(origin.x, 2.0f);
    EXPECT_FLOAT_EQ(frustum.near_distance, 0.5f);
    EXPECT_FLOAT_EQ(frustum.far_distance, 7.0f);
}

TEST(ViewFrustum, BoundsFitTheProjectionRoundThePoints) {
    // A light looking down -z from the origin; the points are another box's corners.
    ViewFrustum light;
    light.set_orthographic(Vector3{0, 0, 0}, Vector3{0, 0, -1}, 1.0f, 1.0f, 0.5f, 50.0f, Vector3{1, 0, 0},
                           Vector3{0, 1, 0});
    const ViewFrustum seen = box_ahead();
    Vector4 points[8];
    for (int32_t i = 0; i < 8; ++i) {
        points[i] = seen.corners[i];
        // The shift puts the points at x 5 to 9 and y -4 to -2, well outside the light's first one
        // by one box, so the fit has to move as well as scale.
        points[i].x += 7.0f;  // off the light's axis
        points[i].y -= 3.0f;
    }
    light.compute_bounds(points);

    // The limits start beyond the expected range on the wrong side, so the points themselves have
    // to set them.
    float min_x = 2, max_x = -2, min_y = 2, max_y = -2;
    for (const Vector4& p : points) {
        Vector4 clip;
        vec4_transform_matrix4(clip, light.view_projection, p.x, p.y, p.z, p.w);
        min_x = std::fmin(min_x, clip.x);
        max_x = std::fmax(max_x, clip.x);
        min_y = std::fmin(min_y, clip.y);
        max_y = std::fmax(max_y, clip.y);
        EXPECT_FLOAT_EQ(clip.w, 1.0f);
    }
    EXPECT_NEAR(min_x, -1.0f, 1e-5f);
    EXPECT_NEAR(max_x, 1.0f, 1e-5f);
    EXPECT_NEAR(min_y, -1.0f, 1e-5f);
    EXPECT_NEAR(max_y, 1.0f, 1e-5f);
    // Depth keeps the light's range: its near plane maps to 0.
    Vector4 near_point;
    // The point lies 0.5 in front of the light, which is its near distance. Only x and y are
    // refitted.
    vec4_transform_matrix4(near_point, light.view_projection, 7, -3, -0.5f, 1);
    EXPECT_NEAR(near_point.z, 0.0f, 1e-6f);
}

}  // namespace

}  // namespace view_frustum_test
