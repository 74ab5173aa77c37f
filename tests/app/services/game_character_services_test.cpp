/*
 * Tests how characters reach the game's current scene, its waypoints, its physics and the input
 * block through CharacterServices. The recording scene writes its calls into a shared list, so the
 * tests can check both the answer and what was asked of the scene. Taking the scene away from
 * SaveGame is enough to get the answers for having none, since the services look it up again on
 * each call.
 */
#include "app/services/game_character_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/character/character_services.h"
#include "core/input/input_core.h"
#include "core/scene/intersection.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/world_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// The engine's globals with a current recording scene holding the model
// "hero" and the waypoint "wp1".
class GameCharacterServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        X4Pose waypoint;
        waypoint.name = "wp1";
        scene->waypoints.push_back(waypoint);
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    CharacterServices& services() { return *CharacterServices::instance(); }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    // Owned by the scene, so it is valid until TearDown destroys that.
    RecordingModel* hero = nullptr;
};

TEST_F(GameCharacterServicesTest, AreTheCharactersServicesWhileTheGlobalsLive) {
    EXPECT_EQ(CharacterServices::instance(), &game_character_services());
}

TEST_F(GameCharacterServicesTest, ObjectsAndWaypointsComeFromTheCurrentScene) {
    LogCapture log;
    EXPECT_EQ(services().current_scene(), scene.get());
    EXPECT_EQ(services().find_object("hero", true), ObjectHandle(hero));
    // The second argument decides whether a failed search is reported: false stays quiet, true
    // logs one error. Both return an empty handle.
    EXPECT_TRUE(services().find_object("nobody", false).empty());
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
    EXPECT_TRUE(services().find_object("nobody", true).empty());
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{"Can't find game object with name [nobody]"});

    X4Pose* found = services().find_waypoint_by_name("wp1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->name.c_str()), "wp1");
    EXPECT_EQ(services().find_waypoint_by_name("wp2"), nullptr);
    calls.clear();
    EXPECT_EQ(services().find_nearest_waypoint("door", Vector3{3, 0, 0}), nullptr);
    // The search is left to the scene; the recorded text holds the name and the x of the position
    // passed in.
    EXPECT_EQ(calls, CallList{"nearest waypoint door 3"});
}

TEST_F(GameCharacterServicesTest, WithoutASceneNothingIsFoundAndTheSearchIsReported) {
    SaveGame::instance()->forget_scenes();
    LogCapture log;

    EXPECT_EQ(services().current_scene(), nullptr);
    EXPECT_EQ(services().find_waypoint_by_name("wp1"), nullptr);
    EXPECT_EQ(services().find_nearest_waypoint("wp", Vector3{0, 0, 0}), nullptr);
    Matrix4x3 pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    IntersectionOBBox box;
    box.set(pose, Vector3{1, 1, 1});
    EXPECT_FALSE(services().intersect_scene(box));

    // Asking for the scene itself is silent. The three searches log one error apiece, in the order
    // they were made, and return null or false instead of failing.
    EXPECT_EQ(log.texts_with(kSeverityError), (Texts{"Can't search waypoints: Create scene first",
                                                     "Can't search nearest waypoints: Create scene first",
                                                     "Can't intersect in scene: Create scene first"}));
}

TEST_F(GameCharacterServicesTest, BlockingControlBlocksTheInputAndTheMainCharactersController) {
    RecordingCharacter character(calls);
    hero->controller = &character;
    scene->main_character_handle = ObjectHandle(hero);
    InputSystem::input_core_t& input = InputSystem::input_core();

    services().set_block_control(true);
    EXPECT_TRUE(input.is_control_blocked());
    EXPECT_TRUE(character.is_input_blocked());
    // Blocking resets the character's input once. The list is unchanged after unblocking, so
    // lifting the block causes no second reset.
    EXPECT_EQ(calls, CallList{"reset_input"});

    services().set_block_control(false);
    EXPECT_FALSE(input.is_control_blocked());
    EXPECT_FALSE(character.is_input_blocked());
    EXPECT_EQ(calls, CallList{"reset_input"});
}

TEST_F(GameCharacterServicesTest, TheBoxIsTestedAgainstTheScenesPhysicsAsItIsPlaced) {
    // Turned a quarter about y and stretched along its own x row.
    const Matrix4x3 pose = {{0, 0, -2}, {0, 1, 0}, {1, 0, 0}, {5, 1, -3}};
    IntersectionOBBox box;
    box.set(pose, Vector3{0.5f, 0.9f, 0.25f});

    EXPECT_TRUE(services().intersect_scene(box));

    EXPECT_EQ(calls, CallList{"overlap box 0.9"});
    const PhysicsBox& tested = scene->physics.last_box;
    EXPECT_EQ(tested.center.x, 5.0f);
    EXPECT_EQ(tested.center.z, -3.0f);
    EXPECT_NEAR(tested.axes[0].z, -1.0f, 1e-6f);
    EXPECT_NEAR(tested.axes[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(tested.half_size.x, 1.0f, 1e-6f);
    EXPECT_NEAR(tested.half_size.z, 0.25f, 1e-6f);

    // Without physics the answer is false and no overlap query is recorded.
    scene->with_physics = false;
    calls.clear();
    EXPECT_FALSE(services().intersect_scene(box));
    EXPECT_TRUE(calls.empty());
}

}  // namespace
