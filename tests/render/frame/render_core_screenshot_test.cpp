#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "platform/gfx/gfx_environment.h"
#include "support/render_core_fixture.h"

namespace {

class RenderCoreScreenshotTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        core().texture_manager().create_procedural_textures();
        core().set_screenshot_size(200, 150);
        ASSERT_TRUE(core().allocate_screenshot_target());
    }

    ProcScreenShotExport* target() {
        return dynamic_cast<ProcScreenShotExport*>(
            core().texture_set()[RenderTextureSet::kSaveScreenshot].handler);
    }
};

}  // namespace

TEST_F(RenderCoreScreenshotTest, ScreenshotIsTheRenderedViewAtTheScreenshotSize) {
    // The target loads at its first screenshot.
    ASSERT_NE(target(), nullptr);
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
        const char* logged;
    } cases[] = {
        {"refused", kRefusing, nullptr},
        {"cannot be made", kUnmade, "Can't render screenshot: RT texture [procsavescreenshot] not allocated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare == kUnmade) {
            core().texture_set()[RenderTextureSet::kSaveScreenshot].release(true);
            ASSERT_TRUE(core().allocate_screenshot_target());
            ASSERT_NE(target(), nullptr);
            target()->renderable = true;
            platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                                  platform::kErrOutOfVideoMemory);
        }
        if (c.prepare == kRefusing) {
            ASSERT_TRUE(target()->allocate());
            target()->renderable = false;
        }
        const std::vector<std::string> before = logged();
        ImageBuffer image;
        ASSERT_TRUE(image.set_size(false, 4, 4));
        EXPECT_FALSE(core().export_screenshot(image, true));
        EXPECT_EQ(image.width(), 4);
        const std::vector<std::string> after = logged();
        ASSERT_GE(after.size(), before.size());
        const std::vector<std::string> added(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                             after.end());
        if (c.logged) {
            ASSERT_GE(added.size(), 2u);
            EXPECT_EQ(added.front(), "Generate screen shot for save game");
            EXPECT_EQ(added.back(), c.logged);
        }
    }
}
