#include "core/stillframe/overlay_owner.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

TEST(OverlayOwner, ImageTextureBindsTheStillFrameItemsReference) {
    LogCapture log;
    OverlayOwner overlay;
    OverlayQuad* image = overlay.create_image("camera_blend");
    ASSERT_NE(image, nullptr);
    image->alpha = 0.5f;

    RenderOverlay& as_overlay = overlay;
    ASSERT_TRUE(as_overlay.set_image_texture(*image, "procScreenShot"));
    const auto* item = static_cast<StillFrameItemImage*>(image);
    EXPECT_STREQ(item->texture.name.c_str(), "procScreenShot");
    EXPECT_STREQ(item->texture_name.c_str(), "procScreenShot");
    EXPECT_EQ(item->alpha, 1.0f);

    EXPECT_FALSE(as_overlay.set_image_texture(*image, ""));
    EXPECT_STREQ(item->texture.name.c_str(), "procScreenShot");
}

}  // namespace
