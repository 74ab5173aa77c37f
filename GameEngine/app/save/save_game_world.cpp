// The world stream of a saved game: its sections in their fixed order.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "core/script/script_system.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/script/timer_core.h"
#include "core/sound/sound_device.h"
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

// The world read back once the scenes are released and the globals reset;
// without the loading events when a refused load reads the running game back.
int32_t read_world(GameCore& root, SaveGame& core, DataStream& stream, bool loading_events) {
    root.camera_mode = kCameraModeStillframe;

    int32_t total = 0;
    uint16_t mask_length = 0;
    if (!add_count(total, read_value(stream, root.state_flags)) ||
        !add_count(total, read_value(stream, mask_length))) {
        log_error("Can't load world: the root flags or the camera mask are cut short");
        return -1;
    }
    root.camera_mask.clear();
    if (mask_length > kCameraMaskLength) {
        log_error("Can't load camera mask: %u characters is longer than %i", mask_length, kCameraMaskLength);
        return -1;
    }
    if (mask_length > 0) {
        char mask[Name128::kCapacity] = {};
        if (stream.read(mask, mask_length) != mask_length) {
            log_error("Can't load camera mask: its %u characters are cut short", mask_length);
            return -1;
        }
        total += mask_length;
        root.camera_mask.assign(mask);
    }
    if (!add_count(total, core.read_core_section(stream))) return total;
    QuestRuntime* quests = QuestRuntime::instance();
    if (quests && !add_count(total, QuestLogic::restore(*quests, stream))) {
        log_error("Can't load quest run-time: its section is damaged or cut short");
        return total;
    }
    ScriptSystem* scripts = ScriptSystem::instance();
    if (scripts && !add_count(total, scripts->load(stream))) return total;
    TimeSystem* clocks = TimeSystem::instance();
    if (clocks && !add_count(total, clocks->load(stream))) return total;
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    if (variables && !add_count(total, variables->globals().load_variables(stream))) return total;

    if (loading_events) core.signal_start_progress();
    MemoryStream physics;
    if (!add_count(total, read_physics(stream, physics))) return total;
    if (ObjectRepository* repository = ObjectRepository::instance()) {
        const int32_t objects = repository->load(stream);
        // Also after a failed load: the scenes read are released with the rest.
        check_loaded_objects(core, *repository);
        if (!add_count(total, objects)) return total;
    }
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (engine && engine->load(physics) < 0) return -1;

    Scene* current = core.get_current_scene();
    if (!current) {
        log_error("Current scene not selected");
        return -1;
    }
    if (!current->push()) {
        log_error("Fail to push loaded scene");
        if (Logger* logger = Logger::instance()) logger->flush();
        return -1;
    }
    RenderCore* render_core = RenderCore::instance();
    if (render_core && !render_core->model_data().allocate_all()) {
        log_error("Fail to re-allocate model textures");
        return -1;
    }
    if (!core.restore_scene(loading_events)) {
        log_error("---------Fail to initialize new scenes data---------");
        return -1;
    }
    return total;
}

// The game's camera controllers, which a scene record's read loads, kept
// aside while the saved scenes are read aside and then put back.
class KeptCameraStates {
public:
    explicit KeptCameraStates(CameraControllers& controllers)
        : controllers_(controllers),
          eye_(std::move(controllers.eye_camera)),
          fixed_(std::move(controllers.fixed_camera)),
          gta_(std::move(controllers.gta_camera)) {}
    ~KeptCameraStates() {
        controllers_.eye_camera = std::move(eye_);
        controllers_.fixed_camera = std::move(fixed_);
        controllers_.gta_camera = std::move(gta_);
    }
    KeptCameraStates(const KeptCameraStates&) = delete;
    KeptCameraStates& operator=(const KeptCameraStates&) = delete;

private:
    CameraControllers& controllers_;
    FollowCameraState eye_;
    FixedCameraState fixed_;
    FollowCameraState gta_;
};

// The saved objects read by their own readers into a table of their own and
// let go again: a record that only its object can read is refused before the
// running game is let go, whose objects stay in their table meanwhile, and so
// do the game's camera states. The read logs aside, under the sound lock that
// the streaming thread logs under; a refused one tells why in the log, as the
// load would. Each saved object's type goes into kinds by slot (-1 for none).
bool read_objects_aside(DataStream& stream, std::vector<int32_t>& kinds) {
    ObjectRepository* running = ObjectRepository::instance();
    if (!running) return true;
    SoundLockGuard sound_lock;
    KeptCameraStates cameras(game_core().camera_controllers);
    // The resources the read takes empty the world clock's step; a refused
    // load keeps the step that a save writes, the next step starts empty all
    // the same.
    TimeSystem* clocks = TimeSystem::instance();
    const double world_step = clocks ? clocks->world_clock.delta : 0.0;
    Logger* log = Logger::instance();
    auto aside_log = std::make_unique<Logger>();
    if (log) Logger::set_instance(aside_log.get());
    ObjectRepository aside;
    ObjectRepository::set_instance(&aside);
    const int32_t read = aside.load(stream);
    const int32_t read_lines = aside_log->entry_count();
    kinds.assign(static_cast<size_t>(aside.slot_count()), -1);
    for (int32_t i = 0; i < aside.slot_count(); ++i) {
        if (!aside.is_live(i)) continue;
        if (GameObject* object = aside.resolve(ObjectHandle(static_cast<uint32_t>(i + 1))))
            kinds[static_cast<size_t>(i)] = object->get_type();
    }
    release_repository_objects();
    ObjectRepository::set_instance(running);
    if (clocks) clocks->world_clock.delta = world_step;
    if (!log) return read >= 0;
    Logger::set_instance(log);
    if (read >= 0) return true;
    for (int32_t i = 0; i < read_lines; ++i) {
        const LogEntry& entry = aside_log->entry(i);
        log->add_entry(entry.channel, entry.severity, entry.text ? entry.text : "");
    }
    return false;
}

