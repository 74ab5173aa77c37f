/*
 * Checks how the save core drives a loading screen: progress reports become script events and
 * redraws, and starting, initializing, reloading and finishing run their steps in a fixed order.
 * Tests use a clock they move by hand, so whether a redraw is due depends on the seconds given to
 * report_after and not on the machine's speed. The script handlers and engine doubles write into
 * one shared `calls` list, so comparing the list checks order and completeness together. The last
 * tests cover the global instances, the default state and how scenes are tracked through handles.
 */
#include "app/save/save_game.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/game_core.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core_settings.h"
#include "core/script/queued_call_hook.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/clock.h"
#include "support/content_folder.h"
#include "support/engine_doubles.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/log_capture.h"
#include "support/save_game_fixture.h"

using save_game_fixture::Texts;

// Each stage owns a slice of the whole range, and the fraction moves within it. Stage 14 covers
// 0.5 to 1, so half of it gives 0.5 + 0.5 * 0.5 = 0.75; stage 10 covers 0.45 to 0.5, so half gives
// 0.475. Stages outside the table, here 15 and -1, give 0.
TEST_F(SaveGameTest, ReportComputesTheWeightedProgress) {
    struct Case {
        int32_t stage;
        float fraction;
        float expected;
    };
    const Case cases[] = {
        {14, 0.5f, 0.75f},  {1, 0.5f, 0.2f},  {2, 1.0f, 0.44f}, {9, 1.0f, 0.45f},
        {10, 0.5f, 0.475f}, {14, 1.0f, 1.0f}, {15, 1.0f, 0.0f}, {-1, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " fraction " << c.fraction);
        // Each case needs a fresh start, because a value lower than the stored one is not taken
        // over: the 0.2 of the second case would lose against the 0.75 of the first.
        start();

        report_after(1.0, c.stage, c.fraction);

        EXPECT_FLOAT_EQ(save().progress(), c.expected);
        save().signal_finish_progress();
    }
}

// The script event comes before the frame, so that the frame can already show what the handler
// changed. Scripts are disabled again once the handler has run.
TEST_F(SaveGameTest, GrowthFiresOnProgressWithTheNewValue) {
    start();

    report_after(1.0, 14, 0.5f);

    EXPECT_EQ(calls, (Calls{"onProgress 0.7500", "sound", "overlay", "progress frame"}));
    EXPECT_TRUE(scripts_disabled());
}

// Each report comes a full second after the last, so a redraw is due every time. The three frames
// are drawn, but the event stays silent and the stored progress never goes back.
TEST_F(SaveGameTest, SmallerOrTinyGrowthNeverFires) {
    start();
    report_after(1.0, 14, 0.5f);
    calls.clear();

    report_after(1.0, 1, 1.0f);      // 0.4: smaller
    report_after(1.0, 14, 0.5018f);  // 0.7509: less than 0.001 more
    report_after(1.0, 0, 0.0f);      // 0: back to the start

    EXPECT_EQ(count_prefix("onProgress "), 0);
    EXPECT_EQ(count("progress frame"), 3);
    EXPECT_FLOAT_EQ(save().progress(), 0.75f);
}

// Starting sets the value to 0 directly, without passing through the growth check, so only the
// start event is recorded.
TEST_F(SaveGameTest, StartStoresZeroWithoutFiringOnProgress) {
    name_events();
    counter.advance(5.0);

    save().signal_start_progress();

    // The handler still sees -1, the value that stands for no progress, because the zero is stored
    // after the event.
    EXPECT_EQ(calls, Calls{"start -1"});
    EXPECT_FLOAT_EQ(save().progress(), 0.0f);
    EXPECT_TRUE(save().has_flag(SaveGame::kProgressActive));
    EXPECT_TRUE(scripts_disabled());
}

