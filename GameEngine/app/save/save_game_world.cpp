// The world stream of a saved game: its sections in their fixed order.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/load_context.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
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
// do the game's camera states. The read logs aside; a refused one tells why in
// the log, as the load would. Each saved object's type goes into kinds by
// slot (-1 for none).
bool read_objects_aside(DataStream& stream, const LoadContext& running, std::vector<int32_t>& kinds) {
    if (!running.objects) return true;
    KeptCameraStates cameras(game_core().camera_controllers);
    ObjectRepository aside;
    auto aside_log = std::make_unique<Logger>();
    int32_t read = 0;
    int32_t read_lines = 0;
    {
        LoadContext trial;
        trial.objects = &aside;
        trial.log = aside_log.get();
        trial.keep_world_step = true;
        LoadScope scope(trial);
        read = aside.load(stream);
        read_lines = aside_log->entry_count();
        kinds.assign(static_cast<size_t>(aside.slot_count()), -1);
        for (int32_t i = 0; i < aside.slot_count(); ++i) {
            if (!aside.is_live(i)) continue;
            if (GameObject* object = aside.resolve(ObjectHandle(static_cast<uint32_t>(i + 1))))
                kinds[static_cast<size_t>(i)] = object->get_type();
        }
        release_repository_objects();
    }
    if (read >= 0 || !running.log) return read >= 0;
    for (int32_t i = 0; i < read_lines; ++i) {
        const LogEntry& entry = aside_log->entry(i);
        running.log->add_entry(entry.channel, entry.severity, entry.text ? entry.text : "");
    }
    return false;
}

// What one pass over the world's sections carries from a section to the next.
struct WorldPass {
    WorldPass(GameCore& root, SaveGame& core, const LoadContext& context, bool loading_events = true)
        : root(root), core(core), context(context), loading_events(loading_events) {}

    GameCore& root;
    SaveGame& core;
    // The table saved, checked or filled and the log a read goes to.
    const LoadContext& context;
    // A read of the running game kept by a load that failed goes without them.
    bool loading_events;
    // The physics section's bytes: applied, or checked, once the objects are known.
    MemoryStream physics;
    // The check's saved current scene, as a handle index.
    uint32_t current_scene = 0;
};

// A refused check, logged; the caller puts the stream back where it started.
bool refused(const char* what) {
    return log_error("Can't load world: %s is damaged or cut short", what);
}

// ---- root record: state flags and camera mask

int32_t save_root(WorldPass& pass, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, pass.root.state_flags))) return total;
    const std::string mask = pass.root.camera_mask.c_str();
    const uint16_t mask_length = static_cast<uint16_t>(mask.size());
    if (!add_count(total, write_value(stream, mask_length))) return total;
    if (mask_length > 0) add_count(total, stream.write(mask.data(), mask_length));
    return total;
}

bool check_root(WorldPass&, DataStream& stream) {
    uint32_t flags = 0;
    uint16_t mask_length = 0;
    if (read_value(stream, flags) < 0 || read_value(stream, mask_length) < 0 ||
        mask_length > kCameraMaskLength || mask_length > stream.remaining())
        return refused("the root record");
    stream.set_position(stream.tell() + mask_length);
    return true;
}

int32_t read_root(WorldPass& pass, DataStream& stream) {
    GameCore& root = pass.root;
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
    return total;
}

// ---- save core

int32_t save_core(WorldPass& pass, DataStream& stream) {
    return pass.core.write_core_section(stream);
}

bool check_core(WorldPass& pass, DataStream& stream) {
    SaveGame scratch;
    const int32_t core_read = scratch.read_core_section(stream);
    pass.current_scene = ObjectHandle(scratch.current_scene_handle()).index_value();
    scratch.forget_scenes();
    if (core_read < 0) return refused("the save core");
    if (pass.current_scene == 0) return log_error("Current scene not selected");
    return true;
}

int32_t read_core(WorldPass& pass, DataStream& stream) {
    return pass.core.read_core_section(stream);
}