// The world stream read section by section into scratch records, its objects
// into a table of their own: a damaged stream found here is refused while the
// running game stands untouched. The position is kept.
bool check_world(DataStream& stream) {
    const int32_t start = stream.tell();
    auto refused = [&stream, start](const char* what) {
        stream.set_position(start);
        return log_error("Can't load world: %s is damaged or cut short", what);
    };
    uint32_t flags = 0;
    uint16_t mask_length = 0;
    if (read_value(stream, flags) < 0 || read_value(stream, mask_length) < 0 ||
        mask_length > kCameraMaskLength || mask_length > stream.remaining())
        return refused("the root record");
    stream.set_position(stream.tell() + mask_length);
    SaveGame scratch;
    const int32_t core_read = scratch.read_core_section(stream);
    const uint32_t current_scene = ObjectHandle(scratch.current_scene_handle()).index_value();
    scratch.forget_scenes();
    if (core_read < 0) return refused("the save core");
    if (current_scene == 0) {
        stream.set_position(start);
        return log_error("Current scene not selected");
    }
    if (QuestRuntime::instance() && QuestLogic::check(stream) < 0) return refused("the quest section");
    ScriptSystem* scripts = ScriptSystem::instance();
    if (scripts && scripts->check(stream) < 0) return refused("the script section");
    if (TimeSystem::instance() && TimeSystem::check(stream) < 0) return refused("the clocks");
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    if (variables && variables->globals().check_variables(stream) < 0) return refused("the saved variables");
    const int32_t physics_at = stream.tell();
    uint32_t physics_size = 0;
    if (read_value(stream, physics_size) < 0 || static_cast<int64_t>(physics_size) > stream.remaining())
        return refused("the physics state");
    stream.set_position(stream.tell() + static_cast<int32_t>(physics_size));
    ObjectRepository* repository = ObjectRepository::instance();
    uint32_t slot_count = UINT32_MAX;
    DynamicArray<int32_t> free_slots;
    if (repository && repository->check_head(stream, &slot_count, &free_slots) < 0)
        return refused("the object table");
    // The scene made current must be one of the saved objects.
    bool current_free = false;
    for (int32_t slot : free_slots)
        current_free = current_free || slot == static_cast<int32_t>(current_scene) - 1;
    if (current_scene > slot_count || current_free) {
        stream.set_position(start);
        return log_error("Can't load world: its current scene [%u] is none of the saved objects",
                         current_scene);
    }
    // The physics state links the objects: checked once their slot count is known.
    stream.set_position(physics_at);
    MemoryStream physics;
    if (read_physics(stream, physics) < 0) return refused("the physics state");
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (engine && engine->check(physics, slot_count, &free_slots) < 0) return refused("the physics state");
    std::vector<int32_t> kinds;
    if (!read_objects_aside(stream, kinds)) return refused("an object record");
    // Each object the physics state links is of the kind it binds.
    physics.set_position(0);
    if (engine && engine->check_link_kinds(physics, kinds) < 0) return refused("the physics state");
    stream.set_position(start);
    return true;
}

ScriptVariable* globals_tree() {
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    return variables ? variables->globals().tree() : nullptr;
}

// The game running when a load starts, kept so that a load that fails leaves
// it as it was. Its world is written to memory; beside it is kept what a load
// changes and the world leaves out: the camera mode, the save core's model
// and file texts, the clocks as they stood and the globals tree itself (its
// nodes, which scripts may hold, and the values scripts changed without a
// mark). What the world never holds is set aside before the release: the
// global timers, the global sounds and the still-frame items (the console's
// with them). Unless the load commits, leaving the scope releases
// what the load made, reads the kept world back without loading events or
// frames, gives back what was set aside and ends the load's progress. Without
// a current scene there is no world to keep: a failed load then releases
// everything, as it does when the kept world can't be read back.
class RunningGame {
public:
    RunningGame(GameCore& root, SaveGame& core);
    ~RunningGame();
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;

