// The demo's still-frame menu, played in this process on the in-memory device.

#include <gtest/gtest.h>

#include <string>

#include "core/model/particle.h"
#include "core/render/frame/render_overlay.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "demo_voices.h"
#include "support/demo_room.h"

namespace demo_menu_test {

class DemoMenu : public DemoInProcessTest {
protected:
    StillFrameData& frames() { return static_cast<OverlayOwner*>(RenderOverlay::instance())->still_frames; }
};

// The menu comes from its table of the globals: the panel carries the wall's
// picture and the smoke and fades in over a second of game time, the button
// is the panel's child, the box falls down the screen; the caption is laid
// out in the console font on the panel; the pointer the script put on the button hovers it
// at the next frame; the clip plays to its end.
TEST_F(DemoMenu, ThePanelFadesInWithItsSmokeAndThePointerHoversTheButton) {
    const std::string content = pack(kStayInTheRoom);
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("log():Menu built: 5 items, the name [menu] taken: true", 3000));

    const StillFrameScriptDataItem* panel = frames().find("menu");
    const StillFrameScriptDataItem* caption = frames().find("menu.caption");
    const StillFrameScriptDataItem* button = frames().find("menu.button");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(panel->image.slot.texture.name.c_str(), "screen_wall");
    EXPECT_STREQ(button->image.slot.texture.name.c_str(), "screen_sign");
    EXPECT_STREQ(caption->text.font_name.c_str(), "console");
    // The caption is the panel's child and sits on it.
    EXPECT_EQ(caption->link.parent, panel);
    EXPECT_GE(caption->x, panel->x);
    EXPECT_LE(caption->x + caption->width, panel->x + panel->width);
    EXPECT_GE(caption->y, panel->y);
    EXPECT_LE(caption->y + caption->height, panel->y + panel->height);
    ASSERT_NE(panel->particle.particle, nullptr);
    EXPECT_STREQ(panel->particle.particle->get_name(), "menu");
    EXPECT_LT(panel->color.alpha, 1.0f);
    EXPECT_EQ(button->link.parent, panel);
    const StillFrameScriptDataItem* clip = frames().find("menu.clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_NE(clip->image.slot.current_handler(), nullptr);
    const StillFrameScriptDataItem* box = frames().find("menu.box");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->physics.enabled());
    const float top = box->y;

    ASSERT_TRUE(room.frames_until_logged("log():Menu button [menu.button] under the pointer", 2));
    EXPECT_EQ(frames().hovered(), button);
    // Each frame is 10 ms of game time on.
    for (int i = 0; i < 105; ++i) room.frame();
    ASSERT_EQ(frames().find("menu"), panel);
    EXPECT_FLOAT_EQ(panel->color.alpha, 1.0f);
    EXPECT_FALSE(panel->effects.test(kEffectShow));
    EXPECT_EQ(frames().hovered(), button);
    EXPECT_GT(box->y, top + 50.0f);
    // The one-second clip has ended: its handler ran once and its texture is given back.
    EXPECT_EQ(DemoRoom::log_count("log():Menu clip [menu.clip] over"), 1);
    EXPECT_EQ(clip->image.slot.current_handler(), nullptr);
}

}  // namespace demo_menu_test
