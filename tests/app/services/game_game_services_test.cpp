/*
 * Sends requests through the game services and checks where each one ends up: the current scene
 * and its objects, the second camera, the root's state or the render device. The recording doubles
 * append what they receive to one shared call list, and refusals are read from the captured log,
 * so the order of entries matters in both. The fixture supplies a current scene with a hero, to
 * which SetUp adds a waypoint and a particle. One test forgets the scenes to show what is answered
 * without one.
 */
#include "app/services/game_game_services.h"

#include <gtest/gtest.h>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/render/device/render_device.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "game/dialog.h"
#include "game/game_services.h"
#include "game/screen_action_state.h"
#include "support/current_scene_fixture.h"
#include "support/log_capture.h"

namespace {

class GameGameServicesTest : public CurrentSceneWithHeroTest {
protected:
    void SetUp() override {
        // The base runs first because it makes the scene and the hero that the lines below fill
        // in.
        CurrentSceneWithHeroTest::SetUp();
        X4Pose door;
        door.name.assign("door");
        door.kind = X4Pose::kPoint;
        // The waypoint's coordinates differ from the hero's, so a looked-up pose shows its source:
        // x is 3 for the door and 5 for the hero.
        door.pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 2, 1}};
        scene->waypoints.push_back(door);
        hero->world = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 5}};
        // The scene takes ownership of the particle, and the pointer kept here is only a view of
        // it.
        smoke = &scene->add(std::make_unique<RecordingParticle>("smoke", calls), kObjectParticle);
        // Cleared last, so that the expected lists hold only the calls a test causes itself.
        calls.clear();
    }

    GameServices& services() { return game_services(); }

    RecordingParticle* smoke = nullptr;
};

TEST_F(GameGameServicesTest, AreTheGameServicesWhileTheGlobalsLive) {
    EXPECT_EQ(GameServices::instance(), &game_game_services());
    EXPECT_EQ(&services(), &game_game_services());
}

TEST_F(GameGameServicesTest, SceneAndCamerasAreTheRootsOnes) {
    EXPECT_EQ(services().current_scene(), scene.get());
    EXPECT_EQ(services().current_camera(), second.get());

    // The reported mode depends on the stored mode and on a root flag: 4 is answered as it stands,
    // but 12 while kCameraStackPlaying is set.
    game_core().camera_mode = 4;
    EXPECT_EQ(services().camera_mode(), 4);
    game_core().state_flags |= GameCore::kCameraStackPlaying;
    EXPECT_EQ(services().camera_mode(), 12);
    game_core().state_flags &= ~GameCore::kCameraStackPlaying;

    CameraStack stack;
    // The blender sits on the second camera because that is the current one. Its "play stack"
    // entry proves that the request was passed on to it.
    second->stack_blender = std::make_unique<RecordingBlender>(calls);
    EXPECT_TRUE(services().play_camera_stack(stack, CurrentTime()));
    EXPECT_EQ(calls, CallList{"play stack"});
}

TEST_F(GameGameServicesTest, ObjectsWaypointsAndPosesOfTheCurrentScene) {
    EXPECT_EQ(services().find_object("hero", false), ObjectHandle(hero));
    EXPECT_EQ(services().find_particle("smoke", false), ObjectHandle(smoke));
    ASSERT_NE(services().find_waypoint_by_name("door"), nullptr);
    EXPECT_EQ(services().find_waypoint_by_name("door")->pose.position.x, 3.0f);

    Matrix4x3 pose;
    // One call resolves three kinds of name: a scene object, a waypoint and the special "%camera%"
    // for the current camera. Each check reads a coordinate that identifies its source.
    ASSERT_TRUE(services().get_pose("hero", pose, nullptr, 0));
    EXPECT_EQ(pose.position.x, 5.0f);
    ASSERT_TRUE(services().get_pose("door", pose, nullptr, 0));
    EXPECT_EQ(pose.position.y, 2.0f);
    ASSERT_TRUE(services().get_pose("%camera%", pose, nullptr, 0));
    EXPECT_EQ(pose.position.z, 7.0f);

    LogCapture log;
    // The second argument asks for a log line on failure. Three lookups fail here but only two
    // lines appear, as the second "ghost" search passes false.
    EXPECT_TRUE(services().find_object("ghost", true).empty());
    EXPECT_TRUE(services().find_object("ghost", false).empty());
    EXPECT_TRUE(services().find_particle("fog", true).empty());
    EXPECT_EQ(log.texts(),
              (CallList{"Can't find game object with name [ghost]", "Can't find particle with name [fog]"}));
}

