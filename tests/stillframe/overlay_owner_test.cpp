/*
 * Checks that OverlayOwner serves the RenderOverlay interface straight from its own still_frames
 * list: what is made, changed or deleted through the interface is looked up again in the list, and
 * both views must show one object. Further tests cover the refusals to allocate, the input hooks
 * an overlay keeps installed while it exists, and a camera shot's screen blend, which creates,
 * updates and removes an item of that list.
 */
#include "core/stillframe/overlay_owner.h"

#include <gtest/gtest.h>

#include "core/character/camera/camera_stack_blender.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/batch_records.h"
#include "support/log_capture.h"

namespace {

TEST(OverlayOwner, RenderWritesTheStillFrameItemsThemselves) {
    LogCapture log;
    OverlayOwner overlay;
    RenderOverlay& as_overlay = overlay;
    OverlayItem* image = as_overlay.create_item("Camera_Blend");
    ASSERT_NE(image, nullptr);
    StillFrameScriptDataItem* item = overlay.still_frames.find("camera_blend");
    EXPECT_EQ(image, item);
    EXPECT_EQ(as_overlay.find_item("CAMERA_BLEND"), image);
    EXPECT_EQ(as_overlay.create_item("camera_blend"), nullptr);

    // A fresh item already has a width of 64 and a red of 0.5. The fields are read before they are
    // changed, so whatever the test leaves alone is written back as it was.
    OverlayItemFields fields = as_overlay.item_fields(*image);
    EXPECT_EQ(fields.width, 64.0f);
    EXPECT_EQ(fields.color.red, 0.5f);
    fields.x = 1;
    fields.y = 2;
    fields.width = 1024;
    fields.height = 768;
    fields.color = {0.25f, 0.5f, 0.125f, 0.5f};
    fields.image_flags = BatchTextureState::kBit12 | BatchTextureState::kAdditive;
    fields.order = -2;
    as_overlay.set_item_fields(*image, fields);
    EXPECT_EQ(item->x, 1);
    EXPECT_EQ(item->y, 2);
    EXPECT_EQ(item->width, 1024);
    EXPECT_EQ(item->height, 768);
    EXPECT_EQ(item->color.blue, 0.125f);
    EXPECT_EQ(item->color.alpha, 0.5f);
    EXPECT_EQ(item->image.slot.kind, BatchTextureState::kBit12 | BatchTextureState::kAdditive);
    EXPECT_EQ(item->order, -2);

    as_overlay.set_item_texture(*image, "procScreenShot");
    EXPECT_EQ(as_overlay.item_texture(*image), &item->image.slot.texture);
    EXPECT_STREQ(item->image.slot.texture.name.c_str(), "procScreenShot");
    // An empty name is refused and must leave the earlier texture in place.
    EXPECT_FALSE(as_overlay.set_item_texture(*image, ""));
    EXPECT_STREQ(item->image.slot.texture.name.c_str(), "procScreenShot");

    // The item's own text block takes the text; with no fonts to be had it turns white.
    as_overlay.set_item_text(*image, "mono", "abc");
    EXPECT_STREQ(item->text.font_name.c_str(), "mono");
    EXPECT_STREQ(item->image.slot.texture.name.c_str(), "ProcWhiteMap");

    as_overlay.delete_item(image);
    EXPECT_EQ(overlay.still_frames.count(), 0);
}

TEST(OverlayOwner, ASecondAllocationIsRefusedAndWithoutADeviceNoneHappens) {
    LogCapture log;
    OverlayOwner overlay;
    EXPECT_TRUE(overlay.still_frames_shown());
    EXPECT_FALSE(overlay.allocate());
    EXPECT_FALSE(overlay.flags & RenderOverlay::kStillFrameBufferAllocated);
    EXPECT_TRUE(log.texts().empty());

    // Without a device no real allocation can set this flag, so it is set by hand to reach the
    // refusal of a second one.
    overlay.flags |= RenderOverlay::kStillFrameBufferAllocated;
    EXPECT_FALSE(overlay.allocate());
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Can't allocate stillframe twice"});
}

TEST(OverlayOwner, ThePointerButtonHookLivesWithTheOverlay) {
    InputSystem::InputOverlayHooks earlier;
    // The overlay's constructor replaces these hooks and its destructor puts them back, which the
    // inner scope below makes visible.
    ScopedInstance<InputSystem::InputOverlayHooks> installed{&earlier};
    {
        OverlayOwner overlay;
        EXPECT_NE(InputSystem::InputOverlayHooks::instance(), &earlier);
        EXPECT_NE(InputSystem::InputOverlayHooks::instance(), nullptr);
    }
    EXPECT_EQ(InputSystem::InputOverlayHooks::instance(), &earlier);
}

TEST(OverlayOwner, TheCameraBlendFadesARealItemWithAPlainTexture) {
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    OverlayOwner overlay;
    // The shot is not handed the overlay, so it has to be installed. Being declared after the
    // overlay, the installation also ends before the overlay is destroyed.
    ScopedInstance<RenderOverlay> installed{&overlay};
    CameraStackItem shot;
    shot.command.screen_blend = 1;
    shot.command.blend_time = 2.0f;
    shot.start_screen_blend();

    StillFrameScriptDataItem* item = overlay.still_frames.find("camera_blend");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->x, 0.0f);
    EXPECT_EQ(item->width, 1024.0f);
    EXPECT_EQ(item->height, 768.0f);
    EXPECT_STREQ(item->image.slot.texture.name.c_str(), "procScreenShot");
    EXPECT_EQ(item->image.slot.kind & (StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated), 0u);

    shot.stop_screen_blend();
    EXPECT_EQ(overlay.still_frames.count(), 0);

    shot.start_screen_blend();
    item = overlay.still_frames.find("camera_blend");
    ASSERT_NE(item, nullptr);
    CurrentTime time(0.0);
    // All three clocks get the same step, so the result does not depend on which one the blend
    // reads. The step of 1.5 stays below the blend_time of 2.
    time.game.delta = time.world.delta = time.real.delta = 1.5;
    item->color = {0.9f, 0.9f, 0.9f, 0.1f};
    ASSERT_TRUE(shot.update_screen_blend(time));
    EXPECT_GT(item->color.alpha, 0.1f);
    // Red and blue follow alpha at half its value, so the update must overwrite the 0.9 set above.
    EXPECT_FLOAT_EQ(item->color.red, item->color.alpha / 2.0f);
    EXPECT_FLOAT_EQ(item->color.blue, item->color.alpha / 2.0f);
    shot.stop_screen_blend();
    EXPECT_EQ(overlay.still_frames.find("camera_blend"), nullptr);
}

}  // namespace
