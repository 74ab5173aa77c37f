/*
 * Runs whole frames through the render core on a device that records its calls, then compares what
 * was recorded. A test places contexts, sets the fixture's camera, overlay or clock, calls
 * render_frame and reads the calls, the log and the core's own state. render_frame leaves its
 * scene open and device().end_frame() closes and presents it, so a test that renders several
 * frames calls it between them.
 */
#include "core/render/render_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/render/render_core_settings.h"
#include "core/render/render_registry.h"
#include "support/render_core_fixture.h"

namespace {

// A filter, not an expected order: calls_of keeps the recorded calls with these names, in the
// order they were made, and drops the others.
const std::vector<std::string> kFrameSteps = {"begin_scene", "set_viewport", "clear",  "draw_entry",
                                              "overlay",     "end_scene",    "present"};

// Each pair posted is a list and a distance. List 1 gets 3 and 1, so nearest first draws instance
// 1 before 0; list 0 gets 2 and 5, so farthest first draws 3 before 2. Posting order would give 0,
// 1, 2, 3, so the expected order needs the sort.
TEST_F(RenderCoreTest, FrameClearsDrawsBothListsAndTheOverlayThenPresents) {
    // Instances 0 and 1 go to list 1, 2 and 3 to list 0, posted out of order.
    add_context("a", {{1, 3.0f}, {1, 1.0f}, {0, 2.0f}, {0, 5.0f}});

    ASSERT_TRUE(core().render_frame());
    // The closing end_scene and present come from this call, so it has to run before the calls are
    // compared.
    ASSERT_TRUE(device().end_frame());

    // The clear colours are ARGB in decimal: 3841982464 is 0xE5000000 and 3858759679 is
    // 0xE5FFFFFF, 0xE5 being 229. The whole target is cleared first, which keeps the (640 - 512) /
    // 2 = 64 rows above and below the picture black.
    EXPECT_EQ(calls_of(kFrameSteps), (std::vector<std::string>{
                                         "begin_scene()",
                                         "set_viewport(0, 0, 640, 640, 0, 1)",
                                         // Black, then the fog colour (white), both at alpha 229.
                                         "clear(0, null, 3, 3841982464, 1, 0)",
                                         // 640 / 1.25 = 512 rows, centred.
                                         "set_viewport(0, 64, 640, 512, 0, 1)",
                                         "clear(0, null, 3, 3858759679, 1, 0)",
                                         // List 1 nearest first, then list 0 farthest first.
                                         "draw_entry(a 1)",
                                         "draw_entry(a 0)",
                                         "draw_entry(a 3)",
                                         "draw_entry(a 2)",
                                         "overlay(1)",
                                         "overlay(0)",
                                         "end_scene()",
                                         "present([0 0 640 640], null, null)",
                                     }));
    EXPECT_FALSE(core().registry().locked());
    EXPECT_EQ(core().frame_counter(), 1);
}

TEST_F(RenderCoreTest, FailedBeginFrameLeavesTheRegistryUnlocked) {
    add_context("a", {{1, 1.0f}});
    // A scene already begun makes the frame's own begin fail.
    ASSERT_EQ(device().device()->begin_scene(), platform::kOk);

    EXPECT_FALSE(core().render_frame());
    EXPECT_FALSE(core().registry().locked());
    // A frame whose begin fails is not counted.
    EXPECT_EQ(core().frame_counter(), 0);
    // Contexts can be created again before the next frame.
    RenderObjectLink link(core().registry(), "late");
    std::unique_ptr<ObjectContext> context = std::make_unique<MarkingContext>("late");
    EXPECT_TRUE(link.create(context));
    link.release();
}

// A kind set on the camera wins over the mode: the screen kind draws nothing even in mode 0, which
// would draw if kKindByMode left the choice to it.
TEST_F(RenderCoreTest, CameraKindDecidesWhetherTheListsAreDrawn) {
    struct Case {
        int32_t kind;
        int32_t mode;
        bool draws;
    };
    const Case cases[] = {
        {0, 0, true},
        {RenderCore::kKindScreen, 0, false},
        // Mode 9 gives the screen kind, mode 0 kind 2.
        {RenderCore::kKindByMode, 9, false},
        {RenderCore::kKindByMode, 0, true},
    };
    add_context("a", {{1, 1.0f}});
    for (const Case& c : cases) {
        cameras.camera.kind = c.kind;
        cameras.mode = c.mode;
        // Recorded calls pile up over frames, so they are dropped to let the count below belong to
        // this case alone.
        recorder().clear();
        ASSERT_TRUE(core().render_frame());
        ASSERT_TRUE(device().end_frame());
        EXPECT_EQ(calls_of({"draw_entry"}).size(), c.draws ? 1u : 0u) << c.kind << " " << c.mode;
    }
}

// Both effect items are put in place and post-processing is switched on first, so a count of 0
// means the frame removed them and made no new ones.
TEST_F(RenderCoreTest, StillframeModeDrawsOnlyTheOverlayAndRemovesTheEffectItems) {
    add_context("a", {{1, 1.0f}});
    overlay.still_frames.create_image(RenderCore::kBloomItem);
    overlay.still_frames.create_image(RenderCore::kDepthOfFieldItem);
    cameras.mode = RenderCameraSource::kStillframeMode;
    core().set_post_processing(true);

    ASSERT_TRUE(core().render_frame());

    EXPECT_EQ(calls_of({"draw_entry", "overlay"}), (std::vector<std::string>{"overlay(1)", "overlay(0)"}));
    // No context update ran: nothing was posted.
    EXPECT_TRUE(core().registry().list(1).buckets().empty());
    EXPECT_EQ(overlay.still_frames.count(), 0);
}

TEST_F(RenderCoreTest, WithoutACameraOnlyTheFrameTheOverlayAndTheCounterRun) {
    add_context("a", {{1, 1.0f}});
    // The context stays registered, so the missing draw_entry is due to the camera and not to an
    // empty scene.
    cameras.has_camera = false;

    ASSERT_TRUE(core().render_frame());

    EXPECT_EQ(calls_of({"begin_scene", "draw_entry", "overlay"}),
              (std::vector<std::string>{"begin_scene()", "overlay(1)", "overlay(0)"}));
    EXPECT_EQ(core().frame_counter(), 1);
}

// The counter runs from 0 to 999: the 999th frame leaves it at 999 and the 1000th brings it back
// to 0.
TEST_F(RenderCoreTest, FrameCounterWrapsAfterNineHundredNinetyNine) {
    recorder().set_enabled(false);
    cameras.has_camera = false;
    for (int32_t frame = 0; frame < 999; ++frame) {
        ASSERT_TRUE(core().render_frame());
        ASSERT_TRUE(device().end_frame());
    }
    EXPECT_EQ(core().frame_counter(), 999);
    ASSERT_TRUE(core().render_frame());
    EXPECT_EQ(core().frame_counter(), 0);
}

TEST_F(RenderCoreTest, ModelCacheTicksFirstThenAfterFiveSecondsOrWhenTheClockGoesBack) {
    cameras.has_camera = false;
    struct Step {
        double now;
        double tick;
    };
    // The times 14 and 15 are 4 and 5 seconds after the tick at 10 and leave it alone, so the gap
    // must exceed five seconds; 15.5 does and becomes the new tick. 12 lies before 15.5 and ticks
    // at once, where waiting for the gap would hold the cache until after 20.5.
    const Step steps[] = {{10.0, 10.0}, {14.0, 10.0}, {15.0, 10.0}, {15.5, 15.5}, {12.0, 12.0}};
    for (const Step& step : steps) {
        clocks.real_clock.time = step.now;
        core().render_frame();
        device().end_frame();
        EXPECT_EQ(core().last_model_cache_tick(), step.tick) << step.now;
    }
}

TEST_F(RenderCoreTest, FailedEffectsSwitchOffAndTheNextFrameRunsNone) {
    VideoSettings& video = device().current_mode();
    video.pp_bloom = VideoSettings::kYes;
    video.pp_depth = VideoSettings::kYes;
    core().set_post_processing(true);
    const std::vector<std::string> steps = {"clear", "end_scene", "begin_scene"};

    // No HDR targets are allocated: the back buffer cannot be captured.
    ASSERT_TRUE(core().render_frame());
    EXPECT_EQ(logged(), (std::vector<std::string>{"Failed Post-processing effects disabled"}));
    // The failure is written into the video mode itself, which is how later frames find both
    // effects off.
    EXPECT_EQ(video.pp_bloom, VideoSettings::kNo);
    EXPECT_EQ(video.pp_depth, VideoSettings::kNo);
    const std::vector<std::string> first = calls_of(steps);
    // The three calls skipped below are the begin_scene and the two colour clears. The size is
    // asserted because begin() + 3 would run past the end of a shorter vector.
    ASSERT_GE(first.size(), 6u);
    // The depth-only clear of the depth of field, then the effects between the scenes.
    EXPECT_EQ(std::vector<std::string>(first.begin() + 3, first.end()),
              (std::vector<std::string>{"clear(0, null, 2, 0, 1, 0)", "end_scene()", "begin_scene()"}));
    ASSERT_TRUE(device().end_frame());

    recorder().clear();
    ASSERT_TRUE(core().render_frame());
    // One clear fewer than before, as depth of field is off. end_frame has not run yet, so the
    // single end_scene comes from inside render_frame: the scene is still split while
    // post-processing is on, but no effect fails and the log keeps its one line.
    EXPECT_EQ(calls_of({"clear"}).size(), 2u);
    EXPECT_EQ(calls_of({"end_scene"}).size(), 1u);
    EXPECT_EQ(logged().size(), 1u);
}

// Three records have to agree: the core's own flag, the buffer being held and the bit in the
// overlay's flags.
TEST_F(RenderCoreTest, DeallocateAndAllocateRenderObjectsTrackTheStillFrameBuffer) {
    ASSERT_TRUE(core().allocate_render_objects());
    EXPECT_TRUE(core().objects_allocated());
    EXPECT_TRUE(core().still_frame_buffer().held());
    EXPECT_TRUE(overlay.flags & OverlayOwner::kStillFrameBufferAllocated);

    core().allocate_render_objects();
    EXPECT_EQ(logged(), (std::vector<std::string>{"Can't allocate stillframe twice"}));

    core().deallocate();
    EXPECT_FALSE(core().objects_allocated());
    EXPECT_FALSE(core().still_frame_buffer().held());
    EXPECT_FALSE(overlay.flags & OverlayOwner::kStillFrameBufferAllocated);
    // The next frame allocates them again.
    ASSERT_TRUE(core().render_frame());
    EXPECT_TRUE(core().objects_allocated());
    EXPECT_TRUE(core().still_frame_buffer().held());
}

// show_splash runs a complete frame, end_scene and present included, so no end_frame follows. It
// draws overlay(0) alone, and its item is gone afterwards while the still frame buffer stays
// allocated.
TEST_F(RenderCoreTest, SplashDrawsOneProgressFrameAndLeavesNoItem) {
    EXPECT_TRUE(core().show_splash());

    EXPECT_EQ(calls_of({"begin_scene", "overlay", "end_scene", "present"}),
              (std::vector<std::string>{"begin_scene()", "overlay(0)", "end_scene()",
                                        "present([0 0 640 640], null, null)"}));
    EXPECT_EQ(overlay.still_frames.find("splash"), nullptr);
    EXPECT_TRUE(overlay.flags & OverlayOwner::kStillFrameBufferAllocated);
}

TEST(RenderCoreModes, KindByModeFollowsTheTable) {
    // Indexed by mode, so the entries and the loop bound of 13 go together. Entry 9 is 7, the
    // screen kind.
    const int32_t kinds[] = {2, 4, 4, 4, 6, 0, 1, 1, 2, 7, 8, 9, 5};
    for (int32_t mode = 0; mode < 13; ++mode) EXPECT_EQ(RenderCore::kind_for_mode(mode), kinds[mode]) << mode;
    EXPECT_FALSE(RenderCore::mode_draws_3d(RenderCameraSource::kStillframeMode));
    EXPECT_TRUE(RenderCore::mode_draws_3d(RenderCameraSource::kCameraStackMode));
}

}  // namespace
