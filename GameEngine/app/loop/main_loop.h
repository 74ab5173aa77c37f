#pragma once

#include <cstdint>
#include <thread>

#include "core/foundation/singleton.h"

class CurrentTime;

// The loop interface the game state drives.
class MainLoop {
public:
    MainLoop() = default;
    virtual ~MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    virtual bool begin() = 0;
    // One frame.
    virtual void update_frame() = 0;
    // Every idle pass that may run a frame, before the limiter.
    virtual void idle() = 0;
    // The render objects and the graphics device go; part of the release.
    virtual void release_render_objects() = 0;
};

// The game's loop. It has no worker thread, so there is nothing to signal
// or to stop.
class ThisMainLoop : public MainLoop, public EngineSingleton<ThisMainLoop> {
public:
    ThisMainLoop();

    bool begin() override { return true; }
    void update_frame() override;
    void idle() override {}
    void release_render_objects() override;
    void stop() {}

    std::thread::id main_thread_id() const { return main_thread_id_; }

    // Off, frames skip the scene's simulate and draw passes, so that what a
    // frame costs around them can be measured; on by default.
    void set_scene_passes(bool on) { scene_passes_ = on; }

private:
    // Whether this frame is drawn: always where it is seen, else once each
    // period of real time (the first at once).
    bool frame_drawn(const CurrentTime& now);

    std::thread::id main_thread_id_;
    bool scene_passes_ = true;
    // Real time of the last frame drawn unseen; negative before the first.
    double last_unseen_draw_ = -1.0;
};

// Which of the three per-camera-mode tables.
enum CameraModeTable : int32_t {
    kNpcRefreshTable = 0,
    kPhysicsTable = 1,
    kNoRenderWithoutSceneTable = 2,
};

// The table entry for the current camera mode; mode 12 while a camera stack
// plays.
bool camera_mode_entry(CameraModeTable table);

// The message pump: runs until the root's exit code turns non-negative.
void run_main_loop(MainLoop& loop);

// The frame limiter: time gathered from a millisecond clock, at most one frame
// per 0.01 s of it.
class FrameLimiter {
public:
    static constexpr float kFrameStep = 0.01f;
    // Time gathered while no frame ran (a long pause, a minimised window) is
    // capped here, so it is not made up by a burst of back-to-back frames.
    static constexpr float kMaxGathered = 5 * kFrameStep;

    // True when no frame is due at the clock reading now_ms.
    bool should_skip(uint32_t now_ms);
    // Milliseconds until the next frame is due, at least 1.
    int32_t ms_until_due() const;
    float gathered() const { return gathered_; }

private:
    bool started_ = false;
    uint32_t previous_ms_ = 0;
    float gathered_ = 0;
};

// The process-wide limiter on the monotonic clock.
bool should_skip_frame();
FrameLimiter& frame_limiter();
// The limiter's clock in milliseconds; without one installed, the monotonic
// clock (tests install theirs).
class FrameClock : public EngineSingleton<FrameClock> {
public:
    virtual ~FrameClock() = default;
    virtual uint32_t now_ms() = 0;
};
