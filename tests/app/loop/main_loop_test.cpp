/*
 * Drives single frames, the frame limiter and the message pump without a real game behind them.
 * The Frame fixture puts a double in place of each subsystem the frame calls; they write their
 * names into one shared list, so a test can compare the order of steps across subsystems. Time
 * moves only when a test advances the manual counter or the limiter's clock. The pump tests use a
 * loop that counts passes and frames and end it by setting the core's exit_code. Much of the state
 * is global, so it has to be set again before each case or round.
 */
#include "app/loop/main_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/configuration_readers.h"
#include "app/startup/game_core.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/input/input_core.h"
#include "core/physics/physics_scene.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "core/script/timer_core.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "game/quest_logic.h"
#include "platform/gfx/gfx_environment.h"
#include "support/engine_doubles.h"
#include "support/engine_globals.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/startup_doubles.h"

namespace {

// Like the other doubles, it keeps a reference to the shared list, which therefore has to be built
// before it and outlive it.
class RecordingTimers : public TimerCore {
public:
    explicit RecordingTimers(Calls& calls) : calls_(calls) {}
    void update(const CurrentTime&) override { calls_.push_back("timers"); }

private:
    Calls& calls_;
};

class RecordingInput : public InputSystem::input_core_t {
public:
    // Two kinds of failure, because an exception derived from std::exception carries a text that
    // can be logged and a thrown int does not.
    enum class Fault { None, Standard, Other };

    explicit RecordingInput(Calls& calls) : calls_(calls) {}
    void update(const CurrentTime&) override {
        // Recorded before the throw, so the call still shows up in a frame whose input fails.
        calls_.push_back("input");
        if (fault == Fault::Standard) throw std::runtime_error("pad unplugged");
        if (fault == Fault::Other) throw 7;
    }

    Fault fault = Fault::None;

private:
    Calls& calls_;
};

// Only the calls the frame needs are replaced. It claims to have a device, so drawing is not
// skipped, and frames_seen follows a field that a test can switch.
class RecordingDevice : public RenderDevice {
public:
    explicit RecordingDevice(Calls& calls) : calls_(calls) {}
    bool has_device() const override { return true; }
    bool frames_seen() const override { return seen; }
    bool end_frame() override {
        calls_.push_back("end frame");
        // The state is taken at this moment because the quest step later in the same frame empties
        // the stack; after the frame the test could no longer tell which came first. The runtime
        // may be null.
        QuestRuntime* quests = QuestRuntime::instance();
        quest_waiting = quests && !quests->stack.commands.empty();
        return true;
    }

    // Whether a quest command still waited when the frame ended.
    bool quest_waiting = false;
    bool seen = true;

private:
    Calls& calls_;
};

// The frame with a double in place of everything it drives, and the game
// clock under the test's hand.
class Frame : public EngineScriptTest {
protected:
    // The base set-up has to come first, since the scene needs the object repository for its
    // handle. The doubles are installed next, and the clock is taken over last.
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene_storage.emplace(calls);
        installed_timers_.emplace(&timers);
        SaveGame::instance()->set_current_scene(&scene());
        installed_sound_.emplace(&sound);
        installed_overlay_.emplace(&overlay);
        installed_render_core_.emplace(&render_core);
        installed_waypoints_.emplace(&waypoints);
        installed_device_.emplace(&device);
        // Without a pending save the configuration step has nothing to write, unless a test asks
        // for it.
        IniFile::instance()->set_save_pending(false);
        // At 20 steps a second the longest simulation piece is 1 / 20 = 0.05 s, which the piece
        // tests count on.
        simulation_settings().min_simulation_fps = 20;

        TimeSystem::instance()->set_counter(&counter);
        // The first step of a clock is empty; take it here.
        TimeSystem::instance()->advance();
    }

    // The scene is taken out of SaveGame before it is destroyed, so no pointer to it is left
    // behind. The doubles then leave in the reverse order of their installation, and the base goes
    // last because the calls before it still use the globals.
    void TearDown() override {
        SaveGame::instance()->set_current_scene(nullptr);
        scene_storage.reset();
        installed_device_.reset();
        installed_waypoints_.reset();
        installed_render_core_.reset();
        installed_overlay_.reset();
        installed_sound_.reset();
        installed_timers_.reset();
        EngineScriptTest::TearDown();
    }

