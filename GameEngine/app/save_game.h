#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/image_buffer.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"
#include "core/render/render_device_hooks.h"
#include "core/script/queued_call_hook.h"
#include "platform/system/recursive_lock.h"

class Scene;

// The save core: the loaded scenes and the current one, the names of the Lua
// functions that receive the loading events, the loading progress and the
// save-core lock. Saving and loading come with the save-game code.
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
    // Reports scenes still listed.
    ~SaveGame() override;
    SaveGame(const SaveGame&) = delete;
    SaveGame& operator=(const SaveGame&) = delete;

    using EngineSingleton<SaveGame>::instance;
    // Installs the save core as the engine's, as the sink of the loading
    // reports and the device's reload events, and as the queue's hook; null
    // clears them all.
    static void set_instance(SaveGame* save_game);

    // The current scene; none while no scene is loaded.
    Scene* get_current_scene() const;
    // Makes a scene the current one, listing it when it is not yet (the scene
    // loader; tests); null for none.
    void set_current_scene(Scene* scene);
    // Releases every loaded scene; callable again.
    void release_scenes();

    // The game id of the "game" settings is the save core's name.
    void set_game_id(const char* id) { name = id ? id : ""; }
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
    // The onInitialize event, then the allocations of the loaded game; false
    // when one of them failed. Ends the progress.
    bool signal_initialize();
    // Around the recreation of GPU resources after a lost device.
    void signal_start_reload() override;
    void signal_finish_reload() override;

    platform::RecursiveLock& lock() override { return lock_; }

    // Queued script calls run with loading allowed.
    bool begin_queued_call() override;
    void end_queued_call(bool previous) override;

    uint32_t flags() const { return flags_; }
    bool has_flag(uint32_t flag) const { return (flags_ & flag) != 0; }
    void set_flag(uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    // −1 when a progress starts or finishes.
    float progress() const { return progress_; }
    bool loading() const { return loading_; }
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
    std::string on_progress;
    std::string on_start_progress;
    std::string on_initialize;
    std::string on_finish_progress;
    std::string on_start_reload;
    std::string on_finish_reload;

    // Kept in the save header and the world stream.
    double save_core_value = 0.0;
    // Captured by the script method "buildScreenShot".
    ImageBuffer prepared_screenshot;

private:
    uint32_t flags_ = 0;
    double last_redraw_time_ = 0.0;
    // Handles of the scenes loaded since the last release, in load order.
    DynamicArray<uint32_t> scene_handles_;
    int32_t current_scene_index_ = -1;
    float progress_ = 0.0f;
    bool loading_ = false;
    platform::RecursiveLock lock_;
    bool redraw_due_ = false;
};
