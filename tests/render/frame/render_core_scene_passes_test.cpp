/*
 * Checks when the core renders the current mirror, when it stores the mirror's plane, and what it
 * draws for a given camera mode. The mirror tests put a mirror of their own into the kMirror slot
 * of the texture set and look at what the core did with it. The scene test posts one entry through
 * a context update and counts the draws in the recorder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/render/frame/camera_modes.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "support/render_core_fixture.h"

namespace {

// Counts its renders and reports success, so a false result from the core means the pass was
// skipped before it got here.
class JournalMirror : public ProcMirror {
public:
    explicit JournalMirror(int32_t& renders) : ProcMirror("ProcMirror"), renders_(renders) {}
    bool render() override {
        ++renders_;
        return true;
    }

private:
    int32_t& renders_;
};

class RenderCoreScenePassesTest : public RenderCoreTest {
protected:
    void TearDown() override {
        // The mirrors are the test's: the reference lets go of them unreleased.
        core().texture_set()[RenderTextureSet::kMirror].handler = nullptr;
        // The mirrors are locals of the test bodies and already gone here, so the slot has to be
        // empty before the base teardown runs.
        RenderCoreTest::TearDown();
    }

    // Returns a reference, so a test's writes change the device's current mode itself.
    VideoSettings& video() { return device().current_mode(); }
};

TEST_F(RenderCoreScenePassesTest, MirrorPassNeedsReflectionAboveLowWaterAndATarget) {
    struct Case {
        int32_t reflection;
        int32_t water;
        bool target;
        bool rendered;
    };
    // The first row meets all three conditions; each later row breaks just one: low water, no
    // reflection, no target.
    const Case cases[] = {
        {VideoSettings::kYes, VideoSettings::kNormal, true, true},
        {VideoSettings::kYes, VideoSettings::kLow, true, false},
        {VideoSettings::kNo, VideoSettings::kHigh, true, false},
        {VideoSettings::kYes, VideoSettings::kHigh, false, false},
    };
    int32_t renders = 0;
    JournalMirror mirror(renders);
    for (const Case& c : cases) {
        video().water_reflection = c.reflection;
        video().water = c.water;
        core().texture_set()[RenderTextureSet::kMirror].handler = c.target ? &mirror : nullptr;
        renders = 0;
        EXPECT_EQ(core().render_current_mirror(), c.rendered);
        EXPECT_EQ(renders, c.rendered ? 1 : 0);
    }
}

TEST_F(RenderCoreScenePassesTest, MirrorPlaneIsStoredOnlyWithATarget) {
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const float point[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_FALSE(core().set_current_mirror_plane(normal, point));

    ProcMirror mirror("ProcMirror");
    // A new mirror's normal has 1 in y, so the 1 found in z below can only come from the stored
    // plane.
    EXPECT_EQ(mirror.plane_normal[1], 1.0f);
    core().texture_set()[RenderTextureSet::kMirror].handler = &mirror;
    EXPECT_TRUE(core().set_current_mirror_plane(normal, point));
    EXPECT_TRUE(mirror.plane_set);
    EXPECT_EQ(mirror.plane_normal[2], 1.0f);
    EXPECT_EQ(mirror.plane_point[1], 2.0f);
    // Not allocated: its pass refuses and keeps the plane for later.
    EXPECT_FALSE(mirror.render());
    EXPECT_TRUE(mirror.plane_set);
}

TEST_F(RenderCoreScenePassesTest, SceneForCameraModeDrawsWithTheGivenReflectionFlag) {
    add_context("a", {{1, 1.0f}});
    cameras.mode = 0;
    // The update posts the context's entry; without it there would be nothing to draw.
    core().registry().update_contexts(nullptr);
    core().set_reflection_pass(false);

    core().render_scene_for_camera_mode(0, nullptr, true);
    EXPECT_EQ(calls_of({"draw_entry"}).size(), 1u);
    // The flag passed as true holds for the call only; the false set before is back afterwards.
    EXPECT_FALSE(core().reflection_pass());

    // Kind by mode in the still-frame mode: nothing.
    recorder().clear();
    cameras.mode = kCameraModeStillframe;
    core().render_scene_for_camera_mode(CAMERA_KIND_FOLLOW_MODE, &cameras.camera, false);
    EXPECT_TRUE(calls_of({"draw_entry"}).empty());
}

}  // namespace