TEST_F(GameGameServicesTest, ObjectCommandsAndVoicesReachTheObjects) {
    EXPECT_TRUE(services().teleport_object("door", ObjectHandle(hero), 0.5f));
    EXPECT_TRUE(services().customize_object(ObjectHandle(hero), false, nullptr));
    EXPECT_TRUE(services().set_object_play(ObjectHandle(smoke), false));
    EXPECT_TRUE(services().reset_object(ObjectHandle(smoke)));
    // Linking leaves no entry in the call list, so it is checked on the particle's own link.
    // test_voice leaves none either, which is why eight requests give six entries.
    EXPECT_TRUE(services().link_objects(ObjectHandle(smoke), ObjectHandle(hero)));
    EXPECT_EQ(smoke->link().target(), ObjectHandle(hero));
    EXPECT_TRUE(services().object_voice(ObjectHandle(hero), "pkg\\line01"));
    EXPECT_TRUE(services().test_voice(ObjectHandle(hero)));
    EXPECT_TRUE(services().stop_voice(ObjectHandle(hero)));
    EXPECT_EQ(calls, (CallList{"teleport door 0.5", "hide model", "pause particle", "reset particle",
                               "voice pkg\\line01", "stop voice"}));

    LogCapture log;
    // Two refusals with one log line each: a particle has no voice to play, and an empty handle
    // names no object to reset.
    EXPECT_FALSE(services().object_voice(ObjectHandle(smoke), "pkg\\line01"));
    EXPECT_FALSE(services().reset_object(ObjectHandle()));
    EXPECT_EQ(log.texts().size(), 2u);
}

TEST_F(GameGameServicesTest, SceneSoundsAreTheCurrentScenes) {
    services().play_scene_sound("pkg\\line01", 1, "talk.line01");
    // The sound is deleted by the name it was given, the third argument above, and not by its
    // path. The number 1 is passed on with it.
    EXPECT_TRUE(services().delete_scene_sound("talk.line01", 1));
    EXPECT_EQ(calls, (CallList{"add sound 1 talk.line01 pkg\\line01", "delete sound talk.line01 1"}));
}

TEST_F(GameGameServicesTest, WithoutASceneRequestsAreRefused) {
    SaveGame::instance()->forget_scenes();
    LogCapture log;
    // Asking for the scene or the camera answers null silently, while the waypoint search and the
    // sound deletion also log why they were refused. The list below therefore has two lines for
    // four requests.
    EXPECT_EQ(services().current_scene(), nullptr);
    EXPECT_EQ(services().current_camera(), nullptr);
    EXPECT_EQ(services().find_waypoint_by_name("door"), nullptr);
    EXPECT_FALSE(services().delete_scene_sound("talk.line01", 1));
    EXPECT_EQ(log.texts(), (CallList{"Can't search waypoints: Create scene first",
                                     "Can't delete sound [talk.line01]: Create scene first"}));
}

// The action editor's requests reach the root's screen operations on the
// current scene's state.
TEST_F(GameGameServicesTest, ActionScreenRequestsReachTheCurrentScenesState) {
    ScreenActionState& state = scene->screen_state();
    EXPECT_TRUE(services().show_actions_screen(true));
    // Passing false adds kNoDraw to the shown state. Finishing takes that bit away again and
    // leaves kShown set.
    EXPECT_TRUE(services().begin_action_draw(false));
    EXPECT_EQ(state.flags, ScreenActionState::kShown | ScreenActionState::kNoDraw);
    EXPECT_TRUE(services().finish_action_draw());
    EXPECT_EQ(state.flags, ScreenActionState::kShown);
    EXPECT_TRUE(services().set_screen_cursor(4));
    EXPECT_EQ(state.cursor_id, 4);
    EXPECT_TRUE(services().select_actions_screen("inv"));
    EXPECT_EQ(calls, CallList{"select screen inv"});

    // Whether the cursor is shown is kept by the root, unlike the cursor id above, which belongs
    // to the scene's state.
    services().set_show_cursor(true);
    EXPECT_TRUE(game_core().screen_cursor_shown);
    services().set_show_cursor(false);
    EXPECT_FALSE(game_core().screen_cursor_shown);

    // The log line takes the screen's name from the scene, as the signal itself carries no
    // argument.
    scene->screen = "menu";
    LogCapture log;
    EXPECT_TRUE(services().signal_screen_switched());
    EXPECT_TRUE(services().find_sprite("menu").empty());
    EXPECT_EQ(log.texts(),
              (CallList{"Switch current screen to [menu]", "Can't find game sprite with name [menu]"}));
}

TEST_F(GameGameServicesTest, TheVideoModeIsTheRenderDevicesCurrentOne) {
    // Both start at -1, so a size that was never written cannot pass for a real one.
    int32_t width = -1;
    int32_t height = -1;
    RenderDevice* device = RenderDevice::instance();
    ASSERT_NE(device, nullptr);
    device->current_mode().width = 1280;
    device->current_mode().height = 1024;
    services().video_mode_size(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
}

// The scene holds its teleport points while the main dialog plays.
TEST_F(GameGameServicesTest, TheSceneHearsWhileTheMainDialogPlays) {
    SceneServices& scene_services = *SceneServices::instance();
    EXPECT_FALSE(scene_services.dialog_running());
    RecordingDialog talk("talk", calls);
    scene->dialog = ObjectHandle(&talk);
    // The phrase index alone decides: a dialog that is ready or finished does not count as
    // running, one at phrase 1 does.
    for (const auto& [phrase, running] :
         {std::pair{Dialog::kReady, false}, std::pair{1, true}, std::pair{Dialog::kFinished, false}}) {
        talk.current_phrase_index = phrase;
        EXPECT_EQ(scene_services.dialog_running(), running) << phrase;
    }
}

}  // namespace
