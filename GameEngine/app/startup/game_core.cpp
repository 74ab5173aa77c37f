/*
 * Creates, connects and tears down the engine's process-wide objects, and holds the state that
 * belongs to no single one of them. The core owns the objects through pointer fields, while other
 * code finds them through a pointer installed for each class; create and destroy keep the two in
 * step and report each change to the trace. Services are objects living elsewhere whose addresses
 * are installed during creation. The order of the two long functions matters, since an object has
 * to exist while others still use it. The core also opens and closes the sound output and lets
 * several kinds of pause act on one game clock.
 */
#include "app/startup/game_core.h"

#include "app/loop/main_loop.h"
#include "app/save/game_script.h"
#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/services/game_action_zone_services.h"
#include "app/services/game_camera_controller_services.h"
#include "app/services/game_camera_services.h"
#include "app/services/game_character_services.h"
#include "app/services/game_debug_services.h"
#include "app/services/game_game_services.h"
#include "app/services/game_head_tracking_services.h"
#include "app/services/game_input_services.h"
#include "app/services/game_light_services.h"
#include "app/services/game_model_event_services.h"
#include "app/services/game_model_script_services.h"
#include "app/services/game_model_services.h"
#include "app/services/game_particle_services.h"
#include "app/services/game_pose_services.h"
#include "app/services/game_rain_maps.h"
#include "app/services/game_rain_services.h"
#include "app/services/game_reflection_camera.h"
#include "app/services/game_render_host.h"
#include "app/services/game_scene_environment_services.h"
#include "app/services/game_scene_names.h"
#include "app/services/game_scene_save_services.h"
#include "app/services/game_scene_services.h"
#include "app/services/game_screenshot_camera.h"
#include "app/services/game_sound_services.h"
#include "app/services/game_still_frame_services.h"
#include "app/setup/game_setup.h"
#include "app/startup/game_sky.h"
#include "app/startup/renderer_choice.h"
#include "app/window/main_window.h"
#include "app/world/object_script.h"
#include "app/world/particle_script.h"
#include "app/world/script_world.h"
#include "app/world/sprite_script.h"
#include "app/world/steam_manager.h"
#include "core/animation/animation_core.h"
#include "core/animation/model_animator.h"
#include "core/animation/model_morph.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character_services.h"
#include "core/character/intersection/intersection_helper.h"
#include "core/character/model_controller.h"
#include "core/character/path_grid_data_manager.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/input/debug_services.h"
#include "core/input/input_services.h"
#include "core/input/script_input.h"
#include "core/model/model_action_items.h"
#include "core/model/model_attachments.h"
#include "core/model/model_commands.h"
#include "core/model/model_context.h"
#include "core/model/model_events.h"
#include "core/model/model_passes.h"
#include "core/model/model_pvs.h"
#include "core/model/model_script_ops.h"
#include "core/model/model_shadow_source.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_trigger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_rain_hook.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/light_set_library.h"
#include "core/scene/pose_object_services.h"
#include "core/scene/pvs_system.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene_action_zones.h"
#include "core/scene/scene_data_block.h"
#include "core/scene/scene_environment.h"
#include "core/scene/scene_save_services.h"
#include "core/scene/scene_services.h"
#include "core/scene/shadow_manager.h"
#include "core/scene/sky_data_manager.h"
#include "core/scene/sky_values.h"
#include "core/script/argb_color.h"
#include "core/script/blender.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "core/script/timer_core.h"
#include "core/script/xml_data.h"
#include "core/sound/script_sound.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_services.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/still_frame_services.h"
#include "game/dialog_data_manager.h"
#include "game/dialog_script.h"
#include "game/game_services.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "game/scene_action_data_manager.h"
#include "game/scene_triggers.h"
#include "game/screen_actions_script.h"
#include "game/trigger.h"
#include "platform/audio/audio_output.h"
#include "platform/system/instance_lock.h"
#include "platform/system/layer_log.h"

