/*
 * Keeps the list of loaded scenes, turns load reports into one overall progress value and runs the
 * scripts' loading events. signal_start_progress sets the active flag; set_progress then stores
 * growth, calls the progress event and draws frames no faster than the configured rate; a finish
 * clears the flag, after which reports are ignored. Scripts are disabled while data loads, so the
 * progress and initialize events enable them first. The queued-call functions switch the flag that
 * permits loading and hand back its old value for nesting.
 */
#include "app/save/save_game.h"

#include "app/save/loading_session.h"
#include "app/save/scene_loading.h"
#include "app/startup/phase_guards.h"
#include "core/animation/animation_core.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_scene.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/sound/sound_device.h"

namespace {

constexpr int kLockPollMs = 5;
// A report must move the value at least this much to reach the scripts.
constexpr float kSmallestGrowth = 0.001f;
// The late pass at the end of a loading settles the physics scene by one short step.
constexpr double kSettleStep = 0.01;
const char* const kProgressPhase = "update progress bar";

// Calls the Lua function a script named for a loading event; a name never set
// is the scripts' mistake, logged, and the loading goes on.
void run_loading_event(const std::string& function, const char* not_set_message) {
    if (function.empty()) {
        log_script_error("%s", not_set_message);
        return;
    }
    if (ScriptSystem* scripts = ScriptSystem::instance()) scripts->engine().run_function(function.c_str());
}

double real_time_now() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->real_clock.now(1.0) : 0.0;
}

// The overall progress of a report at a weighted stage; 0 at any other.
float stage_value(int32_t stage, float fraction) {
    // Adds the full weights of the earlier stages and the reported part of this one: stage 2 at
    // 0.5 gives 0 + 0.4 + 0.04 * 0.5 = 0.42. The fraction is not clamped, so it has to lie within
    // 0 to 1.
    if (stage < 0 || stage >= SaveGame::kStageCount) return 0.0f;
    float value = 0.0f;
    for (int32_t i = 0; i < stage; ++i) value += SaveGame::kStageWeights[i];
    return value + SaveGame::kStageWeights[stage] * fraction;
}

}  // namespace

// The weights add up to 1, so the last stage at fraction 1 gives a full bar; raising one means
// lowering another.
const float SaveGame::kStageWeights[kStageCount] = {0.0f,   0.4f,   0.04f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                    0.005f, 0.005f, 0.05f, 0.0f, 0.0f, 0.0f, 0.5f};

SaveGame::SaveGame() = default;

// Each registration is cleared only when it points to this object, so destroying one SaveGame
// leaves another's in place.
SaveGame::~SaveGame() {
    if (!scene_handles_.empty()) log_error(" Can't release game save core: Not all scene released");
    if (instance() == this) set_instance(nullptr);
    if (LoadingProgress::instance() == this) LoadingProgress::set_instance(nullptr);
    if (QueuedCallHook::instance() == this) QueuedCallHook::set_instance(nullptr);
    if (DeviceReloadEvents::instance() == this) DeviceReloadEvents::set_instance(nullptr);
}

// The list holds handles, not pointers: one that resolves to nothing or to an object of another
// type gives null, never a wrong cast.
Scene* SaveGame::get_current_scene() const {
    if (current_scene_index_ < 0 || current_scene_index_ >= scene_handles_.count()) return nullptr;
    GameObject* object = object_from_handle(ObjectHandle(scene_handles_[current_scene_index_]));
    if (!object || object->get_type() != kObjectScene) return nullptr;
    return static_cast<Scene*>(object);
}

// Null only deselects; the list stays. A scene already listed is selected at its place, so no
// handle is listed twice, and a failed append keeps the old index.
void SaveGame::set_current_scene(Scene* scene) {
    if (!scene) {
        current_scene_index_ = -1;
        return;
    }
    // A scene outside the object repository cannot be listed.
    const uint32_t handle = ObjectHandle(scene).value;
    if (handle == 0) return;
    for (int32_t i = 0; i < scene_handles_.count(); ++i) {
        if (scene_handles_[i] == handle) {
            current_scene_index_ = i;
            return;
        }
    }
    if (scene_handles_.append(handle)) current_scene_index_ = scene_handles_.count() - 1;
}

void SaveGame::forget_scenes() {
    scene_handles_.free();
    current_scene_index_ = -1;
}

void SaveGame::set_progress(int32_t stage, float fraction) {
    if (!has_flag(kProgressActive)) return;

    redraw_due_ = false;
    const double now = real_time_now();
    // Time alone decides about drawing, growth about storing. With progress_max_fps at 20 a redraw
    // is due after more than 0.05 seconds.
    if (now - last_redraw_time_ > 1.0 / static_cast<double>(render_settings().core.progress_max_fps)) {
        last_redraw_time_ = now;
        redraw_due_ = true;
    }

    // The keep-alive stage has no value: it only keeps the screen drawing.
    bool grew = false;
    if (stage != kKeepAliveStage) {
        const float value = stage_value(stage, fraction);
        // The value only rises. From 0.42, a report of 0.4205 is dropped and one of 0.422 stored;
        // small steps are not lost, as each report is compared with the last stored value.
        if (value - progress_ >= kSmallestGrowth) {
            progress_ = value;
            grew = true;
        }
    }

    platform::RecursiveLockScope hold(lock_, kLockPollMs);
    set_scripts_disabled(false);
    // Growth without a due redraw is stored but not announced; the script hears of it with a later
    // growing report that falls due.
    if (grew && redraw_due_) run_loading_event(on_progress, "Event [game.onProgress] NOT initialized");
    draw_progress();
    set_scripts_disabled(true);
}

