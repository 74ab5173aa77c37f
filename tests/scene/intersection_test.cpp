/*
 * Tests bounding volumes (box, sphere and frustum) by placing pairs of them just within and just
 * out of reach and asking either side whether they meet. Small helpers build the poses and
 * volumes; a volume draws the scale of its pose into its size and keeps a pose of unit axes.
 * Further tests cover the frustum's projection and plane normals, the crossing of a ray with a
 * plane, moving a volume, and saving and loading, where a record cut short must fail.
 */
#include "core/scene/intersection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/log_capture.h"

namespace {

Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// Turned by the angle (degrees) about z, so that x goes towards y.
Matrix4x3 turned_about_z(float degrees, float x, float y, float z) {
    const float a = degrees * 3.14159265f / 180.0f;
    Matrix4x3 m = placed_at(x, y, z);
    m.x_axis = Vector3{std::cos(a), std::sin(a), 0.0f};
    m.y_axis = Vector3{-std::sin(a), std::cos(a), 0.0f};
    return m;
}

IntersectionOBBox box_at(const Matrix4x3& pose, Vector3 half) {
    IntersectionOBBox box;
    box.set(pose, half);
    return box;
}

IntersectionSphere sphere_at(float x, float y, float z, float radius) {
    IntersectionSphere sphere;
    sphere.set_center(Vector3{x, y, z}, radius);
    return sphere;
}

void expect_near(const Vector3& got, const Vector3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(Intersection, SpheresMeetWhileTheirRadiiReachEachOther) {
    // The next float above 2. Added to the centre's 1 it is still exact, so the distance exceeds
    // the sum of the radii by one step and rounding does not hide it.
    const float hair = std::nextafter(2.0f, 3.0f);
    const struct {
        float distance;
        bool meet;
    } cases[] = {{0.0f, true}, {1.0f, true}, {2.0f, true}, {hair, false}, {5.0f, false}};
    for (const auto& c : cases) {
        IntersectionSphere a = sphere_at(1, 1, 1, 1.0f);
        IntersectionSphere b = sphere_at(1, 1 + c.distance, 1, 1.0f);
        EXPECT_EQ(a.intersects(b), c.meet) << c.distance;
        EXPECT_EQ(b.intersects(a), c.meet) << c.distance;
    }
}

TEST(Intersection, BoxTakesTheScaleOfItsPoseIntoItsSizes) {
    Matrix4x3 pose = placed_at(10, 0, 0);
    // An x axis of length 2 doubles the box along x: half size 2 about a centre at 10 puts the
    // corners at 8 and 12. The stored axis has unit length again, or the scale would count twice.
    pose.x_axis = Vector3{2, 0, 0};
    IntersectionOBBox box = box_at(pose, Vector3{1, 1, 1});

    expect_near(box.half_sizes, {2, 1, 1}, "half sizes");
    expect_near(box.pose.x_axis, {1, 0, 0}, "x axis");
    // Corner 0 has the least of all three coordinates and corner 6 the greatest; each four run
    // round a face, not in binary order.
    const Vector3 corners[8] = {{8, -1, -1}, {8, 1, -1}, {12, 1, -1}, {12, -1, -1},
                                {8, -1, 1},  {8, 1, 1},  {12, 1, 1},  {12, -1, 1}};
    for (int32_t i = 0; i < 8; ++i) expect_near(box.corners[i], corners[i], "corner");
    // The extents' length, grown by the longest axis.
    EXPECT_FLOAT_EQ(box.get_radius(), 2.0f * std::sqrt(3.0f));
    EXPECT_EQ(box.marker, 0u);

    box.set_size(placed_at(0, 0, 0), 0.5f);
    expect_near(box.half_sizes, {0.5f, 0.5f, 0.5f}, "set_size");
    expect_near(box.corners[6], {0.5f, 0.5f, 0.5f}, "set_size corner");
}

TEST(Intersection, SphereTakesTheLongestAxisIntoItsRadius) {
    Matrix4x3 pose = placed_at(1, 2, 3);
    // Radius 2 times the longest axis 3 gives 6. The inverse belongs to the pose without its
    // scale; with the scale left in, its z would be -1 instead of -3.
    pose.z_axis = Vector3{0, 0, 3};
    IntersectionSphere sphere;
    sphere.set_pose(pose, 2.0f);
    EXPECT_FLOAT_EQ(sphere.get_radius(), 6.0f);
    EXPECT_FLOAT_EQ(sphere.data.radius_squared, 36.0f);
    expect_near(sphere.get_pose().z_axis, {0, 0, 1}, "unit axis");
    expect_near(sphere.data.inverse_pose.position, {-1, -2, -3}, "inverse");

    // From half sizes the radius is the length of their vector, here that of (3, 4, 0).
    sphere.set(placed_at(0, 0, 0), Vector3{3, 4, 0});
    EXPECT_FLOAT_EQ(sphere.get_radius(), 5.0f);
}

TEST(Intersection, BoxesSeparateOnlyWhenSomeAxisHasAGap) {
    const float hair = std::nextafter(2.0f, 3.0f);
    // Along x the turned box reaches sqrt(2) and the straight one 1, about 2.41 together, so 2.3
    // meets and 2.5 does not. At (2, 2) neither x nor y has a gap, but along the diagonal the
    // centres are 2.83 apart against the same 2.41; at (1.6, 1.6) they are 2.26 apart and meet.
    const struct {
        Matrix4x3 second;
        bool meet;
    } cases[] = {
        {placed_at(2, 0, 0), true},  // face to face
        {placed_at(hair, 0, 0), false},
        {placed_at(0, 0, -2), true},
        {placed_at(1, 1.5f, 0.5f), true},
        // A corner of the turned box reaches 1 + sqrt(2) along x.
        {turned_about_z(45, 2.3f, 0, 0), true},
        {turned_about_z(45, 2.5f, 0, 0), false},
        // Across a diagonal: the turned box's own axes separate them.
        {turned_about_z(45, 2.0f, 2.0f, 0), false},
        {turned_about_z(45, 1.6f, 1.6f, 0), true},
    };
    for (const auto& c : cases) {
        IntersectionOBBox a = box_at(placed_at(0, 0, 0), Vector3{1, 1, 1});
        IntersectionOBBox b = box_at(c.second, Vector3{1, 1, 1});
        const Vector3& p = c.second.position;
        EXPECT_EQ(a.intersects(b), c.meet) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(b.intersects(a), c.meet) << p.x << " " << p.y << " " << p.z;
    }
    // A long thin box against a small one: the shorter one leads the test either way.
    IntersectionOBBox rod = box_at(turned_about_z(30, 0, 0, 0), Vector3{10, 0.1f, 0.1f});
    IntersectionOBBox pebble = box_at(placed_at(8.66f, 5.0f, 0), Vector3{0.2f, 0.2f, 0.2f});
    // One higher than the rod's end, the centres are 0.87 apart across the rod, while the reaches
    // there add up to only 0.37.
    IntersectionOBBox off = box_at(placed_at(8.66f, 6.0f, 0), Vector3{0.2f, 0.2f, 0.2f});
    EXPECT_TRUE(rod.intersects(pebble));
    EXPECT_TRUE(pebble.intersects(rod));
    EXPECT_FALSE(rod.intersects(off));
    EXPECT_FALSE(off.intersects(rod));
}

TEST(Intersection, BoxAndSphereMeetByTheExcessBeyondTheFaces) {
    // What counts is how far the centre lies beyond the half size on each axis: from (2, 2, 0) the
    // excess is (1, 1, 0), length 1.41, so radius 1.5 meets and 1.4 does not. A centre inside has
    // no excess, so even 0.01 meets.
    const struct {
        Vector3 centre;
        float radius;
        bool meet;
    } cases[] = {
        {{0.5f, 0, 0}, 0.01f, true},                           // inside
        {{3, 0, 0}, 2.0f, true},                               // touching a face
        {{3, 0, 0}, 1.9f, false},    {{2, 2, 0}, 1.5f, true},  // beyond an edge: sqrt(2) away
        {{2, 2, 0}, 1.4f, false},    {{2, 2, 2}, 1.8f, true},  // beyond a corner: sqrt(3) away
        {{2, 2, 2}, 1.7f, false},    {{0, -4, 0}, 3.0f, true},
    };
    IntersectionOBBox box = box_at(placed_at(0, 0, 0), Vector3{1, 1, 1});
    for (const auto& c : cases) {
        IntersectionSphere sphere = sphere_at(c.centre.x, c.centre.y, c.centre.z, c.radius);
        EXPECT_EQ(box.intersects(sphere), c.meet) << c.centre.x << " " << c.centre.y << " " << c.radius;
        EXPECT_EQ(sphere.intersects(box), c.meet) << c.centre.x << " " << c.centre.y << " " << c.radius;
    }
    // A turned box: the test runs along its own axes.
    IntersectionOBBox turned = box_at(turned_about_z(45, 0, 0, 0), Vector3{1, 1, 1});
    // The box's corner on x is at 1.414. In the box's own axes this centre is 1.06 out on both, an
    // excess of 0.06 each and 0.086 in all, more than the radius.
    IntersectionSphere past_corner = sphere_at(1.5f, 0, 0, 0.05f);
    IntersectionSphere on_corner = sphere_at(1.4f, 0, 0, 0.05f);
    EXPECT_FALSE(turned.intersects(past_corner));
    EXPECT_TRUE(turned.intersects(on_corner));
}

// 90 degrees both ways, clip distances 1 and 100, the eye at the pose.
IntersectionFrustum frustum_at(const Matrix4x3& pose) {
    IntersectionFrustum frustum;
    frustum.set_perspective(90.0f, 90.0f, 1.0f, 100.0f);
    Matrix4x3 view;
    // The pose places the eye in the world; the view is its inverse and takes world points into
    // the eye's space. set_view takes both.
    matrix4x3_inverse(pose, view);
    frustum.set_view(view, pose);
    return frustum;
}

// Looking along +x from (5, 0, 0).
Matrix4x3 facing_x() {
    // The eye looks along its own -z, so a z axis pointing to -x makes it face +x; its right is
    // then +z, and up stays y.
    Matrix4x3 pose = placed_at(5, 0, 0);
    pose.x_axis = Vector3{0, 0, 1};
    pose.z_axis = Vector3{-1, 0, 0};
    return pose;
}

TEST(Intersection, FrustumSeesSpheresByItsPlanesAndTheFarDistanceOfTheCentre) {
    // The side planes stand at 45 degrees, so moving 1.5 * root2 sideways from one leaves a
    // distance of 1.5, which compares directly with the radius.
    const float root2 = std::sqrt(2.0f);
    // The near distance rejects nothing here: a sphere at z = 1 with radius 1 just touches the
    // plane through the eye, short of the near distance, and still meets. A sphere that touches or
    // crosses a side plane meets but is not inside.
    const struct {
        const char* what;
        Matrix4x3 pose;
        Vector3 centre;
        float radius;
        bool meet;
        bool inside;
    } cases[] = {
        {"ahead", placed_at(0, 0, 0), {0, 0, -10}, 1, true, true},
        {"behind the eye", placed_at(0, 0, 0), {0, 0, 2}, 1, false, false},
        {"touching the eye plane", placed_at(0, 0, 0), {0, 0, 1}, 1, true, false},
        {"far beyond", placed_at(0, 0, 0), {0, 0, -101.5f}, 5, false, false},
        // Only the centre counts against the far distance.
        {"reaching past far", placed_at(0, 0, 0), {0, 0, -99}, 5, true, true},
        {"on the right plane", placed_at(0, 0, 0), {10, 0, -10}, 1, true, false},
        {"past the right plane", placed_at(0, 0, 0), {10 + 1.5f * root2, 0, -10}, 1, false, false},
        {"reaching over the right plane", placed_at(0, 0, 0), {10 + 1.3f * root2, 0, -10}, 1.5f, true, false},
        {"above the top", placed_at(0, 0, 0), {0, 12, -10}, 1, false, false},
        {"below", placed_at(0, 0, 0), {0, -10, -10}, 0.5f, true, false},
        {"left", placed_at(0, 0, 0), {-13, 0, -10}, 2, false, false},
        {"turned, ahead", facing_x(), {15, 0, 0}, 1, true, true},
        {"turned, behind", facing_x(), {-5, 0, 0}, 1, false, false},
        {"turned, by its right plane", facing_x(), {15, 0, 11}, 1, true, false},
        {"turned, past its right plane", facing_x(), {15, 0, 13}, 1, false, false},
    };
    for (const auto& c : cases) {
        const IntersectionFrustum frustum = frustum_at(c.pose);
        const IntersectionSphere sphere = sphere_at(c.centre.x, c.centre.y, c.centre.z, c.radius);
        EXPECT_EQ(frustum.intersects(sphere), c.meet) << c.what;
        EXPECT_EQ(sphere.intersects(frustum), c.meet) << c.what;
        EXPECT_EQ(frustum.contains(sphere), c.inside) << c.what;
    }
}

TEST(Intersection, FrustumCountsABoxOutsideOnlyWhenOnePlaneHasEveryCorner) {
    const IntersectionFrustum frustum = frustum_at(placed_at(0, 0, 0));
    // Beside the right plane the box's least x is 11, where the view reaches at most 10.5, so
    // every corner is out. The centre is 2 / sqrt(2), about 1.41, from the plane and the bounding
    // sphere's radius is 1.5, so the box's own answer is yes.
    const struct {
        const char* what;
        Vector3 centre;
        Vector3 half;
        bool frustum_meets_box;
        bool box_meets_frustum;  // the bounding sphere alone
    } cases[] = {
        {"ahead", {0, 0, -10}, {1, 1, 1}, true, true},
        {"far to the side", {30, 0, -10}, {1, 1, 1}, false, false},
        // The bounding sphere reaches in, every corner lies right of the view.
        {"beside the right plane", {12, 0, -10}, {1, 1, 0.5f}, false, true},
        // Still outside, but corners beyond the top and the right plane.
        {"by the top right edge", {12, 10, -10}, {1, 1, 0.5f}, true, true},
        {"across the right plane", {10, 0, -10}, {1, 1, 1}, true, true},
    };
    for (const auto& c : cases) {
        const IntersectionOBBox box = box_at(placed_at(c.centre.x, c.centre.y, c.centre.z), c.half);
        EXPECT_EQ(frustum.intersects(box), c.frustum_meets_box) << c.what;
        EXPECT_EQ(box.intersects(frustum), c.box_meets_frustum) << c.what;
        // The first box lies wholly in view and still gets false, so for a box this answer does
        // not mean that it sticks out.
        EXPECT_FALSE(frustum.contains(box)) << c.what;
    }
    // A frustum does not count as meeting even itself.
    EXPECT_FALSE(frustum.intersects(frustum));
}

TEST(Intersection, PerspectiveProjectsTheClipRangeAndTheEdgesOfTheView) {
    IntersectionFrustum frustum;
    frustum.set_perspective(90.0f, 60.0f, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(frustum.near_distance, 1.0f);
    EXPECT_FLOAT_EQ(frustum.far_distance, 100.0f);
    // Depth runs from 0 at the near distance to 1 at the far one, but not evenly: at 10 it is 100
    // / 99 * (1 - 1 / 10) = 0.909. The first angle is the horizontal one, so at depth 10 the side
    // edge is at 10 and the lower edge at 10 / sqrt(3).
    const struct {
        Vector3 point;
        Vector3 projected;  // after the division by w
    } cases[] = {
        {{0, 0, -1}, {0, 0, 0}},
        {{0, 0, -100}, {0, 0, 1}},
        {{10, 0, -10}, {1, 0, 0.909091f}},
        {{0, -10 / std::sqrt(3.0f), -10}, {0, -1, 0.909091f}},
    };
    for (const auto& c : cases) {
        Vector4 clip;
        vec4_transform_matrix4(clip, frustum.projection, c.point.x, c.point.y, c.point.z, 1.0f);
        expect_near(Vector3{clip.x / clip.w, clip.y / clip.w, clip.z / clip.w}, c.projected, "projected");
    }
    // Plane normals point out of the view: half of the 60 degrees gives the top one as (0, cos 30,
    // sin 30).
    expect_near(frustum.local_normals[IntersectionFrustum::kTopPlane], {0, 0.866025f, 0.5f}, "top");
    expect_near(frustum.local_normals[IntersectionFrustum::kLeftPlane], {-0.707107f, 0, 0.707107f}, "left");
}

TEST(Intersection, RayMeetsAPlaneAndAParallelRayAnswersItsOrigin) {
    // The ray counts as a whole line: from z = 3 with a z direction of -1, the plane at 5 is met
    // at factor -2, behind the origin. The length of the normal makes no difference to the point.
    const struct {
        const char* what;
        Vector3 normal;
        Vector3 origin;
        Vector3 plane_point;
        Vector3 direction;
        Vector3 point;
    } cases[] = {
        {"down to the floor", {0, 1, 0}, {1, 5, 2}, {0, 0, 0}, {0, -2, 0}, {1, 0, 2}},
        {"slanted", {0, 1, 0}, {0, 4, 0}, {7, 1, 7}, {1, -1, 0}, {3, 1, 0}},
        {"behind the origin", {0, 0, 1}, {0, 0, 3}, {0, 0, 5}, {0, 1, -1}, {0, -2, 5}},
        {"unnormalised normal", {0, 0, 4}, {1, 1, 0}, {0, 0, -2}, {0, 0, -0.5f}, {1, 1, -2}},
        {"parallel", {0, 1, 0}, {1, 5, 2}, {0, 0, 0}, {1, 0, 1}, {1, 5, 2}},
    };
    for (const auto& c : cases) {
        const Vector4 hit = intersect_ray_plane(c.normal, c.origin, c.plane_point, c.direction);
        expect_near(Vector3{hit.x, hit.y, hit.z}, c.point, c.what);
        // w is 1 for the parallel ray too, so it does not tell a crossing from none.
        EXPECT_EQ(hit.w, 1.0f) << c.what;
        expect_near(intersect_ray_plane_point(c.normal, c.origin, c.plane_point, c.direction), c.point,
                    c.what);
    }
}

TEST(Intersection, MoveKeepsTheSize) {
    IntersectionOBBox box = box_at(placed_at(0, 0, 0), Vector3{1, 2, 3});
    // The corners and the bounding sphere have to follow the new pose, as corner 0 shows with 5 -
    // 1 = 4.
    box.move_to(placed_at(5, 0, 0));
    expect_near(box.half_sizes, {1, 2, 3}, "half sizes");
    expect_near(box.corners[0], {4, -2, -3}, "corner 0");
    expect_near(box.sphere.pose.position, {5, 0, 0}, "bounding sphere");

    IntersectionSphere sphere = sphere_at(0, 0, 0, 2.5f);
    sphere.move_to(placed_at(0, 7, 0));
    EXPECT_FLOAT_EQ(sphere.get_radius(), 2.5f);
    expect_near(sphere.get_pose().position, {0, 7, 0}, "centre");
}

TEST(Intersection, VolumesSaveAndLoadBackTheirGeometry) {
    Matrix4x3 pose = turned_about_z(30, 1, 2, 3);
    pose.y_axis.x *= 2.0f;
    pose.y_axis.y *= 2.0f;
    IntersectionOBBox box = box_at(pose, Vector3{1, 0.5f, 2});
    IntersectionSphere sphere;
    sphere.set_pose(pose, 1.5f);
    IntersectionFrustum frustum = frustum_at(turned_about_z(30, 1, 2, 3));

    // The casts give the braced list one element type, which could not be deduced from three
    // different pointer types.
    for (const Intersection* volume :
         {static_cast<const Intersection*>(&box), static_cast<const Intersection*>(&sphere),
          static_cast<const Intersection*>(&frustum)}) {
        MemoryStream stream;
        // Indexed by get_type, so the order of the sizes must follow the type numbers. The 4 added
        // to each is what a null volume takes up as well.
        const int32_t sizes[] = {112, 52, 284};
        const int32_t size = sizes[volume->get_type()];
        EXPECT_EQ(save_intersection(stream, volume), 4 + size);
        stream.set_position(0);
        std::unique_ptr<Intersection> loaded;
        ASSERT_EQ(load_intersection(stream, loaded), 4 + size);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->get_type(), volume->get_type());
        EXPECT_FLOAT_EQ(loaded->get_radius(), volume->get_radius());
        MemoryStream again;
        save_intersection(again, loaded.get());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(again.buffer()), again.size()),
                  std::string(reinterpret_cast<char*>(stream.buffer()), stream.size()));
    }

