// The world stream of a saved game: its sections in their fixed order.

#include <cstring>
#include <string>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/scene/scene.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "game/quest_logic.h"
#include "game/triggers_core.h"

namespace {

constexpr int32_t kCameraMaskLength = static_cast<int32_t>(Name128::kCapacity) - 1;

int32_t save_physics(DataStream& stream) {
    MemoryStream physics;
    if (PhysicsEngine* engine = PhysicsEngine::instance()) {
        const int32_t result = engine->save(physics);
        if (result < 0) return result;
    }
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(physics.size())))) return total;
    if (physics.size() > 0) add_count(total, stream.write(physics.buffer(), physics.size()));
    return total;
}

int32_t read_physics(DataStream& stream, MemoryStream& physics) {
    uint32_t size = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, size))) return total;
    if (static_cast<int64_t>(size) > stream.remaining()) {
        log_error("Can't load physics state: %u bytes do not fit in the %i bytes left", size,
                  stream.remaining());
        return -1;
    }
    if (size == 0) return total;
    if (!physics.reserve(static_cast<int32_t>(size))) return -1;
    uint8_t chunk[4096];
    for (uint32_t left = size; left > 0;) {
        const int32_t n = static_cast<int32_t>(left < sizeof(chunk) ? left : sizeof(chunk));
        if (stream.read(chunk, n) != n) return -1;
        physics.write(chunk, n);
        left -= static_cast<uint32_t>(n);
    }
    physics.set_position(0);
    return total + static_cast<int32_t>(size);
}

// The save core's scene list, a saved scene and its trigger set are read
// before the objects they name: once the objects are back, each keeps only
// what it may name.
void check_loaded_objects(SaveGame& core, ObjectRepository& repository) {
    core.mend_scene_list();
    for (int32_t i = 0; i < repository.slot_count(); ++i) {
        if (!repository.is_live(i)) continue;
        auto* scene = dynamic_cast<Scene*>(repository.resolve(ObjectHandle(static_cast<uint32_t>(i + 1))));
        if (!scene) continue;
        scene->drop_foreign_handles();
        if (TriggersCore* triggers = scene->triggers()) triggers->drop_foreign_handles();
    }
}

}  // namespace

int32_t GameCore::save_world(DataStream& stream) {
    SaveGame* core = SaveGame::instance();
    if (!core) {
        log_error("Can't save world: no save core");
        return -1;
    }
    int32_t total = 0;
    if (!add_count(total, write_value(stream, state_flags))) return total;
    const std::string mask = camera_mask.c_str();
    const uint16_t mask_length = static_cast<uint16_t>(mask.size());
    if (!add_count(total, write_value(stream, mask_length))) return total;
    if (mask_length > 0 && !add_count(total, stream.write(mask.data(), mask_length))) return total;
    if (!add_count(total, core->write_core_section(stream))) return total;
    QuestRuntime* quests = QuestRuntime::instance();
    if (quests && !add_count(total, QuestLogic::save(*quests, stream))) return total;
    ScriptSystem* scripts = ScriptSystem::instance();
    if (scripts && !add_count(total, scripts->save(stream))) return total;
    TimeSystem* clocks = TimeSystem::instance();
    if (clocks && !add_count(total, clocks->save(stream))) return total;
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    if (variables && !add_count(total, variables->globals().save_variables(stream))) return total;
    if (!add_count(total, save_physics(stream))) return total;
    ObjectRepository* repository = ObjectRepository::instance();
    if (repository) add_count(total, repository->save(stream));
    return total;
}

int32_t GameCore::load_world(DataStream& stream) {
    SaveGame* core = SaveGame::instance();
    if (!core) {
        log_error("Can't load world: no save core");
        return -1;
    }
    core->release_scenes(true);
    reset_global_variables();
    camera_mode = kCameraModeStillframe;

    int32_t total = 0;
    if (!add_count(total, read_value(stream, state_flags))) return total;
    camera_mask.clear();
    uint16_t mask_length = 0;
    if (!add_count(total, read_value(stream, mask_length))) return total;
    if (mask_length > kCameraMaskLength || mask_length > stream.remaining()) {
        log_error("Can't load camera mask: %u characters is longer than %i", mask_length, kCameraMaskLength);
        return -1;
    }
    if (mask_length > 0) {
        char mask[Name128::kCapacity] = {};
        if (stream.read(mask, mask_length) != mask_length) return -1;
        total += mask_length;
        camera_mask.assign(mask);
    }
    if (!add_count(total, core->read_core_section(stream))) return total;
    QuestRuntime* quests = QuestRuntime::instance();
    if (quests && !add_count(total, QuestLogic::restore(*quests, stream))) return total;
    ScriptSystem* scripts = ScriptSystem::instance();
    if (scripts && !add_count(total, scripts->load(stream))) return total;
    TimeSystem* clocks = TimeSystem::instance();
    if (clocks && !add_count(total, clocks->load(stream))) return total;
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    if (variables && !add_count(total, variables->globals().load_variables(stream))) return total;

    core->signal_start_progress();
    MemoryStream physics;
    if (!add_count(total, read_physics(stream, physics))) return total;
    if (ObjectRepository* repository = ObjectRepository::instance()) {
        const int32_t objects = repository->load(stream);
        // Also after a failed load: the scenes read are released with the rest.
        check_loaded_objects(*core, *repository);
        if (!add_count(total, objects)) return total;
    }
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (engine && engine->load(physics) < 0) return -1;

    Scene* current = core->get_current_scene();
    if (!current) {
        log_error("Current scene not selected");
        return -1;
    }
    if (!current->push()) {
        log_error("Fail to push loaded scene");
        if (Logger* logger = Logger::instance()) logger->flush();
        return -1;
    }
    if (!core->restore_scene()) {
        log_error("---------Fail to initialize new scenes data---------");
        return -1;
    }
    return total;
}
