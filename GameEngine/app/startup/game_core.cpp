#include "app/startup/game_core.h"

#include "app/world/game_render_host.h"
#include "app/save/game_script.h"
#include "app/setup/game_setup.h"
#include "app/loop/main_loop.h"
#include "app/window/main_window.h"
#include "app/save/save_game.h"
#include "app/world/script_world.h"
#include "app/world/steam_manager.h"
#include "core/animation/animation_core.h"
#include "core/character/path_grid_data_manager.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/render/frame/render_core.h"
#include "core/render/device/render_device.h"
#include "core/scene/light_set_library.h"
#include "core/scene/sky_data_manager.h"
#include "core/scene/sky_values.h"
#include "core/script/argb_color.h"
#include "core/script/blender.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "core/script/timer_core.h"
#include "core/script/xml_data.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "game/dialog_data_manager.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "game/scene_action_data_manager.h"
#include "platform/system/instance_lock.h"

namespace {

GlobalsTrace g_trace = nullptr;

void trace(const char* name, bool created) {
    if (g_trace) g_trace(name, created);
}

// Creates a singleton into its field and installs it where code below the
// root finds it.
template <class T, class Install>
void create(std::unique_ptr<T>& field, const char* name, Install install) {
    field = std::make_unique<T>();
    install(field.get());
    trace(name, true);
}

template <class T>
void create(std::unique_ptr<T>& field, const char* name) {
    create(field, name, [](T* object) { T::set_instance(object); });
}

// Uninstalls and deletes a singleton; an empty field is skipped.
template <class T, class Install>
void destroy(std::unique_ptr<T>& field, const char* name, Install install) {
    if (!field) return;
    install(nullptr);
    field.reset();
    trace(name, false);
}

template <class T>
void destroy(std::unique_ptr<T>& field, const char* name) {
    destroy(field, name, [](T* object) { T::set_instance(object); });
}

// Plain records without an installed pointer.
template <class T>
void destroy_record(std::unique_ptr<T>& field, const char* name) {
    destroy(field, name, [](T*) {});
}

}  // namespace

GameCore::GameCore() {
    camera_mask.assign("auto");
}

GameCore::~GameCore() = default;

GameCore& game_core() {
    static GameCore core;
    return core;
}

void set_globals_trace(GlobalsTrace trace_function) {
    g_trace = trace_function;
}

SkyValues& GameCore::sky_values() {
    return ::sky_values();
}

void GameCore::set_pause(bool on) {
    log_script("Pause [%s]", on ? "ON" : "OFF");
    if (has_state_flag(kGamePause) == on) return;
    state_flags = on ? (state_flags | kGamePause) : (state_flags & ~kGamePause);
    if (TimeSystem* clocks = TimeSystem::instance()) clocks->game_clock.paused = on;
}

void GameCore::set_debug_pause(bool on) {
    log_script("DEBUG Pause [%s]", on ? "ON" : "OFF");
    if (has_state_flag(kDebugPause) == on) return;
    state_flags = on ? (state_flags | kDebugPause) : (state_flags & ~kDebugPause);
    TimeSystem* clocks = TimeSystem::instance();
    if (!clocks) return;
    clocks->game_clock.paused = on;
    CurrentTime snapshot;
    apply_camera_mode(true, snapshot);
}

