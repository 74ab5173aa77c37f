#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/model/model_update.h"
#include "core/render/frame/camera_modes.h"

struct ScreenActionScreen;
class AnimationCore;
class CameraStack;
class CurrentTime;
class DataStream;
class DialogDataManager;
class FileResources;
class GamePaths;
class GameSetup;
class IniFile;
class Light;
class LightSetLibrary;
class Logger;
class Model;
class ModelController;
class ObjectRepository;
class OverlayOwner;
class Particle;
class PathGridDataManager;
class PhysicsEngine;
class PhysicsScene;
class QuestDataManager;
class RenderCore;
class RenderDevice;
class SaveGame;
class Scene;
class SceneActionDataManager;
class SceneCamera;
class ScriptSystem;
class ScriptVariableStore;
class RainMapDataManager;
class SkyDataManager;
class Sound;
class SoundDevice;
class ThisMainLoop;
class ThisMainWindow;
class TimeSystem;
class TimerCore;
class WaypointDataManager;
class XmlData;
struct Capsule;
struct PhysicsBox;
struct QuestRuntime;
struct ScriptEvent;
struct SkyValues;
class WaypointData;
struct X4Pose;

namespace platform {
class AudioDevice;
class InstanceLock;
class SdlAudioOutput;
}  // namespace platform

// Where the sound device's mix goes; without one installed, SDL's audio.
// Tests install an output that their own clock moves on. An installed output
// stays installed until the game has closed it.
class SoundOutputSource : public EngineSingleton<SoundOutputSource> {
public:
    virtual ~SoundOutputSource() = default;
    // Starts taking the device's mix; false with the reason in `error`.
    virtual bool open(platform::AudioDevice& device, std::string& error) = 0;
    virtual void close() = 0;
};

// What the process was started with: the arguments after the program name
// and the command-line text they make, joined with blanks.
struct EntryArguments : EngineSingleton<EntryArguments> {
    std::vector<std::string> arguments;
    std::string command_line;
};

// How the game was launched. Only the ordinary game launch exists.
struct LaunchOptions : EngineSingleton<LaunchOptions> {
    static constexpr int32_t kLaunchGame = 11;
    static constexpr int32_t kNoExecutable = 19;

    DynamicArray<PathText> arguments;
    uint32_t option_flags = 0;
    int32_t reserved = 0;
    int32_t launch_mode = 0;
};

// The root's own state: the run's flags, the camera mode and mask, the
// camera controllers and the cursor. Its reset is in the seam list.
struct GameCoreState {
    GameCoreState() { camera_mask.assign("auto"); }

    uint32_t state_flags = 0;
    int32_t exit_code = -1;
    int32_t game_state = 0;
    int32_t camera_mode = 0;
    Name128 camera_mask;
    bool screen_cursor_shown = false;

    CameraControllers camera_controllers;
    float cursor_x = 0;
    float cursor_y = 0;
    void* previous_focus_window = nullptr;
    bool hard_pause = false;
    // The window's own pause while it is inactive or minimised (set_window_pause).
    bool window_pause = false;
    int32_t cursor_show_count = 0;
    bool editor_mode = false;
    bool relaunch_requested = false;
    bool settings_load_blocked = false;
    // The start screen: the logo was passed, the wait screen is initialised.
    uint8_t start_screen[2] = {0, 0};
    // The current camera's depth of field, which the depth pass reads; the
    // camera update keeps it.
    DepthOfFieldParams depth_of_field;
};

// The global root: owns every engine singleton (code reaches each through its
// instance()) and keeps the run's state.
class GameCore : public GameCoreState {
public:
    // State flags.
    static constexpr uint32_t kLaunchInProgress = 0x02;
    static constexpr uint32_t kGamePause = 0x04;
    static constexpr uint32_t kDebugPause = 0x08;
    static constexpr uint32_t kCameraStackPlaying = 0x10;
    // Set or cleared per camera mode; only carried into saves.
    static constexpr uint32_t kCameraModeFlag1 = 0x20;
    // The current camera is a screen camera.
    static constexpr uint32_t kCameraModeFlag2 = 0x40;

