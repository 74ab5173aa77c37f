/*
 * Checks what a model's animation events get from the game: the scene to search, the ground under
 * a point, controller actions, particles and sounds. Doubles for scene, physics and sound device
 * write to one call list, which shows both what was asked and in which order.
 */
#include "app/services/game_model_event_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/save/save_game.h"
#include "core/foundation/scoped_instance.h"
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
    // The hero is moved to another scene on purpose: the lookup still answers with the current
    // one, and with null once that is forgotten.
    hero->scene = &other;
    EXPECT_EQ(services().current_scene(*hero), scene.get());
    SaveGame::instance()->forget_scenes();
    EXPECT_EQ(services().current_scene(*hero), nullptr);
}

TEST_F(GameModelEventServicesTest, TheGroundIsTheScenesPhysicsSurfaceUnderThePoint) {
    Name128 surface("kept");
    // When the physics finds nothing, the caller's surface name stays as it was, so "kept"
    // survives the first query.
    EXPECT_FALSE(services().find_ground_surface(*scene, Vector3{1, 2, 3}, 3.0f, surface));
    EXPECT_EQ(surface.str(), "kept");
    scene->physics.ground = "grass";
    EXPECT_TRUE(services().find_ground_surface(*scene, Vector3{1, 2, 3}, 3.0f, surface));
    EXPECT_EQ(surface.str(), "grass");
    EXPECT_EQ(calls, (CallList{"ground 1,2,3 within 3", "ground 1,2,3 within 3"}));

    calls.clear();
    // Without physics the request fails before any ground query is made, hence the empty call
    // list.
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

// An animation's event sounds carry its owner id as their name; deleting
// that name takes every one of them and leaves the others.
TEST_F(GameModelEventServicesTest, EventSoundsAreNamedAfterTheirOwnerAndDeletedTogether) {
    RecordingSoundDevice device(calls);
    // Declared after the device, so it is destroyed first and the device is no longer installed
    // when it goes away itself.
    ScopedInstance<SoundDevice> installed(&device);
    RecordingSoundObject step("step", calls);
    // The device hands out this sound for the request, so placing and playing it show up in the
    // call list.
    device.created = &step;

    services().play_global_sound_owned("fs_stone", Vector3{1, 2, 3}, "0000002A");
    // Two entries share the owner's name. Removing index 0 moves the rest down, so the second
    // match, first at index 2, is deleted as index 1; a search that ignored the shift would miss
    // it.
    device.globals = {"0000002A", "other", "0000002A"};
    services().delete_global_sounds("0000002A");

    EXPECT_EQ(device.globals, std::vector<std::string>{"other"});
    EXPECT_EQ(calls, (CallList{"global sound fs_stone 0000002A 0 9", "place at 1", "play step", "delete 0",
                               "delete 1"}));
}

}  // namespace
