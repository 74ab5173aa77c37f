#include "core/render/frame/post_process_targets.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "support/render_device_fixture.h"

namespace {

class RenderTargetTest : public RenderDeviceTest {
protected:
    RenderDevice& ready_device() {
        RenderDevice& made = make_initialized_device();
        EXPECT_TRUE(made.create_device());
        return made;
    }
};

platform::Texture* texture_of(DXTextureHandler& handler) {
    return static_cast<platform::Texture*>(handler.texture());
}

// A three-byte picture whose pixels differ.
ImageBuffer picture(int32_t width, int32_t height) {
    ImageBuffer image;
    EXPECT_TRUE(image.set_size(false, height, width));
    for (int32_t i = 0; i < image.data_size(); ++i) image.pixels()[i] = static_cast<uint8_t>(i * 7);
    return image;
}

}  // namespace

TEST_F(RenderTargetTest, DepthTargetTakesTheBackBufferSizeWithItsDepthSurface) {
    RenderDevice& made = ready_device();
    ProcDepth depth;
    ASSERT_TRUE(depth.allocate());
    platform::Texture* texture = texture_of(depth);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(depth.width, static_cast<int32_t>(made.back_buffer_width()));
    EXPECT_EQ(depth.height, static_cast<int32_t>(made.back_buffer_height()));
    EXPECT_EQ(texture->format(), platform::kFormatA8R8G8B8);
    EXPECT_EQ(texture->usage(), static_cast<uint32_t>(platform::kUsageRenderTarget));
    EXPECT_EQ(texture->pool(), platform::kPoolDefault);
    EXPECT_EQ(texture->get_level_count(), 1u);
    ASSERT_NE(depth.color_surface(), nullptr);
    ASSERT_NE(depth.depth_surface(), nullptr);
    EXPECT_EQ(depth.color_surface(), texture->level(0));
    EXPECT_EQ(depth.depth_surface()->format(), platform::kFormatD24X8);
    EXPECT_EQ(depth.depth_surface()->width(), texture->level(0)->width());

    EXPECT_FALSE(depth.allocate());
    EXPECT_TRUE(log.contains("Can't twice allocate procdepth texture"));
    EXPECT_EQ(depth.texture(), texture);

    depth.deallocate();
    EXPECT_EQ(depth.texture(), nullptr);
    EXPECT_EQ(depth.color_surface(), nullptr);
    EXPECT_EQ(depth.depth_surface(), nullptr);
}

TEST_F(RenderTargetTest, ScreenshotTargetTakesTheScreenshotSize) {
    ready_device();
    ProcScreenShotExport screenshot;
    screenshot.screenshot_width = 200;
    screenshot.screenshot_height = 150;
    ASSERT_TRUE(screenshot.allocate());
    platform::Texture* texture = texture_of(screenshot);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(screenshot.name(), "procsavescreenshot");
    EXPECT_EQ(texture->format(), platform::kFormatX8R8G8B8);
    EXPECT_EQ(texture->usage(), static_cast<uint32_t>(platform::kUsageRenderTarget));
    EXPECT_EQ(texture->level(0)->width(), 200u);
    EXPECT_EQ(texture->level(0)->height(), 150u);
}

TEST_F(RenderTargetTest, TargetThatCannotBeMadeIsReducedThenGivenUp) {
    ready_device();
    ProcScreenShotExport screenshot;
    screenshot.screenshot_width = 64;
    screenshot.screenshot_height = 32;
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                          platform::kErrOutOfVideoMemory);
    const size_t before = log.texts().size();
    EXPECT_FALSE(screenshot.allocate());
    const std::string reason = get_d3d_error_text(platform::kErrOutOfVideoMemory);
    const std::vector<std::string> want = {
        "Reduce image [procsavescreenshot] size to 32x16",
        "Reduce image [procsavescreenshot] size to 16x8",
        "Can't reduce image [procsavescreenshot] more",
        "Cannot allocate texture [procsavescreenshot]. Reason: [" + reason + "]",
        "Cant allocate procedure texture [procsavescreenshot]",
    };
    const std::vector<std::string> logged = log.texts();
    EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(before), logged.end()),
              want);
    EXPECT_EQ(screenshot.texture(), nullptr);
}

TEST_F(RenderTargetTest, ImportWithoutAPictureSucceedsWithoutATexture) {
    ready_device();
    ProcScreenShotImport import("procsavescreenshot0");
    import.texture_type = DXTextureHandler::kType2D;
    EXPECT_TRUE(import.allocate());
    EXPECT_EQ(import.texture(), nullptr);
}

TEST_F(RenderTargetTest, ImportedPictureBecomesTheTexture) {
    ready_device();
    ProcScreenShotImport import("procsavescreenshot1");
    import.texture_type = DXTextureHandler::kType2D;
    ImageBuffer image = picture(40, 24);
    ASSERT_TRUE(import.import_image(image));
    platform::Texture* texture = texture_of(import);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->level(0)->width(), 40u);
    EXPECT_EQ(texture->level(0)->height(), 24u);
    EXPECT_EQ(import.image().width(), 40);

    // A second picture replaces the first.
    ImageBuffer second = picture(16, 8);
    ASSERT_TRUE(import.import_image(second));
    ASSERT_NE(texture_of(import), nullptr);
    EXPECT_EQ(texture_of(import)->level(0)->width(), 16u);
}

TEST_F(RenderTargetTest, PictureImportedBeforeTheDeviceLoadsAtAllocation) {
    make_initialized_device();
    ProcScreenShotImport import("procsavescreenshot2");
    import.texture_type = DXTextureHandler::kType2D;
    ImageBuffer image = picture(20, 10);
    ASSERT_TRUE(import.import_image(image));
    EXPECT_EQ(import.texture(), nullptr);
    ASSERT_TRUE(device().create_device());
    ASSERT_TRUE(import.allocate());
    ASSERT_NE(texture_of(import), nullptr);
    EXPECT_EQ(texture_of(import)->level(0)->width(), 20u);
}
