/*
 * Carries a run from the command line to its exit code: instance lock, paths and configuration,
 * devices and window, engine data, the main loop, then release. Each stage leans on the one
 * before, so the order of the steps matters. A failed stage answers false and run_game turns that
 * into a release, which skips engine objects that are not there and so can follow a half-finished
 * set-up. GameCore holds the shared state: game_state, relaunch_requested and the launch flag.
 */
#include "app/startup/game_states.h"

#include "app/loop/main_loop.h"
#include "app/save/save_game.h"
#include "app/setup/game_setup.h"
#include "app/startup/build_stamp.h"
#include "app/startup/configuration_readers.h"
#include "app/startup/game_core.h"
#include "app/startup/game_options.h"
#include "app/startup/phase_guards.h"
#include "app/window/main_window.h"
#include "core/animation/animation_core.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_path.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/foundation/win_file_stream.h"
#include "core/physics/physics_engine.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene_settings.h"
#include "core/scene/shadow_manager.h"
#include "core/scene/sky_data_manager.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "core/script/xml_data.h"
#include "core/sound/sound_device.h"
#include "game/dialog_data_manager.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "game/scene_action_data_manager.h"
#include "platform/input/input_sources.h"
#include "platform/system/environment.h"
#include "platform/system/error.h"
#include "platform/system/instance_lock.h"
#include "platform/system/process.h"
#include "platform/window/message_box.h"

namespace {

constexpr const char* kInstanceEventName = "kp7 game instance";
constexpr const char* kOtherInstanceText = "Other application instance already run";
constexpr size_t kMaxExecutablePath = 2048;
constexpr size_t kMaxSplitPath = 511;
constexpr const char* kDashLine = "--------------------------------------------";

// An installed ExecutablePathSource takes precedence over the platform's own answer.
std::string executable_path() {
    ExecutablePathSource* source = ExecutablePathSource::instance();
    return source ? source->executable_path() : platform::executable_path();
}

// Without a build time one error is logged and the data versions are left out too.
void log_build_stamp() {
    if (!build_time_text()) {
        log_error("GAME VERSION UNDEFINED");
        return;
    }
    log_system("%s", kDashLine);
    log_system("Build from: [%s]", build_time_text());
    log_system("%s", kDashLine);
    log_system("Data version base = %08X, runtime = %08X", kDataVersionBase, kDataVersionRuntime);
    log_system("%s", kDashLine);
}

// The first folder from the executable's upwards that holds the rules file;
// "" when none does.
std::string find_runtime_root(const FilePath& folder) {
    // Goes from the full folder up to its first component, so the nearest match wins: for "C:\a\b"
    // it tries "C:\a\b", then "C:\a", then the drive alone.
    for (int32_t n = folder.count(); n >= 1; --n) {
        std::string candidate = folder.build(n);
        if (is_existing_file((candidate + "\\data.txt").c_str())) return candidate;
    }
    return std::string();
}

// Once the device exists: what draws the frames, and on which adapter.
void log_render_backend(const RenderDevice& device) {
    const platform::GfxSystem* system = device.system();
    if (!system) return;
    const char* adapter =
        system->adapters().empty() ? "" : system->adapters()[0].identifier.description.c_str();
    log_system("Render backend: %s (%s)", system->renderer_name(), adapter);
}

// Returns only when the new run could not be started, logged.
void relaunch() {
    const EntryArguments* entry = EntryArguments::instance();
    if (entry) platform::relaunch(relaunch_arguments(*entry));
    // Logs error 0 when no entry arguments are installed, since then no restart was tried.
    log_error("Can't restart the game: error %i", entry ? platform::last_error() : 0);
    if (Logger* logger = Logger::instance()) logger->flush();
}

}  // namespace

// Skips the program name and null entries. The arguments "a" and "b c" give a list of two but the
// text "a b c", in which the boundary is lost, so a relaunch has to work from the list.
EntryArguments entry_arguments_from(int argc, char** argv) {
    EntryArguments entry;
    for (int i = 1; i < argc; ++i) {
        if (!argv || !argv[i]) continue;
        if (!entry.command_line.empty()) entry.command_line += ' ';
        entry.command_line += argv[i];
        entry.arguments.push_back(argv[i]);
    }
    return entry;
}

// Works on a copy, so the recorded arguments stay as they were. A run that was itself relaunched
// already carries the switch and passes on a second one; run_game only tests for its presence.
std::vector<std::string> relaunch_arguments(const EntryArguments& arguments) {
    std::vector<std::string> result = arguments.arguments;
    result.push_back(kRelaunchSwitch);
    return result;
}

