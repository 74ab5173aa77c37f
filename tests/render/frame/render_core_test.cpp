/*
 * Checks the render core as a whole: the frame, the effects, the splash, the allocation of its
 * objects, the textures and the shaders. Most tests set up contexts, a camera and video settings,
 * run render_frame() and compare the calls the recorder noted, in order. Where the frame is to be
 * completed, the device's end_frame() follows. The shader tests load a package first, and then
 * read back what the device and the state cache hold.
 */
#include "core/render/frame/render_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core_host.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/vertex_format.h"
#include "core/render/shaders/shader_set.h"
#include "shader_package/shader_package.h"
#include "support/content_folder.h"
#include "support/image_fixtures.h"
#include "support/render_core_fixture.h"
#include "support/texture_doubles.h"

namespace {

// Passed to calls_of(), which picks these calls out of the recording; the expected lists are in
// the order recorded.
const std::vector<std::string> kFrameSteps = {"begin_scene", "set_viewport", "clear",  "draw_entry",
                                              "overlay",     "end_scene",    "present"};

TEST_F(RenderCoreTest, FrameClearsDrawsBothListsAndTheOverlayThenPresents) {
    // Instances 0 and 1 go to list 1, 2 and 3 to list 0, posted out of order.
    add_context("a", {{1, 3.0f}, {1, 1.0f}, {0, 2.0f}, {0, 5.0f}});

    // The distances decide the order. List 1 has instance 0 at 3 and instance 1 at 1, so nearest
    // first gives 1, 0. List 0 has instance 2 at 2 and instance 3 at 5, so farthest first gives 3,
    // 2.
    ASSERT_TRUE(core().render_frame());
    ASSERT_TRUE(device().end_frame());

    // The two clear colours are 0xE5000000 and 0xE5FFFFFF, and 0xE5 is 229. The second viewport
    // starts at (640 - 512) / 2 = 64.
    EXPECT_EQ(calls_of(kFrameSteps), (std::vector<std::string>{
                                         "begin_scene()",
                                         "set_viewport(0, 0, 640, 640, 0, 1)",
                                         // Black, then the fog colour (white), both at alpha 229.
                                         "clear(0, null, 7, 3841982464, 1, 0)",
                                         // 640 / 1.25 = 512 rows, centred.
                                         "set_viewport(0, 64, 640, 512, 0, 1)",
                                         "clear(0, null, 7, 3858759679, 1, 0)",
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
    // A frame that could not begin is not counted.
    EXPECT_EQ(core().frame_counter(), 0);
    // Contexts can be created again before the next frame.
    RenderObjectLink link(core().registry(), "late");
    // Creating a context is what a registry left locked would prevent, so this tries it rather
    // than relying on the flag alone.
    std::unique_ptr<ObjectContext> context = std::make_unique<MarkingContext>("late");
    EXPECT_TRUE(link.create(context));
    link.release();
}

TEST_F(RenderCoreTest, CameraKindDecidesWhetherTheListsAreDrawn) {
    struct Case {
        // CAMERA_KIND_FOLLOW_MODE is no kind of its own: the kind is then worked out from the
        // mode. Other values are taken as they are.
        int32_t kind;
        int32_t mode;
        bool draws;
    };
    const Case cases[] = {
        {0, 0, true},
        {CAMERA_KIND_SCREEN, 0, false},
        // Mode 9 gives the screen kind, mode 0 kind 2.
        {CAMERA_KIND_FOLLOW_MODE, 9, false},
        {CAMERA_KIND_FOLLOW_MODE, 0, true},
    };
    add_context("a", {{1, 1.0f}});
    for (const Case& c : cases) {
        cameras.camera.camera_kind = c.kind;
        cameras.mode = c.mode;
        // Each row counts only its own frame's draws: the one entry posted gives 1 or 0.
        recorder().clear();
        ASSERT_TRUE(core().render_frame());
        ASSERT_TRUE(device().end_frame());
        EXPECT_EQ(calls_of({"draw_entry"}).size(), c.draws ? 1u : 0u) << c.kind << " " << c.mode;
    }
}

TEST_F(RenderCoreTest, ActiveContextsDrawTheirScreensOverTheSceneAndUnderTheOverlay) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t mode;
        bool has_camera;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"scene", 0, 0, true, {"draw_entry(a 0)", "draw_screen(a)", "overlay(1)", "overlay(0)"}},
        {"screen camera", CAMERA_KIND_SCREEN, 0, true, {"draw_screen(a)", "overlay(1)", "overlay(0)"}},
        {"2D mode",
         CAMERA_KIND_FOLLOW_MODE,
         kCameraMode2d,
         true,
         {"draw_screen(a)", "overlay(1)", "overlay(0)"}},
        // No context is updated: none knows whether it is active.
        {"still frames", 0, kCameraModeStillframe, true, {"overlay(1)", "overlay(0)"}},
        {"no camera", 0, 0, false, {"overlay(1)", "overlay(0)"}},
    };
    add_context("a", {{1, 1.0f}});
    // An inactive context beside the active one: "draw_screen(idle)" is in none of the expected
    // lists.
    add_context("idle", {}).active = false;
    for (const Case& c : cases) {
        cameras.camera.camera_kind = c.kind;
        cameras.mode = c.mode;
        cameras.has_camera = c.has_camera;
        recorder().clear();
        ASSERT_TRUE(core().render_frame());
        ASSERT_TRUE(device().end_frame());
        // Compares the steps in order, so a screen drawn before the scene or after the overlay
        // fails too.
        EXPECT_EQ(calls_of({"draw_entry", "draw_screen", "overlay"}), c.steps) << c.name;
    }
}

TEST_F(RenderCoreTest, StillframeModeDrawsOnlyTheOverlayAndRemovesTheEffectItems) {
    add_context("a", {{1, 1.0f}});
    // Put there by hand, as items left over from an earlier frame with effects.
    overlay.create_item(RenderCore::kBloomItem);
    overlay.create_item(RenderCore::kDepthOfFieldItem);
    cameras.mode = kCameraModeStillframe;
    // Switched on, so that it is the still-frame mode which removes the items and not the switch.
    core().set_post_processing(true);

    ASSERT_TRUE(core().render_frame());

    EXPECT_EQ(calls_of({"draw_entry", "overlay"}), (std::vector<std::string>{"overlay(1)", "overlay(0)"}));
    // No context update ran: nothing was posted.
    EXPECT_TRUE(core().registry().list(1).buckets().empty());
    EXPECT_TRUE(overlay.items.empty());
}

// The depth of field's factor comes with the scene's colours: the frame draws
// the scene once, with no depth-only clear, no alpha-only pass over all the
// contexts and no alpha-only colour mask.
TEST_F(RenderCoreTest, DepthOfFieldDrawsTheSceneOnceWithoutADepthPass) {
    add_context("a", {{1, 1.0f}});
    VideoSettings& video = device().current_mode();
    // Only the depth of field is asked for here; with the effects switched on below, this is the
    // frame in which a second drawing of the scene would show.
    video.pp_depth = VideoSettings::kYes;
    core().set_post_processing(true);

    ASSERT_TRUE(core().render_frame());

    EXPECT_EQ(calls_of({"draw_entry", "draw_all"}), (std::vector<std::string>{"draw_entry(a 0)"}));
    // The text is that of a clear of depth alone; the frame's ordinary clears have 7 in that
    // place.
    for (const std::string& clear : calls_of({"clear"})) EXPECT_NE(clear, "clear(0, null, 2, 0, 1, 0)");
    for (const std::string& state : calls_of({"set_render_state"}))
        EXPECT_NE(state, "set_render_state(168, 8)");
    // The pass flag must not stay set once the frame is drawn.
    EXPECT_FALSE(core().blur_factor_pass());
}

// A 2D screen is its own picture: with the effects on, none runs over it and
// the items of the 3D frame's effects go.
TEST_F(RenderCoreTest, ScreenCameraRunsNoEffectsAndRemovesTheirItems) {
    add_context("a", {{1, 1.0f}});
    overlay.create_item(RenderCore::kBloomItem);
    overlay.create_item(RenderCore::kDepthOfFieldItem);
    VideoSettings& video = device().current_mode();
    video.pp_bloom = VideoSettings::kYes;
    video.pp_depth = VideoSettings::kYes;
    // The camera leaves its kind to the mode, and the 2D mode gives the screen kind.
    cameras.mode = kCameraMode2d;
    cameras.camera.camera_kind = CAMERA_KIND_FOLLOW_MODE;
    core().set_post_processing(true);

    ASSERT_TRUE(core().render_frame());

    // The device's end_frame() has not run yet, so an end_scene here would come from the effects,
    // which end the scene to work on its picture.
    EXPECT_TRUE(calls_of({"end_scene", "draw_all"}).empty());
    EXPECT_TRUE(overlay.items.empty());
    // The effects were passed over, not tried and failed: the setting stays on and nothing is
    // logged. A failure would switch it off.
    EXPECT_EQ(video.pp_bloom, VideoSettings::kYes);
    EXPECT_TRUE(logged().empty());
}

TEST_F(RenderCoreTest, WithoutACameraOnlyTheFrameTheOverlayAndTheCounterRun) {
    add_context("a", {{1, 1.0f}});
    cameras.has_camera = false;

    ASSERT_TRUE(core().render_frame());

    EXPECT_EQ(calls_of({"begin_scene", "draw_entry", "overlay"}),
              (std::vector<std::string>{"begin_scene()", "overlay(1)", "overlay(0)"}));
    // The frame counts even though no scene was drawn.
    EXPECT_EQ(core().frame_counter(), 1);
}

TEST_F(RenderCoreTest, FrameCounterWrapsAfterNineHundredNinetyNine) {
    // Nothing here reads the calls, and a thousand frames would pile them up in the recorder.
    recorder().set_enabled(false);
    cameras.has_camera = false;
    // The counter goes from 0 to 999 in 999 frames; the thousandth takes it back to 0, so it never
    // shows 1000.
    for (int32_t frame = 0; frame < 999; ++frame) {
        ASSERT_TRUE(core().render_frame());
        ASSERT_TRUE(device().end_frame());
    }
    EXPECT_EQ(core().frame_counter(), 999);
    ASSERT_TRUE(core().render_frame());
    EXPECT_EQ(core().frame_counter(), 0);
}

// A frame nobody sees prepares the scene and places its objects as a drawn
// one does, and draws nothing; the next drawn frame draws as ever.
TEST_F(RenderCoreTest, AnUnseenFramePreparesTheSceneAndDrawsNothing) {
    // Counts the scene preparations and shadow passes the core asks for. The view comes from the
    // fixture's camera source, so a change to cameras.mode below reaches the core through this
    // host.
    struct Host : RenderCoreHost {
        explicit Host(TestCameraSource& cameras) : cameras(cameras) {}
        RenderView current_view() override { return cameras.current_view(); }
        void prepare_scene_render(const CurrentTime&) override { ++prepared; }
        void render_shadow_splits(const RenderView&) override { ++shadow_splits; }
        void mark_scene_objects(uint32_t) override {}
        const char* current_scene_name() override { return ""; }
        TestCameraSource& cameras;
        int prepared = 0;
        int shadow_splits = 0;
    } host(cameras);
    ScopedInstance<RenderCoreHost> installed_host(&host);
    MarkingContext& context = add_context("a", {{1, 1.0f}, {0, 2.0f}});

    core().prepare_unseen_frame();
    EXPECT_EQ(host.prepared, 1);
    // The update is what places the objects, so an unseen frame must run it once, as a drawn one
    // does.
    EXPECT_EQ(context.updates, 1);
    EXPECT_EQ(host.shadow_splits, 0);
    EXPECT_TRUE(calls_of(kFrameSteps).empty());
    EXPECT_TRUE(calls_of({"draw_screen", "draw_all"}).empty());
    // The update has run, and the registry must be open again although no drawing followed.
    EXPECT_FALSE(core().registry().locked());
    // An unseen frame leaves the counter alone.
    EXPECT_EQ(core().frame_counter(), 0);

    // A still frame prepares no scene, unseen as drawn.
    cameras.mode = kCameraModeStillframe;
    core().prepare_unseen_frame();
    // Still 1 from the first call.
    EXPECT_EQ(host.prepared, 1);

    cameras.mode = 0;
    ASSERT_TRUE(core().render_frame());
    ASSERT_TRUE(device().end_frame());
    // One more preparation, and the first shadow pass: only the drawn frame renders the shadow
    // splits.
    EXPECT_EQ(host.prepared, 2);
    EXPECT_EQ(host.shadow_splits, 1);
    EXPECT_EQ(calls_of({"draw_entry"}).size(), 2u);
    EXPECT_EQ(calls_of({"present"}).size(), 1u);
}

TEST_F(RenderCoreTest, ModelCacheTicksFirstThenAfterFiveSecondsOrWhenTheClockGoesBack) {
    cameras.has_camera = false;
    struct Step {
        double now;
        double tick;
    };
    // The first frame ticks at 10. At 14 and at 15 no more than 5 seconds have passed, and exactly
    // 5 is not enough; 15.5 is 5.5 later and ticks. At 12 the clock is behind the last tick, so it
    // ticks at once and counts from there.
    const Step steps[] = {{10.0, 10.0}, {14.0, 10.0}, {15.0, 10.0}, {15.5, 15.5}, {12.0, 12.0}};
    for (const Step& step : steps) {
        clocks.real_clock.time = step.now;
        // The tick belongs to the frame itself and needs no camera.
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

    // The HDR targets are sized but hold no texture: the back buffer cannot be captured.
    ASSERT_TRUE(core().render_frame());
    EXPECT_EQ(logged(), (std::vector<std::string>{"First allocate down texture, then render",
                                                  "Failed Post-processing effects disabled"}));
    EXPECT_EQ(video.pp_bloom, VideoSettings::kNo);
    EXPECT_EQ(video.pp_depth, VideoSettings::kNo);
    const std::vector<std::string> first = calls_of(steps);
    // One begin_scene, two clears, then the end_scene and begin_scene around the effects make
    // five. Fatal, since the check below steps back two places from the end.
    ASSERT_GE(first.size(), 5u);
    // The effects between the scenes; the depth of field clears no depth of its own.
    EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
              (std::vector<std::string>{"end_scene()", "begin_scene()"}));
    EXPECT_EQ(calls_of({"clear"}).size(), 2u);
    // Ends the scene that was begun again after the effects, so the next frame can begin its own.
    ASSERT_TRUE(device().end_frame());

    recorder().clear();
    ASSERT_TRUE(core().render_frame());
    EXPECT_EQ(calls_of({"clear"}).size(), 2u);
    // Post-processing as a whole is still on and the scene is still ended once within
    // render_frame(), but with both effects off nothing is tried again.
    EXPECT_EQ(calls_of({"end_scene"}).size(), 1u);
    // The two lines are those of the first frame; the second adds none.
    EXPECT_EQ(logged().size(), 2u);
}

TEST_F(RenderCoreTest, DeallocateAndAllocateRenderObjectsTrackTheStillFrameBuffer) {
    ASSERT_TRUE(core().allocate_render_objects());
    EXPECT_TRUE(core().objects_allocated());
    EXPECT_TRUE(core().still_frame_buffer().held());
    EXPECT_TRUE(overlay.flags & RenderOverlay::kStillFrameBufferAllocated);

    // A second allocation while the buffer is held is refused with a log line, and must not
    // replace the buffer.
    core().allocate_render_objects();
    EXPECT_EQ(logged(), (std::vector<std::string>{"Can't allocate stillframe twice"}));

    core().deallocate();
    EXPECT_FALSE(core().objects_allocated());
    EXPECT_FALSE(core().still_frame_buffer().held());
    // The overlay's flag has to follow the buffer both ways, since it tells the overlay whether
    // the buffer is there.
    EXPECT_FALSE(overlay.flags & RenderOverlay::kStillFrameBufferAllocated);
    // The next frame allocates them again.
    ASSERT_TRUE(core().render_frame());
    EXPECT_TRUE(core().objects_allocated());
    EXPECT_TRUE(core().still_frame_buffer().held());
}

namespace {

// The splash file beside the executable, and an overlay that notes what the
// splash item's texture resolved to while it was drawn.
class RenderCoreSplashTest : public RenderCoreTest {
protected:
    class SplashOverlay : public MarkingOverlay {
    public:
        // The base class marks the pass in the recorder first. The texture is read here, during
        // the drawing, because the splash item is removed and its texture released before
        // show_splash() returns. Without an item or a handler, both notes stay as they were.
        void render_still_frames(int32_t pass) override {
            MarkingOverlay::render_still_frames(pass);
            Item* splash = item("splash");
            const TextureRef* texture = splash ? &splash->texture : nullptr;
            if (!texture || !texture->handler) return;
            drawn_texture = texture->handler->texture();
            drawn_name = texture->handler->name();
        }
        platform::BaseTexture* drawn_texture = nullptr;
        std::string drawn_name;
    };