// Storing a value and announcing it are separate. A report that comes too early updates the
// progress silently, and the event fires only when a report both grows the value and finds a
// redraw due.
TEST_F(SaveGameTest, GrowthBeforeARedrawIsDueIsStoredAndFiresLater) {
    start();

    report_after(0.01, 1, 0.5f);
    EXPECT_FLOAT_EQ(save().progress(), 0.2f);
    EXPECT_TRUE(calls.empty());

    // Due, but the value did not grow again: a frame without the event.
    report_after(0.1, 1, 0.5f);
    EXPECT_EQ(calls, (Calls{"sound", "overlay", "progress frame"}));

    calls.clear();
    // Stage 1 is worth 0.4, so this stores 0.24 without an event. The next report brings 0.7 * 0.4
    // = 0.28 when a redraw is due, and only that value is announced.
    report_after(0.01, 1, 0.6f);
    report_after(0.1, 1, 0.7f);
    EXPECT_EQ(calls, (Calls{"onProgress 0.2800", "sound", "overlay", "progress frame"}));
}

// The keep-alive stage carries no progress: even a fraction of 1 leaves the value at 0, while the
// screen and sound are kept going.
TEST_F(SaveGameTest, KeepAliveStageOnlyRedraws) {
    start();

    report_after(1.0, LoadingProgress::kKeepAliveStage, 1.0f);

    EXPECT_EQ(calls, (Calls{"sound", "overlay", "progress frame"}));
    EXPECT_FLOAT_EQ(save().progress(), 0.0f);
}

// Without a started progress a report must return before it touches anything, the real clock and
// the log included.
TEST_F(SaveGameTest, ReportWithoutAnActiveProgressDoesNothing) {
    name_events();
    const double real_time = TimeSystem::instance()->real_clock.time;

    report_after(1.0, 14, 1.0f);

    EXPECT_TRUE(calls.empty());
    EXPECT_FLOAT_EQ(save().progress(), 0.0f);
    EXPECT_EQ(TimeSystem::instance()->real_clock.time, real_time);
    EXPECT_FALSE(scripts_disabled());
    EXPECT_TRUE(log().texts().empty());
}

// Guards both sides of the cap: no more events than frames allowed, but not so few that the screen
// would seem stuck. Each report grows the value by 0.005, above the 0.001 threshold, so only time
// holds the events back.
TEST_F(SaveGameTest, EventsAndRedrawsKeepToTheFrameRateCap) {
    struct Case {
        float max_fps;
        int at_least;
    };
    // Reports come every 10 ms. At 12 frames a second the gap is about 83 ms, which is first
    // covered after 90 ms, so at least 11 fit into the second. At 4 frames the gap is 250 ms;
    // rounding may push it to 260 ms, which still leaves 3.
    for (const Case& c : {Case{12.0f, 11}, Case{4.0f, 3}}) {
        SCOPED_TRACE(c.max_fps);
        render_settings().core.progress_max_fps = c.max_fps;
        start();

        // A report every 10 ms for one second, each growing the value.
        for (int i = 1; i <= 100; ++i) report_after(0.01, 14, i / 100.0f);

        EXPECT_LE(count_prefix("onProgress "), static_cast<int>(c.max_fps));
        EXPECT_GE(count_prefix("onProgress "), c.at_least);
        // Every redraw here comes with grown progress, so frames and events must match one to one.
        EXPECT_EQ(count("progress frame"), count_prefix("onProgress "));
        save().signal_finish_progress();
    }
}

// The clocks move differently during a load: the real and second world clocks follow the elapsed
// time, the fixed clock takes one step of 1/40 s per redraw, and the world clock stands still so
// that the game does not run on behind the loading screen.
TEST_F(SaveGameTest, RedrawAdvancesTheLoadingScreensClocks) {
    start();
    TimeSystem& clocks = *TimeSystem::instance();
    const double world = clocks.world_clock.time;
    const double second_world = clocks.second_world_clock.time;
    const double fixed = clocks.fixed_clock.time;
    const double real = clocks.real_clock.time;

    report_after(0.25, LoadingProgress::kKeepAliveStage, 0.0f);

    EXPECT_NEAR(clocks.real_clock.time - real, 0.25, 1e-9);
    EXPECT_NEAR(clocks.second_world_clock.time - second_world, 0.25, 1e-9);
    EXPECT_NEAR(clocks.fixed_clock.time - fixed, 1.0 / 40, 1e-9);
    EXPECT_EQ(clocks.world_clock.time, world);

    // Without a redraw due only the real clock moves.
    report_after(0.01, LoadingProgress::kKeepAliveStage, 0.0f);
    // 0.25 + 0.01: the real clock counts every report, while the second world clock waits for the
    // next redraw.
    EXPECT_NEAR(clocks.real_clock.time - real, 0.26, 1e-9);
    EXPECT_NEAR(clocks.second_world_clock.time - second_world, 0.25, 1e-9);
}

