/*
 * Builds the world that the game's stream targets save and load. make_game_world_engine makes the
 * engine and puts five named resource records in place; furnished_town then loads the scene and
 * creates objects from those records, finding them again by name. Records live in the repositories
 * of RenderCore and PathGridDataManager, so data still present is kept and just the flags are set
 * anew. The engine therefore has to be made before furnished_town is called. A checked step that
 * fails ends the run through fuzz_fault instead of leaving a half-built town.
 */
#pragma once

// The town of the game's world-stream targets: the resources its objects are
// made on and the town itself with one member of every kind the game saves.
// Header only: each target that includes it links the packages it needs.

#include <memory>
#include <string>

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

// Passes the pointer through unchanged, so a creation can be checked in the middle of an
// expression; null ends the run with the message. Ownership is not touched.
template <class T>
T* made(T* object, const char* what) {
    if (!object) fuzz_fault(what);
    return object;
}

namespace game_town {

// These names are the keys of the records: the put functions store under them and furnished_town
// looks them up again, so both sides have to use the same constant.
inline constexpr char kModel[] = "crate";
inline constexpr char kEffect[] = "smoke";
inline constexpr char kSprite[] = "banner";
inline constexpr char kLight[] = "town.lamp";
inline constexpr char kGrid[] = "grid_town";

// A stream over a copy of the bytes, at its start.
inline void fill(MemoryStream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position behind the bytes, and a reader has to begin at 0.
    stream.set_position(0);
}

// A record ready to make objects on, whatever a load before did to it.
inline void mark_ready(X4ResourceEntry& entry) {
    // Just these two bits change; other flags that a load has left on the entry stay as they are.
    entry.flags &= ~kResourceUnavailable;
    entry.flags |= kResourceHeaderLoaded;
}

// The header is built as bytes in memory and parsed by read_model_entry, which works on the
// record's entry directly. A record that still has data skips this and is only marked ready.
inline void put_model() {
    X4ModelData& record = *RenderCore::instance()->model_data().find_or_create(kModel);
    if (!record.entry.data) {
        MemoryStream stream;
        fill(stream, model_header_bytes(crate_model()));
        if (read_model_entry(stream, kModel, record.entry) < 0)
            fuzz_fault("the crate's header can't be read");
    }
    mark_ready(record.entry);
}

inline void put_effect() {
    X4ParticleData& record = *RenderCore::instance()->particle_data().find_or_create(kEffect);
    if (!record.entry.data) {
        MemoryStream stream;
        fill(stream, effect_file_bytes(smoke_effect()));
        // The reader hands the parsed block out through this pointer, and the move below gives it
        // to the record, unlike put_model, where the reader is given the entry itself.
        std::unique_ptr<ParticleDataBlock> block;
        if (read_particle_data(stream, kEffect, block) < 0) fuzz_fault("the smoke effect can't be read");
        record.entry.data = std::move(block);
    }
    mark_ready(record.entry);
}

inline void put_sprite() {
    X4SpriteData& record = *RenderCore::instance()->sprite_data().find_or_create(kSprite);
    if (!record.entry.data) {
        auto model = std::make_unique<X4ModelSprite>();
        // The item has to exist before the two assignments below index it. The sprite is filled in
        // by hand, with no stream involved.
        model->items.resize_exact(1);
        model->items[0].id.assign("background");
        model->items[0].texture.assign("back");
        record.entry.data = std::move(model);
    }
    mark_ready(record.entry);
}

inline void put_light() {
    X4LightData& record = *RenderCore::instance()->light_data().find_or_create(kLight);
    if (!record.entry.data) record.entry.data = X4Light::create(X4Light::kPoint);
    mark_ready(record.entry);
}

inline void put_grid() {
    PathGridRecord& record = *PathGridDataManager::instance()->find_or_create(kGrid);
    if (!record.entry.data) {
        auto grid = std::make_unique<PathGridData>();
        MemoryStream stream;
        // Three rows of six cells, with the fifth cell of the first row blocked. The map is turned
        // into stream bytes first, so the grid is filled by the same read_data that the check
        // below tests.
        fill(stream, grid_stream_bytes(grid_from_map({"....#.", "......", "......"})));
        if (grid->read_data(stream) < 0) fuzz_fault("the town's grid can't be read");
        auto model = std::make_unique<X4ModelGrid>();
        // The record holds an X4ModelGrid, so the grid data is wrapped in one and ownership passes
        // from grid to model to record.
        model->grid = std::move(grid);
        record.entry.data = std::move(model);
    }
    mark_ready(record.entry);
}

// Safe to repeat before each input: each call works on its own record and rebuilds its data only
// when it is gone.
inline void put_resources() {
    put_model();
    put_effect();
    put_sprite();
    put_light();
    put_grid();
}

}  // namespace game_town

inline constexpr char kPhysicsModel[] = "barrel";

// A physics model record without data or file, for the seeds.
inline void put_physics_model() {
    // Unlike mark_ready, this does not set kResourceHeaderLoaded, because the record has no data
    // behind it.
    PhysicsModelDataManager::instance()->find_or_create(kPhysicsModel)->entry.flags &= ~kResourceUnavailable;
}

// The world engine with the resources the town's objects are made on, put
// in place again whatever a load before did to them.
inline void make_game_world_engine() {
    // Comes first because put_resources uses the RenderCore and PathGridDataManager instances
    // without a null check.
    make_world_engine();
    game_town::put_resources();
}

// The town loaded and made current, with one member of every kind the game
// saves and the scene record's game parts filled.
inline Scene& furnished_town() {
    using namespace game_town;
    SaveGame& save = *SaveGame::instance();
    save.set_flag(SaveGame::kLoadingAllowed, true);
    save.load_scene("town");
    // The result of load_scene is not looked at; a load that leaves no current scene is caught
    // here.
    Scene& town = *made(save.get_current_scene(), "no town");
    RenderCore& render = *RenderCore::instance();

    PhysicsScene* physics = made(PhysicsScene::create_for_scene(town), "no physics scene");
    // The physics scene has to be created successfully before the town refers to it by handle.
    if (!physics->create()) fuzz_fault("the physics scene can't be made");
    town.physics_scene_handle = ObjectHandle(physics);
    made(new PhysicsTrigger("door_box"), "no physics trigger");

    Model* crate =
        made(create_model(*render.model_data().find_or_create(kModel), town, "crate01", false), "no model");
    crate->create_elements();
    // The town's object lists take handles instead of pointers; object_from_handle turns a handle
    // back into an object.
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
    // Cameras are appended as pointers, unlike the objects above, which go in by handle.
    town.cameras.append(camera);
    // An index into town.cameras; the append above ensures that entry 0 exists.
    town.current_camera = 0;
    // Teleport points and the screen action state may be absent from a scene. A town without them
    // is still returned, with those parts left out, so a caller can't count on them.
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
    // These values belong to the shared game core and not to the town, so they outlast this
    // function whatever happens to the scene, until something else sets them.
    game_core().camera_controllers.fixed_camera.distance = 4.0f;
    game_core().camera_controllers.gta_camera.eye_height = 1.7f;
    return town;
}