    // Game states.
    static constexpr int32_t kStateGameLoop = 2;
    static constexpr int32_t kStateRelease = 14;
    static constexpr int32_t kStateReleaseAfterError = 15;

    // Reset rules of set_camera_mode.
    static constexpr int32_t kResetByTable = 0;
    static constexpr int32_t kResetNever = 1;
    static constexpr int32_t kResetAlways = 2;
    // The scene's five sound groups.
    static constexpr int32_t kSoundGroupCount = 5;
    // find_object_index looks for a waypoint under this kind.
    static constexpr int32_t kWaypointKind = 14;
    // get_pose flags.
    static constexpr uint32_t kPoseMarkModel = 2;
    static constexpr uint32_t kPoseMissingBoneGivesObject = 4;
    static constexpr uint32_t kPoseKeepNameBone = 8;
    static constexpr uint32_t kPoseMissingBoneFails = 0x10;
    // Bytes reserved up front for a world written to memory.
    static constexpr int32_t kWorldStreamReserve = 33554432;

    GameCore();
    ~GameCore();
    GameCore(const GameCore&) = delete;
    GameCore& operator=(const GameCore&) = delete;

    // Logs the request every time; sets the game-pause bit and the game
    // clock's paused flag only when they differ from it.
    void set_pause(bool on);
    // The window's pause, kept apart from the game's: the game clock stands
    // while either is on, so lifting one leaves the other in force. Logged as
    // set_pause logs, only when it changes whether the game stands.
    void set_window_pause(bool on);
    // The same for the debug pause, which also re-applies the camera mode.
    void set_debug_pause(bool on);

    bool has_state_flag(uint32_t flag) const { return (state_flags & flag) != 0; }

    // World operations: cameras, the main character and script events
    // (game_core_world.cpp). Each resolves the save core's current scene
    // first; without one it logs its refusal and answers neutrally.

    // The mode's name for log lines; index 13 names "morning".
    static const char* camera_mode_name(int32_t mode);
    // Switches to a mode 0..12 with the reset rule (kResetByTable, kResetNever,
    // anything else resets). False, logged, for any other mode.
    bool set_camera_mode(int32_t mode, int32_t reset_rule, const CurrentTime& time);
    // Activates the current camera for the mode and derives the screen-camera
    // bit. Always true.
    bool apply_camera_mode(bool reset, const CurrentTime& time);
    bool set_camera_mask(const char* name);
    // The current scene's active camera; none while a game loads.
    SceneCamera* get_current_camera();
    // Hands the stack to the current camera's stack player.
    bool play_camera_stack(CameraStack& stack, const CurrentTime& time);
    // Parses the commands into a stack and plays it.
    bool play_camera_commands(const char* commands, const CurrentTime& time);
    bool set_fixed_camera_pose(const char* waypoint_name, float distance);
    ObjectHandle get_main_character();
    ModelController* get_main_controller();
    bool set_main_character(ObjectHandle handle);
    bool set_main_character_by_name(const char* name);
    // The scene's signals around a change of main character: first the old
    // one is unselected, then the new one selected.
    bool signal_main_character_selected(const CurrentTime& time);
    bool signal_main_character_unselected();
    // Logs the call with its sender and posts it to the script queue, which
    // refuses it while scripts are disabled. Always true.
    bool add_script_event(ScriptEvent& event, const char* sender);
    bool signal_screen_switched();

    // The saved world: root flags, camera mask, save core, quests, scripts,
    // clocks, saved variables, physics and every object (save_game_world.cpp).
    // Bytes moved or the first negative result. A load that fails leaves the
    // game that was running when it began, scene, objects, variables, clocks
    // and scripts, or, when that game cannot be read back either, no scene.
    int32_t save_world(DataStream& stream);
    int32_t load_world(DataStream& stream);

    // World operations on the current scene's objects (game_core_scene_ops.cpp).