// Finishing prepares the scene before the script's finish event, so the handler meets a settled
// world. It also clears the loading state and puts the progress back to -1.
TEST_F(SaveGameTest, FinishSettlesTheSceneAndLeavesScriptsEnabled) {
    save().set_current_scene(&scene());
    start();
    save().set_loading(true);
    TimeSystem::instance()->game_clock.time = 42.5;

    save().signal_finish_progress();

    EXPECT_EQ(calls, (Calls{"npc refresh a b", "physics late", "finish"}));
    // The scene starts its own time at the current game clock, so the 42.5 seconds already played
    // do not count as time spent in it.
    EXPECT_EQ(scene().start_time, 42.5);
    // The physics runs three short steps of 0.01 s, although the double notes them in `calls` as a
    // single entry.
    EXPECT_EQ(scene().physics().late_deltas, (std::vector<double>{0.01, 0.01, 0.01}));
    EXPECT_FALSE(scripts_disabled());
    EXPECT_FALSE(save().has_flag(SaveGame::kProgressActive));
    EXPECT_FALSE(save().loading());
    EXPECT_FLOAT_EQ(save().progress(), -1.0f);
}

// The scene steps are skipped when no scene is current, but the scripts still hear that the
// loading is over.
TEST_F(SaveGameTest, FinishWithoutASceneOnlyRunsTheEvent) {
    start();

    save().signal_finish_progress();

    EXPECT_EQ(calls, Calls{"finish"});
}

// The event comes first so that scripts can set things up before any data is allocated.
// Initializing also ends the progress by itself, which is why "finish" closes the list. With
// physics switched off the late physics step drops out.
TEST_F(SaveGameTest, InitializeRunsItsEventThenEveryAllocationThenTheFinish) {
    save().set_current_scene(&scene());
    scene().with_physics = false;
    start();

    EXPECT_TRUE(save().signal_initialize());

    EXPECT_EQ(calls, (Calls{"initialize", "render data", "textures all with progress", "animations",
                            "sound data", "npc refresh a b", "finish"}));
    EXPECT_TRUE(log().texts().empty());
}

// A failed allocation must not stop the ones after it: the call list is the same in every case,
// and only the errors and the false result differ. This way one run reports everything that went
// wrong.
TEST_F(SaveGameTest, InitializeReportsEachFailedAllocationAndTriesTheRest) {
    struct Case {
        bool render;
        bool animation;
        bool sound;
        Texts errors;
    };
    const Case cases[] = {
        {false, true, true, {"Fail to allocate render data"}},
        {true, false, true, {"Fail to allocate animation data"}},
        {true, true, false, {"Fail to allocate sound data"}},
        {false,
         false,
         false,
         {"Fail to allocate render data", "Fail to allocate animation data", "Fail to allocate sound data"}},
    };
    // A texture's failure is its own to report.
    render_core.allocates_textures = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.render << c.animation << c.sound);
        start();
        // Each case compares the complete error list, so messages from the previous case must be
        // gone.
        log().logger().clear();
        render_core.allocates = c.render;
        animation.allocates = c.animation;
        sound.allocates = c.sound;

        EXPECT_FALSE(save().signal_initialize());

        EXPECT_EQ(log().texts_with(kSeverityError), c.errors);
        EXPECT_EQ(calls, (Calls{"initialize", "render data", "textures all with progress", "animations",
                                "sound data", "finish"}));
    }
}

