/*
 * Checks the save-game screenshot: its size and pixels, its failures, the camera steps around it
 * and the still frames over it. Each test calls export_screenshot(), which draws into the target
 * held in the kSaveScreenshot slot and copies the result into an ImageBuffer. The tests steer it
 * through the target's renderable switch, the camera source and the overlay's flags, then read the
 * outcome from the image, the log and the call recorder.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/screenshot_camera.h"
#include "platform/gfx/gfx_environment.h"
#include "support/render_core_fixture.h"

namespace {

class RenderCoreScreenshotTest : public RenderCoreTest {
protected:
    // The picture size is set before the target is readied. If the target cannot be made, the
    // fatal assertion here keeps the test body from running.
    void SetUp() override {
        RenderCoreTest::SetUp();
        core().texture_manager().create_procedural_textures();
        core().set_screenshot_size(200, 150);
        ASSERT_TRUE(core().allocate_screenshot_target());
    }

    // Null when the slot is empty or holds another kind of handler. It is looked up on each call,
    // so it follows a slot that was released and filled again.
    ProcScreenShotExport* target() {
        return dynamic_cast<ProcScreenShotExport*>(
            core().texture_set()[RenderTextureSet::kSaveScreenshot].handler);
    }
};

}  // namespace

TEST_F(RenderCoreScreenshotTest, ScreenshotIsTheRenderedViewAtTheScreenshotSize) {
    // The target loads at its first screenshot.
    ASSERT_NE(target(), nullptr);
    // Alpha FF, red 33, green 66, blue 99. The three colours differ, so channels in the wrong
    // order would show in the bytes below.
    core().target_clear_color = 0xFF336699u;

    ImageBuffer image;
    ASSERT_TRUE(core().export_screenshot(image, false));

    ASSERT_EQ(image.width(), 200);
    ASSERT_EQ(image.height(), 150);
    ASSERT_EQ(image.bytes_per_pixel(), 3);
    // Blue, green, red, in the last pixel as in the first.
    for (const uint8_t* pixel : {image.pixels(), image.pixels() + image.row_size() * 149 + 3 * 199}) {
        EXPECT_EQ(pixel[0], 0x99);
        EXPECT_EQ(pixel[1], 0x66);
        EXPECT_EQ(pixel[2], 0x33);
    }
    EXPECT_TRUE(log.contains("Generate screen shot for save game"));
    // Drawn into the target, then the device's own target put back.
    EXPECT_EQ(calls_of({"set_render_target"}).size(), 2u);
}

// A picture that was not rendered is never saved as success. The cases run in
// order on one core: a target that refuses, then one that cannot be made.
TEST_F(RenderCoreScreenshotTest, ScreenshotThatCannotBeRenderedFails) {
    enum Prepare { kUnmade, kRefusing };
    struct Case {
        const char* name;
        Prepare prepare;
        // Null when the case does not check the log.
        const char* logged;
    } cases[] = {
        {"refused", kRefusing, nullptr},
        {"cannot be made", kUnmade, "Can't render screenshot: RT texture [procsavescreenshot] not allocated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare == kUnmade) {
            // Drops the target the refusing case had loaded. The new one has no texture yet, so
            // the export must create it and runs into the failure set up below.
            core().texture_set()[RenderTextureSet::kSaveScreenshot].release(true);
            ASSERT_TRUE(core().allocate_screenshot_target());
            ASSERT_NE(target(), nullptr);
            target()->renderable = true;
            // Set only after the target's handler is made, so that the failure falls on the
            // texture. This is the last case, so failures left over reach no other.
            platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                                  platform::kErrOutOfVideoMemory);
        }
        if (c.prepare == kRefusing) {
            // Loaded first, so that the refusal comes from the switch and not from a missing
            // texture.
            ASSERT_TRUE(target()->allocate());
            target()->renderable = false;
        }
        // The log keeps the lines of earlier cases; the count taken here separates those this
        // export adds.
        const std::vector<std::string> before = logged();
        ImageBuffer image;
        // Gives the caller's image a size of its own: a failed export must leave it at 4 and not
        // resize it to 200.
        ASSERT_TRUE(image.set_size(false, 4, 4));
        EXPECT_FALSE(core().export_screenshot(image, true));
        EXPECT_EQ(image.width(), 4);
        const std::vector<std::string> after = logged();
        ASSERT_GE(after.size(), before.size());
        const std::vector<std::string> added(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                             after.end());
        if (c.logged) {
            // Two lines at least, so that the first and the last are different ones. Lines between
            // them are not checked.
            ASSERT_GE(added.size(), 2u);
            EXPECT_EQ(added.front(), "Generate screen shot for save game");
            EXPECT_EQ(added.back(), c.logged);
        }
    }
}

namespace {

// Marks the camera's steps around the picture in the call recorder.
class MarkingScreenshotCamera : public ScreenshotCamera {
public:
    // The marks land in the same recorder as the device calls, which lets one list show the order
    // between camera and drawing.
    void begin_screenshot() override { mark_frame_step("camera_begin", ""); }
    void end_screenshot(int32_t mode) override { mark_frame_step("camera_end", std::to_string(mode)); }
    bool shows_screen() override { return screen; }

    bool screen = false;
};

}  // namespace

// The camera is readied before the picture and put back after, whatever the
// drawing gives; a scene showing a 2D screen draws no scene objects; the
// active contexts' screens lie over the scene.
TEST_F(RenderCoreScreenshotTest, CameraIsReadiedAroundThePictureAndPutBack) {
    MarkingScreenshotCamera camera;
    // Declared after the camera, so it is uninstalled before the camera is destroyed.
    ScopedInstance<ScreenshotCamera> installed{&camera};
    add_context("crate", {{1, 1.0f}});
    // Comes back as "camera_end(3)", which shows that the current mode is handed to
    // end_screenshot().
    cameras.mode = 3;
    struct Case {
        const char* name;
        bool has_camera;
        bool screen;
        bool refusing;
        bool result;
        std::vector<std::string> steps;
    } cases[] = {
        {"scene",
         true,
         false,
         false,
         true,
         {"camera_begin()", "set_render_target", "draw_entry(crate 0)", "draw_screen(crate)",
          "set_render_target", "camera_end(3)"}},
        {"2D screen",
         true,
         true,
         false,
         true,
         {"camera_begin()", "set_render_target", "draw_screen(crate)", "set_render_target", "camera_end(3)"}},
        {"refused target", true, false, true, false, {"camera_begin()", "camera_end(3)"}},
        {"no camera", false, false, false, true, {"set_render_target", "set_render_target"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cameras.has_camera = c.has_camera;
        camera.screen = c.screen;
        // Loading happens before the recorder is cleared, so none of its calls mix with the
        // picture's steps.
        if (!target()->texture()) {
            ASSERT_TRUE(target()->allocate());
        }
        // Set for every case, since the refusing one would otherwise leave the target refusing for
        // the next.
        target()->renderable = !c.refusing;
        recorder().clear();
        ImageBuffer image;
        EXPECT_EQ(core().export_screenshot(image, false), c.result);
        std::vector<std::string> steps;
        for (const platform::GfxCall& call : recorder().calls()) {
            // Taken by name alone, so its arguments are not compared; the other steps keep theirs.
            if (call.name == "set_render_target")
                steps.push_back(call.name);
            else if (call.name == "camera_begin" || call.name == "camera_end" || call.name == "draw_entry" ||
                     call.name == "draw_screen")
                steps.push_back(call.text());
        }
        EXPECT_EQ(steps, c.steps);
        // The image starts empty, and a refused picture leaves it at width 0.
        EXPECT_EQ(image.width(), c.result ? 200 : 0);
    }
}

// The still frames are drawn over the picture only while they are shown,
// whether asked for or drawn for want of a camera.
TEST_F(RenderCoreScreenshotTest, StillFramesAreDrawnOverThePictureOnlyWhileShown) {
    struct Case {
        bool shown;
        bool has_camera;
        bool always_draw_overlay;
        // Two when the frames are shown and either the overlay is asked for or there is no camera,
        // else none. The last row is shown with a camera but not asked for, and gives 0.
        size_t passes;
    } cases[] = {
        {true, true, true, 2},    {false, true, true, 0}, {true, false, false, 2},
        {false, false, false, 0}, {true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.shown << ", camera " << c.has_camera << ", asked "
                                        << c.always_draw_overlay);
        if (c.shown)
            overlay.flags |= RenderOverlay::kStillFramesShown;
        else
            overlay.flags &= ~RenderOverlay::kStillFramesShown;
        cameras.has_camera = c.has_camera;
        recorder().clear();
        ImageBuffer image;
        EXPECT_TRUE(core().export_screenshot(image, c.always_draw_overlay));
        EXPECT_EQ(recorder().count("overlay"), c.passes);
    }
    // Leaves the flag set whichever row runs last.
    overlay.flags |= RenderOverlay::kStillFramesShown;
}
