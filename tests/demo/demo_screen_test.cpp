// The player looks at the room's screen once the tour is over: E shows it,
// the pointer over its action names it, a click runs the action's quest
// command, and Escape puts it away.

#include <gtest/gtest.h>

#include <string>

#include "app/startup/game_core.h"
#include "core/foundation/object_repository.h"
#include "core/model/sprite.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/frame/render_repositories.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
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

TEST_F(DemoScreen, EShowsTheScreenThePointerNamesItsActionAClickRunsItAndEscapePutsItAway) {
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

    // The box covers the screen's top-left 256 x 192 pixels: (800, 600) of
    // the virtual screen lies off it, (160, 120) on it.
    ASSERT_TRUE(platform::inject_mouse_motion(625, 469, 5, 5));
    room.window_frames(5);
    EXPECT_FALSE(still_frames().test("screen.hint"));
    ASSERT_TRUE(platform::inject_mouse_motion(125, 94, -5, -5));
    ASSERT_TRUE(room.window_frames_until_logged("Screen action [box] under the pointer", 20));
    ASSERT_TRUE(still_frames().test("screen.hint"));
    EXPECT_EQ(still_frames().find("screen.hint")->text.text, "box");

    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
    ASSERT_TRUE(room.window_frames_until_logged("Quest note: the box opens (object [box])", 20));

    press(kKeyEscape);
    ASSERT_TRUE(room.window_frames_until_logged("Screen [screen01] put away", 20));
    room.window_frames(2);
    EXPECT_EQ(game_core().camera_mode, mode);
    EXPECT_FALSE(screen()->shown());
    EXPECT_FALSE(screen_drawn());
    EXPECT_FALSE(still_frames().test("screen.hint"));
}

}  // namespace demo_screen_test