    // Lookups by name; 0 or none when absent.
    ObjectHandle find_object(const char* name, bool log);
    ObjectHandle find_particle(const char* name, bool log);
    ObjectHandle find_light(const char* name, bool log);
    // Null: the current screen's sprite; an empty name gives 0 silently.
    ObjectHandle find_sprite(const char* name = nullptr);
    ObjectHandle find_trigger(const char* name);
    Name128 make_model_trigger_name(const char* name);
    GameObject* create_trigger(X4Pose& waypoint);
    GameObject* create_model_trigger(X4Pose& waypoint);
    const DynamicArray<GameObject*>* get_object_list(int32_t kind);
    int32_t find_object_index(const char* name, int32_t kind);
    const char* get_object_name(int32_t kind, int32_t index);
    X4Pose* find_waypoint(int32_t kind, const char* name, bool log);
    X4Pose* find_waypoint_by_name(const char* name);
    X4Pose* find_nearest_waypoint(const char* name, const Vector3& position);
    WaypointData* get_scene_waypoints();
    const char* get_current_screen_name();
    bool is_scene_loaded();
    PhysicsScene* get_physics_scene();
    TimerCore* get_scene_timers();
    bool is_dialog_running();

    // Commands to one object by handle; an empty handle is refused.
    bool teleport_object(const char* place, ObjectHandle handle, float value);
    bool customize_object(ObjectHandle handle, bool visible, const char* element = nullptr);
    bool set_group_visibility(int32_t kind, const char* name_part, bool visible);
    bool reset_object(ObjectHandle handle);
    bool set_object_play(ObjectHandle handle, bool play);
    bool link_objects(ObjectHandle slave, ObjectHandle master);

    // Particles and sounds.
    bool play_particle_3d(const char* name, const Matrix4x3& pose);
    Particle* create_particle(const char* data_name, const char* instance_name, const Matrix4x3& placement);
    Model* create_model(const char* data_name, const char* instance_name, const Matrix4x3& placement,
                        bool hidden);
    Light* add_light(const char* resource_name, const char* name, const Matrix4x3& pose);
    bool create_auto_sound(const char* alias_text, float fade_time);
    bool delete_global_sounds(const char* name);
    bool play_global_sound_at(const Vector3& position, const char* alias, const char* name);
    Sound* create_scene_sound(int32_t group, const char* name, const char* alias);
    bool delete_scene_sound(const char* name, int32_t group);
    bool play_scene_sound(const char* alias, int32_t group, const char* name);
    Sound* find_scene_sound(int32_t group, const char* name);
    Sound* get_scene_sound(int32_t group, int32_t index);
    int32_t get_scene_sound_count(int32_t group);

    // Screens, scene settings and queries.
    bool generate_rain_map();
    bool begin_action_draw(bool on);
    bool finish_action_draw();
    bool set_screen_cursor(int32_t cursor_id);
    bool show_actions_screen(bool on);
    bool select_actions_screen(const char* name);
    ScreenActionScreen* get_current_actions_screen();
    int32_t get_current_actions_screen_index();
    bool intersect_scene(const Capsule& capsule);
    // The volume's box against the current scene's physics.
    bool intersect_scene(const PhysicsBox& box);
    float raycast_scene(const Vector3& origin, const Vector3& direction, float maximum, uint32_t filter,
                        Vector3& hit);
    bool set_physics_elements_visible(const char* element, bool visible);
    bool set_sky_weather(int32_t weather);
    bool set_sky_light_mode(int32_t mode);
    bool is_sky_enabled();
    int32_t get_sky_light_mode();
    bool set_scene_light_set(const char* light_set, int32_t target, const char* waypoint_name);
    bool move_aim_point(const char* name, const char* target, const char* look_from);
    bool align_aim_point(const char* name, const char* target);
    bool update_aim_point(const char* name);
    bool query_scene_view_targets(Matrix4x3& pose, ObjectHandle model);
    ObjectHandle resolve_dialog_alias(const char* alias);
    bool prepare_scene_render(const CurrentTime& time);
    bool is_object_outside_screen(const GameObject* object);

