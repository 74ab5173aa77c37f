#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/character/camera_controllers.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class AnimationCore;
class CurrentTime;
class DialogDataManager;
class FileResources;
class GamePaths;
class GameSetup;
class IniFile;
class LightSetLibrary;
class Logger;
class ObjectRepository;
class PathGridDataManager;
class PhysicsEngine;
class QuestDataManager;
class RenderCore;
class RenderDevice;
class SaveGame;
class SceneActionDataManager;
class ScriptSystem;
class ScriptVariableStore;
class SkyDataManager;
class SoundDevice;
class ThisMainLoop;
class ThisMainWindow;
class TimeSystem;
class TimerCore;
class WaypointDataManager;
class XmlData;
struct QuestRuntime;
struct ScriptEvent;
struct SkyValues;

namespace platform {
class InstanceLock;
}

// What the process was started with: the arguments after the program name
// and the command-line text they make, joined with blanks.
struct EntryArguments {
    std::vector<std::string> arguments;
    std::string command_line;
};

// How the game was launched. Only the ordinary game launch exists.
struct LaunchOptions {
    static constexpr int32_t kLaunchGame = 11;
    static constexpr int32_t kNoExecutable = 19;

    DynamicArray<PathText> arguments;
    uint32_t option_flags = 0;
    int32_t reserved = 0;
    int32_t launch_mode = 0;
};

// The global root: owns every engine singleton and keeps the run's flags.
class GameCore {
public:
    // State flags.
    static constexpr uint32_t kLaunchInProgress = 0x02;
    static constexpr uint32_t kGamePause = 0x04;
    static constexpr uint32_t kDebugPause = 0x08;
    static constexpr uint32_t kCameraStackPlaying = 0x10;
    static constexpr uint32_t kCameraModeFlag1 = 0x20;
    static constexpr uint32_t kCameraModeFlag2 = 0x40;

    // Game states.
    static constexpr int32_t kStateGameLoop = 2;
    static constexpr int32_t kStateRelease = 14;
    static constexpr int32_t kStateReleaseAfterError = 15;

    static constexpr int32_t kCameraModeCount = 13;

    GameCore();
    ~GameCore();
    GameCore(const GameCore&) = delete;
    GameCore& operator=(const GameCore&) = delete;

    // Logs the request every time; sets the game-pause bit and the game
    // clock's paused flag only when they differ from it.
    void set_pause(bool on);
    // The same for the debug pause, which also re-applies the camera mode.
    void set_debug_pause(bool on);
    // Re-applies the current camera mode; camera modes come with the camera
    // code, so there is nothing to apply yet.
    void apply_camera_mode(bool reset, const CurrentTime& time);

    bool has_state_flag(uint32_t flag) const { return (state_flags & flag) != 0; }

    // Logs the call with its sender and posts it to the script queue, which
    // refuses it while scripts are disabled. Always true.
    bool add_script_event(ScriptEvent& event, const char* sender);

    // The sky values of the active sky entry (the scene's process-wide record).
    SkyValues& sky_values();

    uint32_t state_flags = 0;
    int32_t exit_code = -1;
    int32_t game_state = 0;
    int32_t camera_mode = 0;
    Name128 camera_mask;
    bool screen_cursor_shown = false;

    std::unique_ptr<EntryArguments> entry_arguments;
    std::unique_ptr<LaunchOptions> launch_options;
    std::unique_ptr<GamePaths> paths;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<ThisMainLoop> main_loop;
    std::unique_ptr<ThisMainWindow> main_window;
    std::unique_ptr<FileResources> file_resources;
    std::unique_ptr<ObjectRepository> object_repository;
    std::unique_ptr<GameSetup> setup;
    std::unique_ptr<SaveGame> save_game;
    std::unique_ptr<TimerCore> timer_core;
    std::unique_ptr<TimeSystem> time;
    std::unique_ptr<SkyDataManager> sky;
    std::unique_ptr<LightSetLibrary> light_sets;
    std::unique_ptr<ScriptSystem> script_system;
    std::unique_ptr<ScriptVariableStore> script_variables;
    std::unique_ptr<SceneActionDataManager> scene_actions;
    std::unique_ptr<WaypointDataManager> waypoints;
    std::unique_ptr<QuestDataManager> quests;
    std::unique_ptr<QuestRuntime> quest_runtime;
    std::unique_ptr<DialogDataManager> dialogs;
    std::unique_ptr<SoundDevice> sound;
    std::unique_ptr<RenderDevice> render_device;
    std::unique_ptr<RenderCore> render_core;
    std::unique_ptr<AnimationCore> animation_core;
    std::unique_ptr<PhysicsEngine> physics;
    CameraControllers camera_controllers;
    float cursor_x = 0;
    float cursor_y = 0;
    std::unique_ptr<PathGridDataManager> path_grids;
    std::unique_ptr<IniFile> configuration;
    void* previous_focus_window = nullptr;
    bool hard_pause = false;
    int32_t cursor_show_count = 0;
    std::unique_ptr<XmlData> xml_data;
    bool editor_mode = false;
    bool relaunch_requested = false;
    bool settings_load_blocked = false;

    // The single-instance lock, held until the globals go.
    std::unique_ptr<platform::InstanceLock> instance_lock;
};

// The process's root.
GameCore& game_core();

// Creates every singleton in its fixed order, installing each as it comes.
void create_engine_globals();
// Deletes them in their fixed order, clearing each installed pointer; a
// singleton that is not there is skipped.
void destroy_engine_globals();

// Called with each singleton's name as it is created and deleted, so the
// orders can be followed; null for none.
using GlobalsTrace = void (*)(const char* name, bool created);
void set_globals_trace(GlobalsTrace trace);
