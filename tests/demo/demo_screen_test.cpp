// The player looks at the room's screen once the tour is over: E shows it,
// a picture of the room's wall with the box; the pointer over the box names
// its action, a click runs the action's quest command and opens the box on
// the screen with a sound, and Escape puts it away.

#include <gtest/gtest.h>

#include <string>

#include "app/startup/game_core.h"
#include "core/foundation/object_repository.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/frame/render_repositories.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/stillframe_settings.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"
#include "support/scoped_environment.h"

namespace demo_screen_test {

// The window's client area: the virtual screen is 1024 / 800 times as wide.
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 600;

class DemoScreen : public DemoInProcessTest {
protected:
    void TearDown() override {
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    static StillFrameData& still_frames() {
        return static_cast<OverlayOwner*>(RenderOverlay::instance())->still_frames;
    }

    static void press(int scan_code) {
        ASSERT_TRUE(platform::inject_key(scan_code, true));
        ASSERT_TRUE(platform::inject_key(scan_code, false));
    }

    // The pointer moved to a point of the 1024 x 768 virtual screen, at its
    // place on the window's client area.
    static void point_at(DemoRoom& room, float x, float y) {
        ASSERT_TRUE(platform::inject_mouse_motion(static_cast<int>(x * kClientWidth / 1024),
                                                  static_cast<int>(y * kClientHeight / 768), 1, 1));
        room.window_frames(3);
    }

    // The room's screen: its sprite and whether its record's context drew this frame.
    static Sprite* screen() {
        return dynamic_cast<Sprite*>(object_from_handle(game_core().find_sprite("screen01")));
    }
    static bool screen_drawn() {
        X4SpriteData* record = RenderCore::instance()->sprite_data().find_or_create("room_screen");
        return record->link.context() && record->link.active();
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};
};

TEST_F(DemoScreen, EShowsTheWallWithTheBoxItsActionLiesOverTheBoxAClickOpensItAndEscapePutsItAway) {
    const std::string content = pack("");
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("E shows the room's screen", 3000));
    platform::set_injected_client_size(kClientWidth, kClientHeight);
    ASSERT_TRUE(platform::inject_activation(true));
    room.window_frames(10);
    // The keys go to the player, not to a console left open.
    if (still_frames().test("console_input")) {
        press(kKeyGrave);
        room.window_frames(5);
    }
    ASSERT_FALSE(still_frames().test("console_input"));
    const int32_t mode = game_core().camera_mode;
    EXPECT_FALSE(screen_drawn());

    press(kKeyE);
    ASSERT_TRUE(room.window_frames_until_logged("Screen [screen01] shown with 1 action(s)", 20));
    room.window_frames(2);
    EXPECT_EQ(game_core().camera_mode, kCameraMode2d);
    ASSERT_NE(screen(), nullptr);
    EXPECT_TRUE(screen()->shown());
    EXPECT_TRUE(screen_drawn());

    // The screen's picture is the room's wall with the closed box standing
    // on the floor, at x 384 to 640 and y 400 to 640 of the virtual screen:
    // the action "box" lies over the box, and the wall and floor around it
    // have none.
    const struct Point {
        float x;
        float y;
        bool on_box;
    } points[] = {{512, 520, true},  {392, 408, true},  {632, 632, true},  {160, 120, false},
                  {512, 300, false}, {370, 520, false}, {800, 600, false}, {512, 700, false}};
    for (const Point& point : points) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        point_at(room, point.x, point.y);
        EXPECT_EQ(still_frames().test("screen.hint"), point.on_box);
        if (point.on_box) {
            // A label, not the action's name, larger than the console's text,
            // with a shadow beneath it so that it reads on the light wall.
            const StillFrameScriptDataItem* hint = still_frames().find("screen.hint");
            EXPECT_EQ(hint->text.text, "Open the box");
            EXPECT_GT(hint->text.font_size, stillframe_settings().console.font_size);
            EXPECT_EQ(hint->shadow_color.alpha, 1.0f);
            EXPECT_GT(hint->shadow_dx, 1.0f);
            EXPECT_GT(hint->shadow_dy, 1.0f);
        }
    }

    // The opened box is an element of the screen, hidden until the box is
    // clicked, drawn over the closed box with its lid swung up above it.
    const int32_t opened = screen()->find_element("box_open");
    ASSERT_GE(opened, 0);
    const X4ModelSpriteItem* item = screen()->item_of(screen()->element(opened));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->x <= 384 && item->x + item->dx >= 640 && item->y < 400 && item->y + item->dy >= 640)
        << item->x << ", " << item->y << ", " << item->dx << " x " << item->dy;
    EXPECT_FALSE(screen()->element(opened).flags & SpriteElement::kShown);

    // A click on the box opens it: the quest's action runs, the opened box
    // shows and its sound plays.
    point_at(room, 512, 520);
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
    ASSERT_TRUE(room.window_frames_until_logged("Quest note: the box opens (object [box])", 20));
    ASSERT_TRUE(room.window_frames_until_logged("log():Screen element [box_open] shown: true", 5));
    EXPECT_TRUE(screen()->element(opened).flags & SpriteElement::kShown);
    EXPECT_EQ(DemoRoom::log_count("log():Sound [demo_box_open] plays: true"), 1);
    EXPECT_GE(SoundDevice::instance()->find_global_sound(kSoundEffect, "box"), 0);
    room.window_frames(2);
    EXPECT_TRUE(screen_drawn());

    press(kKeyEscape);
    ASSERT_TRUE(room.window_frames_until_logged("Screen [screen01] put away", 20));
    room.window_frames(2);
    EXPECT_EQ(game_core().camera_mode, mode);
    EXPECT_FALSE(screen()->shown());
    EXPECT_FALSE(screen_drawn());
    EXPECT_FALSE(still_frames().test("screen.hint"));
}

}  // namespace demo_screen_test