    void SetUp() override {
        RenderCoreTest::SetUp();
        // Points the content paths at the test's folder, where write_file() puts the splash.
        set_content_paths(paths, engine_path());
    }

    GamePaths paths;
    ScopedInstance<GamePaths> installed_paths{&paths};
    SplashOverlay splash_overlay;
    // Installed after the fixture's own overlay, so the core draws to this one; the splash tests
    // therefore look at splash_overlay and not at overlay.
    ScopedInstance<RenderOverlay> installed_splash_overlay{&splash_overlay};
};

}  // namespace

TEST_F(RenderCoreSplashTest, SplashDrawsItsFileInOneProgressFrameAndLeavesNothingHeld) {
    store.parse("[game]\nsplash = splash_screen.png\n");
    // Sixteen bytes for 4 by 4 pixels, one byte each.
    write_file("splash_screen.png", encode_png(4, 4, 0, std::vector<uint8_t>(16, 200)));

    EXPECT_TRUE(core().show_splash());
    EXPECT_EQ(calls_of({"begin_scene", "overlay", "end_scene", "present"}),
              (std::vector<std::string>{"begin_scene()", "overlay(0)", "end_scene()",
                                        "present([0 0 640 640], null, null)"}));
    // Only shows that a texture was there. It has been released by now, so the pointer must not be
    // followed.
    EXPECT_NE(splash_overlay.drawn_texture, nullptr);
    // The handler is named after the file, without its extension.
    EXPECT_EQ(splash_overlay.drawn_name, "splash_screen");
    EXPECT_EQ(splash_overlay.find_item("splash"), nullptr);
    EXPECT_TRUE(splash_overlay.flags & RenderOverlay::kStillFrameBufferAllocated);
    // The handler stays registered; what must be gone is its reference and its texture.
    DXTextureHandler* splash =
        core().texture_manager().get_handler("splash_screen", DXTextureManager::kKindAnyFile, true);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->reference_count, 0);
    EXPECT_EQ(splash->texture(), nullptr);
    EXPECT_EQ(logged(), std::vector<std::string>{"Import external texture [splash_screen.png]."});
}