namespace {

// Does nothing unless a GlobalsTrace is installed, so the creation and destruction order can be
// observed without the core depending on an observer.
void trace(const char* name, bool created) {
    if (GlobalsTrace* globals_trace = GlobalsTrace::instance()) globals_trace->on_global(name, created);
}

// How "timersAPI" reaches the current scene's timers.
class RootSceneTimers : public SceneTimersSource {
public:
    // Asks the core on each call instead of keeping a pointer, so it does not hold on to the
    // timers of a scene that has been left.
    TimerCore* scene_timers() override { return game_core().get_scene_timers(); }
};

RootSceneTimers g_scene_timers;

// The save core is also the sink of the loading reports and the device's
// reload events, and the queue's hook; its kinds of object load with it.
void install_save_core(SaveGame* save_game) {
    // One object is installed under four interfaces. Passing null clears all four together, so
    // none is left pointing at a deleted save core; the factories are registered only when there
    // is an object.
    SaveGame::set_instance(save_game);
    LoadingProgress::set_instance(save_game);
    QueuedCallHook::set_instance(save_game);
    DeviceReloadEvents::set_instance(save_game);
    if (save_game) register_save_object_factories();
}

// Creates a singleton into its field and installs it where code below the
// root finds it.
template <class T, class Install>
void create(std::unique_ptr<T>& field, const char* name, Install install) {
    // The field owns the object before the install step runs, and the trace comes after it, so an
    // observer told of a creation finds the object already installed.
    field = std::make_unique<T>();
    install(field.get());
    trace(name, true);
}

// The usual case, where the class itself keeps the instance pointer. Objects that must be
// reachable under more than one name pass their own install step instead.
template <class T>
void create(std::unique_ptr<T>& field, const char* name) {
    create(field, name, [](T* object) { T::set_instance(object); });
}

// The physics engine brings the physics model and surface repositories it owns.
void install_physics(PhysicsEngine* physics) {
    // The two repositories live inside the engine, so their pointers are valid only as long as it
    // is. Null clears all three before the engine is deleted.
    PhysicsEngine::set_instance(physics);
    PhysicsModelDataManager::set_instance(physics ? &physics->model_data() : nullptr);
    SurfaceDataManager::set_instance(physics ? &physics->surfaces() : nullptr);
}

// Uninstalls and deletes a singleton; an empty field is skipped.
template <class T, class Install>
void destroy(std::unique_ptr<T>& field, const char* name, Install install) {
    // Returning here also skips the uninstall and the trace, so destroying the same field twice
    // reports it once.
    if (!field) return;
    // Uninstalled before deletion, so code that runs during the destructor finds no instance
    // rather than one half destroyed.
    install(nullptr);
    field.reset();
    trace(name, false);
}

template <class T>
void destroy(std::unique_ptr<T>& field, const char* name) {
    destroy(field, name, [](T* object) { T::set_instance(object); });
}

// The platform layers report what failed beneath a call (a backend that
// could not be made, a failing driver call) through this.
void log_layer_line(platform::LayerLogLevel level, const std::string& line) {
    // Only notes become warnings; every other level is logged as an error. The line is passed as
    // an argument to "%s" so that a percent sign in a driver's text is not taken for a format.
    if (level == platform::LayerLogLevel::note) return log_warning("%s", line.c_str());
    log_error("%s", line.c_str());
}

}  // namespace

GameCore::GameCore() = default;

// Defined here, where the includes make the owned types complete, because deleting through
// unique_ptr needs the full type.
GameCore::~GameCore() = default;

GameCore& game_core() {
    static GameCore core;
    // A static initialiser runs once, so the reset is added once however often the core is asked
    // for. The comma expression only supplies the value true. The reset assigns a fresh
    // GameCoreState to that base part and leaves alone what GameCore adds to it.
    [[maybe_unused]] static const bool listed =
        (add_seam_reset([] { static_cast<GameCoreState&>(core) = GameCoreState(); }), true);
    return core;
}

// Takes ownership; a lock held before is released by the assignment. The core keeps the lock until
// destroy_engine_globals resets it.
void GameCore::hold_instance_lock(std::unique_ptr<platform::InstanceLock> lock) {
    instance_lock_ = std::move(lock);
}

// Connects the device's mix to something that plays it. An installed SoundOutputSource takes
// precedence; otherwise the core makes its own SDL output. Calling it again while an output is
// open changes nothing.
bool GameCore::open_sound_output() {
    SoundDevice* sound = SoundDevice::instance();
    platform::AudioDevice* audio = sound ? sound->audio() : nullptr;
    // Without created audio there is nothing to play, so this returns without a log line and
    // without trying any output.
    if (!audio || !audio->created()) return false;
    if (sound_output_open()) return true;
    std::string error;
    bool opened = false;
    if (SoundOutputSource* installed = SoundOutputSource::instance()) {
        opened = installed->open(*audio, error);
        // Remembered only after a successful open, because sound_output_open takes this pointer
        // being set as proof that the output is open, and close_sound_output closes exactly this
        // one.
        if (opened) installed_output_ = installed;
    } else {
        // Made on first use and kept after closing, so opening again reuses the same object.
        if (!sound_output_) sound_output_ = std::make_unique<platform::SdlAudioOutput>();
        opened = sound_output_->open(*audio);
        // The SDL output keeps its error text itself, while an installed source fills in the
        // string; copying it here gives both the same log line below.
        if (!opened) error = sound_output_->error_text();
    }
    if (!opened) {
        // Buffers that nothing plays would never end, nor would the voices
        // and sounds waiting for them.
        sound->drop_audio();
        return log_error("Can't open sound output: [%s]. The game goes on without sound", error.c_str());
    }
    log_system("Sound output opened: %u Hz", audio->output_rate());
    return true;
}

