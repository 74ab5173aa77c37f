// The keyboard at the edges a player meets: the focus given to another
// window while a key is held, keys held down in the console, and the
// console's letters and errors; every key sent to the game's window.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/window/main_window.h"
#include "core/foundation/code_page.h"
#include "core/foundation/logger.h"
#include "core/foundation/utf8_text.h"
#include "core/render/frame/render_overlay.h"
#include "core/stillframe/overlay_owner.h"
#include "demo_handed_over.h"
#include "demo_keys.h"
#include "game/game_services.h"
#include "platform/window/event_injection.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"
#include "support/scoped_environment.h"

namespace demo_input_test {

// Three seconds of game time.
constexpr int kHeldFrames = static_cast<int>(3000 / DemoRoom::kFrameMs);
// The system's repeat of a held key: after half a second, then 30 a second,
// about three frames apart.
constexpr int kRepeatDelayFrames = 50;
constexpr int kRepeatFrames = 3;

class DemoInput : public DemoHandedOverTest {
protected:
    static Console& console() { return static_cast<OverlayOwner*>(RenderOverlay::instance())->console; }

    void open_console() {
        ASSERT_TRUE(room_->window_key(kKeyGrave, "`"));
        ASSERT_TRUE(console().visible());
    }

    // Each character of the UTF-8 text typed as a key of its own, as a
    // layout gives it (the key's place does not matter to the console).
    void type(const std::string& utf8) {
        const std::u16string wide = wide_from_utf8(utf8);
        for (char16_t unit : wide) {
            const std::string one = utf8_from_wide(std::u16string(1, unit));
            ASSERT_TRUE(room_->window_key(kKeyQ, one.c_str())) << one;
        }
    }

    // A key held down while the system repeats it `repeats` times, then let go.
    void hold_repeating(int scan_code, const char* text, int repeats) {
        ASSERT_TRUE(platform::inject_key(scan_code, true));
        if (text) {
            ASSERT_TRUE(platform::inject_text(text));
        }
        frames(kRepeatDelayFrames);
        for (int i = 0; i < repeats; ++i) {
            ASSERT_TRUE(platform::inject_key(scan_code, true, true));
            if (text) {
                ASSERT_TRUE(platform::inject_text(text));
            }
            frames(kRepeatFrames);
        }
        ASSERT_TRUE(platform::inject_key(scan_code, false));
        frames(kRepeatDelayFrames);
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};
};

// W held, the focus given to another window, W let go there and the focus
// given back: no frame runs while the window is in the background, and the
// figure neither walks on alone (3.6 m in 3 s) nor eases out of the walk it
// had when the focus went (0.42 m, as after W let go in the window): the walk
// the key steered is let go with the key, so the figure only ends its step
// (about 0.2 m) and stands.
TEST_F(DemoInput, AKeyLetGoInAnotherWindowDoesNotWalkOnWhenTheFocusComesBack) {
    // How far the figure goes in the 3 s after W, held for 2 s, is let go
    // by the given steps, all handled before the next frame.
    const auto coast = [this](const std::function<void()>& let_go) {
        EXPECT_TRUE(platform::inject_key(kKeyW, true));
        frames(200);
        let_go();
        frames(1);
        const Vector3 from = walker_position();
        frames(100);
        const Vector3 stopped = walker_position();
        frames(kHeldFrames - 101);
        EXPECT_LT(distance(stopped, walker_position()), 0.01f);
        return distance(from, walker_position());
    };
    const float in_window = coast([] { EXPECT_TRUE(platform::inject_key(kKeyW, false)); });
    const float elsewhere = coast([] {
        EXPECT_TRUE(platform::inject_activation(false));
        EXPECT_TRUE(platform::inject_key(kKeyW, false));
        EXPECT_TRUE(platform::inject_activation(true));
    });
    EXPECT_LT(elsewhere, 0.3f) << "let go in the window: " << in_window << " m";
}

// Holding Backspace in the console deletes a character for each repeat until
// it is let go; holding a letter types it for each repeat.
TEST_F(DemoInput, KeysHeldInTheConsoleRepeat) {
    open_console();
    hold_repeating(kKeyE, "e", 6);
    EXPECT_EQ(console().edit_line(), "eeeeeee");

    type("abc");
    hold_repeating(kKeyBackspace, nullptr, 3);
    EXPECT_EQ(console().edit_line(), "eeeeee");
    frames(50);
    EXPECT_EQ(console().edit_line(), "eeeeee");
}

// Letters of the code page typed on another layout reach the console's line
// and the code runs with them in the code page; a Lua error typed there shows
// its reason.
TEST_F(DemoInput, TheConsoleTakesCyrillicAndShowsWhyLuaFailed) {
    open_console();
    type("\\log(\"ru:Привет\")");
    EXPECT_EQ(console().edit_line(), to_narrow(u"\\log(\"ru:Привет\")"));
    ASSERT_TRUE(room_->window_key(kKeyEnter));
    EXPECT_EQ(DemoRoom::log_count(("log():" + to_narrow(u"ru:Привет")).c_str()), 1);

    type("\\error(\"x\")");
    ASSERT_TRUE(room_->window_key(kKeyEnter));
    const Logger& log = *Logger::instance();
    const std::string newest = log.entry(log.entry_count() - 1).text;
    EXPECT_EQ(newest.substr(newest.size() - 3), ": x") << newest;
    EXPECT_EQ(log.entry(log.entry_count() - 1).severity, kSeverityError);
}

}  // namespace demo_input_test
