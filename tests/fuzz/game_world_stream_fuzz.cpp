// The world stream of a saved game read as the game reads it: the engine's
// globals with the game's own object factories (scenes, physics scenes,
// physics models and triggers, lights, models, particles, sprites and grids)
// and the scene record's game parts (cameras, trigger set, teleport points,
// screen actions, camera states) through the game's services. There are no
// packages here: the resources the objects are made on are put in place
// before each input. What a loaded scene lists is its own.

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/grid_object.h"
#include "core/character/path_grid_data_manager.h"
#include "core/character/teleport_points.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_light.h"
#include "effect_package/effect_package.h"
#include "fuzz_target.h"
#include "game/screen_action_state.h"
#include "game/trigger.h"
#include "game/triggers_core.h"
#include "grid_package/grid_package.h"
#include "model_package/model_package.h"
#include "world_engine.h"

namespace {

constexpr char kModel[] = "crate";
constexpr char kEffect[] = "smoke";
constexpr char kSprite[] = "banner";
constexpr char kLight[] = "town.lamp";
constexpr char kGrid[] = "grid_town";
constexpr char kPhysicsModel[] = "barrel";

// A stream over a copy of the bytes, at its start.
void fill(MemoryStream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
}

// A record ready to make objects on, whatever a load before did to it.
void mark_ready(X4ResourceEntry& entry) {
    entry.flags &= ~kResourceUnavailable;
    entry.flags |= kResourceHeaderLoaded;
}

void put_model() {
    X4ModelData& record = *RenderCore::instance()->model_data().find_or_create(kModel);
    if (!record.entry.data) {
        MemoryStream stream;
        fill(stream, model_header_bytes(crate_model()));
        if (read_model_entry(stream, kModel, record.entry) < 0)
            fuzz_fault("the crate's header can't be read");
    }
    mark_ready(record.entry);
}

void put_effect() {
    X4ParticleData& record = *RenderCore::instance()->particle_data().find_or_create(kEffect);
    if (!record.entry.data) {
        MemoryStream stream;
        fill(stream, effect_file_bytes(smoke_effect()));
        std::unique_ptr<ParticleDataBlock> block;
        if (read_particle_data(stream, kEffect, block) < 0) fuzz_fault("the smoke effect can't be read");
        record.entry.data = std::move(block);
    }
    mark_ready(record.entry);
}

void put_sprite() {
    X4SpriteData& record = *RenderCore::instance()->sprite_data().find_or_create(kSprite);
    if (!record.entry.data) {
        auto model = std::make_unique<X4ModelSprite>();
        model->items.resize_exact(1);
        model->items[0].id.assign("background");
        model->items[0].texture.assign("back");
        record.entry.data = std::move(model);
    }
    mark_ready(record.entry);
}

void put_light() {
    X4LightData& record = *RenderCore::instance()->light_data().find_or_create(kLight);
    if (!record.entry.data) record.entry.data = X4Light::create(X4Light::kPoint);
    mark_ready(record.entry);
}

void put_grid() {
    PathGridRecord& record = *PathGridDataManager::instance()->find_or_create(kGrid);
    if (!record.entry.data) {
        auto grid = std::make_unique<PathGridData>();
        MemoryStream stream;
        fill(stream, grid_stream_bytes(grid_from_map({"....#.", "......", "......"})));
        if (grid->read_data(stream) < 0) fuzz_fault("the town's grid can't be read");
        auto model = std::make_unique<X4ModelGrid>();
        model->grid = std::move(grid);
        record.entry.data = std::move(model);
    }
    mark_ready(record.entry);
}

// A physics model record without data or file, for the seeds.
void put_physics_model() {
    PhysicsModelDataManager::instance()->find_or_create(kPhysicsModel)->entry.flags &= ~kResourceUnavailable;
}

void put_resources() {
    put_model();
    put_effect();
    put_sprite();
    put_light();
    put_grid();
}

void engine() {
    make_world_engine();
    put_resources();
}

template <class T>
T* made(T* object, const char* what) {
    if (!object) fuzz_fault(what);
    return object;
}

// The town with one member of every kind the game saves, and the scene
// record's game parts filled.
Scene& furnished_town() {
    SaveGame& save = *SaveGame::instance();
    save.set_flag(SaveGame::kLoadingAllowed, true);
    save.load_scene("town");
    Scene& town = *made(save.get_current_scene(), "no town");
    RenderCore& render = *RenderCore::instance();

    PhysicsScene* physics = made(PhysicsScene::create_for_scene(town), "no physics scene");
    if (!physics->create()) fuzz_fault("the physics scene can't be made");
    town.physics_scene_handle = ObjectHandle(physics);
    made(new PhysicsTrigger("door_box"), "no physics trigger");

    Model* crate =
        made(create_model(*render.model_data().find_or_create(kModel), town, "crate01", false), "no model");
    crate->create_elements();
    town.models.append(ObjectHandle(crate));
    Light* lamp =
        made(Light::create(render.light_data().find_or_create(kLight), &town, "lamp", false), "no light");
    town.lights.append(ObjectHandle(lamp));
    Particle* puff =
        made(create_particle(*render.particle_data().find_or_create(kEffect), &town, "puff", false),
             "no particle");
    town.particles.append(ObjectHandle(puff));
    Sprite* flag =
        made(create_sprite(*render.sprite_data().find_or_create(kSprite), &town, "flag", false), "no sprite");
    town.sprites.append(ObjectHandle(flag));
    Grid* grid =
        made(create_grid_object(*PathGridDataManager::instance()->find_or_create(kGrid), &town, kGrid, false),
             "no grid");
    town.grids.append(ObjectHandle(grid));

    SceneCamera* camera = made(scene_services().create_camera(town, "porch"), "no camera");
    town.cameras.append(camera);
    town.current_camera = 0;
    if (town.teleport_points) {
        TeleportPoint point;
        point.time = 4.5;
        point.pose.position = Vector3{1.0f, 0.5f, -2.0f};
        point.distance = 3.0f;
        point.usable = 1;
        town.teleport_points->points.append(point);
    }
    if (town.screen_action_state) {
        town.screen_action_state->flags = ScreenActionState::kShown;
        town.screen_action_state->cursor_id = 2;
    }
    game_core().camera_controllers.fixed_camera.distance = 4.0f;
    game_core().camera_controllers.gta_camera.eye_height = 1.7f;
    return town;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine();
    FuzzInput input(data, size);
    game_core().load_world(input.stream());
    check_scene_members();
    SaveGame::instance()->release_scenes(true);
    read_world_globals();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    engine();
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

    save.release_scenes(true);
    read_world_globals();
    return seeds;
}