// ---- quest run-time

int32_t save_quests(WorldPass&, DataStream& stream) {
    QuestRuntime* quests = QuestRuntime::instance();
    return quests ? QuestLogic::save(*quests, stream) : 0;
}

bool check_quests(WorldPass&, DataStream& stream) {
    if (QuestRuntime::instance() && QuestLogic::check(stream) < 0) return refused("the quest section");
    return true;
}

int32_t read_quests(WorldPass&, DataStream& stream) {
    QuestRuntime* quests = QuestRuntime::instance();
    if (!quests) return 0;
    const int32_t read = QuestLogic::restore(*quests, stream);
    if (read < 0) log_error("Can't load quest run-time: its section is damaged or cut short");
    return read;
}

// ---- script system

int32_t save_scripts(WorldPass&, DataStream& stream) {
    ScriptSystem* scripts = ScriptSystem::instance();
    return scripts ? scripts->save(stream) : 0;
}

bool check_scripts(WorldPass&, DataStream& stream) {
    ScriptSystem* scripts = ScriptSystem::instance();
    if (scripts && scripts->check(stream) < 0) return refused("the script section");
    return true;
}

int32_t read_scripts(WorldPass&, DataStream& stream) {
    ScriptSystem* scripts = ScriptSystem::instance();
    return scripts ? scripts->load(stream) : 0;
}

// ---- clocks

int32_t save_clocks(WorldPass&, DataStream& stream) {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->save(stream) : 0;
}

bool check_clocks(WorldPass&, DataStream& stream) {
    if (TimeSystem::instance() && TimeSystem::check(stream) < 0) return refused("the clocks");
    return true;
}

int32_t read_clocks(WorldPass&, DataStream& stream) {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->load(stream) : 0;
}

// ---- persistent script variables

int32_t save_variables(WorldPass&, DataStream& stream) {
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    return variables ? variables->globals().save_variables(stream) : 0;
}

bool check_variables(WorldPass&, DataStream& stream) {
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    if (variables && variables->globals().check_variables(stream) < 0) return refused("the saved variables");
    return true;
}

int32_t read_variables(WorldPass&, DataStream& stream) {
    ScriptVariableStore* variables = ScriptVariableStore::instance();
    return variables ? variables->globals().load_variables(stream) : 0;
}

// ---- physics state: its size, then the engine's saved bytes

int32_t save_physics_section(WorldPass&, DataStream& stream) {
    return save_physics(stream);
}

// The bytes are kept: the engine checks them once the object table's slot count is known.
bool check_physics(WorldPass& pass, DataStream& stream) {
    const int32_t physics_at = stream.tell();
    uint32_t physics_size = 0;
    if (read_value(stream, physics_size) < 0 || static_cast<int64_t>(physics_size) > stream.remaining())
        return refused("the physics state");
    stream.set_position(physics_at);
    if (read_physics(stream, pass.physics) < 0) return refused("the physics state");
    return true;
}

// The loading progress starts with the long part of the load, the physics and the objects.
int32_t read_physics_section(WorldPass& pass, DataStream& stream) {
    if (pass.loading_events) pass.core.signal_start_progress();
    return read_physics(stream, pass.physics);
}

// ---- game objects: the repository stream; the physics state links them

int32_t save_objects(WorldPass& pass, DataStream& stream) {
    ObjectRepository* repository = pass.context.objects;
    return repository ? repository->save(stream) : 0;
}