// Works for either kind of output and when neither exists. Clearing the pointer is what makes
// sound_output_open answer false again for an installed source.
void GameCore::close_sound_output() {
    if (sound_output_) sound_output_->close();
    if (installed_output_) installed_output_->close();
    installed_output_ = nullptr;
}

// The two kinds are tested differently: the installed source by its pointer alone, the core's own
// output by asking it, since that object outlives a close.
bool GameCore::sound_output_open() const {
    return installed_output_ || (sound_output_ && sound_output_->is_open());
}

SkyValues& GameCore::sky_values() {
    // The leading colons select the free function; without them the name would find this member,
    // which would call itself without end.
    return ::sky_values();
}

// The request is logged before the comparison, so a repeated one leaves a log line but changes
// nothing.
void GameCore::set_pause(bool on) {
    log_script("Pause [%s]", on ? "ON" : "OFF");
    if (has_state_flag(kGamePause) == on) return;
    state_flags = on ? (state_flags | kGamePause) : (state_flags & ~kGamePause);
    // Ending the game pause while the window pause is on clears the flag but keeps the clock
    // stopped: on is false, window_pause is true, so paused stays true.
    if (TimeSystem* clocks = TimeSystem::instance()) clocks->game_clock.paused = on || window_pause;
}

// Remembers the window's own pause apart from the game's, so that either can end without losing
// the other.
void GameCore::set_window_pause(bool on) {
    if (window_pause == on) return;
    window_pause = on;
    // The game pause already holds the clock. If the window pause comes and goes meanwhile, only
    // window_pause changes, and set_pause(false) later decides from its latest value.
    if (has_state_flag(kGamePause)) return;
    log_script("Pause [%s]", on ? "ON" : "OFF");
    if (TimeSystem* clocks = TimeSystem::instance()) clocks->game_clock.paused = on;
}

void GameCore::set_debug_pause(bool on) {
    log_script("DEBUG Pause [%s]", on ? "ON" : "OFF");
    if (has_state_flag(kDebugPause) == on) return;
    state_flags = on ? (state_flags | kDebugPause) : (state_flags & ~kDebugPause);
    TimeSystem* clocks = TimeSystem::instance();
    // The flag has already changed by now; without clocks the camera mode is not applied again
    // either.
    if (!clocks) return;
    clocks->game_clock.paused = on;
    CurrentTime snapshot;
    // Comes after the flag and the clock have been changed, so whatever the camera mode reads of
    // them is the new state. The time passed along is a freshly built one, not the running clock.
    apply_camera_mode(true, snapshot);
}