    // Pushing puts the command on the waiting list; pending is the request to run it, which the
    // frame's quest step sets back to 0.
    void queue_quest_command() {
        QuestCommandStack& stack = QuestRuntime::instance()->stack;
        stack.push("probe", nullptr, nullptr, 0);
        stack.pending = 1;
    }

    // The counter moves first because update_frame advances the clocks itself, and they then
    // measure the given seconds.
    void run_frame(double seconds) {
        counter.advance(seconds);
        loop.update_frame();
    }

    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }

    // Members are built in the order of declaration: the list before the doubles that refer to it,
    // and the input double before the instance further down that installs it.
    Calls calls;
    ManualCounter counter;
    RecordingTimers timers{calls};
    // Built once the globals' object repository exists, so it has a handle.
    std::optional<RecordingScene> scene_storage;
    RecordingScene& scene() { return *scene_storage; }
    RecordingSound sound{calls};
    RecordingInput input{calls};
    RecordingOverlay overlay{calls};
    RecordingWaypoints waypoints{calls};
    RecordingRenderCore render_core{calls};
    RecordingDevice device{calls};
    ThisMainLoop loop;

private:
    ScopedInstance<InputSystem::input_core_t> installed_input_{&input};
    // Optional, so that SetUp and TearDown decide when these doubles are in place. The input
    // double is installed for the whole life of the fixture instead.
    std::optional<ScopedInstance<TimerCore>> installed_timers_;
    std::optional<ScopedInstance<SoundDevice>> installed_sound_;
    std::optional<ScopedInstance<RenderOverlay>> installed_overlay_;
    std::optional<ScopedInstance<RenderCore>> installed_render_core_;
    std::optional<ScopedInstance<WaypointDataManager>> installed_waypoints_;
    std::optional<ScopedInstance<RenderDevice>> installed_device_;
};

TEST_F(Frame, RunsItsStepsInOrder) {
    // A last refresh this far back makes the next one due, so it appears in the sequence.
    scene().last_npc_refresh_time = -100;
    queue_quest_command();
    IniFile::instance()->set_save_pending(true);
    const std::string setup_ini = "data/Bellcrane/Game/setup.ini";

    run_frame(0.01);

    // A frame of 0.01 s fits into one simulation piece, so the steps from "simulate" to "fetch"
    // appear once.
    EXPECT_EQ(calls, (Calls{"timers", "scene timers", "sound", "input", "overlay", "npc refresh",
                            "scene frame", "simulate", "simulate late", "physics", "fetch", "render update",
                            "render frame", "end frame"}));
    // The last step serves the quest command's run request, after the frame's end.
    EXPECT_TRUE(device.quest_waiting);
    const QuestCommandStack& quests = QuestRuntime::instance()->stack;
    EXPECT_TRUE(quests.commands.empty());
    // The served command has left the waiting list and become the current one.
    EXPECT_EQ(quests.current().call.name, "probe");
    EXPECT_EQ(quests.pending, 0);
    // The configuration step comes first and serves the request once.
    EXPECT_TRUE(exists(setup_ini));
    EXPECT_FALSE(IniFile::instance()->save_pending());
}

