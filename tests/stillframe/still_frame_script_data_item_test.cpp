/*
 * Checks one still frame item by itself: its defaults and reset, its clamping property setters,
 * the texture rectangle that animation moves, and the placement of an item and its companion. The
 * items are mostly built directly, their public fields set and read back in C++ with no script
 * running. No render device is present and a physics body only where a test makes one, so several
 * cases pin what a call answers when the thing behind it is absent.
 */
#include "core/stillframe/still_frame_script_data_item.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/stillframe/still_frame_data.h"
#include "support/log_capture.h"

namespace {

// Absolute tolerance for computed floats: 0.2 + 0.5 * 3.0 wrapped need not be the same float as
// 0.7.
constexpr float kNear = 1e-5f;

TEST(StillFrameScriptDataItem, ANewItemIsAVisibleGreySquareAtTheOrigin) {
    StillFrameData frames;
    const StillFrameScriptDataItem* item = frames.create("menu");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->visible());
    EXPECT_EQ(item->x, 0.0f);
    EXPECT_EQ(item->y, 0.0f);
    EXPECT_EQ(item->width, 64.0f);
    EXPECT_EQ(item->height, 64.0f);
    EXPECT_EQ(item->color.red, 0.5f);
    EXPECT_EQ(item->color.green, 0.5f);
    EXPECT_EQ(item->color.blue, 0.5f);
    EXPECT_EQ(item->color.alpha, 1.0f);
    EXPECT_EQ(item->shadow_dx, 1.0f);
    EXPECT_EQ(item->shadow_dy, 1.0f);
    EXPECT_EQ(item->shadow_color.alpha, 0.0f);
    EXPECT_TRUE(item->word.empty());
    EXPECT_EQ(item->order, 0);
    EXPECT_FALSE(item->link.linked());
    EXPECT_STREQ(item->text.font_name.c_str(), "console");
    EXPECT_EQ(item->scroll.range_x, -1.0f);
}

TEST(StillFrameScriptDataItem, ResetRestoresTheDefaultsButKeepsTheTextureKind) {
    StillFrameScriptDataItem item("caption");
    item.x = 10.0f;
    item.width = 5.0f;
    item.order = 7;
    item.word = "kept?";
    item.color = {1.0f, 0.0f, 0.0f, 0.2f};
    item.set_flag(StillFrameScriptDataItem::kVisible, false);
    item.image.u = 0.3f;
    // Two bits are set so that reset can be seen to part them: kVideo survives, kWrapU is cleared.
    item.image.slot.kind = StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kWrapU;
    item.effects.mx = 4.0f;

    item.reset();
    EXPECT_EQ(item.x, 0.0f);
    EXPECT_EQ(item.width, 64.0f);
    EXPECT_EQ(item.order, 0);
    EXPECT_TRUE(item.word.empty());
    EXPECT_EQ(item.color.alpha, 1.0f);
    EXPECT_TRUE(item.visible());
    EXPECT_EQ(item.image.u, 0.0f);
    EXPECT_EQ(item.image.slot.kind, StillFrameTextureSlot::kVideo);
    EXPECT_EQ(item.effects.mx, 0.0f);
}

TEST(StillFrameScriptDataItem, ScrollPropertiesClampAndBlurTruncates) {
    const struct {
        float set;
        float read;
    } scrolls[] = {{1.7f, 1.0f}, {-3.0f, 0.0f}, {0.25f, 0.25f}};
    StillFrameScriptDataItem item("list");
    for (const auto& c : scrolls) {
        SCOPED_TRACE(c.set);
        item.set_scroll_x(c.set);
        item.set_scroll_y(c.set);
        EXPECT_EQ(item.scroll_x(), c.read);
        EXPECT_EQ(item.scroll_y(), c.read);
        // The stored position has the opposite sign to the property, so it must not rise above
        // zero.
        EXPECT_LE(item.scroll.position_x, 0.0f);
    }
    // Blur is cut toward zero, not rounded down: -1.5 reads -1 rather than -2. Unlike scroll, it
    // may be negative.
    const struct {
        float set;
        float read;
    } blurs[] = {{2.9f, 2.0f}, {-1.5f, -1.0f}, {0.0f, 0.0f}};
    for (const auto& c : blurs) {
        item.set_blur(c.set);
        EXPECT_EQ(item.blur(), c.read) << c.set;
    }
}