    // The sky values of the active sky entry (the scene's process-wide record).
    SkyValues& sky_values();

    // Holds the single-instance lock until the globals go.
    void hold_instance_lock(std::unique_ptr<platform::InstanceLock> lock);

    // SDL's audio (or the installed output) plays the sound device's mix:
    // opened once the device is made, closed before it is released. Without a
    // device nothing opens; a failed open is logged and drops the device: the
    // game goes on silent.
    bool open_sound_output();
    void close_sound_output();
    bool sound_output_open() const;

private:
    friend void create_engine_globals(const std::string& renderer_settings);
    friend void destroy_engine_globals();

    std::unique_ptr<EntryArguments> entry_arguments_;
    std::unique_ptr<LaunchOptions> launch_options_;
    std::unique_ptr<GamePaths> paths_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<ThisMainLoop> main_loop_;
    std::unique_ptr<ThisMainWindow> main_window_;
    std::unique_ptr<FileResources> file_resources_;
    std::unique_ptr<ObjectRepository> object_repository_;
    std::unique_ptr<GameSetup> setup_;
    std::unique_ptr<SaveGame> save_game_;
    std::unique_ptr<TimerCore> timer_core_;
    std::unique_ptr<TimeSystem> time_;
    std::unique_ptr<SkyDataManager> sky_;
    // Rain maps.
    std::unique_ptr<RainMapDataManager> rain_maps_;
    std::unique_ptr<LightSetLibrary> light_sets_;
    std::unique_ptr<ScriptSystem> script_system_;
    std::unique_ptr<ScriptVariableStore> script_variables_;
    std::unique_ptr<SceneActionDataManager> scene_actions_;
    std::unique_ptr<WaypointDataManager> waypoints_;
    std::unique_ptr<QuestDataManager> quests_;
    std::unique_ptr<QuestRuntime> quest_runtime_;
    std::unique_ptr<DialogDataManager> dialogs_;
    std::unique_ptr<SoundDevice> sound_;
    std::unique_ptr<RenderDevice> render_device_;
    std::unique_ptr<RenderCore> render_core_;
    // The render core's overlay, made and deleted with it.
    std::unique_ptr<OverlayOwner> overlay_;
    std::unique_ptr<AnimationCore> animation_core_;
    std::unique_ptr<PhysicsEngine> physics_;
    std::unique_ptr<PathGridDataManager> path_grids_;
    std::unique_ptr<IniFile> configuration_;
    std::unique_ptr<XmlData> xml_data_;
    std::unique_ptr<platform::InstanceLock> instance_lock_;
    std::unique_ptr<platform::SdlAudioOutput> sound_output_;
    // The installed output while it is open.
    SoundOutputSource* installed_output_ = nullptr;
};

// The process's root.
GameCore& game_core();

// The model's voice: plays one with lip-sync (true when it started), tests
// whether it plays, stops it.
bool object_voice(ObjectHandle model, const char* voice);
bool test_voice(ObjectHandle model);
bool stop_voice(ObjectHandle model);

// The pose of "%camera%" (any case), of a scene object (a bone after ":" in
// the name, or the bone argument, gives the bone's pose) or of a waypoint.
bool get_pose(const char* name, Matrix4x3& pose, const char* bone, uint32_t flags);

// Creates every singleton in its fixed order, installing each as it comes,
// and sends the platform layers' own log lines to the engine log. When an INI
// file is named, its [video] renderer chooses the graphics backend before the
// render device is made; otherwise the environment's choice stands (tests).
void create_engine_globals(const std::string& renderer_settings = std::string());
// Deletes them in their fixed order, clearing each installed pointer; a
// singleton that is not there is skipped.
void destroy_engine_globals();

// Told each singleton's name as it is created and deleted, so the orders can
// be followed; none is installed in the game.
class GlobalsTrace : public EngineSingleton<GlobalsTrace> {
public:
    virtual ~GlobalsTrace() = default;
    virtual void on_global(const char* name, bool created) = 0;
};
