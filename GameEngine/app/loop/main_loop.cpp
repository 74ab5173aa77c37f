/*
 * Runs the game frame by frame until the game core's exit code is no longer negative. The loop
 * handles waiting window messages first, then either stands still (paused, inactive or minimised)
 * or lets the frame limiter decide whether a frame is due. A frame advances the clocks, updates
 * timers, sound, input and the scene, simulates, draws, and runs the quest commands last. Script
 * events are processed on each pass that is not standing still, with or without a frame. The
 * current camera mode decides whether non-players are refreshed, physics runs and drawing needs a
 * scene.
 */
#include "app/loop/main_loop.h"

#include <cmath>
#include <exception>

#include "app/save/save_game.h"
#include "app/startup/configuration_readers.h"
#include "app/startup/game_core.h"
#include "app/startup/phase_guards.h"
#include "app/window/main_window.h"
#include "app/world/current_scene.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/input/input_core.h"
#include "core/physics/physics_scene.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/script/timer_core.h"
#include "core/sound/sound_device.h"
#include "game/quest_logic.h"
#include "platform/system/clock.h"

namespace {

// Per camera mode 0..12: non-player refresh, physics, and no rendering
// without a scene. Only the still-frame mode (6) differs.
constexpr uint8_t kCameraModeTables[3][kCameraModeCount] = {
    {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},
};

// While paused or inactive nothing is due; the wait only bounds how long the
// unchanged scene goes without a repaint.
constexpr int32_t kPausedWaitMs = 100;
constexpr int32_t kWaitForMessage = -1;

// Exceptions end here as log entries, so a failing input update does not cost the rest of the
// frame.
void update_input(const CurrentTime& now) {
    try {
        InputSystem::input_core().update(now);
    } catch (const std::exception& error) {
        log_error("EXCEPTION [%s]", error.what());
    } catch (...) {
        log_error("Unknown exception ");
    }
}

void refresh_non_players(const CurrentTime& now) {
    Scene* scene = current_scene();
    if (!scene) return;
    if (!camera_mode_entry(kNpcRefreshTable)) {
        // The stamp moves along while the refresh is off, so switching it back on starts a full
        // waiting period instead of refreshing at once.
        scene->last_npc_refresh_time = now.game.time;
        return;
    }
    if (now.game.time - scene->last_npc_refresh_time < scene_settings().general.npc_randomizer_update_period)
        return;
    scene->last_npc_refresh_time = now.game.time;
    if (WaypointDataManager* waypoints = WaypointDataManager::instance())
        waypoints->refresh_model_waypoints(scene->get_waypoint_set(), false, false);
}

void simulate(const CurrentTime& now) {
    const bool physics = camera_mode_entry(kPhysicsTable);
    CurrentTime piece = now;
    // Long frames are simulated in pieces. With min_simulation_fps at 20, for example, the first
    // argument is 1 / 20 = 0.05 seconds.
    piece.limit_step(1.0 / simulation_settings().min_simulation_fps, 1.0);
    do {
        Scene* scene = current_scene();
        // In a do-while loop continue jumps to the condition, so next_step still runs and the loop
        // can end. The scene is looked up afresh for each piece, so a change made during one piece
        // is seen by the next.
        if (!scene) continue;
        scene->simulate(piece, 0);
        scene->simulate_late(piece, 0);
        if (!physics) continue;
        if (PhysicsScene* physics_scene = scene->physics_scene()) {
            physics_scene->simulate(piece);
            // The results are fetched before the next piece is simulated, so a scene's next step
            // starts from finished physics.
            physics_scene->fetch_results();
        }
    } while (piece.next_step());
}

// Nobody sees the frames of a game without a display: one a second is drawn,
// which keeps the render path running, and the others only prepare the scene.
constexpr double kUnseenDrawPeriod = 1.0;

void render(bool draw_scene, bool drawn) {
    if (!current_scene() && camera_mode_entry(kNoRenderWithoutSceneTable)) return;
    RenderDevice* device = RenderDevice::instance();
    if (!device) return;
    RenderCore* render_core = RenderCore::instance();
    if (!drawn) {
        if (draw_scene && device->has_device() && render_core) render_core->prepare_unseen_frame();
        return;
    }
    if (draw_scene && device->has_device() && render_core) {
        render_core->set_post_processing(device->post_processing());
        render_core->render_frame();
    }
    // Reached even when the scene passes are off or there is no render core: a drawn frame is
    // still ended on the device.
    device->end_frame();
}

void process_script_events() {
    if (ScriptSystem* scripts = ScriptSystem::instance()) scripts->engine().process_events();
}

}  // namespace

ThisMainLoop::ThisMainLoop() : main_thread_id_(std::this_thread::get_id()) {}

void ThisMainLoop::update_frame() {
    if (IniFile* configuration = IniFile::instance()) configuration->apply_pending();

    if (TimeSystem* clocks = TimeSystem::instance()) clocks->advance();
    // Made after the clocks advance and then handed to the steps below, so they all work with the
    // same time.
    const CurrentTime now;

    if (TimerCore* timers = TimerCore::instance()) timers->update(now);
    if (Scene* scene = current_scene()) scene->update_timers(now);
    if (SoundDevice* sound = SoundDevice::instance()) sound->update(now);
    update_input(now);
    if (RenderCore* render_core = RenderCore::instance()) render_core->overlay().update(now);
    refresh_non_players(now);
    if (Scene* scene = current_scene()) scene->update_frame(now, 0);
    if (scene_passes_) simulate(now);
    if (RenderCore* render_core = RenderCore::instance()) render_core->update();
    render(scene_passes_, frame_drawn(now));
    if (QuestRuntime* quests = QuestRuntime::instance())
        QuestLogic::run_command_queue(quests->stack, (quests->flags & QuestRuntime::kGlobal) != 0);
}