TEST_F(RenderCoreSplashTest, WithoutItsFileTheSplashIsSkipped) {
    // No splash is configured and no file written. The call still succeeds, draws no frame and
    // must not leave a handler behind for a texture that does not exist.
    const int32_t handlers = core().texture_manager().handler_count();
    EXPECT_TRUE(core().show_splash());
    EXPECT_TRUE(calls_of({"begin_scene", "overlay", "present"}).empty());
    EXPECT_EQ(core().texture_manager().handler_count(), handlers);
}

// Three vertices of plain geometry into the core's batch.
bool add_plain_triangle(RenderCore& core) {
    const Vector3 positions[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    const uint32_t color = 0xFFFFFFFFu;
    // One colour for all three positions. The batch only collects the vertices; they are drawn
    // when it is flushed.
    return core.dynamic_batch().add_triangles(nullptr, nullptr, positions, 3, &color, 1, nullptr, nullptr);
}

TEST_F(RenderCoreTest, ResetForLoadEmptiesTheBatchAndNothingStaysReady) {
    ASSERT_TRUE(core().allocate_render_objects());
    ASSERT_TRUE(add_plain_triangle(core()));
    DynamicBatch& batch = core().dynamic_batch();
    // Two flags go in, and one comes out: the reset drops the 2D mode and keeps the flush request.
    batch.flags |= DynamicBatch::k2dMode | DynamicBatch::kFlushRequest;
    // Empty repositories allocate at once and are ready.
    ASSERT_TRUE(core().model_data().allocate_all());
    ASSERT_TRUE(core().sprite_data().allocate_all());
    ASSERT_TRUE(core().particle_data().allocate_all());
    ASSERT_TRUE(core().scene_data().allocate_all());
    // Set by hand, so that the false found after the reset means something.
    core().texture_manager().set_allocated(true);

    core().reset_for_load();

    EXPECT_EQ(batch.start, 0);
    EXPECT_EQ(batch.end, 0);
    EXPECT_EQ(batch.kind, DynamicBatch::kKindNone);
    EXPECT_EQ(batch.flags, DynamicBatch::kFlushRequest);
    // The batch is emptied, but its vertex buffer is kept.
    EXPECT_TRUE(batch.vertex_buffer.held());
    EXPECT_FALSE(core().model_data().ready());
    EXPECT_FALSE(core().sprite_data().ready());
    EXPECT_FALSE(core().particle_data().ready());
    EXPECT_FALSE(core().scene_data().ready());
    EXPECT_FALSE(core().texture_manager().allocated());
    // The waiting triangle is thrown away, not flushed to the device.
    EXPECT_EQ(calls_of({"draw_primitive"}).size(), 0u);
}

TEST_F(RenderCoreTest, TextureOperationsGoThroughTheTextureManager) {
    DXTextureManager& textures = core().texture_manager();
    // The reference is taken before the handler is moved into the manager. It stays good because
    // the move passes on the pointer, not the object, and the manager keeps the handler from then
    // on.
    auto add = [&](const char* name, int32_t references, uint32_t use_flags) -> FakeTextureHandler& {
        auto handler = std::make_unique<FakeTextureHandler>(name, device().device());
        FakeTextureHandler& made = *handler;
        made.reference_count = references;
        made.use_flags = use_flags;
        EXPECT_TRUE(textures.register_handler(std::move(handler)));
        return made;
    };
    FakeTextureHandler& startup = add("startuploading", 0, 0);
    FakeTextureHandler& loading = add("loading", 0, 0);
    FakeTextureHandler& first = add("first", 1, DXTextureHandler::kUseFirstPass);
    FakeTextureHandler& later = add("later", 1, 0);
    FakeTextureHandler& idle = add("idle", 0, 0);

    // The first argument is the all flag. Without it, "first" is loaded for its first-pass flag,
    // and the two loading screens are loaded and put into the texture set although nothing
    // referred to them.
    ASSERT_TRUE(core().allocate_textures(false, false));
    EXPECT_TRUE(textures.allocated());
    EXPECT_NE(first.texture(), nullptr);
    EXPECT_EQ(later.texture(), nullptr) << "only the first-pass textures without the all flag";
    EXPECT_EQ(core().texture_set()[RenderTextureSet::kStartupLoading].handler, &startup);
    EXPECT_EQ(core().texture_set()[RenderTextureSet::kLoading].handler, &loading);
    EXPECT_NE(startup.texture(), nullptr);
    EXPECT_NE(loading.texture(), nullptr);
    ASSERT_TRUE(core().allocate_textures(true, false));
    EXPECT_NE(later.texture(), nullptr);
    EXPECT_EQ(startup.reference_count, 1) << "a held loading screen is not allocated again";

    // The per-frame update ages: an unreferenced texture gets its deadline.
    ASSERT_TRUE(idle.allocate());
    clocks.real_clock.time = 50.0;
    clocks.real_clock.delta = 1.0;
    core().update();
    // The deadline counts from the clock's present time, here 50, and not from the time of
    // loading.
    EXPECT_EQ(idle.release_deadline, 50.0 + DXTextureManager::kUnreferencedKeepTime);

    core().release_unreferenced();
    EXPECT_NE(idle.texture(), nullptr) << "loaded textures are left to ageing";
    // The manager counts as not allocated even though single textures are still loaded.
    EXPECT_FALSE(textures.allocated());

    core().deallocate();
    for (const FakeTextureHandler* handler : {&startup, &loading, &first, &later, &idle})
        EXPECT_EQ(handler->texture(), nullptr) << handler->name();
    // The set still refers to the two loading screens, so the test gives those references back.
    core().release_texture_refs(core().texture_set());
}

TEST_F(RenderCoreTest, ReleaseUnreferencedLeavesNoStreamIndicesOrShadersPending) {
    ASSERT_TRUE(core().allocate_render_objects());
    ASSERT_TRUE(add_plain_triangle(core()));
    RenderStateCache& cache = core().state_cache();
    ASSERT_TRUE(cache.set_vertex_stream(core().dynamic_batch().vertex_buffer));
    // Local to the test: an index buffer left pending in the cache would outlive its owner.
    GpuBuffer indices;
    ASSERT_TRUE(indices.allocate_index_buffer(3, *device().device()));
    ASSERT_TRUE(cache.set_indices(indices));
    // Makes sure there is a stream to drop, or the null checks below would prove nothing.
    ASSERT_NE(cache.vertex_buffer(), nullptr);

    core().release_unreferenced();

    EXPECT_EQ(cache.vertex_declaration(), kNoVertexFormat);
    EXPECT_EQ(cache.vertex_buffer(), nullptr);
    EXPECT_EQ(cache.vertex_stride(), 0u);
    EXPECT_EQ(cache.index_buffer(), nullptr);
    EXPECT_EQ(cache.vertex_shader(), nullptr);
    EXPECT_EQ(cache.pixel_shader(), nullptr);
}

// The render core with its shader set loaded from a complete shader package:
// "VS_SHADOWD" (vertex slot 16) with its fog boundaries at c4, the overlay
// pixel shaders with "vColorFog" at c0, "vColorMain" at c1 and "sDiffuseMap"
// at s0.
class RenderCoreShaderTest : public RenderCoreTest {
protected:
    // The order matters: the path and the package must be in place before init_device_objects(),
    // after which the shader set is expected to be loaded. The scene is begun by hand because
    // these tests draw without render_frame(), and the recorder is cleared last to drop the
    // setup's calls.
    void SetUp() override {
        RenderCoreTest::SetUp();
        installed_paths_.emplace(&paths_);
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        write_file("shaders.0050", shader_package_bytes(complete_shader_package_keys()));
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().allocate_render_objects());
        ASSERT_TRUE(shaders().loaded());
        ASSERT_TRUE(shaders().pixel_shader(kBlackWhite)->has_flag(ShaderObject::kLoaded));
        ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
        recorder().clear();
    }
    void TearDown() override {
        // Uninstalls the paths before the base teardown, while the object they point at still
        // exists.
        installed_paths_.reset();
        RenderCoreTest::TearDown();
    }

    static constexpr int32_t kShadowVertex = 16;
    static constexpr int32_t kBlackWhite = 26;
    static constexpr int32_t kBlackWhiteMask = 28;

    ShaderSet& shaders() { return *core().shader_set(); }
    // Reads one register of four floats back from the device, so the tests see what was sent and
    // not what the core meant to send.
    std::vector<float> pixel_constant(uint32_t index) {
        std::vector<float> value(4);
        device().device()->get_pixel_shader_constant_f(index, value.data(), 1);
        return value;
    }
    std::vector<float> vertex_constant(uint32_t index) {
        std::vector<float> value(4);
        device().device()->get_vertex_shader_constant_f(index, value.data(), 1);
        return value;
    }
    // The local reference ends with the call, so the pointer is only good for comparing with a
    // texture something else holds.
    platform::BaseTexture* device_texture(uint32_t stage) {
        platform::GfxRef<platform::BaseTexture> texture;
        device().device()->get_texture(stage, texture);
        return texture.get();
    }

private:
    GamePaths paths_;
    // Optional, because the paths are installed in SetUp() and not when the fixture is built, and
    // go again in TearDown().
    std::optional<ScopedInstance<GamePaths>> installed_paths_;
};

