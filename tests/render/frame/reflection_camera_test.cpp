/*
 * Checks that a camera mirrored in a plane gets the right pose and matrices, and that a mirror's
 * render pass draws the scene from that camera. The first tests feed fixed numbers to mirror_pose
 * and set_view_pose. The later ones render a ProcMirror while MirroringCamera swaps the shared
 * test camera for its mirrored copy and puts it back afterwards, with the recorder keeping the
 * order of the calls. The plane has to be set again before each render that is expected to draw.
 */
#include "core/render/frame/reflection_camera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "support/render_core_fixture.h"

namespace {

void expect_near(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Points are passed with w = 1 so that the translation in the matrix counts.
Vector4 times(const Vector4& v, const Matrix4& m) {
    Vector4 out;
    vec4_transform_matrix4(out, m, v.x, v.y, v.z, v.w);
    return out;
}

// A camera looking down and forward from (1, 2, 3).
const Matrix4x3 kPose = {{1, 0, 0}, {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}, {1, 2, 3}};

}  // namespace

TEST(MirrorPose, AxesAndPositionAreReflectedInThePlane) {
    struct Case {
        const char* name;
        Vector3 point;
        // Need not be of unit length: the raised water case passes (0, 2, 0) and expects the same
        // axes as the unit normal of the ground case.
        Vector3 normal;
        Matrix4x3 want;
    } cases[] = {
        {"ground", {0, 0, 0}, {0, 1, 0}, {{1, 0, 0}, {0, -0.6f, 0.8f}, {0, 0.8f, 0.6f}, {1, -2, 3}}},
        {"raised water, long normal",
         {7, 5, -1},
         {0, 2, 0},
         {{1, 0, 0}, {0, -0.6f, 0.8f}, {0, 0.8f, 0.6f}, {1, 8, 3}}},
        {"wall at x = 4", {4, 0, 0}, {-1, 0, 0}, {{-1, 0, 0}, {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}, {7, 2, 3}}},
        {"no normal", {0, 0, 0}, {0, 0, 0}, kPose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each axis has its part along the normal flipped, and the position is reflected about the
        // plane's point. For water at y = 5 the height 2 becomes 2 * 5 - 2 = 8, and for the wall
        // at x = 4 the 1 becomes 2 * 4 - 1 = 7. A zero normal gives the pose back unchanged.
        const Matrix4x3 got = mirror_pose(kPose, c.point, c.normal);
        for (int32_t row = 0; row < 4; ++row) expect_near(got.row(row), c.want.row(row));
    }
}

TEST(MirrorPose, ViewFollowsThePose) {
    RenderView view;
    // Filled in before set_view_pose, which is expected to combine it with the new view matrix.
    view.projection_matrix = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1.5f, 1}, {0, 0, -0.5f, 0}}};
    const Matrix4x3 mirrored = mirror_pose(kPose, {0, 0, 0}, {0, 1, 0});

    set_view_pose(view, mirrored);

    expect_near(view.pose.position, {1, -2, 3});
    // The camera's own position is the view's origin, a step along its z axis one unit ahead.
    const Vector4 origin = times({1, -2, 3, 1}, view.view_matrix);
    expect_near({origin.x, origin.y, origin.z}, {0, 0, 0});
    // The mirrored z axis is (0, 0.8, 0.6), so this point is the camera's position plus that axis.
    const Vector4 ahead = times({1, -2 + 0.8f, 3 + 0.6f, 1}, view.view_matrix);
    expect_near({ahead.x, ahead.y, ahead.z}, {0, 0, 1});
    // The pose matrix takes the view's origin back to the camera.
    const Vector4 back = times({0, 0, 0, 1}, view.pose_matrix);
    expect_near({back.x, back.y, back.z}, {1, -2, 3});
    // View then projection in one.
    const Vector4 point{4, 1, 7, 1};
    // Seen from the camera at (1, -2, 3) the point lies at (3, 3, 4), which along the mirrored
    // axes gives (3, 1.4, 4.8) before projection.
    const Vector4 two_steps = times(times(point, view.view_matrix), view.projection_matrix);
    const Vector4 one_step = times(point, view.view_projection_matrix);
    EXPECT_NEAR(one_step.x, two_steps.x, 1e-4f);
    EXPECT_NEAR(one_step.y, two_steps.y, 1e-4f);
    EXPECT_NEAR(one_step.z, two_steps.z, 1e-4f);
    EXPECT_NEAR(one_step.w, two_steps.w, 1e-4f);
}

namespace {

// Mirrors the test camera source's camera, marking its calls in the recorder.
class MirroringCamera : public ReflectionCamera {
public:
    explicit MirroringCamera(TestCameraSource& source) : source_(source) {}

