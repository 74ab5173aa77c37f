// The game's services with a real dialog as the scene's main dialog: its
// aliases and looks reach the head tracking, the action zones' focus and
// get_pose, and its camera commands the current camera.

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "app/startup/game_core.h"
#include "core/animation/head_tracking.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene_action_zones.h"
#include "core/scene/x4_pose.h"
#include "game/dialog.h"
#include "support/current_scene_fixture.h"
#include "support/log_capture.h"

namespace {

class GameDialogServicesTest : public CurrentSceneWithHeroTest {
protected:
    void SetUp() override {
        CurrentSceneWithHeroTest::SetUp();
        for (const auto& [name, kind, x] :
             {std::tuple{"door", X4Pose::kPoint, 3.0f}, std::tuple{"shot_a", X4Pose::kCamera, 6.0f}}) {
            X4Pose waypoint;
            waypoint.name.assign(name);
            waypoint.kind = kind;
            waypoint.pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 2, 1}};
            scene->waypoints.push_back(waypoint);
        }
        hero->world = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 5}};
        // Made once the object repository is there.
        dialog = std::make_unique<Dialog>("intro.meet");
        scene->dialog = ObjectHandle(dialog.get());
        calls.clear();
    }
    void TearDown() override {
        dialog->release();
        dialog.reset();
        CurrentSceneWithHeroTest::TearDown();
    }

    std::unique_ptr<Dialog> dialog;
    Dialog& talk() { return *dialog; }
};

TEST_F(GameDialogServicesTest, AliasesResolveThroughTheRootWhileTheMainDialogPlays) {
    EXPECT_EQ(game_core().resolve_dialog_alias("hero"), ObjectHandle(hero));
    ASSERT_GE(talk().find_alias("hero"), 0);

    // While it plays, names are the dialog's aliases; one that names no
    // object falls back to the waypoint.
    talk().current_phrase_index = 1;
    EXPECT_TRUE(game_core().is_dialog_running());
    ASSERT_TRUE(talk().add_alias("hero", "guard", "auto"));
    Matrix4x3 pose;
    ASSERT_TRUE(get_pose("guard", pose, nullptr, 0));
    EXPECT_EQ(pose.position.x, 5.0f);
    ASSERT_TRUE(get_pose("door", pose, nullptr, 0));
    EXPECT_EQ(pose.position.x, 3.0f);
    EXPECT_GE(talk().find_alias("door"), 0);
}

TEST_F(GameDialogServicesTest, TheSpeakersLookTargetReachesHeadTrackingAndTheFocus) {
    talk().current_phrase_index = 1;
    Vector3 target{0, 0, 0};
    Matrix4x3 focus;
    ASSERT_TRUE(talk().add_alias("hero", "guard", "auto"));
    EXPECT_FALSE(HeadTrackingServices::instance()->dialog_look_target(ObjectHandle(hero), target));
    EXPECT_FALSE(ActionZoneServices::instance()->dialog_focus(talk(), ObjectHandle(hero), focus));

    ASSERT_TRUE(talk().set_look("guard", "door"));
    ASSERT_TRUE(HeadTrackingServices::instance()->dialog_look_target(ObjectHandle(hero), target));
    EXPECT_EQ(target.x, 3.0f);
    ASSERT_TRUE(ActionZoneServices::instance()->dialog_focus(talk(), ObjectHandle(hero), focus));
    EXPECT_EQ(focus.position.x, 3.0f);

    // "%camera%" is the current camera, the second one.
    ASSERT_TRUE(talk().set_look("guard", "%camera%"));
    ASSERT_TRUE(HeadTrackingServices::instance()->dialog_look_target(ObjectHandle(hero), target));
    EXPECT_EQ(target.x, 9.0f);
}

// A camera command plays its stack on the current camera; the dialog's end
// stops that playback.
TEST_F(GameDialogServicesTest, ACameraCommandPlaysOnTheCurrentCameraUntilTheDialogEnds) {
    TimeSystem& clocks = *TimeSystem::instance();
    ASSERT_TRUE(talk().play(1));
    DialogCommand camera;
    camera.type = kDialogCommandCamera;
    camera.set_argument("[0.5 shot_a]", 12);
    const CurrentTime now;
    EXPECT_TRUE(talk().start_command(0, camera, false, now));
    camera.free_argument();
    ASSERT_NE(second->stack_blender, nullptr);
    EXPECT_TRUE(second->stack_blender->playing());
    EXPECT_TRUE(game_core().has_state_flag(GameCore::kCameraStackPlaying));

    // A dialog without data ends at its first update.
    LogCapture log;
    clocks.game_clock.time += 0.1;
    talk().update(CurrentTime());
    EXPECT_EQ(talk().current_phrase_index, Dialog::kFinished);
    EXPECT_FALSE(second->stack_blender->playing());
}

}  // namespace
