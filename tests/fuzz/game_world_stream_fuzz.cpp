// The world stream of a saved game read as the game reads it: the engine's
// globals with the game's own object factories (scenes, physics scenes,
// physics models and triggers, lights, models, particles, sprites and grids)
// and the scene record's game parts (cameras, trigger set, teleport points,
// screen actions, camera states) through the game's services. There are no
// packages here: the resources the objects are made on are put in place
// before each input. What a loaded scene lists is its own.

#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"
#include "fuzz_target.h"
#include "game/trigger.h"
#include "game/triggers_core.h"
#include "game_town.h"
#include "world_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    make_game_world_engine();
    FuzzInput input(data, size);
    game_core().load_world(input.stream());
    check_scene_members();
    release_world();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    make_game_world_engine();
    std::vector<std::string> seeds;
    Scene& town = furnished_town();
    const ObjectHandle physics = town.physics_scene_handle;
    seeds.push_back(saved_world());

    // A physics model's data is found only where its file is: the load stops there.
    put_physics_model();
    auto* physics_scene = made(dynamic_cast<PhysicsScene*>(object_from_handle(physics)), "no physics scene");
    X4PhysicsModelData& record = *PhysicsModelDataManager::instance()->find_or_create(kPhysicsModel);
    PhysicsModel* barrel = made(record.create_model_in(*physics_scene, nullptr), "no physics model");
    seeds.push_back(saved_world());
    delete barrel;

    // Triggers come back through no factory of the game: the load stops there.
    TriggersCore* triggers = made(town.triggers(), "the town has no trigger set");
    const Matrix4x3 place = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    auto* gate = new Trigger("gate", place, Vector3{1, 1, 1}, ObjectHandle(&town));
    triggers->triggers.append(ObjectHandle(gate));
    seeds.push_back(saved_world());
    triggers->triggers.remove_at(triggers->triggers.count() - 1);
    delete gate;

    // The town names itself among its models and triggers and as its physics
    // scene, beside its own members.
    town.models.append(ObjectHandle(&town));
    triggers->triggers.append(ObjectHandle(&town));
    town.physics_scene_handle = ObjectHandle(&town);
    seeds.push_back(saved_world());
    town.physics_scene_handle = physics;
    town.models.remove_at(town.models.count() - 1);
    triggers->triggers.remove_at(triggers->triggers.count() - 1);

    // The save core lists no scene, though the town is among the objects: the
    // town's particle once outlived it.
    SaveGame& save = *SaveGame::instance();
    save.forget_scenes();
    seeds.push_back(saved_world());
    save.set_current_scene(&town);

    release_world();
    return seeds;
}
