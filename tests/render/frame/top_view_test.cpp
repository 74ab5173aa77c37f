/*
 * Exercises the pass that draws occluders from above into a texture, and the projection behind it.
 * The projection is checked alone on known points. The pass runs through the render core with a
 * stub context that adds its own steps to the device recorder, so engine calls and device calls
 * can be compared as one sequence. The stub also keeps the matrix it saw, since the camera's
 * matrices are restored before the pass returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/vector_math.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_set.h"
#include "platform/gfx/gfx_resources.h"
#include "support/render_core_fixture.h"

namespace {

Vector4 project(const Matrix4& m, float x, float y, float z) {
    Vector4 out;
    vec4_transform_matrix4(out, m, x, y, z, 1.0f);
    return out;
}

TEST(TopViewProjection, GroundAreaMapsAcrossTheScreenWithHeightAsDepth) {
    // The area is centred on x 10, z -4 and measures 20 by 8, so x 20 maps to (20 - 10) / 10 = 1
    // and z 0 to -(0 + 4) / 4 = -1. Depth falls by 0.05 over 100 units of height, or 0.0005 per
    // unit. A w of 1 means there is no perspective.
    const Matrix4 m = top_view_projection(10.0f, -4.0f, 20.0f, 8.0f);
    struct Case {
        float x, y, z;
        float screen_x, screen_y, depth;
    } cases[] = {
        {10.0f, 0.0f, -4.0f, 0.0f, 0.0f, 0.5f},     // the origin, on the ground
        {20.0f, 0.0f, -4.0f, 1.0f, 0.0f, 0.5f},     // half the width along x
        {10.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.5f},     // half the height along z: screen y falls
        {10.0f, 100.0f, -4.0f, 0.0f, 0.0f, 0.45f},  // higher is nearer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x + c.y + c.z);
        const Vector4 p = project(m, c.x, c.y, c.z);
        EXPECT_NEAR(p.x, c.screen_x, 1e-5f);
        EXPECT_NEAR(p.y, c.screen_y, 1e-5f);
        EXPECT_NEAR(p.z, c.depth, 1e-5f);
        EXPECT_EQ(p.w, 1.0f);
    }
}

// Notes each occluder pass: its values and the frame's view x projection then.
class OccluderContext : public ObjectContext {
public:
    void update(const Matrix4x3& /*camera_pose*/) override { mark_frame_step("update", ""); }
    bool target_pass(float a, float b, float c) override {
        mark_frame_step("occluders", std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        // Copied during the pass, because afterwards the globals hold the camera's matrix again.
        seen = RenderCore::instance()->shader_set()->globals().view_projection;
        return true;
    }

    Matrix4 seen{};
};

class TopViewTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        auto made = std::make_unique<OccluderContext>();
        // The raw pointer is taken before ownership moves on, so the test can read what the
        // context saw; it is good until the link is released.
        context = made.get();
        std::unique_ptr<ObjectContext> owned = std::move(made);
        link = std::make_unique<RenderObjectLink>(core().registry(), nullptr);
        ASSERT_TRUE(link->create(owned));
        target.width = 32;
        target.height = 16;
        target.area_x = 1.0f;
        target.area_z = 2.0f;
        target.area_width = 4.0f;
        target.area_height = 8.0f;
        target.area_value = 3.0f;
        // A marker to recognise the camera's matrix by: the top view has 2 / 4 = 0.5 in this
        // place, so finding 7 after the pass proves the restore.
        cameras.camera.view_projection_matrix.m[0][0] = 7.0f;
    }
    void TearDown() override {
        // Both go before the base fixture is torn down, as the link belongs to the core's registry
        // and the target holds a device texture.
        link->release();
        target.deallocate();
        RenderCoreTest::TearDown();
    }

    // Keeps the recorded calls that show the course of the pass and drops the rest, so other
    // device calls do not disturb the comparison.
    std::vector<std::string> steps() {
        std::vector<std::string> result;
        for (const platform::GfxCall& call : recorder().calls()) {
            if (call.name == "set_render_target" || call.name == "end_scene")
                result.push_back(call.name);
            else if (call.name == "update" || call.name == "occluders")
                result.push_back(call.text());
        }
        return result;
    }

    std::unique_ptr<RenderObjectLink> link;
    OccluderContext* context = nullptr;
    ProcTopView target{"procrainmap"};
};

}  // namespace

TEST_F(TopViewTest, OccludersAreDrawnFromAboveIntoTheTargetMadeOnFirstUse) {
    ASSERT_TRUE(core().render_top_view(target));

    auto* texture = static_cast<platform::Texture*>(target.texture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format(), platform::kFormatA8R8G8B8);
    EXPECT_EQ(texture->get_level_count(), 1u);
    EXPECT_EQ(texture->level(0)->width(), 32u);
    // The contexts are updated after the target is set and before the occluders are drawn; the
    // last call switches the render target again once the scene has ended.
    EXPECT_EQ(steps(), (std::vector<std::string>{"set_render_target", "update()",
                                                 "occluders(1.000000 2.000000 3.000000)", "end_scene",
                                                 "set_render_target"}));
    // The occluders saw the top view; the camera's matrices are back after.
    const Matrix4 want = top_view_projection(1.0f, 2.0f, 4.0f, 8.0f);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(context->seen.m[r][c], want.m[r][c]) << r << c;
    EXPECT_EQ(core().shader_set()->globals().view_projection.m[0][0], 7.0f);
    // The texture is kept for the next map.
    EXPECT_TRUE(core().render_top_view(target));
    EXPECT_EQ(target.texture(), texture);
}

TEST_F(TopViewTest, RefusedTargetDrawsNothingAndFails) {
    // Allocating first makes the renderable flag the reason for the refusal, not a missing
    // texture. Clearing the recorder then leaves out everything the setup recorded.
    ASSERT_TRUE(target.allocate());
    target.renderable = false;
    recorder().clear();
    EXPECT_FALSE(core().render_top_view(target));
    EXPECT_TRUE(steps().empty());
}