TEST_F(Frame, TheQuestStepRunsTheCommandsLuaFunctionOrQuestCmdWithTheGlobalFlag) {
    ASSERT_TRUE(
        start("ran = ''\n"
              "function quest_probe() ran = ran .. 'probe ' end\n"
              "function quest_cmd(name) ran = ran .. 'cmd:' .. name .. ' ' end\n"));
    struct Case {
        uint32_t flags;
        const char* ran;
    };
    // The command "probe" leads to the Lua function quest_probe. With kGlobal that full name is
    // handed to quest_cmd instead, and kDebug alone does not change the choice.
    const Case cases[] = {
        {0, "probe "},
        {QuestRuntime::kGlobal, "cmd:quest_probe "},
        {QuestRuntime::kDebug, "probe "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(run("ran = ''"));
        QuestRuntime::instance()->flags = c.flags;
        queue_quest_command();

        run_frame(0.01);

        EXPECT_EQ(global("ran"), c.ran);
        EXPECT_TRUE(QuestRuntime::instance()->stack.commands.empty());
        EXPECT_EQ(QuestRuntime::instance()->stack.pending, 0);
    }
}

// Without the scene's passes the frame keeps everything around them, the
// device's end of frame included.
TEST_F(Frame, WithoutTheScenePassesSkipsOnlySimulateAndDraw) {
    scene().last_npc_refresh_time = -100;
    // Against the full sequence five entries drop out: "simulate", "simulate late", "physics",
    // "fetch" and "render frame". The refresh and "render update" stay.
    loop.set_scene_passes(false);

    run_frame(0.01);

    EXPECT_EQ(calls, (Calls{"timers", "scene timers", "sound", "input", "overlay", "npc refresh",
                            "scene frame", "render update", "end frame"}));
    calls.clear();
    loop.set_scene_passes(true);
    run_frame(0.01);
    EXPECT_EQ(count("simulate"), 1);
    EXPECT_EQ(count("render frame"), 1);
}

// Nobody sees the frames of a game without a display: one a second is drawn
// and presented, the others prepare the scene and run every other step.
TEST_F(Frame, UnseenFramesAreDrawnOnceASecond) {
    device.seen = false;
    std::vector<int> drawn_at;
    // The 250 frames cover 2.5 s. The first is drawn at once and the next ones when a whole second
    // has passed, at frames 100 and 200. Each frame is either drawn and ended or recorded as
    // "unseen frame", so the two counts add up to one.
    for (int frame = 0; frame < 250; ++frame) {
        calls.clear();
        run_frame(0.01);
        const int drawn = count("render frame");
        EXPECT_EQ(count("end frame"), drawn);
        EXPECT_EQ(count("unseen frame"), 1 - drawn);
        EXPECT_EQ(count("scene frame"), 1);
        EXPECT_EQ(count("simulate"), 1);
        if (drawn) drawn_at.push_back(frame);
    }
    EXPECT_EQ(drawn_at, (std::vector<int>{0, 100, 200}));

    // Seen again, every frame is drawn.
    device.seen = true;
    calls.clear();
    run_frame(0.01);
    run_frame(0.01);
    EXPECT_EQ(count("render frame"), 2);
    EXPECT_EQ(count("unseen frame"), 0);
}

TEST_F(Frame, AdvancesTheClocksBeforeTheUpdates) {
    double seen = -1;
    // Looks at the game clock from inside the frame's timer update. If the clocks advanced only
    // after the updates, it would see the delta of the step before and not 0.03.
    struct Timers : TimerCore {
        double* seen;
        void update(const CurrentTime& time) override { *seen = time.game.delta; }
    } clock_reader;
    clock_reader.seen = &seen;
    ScopedInstance<TimerCore> installed_timers(&clock_reader);

    run_frame(0.03);

    EXPECT_NEAR(seen, 0.03, 1e-9);
}

TEST_F(Frame, CutsTheFrameIntoSimulationPieces) {
    // Pieces of at most 0.05 s are taken until the time is used up: 0.05 + 0.05 + 0.02. The
    // remainder forms a shorter last piece and is not spread over the others.
    run_frame(0.12);

    ASSERT_EQ(scene().pieces.size(), 3u);
    EXPECT_NEAR(scene().pieces[0].delta, 0.05, 1e-9);
    EXPECT_NEAR(scene().pieces[1].delta, 0.05, 1e-9);
    EXPECT_NEAR(scene().pieces[2].delta, 0.02, 1e-9);
    // Each piece ends at its time; the first ends 0.07 s before the frame's.
    EXPECT_NEAR(scene().frame_time - scene().pieces[0].time, 0.07, 1e-9);
    EXPECT_NEAR(scene().pieces[2].time, scene().frame_time, 1e-9);
    // The late step, physics and the fetch belong to each piece, not to the frame, so three pieces
    // run them three times.
    EXPECT_EQ(count("simulate late"), 3);
    EXPECT_EQ(count("physics"), 3);
    EXPECT_EQ(count("fetch"), 3);
}

TEST_F(Frame, RunsOnePieceWhenNoTimePassed) {
    // One piece of length 0 still runs, so the simulation steps are not skipped; cutting pieces
    // only while time is left would give none.
    run_frame(0);

    ASSERT_EQ(scene().pieces.size(), 1u);
    EXPECT_EQ(scene().pieces[0].delta, 0.0);
}

TEST_F(Frame, PieceLengthFollowsTheMinimumSimulationRate) {
    // The longest piece is now 1 / 40 = 0.025 s, so 0.06 s becomes 0.025 + 0.025 + 0.01.
    simulation_settings().min_simulation_fps = 40;

    run_frame(0.06);

    ASSERT_EQ(scene().pieces.size(), 3u);
    EXPECT_NEAR(scene().pieces[0].delta, 0.025, 1e-9);
    EXPECT_NEAR(scene().pieces[2].delta, 0.01, 1e-9);
}

TEST_F(Frame, CameraModeTablesDecideRefreshPhysicsAndSceneLessRendering) {
    struct Case {
        const char* what;
        int32_t mode;
        bool stack_playing;
        bool with_scene;
        bool refresh;
        bool physics;
        bool renders;
    };
    // Mode 6 blocks the refresh and physics but still draws without a scene; mode 1 is the reverse
    // and needs a scene to draw. A playing camera stack makes mode 6 behave like mode 1, also in
    // that it no longer draws without a scene.
    const Case cases[] = {
        {"game mode", 1, false, true, true, true, true},
        {"still frame mode", 6, false, true, false, false, true},
        {"game mode without a scene", 1, false, false, false, false, false},
        {"still frame mode without a scene", 6, false, false, false, false, true},
        {"a camera stack overrides the still frame mode", 6, true, true, true, true, true},
        {"a camera stack without a scene", 6, true, false, false, false, false},
    };
    scene_settings().general.npc_randomizer_update_period = 2.0f;
    for (const Case& c : cases) {
        calls.clear();
        GameCore& core = game_core();
        core.camera_mode = c.mode;
        core.state_flags = c.stack_playing ? GameCore::kCameraStackPlaying : 0;
        SaveGame::instance()->set_current_scene(c.with_scene ? &scene() : nullptr);
        // The refresh is made overdue for each case, so only the mode or the absent scene can hold
        // it back.
        scene().last_npc_refresh_time = -100;

        run_frame(0.01);

        EXPECT_EQ(count("npc refresh"), c.refresh ? 1 : 0) << c.what;
        EXPECT_EQ(count("physics"), c.physics ? 1 : 0) << c.what;
        EXPECT_EQ(count("end frame"), c.renders ? 1 : 0) << c.what;
        EXPECT_EQ(count("render frame"), c.renders ? 1 : 0) << c.what;
        // Without the restart the overdue refresh would fire as soon as a mode that allows it came
        // back.
        if (c.with_scene && !c.refresh) {
            // The refresh timer restarts instead.
            EXPECT_EQ(scene().last_npc_refresh_time, scene().frame_time) << c.what;
        }
    }
}

TEST_F(Frame, RefreshesNonPlayersOncePerPeriod) {
    // The refresh in the first frame starts the period. After 0.3 s it has not run out, after 0.6
    // s it has, so three frames bring two refreshes.
    scene_settings().general.npc_randomizer_update_period = 0.5f;
    scene().last_npc_refresh_time = -100;

    run_frame(0.01);  // due: refresh and restart the period
    run_frame(0.3);
    run_frame(0.3);  // 0.6 s since the refresh

    EXPECT_EQ(count("npc refresh"), 2);
}

// The failure ends with the input step: it is logged, and the overlay and the end of the frame
// still follow in the same frame.
TEST_F(Frame, InputFaultIsLoggedAndTheFrameGoesOn) {
    struct Case {
        RecordingInput::Fault fault;
        const char* logged;
    };
    const Case cases[] = {
        {RecordingInput::Fault::Standard, "EXCEPTION [pad unplugged]"},
        {RecordingInput::Fault::Other, "Unknown exception "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        calls.clear();
        input.fault = c.fault;

        run_frame(0.01);

        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_EQ(count("overlay"), 1) << c.logged;
        EXPECT_EQ(count("end frame"), 1) << c.logged;
    }
}

TEST_F(Frame, WithoutADeviceOnlyPresents) {
    // Only has_device changes; end_frame is still the recording one, so the test can see that the
    // frame is ended although nothing was drawn.
    struct NoDevice : RecordingDevice {
        using RecordingDevice::RecordingDevice;
        bool has_device() const override { return false; }
    } no_device{calls};
    ScopedInstance<RenderDevice> installed_device(&no_device);

    run_frame(0.01);

    EXPECT_EQ(count("render frame"), 0);
    EXPECT_EQ(count("end frame"), 1);
}

TEST(FrameLimiter, RunsAFrameForEachHundredthOfASecond) {
    struct Step {
        uint32_t now_ms;
        bool skip;
    };
    // The first reading only starts the clock.
    const Step steps[] = {{1000, true},  {1005, true},  {1012, false}, {1013, true}, {1025, false},
                          {1058, false}, {1058, false}, {1058, false}, {1058, true}};
    // Time gathers up and each frame uses 10 ms of it. At 1012 there are 12 ms, so a frame runs
    // and 2 stay; at 1025 there are 15, leaving 5. At 1058 there are 38, enough for three frames
    // in a row, and the 8 ms left make the fourth call skip.
    FrameLimiter limiter;
    for (const Step& step : steps) EXPECT_EQ(limiter.should_skip(step.now_ms), step.skip) << step.now_ms;
}

TEST(FrameLimiter, CapsTheTimeGatheredDuringALongPause) {
    FrameLimiter limiter;
    // The first call only sets the starting time, so the pause is measured from 0.
    limiter.should_skip(0);

    // Ten minutes hold 60000 steps of 10 ms, and without a cap that many frames would be due at
    // once. The loop asks again at the same time until the gathered time is used up, and the count
    // may not exceed the cap divided by one step.
    int back_to_back = 0;
    uint32_t now = 600000;  // ten minutes later
    while (!limiter.should_skip(now)) ++back_to_back;

    EXPECT_GE(back_to_back, 1);
    EXPECT_LE(back_to_back,
              static_cast<int>(std::lround(FrameLimiter::kMaxGathered / FrameLimiter::kFrameStep)));
}

TEST(FrameLimiter, TellsHowLongUntilTheNextFrame) {
    FrameLimiter limiter;
    limiter.should_skip(0);
    EXPECT_EQ(limiter.ms_until_due(), 10);
    // 7 ms are gathered, which is too little for a frame, so 3 of the 10 are left to wait.
    limiter.should_skip(7);
    EXPECT_EQ(limiter.ms_until_due(), 3);
    limiter.should_skip(12);  // a frame ran; 2 ms of the next are gathered
    EXPECT_EQ(limiter.ms_until_due(), 8);
}

// The pump with a loop that counts its passes and frames; each idle pass
// moves the limiter's clock on by a set step.
class Pump : public EngineGlobalsTest {
protected:
    // Stands in for the game: each idle pass moves the clock by step_ms, so the pump runs without
    // real waiting. In pass last_pass it sets the exit code, which makes run_main_loop return; a
    // last_pass of 0 is never reached.
    class CountingLoop : public MainLoop {
    public:
        bool begin() override { return true; }
        void idle() override {
            ++passes;
            clock_ms += step_ms;
            if (passes == last_pass) game_core().exit_code = 1;
        }
        void update_frame() override { ++frames; }
        void release_render_objects() override {}

        int passes = 0;
        int frames = 0;
        int last_pass = 0;
        uint32_t step_ms = 0;
    };

    void SetUp() override {
        EngineGlobalsTest::SetUp();
        clock_ms = 5000;
    }

    // Static, so that the nested loop class can reach it without a fixture object. It outlives
    // each test, so SetUp puts it back to a fixed start.
    static inline uint32_t clock_ms = 0;

private:
    CountedFrameClock clock_{clock_ms};
    ScopedInstance<FrameClock> installed_clock_{&clock_};
};

TEST_F(Pump, RunsAtMostOneFramePerPassAndPerHundredthOfASecond) {
    struct Case {
        uint32_t step_ms;
        int passes;
        int frames;
    };
    // The first pass only starts the limiter's clock.
    const Case cases[] = {{30, 20, 19}, {10, 20, 19}, {2, 50, 9}};
    // With 30 ms or 10 ms per pass each pass after the first runs one frame, 19 in all; the extra
    // time at 30 ms does not bring a second frame in one pass. With 2 ms, 49 passes gather 98 ms,
    // enough for 9 frames.
    for (const Case& c : cases) {
        // Limiter and exit code are global. Left over from the case before, the limiter would not
        // treat the first pass as its start and the exit code would still ask the loop to end.
        frame_limiter() = FrameLimiter();
        game_core().exit_code = -1;
        CountingLoop loop;
        loop.step_ms = c.step_ms;
        loop.last_pass = c.passes;

        run_main_loop(loop);

        EXPECT_EQ(loop.passes, c.passes) << c.step_ms;
        EXPECT_EQ(loop.frames, c.frames) << c.step_ms;
    }
}

TEST_F(Pump, RunsNoFrameWhilePaused) {
    CountingLoop loop;
    loop.step_ms = 30;
    game_core().hard_pause = true;
    int repaints = 0;
    // While the game is paused the pump repaints and does not reach the idle pass, so the exit
    // code has to be set from here. The base repaint still runs, because the test counts what it
    // presents.
    struct Device : RenderDevice {
        int* repaints;
        GameCore* core;
        void repaint() override {
            RenderDevice::repaint();
            if (++*repaints == 5) core->exit_code = 1;
        }
    } device;
    device.repaints = &repaints;
    device.core = &game_core();
    ScopedInstance<RenderDevice> installed_device(&device);
    // A windowed device brought up as start-up does, on the in-memory layer.
    device.set_create_retry_ms(0);
    ASSERT_TRUE(device.initialize());
    device.current_mode().window_mode = true;
    ASSERT_TRUE(device.initialize_video_device());
    // Clears what was recorded during start-up, so the count at the end covers the repaints alone.
    platform::gfx_environment().recorder().clear();

    run_main_loop(loop);

    EXPECT_EQ(loop.passes, 0);
    EXPECT_EQ(loop.frames, 0);
    EXPECT_EQ(repaints, 5);
    // Each repaint is shown again.
    EXPECT_EQ(platform::gfx_environment().recorder().count("present"), 5u);
}

// The game stands (here hard-paused; an inactive or minimised window takes
// the same path) while the counter moves on by the time away, less or more
// than the 2 s a stall is dropped at; the first frame after it steps only by
// the time since the game went on, not by the time away.
TEST_F(Pump, TheFirstFrameAfterTheGameStoodDoesNotStepTheTimeAway) {
    // Each frame takes 0.01 s of its own time and keeps the deltas the clocks report for it. They
    // start at -1, so a run without a frame fails the checks as well.
    struct SteppingLoop : CountingLoop {
        ManualCounter* counter;
        double world_delta = -1;
        double real_delta = -1;
        void update_frame() override {
            counter->advance(0.01);
            TimeSystem* clocks = TimeSystem::instance();
            clocks->advance();
            world_delta = clocks->world_clock.delta;
            real_delta = clocks->real_clock.delta;
        }
    };
    struct Device : RenderDevice {
        ManualCounter* counter;
        double away = 0;
        // A single repaint plays the whole pause: the counter moves on by the time away, and
        // lifting the pause lets the pump go on to its passes.
        void repaint() override {
            RenderDevice::repaint();
            counter->advance(away);
            game_core().hard_pause = false;
        }
    } device;
    ScopedInstance<RenderDevice> installed_device(&device);
    device.set_create_retry_ms(0);
    ASSERT_TRUE(device.initialize());
    device.current_mode().window_mode = true;
    ASSERT_TRUE(device.initialize_video_device());

    for (double away : {1.5, 3.0}) {
        ManualCounter counter;
        TimeSystem* clocks = TimeSystem::instance();
        // The clocks are shared by both rounds, so each round gives them its own counter and
        // starts them anew; otherwise the second would measure against readings of the first.
        clocks->set_counter(&counter);
        clocks->reset_world_clock();
        clocks->real_clock.counter_frequency = 0;
        clocks->advance();  // the clocks' first, empty step
        frame_limiter() = FrameLimiter();
        game_core().exit_code = -1;
        game_core().hard_pause = true;
        device.counter = &counter;
        device.away = away;
        SteppingLoop loop;
        loop.counter = &counter;
        // 30 ms is more than the 10 ms a frame needs, so the second pass is sure to run one.
        loop.step_ms = 30;
        loop.last_pass = 2;  // the first pass only starts the limiter

        run_main_loop(loop);

        // If the pause were counted, the round with 1.5 s away would show 1.51 here.
        EXPECT_NEAR(loop.world_delta, 0.01, 1e-9) << away;
        EXPECT_NEAR(loop.real_delta, 0.01, 1e-9) << away;
        // The counter belongs to this round and is about to be destroyed, so the clocks have to
        // let go of it first.
        clocks->set_counter(nullptr);
    }
}

}  // namespace
