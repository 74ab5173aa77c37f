/*
 * Checks what the head tracking learns from the running game: which services object is registered,
 * which camera pose it gets, who counts as crouching and whether a dialog supplies a look target.
 * The fixture makes a recording scene current in SaveGame, and the queries then go through
 * services(), which reads that shared state.
 */
#include "app/world/game_head_tracking_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/save/save_game.h"
#include "core/animation/head_tracking.h"
#include "support/engine_globals.h"
#include "support/world_doubles.h"

namespace {

Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// The engine's globals with a current scene holding a model "hero" and two
// cameras, the second one active.
class GameHeadTrackingServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        first = std::make_unique<RecordingCamera>(calls);
        first->pose = at(4, 1, 0);
        second = std::make_unique<RecordingCamera>(calls);
        second->pose = at(9, 8, 7);
        scene->cameras = {first.get(), second.get()};
        scene->active_camera = 1;
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        // SaveGame was given a plain pointer to the scene, so it has to let go before the scene is
        // destroyed.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    HeadTrackingServices& services() { return head_tracking_services(); }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> first;
    std::unique_ptr<RecordingCamera> second;
    RecordingModel* hero = nullptr;
};

TEST_F(GameHeadTrackingServicesTest, AreTheHeadTrackingsServicesWhileTheGlobalsLive) {
    EXPECT_EQ(HeadTrackingServices::instance(), &game_head_tracking_services());
}

TEST_F(GameHeadTrackingServicesTest, TheCurrentCameraIsTheCurrentScenesActiveOne) {
    Matrix4x3 pose;
    ASSERT_TRUE(services().current_camera(pose));
    // Only the second camera stands at z = 7; the first would give 0.
    EXPECT_EQ(pose.position.z, 7.0f);
    // With no current scene left the same query has to fail instead of returning a stale camera.
    SaveGame::instance()->forget_scenes();
    EXPECT_FALSE(services().current_camera(pose));
}

TEST_F(GameHeadTrackingServicesTest, OnlyACharacterInTheCrouchedStanceCrouches) {
    // The hero has no controller yet, which must count as not crouching.
    EXPECT_FALSE(services().is_crouching(*hero));
    RecordingCharacter character(calls);
    hero->controller = &character;
    for (int32_t stance : {0, 1, 2}) {
        character.stance = stance;
        EXPECT_EQ(services().is_crouching(*hero), stance == 0) << stance;
    }
}

TEST_F(GameHeadTrackingServicesTest, WithoutADialogThereIsNoDialogTarget) {
    // Filled with known values so that a failed query can be seen to leave its output alone.
    Vector3 target = {1, 2, 3};
    EXPECT_FALSE(services().dialog_look_target(ObjectHandle(static_cast<const GameObject*>(hero)), target));
    EXPECT_EQ(target.x, 1.0f);
}

}  // namespace