TEST(StillFrameScriptDataItem, PhysicsPropertiesAnswerFalseWithoutABody) {
    StillFrameScriptDataItem item("ball");
    // With no body the setters must do nothing, and the getters answer false although true was
    // just asked for.
    item.physics.set_dynamic(true);
    item.physics.set_gravity(true);
    item.physics.set_trigger(true);
    EXPECT_FALSE(item.physics.enable(true));
    EXPECT_FALSE(item.physics.dynamic());
    EXPECT_FALSE(item.physics.gravity());
    EXPECT_FALSE(item.physics.trigger());
    EXPECT_FALSE(item.physics.enabled());

    // With a body the same three calls end differently: trigger reads back true, dynamic and
    // gravity still read false, and the body is marked kRebuild.
    item.physics.body = std::make_unique<StillFramePhysicsBody>();
    item.physics.set_dynamic(true);
    item.physics.set_gravity(true);
    item.physics.set_trigger(true);
    EXPECT_TRUE(item.physics.trigger());
    EXPECT_FALSE(item.physics.dynamic());
    EXPECT_FALSE(item.physics.gravity());
    EXPECT_TRUE(item.physics.body->flags & StillFramePhysicsBody::kRebuild);
}

TEST(StillFrameItemImage, AnimationMovesTheShownRectangle) {
    // In the strip row, du 1 over 4 cells gives a width of 0.25, and cell 2, counted from zero,
    // starts at 2 * 0.25 = 0.5. In the scroll row, 0.2 + 0.5 * 3.0 = 1.7, which wraps by du to
    // 0.7.
    const struct {
        const char* what;
        float u, du, su;
        double pending;
        int32_t anim_index, anim_frames;
        float want_u, want_du;
    } cases[] = {
        {"sprite strip cell 2 of 4", 0.0f, 1.0f, 0.0f, 0.0, 2, 4, 0.5f, 0.25f},
        {"scroll past du wraps", 0.2f, 1.0f, 0.5f, 3.0, 0, 0, 0.7f, 1.0f},
        {"a speed without time stays", 0.2f, 1.0f, 0.5f, 0.0, 0, 0, 0.2f, 1.0f},
        {"a single cell is no strip", 0.3f, 1.0f, 0.0f, 0.0, 0, 1, 0.3f, 1.0f},
        {"a negative cell is no strip", 0.3f, 1.0f, 0.0f, 0.0, -1, 4, 0.3f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StillFrameItemImage frame;
        frame.u = c.u;
        frame.du = c.du;
        frame.su = c.su;
        frame.pending_time = c.pending;
        frame.anim_index = c.anim_index;
        frame.anim_frames = c.anim_frames;
        frame.apply_animation();
        EXPECT_NEAR(frame.u, c.want_u, kNear);
        EXPECT_NEAR(frame.du, c.want_du, kNear);
        // The call must use up the pending time, or the next one would scroll by the same 3.0
        // again.
        EXPECT_EQ(frame.pending_time, 0.0);
    }
}

TEST(StillFrameItemImage, WithoutATextureEveryPointHits) {
    StillFrameItemImage frame;
    EXPECT_TRUE(frame.sample_hit(0.0f, 0.0f));
    EXPECT_TRUE(frame.sample_hit(0.99f, 0.5f));
}

TEST(StillFrameItemImage, AnEmptyTextureNameIsRefusedAndChangesNothing) {
    LogCapture log;
    StillFrameScriptDataItem item("caption");
    // The slot gets a name first, so that a refused call which had already overwritten it would
    // show.
    item.image.slot.texture.set(TextureRef::kKind2D, "kept", 0, 0, 0);
    EXPECT_FALSE(item.image.set_texture(item, ""));
    EXPECT_FALSE(item.image.set_texture(item, nullptr));
    // The slot's kind chooses the wording of the message: "video name" once kVideo is set.
    item.image.slot.kind = StillFrameTextureSlot::kVideo;
    EXPECT_FALSE(item.image.set_texture(item, ""));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't set empty texture name for stillframe [caption]",
                                                     "Can't set empty texture name for stillframe [caption]",
                                                     "Can't set empty video name for stillframe [caption]"}));
    EXPECT_STREQ(item.image.slot.texture.name.c_str(), "kept");

    // Without a render device the texture is named and waits for allocation.
    EXPECT_FALSE(item.image.set_texture(item, "console"));
    EXPECT_EQ(item.image.slot.texture.in_use, 1);
    EXPECT_STREQ(item.image.slot.texture.name.c_str(), "console");
}