// Returns kLaunchGame, or kNoExecutable when the executable's path is empty, too long or cannot be
// split. On failure launch_mode is left untouched.
int32_t setup_startup_paths(LaunchOptions& options) {
    GamePaths& paths = *GamePaths::instance();
    std::string full_path = executable_path();
    if (full_path.empty() || full_path.size() > kMaxExecutablePath) {
        log_error("Cant access to executable name");
        return LaunchOptions::kNoExecutable;
    }

    FilePath executable(full_path.substr(0, kMaxSplitPath).c_str());
    // A folder part and a file name are both needed. "C:\a\b.exe" has three components: the name
    // is "b.exe", the drive "C:" and the folder "C:\a".
    if (executable.count() < 2) {
        log_error("Cant access to executable name");
        return LaunchOptions::kNoExecutable;
    }
    paths.set(GamePaths::kExecutableName, executable.component(executable.count() - 1).c_str());
    paths.set(GamePaths::kExecutableDrive, executable.component(0).c_str());
    const std::string folder_text = executable.build(executable.count() - 1);
    FilePath folder(folder_text.c_str());
    for (int32_t slot : {1, 31, 30, 29, 2, 3}) paths.set(slot, folder_text.c_str());

    if (IniFile* configuration = IniFile::instance())
        configuration->read(paths.get(GamePaths::kGameIni), true);

    // The default name; the read that may replace it has to come after the configuration was read
    // above.
    std::string local_path = "Game";
    read_setting("game", "local_path", local_path);
    paths.set(GamePaths::kLocalFolderName, local_path.c_str());

    // When no folder holds the rules file an empty root is stored, and start-up goes on without an
    // error here.
    paths.set(GamePaths::kRuntimeRoot, find_runtime_root(folder).c_str());

    paths.set(19, "main.qpr");
    paths.set(GamePaths::kLanguage, "en");
    FixedText<256> start_time;
    format_local_time(start_time);
    paths.set(GamePaths::kStartTimeStamp, start_time.c_str());
    paths.set(GamePaths::kSaveName, "quicksave");

    std::string user_folder = platform::user_data_folder();
    if (!user_folder.empty()) {
        FilePath probe(user_folder.c_str());
        // With one more component behind it the user folder is a parent in the probe path, so
        // making that path's directories creates it as well.
        probe.append("probe");
        probe.make_directories();
        paths.set(GamePaths::kAppDataFolder, user_folder.c_str());
    }

    log_system("Enter to game mode");
    log_system("Executable launched from [%s]", full_path.c_str());

    // run_game tests this mode to decide whether to clear the launch flag.
    options.launch_mode = LaunchOptions::kLaunchGame;
    for (int32_t slot : {6, 5, 11}) paths.set(slot, "game");
    return LaunchOptions::kLaunchGame;
}

// Brings up paths, configuration, resources, variables, render device, window and render core in
// that order, and stops at the first failure. Apart from the path failure, cleaning up is left to
// run_game.
bool init_system() {
    if (setup_startup_paths(*LaunchOptions::instance()) == LaunchOptions::kNoExecutable) {
        log_error("Invalid command line arguments");
        // run_game asks for a release as well once this returns false, so on this path it is
        // requested twice.
        release_game_guarded();
        return false;
    }
    log_build_stamp();
    read_engine_configuration();

    Logger* logger = Logger::instance();
    if (logger) {
        // The logger is switched on here, after the paths and the configuration have been set up.
        logger->set_enabled(true);
        logger->flush();
    }

    if (!FileResources::instance()->initialize())
        return log_error("Can't initialize game file resources database");

    ScriptVariableStore& variables = *ScriptVariableStore::instance();
    // Both stores are initialised before either result is tested, so a failure of the first does
    // not skip the second.
    bool globals = variables.globals().initialize();
    bool locales = variables.locales().initialize();
    if (!globals || !locales) return log_error("Can't initialize game variables");

    RenderDevice& device = *RenderDevice::instance();
    if (!device.initialize()) return false;

    // "setup.ini" was read with the configuration; only the adapter the
    // device settled on may differ from it.
    GameSetup& setup = *GameSetup::instance();
    setup.keep_device_adapter();

    ThisMainWindow& window = *ThisMainWindow::instance();
    // The device must be initialised by now, because the window takes its full-screen state from
    // the device's current mode, and it has to be told before it is created.
    window.set_full_screen(!device.current_mode().window_mode);
    if (!window.create()) return false;
    window.apply_window_texts();

    RenderCore& render_core = *RenderCore::instance();
    if (!render_core.initialize()) return log_error("render engine initialization failed");
    log_render_backend(device);
    render_core.set_screenshot_size(game_options().screenshot_width, game_options().screenshot_height);
    // The shadow splits take the [shadow] size before any scene exists.
    const ShadowSettings& shadow = scene_settings().shadow;
    render_core.set_shadow_target_size(
        ShadowManager::split_texture_side(shadow.shadow_texture_max_width, "shadow_texture_max_width",
                                          ShadowManager::largest_split_side(false)),
        ShadowManager::split_texture_side(shadow.shadow_texture_max_height, "shadow_texture_max_height",
                                          ShadowManager::largest_split_side(true)));
    // Follows the screenshot and shadow size calls, so both sizes are already set when the render
    // objects are allocated.
    render_core.allocate_render_objects();
    render_core.show_splash();
    return true;
}