    // Moves the globals tree aside and refills it from its file; a failed
    // refill (logged) leaves the tree as it was.
    void reset_globals();
    void commit() { committed_ = true; }

private:
    // Moves the kept tree's nodes back into the globals tree.
    void return_globals();
    bool restore();

    GameCore& root_;
    SaveGame& core_;
    bool kept_ = false;
    bool committed_ = false;
    MemoryStream world_;
    // The global timers themselves, so that the handles scripts hold still answer.
    TimerCore timers_;
    int32_t camera_mode_ = 0;
    std::string model_;
    std::string save_file_;
    GameTime game_clock_;
    FixedTime fixed_clock_;
    WorldTime world_clock_;
    ScriptVariable globals_;
    bool globals_taken_ = false;
    bool globals_saved_ = false;
    SoundDevice::GlobalSoundLists sounds_;
    SoundDebugOverlay sound_grid_;
};

RunningGame::RunningGame(GameCore& root, SaveGame& core) : root_(root), core_(core) {
    if (TimeSystem* clocks = TimeSystem::instance()) {
        game_clock_ = clocks->game_clock;
        fixed_clock_ = clocks->fixed_clock;
        world_clock_ = clocks->world_clock;
    }
    if (core.get_current_scene()) {
        world_.reserve(GameCore::kWorldStreamReserve);
        if (root.save_world(world_) < 0) {
            log_error("Can't keep the running game: a load that fails leaves no scene");
        } else {
            kept_ = true;
            if (TimerCore* timers = TimerCore::instance()) timers_.take_timers(*timers);
            camera_mode_ = root.camera_mode;
            model_ = core.model;
            save_file_ = core.save_file;
        }
    }
    if (SoundDevice* sound = SoundDevice::instance()) {
        sounds_ = sound->take_global_sounds();
        sound->debug_overlay.move_grid_to(sound_grid_);
    }
    if (RenderOverlay* overlay = RenderOverlay::instance()) overlay->set_items_aside();
}

RunningGame::~RunningGame() {
    SoundDevice* sound = SoundDevice::instance();
    RenderOverlay* overlay = RenderOverlay::instance();
    if (committed_) {
        timers_.delete_all();
        if (sound) sound->discard_global_sounds(sounds_);
        if (overlay) overlay->drop_items_aside();
        return;
    }
    // The kept world is read back with the progress off, so no loading frame
    // moves its clocks or runs its overlay.
    const bool progress = core_.has_flag(SaveGame::kProgressActive);
    core_.set_flag(SaveGame::kProgressActive, false);
    if (!kept_ || !restore()) {
        core_.release_scenes(false);
        core_.release_unreferenced_data();
    }
    // Timers not given back go, as the release takes the global ones.
    timers_.delete_all();
    // The clocks stand where they stood; the world clock's next step is
    // empty, so the failed load's duration is never simulated.
    if (TimeSystem* clocks = TimeSystem::instance()) {
        clocks->game_clock = game_clock_;
        clocks->fixed_clock = fixed_clock_;
        clocks->world_clock = world_clock_;
        clocks->world_clock.counter_frequency = 0;
    }
    if (sound) {
        sound->return_global_sounds(sounds_);
        sound->set_current_scene(core_.get_current_scene());
    }
    if (overlay) overlay->put_items_back();
    if (sound) sound_grid_.move_grid_to(sound->debug_overlay);
    core_.set_flag(SaveGame::kProgressActive, progress);
    core_.finish_refused_progress();
}

void RunningGame::reset_globals() {
    ScriptVariable* tree = globals_tree();
    if (kept_ && tree) {
        globals_saved_ = tree->saved();
        globals_.merge(nullptr, *tree, false);
        globals_taken_ = true;
    }
    if (!reset_global_variables()) return_globals();
}

void RunningGame::return_globals() {
    ScriptVariable* tree = globals_tree();
    if (!globals_taken_ || !tree) return;
    tree->clear();
    tree->merge(nullptr, globals_, false);
    tree->set_saved(globals_saved_);
    globals_taken_ = false;
}

// The kept tree goes back first, so the kept world's saved values land on
// the nodes they came from. False when the kept world can't be read back.
bool RunningGame::restore() {
    log_system("Failed load: restoring the game that was running");
    core_.release_scenes(true);
    return_globals();
    world_.set_position(0);
    if (read_world(root_, core_, world_, false) < 0)
        return log_error("Failed load: can't restore the game that was running, no scene is current");
    root_.camera_mode = camera_mode_;
    core_.model = model_;
    core_.save_file = save_file_;
    if (TimerCore* timers = TimerCore::instance()) timers->take_timers(timers_);
    log_system("Failed load: the game that was running is restored");
    return true;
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
    if (!check_world(stream)) return -1;
    RunningGame running(*this, *core);
    core->release_scenes(true);
    running.reset_globals();
    const int32_t total = read_world(*this, *core, stream, true);
    if (total >= 0) running.commit();
    return total;
}
