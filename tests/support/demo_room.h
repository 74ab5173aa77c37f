#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "platform/audio/audio_output.h"
#include "support/startup_doubles.h"

// A packed game played in this process as the game plays it (system, engine,
// the script's game_start), then frame by frame: each frame is one frame of
// the game loop and the script calls posted in it, 10 ms of game time on,
// with a playing clip decoded up to the frame's time first, the sound
// output's play cursors moved on by the same 10 ms and then the sound
// device's streaming pass run (the device has no streaming thread here).
// The engine globals must exist; the renderer is the environment's.
class DemoRoom {
public:
    static constexpr int64_t kFrameMs = 10;

    // `content` is the OS path of the folder with the packed game and its game.ini.
    explicit DemoRoom(const std::string& content);
    ~DemoRoom();
    DemoRoom(const DemoRoom&) = delete;
    DemoRoom& operator=(const DemoRoom&) = delete;

    // False when the system, the engine or game_start fails.
    bool start();
    void frame();
    // Runs frames until the log has an entry with the text, at most `limit`;
    // false when it never came.
    bool frames_until_logged(const char* text, int limit);
    // The same, each frame after the window's pending messages (the events a
    // test injected).
    void window_frames(int count);
    bool window_frames_until_logged(const char* text, int limit);
    // A key pressed, with the text it types, and let go, a window frame each;
    // false when the window took no event.
    bool window_key(int scan_code, const char* text = nullptr);
    // How many log entries hold exactly the text.
    static int log_count(const char* text);
    // How many log entries from the index on contain the text.
    static int log_count_containing(const char* text, int32_t from = 0);
    // Runs Lua code in the game's script engine.
    static bool run_lua(const char* code);

private:
    // Game time in milliseconds, moved on by each frame.
    class SteppedCounter : public PerformanceCounter {
    public:
        int64_t counter() override { return ms; }
        int64_t frequency() override { return 1000; }
        int64_t ms = 1;
    };

    // The sound output, played only as the frames move it on.
    class SteppedSoundOutput : public SoundOutputSource {
    public:
        bool open(platform::AudioDevice& device, std::string& error) override;
        void close() override { output_.reset(); }
        void advance(double seconds);

    private:
        std::unique_ptr<platform::NullAudioOutput> output_;
    };

    bool logged_since_last_look(const char* text);

    SteppedCounter counter_;
    SteppedSoundOutput sound_output_;
    FixedExecutablePath executable_;
    ResourceSceneCreator scene_creator_;
    ScopedInstance<ExecutablePathSource> installed_executable_{&executable_};
    ScopedInstance<SceneCreator> installed_scene_creator_{&scene_creator_};
    ScopedInstance<SoundOutputSource> installed_sound_output_{&sound_output_};
    bool started_ = false;
    int32_t looked_at_ = 0;
};