// Runs after init_system. Every initialize call here ends the start when it fails, except the
// sound device's.
bool init_engine() {
    if (!LightSetLibrary::instance()->initialize()) return log_error("Can't initialize light settings data");
    if (!SkyDataManager::instance()->initialize()) return log_error("Can't initialize sky settings data");
    if (debug_flag(kDebugResourceLog)) log_system("Search for input devices");
    if (!ScriptSystem::instance()->engine().initialize()) return log_error("Can't initialize script engine");
    if (!PhysicsEngine::instance()->initialize()) return log_error("Physics engine NOT initialized");
    // A failure is only logged. The output is still asked to open and its result is not tested, so
    // the game can run silent.
    if (!SoundDevice::instance()->initialize()) log_error("Sound NOT initialized");
    game_core().open_sound_output();
    if (!AnimationCore::instance()->initialize()) return log_error("Animation core NOT initialized");
    if (!QuestDataManager::instance()->initialize()) return log_error("Can't initialize quests engine");
    if (!DialogDataManager::instance()->initialize()) return log_error("Can't initialize dialogs engine");
    log_system("Engine initialization done");
    if (Logger* logger = Logger::instance()) logger->flush();
    return true;
}

// Runs one state to its end and answers whether the game may go on. The game loop state asks for
// the release states itself before it returns, so one call covers the loop and what follows it.
bool process_game_state(int32_t state) {
    GameCore& core = game_core();
    // The release after an error sticks. When the start script fails, state 15 is asked for and
    // then 14; the second request still runs its case below, but game_state stays 15.
    if (core.game_state != GameCore::kStateReleaseAfterError) core.game_state = state;

    switch (state) {
        case GameCore::kStateGameLoop:
            log_system("Enter game loop mode");
            // The main loop starts only when the script function reports success, and control
            // comes back here once the loop has ended.
            if (ScriptSystem::instance()->engine().run_function("game_start")) {
                run_main_loop(*ThisMainLoop::instance());
            } else {
                log_error("Scene initialization SCRIPT crashed.");
                if (Logger* logger = Logger::instance()) logger->flush();
                process_game_state_guarded(GameCore::kStateReleaseAfterError);
            }
            log_system("Exit from game");
            // Reached after a normal loop and after a failed start script alike.
            process_game_state_guarded(GameCore::kStateRelease);
            return core.game_state < GameCore::kStateRelease;

        case GameCore::kStateRelease:
            log_system("Releasing game loop...");
            release_game_guarded();
            // The restart waits until the release has been run, so the new run does not start
            // beside a game still holding its window and devices. The error state never restarts
            // by itself.
            if (core.relaunch_requested) relaunch();
            return false;

        case GameCore::kStateReleaseAfterError:
            log_system("Releasing game loop...");
            release_game_guarded();
            return false;

        default:
            log_error("Game state %i NOT implemented", state);
            // The unknown number was already stored above, unless 15 was there: 5 answers true, 20
            // answers false.
            return core.game_state < GameCore::kStateRelease;
    }
}