TEST_F(RenderCoreShaderTest, PlainBatchDrawsWithNoShaderAndLogsNothing) {
    shaders().set_vertex_shader(kShadowVertex);
    shaders().set_pixel_shader(kBlackWhite);
    core().apply_shaders_and_commit(false);
    // Makes sure a shader was really set, so that finding none after the flush shows the batch
    // cleared it.
    ASSERT_NE(core().state_cache().pixel_shader(), nullptr);

    ASSERT_TRUE(add_plain_triangle(core()));
    // The request draws at once here: the one draw call is counted straight after it.
    EXPECT_TRUE(core().dynamic_batch().request_flush());

    EXPECT_EQ(calls_of({"draw_primitive"}).size(), 1u);
    EXPECT_EQ(shaders().current_vertex(), nullptr);
    EXPECT_EQ(shaders().current_pixel(), nullptr);
    EXPECT_EQ(core().state_cache().vertex_shader(), nullptr);
    EXPECT_EQ(core().state_cache().pixel_shader(), nullptr);
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

// The shader set loads again from the package of the device's video mode:
// without shadows the shadowless one, and back; nothing of the old set stays
// current, in the set or in the state cache. A mode whose package is missing
// fails the load (logged) and leaves no shader half loaded.
TEST_F(RenderCoreShaderTest, ShadersLoadAgainFromThePackageOfTheVideoMode) {
    write_file("shadersNoShadows.0050", shader_package_bytes(complete_shader_package_keys()));
    const auto package_name = [] {
        return std::string(GamePaths::instance()->get(GamePaths::kShaderPackageName));
    };
    VideoSettings& mode = device().current_mode();
    // Off, on and off again covers both changes of package, starting from the one with shadows
    // that the setup loaded.
    for (const int32_t shadows : {VideoSettings::kNo, VideoSettings::kYes, VideoSettings::kNo}) {
        SCOPED_TRACE(shadows);
        // Chosen anew each time round, since the reload before left no shader current.
        shaders().set_vertex_shader(kShadowVertex);
        shaders().set_pixel_shader(kBlackWhite);
        core().apply_shaders_and_commit(false);
        ASSERT_NE(core().state_cache().pixel_shader(), nullptr);
        mode.shadows = shadows;
        ASSERT_TRUE(core().reload_shaders());
        EXPECT_EQ(package_name(), shadows == VideoSettings::kNo ? "shadersNoShadows.0050" : "shaders.0050");
        EXPECT_TRUE(shaders().pixel_shader(kBlackWhite)->has_flag(ShaderObject::kLoaded));
        EXPECT_EQ(shaders().current_pixel(), nullptr);
        EXPECT_EQ(core().state_cache().pixel_shader(), nullptr);
    }
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());

    // The shadowless package is the one loaded at this point, so asking for shadows needs the file
    // just removed.
    ASSERT_TRUE(std::filesystem::remove(os_path("shaders.0050")));
    mode.shadows = VideoSettings::kYes;
    EXPECT_FALSE(core().reload_shaders());
    EXPECT_FALSE(shaders().pixel_shader(kBlackWhite)->has_flag(ShaderObject::kLoaded));
    EXPECT_TRUE(log.contains("Fail to load shaders data package at [" + engine_path("shaders.0050") + "]"));
}

