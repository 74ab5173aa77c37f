#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene_settings.h"
#include "core/scene/sky.h"
#include "platform/gfx/gfx_environment.h"
#include "support/render_core_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// The dome installed for a render core on the recording device, built from
// the default settings; its buffers are made with the render data.
class SkyDomeTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        // Other tests read settings files into the shared settings.
        kept_settings = scene_settings().sky;
        scene_settings().sky = SkySettings();
        dome.set_buffers_cached(false);
        ASSERT_TRUE(dome.initialize());
    }

    // The device's buffer creations: vertex bytes (20 a vertex) and index bytes (2 an index).
    size_t vertex_buffers_of_the_dome() const { return count_creations("create_vertex_buffer(12000,"); }
    size_t index_buffers_of_the_dome() const { return count_creations("create_index_buffer(6612,"); }

    void TearDown() override {
        scene_settings().sky = kept_settings;
        RenderCoreTest::TearDown();
    }

    SkySettings kept_settings;
    Sky dome;
    ScopedInstance<Sky> installed_dome{&dome};
    ScopedInstance<RenderSkyHook> installed_hook{&dome};

private:
    size_t count_creations(const std::string& start) const {
        size_t count = 0;
        for (const std::string& call : platform::gfx_environment().recorder().texts())
            if (call.rfind(start, 0) == 0) ++count;
        return count;
    }
};

TEST_F(SkyDomeTest, RenderDataAllocationMakesTheBuffersOnceAndDeallocationDropsThem) {
    ASSERT_TRUE(core().allocate());
    EXPECT_TRUE(dome.buffers_ready);
    EXPECT_EQ(vertex_buffers_of_the_dome(), 1u);
    EXPECT_EQ(index_buffers_of_the_dome(), 1u);

    // Ready buffers are not made twice.
    ASSERT_TRUE(core().allocate());
    EXPECT_EQ(index_buffers_of_the_dome(), 1u);

    // A device reset's deallocation keeps the vertices: the next allocation uploads them again.
    core().deallocate();
    EXPECT_FALSE(dome.buffers_ready);
    EXPECT_EQ(dome.vertex_count, 600);
    ASSERT_TRUE(core().allocate());
    EXPECT_TRUE(dome.buffers_ready);
    EXPECT_EQ(vertex_buffers_of_the_dome(), 2u);
    EXPECT_EQ(index_buffers_of_the_dome(), 2u);

    // The exit's release drops the dome itself.
    core().release();
    EXPECT_FALSE(dome.buffers_ready);
    EXPECT_EQ(dome.vertex_count, 0);
    EXPECT_FALSE(dome.allocate_buffers());
}

TEST_F(SkyDomeTest, InitializationBuildsFromTheSkySettings) {
    const SkySettings kept = scene_settings().sky;
    scene_settings().sky.h_segments = 10;
    scene_settings().sky.w_segments = 4;
    const bool built = dome.initialize();
    scene_settings().sky = kept;

    ASSERT_TRUE(built);
    EXPECT_EQ(dome.vertex_count, 40);
    EXPECT_EQ(dome.triangle_count, 54);
}

TEST_F(SkyDomeTest, ACachedDomeIsLeftToItsFirstDraw) {
    dome.set_buffers_cached(true);
    ASSERT_TRUE(core().allocate());
    EXPECT_FALSE(dome.buffers_ready);
    EXPECT_EQ(vertex_buffers_of_the_dome(), 0u);
}

TEST_F(SkyDomeTest, AnIndexBufferTheDeviceRefusesIsLoggedAndNothingIsReady) {
    platform::gfx_environment().fail_next(platform::GfxFailKind::kIndexBuffer, 8,
                                          platform::kErrOutOfVideoMemory);
    EXPECT_FALSE(dome.allocate_buffers());
    EXPECT_FALSE(dome.buffers_ready);
    // After the buffer's own lines of each pool it tried.
    const Texts lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Cannot allocate sky index buffer");
}

}  // namespace