// Takes the game down, scenes first and the window near the end. Each engine object is looked up
// and skipped when absent, so this also works after a start that stopped early.
void release_game() {
    log_system("Release resources...");
    if (XmlData* xml_data = XmlData::instance()) xml_data->close();
    SaveGame* save_game = SaveGame::instance();
    // Loads are held while the scenes and the sound go. The earlier setting is kept and put back
    // below, so a hold that was already in force outlasts this.
    const bool loads_held = save_game && save_game->hold_loads(true);
    if (save_game) save_game->release_scenes();
    // The output plays the sound device's mix, so it has to close before the device is released.
    game_core().close_sound_output();
    if (SoundDevice* sound = SoundDevice::instance()) sound->release();
    if (save_game) save_game->hold_loads(loads_held);
    if (QuestRuntime* quest_runtime = QuestRuntime::instance()) quest_runtime->clear();
    if (SceneActionDataManager* scene_actions = SceneActionDataManager::instance()) scene_actions->release();
    if (WaypointDataManager* waypoints = WaypointDataManager::instance()) waypoints->release();
    if (AnimationCore* animation_core = AnimationCore::instance()) animation_core->release();
    if (RenderCore* render_core = RenderCore::instance()) {
        // The reverse of init_system, where initialize comes before the render objects are
        // allocated.
        render_core->deallocate();
        render_core->release();
    }
    if (LightSetLibrary* light_sets = LightSetLibrary::instance()) light_sets->release();
    if (SkyDataManager* sky = SkyDataManager::instance()) sky->release();
    if (PhysicsModelDataManager* physics_models = PhysicsModelDataManager::instance())
        physics_models->release_all();
    if (PhysicsEngine* physics = PhysicsEngine::instance()) physics->release();
    if (QuestDataManager* quests = QuestDataManager::instance()) quests->release();
    if (DialogDataManager* dialogs = DialogDataManager::instance()) dialogs->release();
    if (ScriptVariableStore* script_variables = ScriptVariableStore::instance()) {
        script_variables->globals().release();
        script_variables->locales().release();
    }
    if (ScriptSystem* script_system = ScriptSystem::instance()) script_system->engine().release();
    if (ThisMainLoop* main_loop = ThisMainLoop::instance()) main_loop->release_render_objects();
    // The window goes only after the render core and the main loop's render objects that were used
    // with it.
    if (ThisMainWindow* main_window = ThisMainWindow::instance()) main_window->destroy();
    // The pad's motors stop with the game.
    platform::shut_down_system_pad();
    log_system("Exit from game.");
    if (Logger* logger = Logger::instance()) logger->flush();
}

// Returns 0 after a normal run, 1 when another instance runs, system set-up fails or a requested
// restart could not be started, and 2 when engine set-up fails.
int32_t run_game(int argc, char** argv) {
    GameCore& core = game_core();
    if (Logger* logger = Logger::instance()) logger->set_capture(false);

    const EntryArguments entry = entry_arguments_from(argc, argv);
    const bool relaunched = entry.command_line.find(kRelaunchSwitch) != std::string::npos;

    auto lock = std::make_unique<platform::InstanceLock>(kInstanceEventName);
    // The lock is tried in a relaunched run too, but failing to get it does not stop that run: the
    // run that launched it keeps its own lock until the globals go.
    if (!lock->try_acquire() && !relaunched) {
        // Only a running instance refuses the start; a lock that cannot be had
        // for another reason must not keep the game from starting.
        if (lock->held_elsewhere()) {
            // Also on standard error, since no log is written.
            platform::show_error_box("Error", kOtherInstanceText);
            return 1;
        }
        log_warning("Can't take the single-instance lock [%s] (error %i): starting without it",
                    lock->path().c_str(), platform::last_error());
    }
    core.hold_instance_lock(std::move(lock));
    // relaunch reads this record later to pass the same arguments on.
    if (EntryArguments* entry_arguments = EntryArguments::instance()) *entry_arguments = entry;

    if (!init_system_guarded()) {
        log_error("Can't initialize system resources");
        // Going through the error state releases whatever was set up before the failure.
        process_game_state_guarded(GameCore::kStateReleaseAfterError);
        return 1;
    }
    if (!init_engine_guarded()) {
        log_error("Can't initialize engine resources");
        process_game_state_guarded(GameCore::kStateReleaseAfterError);
        return 2;
    }

    // setup_startup_paths stores kLaunchGame when it succeeds, so in an ordinary start the bit is
    // cleared again before the game loop begins.
    core.state_flags |= GameCore::kLaunchInProgress;
    LaunchOptions* options = LaunchOptions::instance();
    if (options && options->launch_mode == LaunchOptions::kLaunchGame) {
        core.state_flags &= ~GameCore::kLaunchInProgress;
        log_system("Play game");
    }
    // Covers the whole game, release included. Its answer is not used; the exit code depends only
    // on whether a restart was requested.
    process_game_state_guarded(GameCore::kStateGameLoop);
    // A restart that worked never comes back here.
    return core.relaunch_requested ? 1 : 0;
}
