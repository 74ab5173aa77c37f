/*
 * Calls the developer-key services and reads the effect from the engine singletons behind them:
 * render core, overlay, time system, sound device and game core. Most tests call the services
 * directly, while two take the long way, pressing scripted keys, running the input core's update
 * and reading the outcome from flags, log or overlay. The last fixture adds a current scene,
 * because render and display flags then belong to the scene and the render core holds a mirror of
 * the render flags.
 */
#include "app/services/game_debug_services.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/time_system.h"
#include "core/input/debug_services.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_core.h"
#include "core/render/frame/render_core.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "support/current_scene_fixture.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/scripted_input_sources.h"

namespace game_debug_services_test {

constexpr uint8_t kKeyPause = 0xC5;
constexpr uint8_t kKeyScrollLock = 0x46;
constexpr uint8_t kKeyLeftCtrl = 0x1D;
constexpr uint8_t kKeyLeftShift = 0x2A;
constexpr uint8_t kKeyS = 0x1F;
// A single bit of the render flags. The tests toggle it alone, so the whole flag word can be
// compared with it or with 0.
constexpr uint32_t kShadowReceivers = 0x200;

InputSystem::DebugServices& services() {
    return game_debug_services();
}

uint32_t render_core_flags() {
    return RenderCore::instance()->debug_state().scene_render_flags;
}

class GameDebugServicesTest : public EngineGlobalsTest {};

TEST_F(GameDebugServicesTest, AreTheDebugServicesWhileTheGlobalsLive) {
    EXPECT_EQ(InputSystem::DebugServices::instance(), &game_debug_services());
}

TEST_F(GameDebugServicesTest, WithoutASceneTheRenderFlagsAreTheRenderCoresOwnAndDisplayFlagsStayOff) {
    // The return value is the bit's new state: the first call takes the word from 0 to 0x200 and
    // answers true, the second takes it back to 0 and answers false.
    EXPECT_TRUE(services().toggle_scene_render_flag(kShadowReceivers));
    EXPECT_EQ(render_core_flags(), kShadowReceivers);
    EXPECT_FALSE(services().toggle_scene_render_flag(kShadowReceivers));
    EXPECT_EQ(render_core_flags(), 0u);

    // Without a scene there is nowhere to keep a display flag: the set is dropped without an error
    // and the get answers false.
    services().set_scene_display_flag(8, true);
    EXPECT_FALSE(services().get_scene_display_flag(8));
}

TEST_F(GameDebugServicesTest, EachRenderFlagToggleDeletesTheDebugItemsOnly) {
    RenderOverlay& overlay = *RenderOverlay::instance();
    // Two rounds cover both directions of the toggle, on in the first and off in the second, since
    // either one must clear the debug items.
    for (int round = 0; round < 2; ++round) {
        // The names probe the match: an item goes when its name starts with "debug#". "debugger"
        // lacks the hash and "my_debug#x" has the prefix in the wrong place, so both stay.
        for (const char* name : {"debug#grid", "menu", "debug#names", "debugger", "my_debug#x"})
            ASSERT_NE(overlay.create_item(name), nullptr) << name << " in round " << round;
        services().toggle_scene_render_flag(kShadowReceivers);
        EXPECT_EQ(overlay.find_item("debug#grid"), nullptr) << round;
        EXPECT_EQ(overlay.find_item("debug#names"), nullptr) << round;
        for (const char* kept : {"menu", "debugger", "my_debug#x"}) {
            EXPECT_NE(overlay.find_item(kept), nullptr) << kept << " in round " << round;
            // The kept items are removed by hand so that the next round creates the same names
            // afresh.
            overlay.delete_item_by_name(kept);
        }
    }
}

TEST_F(GameDebugServicesTest, TheDebugPauseIsTheRootsAndTheEditorModeClears) {
    LogCapture log;
    services().set_debug_pause(true);
    EXPECT_TRUE(game_core().has_state_flag(GameCore::kDebugPause));
    EXPECT_TRUE(services().debug_pause());
    EXPECT_TRUE(log.contains("DEBUG Pause [ON]"));
    services().set_debug_pause(false);
    EXPECT_FALSE(services().debug_pause());

    game_core().editor_mode = true;
    services().clear_editor_mode();
    EXPECT_FALSE(game_core().editor_mode);
}

TEST_F(GameDebugServicesTest, TheSoundOverlayTurnsOnAndOff) {
    SoundDebugOverlay& overlay = SoundDevice::instance()->debug_overlay;
    ASSERT_FALSE(overlay.active);
    services().toggle_sound_overlay();
    EXPECT_TRUE(overlay.active);
    services().toggle_sound_overlay();
    EXPECT_FALSE(overlay.active);
}

TEST_F(GameDebugServicesTest, TheClockSpeedStepIsTheTimeSystems) {
    // A negative step shows that the sign survives: -2 is stored unchanged as the exponent and
    // read back from there.
    services().set_time_speed_step(-2);
    EXPECT_EQ(TimeSystem::instance()->speed_exponent, -2);
    EXPECT_EQ(services().time_speed_step(), -2);
}

// The developer keys end to end: the scripted keyboard, the game's input
// core with the "debug" handler attached, and the game's services.
TEST_F(GameDebugServicesTest, PauseAndScrollLockThroughTheGamesInputCore) {
    ScriptedInputSources sources;
    InputSystem::input_core_t& core = InputSystem::input_core();
    core.handlers().set_event_handler(InputSystem::debug_handler);
    game_core().editor_mode = true;
    LogCapture log;

    // Each key gets one update while down and one after its release, so the second Pause counts as
    // a new press and not as a key still held.
    for (uint8_t key : {kKeyPause, kKeyScrollLock, kKeyPause}) {
        sources.keyboard.press(key);
        core.update(CurrentTime());
        sources.keyboard.release(key);
        core.update(CurrentTime());
    }

    // The second Pause leaves the debug pause alone: the ON line appears once for two presses and
    // the flag is still set at the end. A plain toggle on both presses would have left it clear.
    EXPECT_EQ(log.count("Tools DEBUG pause: [ON]"), 1u);
    EXPECT_TRUE(game_core().has_state_flag(GameCore::kDebugPause));
    EXPECT_FALSE(game_core().editor_mode);
    EXPECT_TRUE(log.contains("event handler [default]"));
}

// The sound overlay's grid through its developer key on the game's overlay:
// 85 line items and 5 captions, none after a second press, none after a load.
TEST_F(GameDebugServicesTest, CtrlShiftSShowsTheSoundGridAndALoadTakesItAway) {
    ScriptedInputSources sources;
    InputSystem::input_core_t& core = InputSystem::input_core();
    core.handlers().set_event_handler(InputSystem::debug_handler);
    // The item list is a member of the concrete overlay, so the test needs that type and stops
    // here if another overlay is installed.
    auto* overlay = dynamic_cast<OverlayOwner*>(RenderOverlay::instance());
    ASSERT_NE(overlay, nullptr);
    // The overlay may hold items already, so the grid is measured as a difference from this count.
    const int32_t before = overlay->still_frames.count();
    auto press_ctrl_shift_s = [&] {
        // All three keys are down in the same update, so S is seen together with both modifiers.
        // The second update sees them released, which makes the next call a fresh press.
        for (uint8_t key : {kKeyLeftCtrl, kKeyLeftShift, kKeyS}) sources.keyboard.press(key);
        core.update(CurrentTime());
        for (uint8_t key : {kKeyS, kKeyLeftShift, kKeyLeftCtrl}) sources.keyboard.release(key);
        core.update(CurrentTime());
    };
    press_ctrl_shift_s();
    EXPECT_EQ(overlay->still_frames.count(), before + 90);
    press_ctrl_shift_s();
    EXPECT_EQ(overlay->still_frames.count(), before);
    EXPECT_FALSE(SoundDevice::instance()->debug_overlay.active);

    press_ctrl_shift_s();
    ASSERT_EQ(overlay->still_frames.count(), before + 90);
    ASSERT_NE(SaveGame::instance(), nullptr);
    SaveGame::instance()->finalize_scene_data(false);
    // The load empties the whole overlay and not just the grid, hence 0 and not the starting
    // count. The active flag must drop with it, or the next key press would switch off a grid that
    // is already gone.
    EXPECT_EQ(overlay->still_frames.count(), 0);
    EXPECT_FALSE(SoundDevice::instance()->debug_overlay.active);
}

class GameDebugServicesSceneTest : public CurrentSceneTest {};

TEST_F(GameDebugServicesSceneTest, TheScenesFlagsAreToggledAndMirroredToTheRenderCore) {
    // Another bit is set beforehand to show that the toggle touches its own bit only: kOnStack is
    // still there after both calls.
    scene->scene_flags = Scene::kOnStack;
    EXPECT_TRUE(services().toggle_scene_render_flag(kShadowReceivers));
    EXPECT_EQ(scene->scene_flags, Scene::kOnStack | kShadowReceivers);
    // The render core receives the scene's whole flag word, kOnStack included, and not just the
    // toggled bit.
    EXPECT_EQ(render_core_flags(), scene->scene_flags);
    EXPECT_FALSE(services().toggle_scene_render_flag(kShadowReceivers));
    EXPECT_EQ(scene->scene_flags, Scene::kOnStack);

    // The numbers are bit masks: setting 8 and 2 gives 10, and clearing 8 leaves 2.
    services().set_scene_display_flag(8, true);
    services().set_scene_display_flag(2, true);
    services().set_scene_display_flag(8, false);
    EXPECT_EQ(scene->display_flags, 2u);
    EXPECT_TRUE(services().get_scene_display_flag(2));
}

}  // namespace game_debug_services_test
