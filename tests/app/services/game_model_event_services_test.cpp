#include "app/services/game_model_event_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/save/save_game.h"
#include "core/model/model_events.h"
#include "support/current_scene_fixture.h"
#include "support/stub_model_controller.h"

namespace {

Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

class GameModelEventServicesTest : public CurrentSceneWithHeroTest {
protected:
    ModelEventServices& services() { return *ModelEventServices::instance(); }
};

TEST_F(GameModelEventServicesTest, AreTheModelsEventServicesWhileTheGlobalsLive) {
    EXPECT_EQ(ModelEventServices::instance(), &game_model_event_services());
}

TEST_F(GameModelEventServicesTest, ObjectsAreLookedUpInTheCurrentScene) {
    Scene other("hall");
    hero->scene = &other;
    EXPECT_EQ(services().current_scene(*hero), scene.get());
    SaveGame::instance()->forget_scenes();
    EXPECT_EQ(services().current_scene(*hero), nullptr);
}

TEST_F(GameModelEventServicesTest, TheGroundIsTheScenesPhysicsSurfaceUnderThePoint) {
    Name128 surface("kept");
    EXPECT_FALSE(services().find_ground_surface(*scene, Vector3{1, 2, 3}, 3.0f, surface));
    EXPECT_EQ(surface.str(), "kept");
    scene->physics.ground = "grass";
    EXPECT_TRUE(services().find_ground_surface(*scene, Vector3{1, 2, 3}, 3.0f, surface));
    EXPECT_EQ(surface.str(), "grass");
    EXPECT_EQ(calls, (CallList{"ground 1,2,3 within 3", "ground 1,2,3 within 3"}));

    calls.clear();
    scene->with_physics = false;
    EXPECT_FALSE(services().find_ground_surface(*scene, Vector3{1, 2, 3}, 3.0f, surface));
    EXPECT_TRUE(calls.empty());
}

TEST_F(GameModelEventServicesTest, ControllersAnswerThroughTheirActionEntry) {
    StubModelController plain;
    EXPECT_TRUE(services().controller_action(plain, "open"));
    // A character that executes no action refuses it.
    RecordingCharacter character(calls);
    EXPECT_FALSE(services().controller_action(character, "open"));
}

TEST_F(GameModelEventServicesTest, OneShotParticlesAreMadeInTheCurrentScene) {
    services().play_particle_3d("fx_grass", at(1, 2, 3));
    EXPECT_EQ(calls, (CallList{"create particle fx_grass (none) scale 1,1,1"}));
}

}  // namespace