bool check_objects(WorldPass& pass, DataStream& stream) {
    const int32_t objects_at = stream.tell();
    ObjectRepository* repository = pass.context.objects;
    uint32_t slot_count = UINT32_MAX;
    DynamicArray<int32_t> free_slots;
    if (repository && repository->check_head(stream, &slot_count, &free_slots) < 0)
        return refused("the object table");
    // The scene made current must be one of the saved objects.
    const uint32_t current_scene = pass.current_scene;
    bool current_free = false;
    for (int32_t slot : free_slots)
        current_free = current_free || slot == static_cast<int32_t>(current_scene) - 1;
    if (current_scene > slot_count || current_free)
        return log_error("Can't load world: its current scene [%u] is none of the saved objects",
                         current_scene);
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (engine && engine->check(pass.physics, slot_count, &free_slots) < 0)
        return refused("the physics state");
    stream.set_position(objects_at);
    std::vector<int32_t> kinds;
    if (!read_objects_aside(stream, pass.context, kinds)) return refused("an object record");
    // Each object the physics state links is of the kind it binds.
    pass.physics.set_position(0);
    if (engine && engine->check_link_kinds(pass.physics, kinds) < 0) return refused("the physics state");
    return true;
}

int32_t read_objects(WorldPass& pass, DataStream& stream) {
    int32_t objects = 0;
    if (ObjectRepository* repository = pass.context.objects) {
        objects = repository->load(stream);
        // Also after a failed load: the scenes read are released with the rest.
        check_loaded_objects(pass.core, *repository);
        if (objects < 0) return objects;
    }
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (engine && engine->load(pass.physics) < 0) return -1;
    return objects;
}

// The world stream's sections in their order. Each save returns the bytes
// written and each read the bytes read, or a negative result; each check
// reads its section as the read would, into scratch records, changing
// nothing, and logs why it refuses.
struct WorldSection {
    int32_t (*save)(WorldPass& pass, DataStream& stream);
    bool (*check)(WorldPass& pass, DataStream& stream);
    int32_t (*read)(WorldPass& pass, DataStream& stream);
};
const WorldSection kWorldSections[] = {
    {save_root, check_root, read_root},
    {save_core, check_core, read_core},
    {save_quests, check_quests, read_quests},
    {save_scripts, check_scripts, read_scripts},
    {save_clocks, check_clocks, read_clocks},
    {save_variables, check_variables, read_variables},
    {save_physics_section, check_physics, read_physics_section},
    {save_objects, check_objects, read_objects},
};

// The world read back once the scenes are released and the globals reset;
// without the loading events when a refused load reads the running game back.
int32_t read_world(WorldPass& pass, DataStream& stream) {
    LoadScope scope(pass.context);
    pass.root.camera_mode = kCameraModeStillframe;
    int32_t total = 0;
    for (const WorldSection& section : kWorldSections)
        if (!add_count(total, section.read(pass, stream))) return total;

    SaveGame& core = pass.core;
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
    if (!core.restore_scene(pass.loading_events)) {
        log_error("---------Fail to initialize new scenes data---------");
        return -1;
    }
    return total;
}

// The world stream read section by section into scratch records, its objects
// into a table of their own: a damaged stream found here is refused while the
// running game stands untouched. The position is kept.
bool check_world(WorldPass& pass, DataStream& stream) {
    const int32_t start = stream.tell();
    for (const WorldSection& section : kWorldSections) {
        if (!section.check(pass, stream)) {
            stream.set_position(start);
            return false;
        }
    }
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
    const LoadContext context = LoadContext::installed();
    WorldPass pass(root_, core_, context, false);
    if (read_world(pass, world_) < 0)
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
    const LoadContext context = LoadContext::installed();
    WorldPass pass(*this, *core, context);
    int32_t total = 0;
    for (const WorldSection& section : kWorldSections)
        if (!add_count(total, section.save(pass, stream))) return total;
    return total;
}

int32_t GameCore::load_world(DataStream& stream) {
    SaveGame* core = SaveGame::instance();
    if (!core) {
        log_error("Can't load world: no save core");
        return -1;
    }
    const LoadContext context = LoadContext::installed();
    {
        WorldPass check(*this, *core, context);
        if (!check_world(check, stream)) return -1;
    }
    RunningGame running(*this, *core);
    core->release_scenes(true);
    running.reset_globals();
    WorldPass pass(*this, *core, context);
    const int32_t total = read_world(pass, stream);
    if (total >= 0) running.commit();
    return total;
}
