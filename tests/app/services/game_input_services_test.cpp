/*
 * Checks two things the input core asks of the game: what to do on Alt+F4, and where the chosen
 * input type is kept. Keys travel from the scripted keyboard through the core's update, and the
 * outcome is read from the log or the settings.
 */
#include "app/services/game_input_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/setup/game_setup.h"
#include "app/startup/game_core.h"
#include "core/foundation/time_system.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "platform/input/scripted_input.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/scripted_input_sources.h"

namespace game_input_services_test {

constexpr uint8_t kKeyLeftAlt = 0x38;
constexpr uint8_t kKeyLeftCtrl = 0x1D;
constexpr uint8_t kKeyLeftShift = 0x2A;
constexpr uint8_t kKeyF4 = 0x3E;

const char* const kCloseLine = "Windows message close: Add script event game_close_window();";

// The engine's globals, the game in its "Game" camera mode and the scripted
// keyboard behind the input core.
class GameInputServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        game_core().camera_mode = kCameraModeGame;
    }

    InputSystem::input_core_t& core() { return InputSystem::input_core(); }

    // One press and release of F4 with the modifier held, each in a frame.
    void press_f4_with(uint8_t modifier) {
        // The modifier goes down before F4 but within the same update, so the core meets the two
        // as one combination. The update after the release lets a following call count as a new
        // press.
        sources.keyboard.press(modifier);
        sources.keyboard.press(kKeyF4);
        core().update(CurrentTime());
        sources.keyboard.release(kKeyF4);
        sources.keyboard.release(modifier);
        core().update(CurrentTime());
    }

    // As a member it exists before SetUp runs, so the scripted keyboard is there ahead of the
    // first use of the input core in a test.
    ScriptedInputSources sources;
};

TEST_F(GameInputServicesTest, AreTheInputsServicesWhileTheGlobalsLive) {
    EXPECT_EQ(InputSystem::InputServices::instance(), &game_input_services());
}

TEST_F(GameInputServicesTest, AltF4AsksTheScriptsToCloseOncePerPressButNotWithCtrlOrShift) {
    core();
    LogCapture log;
    press_f4_with(kKeyLeftAlt);
    press_f4_with(kKeyLeftAlt);
    EXPECT_EQ(log.count(kCloseLine), 2u);

    press_f4_with(kKeyLeftCtrl);
    press_f4_with(kKeyLeftShift);
    // Ctrl stays down around a full Alt+F4, which makes it Ctrl+Alt+F4. The count remains 2, so an
    // extra Ctrl blocks the request even though Alt is held.
    sources.keyboard.press(kKeyLeftCtrl);
    press_f4_with(kKeyLeftAlt);
    sources.keyboard.release(kKeyLeftCtrl);
    EXPECT_EQ(log.count(kCloseLine), 2u);
}

TEST_F(GameInputServicesTest, TheInputTypeIsTheSettingsOne) {
    GameSetup& setup = *GameSetup::instance();
    setup.applied().input_type = kInputMouse;
    core();
    // No pad answers: refused, but the settings hold the request.
    sources.pad.connected = false;
    EXPECT_FALSE(core().set_input_type(kInputGamepad));
    // The request lands in both copies of the settings, applied and working, although the test set
    // only the applied one at the start. The devices keep reporting 0, so settings and devices
    // differ after a refusal.
    EXPECT_EQ(setup.applied().input_type, kInputGamepad);
    EXPECT_EQ(setup.working().input_type, kInputGamepad);
    EXPECT_EQ(core().devices().get_input_type(), 0);
}

}  // namespace game_input_services_test
