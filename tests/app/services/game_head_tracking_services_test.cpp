/*
 * Checks what head tracking is told by the game: the current camera's pose, whether an object
 * crouches and where a dialog makes it look.
 */
#include "app/services/game_head_tracking_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/save/save_game.h"
#include "core/animation/head_tracking.h"
#include "support/current_scene_fixture.h"

namespace {

class GameHeadTrackingServicesTest : public CurrentSceneWithHeroTest {
protected:
    HeadTrackingServices& services() { return head_tracking_services(); }
};

TEST_F(GameHeadTrackingServicesTest, AreTheHeadTrackingsServicesWhileTheGlobalsLive) {
    EXPECT_EQ(HeadTrackingServices::instance(), &game_head_tracking_services());
}

TEST_F(GameHeadTrackingServicesTest, TheCurrentCameraIsTheCurrentScenesActiveOne) {
    Matrix4x3 pose;
    ASSERT_TRUE(services().current_camera(pose));
    EXPECT_EQ(pose.position.z, 7.0f);
    // The same call is repeated without a scene, where it must refuse instead of giving the last
    // camera's pose.
    SaveGame::instance()->forget_scenes();
    EXPECT_FALSE(services().current_camera(pose));
}

TEST_F(GameHeadTrackingServicesTest, OnlyACharacterInTheCrouchedStanceCrouches) {
    EXPECT_FALSE(services().is_crouching(*hero));
    RecordingCharacter character(calls);
    hero->controller = &character;
    // Stance 0 is the crouched one, so the answers are true, false, false. Before the character
    // was attached, the hero was answered false as well.
    for (int32_t stance : {0, 1, 2}) {
        character.stance = stance;
        EXPECT_EQ(services().is_crouching(*hero), stance == 0) << stance;
    }
}

TEST_F(GameHeadTrackingServicesTest, WithoutADialogThereIsNoDialogTarget) {
    Vector3 target = {1, 2, 3};
    EXPECT_FALSE(services().dialog_look_target(ObjectHandle(static_cast<const GameObject*>(hero)), target));
    // A refusal leaves the caller's target as it was, so x is still 1.
    EXPECT_EQ(target.x, 1.0f);
}

}  // namespace