TEST_F(RenderCoreShaderTest, PassFogReachesTheShadersInTheSameCommit) {
    shaders().set_vertex_shader(kShadowVertex);
    shaders().set_pixel_shader(kBlackWhite);
    PassState& pass = core().pass_state();
    pass.fog_mode = PassState::kFogLinear;
    pass.fog_start = 10.0f;
    pass.fog_end = 20.0f;
    pass.fog_color = {1.0f, 0.5f, 0.0f};

    core().apply_shaders_and_commit(false);

    const std::vector<float> boundaries = vertex_constant(4);
    // The boundaries are end / (end - start) = 20 / 10 = 2 and 1 / (end - start) = 0.1. The fog
    // factor 2 - 0.1 * distance is then 1 at the start, 10, and 0 at the end, 20.
    EXPECT_FLOAT_EQ(boundaries[0], 2.0f);
    EXPECT_FLOAT_EQ(boundaries[1], 0.1f);
    const std::vector<float> fog = pixel_constant(0);
    EXPECT_EQ(fog[0], 1.0f);
    EXPECT_EQ(fog[1], 0.5f);
    EXPECT_EQ(fog[2], 0.0f);
}

TEST_F(RenderCoreShaderTest, ShadersGoUpWithAPixelShaderAndAVertexShaderOrForce) {
    struct Case {
        bool vertex;
        bool pixel;
        bool force;
        bool sent;
    };
    // A pixel shader is needed in every case. Force makes up for a missing vertex shader, as in
    // the third row, but not for a missing pixel shader, as in the fourth.
    const Case cases[] = {
        {true, true, false, true},  {false, true, false, false}, {false, true, true, true},
        {true, false, true, false}, {true, false, false, false},
    };
    RenderStateCache& cache = core().state_cache();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertex << c.pixel << c.force);
        // Leaves nothing of the row before in the set or the cache, where it would pass for a
        // shader just sent.
        core().clear_shaders();
        if (c.vertex) shaders().set_vertex_shader(kShadowVertex);
        if (c.pixel) shaders().set_pixel_shader(kBlackWhite);

        core().apply_shaders_and_commit(c.force);

        // In the third row the shaders are sent but no vertex shader was chosen, so the cache must
        // still hold none.
        EXPECT_EQ(cache.vertex_shader() != nullptr, c.sent && c.vertex);
        EXPECT_EQ(cache.pixel_shader() != nullptr, c.sent && c.pixel);
    }
}