// Creation goes from the basic objects up: arguments, paths and logger first, then resources,
// saves and scripts, then sound, rendering, animation and physics. A new object belongs below
// everything its constructor or install step asks for. An empty renderer_settings leaves the
// renderer choice untouched.
void create_engine_globals(const std::string& renderer_settings) {
    GameCore& core = game_core();
    // The flags word and the state flags start empty; a debug flag can come on only once a reader
    // such as read_debug_flags has run.
    debug_flags() = 0;
    core.state_flags = 0;
    core.camera_mask.clear();
    core.screen_cursor_shown = false;

    create(core.entry_arguments_, "EntryArguments");
    create(core.launch_options_, "LaunchOptions");
    create(core.paths_, "GamePaths");
    create(core.logger_, "Logger");
    // Set directly after the logger exists, so failures in the platform layers are logged from
    // here on, including those met while the render device is made.
    platform::set_layer_log_sink(&log_layer_line);
    create(core.main_loop_, "ThisMainLoop");
    create(core.main_window_, "ThisMainWindow");
    create(core.file_resources_, "FileResources");
    create(core.object_repository_, "ObjectRepository");
    create(core.setup_, "GameSetup");
    // Installed through install_save_core, so the loading reports, the queue's hook and the
    // device's reload events reach the save core from this point.
    create(core.save_game_, "SaveGame", &install_save_core);
    create(core.timer_core_, "TimerCore");
    create(core.time_, "TimeSystem");
    create(core.sky_, "SkyDataManager");
    create(core.light_sets_, "LightSetLibrary");
    // The script system keeps the trigger handler names for the whole run.
    create(core.script_system_, "ScriptSystem", [](ScriptSystem* scripts) {
        ScriptSystem::set_instance(scripts);
        if (scripts) install_scene_triggers(*scripts);
    });
    // The script registrations are spread through this function, next to the parts they belong to.
    // They are not fields, so destroy_engine_globals removes them together through
    // clear_script_api_registrations.
    add_world_script_registration();
    add_game_script_registration();
    add_timer_script_registration();
    // The address of a file-level object, which outlives the scripts that reach timers through it.
    SceneTimersSource::set_instance(&g_scene_timers);
    // Services like this one are lent by address and not owned by the core. There is no field to
    // delete and no trace line; taking one down means setting the pointer back to null.
    SceneServices::set_instance(&game_scene_services());
    // The triggers', dialogs' and quests' way to the current scene and the root.
    GameServices::set_instance(&game_game_services());
    // The scene record's parts of the later folders.
    SceneSaveServices::set_instance(&game_scene_save_services());
    // The scenes' action zones.
    ActionZoneServices::set_instance(&game_action_zone_services());
    CameraServices::set_instance(&game_camera_services());
    // The scenes' environment services.
    EnvironmentServices::set_instance(&game_scene_environment_services());
    create(core.script_variables_, "ScriptVariableStore");
    add_variable_script_registration();
    add_game_setup_script_registration();
    add_xml_data_script_registration();
    add_color_script_registration();
    add_sound_script_registration();
    add_dialog_script_registration();
    add_screen_actions_script_registration();
    add_quest_script_registration();
    add_still_frame_script_registration();
    add_scene_triggers_script_registration();
    add_blender_script_registration();
    add_steam_manager_script_registration();
    add_light_script_registration();
    create(core.scene_actions_, "SceneActionDataManager");
    create(core.waypoints_, "WaypointDataManager");
    create(core.quests_, "QuestDataManager");
    create(core.quest_runtime_, "QuestRuntime");
    create(core.dialogs_, "DialogDataManager");
    create(core.sound_, "SoundDevice");
    SoundServices::set_instance(&game_sound_services());
    // The choice has to precede the next line, so that the device is made with it already in
    // place.
    if (!renderer_settings.empty()) choose_renderer(renderer_settings);
    create(core.render_device_, "RenderDevice");
    // Made without create because it is installed under RenderOverlay and not under its own class;
    // it therefore gets no trace line. It is in place before the render core is made.
    core.overlay_ = std::make_unique<OverlayOwner>();
    RenderOverlay::set_instance(core.overlay_.get());
    StillFrameServices::set_instance(&game_still_frame_services());
    create(core.render_core_, "RenderCore");
    // Rain maps: kept beside the render core, which reaches them through its hook.
    create(core.rain_maps_, "RainMapDataManager", [](RainMapDataManager* maps) {
        RainMapDataManager::set_instance(maps);
        // The hook follows the maps: it is set only when there are maps to reach.
        RenderRainHook::set_instance(maps ? &game_render_rain_hook() : nullptr);
    });
    // One host object is installed under two interfaces, so both pointers have to be cleared when
    // the engine is taken down.
    RenderCoreHost::set_instance(&game_render_host());
    RenderCameraSource::set_instance(&game_render_host());
    install_model_data_reader();
    install_model_context_hook();
    install_model_pvs_parts();
    install_model_element_drawing();
    install_model_shadow_source();
    ModelFrameServices::set_instance(&game_model_services());
    ModelActionServices::set_instance(&game_model_action_services());
    ModelPhysicsServices::set_instance(&game_model_physics_services());
    ModelCommandServices::set_instance(&game_model_command_services());
    StringHelper::SceneNames::set_instance(&game_scene_names());
    // Model animation events: the game's sounds, particles, ground and controllers.
    ModelEventServices::set_instance(&game_model_event_services());
    // Models: the script operations' services and the script class "Object".
    ModelScriptServices::set_instance(&game_model_script_services());
    add_object_script_registration();
    LightServices::set_instance(&game_light_services());
    // Rain: its materials for the scene.
    RainServices::set_instance(&game_rain_services());
    ReflectionCamera::set_instance(&game_reflection_camera());
    ScreenshotCamera::set_instance(&game_screenshot_camera());
    install_scene_data_reader();
    create(core.animation_core_, "AnimationCore");
    install_animation_services();
    HeadTrackingServices::set_instance(&game_head_tracking_services());
    add_animations_script_registration();
    add_morphs_script_registration();
    add_intersection_script_registration();
    add_controller_script_registration();
    MorphVoices::set_instance(&scene_morph_voices());
    // Besides the engine, install_physics publishes its model and surface repositories, so code
    // below this line can use all three.
    create(core.physics_, "PhysicsEngine", install_physics);
    // The controllers are a plain member and not an owned pointer, so they are renewed by
    // assignment and create cannot be used for them. That is also why the trace is called by hand
    // further down.
    core.camera_controllers = CameraControllers();
    CameraControllerServices::set_instance(&game_camera_controller_services());
    CharacterServices::set_instance(&game_character_services());
    InputSystem::InputServices::set_instance(&game_input_services());
    InputSystem::DebugServices::set_instance(&game_debug_services());
    script_adapters::add_input_script_registration();
    CameraPoseSources::set_instance(&game_camera_pose_sources());
    trace("CameraControllers", true);
    core.cursor_x = 0;
    core.cursor_y = 0;
    create(core.path_grids_, "PathGridDataManager");
    install_path_grid_services();
    create(core.configuration_, "IniFile");
    core.configuration_->set_save_pending(true);
    core.configuration_->set_reload_pending(false);
    create(core.xml_data_, "XmlData");

    // The run's plain state is set only after the objects above exist, so a value that one of
    // their install steps left in these fields does not survive.
    core.sky_values() = SkyValues();
    core.exit_code = -1;
    core.camera_mode = 0;
    // Emptied at the top and filled only here, so the mask is empty while the objects above are
    // being created.
    core.camera_mask.assign("auto");
    core.hard_pause = false;
    // Together with the state flags cleared at the top, this starts the run with no game, debug or
    // window pause in force.
    core.window_pause = false;
    core.editor_mode = false;
    install_sky_dome();
    install_particle_data_reader();
    // Sprites: records' header reader and render context, the camera kind, the script class, saves.
    install_sprite_data_hook();
    install_sprite_camera_source();
    add_sprite_script_registration();
    register_sprite_loading_factory();
    // Particles: the game's services and saves.
    ParticleServices::set_instance(&game_particle_services());
    register_particle_loading_factory();
    // Particles: the script class.
    add_particle_script_registration();
    // Waypoint objects: the services their triggers, models, particles and lights are made through.
    PoseObjectServices::set_instance(&game_pose_services());
    // Trigger boxes: the physics triggers' sources and their enter and leave events.
    PhysicsTriggerSources::set_instance(&game_trigger_sources());
}