    MemoryStream stream;
    box.save(stream);
    stream.set_position(0);
    IntersectionOBBox loaded;
    loaded.load(stream);
    for (int32_t i = 0; i < 8; ++i) expect_near(loaded.corners[i], box.corners[i], "corner");
    EXPECT_FLOAT_EQ(loaded.sphere.radius_squared, box.sphere.radius_squared);
    expect_near(loaded.sphere.inverse_pose.position, box.sphere.inverse_pose.position, "inverse");

    // A loaded frustum answers as the saved one did.
    MemoryStream frustum_bytes;
    frustum.save(frustum_bytes);
    frustum_bytes.set_position(0);
    IntersectionFrustum loaded_frustum;
    loaded_frustum.load(frustum_bytes);
    // The probes lie 5 deep and level with the eye. The first and last fall outside the turned
    // side planes and the four between them reach into the view, so both answers get compared.
    for (float x : {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f, 9.0f}) {
        const IntersectionSphere probe = sphere_at(x, 2, -2, 0.5f);
        EXPECT_EQ(loaded_frustum.intersects(probe), frustum.intersects(probe)) << x;
    }
}

TEST(Intersection, FactoryMakesTheThreeKindsAndRefusesOtherTypes) {
    // Type 4 is refused like 3 and -1, but without a log line.
    const struct {
        int32_t type;
        bool made;
        std::vector<std::string> lines;
    } cases[] = {
        {0, true, {}},  {1, true, {}},
        {2, true, {}},  {3, false, {"Unsupported intersection type"}},
        {4, false, {}}, {-1, false, {"Unsupported intersection type"}},
    };
    for (const auto& c : cases) {
        LogCapture lines;
        std::unique_ptr<Intersection> volume = create_intersection(c.type);
        EXPECT_EQ(volume != nullptr, c.made) << c.type;
        if (volume) {
            EXPECT_EQ(volume->get_type(), c.type);
        }
        EXPECT_EQ(lines.texts(), c.lines) << c.type;
    }

    MemoryStream stream;
    EXPECT_EQ(save_intersection(stream, nullptr), 4);
    stream.set_position(0);
    // The pointer starts out holding a volume, to show that loading a null record empties it.
    std::unique_ptr<Intersection> loaded = create_intersection(1);
    EXPECT_EQ(load_intersection(stream, loaded), 4);
    EXPECT_EQ(loaded, nullptr);
}

TEST(Intersection, CutRecordsFailWithoutAVolumeReadPastTheEnd) {
    const IntersectionOBBox box = box_at(placed_at(0, 0, 0), Vector3{1, 1, 1});
    const IntersectionSphere sphere = sphere_at(0, 0, 0, 1);
    const IntersectionFrustum frustum = frustum_at(placed_at(0, 0, 0));
    for (const Intersection* volume :
         {static_cast<const Intersection*>(&box), static_cast<const Intersection*>(&sphere),
          static_cast<const Intersection*>(&frustum)}) {
        MemoryStream full;
        save_intersection(full, volume);
        // Cuts at 0 to 3 fall within the leading 4 bytes, the later ones within the volume's own
        // data; either way the result must be negative.
        for (int32_t cut = 0; cut < full.size(); ++cut) {
            MemoryStream stream;
            stream.wrap(full.buffer(), cut);
            std::unique_ptr<Intersection> loaded;
            EXPECT_LT(load_intersection(stream, loaded), 0) << volume->get_type() << " cut at " << cut;
        }
    }
}

}  // namespace
