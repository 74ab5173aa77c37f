/*
 * Checks that setting a texture on an image item fills the reference held inside that item and
 * starts its picture state afresh, and that an empty name is refused.
 */
#include "core/stillframe/still_frame_item.h"

#include <gtest/gtest.h>

#include "core/stillframe/still_frame_data.h"
#include "support/log_capture.h"

namespace {

TEST(StillFrameItemImage, SetTextureNamesTheItemsOwnReference) {
    LogCapture log;
    StillFrameData frames;
    StillFrameItemImage* item = frames.create_image("caption");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->texture_state.first, &item->texture);
    // Moves alpha and the frame list off their defaults, so the checks below show the call
    // resetting both.
    item->alpha = 0.25f;
    item->frames.append(OverlayQuadFrame());

    ASSERT_TRUE(StillFrameItemImage::set_texture(*item, "console"));
    EXPECT_EQ(item->texture.in_use, 1);
    EXPECT_STREQ(item->texture.name.c_str(), "console");
    EXPECT_STREQ(item->texture_name.c_str(), "console");
    EXPECT_EQ(item->frames.count(), 0);
    EXPECT_EQ(item->alpha, 1.0f);

    // The refused call leaves the earlier texture in place.
    EXPECT_FALSE(StillFrameItemImage::set_texture(*item, ""));
    EXPECT_TRUE(log.contains("Can't set empty texture name for stillframe [caption]"));
    EXPECT_STREQ(item->texture.name.c_str(), "console");
}

}  // namespace