// Takes the engine down in an order of its own, not the exact reverse of creation. Fields that
// were never filled are skipped by destroy, and the logger goes late so that the destructors
// before it can still log.
void destroy_engine_globals() {
    GameCore& core = game_core();
    destroy(core.xml_data_, "XmlData");
    destroy(core.waypoints_, "WaypointDataManager");
    destroy(core.scene_actions_, "SceneActionDataManager");
    destroy(core.light_sets_, "LightSetLibrary");
    // The output pulls the device's mix until it is closed.
    core.close_sound_output();
    // The output was opened on the audio that belongs to the sound device, so it is closed and
    // deleted before the device goes.
    core.sound_output_.reset();
    destroy(core.sound_, "SoundDevice");
    SoundServices::set_instance(nullptr);
    destroy(core.time_, "TimeSystem");
    destroy(core.timer_core_, "TimerCore");
    destroy(core.path_grids_, "PathGridDataManager");
    // Cleared, never written: only the frame writes the user settings.
    if (core.configuration_) core.configuration_->clear();
    destroy(core.configuration_, "IniFile");
    // Goes well before the render device, so the device still exists while the render core
    // releases what it holds.
    destroy(core.render_core_, "RenderCore");
    // Rain maps: released with the render core.
    destroy(core.rain_maps_, "RainMapDataManager", [](RainMapDataManager* maps) {
        RainMapDataManager::set_instance(maps);
        // The step receives null here, so both pointers are cleared before the maps are deleted.
        RenderRainHook::set_instance(nullptr);
    });
    RenderOverlay::set_instance(nullptr);
    StillFrameServices::set_instance(nullptr);
    // Deleted only after the RenderOverlay pointer was cleared above, in the order destroy uses
    // for the other objects.
    core.overlay_.reset();
    RenderCoreHost::set_instance(nullptr);
    RenderCameraSource::set_instance(nullptr);
    ModelDataReader::set_instance(nullptr);
    ModelContextHook::set_instance(nullptr);
    ModelElementDrawing::set_instance(nullptr);
    PvsObjectParts::set_instance(nullptr);
    ShadowCasterSource::set_instance(nullptr);
    ModelFrameServices::set_instance(nullptr);
    ModelActionServices::set_instance(nullptr);
    ModelPhysicsServices::set_instance(nullptr);
    ModelCommandServices::set_instance(nullptr);
    StringHelper::SceneNames::set_instance(nullptr);
    // Model animation events.
    ModelEventServices::set_instance(nullptr);
    // Waypoint objects.
    PoseObjectServices::set_instance(nullptr);
    PhysicsTriggerSources::set_instance(nullptr);
    // Models: the script operations' services.
    ModelScriptServices::set_instance(nullptr);
    LightServices::set_instance(nullptr);
    // Rain: its materials for the scene.
    RainServices::set_instance(nullptr);
    ReflectionCamera::set_instance(nullptr);
    ScreenshotCamera::set_instance(nullptr);
    SceneDataReader::set_instance(nullptr);
    destroy(core.animation_core_, "AnimationCore");
    AnimationServices::set_instance(nullptr);
    HeadTrackingServices::set_instance(nullptr);
    CharacterServices::set_instance(nullptr);
    // Comes after the render core, the rain maps, the overlay and the animation core, so their
    // destructors still run with a device present.
    destroy(core.render_device_, "RenderDevice");
    destroy(core.sky_, "SkyDataManager");
    destroy(core.dialogs_, "DialogDataManager");
    destroy(core.quests_, "QuestDataManager");
    destroy(core.quest_runtime_, "QuestRuntime");
    // Goes before the variable store and the object repository, so both still exist while the
    // script system is being destroyed.
    destroy(core.script_system_, "ScriptSystem");
    // Empties the registrations gathered during creation, so that creating the globals again does
    // not add to the old list.
    clear_script_api_registrations();
    SceneTimersSource::set_instance(nullptr);
    SceneServices::set_instance(nullptr);
    GameServices::set_instance(nullptr);
    // The scene record's parts of the later folders.
    SceneSaveServices::set_instance(nullptr);
    ActionZoneServices::set_instance(nullptr);
    CameraServices::set_instance(nullptr);
    EnvironmentServices::set_instance(nullptr);
    destroy(core.script_variables_, "ScriptVariableStore");
    destroy(core.object_repository_, "ObjectRepository");
    destroy(core.setup_, "GameSetup");
    destroy(core.file_resources_, "FileResources");
    // Uses the same install step as creation, so the three extra interfaces are cleared along with
    // the save core's own pointer.
    destroy(core.save_game_, "SaveGame", &install_save_core);
    destroy(core.launch_options_, "LaunchOptions");
    // Must pass install_physics again; the short form of destroy would clear only the engine's
    // pointer and leave the two repositories' pointers dangling.
    destroy(core.physics_, "PhysicsEngine", install_physics);
    destroy(core.entry_arguments_, "EntryArguments");
    destroy(core.paths_, "GamePaths");
    // The sink writes through the logger, so it is taken away first; a layer that reports
    // something later no longer reaches log_layer_line.
    platform::set_layer_log_sink(nullptr);
    destroy(core.logger_, "Logger");
    destroy(core.main_loop_, "ThisMainLoop");
    destroy(core.main_window_, "ThisMainWindow");
    // Being a member, the controllers cannot be deleted like the rest, so their contents are
    // released in place and the trace line is written by hand.
    core.camera_controllers.release_members();
    trace("CameraControllers", false);
    // Released after the owned objects above are gone, so the lock covers their whole teardown and
    // not just the running game.
    core.instance_lock_.reset();
    // The remaining lines undo the hooks set at the end of creation, among them the sky dome, the
    // sprites and the particles; these are not fields, so the deletions above do not reach them.
    remove_sky_dome();
    ParticleDataReader::set_instance(nullptr);
    SpriteDataHook::set_instance(nullptr);
    remove_sprite_camera_source();
    ParticleServices::set_instance(nullptr);
}
