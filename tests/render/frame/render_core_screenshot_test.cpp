#include <gtest/gtest.h>

#include "core/foundation/image_buffer.h"
#include "core/render/frame/render_core.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "support/render_device_fixture.h"

namespace {

class RenderCoreScreenshotTest : public RenderDeviceTest {};

}  // namespace

TEST_F(RenderCoreScreenshotTest, ScreenshotIsTheBackBufferScaledToTheTarget) {
    RenderDevice& made = make_initialized_device();
    ASSERT_TRUE(made.create_device());
    platform::GfxDevice& device = *made.device();
    ASSERT_TRUE(platform::succeeded(device.clear(0, nullptr, platform::kClearTarget, 0xFF336699u, 1.0f, 0)));
    RenderCore core;

    ImageBuffer image;
    ASSERT_TRUE(core.render_screenshot(image, false, 64, 48));

    ASSERT_EQ(image.width(), 64);
    ASSERT_EQ(image.height(), 48);
    ASSERT_EQ(image.bytes_per_pixel(), 3);
    // Blue, green, red.
    const uint8_t* pixel = image.pixels() + image.row_size() * 47 + 3 * 63;
    EXPECT_EQ(pixel[0], 0x99);
    EXPECT_EQ(pixel[1], 0x66);
    EXPECT_EQ(pixel[2], 0x33);
    EXPECT_TRUE(log.contains("Generate screen shot for save game"));
}

TEST_F(RenderCoreScreenshotTest, WithoutADeviceTheTargetIsMissing) {
    make_initialized_device();
    RenderCore core;

    ImageBuffer image;
    EXPECT_FALSE(core.render_screenshot(image, true, 64, 48));

    EXPECT_TRUE(log.contains("Can't render screenshot: RT texture [procSaveScreenShot] not allocated"));
    EXPECT_EQ(image.pixels(), nullptr);
}

// Saving reports the failure instead of storing a black picture.
TEST_F(RenderCoreScreenshotTest, ViewThatCannotBeCopiedFailsTheScreenshot) {
    RenderDevice& made = make_initialized_device();
    ASSERT_TRUE(made.create_device());
    RenderCore core;
    platform::gfx_environment().fail_next(platform::GfxFailKind::kStretchRect, 1, platform::kErrInvalidCall);

    ImageBuffer image;
    EXPECT_FALSE(core.render_screenshot(image, true, 64, 48));

    EXPECT_TRUE(log.contains("Can't render screenshot: the view was not copied into [procSaveScreenShot]"));
}