// Answering true for an unseen frame also moves the stamp, so ask once per frame. After a draw at
// 10.0 s, frames at 10.3 and 10.9 are not drawn and one at 11.0 is. A clock reading behind the
// stamp draws too, so a clock set back cannot hold drawing up.
bool ThisMainLoop::frame_drawn(const CurrentTime& now) {
    RenderDevice* device = RenderDevice::instance();
    if (!device || device->frames_seen()) return true;
    const double since = now.real.time - last_unseen_draw_;
    if (last_unseen_draw_ >= 0.0 && since >= 0.0 && since < kUnseenDrawPeriod) return false;
    last_unseen_draw_ = now.real.time;
    return true;
}

void ThisMainLoop::release_render_objects() {
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->has_device()) return;
    // The render core lets go of its objects while the device they belong to still exists.
    if (RenderCore* render_core = RenderCore::instance()) render_core->deallocate();
    device->release_device();
}

bool camera_mode_entry(CameraModeTable table) {
    const GameCore& core = game_core();
    int32_t index = core.has_state_flag(GameCore::kCameraStackPlaying) ? kCameraStackMode : core.camera_mode;
    // A mode outside the tables, such as -1 or 13, is treated as mode 0 and so never reads past a
    // row.
    if (index < 0 || index >= kCameraModeCount) index = 0;
    return kCameraModeTables[table][index] != 0;
}

void run_main_loop(MainLoop& loop) {
    GameCore& core = game_core();
    // The game stood (paused, inactive or minimised) since the last frame.
    bool stood = false;
    run_guarded(kGameLoopPhase, [&] {
        while (core.exit_code < 0) {
            ThisMainWindow* window = ThisMainWindow::instance();
            // One message per pass: going back to the loop condition lets a message that sets the
            // exit code end the loop before another frame runs. The cursor handling below
            // therefore waits until no message is left.
            if (window && window->pump_message()) continue;

            const bool active = !window || window->active();
            // A minimised window shows nothing: no frame and no repaint, and
            // the loop sleeps until the system has a message for it.
            const bool iconic = window && window->iconic();
            if (core.hard_pause || !active || iconic) {
                stood = true;
                RenderDevice* device = RenderDevice::instance();
                if (!iconic && device && device->current_mode().window_mode) {
                    device->repaint();
                    device->end_frame();
                }
                if (window) window->wait_message(iconic ? kWaitForMessage : kPausedWaitMs);
            } else {
                // The time the game stood is not stepped by the next frame.
                if (stood) {
                    // Done once on the first pass after standing still, before update_frame
                    // advances the clocks.
                    if (TimeSystem* clocks = TimeSystem::instance()) clocks->skip_time_stood();
                    stood = false;
                }
                bool frame_ran = false;
                run_guarded(kMainLoopPhase, [&] {
                    loop.idle();
                    if (!should_skip_frame()) {
                        loop.update_frame();
                        frame_ran = true;
                    }
                    // Outside the limiter's test, so events do not have to wait for the next due
                    // frame.
                    process_script_events();
                });
                // Nothing due: sleep until the next frame is, or a message comes.
                if (!frame_ran && window && core.exit_code < 0)
                    window->wait_message(frame_limiter().ms_until_due());
            }
            if (window) {
                // The window is asked again, because the value taken at the top of the pass may be
                // out of date after a frame or a wait.
                window->confine_cursor(window->active());
                window->update_mouse_mode();
            }
        }
    });
}

// The first call only sets the starting point: nothing is gathered yet, so it answers true.
bool FrameLimiter::should_skip(uint32_t now_ms) {
    if (!started_) {
        started_ = true;
        previous_ms_ = now_ms;
    }
    // The unsigned difference stays right when the counter wraps: from 4294967290 to 4 is 10 ms.
    gathered_ += static_cast<float>(now_ms - previous_ms_) / 1000.0f;
    previous_ms_ = now_ms;
    if (gathered_ > kMaxGathered) gathered_ = kMaxGathered;
    if (gathered_ < kFrameStep) return true;
    // The rest is kept rather than cleared, so the average rate holds: 16 ms gathered runs a frame
    // and leaves about 6 ms towards the next.
    gathered_ -= kFrameStep;
    return false;
}

int32_t FrameLimiter::ms_until_due() const {
    // With 4 ms gathered the answer is 6. The lower bound of 1 covers a rest that rounds to 0 and
    // time already over the step, so the caller does not ask for an empty or negative wait.
    int32_t ms = static_cast<int32_t>(std::lround((kFrameStep - gathered_) * 1000.0f));
    return ms < 1 ? 1 : ms;
}

FrameLimiter& frame_limiter() {
    static ListedRecord<FrameLimiter> limiter;
    return limiter.get();
}

bool should_skip_frame() {
    FrameClock* clock = FrameClock::instance();
    uint32_t now = clock ? clock->now_ms() : platform::tick_count_ms();
    return frame_limiter().should_skip(now);
}