// Event names are optional. A missing one costs an error line in the script channel, but frames
// are still drawn, data is still allocated, and initializing still returns true.
TEST_F(SaveGameTest, UnnamedEventsAreLoggedAndTheLoadingGoesOn) {
    save().set_current_scene(&scene());
    scene().with_physics = false;

    save().signal_start_progress();
    report_after(1.0, 14, 0.5f);
    EXPECT_TRUE(save().signal_initialize());
    save().signal_start_reload();
    save().signal_finish_reload();

    // The order follows the calls above; onFinishProgress comes before the reload events because
    // signal_initialize finishes the progress itself.
    EXPECT_EQ(
        log().texts(),
        (Texts{"Event [game.onStartProgress] not initialized", "Event [game.onProgress] NOT initialized",
               "Event [game.onInitialize] not initialized", "Event [game.onFinishProgress] not initialized",
               "Event [game.onStartReload] NOT initialized", "Event [game.onFinishReload] NOT initialized"}));
    for (int32_t i = 0; i < log().logger().entry_count(); ++i) {
        EXPECT_EQ(log().logger().entry(i).channel, kLogScript);
        EXPECT_EQ(log().logger().entry(i).severity, kSeverityError);
    }
    EXPECT_EQ(count("progress frame"), 1);
    EXPECT_EQ(count("render data"), 1);
}

// A reload can happen in the middle of a load, so its events must leave the disabled state and the
// active progress as they found them. With scripts disabled the events do not run, yet the
// progress is still put back to 0.
TEST_F(SaveGameTest, ReloadEventsLeaveTheFlagsAlone) {
    name_events();
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        calls.clear();
        save().signal_start_progress();
        // Brings the progress to 0.75, so that the reset to 0 by the reload can be seen.
        report_after(1.0, 14, 0.5f);
        ScriptSystem::instance()->set_disabled(disabled);
        calls.clear();

        save().signal_start_reload();
        EXPECT_FLOAT_EQ(save().progress(), 0.0f);
        save().signal_finish_reload();

        EXPECT_EQ(calls, disabled ? Calls{} : (Calls{"start reload 0", "finish reload"}));
        EXPECT_EQ(scripts_disabled(), disabled);
        EXPECT_TRUE(save().has_flag(SaveGame::kProgressActive));
        save().signal_finish_progress();
    }
}

// When the device is lost, the render data and textures have to be made again. The scripts are
// told before and after, so they can cover the wait.
TEST_F(SaveGameTest, LostDeviceIsRebuiltBetweenTheScriptsReloadEvents) {
    name_events();
    RenderDevice& device = *RenderDevice::instance();
    device.set_create_retry_ms(0);
    ASSERT_TRUE(device.initialize());
    device.current_mode().window_mode = true;
    device.current_mode().width = 800;
    device.current_mode().height = 600;
    ASSERT_TRUE(device.initialize_video_device());
    calls.clear();
    // Puts the device into a lost state that allows a reset. The checks below then move one step
    // per call: the first notices the loss, the second rebuilds, and the third finds a working
    // device.
    platform::gfx_environment().lose_devices(0, platform::kErrDeviceNotReset);

    EXPECT_FALSE(device.check_device());  // marked lost
    EXPECT_FALSE(device.check_device());  // created again
    EXPECT_TRUE(device.check_device());

    EXPECT_EQ(calls, (Calls{"start reload 0", "render data", "textures all with progress", "finish reload"}));
    EXPECT_FALSE(scripts_disabled());
}

// The thread that holds the lock calls functions that take it again. With a lock that cannot be
// entered twice by one thread, the test would hang here.
TEST_F(SaveGameTest, LockIsRecursive) {
    start();
    SaveCoreLockGuard held;

    report_after(1.0, 14, 0.5f);
    save().draw_progress();

    // The redraw is still due for the second frame.
    EXPECT_EQ(count("progress frame"), 2);
}

// A report from one thread has to wait while another thread holds the lock, so loading work and
// drawing do not overlap.
TEST_F(SaveGameTest, ReportWaitsForTheLockHeldElsewhere) {
    start();
    std::atomic<bool> released{false};
    std::promise<void> taken;
    std::thread holder([&] {
        save().lock().enter();
        taken.set_value();
        platform::sleep_ms(50);
        // Set before the lock is left, so whoever gets the lock next is certain to see it as true.
        released = true;
        save().lock().leave();
    });
    // Waits until the holder really has the lock; otherwise the report could run first and the
    // test would prove nothing.
    taken.get_future().wait();

    report_after(1.0, 14, 0.5f);

    // Checked before the join, because after it the flag would be true whether or not the report
    // had waited.
    EXPECT_TRUE(released);
    holder.join();
    EXPECT_EQ(count("progress frame"), 1);
}