void SaveGame::draw_progress() {
    // set_progress already holds this lock when it calls here; being recursive, it can be taken
    // again by the same thread.
    platform::RecursiveLockScope hold(lock_, kLockPollMs);
    run_guarded(kProgressPhase, [this] {
        TimeSystem* clocks = TimeSystem::instance();
        if (!clocks) return;
        clocks->real_clock.advance(1.0);
        if (!redraw_due_) return;
        // The loading screen keeps its own world clock: the game's stands
        // still while a load runs.
        const double scale = clocks->speed_scale();
        clocks->second_world_clock.advance(scale);
        clocks->fixed_clock.advance(scale);
        const CurrentTime now;
        if (SoundDevice* sound = SoundDevice::instance()) sound->update(now);
        if (RenderCore* render_core = RenderCore::instance()) {
            render_core->overlay().update(now);
            render_core->draw_progress_frame();
        }
    });
}

void SaveGame::signal_start_progress() {
    set_flag(kProgressActive, true);
    // Lies below every stage value, so the first report counts as growth even at 0.
    progress_ = -1.0f;
    set_scripts_disabled(false);
    run_loading_event(on_start_progress, "Event [game.onStartProgress] not initialized");
    set_scripts_disabled(true);
    // The start's own report then finds no redraw due: it stores 0 quietly.
    last_redraw_time_ = real_time_now();
    set_progress(0, 0.0f);
}

// The waypoints and the physics step come before the event, so the script meets a settled scene.
// Scripts stay enabled afterwards, unlike after the other progress events.
void SaveGame::signal_finish_progress() {
    progress_ = -1.0f;
    loading_ = false;
    if (Scene* current = get_current_scene()) {
        TimeSystem* clocks = TimeSystem::instance();
        if (clocks) current->start_time = clocks->game_clock.time;
        if (WaypointDataManager* waypoints = WaypointDataManager::instance())
            waypoints->refresh_model_waypoints(current->get_waypoint_set(), true, true);
        PhysicsScene* physics = current->physics_scene();
        if (physics && clocks) physics->simulate_late(CurrentTime(kSettleStep));
    }
    set_scripts_disabled(false);
    run_loading_event(on_finish_progress, "Event [game.onFinishProgress] not initialized");
    set_flag(kProgressActive, false);
}

// Runs the same event as the normal finish but leaves the current scene alone. With no progress
// active it does nothing, so a second call runs no second event.
void SaveGame::finish_refused_progress() {
    if (!has_flag(kProgressActive)) return;
    progress_ = -1.0f;
    loading_ = false;
    set_scripts_disabled(false);
    run_loading_event(on_finish_progress, "Event [game.onFinishProgress] not initialized");
    set_flag(kProgressActive, false);
}

// Scripts are enabled for the event, disabled while data is allocated, and enabled again by the
// finish. A failed allocation still finishes the progress and shows only in the answer.
bool SaveGame::signal_initialize() {
    set_scripts_disabled(false);
    run_loading_event(on_initialize, "Event [game.onInitialize] not initialized");
    set_scripts_disabled(true);
    const bool allocated = allocate_loaded_data();
    signal_finish_progress();
    return allocated;
}

// A failure does not stop the remaining cores from allocating; it reaches the result through the
// false that log_error answers. A core that does not exist counts as success.
bool SaveGame::allocate_loaded_data() {
    bool allocated = true;
    RenderCore* render_core = RenderCore::instance();
    if (render_core && !render_core->allocate()) allocated = log_error("Fail to allocate render data");
    if (render_core) render_core->allocate_textures(true, true);
    AnimationCore* animation = AnimationCore::instance();
    if (animation && !animation->allocate_animations())
        allocated = log_error("Fail to allocate animation data");
    SoundDevice* sound = SoundDevice::instance();
    if (sound && !sound->allocate_sound_data()) allocated = log_error("Fail to allocate sound data");
    return allocated;
}

void SaveGame::signal_start_reload() {
    progress_ = 0.0f;
    run_loading_event(on_start_reload, "Event [game.onStartReload] NOT initialized");
}

void SaveGame::signal_finish_reload() {
    run_loading_event(on_finish_reload, "Event [game.onFinishReload] NOT initialized");
}

// The caller hands the old flag back through end_queued_call, so the end of a nested call does not
// withdraw the outer one's permission.
bool SaveGame::begin_queued_call() {
    const bool previous = has_flag(kLoadingAllowed);
    set_flag(kLoadingAllowed, true);
    return previous;
}

void SaveGame::end_queued_call(bool previous) {
    set_flag(kLoadingAllowed, previous);
}

// Withdraws the permission even inside a queued call: the answer is then true, and that is the
// value to put back when the event ends.
bool SaveGame::begin_object_event() {
    const bool previous = has_flag(kLoadingAllowed);
    set_flag(kLoadingAllowed, false);
    return previous;
}