void create_engine_globals() {
    GameCore& core = game_core();
    debug_flags() = 0;
    core.state_flags = 0;
    core.camera_mask.clear();
    core.screen_cursor_shown = false;

    create(core.entry_arguments, "EntryArguments", [](EntryArguments*) {});
    create(core.launch_options, "LaunchOptions", [](LaunchOptions*) {});
    create(core.paths, "GamePaths");
    create(core.logger, "Logger");
    create(core.main_loop, "ThisMainLoop");
    create(core.main_window, "ThisMainWindow");
    create(core.file_resources, "FileResources");
    create(core.object_repository, "ObjectRepository");
    create(core.setup, "GameSetup");
    create(core.save_game, "SaveGame");
    create(core.timer_core, "TimerCore");
    create(core.time, "TimeSystem");
    create(core.sky, "SkyDataManager");
    create(core.light_sets, "LightSetLibrary");
    create(core.script_system, "ScriptSystem");
    add_world_script_registration();
    add_game_script_registration();
    add_timer_script_registration();
    set_scene_timers_source([] { return game_core().get_scene_timers(); });
    create(core.script_variables, "ScriptVariableStore");
    add_variable_script_registration();
    add_game_setup_script_registration();
    add_xml_data_script_registration();
    add_color_script_registration();
    add_blender_script_registration();
    add_steam_manager_script_registration();
    create(core.scene_actions, "SceneActionDataManager");
    create(core.waypoints, "WaypointDataManager");
    create(core.quests, "QuestDataManager");
    create(core.quest_runtime, "QuestRuntime");
    create(core.dialogs, "DialogDataManager");
    create(core.sound, "SoundDevice");
    create(core.render_device, "RenderDevice");
    core.overlay = std::make_unique<OverlayOwner>();
    RenderOverlay::set_instance(core.overlay.get());
    create(core.render_core, "RenderCore");
    RenderCoreHost::set_instance(&game_render_host());
    RenderCameraSource::set_instance(&game_render_host());
    create(core.animation_core, "AnimationCore");
    create(core.physics, "PhysicsEngine");
    core.camera_controllers = CameraControllers();
    trace("CameraControllers", true);
    core.cursor_x = 0;
    core.cursor_y = 0;
    create(core.path_grids, "PathGridDataManager");
    create(core.configuration, "IniFile");
    core.configuration->set_save_pending(true);
    core.configuration->set_reload_pending(false);
    create(core.xml_data, "XmlData");

    core.sky_values() = SkyValues();
    core.exit_code = -1;
    core.camera_mode = 0;
    core.camera_mask.assign("auto");
    core.hard_pause = false;
    core.editor_mode = false;
}

void destroy_engine_globals() {
    GameCore& core = game_core();
    destroy(core.xml_data, "XmlData");
    destroy(core.waypoints, "WaypointDataManager");
    destroy(core.scene_actions, "SceneActionDataManager");
    destroy(core.light_sets, "LightSetLibrary");
    destroy(core.sound, "SoundDevice");
    destroy(core.time, "TimeSystem");
    destroy(core.timer_core, "TimerCore");
    destroy(core.path_grids, "PathGridDataManager");
    // Cleared, never written: only the frame writes the user settings.
    if (core.configuration) core.configuration->clear();
    destroy(core.configuration, "IniFile");
    destroy(core.render_core, "RenderCore");
    RenderOverlay::set_instance(nullptr);
    core.overlay.reset();
    RenderCoreHost::set_instance(nullptr);
    RenderCameraSource::set_instance(nullptr);
    destroy(core.animation_core, "AnimationCore");
    destroy(core.render_device, "RenderDevice");
    destroy(core.sky, "SkyDataManager");
    destroy(core.dialogs, "DialogDataManager");
    destroy(core.quests, "QuestDataManager");
    destroy(core.quest_runtime, "QuestRuntime");
    destroy(core.script_system, "ScriptSystem");
    clear_script_api_registrations();
    set_scene_timers_source(nullptr);
    destroy(core.script_variables, "ScriptVariableStore");
    destroy(core.object_repository, "ObjectRepository");
    destroy(core.setup, "GameSetup");
    destroy(core.file_resources, "FileResources");
    destroy(core.save_game, "SaveGame");
    destroy_record(core.launch_options, "LaunchOptions");
    destroy(core.physics, "PhysicsEngine");
    destroy_record(core.entry_arguments, "EntryArguments");
    destroy(core.paths, "GamePaths");
    destroy(core.logger, "Logger");
    destroy(core.main_loop, "ThisMainLoop");
    destroy(core.main_window, "ThisMainWindow");
    core.camera_controllers.release_members();
    trace("CameraControllers", false);
    core.instance_lock.reset();
}
