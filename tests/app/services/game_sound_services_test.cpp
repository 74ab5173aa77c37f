/*
 * Checks the answers the sound code gets from the game through SoundServices: whether to rest,
 * whether the game is quitting, which scene is on and where a waypoint lies. The tests change the
 * global state behind each answer, such as game_core(), the main window or SaveGame, and ask again
 * through the interface.
 */
#include "app/services/game_sound_services.h"

#include <gtest/gtest.h>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/foundation/scoped_instance.h"
#include "core/sound/sound_services.h"
#include "support/current_scene_fixture.h"
#include "support/log_capture.h"

namespace {

// A main window that has lost its activation.
class InactiveWindow : public ThisMainWindow {
public:
    // Sets the inherited state directly, so no real window has to lose its focus.
    InactiveWindow() { active_ = false; }
};

class GameSoundServicesTest : public CurrentSceneTest {
protected:
    SoundServices& services() { return sound_services(); }
};

TEST_F(GameSoundServicesTest, AreTheSoundServicesWhileTheGlobalsLive) {
    EXPECT_EQ(SoundServices::instance(), &game_sound_services());
}

TEST_F(GameSoundServicesTest, TheStreamingThreadRestsOnAHardPauseOrAnInactiveWindow) {
    EXPECT_FALSE(services().hard_paused());
    EXPECT_TRUE(services().window_active());

    game_core().hard_pause = true;
    EXPECT_TRUE(services().hard_paused());
    game_core().hard_pause = false;

    InactiveWindow window;
    {
        ScopedInstance<ThisMainWindow> installed(&window);
        EXPECT_FALSE(services().window_active());
    }
    // Having no main window counts as active, so sound does not rest merely because no window
    // exists.
    ScopedInstance<ThisMainWindow> none(nullptr);
    EXPECT_TRUE(services().window_active());
}

TEST_F(GameSoundServicesTest, TheGameQuitsOnceItHasAnExitCode) {
    EXPECT_FALSE(services().quitting());
    // 0 is a proper exit code and already means quitting; -1 stands for none and is put back at
    // the end.
    game_core().exit_code = 0;
    EXPECT_TRUE(services().quitting());
    game_core().exit_code = -1;
}

TEST_F(GameSoundServicesTest, TheSceneNameIsTheSavedGamesOne) {
    EXPECT_STREQ(services().scene_name(), "mainmenu");
    SaveGame::instance()->scene = "harbour";
    EXPECT_STREQ(services().scene_name(), "harbour");
}

TEST_F(GameSoundServicesTest, WaypointsArePointsOfTheCurrentSceneAndAMissingOneIsLogged) {
    X4Pose dock;
    dock.name.assign("dock");
    dock.kind = X4Pose::kPoint;
    dock.pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 5, 6}};
    scene->waypoints.push_back(dock);
    calls.clear();

    Vector3 position{0, 0, 0};
    ASSERT_TRUE(services().find_waypoint("dock", position));
    EXPECT_EQ(position.y, 5.0f);
    EXPECT_FALSE(services().find_waypoint("well", position));
    // Both searches reach the scene, the failed one included, and both ask for logging.
    EXPECT_EQ(calls, (CallList{"find waypoint 0 dock logged", "find waypoint 0 well logged"}));

    // With the scenes forgotten there is no current scene, so even "dock" fails, with an error in
    // the log.
    SaveGame::instance()->forget_scenes();
    LogCapture log;
    EXPECT_FALSE(services().find_waypoint("dock", position));
    EXPECT_EQ(log.texts(), CallList{"Can't search waypoints: Create scene first"});
}

}  // namespace