TEST_F(RenderCoreShaderTest, OverlayShaderTakesItsParameterAndBothTextures) {
    FakeTextureHandler image("image", device().device());
    FakeTextureHandler mask("mask", device().device());
    ASSERT_TRUE(image.allocate());
    ASSERT_TRUE(mask.allocate());
    TextureRef first;
    TextureRef second;
    first.in_use = second.in_use = 1;
    first.handler = &image;
    second.handler = &mask;
    // The mask's sampler, as a masked overlay shader declares it.
    ShaderObject& shader = *shaders().pixel_shader(kBlackWhiteMask);
    // Ties the name to sampler 3, which is why the mask is looked for at stage 3 below while the
    // image is at stage 0.
    shader.bind_constant("sLightMap", platform::ParameterClass::object, platform::ParameterType::sampler2d, 1,
                         3, platform::ConstantHandle::none);
    BatchTextureState state;
    state.first = &first;
    state.second = &second;
    state.mode = 1;
    state.parameter = 0.75f;

    ASSERT_TRUE(core().set_overlay_shader(kBlackWhiteMask, 0.75f, state));
    core().apply_shaders_and_commit(true);

    EXPECT_EQ(shaders().current_pixel(), &shader);
    EXPECT_EQ(core().state_cache().pixel_shader(), shader.pixel_shader());
    // The parameter goes into the first component of "vColorMain", and the other three are zero.
    EXPECT_EQ(pixel_constant(1), (std::vector<float>{0.75f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(device_texture(0), image.texture());
    EXPECT_EQ(device_texture(3), mask.texture());
    // The handlers are locals of this test, so the references let go of them before everything
    // goes out of scope.
    first.handler = second.handler = nullptr;
}

// A static question about the mode alone, so it needs neither a core nor the fixture.
TEST(RenderCoreModes, OnlyTheStillframeModeSkipsThe3dPasses) {
    EXPECT_FALSE(RenderCore::mode_draws_3d(kCameraModeStillframe));
    EXPECT_TRUE(RenderCore::mode_draws_3d(kCameraStackMode));
}

}  // namespace
