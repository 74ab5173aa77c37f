#pragma once

#include <cstdint>
#include <string>

#include "app/save/save_list.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/image_buffer.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/singleton.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device_hooks.h"
#include "core/script/queued_call_hook.h"
#include "platform/system/recursive_lock.h"

class DataStream;
class Scene;
class ScriptVariable;

// The save core: the loaded scenes and the current one, the names of the Lua
// functions that receive the loading events, the loading progress and the
// save-core lock; saving and loading games, loading and releasing scenes,
// and the save list.
class SaveGame : public EngineSingleton<SaveGame>,
                 public LoadingProgress,
                 public QueuedCallHook,
                 public DeviceReloadEvents {
public:
    // Flags.
    static constexpr uint32_t kLoadSucceeded = 0x1;
    static constexpr uint32_t kLoadingAllowed = 0x2;
    static constexpr uint32_t kProgressActive = 0x4;

    // Loading stages 0..14 and their share of the whole loading.
    static constexpr int32_t kStageCount = 15;
    static const float kStageWeights[kStageCount];

    SaveGame();
    // Reports scenes still listed; uninstalls itself wherever it is installed.
    ~SaveGame() override;
    SaveGame(const SaveGame&) = delete;
    SaveGame& operator=(const SaveGame&) = delete;

    // The root installs the save core also as the sink of the loading reports
    // and the device's reload events, and as the queue's hook.
    using EngineSingleton<SaveGame>::instance;
    using EngineSingleton<SaveGame>::set_instance;

    // The current scene; none while no scene is loaded.
    Scene* get_current_scene() const;
    // Makes a scene the current one, listing it when it is not yet (the scene
    // loader; tests); null for none.
    void set_current_scene(Scene* scene);
    // Empties the scene list without touching the scenes, for scenes owned
    // elsewhere (tests).
    void forget_scenes();
    // The index in the scene list of the scene of that name, or -1.
    int32_t find_scene_index(const char* name) const;
    int32_t scene_count() const { return scene_handles_.count(); }
    int32_t current_scene_index() const { return current_scene_index_; }
    // The handle listed for the current scene; 0 for none.
    uint32_t current_scene_handle() const {
        return current_scene_index_ < 0 ? 0 : scene_handles_[current_scene_index_];
    }

    // Scene loading and release (scene_loading.cpp).

    // Makes the named scene ("test" for none) current, creating it on its
    // first load; true, and flag bit 0 set, when it did. Refused (logged)
    // unless loading is allowed.
    bool load_scene(const char* name);
    // Releases every scene and every object, the global timers and the
    // scene data; always true.
    bool release_scenes(bool release_unreferenced = false);
    // Ends the current game: the scenes are released and the globals reset.
    // False (logged, nothing done) unless loading is allowed. The queued calls
    // the release runs may not load nor end the game again.
    bool game_over();
    // Rebuilds the run-time data around the current scene, ending the progress.
    // Without the loading events (a refused load's running game read back):
    // no "onInitialize", no progress finish.
    bool restore_scene(bool loading_events = true);
    // Lets go of the data of the scene being left.
    bool finalize_scene_data(bool release_unreferenced);
    // Frees the data no loaded object uses any more.
    void release_unreferenced_data();

    // Saving and loading games (save_game_io.cpp).

    // Writes "<save folder>\<name>.jpg"; the display name is the variable's
    // text when given, else the name. A failed save leaves an earlier file of
    // that name as it was; a saved one replaces the files of the names that
    // differ from it only in case. A name that is no save name is refused
    // (logged, see save_name.h), and so is a save with no scene loaded.
    bool save_game(const char* name, const ScriptVariable* display_name = nullptr);
    // Rebuilds the world from the save of that name (in any case), or from
    // the existing file that a text with a separator names. Refused (logged)
    // unless loading is allowed.
    bool load_game(const char* name);
    // Deletes the save (its files in every case) and rebuilds the save list.
    bool delete_save(const char* name);
    // Whether the text can be a save's name (save_name.h).
    static bool is_valid_save_name(const char* name);
    // The save screenshot: the current view drawn into the screenshot target
    // (with the still-frame overlay when asked). False when the target cannot
    // be had or the picture cannot be read.
    bool capture_screenshot(ImageBuffer& image, bool overlay);

    // The save-core section of a saved world. Bytes or a negative result;
    // reading resets the progress value to 0.
    int32_t write_core_section(DataStream& stream) const;
    int32_t read_core_section(DataStream& stream);
    // Once a saved world's objects are back: drops (logged) each listed handle
    // that names no live scene or one listed before, and lists (logged) each
    // live scene the list lacks, so that releasing the scenes reaches every
    // scene before the objects that name it.
    void mend_scene_list();

    // The save list ("dir_build"): cleared, then filled from the save folder.
    bool build_save_list();
    SaveList& save_list() { return save_list_; }

    // The game id of the "game" settings is the save core's name.
    void set_game_id(const char* id) { name = text_or_empty(id); }
    const std::string& game_id() const { return name; }

    // Overall progress from the stage weights; fires onProgress when the
    // value grew and a redraw is due, then draws a loading-screen frame.
    // Does nothing while no progress is active.
    void set_progress(int32_t stage, float fraction) override;
    // One loading-screen frame under the lock.
    void draw_progress();
    void signal_start_progress();
    // Leaves the scripts enabled.
    void signal_finish_progress();
    // A refused load's progress ends with its event alone: the running game,
    // read back as it was, is not entered anew. Nothing while no progress is active.
    void finish_refused_progress();
    // The onInitialize event, then the allocations of the loaded game; false
    // when one of them failed. Ends the progress.
    bool signal_initialize();
    // The allocations alone, each tried whatever the ones before gave.
    bool allocate_loaded_data();
    // Around the recreation of GPU resources after a lost device.
    void signal_start_reload() override;
    void signal_finish_reload() override;

    platform::RecursiveLock& lock() override { return lock_; }

    // Queued script calls run with loading allowed, object event handlers
    // without.
    bool begin_queued_call() override;
    void end_queued_call(bool previous) override;
    bool begin_object_event() override;

    uint32_t flags() const { return flags_; }
    bool has_flag(uint32_t flag) const { return (flags_ & flag) != 0; }
    void set_flag(uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    // −1 when a progress starts or finishes.
    float progress() const { return progress_; }
    bool loading() const { return loading_; }
    // True from a scene or game load's start to its end, its events included.
    bool load_running() const { return load_running_; }
    // While held, loads are refused as during a running load, so a queued call
    // that a release step runs loads no world that nothing releases again.
    // Gives the previous hold.
    bool hold_loads(bool held) {
        const bool previous = load_running_;
        load_running_ = held;
        return previous;
    }
    void set_loading(bool on) { loading_ = on; }
    bool redraw_due() const { return redraw_due_; }
    double last_redraw_time() const { return last_redraw_time_; }

    // The texts of the script class "Game".
    std::string name = "kp7";
    std::string scene = "mainmenu";
    std::string model;
    std::string sf;
    std::string unused_text;
    std::string save_file;
    // The Lua functions of the loading events; empty: not set by the scripts.
    // The world stream keeps the first three, at most this long each.
    static constexpr int32_t kLongestEventName = 2047;
    std::string on_progress;
    std::string on_start_progress;
    std::string on_initialize;
    std::string on_finish_progress;
    std::string on_start_reload;
    std::string on_finish_reload;

    // Kept in the save header and the world stream.
    double save_core_value = 0.0;
    // Captured by the script method "buildScreenShot"; the next save written
    // takes it and lets it go.
    ImageBuffer prepared_screenshot;

private:
    // The start of a scene or game load and its undoing (loading_session.h).
    class LoadingSession;

    uint32_t flags_ = 0;
    double last_redraw_time_ = 0.0;
    // Handles of the scenes loaded since the last release, in load order.
    DynamicArray<uint32_t> scene_handles_;
    int32_t current_scene_index_ = -1;
    float progress_ = 0.0f;
    bool loading_ = false;
    // Another load, or a game over, inside a running load is refused.
    bool load_running_ = false;
    platform::RecursiveLock lock_;
    bool redraw_due_ = false;
    SaveList save_list_;
};