// Queued calls run outside any scene handler, so loading is allowed while they run. Afterwards the
// flag must return to its earlier value, whichever function ran and whether it was on or off
// before.
TEST_F(SaveGameTest, QueuedCallsRunWithLoadingAllowed) {
    struct Case {
        bool allowed_before;
        const char* function;
        const char* seen;
    };
    const Case cases[] = {
        {false, "queued", "queued true"},
        {false, "queued_boom", "boom true"},
        {true, "queued", "queued true"},
        {true, "queued_boom", "boom true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << c.allowed_before);
        calls.clear();
        save().set_flag(SaveGame::kLoadingAllowed, c.allowed_before);
        ScriptEvent event;
        event.init1(c.function);
        scripts().push_event(event);

        scripts().process_events();

        EXPECT_EQ(calls, Calls{c.seen});
        EXPECT_EQ(save().has_flag(SaveGame::kLoadingAllowed), c.allowed_before);
    }
    // Immediate calls do not allow loading.
    calls.clear();
    // The flag is switched off first, so the "false" that the handler reports shows that a direct
    // call leaves it alone.
    save().set_flag(SaveGame::kLoadingAllowed, false);
    scripts().run_function("queued");
    EXPECT_EQ(calls, Calls{"queued false"});
}

class SaveGameGlobals : public EngineGlobalsTest {};

// One object serves under three global names, so the lower layers can report progress or wrap
// queued calls through their own interfaces. All three must be cleared together, or a lower layer
// would keep a pointer to a destroyed object.
TEST_F(SaveGameGlobals, InstalledForTheLayersBelowAndClearedWithTheGlobals) {
    SaveGame* installed = SaveGame::instance();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(LoadingProgress::instance(), installed);
    EXPECT_EQ(QueuedCallHook::instance(), installed);

    destroy_engine_globals();

    EXPECT_EQ(SaveGame::instance(), nullptr);
    EXPECT_EQ(LoadingProgress::instance(), nullptr);
    EXPECT_EQ(QueuedCallHook::instance(), nullptr);
}

// Uses a bare object without the fixture, so these are the values set by the construction itself.
TEST(SaveGame, StartsWithTheDefaultTexts) {
    SaveGame save;

    EXPECT_EQ(save.name, "kp7");
    EXPECT_EQ(save.scene, "mainmenu");
    EXPECT_TRUE(save.on_progress.empty() && save.on_start_progress.empty() && save.on_finish_reload.empty());
    EXPECT_EQ(save.flags(), 0u);
    EXPECT_EQ(save.get_current_scene(), nullptr);
}

// The destructor logs an error when scenes are still listed. The first block triggers it, the
// second calls forget_scenes first and stays silent, so exactly one message is expected.
TEST(SaveGame, DestroyedWithAListedSceneSaysSo) {
    LogCapture log;
    ObjectRepository repository;
    // Declared before the scene and installed globally, since scenes are found through handles in
    // the repository, which has to outlive them.
    ScopedInstance<ObjectRepository> installed_repository(&repository);
    {
        Calls calls;
        RecordingScene scene(calls);
        {
            SaveGame save;
            save.set_current_scene(&scene);
        }
        {
            SaveGame save;
            save.set_current_scene(&scene);
            save.forget_scenes();
        }
    }

    EXPECT_EQ(log.texts_with(kSeverityError), Texts{" Can't release game save core: Not all scene released"});
}

// The current scene is kept as a handle and looked up on each call. When the scene is destroyed
// elsewhere, the lookup gives null instead of a dangling pointer.
TEST(SaveGame, CurrentSceneResolvesThroughItsHandle) {
    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository(&repository);
    {
        Calls calls;
        SaveGame save;
        auto scene = std::make_unique<RecordingScene>(calls);
        save.set_current_scene(scene.get());
        EXPECT_EQ(save.get_current_scene(), scene.get());
        // A scene that is gone is no current scene, whatever the list says.
        scene.reset();
        EXPECT_EQ(save.get_current_scene(), nullptr);
        // The list still has its entry for the destroyed scene, so it is emptied here before the
        // destructor can report it as not released.
        save.forget_scenes();
    }
}