TEST(StillFrameScriptDataItem, TransformPlacesTheUnitSquareOnTheScreen) {
    StillFrameScriptDataItem item("box");
    item.x = 10.0f;
    item.y = 20.0f;
    item.width = 100.0f;
    item.height = 50.0f;
    Matrix4x3 m;
    // A size of -1 takes the item's own width and height, so the centre is 10 + 100 / 2 = 60 and
    // 20 + 50 / 2 = 45.
    StillFrameScriptDataItem::build_transform(m, item, 0.0f, 0.0f, -1.0f, -1.0f);
    // Corner (-0.5, -0.5) of the unit square is the top-left corner.
    EXPECT_NEAR(-0.5f * m.x_axis.x - 0.5f * m.y_axis.x + m.position.x, 10.0f, kNear);
    EXPECT_NEAR(-0.5f * m.x_axis.y - 0.5f * m.y_axis.y + m.position.y, 20.0f, kNear);
    EXPECT_NEAR(m.position.x, 60.0f, kNear);
    EXPECT_NEAR(m.position.y, 45.0f, kNear);

    // A quarter turn about the centre, with the 4:3 correction; extra offset and size given.
    item.angle = 90.0f;
    // The given 10 by 20 replaces the item's own size. The turn puts the width on y as 10 / 0.75 =
    // 13.33 and the height on x as -20 * 0.75 = -15.
    StillFrameScriptDataItem::build_transform(m, item, 5.0f, 0.0f, 10.0f, 20.0f);
    EXPECT_NEAR(m.x_axis.x, 0.0f, 1e-4f);
    EXPECT_NEAR(m.x_axis.y, 10.0f / 0.75f, 1e-4f);
    EXPECT_NEAR(m.y_axis.x, -20.0f * 0.75f, 1e-4f);
    EXPECT_NEAR(m.position.x, 10.0f + 5.0f + 5.0f, 1e-4f);
    EXPECT_NEAR(m.position.y, 20.0f + 10.0f, 1e-4f);
}

TEST(StillFrameScriptDataItem, ACompanionLiesJustBeneathTheItem) {
    StillFrameScriptDataItem item("field");
    StillFrameScriptDataItem companion("field_bg");
    item.x = 3.0f;
    item.y = 4.0f;
    item.width = 30.0f;
    item.height = 12.0f;
    item.order = 5;
    item.particle.particle_order = 9;
    StillFramePlacement placement;
    placement.companion = &companion;
    // A null item leaves the placement as it was, with its width still 0.
    StillFrameScriptDataItem::place_companion(nullptr, placement);
    EXPECT_EQ(placement.width, 0.0f);

    StillFrameScriptDataItem::place_companion(&item, placement);
    EXPECT_EQ(placement.x, 3.0f);
    EXPECT_EQ(placement.y, 4.0f);
    EXPECT_EQ(placement.width, 30.0f);
    EXPECT_EQ(placement.height, 12.0f);
    EXPECT_EQ(companion.order, 4);
    EXPECT_EQ(companion.particle.particle_order, 8);

    // At the bottom of the range the companion shares the item's order.
    item.order = INT32_MIN;
    item.particle.particle_order = INT32_MIN;
    StillFrameScriptDataItem::place_companion(&item, placement);
    EXPECT_EQ(companion.order, INT32_MIN);
    EXPECT_EQ(companion.particle.particle_order, INT32_MIN);
}

}  // namespace