    // Marks the call before looking for a camera, so a refused reflection still shows up in the
    // steps. Only a call that returns true has filled saved_.
    bool begin_reflection(const Vector3& point, const Vector3& normal, const CurrentTime& /*time*/) override {
        mark_frame_step("reflection_begin", "");
        if (!source_.has_camera) return false;
        saved_ = source_.camera;
        set_view_pose(source_.camera, mirror_pose(saved_.pose, point, normal));
        return true;
    }
    // Restores without a check, so it may only follow a begin_reflection that returned true.
    void end_reflection() override {
        mark_frame_step("reflection_end", "");
        source_.camera = saved_;
    }

private:
    TestCameraSource& source_;
    // The whole view is kept, not just the pose, because set_view_pose rewrites the matrices too.
    RenderView saved_;
};

class ReflectionPassTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        mirror.width = 64;
        mirror.height = 32;
        ASSERT_TRUE(mirror.allocate());
        cameras.camera.camera_kind = CAMERA_KIND_FOLLOW_MODE;
        set_view_pose(cameras.camera, kPose);
        add_context("near", {{1, 1.0f}});
        add_context("far", {{0, 2.0f}});
        set_plane();
        // Cleared last, so the steps of a test start after the set-up's own calls.
        recorder().clear();
    }
    void TearDown() override {
        // The mirror is a member and outlives this method, so its target is given up here, ahead
        // of the base fixture's teardown.
        mirror.deallocate();
        RenderCoreTest::TearDown();
    }

    // A level plane at y = 0.5. Setting it also makes the mirror due again, as a further render
    // without it records no steps.
    void set_plane() {
        const float normal[3] = {0.0f, 1.0f, 0.0f};
        const float point[3] = {0.0f, 0.5f, 0.0f};
        mirror.set_plane(normal, point);
    }

    // The pass's steps; the device's own calls by name only.
    std::vector<std::string> steps() {
        // Entries keep their arguments so the tests can tell which context was drawn; the other
        // calls are matched by name and left out if not listed.
        std::vector<std::string> result;
        for (const platform::GfxCall& call : recorder().calls()) {
            if (call.name == "set_render_target" || call.name == "end_scene" ||
                call.name == "reflection_begin" || call.name == "reflection_end")
                result.push_back(call.name);
            else if (call.name == "draw_entry")
                result.push_back(call.text());
        }
        return result;
    }

    ProcMirror mirror{"procmirror"};
    MirroringCamera reflection{cameras};
    // Declared after reflection, whose address it holds, so it is destroyed first.
    ScopedInstance<ReflectionCamera> installed_reflection{&reflection};
};

}  // namespace

// The plane at y = 0.5 takes the camera's height from 2 to 2 * 0.5 - 2 = -1, the height expected
// in the registry.
TEST_F(ReflectionPassTest, SceneIsDrawnFromTheMirroredCameraIntoTheTarget) {
    ASSERT_TRUE(mirror.render());

    EXPECT_EQ(steps(), (std::vector<std::string>{"set_render_target", "reflection_begin",
                                                 "draw_entry(near 0)", "draw_entry(far 0)", "reflection_end",
                                                 "end_scene", "set_render_target"}));
    // The contexts culled against the mirrored camera; the camera is back.
    expect_near(core().registry().camera_pose().position, {1, -1, 3});
    expect_near(cameras.camera.pose.position, {1, 2, 3});
    EXPECT_FALSE(core().reflection_pass());
    // Drawn once per plane.
    recorder().clear();
    EXPECT_TRUE(mirror.render());
    EXPECT_TRUE(steps().empty());
}

// Having nothing to draw is a success, while a target that refuses is a failure that leaves no
// steps at all. reflection_end appears only where the begin succeeded.
TEST_F(ReflectionPassTest, NothingIsDrawnWithoutAMirroredCameraOrForAScreenCamera) {
    struct Case {
        const char* name;
        bool has_camera;
        int32_t kind;
        bool refusing_target;
        bool result;
        std::vector<std::string> steps;
    } cases[] = {
        {"no camera",
         false,
         CAMERA_KIND_FOLLOW_MODE,
         false,
         true,
         {"set_render_target", "reflection_begin", "end_scene", "set_render_target"}},
        {"screen camera",
         true,
         CAMERA_KIND_SCREEN,
         false,
         true,
         {"set_render_target", "reflection_begin", "reflection_end", "end_scene", "set_render_target"}},
        {"refusing target", true, CAMERA_KIND_FOLLOW_MODE, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cameras.has_camera = c.has_camera;
        cameras.camera.camera_kind = c.kind;
        mirror.renderable = !c.refusing_target;
        // The previous case used up its plane; without a new one the next render would record
        // nothing.
        set_plane();
        recorder().clear();
        EXPECT_EQ(mirror.render(), c.result);
        EXPECT_EQ(steps(), c.steps);
    }
}
