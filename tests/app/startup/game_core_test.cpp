/*
 * Checks the engine's root object: the order in which its globals are created and deleted, the
 * state they start in, pausing, and the sound output. The order tests install a trace that is
 * called for each singleton; it looks the name up in a table of accessors and appends the outcome
 * to one shared list, which the tests compare with literal name lists. That list outlives a test,
 * so it is emptied at set-up and again before a later phase is examined. These tests create and
 * destroy the globals themselves, while the pause and sound tests find them ready in their fixture
 * and read the log through a capture.
 */
#include "app/startup/game_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/loop/main_loop.h"
#include "app/save/save_game.h"
#include "app/services/game_light_services.h"
#include "app/services/game_model_services.h"
#include "app/setup/game_setup.h"
#include "app/window/main_window.h"
#include "core/animation/animation_core.h"
#include "core/character/path_grid_data_manager.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model_settings.h"
#include "core/physics/physics_engine.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_rain_hook.h"
#include "core/render/frame/render_sky_hook.h"
#include "core/scene/light.h"
#include "core/scene/light_set_library.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/sky.h"
#include "core/scene/sky_data_manager.h"
#include "core/scene/sky_values.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "core/script/timer_core.h"
#include "core/script/xml_data.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "game/dialog_data_manager.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "game/scene_action_data_manager.h"
#include "support/engine_globals.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace {

using Names = std::vector<std::string>;

// Where code below the root finds each singleton.
const std::map<std::string, std::function<const void*()>>& installed() {
    // Built once, on the first call. The entries are functions rather than pointers, so each
    // lookup sees what is installed at that moment. CameraControllers is the exception: it is a
    // member of the game core, so its accessor yields an address that is never null.
    static const std::map<std::string, std::function<const void*()>> table = {
        {"EntryArguments", [] { return EntryArguments::instance(); }},
        {"LaunchOptions", [] { return LaunchOptions::instance(); }},
        {"GamePaths", [] { return GamePaths::instance(); }},
        {"Logger", [] { return Logger::instance(); }},
        {"ThisMainLoop", [] { return ThisMainLoop::instance(); }},
        {"ThisMainWindow", [] { return ThisMainWindow::instance(); }},
        {"FileResources", [] { return FileResources::instance(); }},
        {"ObjectRepository", [] { return ObjectRepository::instance(); }},
        {"GameSetup", [] { return GameSetup::instance(); }},
        {"SaveGame", [] { return SaveGame::instance(); }},
        {"TimerCore", [] { return TimerCore::instance(); }},
        {"TimeSystem", [] { return TimeSystem::instance(); }},
        {"SkyDataManager", [] { return SkyDataManager::instance(); }},
        {"RainMapDataManager", [] { return RainMapDataManager::instance(); }},
        {"LightSetLibrary", [] { return LightSetLibrary::instance(); }},
        {"ScriptSystem", [] { return ScriptSystem::instance(); }},
        {"ScriptVariableStore", [] { return ScriptVariableStore::instance(); }},
        {"SceneActionDataManager", [] { return SceneActionDataManager::instance(); }},
        {"WaypointDataManager", [] { return WaypointDataManager::instance(); }},
        {"QuestDataManager", [] { return QuestDataManager::instance(); }},
        {"QuestRuntime", [] { return QuestRuntime::instance(); }},
        {"DialogDataManager", [] { return DialogDataManager::instance(); }},
        {"SoundDevice", [] { return SoundDevice::instance(); }},
        {"RenderDevice", [] { return RenderDevice::instance(); }},
        {"RenderCore", [] { return RenderCore::instance(); }},
        {"AnimationCore", [] { return AnimationCore::instance(); }},
        {"PhysicsEngine", [] { return PhysicsEngine::instance(); }},
        {"CameraControllers", [] { return &game_core().camera_controllers; }},
        {"PathGridDataManager", [] { return PathGridDataManager::instance(); }},
        {"IniFile", [] { return IniFile::instance(); }},
        {"XmlData", [] { return XmlData::instance(); }},
    };
    return table;
}

// One callback of the trace. created is true for a creation and false for a deletion; installed
// tells whether the singleton's accessor gave a non-null pointer during the callback itself.
struct TraceEntry {
    std::string name;
    bool created;
    bool installed;
};

// Kept in callback order, which is what the order tests compare. Creations and deletions land in
// the same list and are told apart by their created flag.
std::vector<TraceEntry> g_entries;

// Notes each singleton with whether it is installed at that moment.
class RecordingTrace : public GlobalsTrace {
public:
    void on_global(const char* name, bool created) override {
        // A name missing from the table is still recorded, as not installed, so a singleton added
        // to the engine but not to the table fails the creation test instead of passing unnoticed.
        auto found = installed().find(name);
        bool present = found != installed().end() && found->second() != nullptr;
        g_entries.push_back({name, created, present});
    }
};

class GlobalsOrder : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        g_entries.clear();
    }
    void TearDown() override {
        // Taken down first, so the clean-up deletion below adds nothing to the list.
        installed_trace_.reset();
        // Also runs after tests that have already destroyed the globals, so it relies on a second
        // deletion being harmless; DeletingSkipsWhatIsNotThere covers that case.
        destroy_engine_globals();
        TempFolderTest::TearDown();
    }

    // Picks one phase out of the shared list and keeps its order.
    static Names names(bool created) {
        Names result;
        for (const TraceEntry& entry : g_entries)
            if (entry.created == created) result.push_back(entry.name);
        return result;
    }

private:
    // Gone before the globals the test leaves are deleted.
    RecordingTrace trace_;
    // The trace is in place from the fixture's construction, before SetUp runs. The optional lets
    // TearDown remove it early; it is declared after trace_, so trace_ exists before its address
    // is taken and outlives the guard.
    std::optional<ScopedInstance<GlobalsTrace>> installed_trace_{std::in_place, &trace_};
};

TEST_F(GlobalsOrder, CreatesEachSingletonInOrderAndInstallsIt) {
    create_engine_globals();

    // The comparison is exact: a missing, extra or moved name fails it. RainMapDataManager, for
    // one, must follow RenderCore and not stand beside SkyDataManager.
    EXPECT_EQ(names(true), (Names{"EntryArguments",
                                  "LaunchOptions",
                                  "GamePaths",
                                  "Logger",
                                  "ThisMainLoop",
                                  "ThisMainWindow",
                                  "FileResources",
                                  "ObjectRepository",
                                  "GameSetup",
                                  "SaveGame",
                                  "TimerCore",
                                  "TimeSystem",
                                  "SkyDataManager",
                                  "LightSetLibrary",
                                  "ScriptSystem",
                                  "ScriptVariableStore",
                                  "SceneActionDataManager",
                                  "WaypointDataManager",
                                  "QuestDataManager",
                                  "QuestRuntime",
                                  "DialogDataManager",
                                  "SoundDevice",
                                  "RenderDevice",
                                  "RenderCore",
                                  "RainMapDataManager",
                                  "AnimationCore",
                                  "PhysicsEngine",
                                  "CameraControllers",
                                  "PathGridDataManager",
                                  "IniFile",
                                  "XmlData"}));
    // Holds only if each callback comes after the singleton's pointer is set.
    for (const TraceEntry& entry : g_entries) EXPECT_TRUE(entry.installed) << entry.name;
}

TEST_F(GlobalsOrder, RenderCoresOverlayIsTheStillFramesOwnMadeAndDeletedWithIt) {
    create_engine_globals();
    // The cast gives null both when no overlay is installed and when it is of another type; the
    // assertion below then stops the test before the pointer is used.
    auto* overlay = dynamic_cast<OverlayOwner*>(RenderOverlay::instance());
    ASSERT_NE(overlay, nullptr);
    RenderOverlay& drawn = RenderCore::instance()->overlay();
    EXPECT_EQ(&drawn, overlay);

    // The render core's items are the still-frame items.
    OverlayItem* image = drawn.create_item("menu");
    // Created through the render core's interface, found by name in the still frames: the same
    // pointer shows that both work on one store.
    EXPECT_EQ(overlay->still_frames.find("menu"), image);
    drawn.delete_item(image);
    EXPECT_EQ(overlay->still_frames.count(), 0);

    // Only the installed pointer is read after this call, because drawn came from the render core
    // that it deletes.
    destroy_engine_globals();
    EXPECT_EQ(RenderOverlay::instance(), nullptr);
}

TEST_F(GlobalsOrder, TheModelAndLightServicesAreTheGamesUntilShutdown) {
    create_engine_globals();
    EXPECT_EQ(ModelFrameServices::instance(), &game_model_services());
    EXPECT_EQ(LightServices::instance(), &game_light_services());

    destroy_engine_globals();
    EXPECT_EQ(ModelFrameServices::instance(), nullptr);
    EXPECT_EQ(LightServices::instance(), nullptr);
}

TEST_F(GlobalsOrder, TheSkyDomeIsTheRenderCoresHookUntilShutdown) {
    create_engine_globals();
    Sky* dome = Sky::instance();
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(RenderSkyHook::instance(), dome);
    // Whether its buffers wait for its draw follows the "render-cache" settings.
    bool& caching = model_settings().render_cache.enable_render_caching[CacheRenderTime_SKY];
    // The same dome is asked under both values, so the setting has to be read at each call and not
    // kept from the dome's creation. caching is a reference, so the assignment changes the live
    // settings.
    for (bool cached : {false, true}) {
        caching = cached;
        EXPECT_EQ(dome->buffers_cached(), cached);
    }

    destroy_engine_globals();
    EXPECT_EQ(Sky::instance(), nullptr);
    EXPECT_EQ(RenderSkyHook::instance(), nullptr);
}

TEST_F(GlobalsOrder, StartsTheRootInItsInitialState) {
    // These values exist before the globals do, so they are spoiled first: creation has to reset
    // them, and a leftover default cannot pass the checks. The exit code must go from 3 to -1, the
    // camera mask from "dialog" to "auto", and the distance from 1 to 3000.
    debug_flags() = 0xffff;
    game_core().exit_code = 3;
    game_core().state_flags = GameCore::kGamePause;
    game_core().camera_mask.assign("dialog");
    sky_values().distances[1] = 1;

    create_engine_globals();

    const GameCore& core = game_core();
    EXPECT_EQ(debug_flags(), 0u);
    EXPECT_EQ(core.state_flags, 0u);
    EXPECT_EQ(core.exit_code, -1);
    EXPECT_EQ(core.camera_mode, 0);
    EXPECT_STREQ(core.camera_mask.c_str(), "auto");
    EXPECT_FALSE(core.hard_pause);
    EXPECT_EQ(sky_values().distances[1], 3000.0f);
    // The first frame writes the user settings.
    EXPECT_TRUE(IniFile::instance()->save_pending());
    EXPECT_FALSE(IniFile::instance()->reload_pending());
    // The logger exists but is off after creation; a program that wants a log has to enable it, as
    // fault_child does.
    EXPECT_FALSE(Logger::instance()->enabled());
    // Creation ran on this test's thread, so that is the id the loop must hold.
    EXPECT_EQ(ThisMainLoop::instance()->main_thread_id(), std::this_thread::get_id());
}

TEST_F(GlobalsOrder, DeletesInOrderClearingEachInstalledPointer) {
    create_engine_globals();
    // Drops the creation entries, whose installed flags are true and would fail the loop at the
    // end.
    g_entries.clear();

    destroy_engine_globals();

    // This is not the creation order reversed. XmlData is created last and goes first, but
    // CameraControllers, created 28th of 31, goes last. Logger stays until only the main loop, the
    // main window and the camera controllers remain.
    EXPECT_EQ(names(false), (Names{"XmlData",
                                   "WaypointDataManager",
                                   "SceneActionDataManager",
                                   "LightSetLibrary",
                                   "SoundDevice",
                                   "TimeSystem",
                                   "TimerCore",
                                   "PathGridDataManager",
                                   "IniFile",
                                   "RenderCore",
                                   "RainMapDataManager",
                                   "AnimationCore",
                                   "RenderDevice",
                                   "SkyDataManager",
                                   "DialogDataManager",
                                   "QuestDataManager",
                                   "QuestRuntime",
                                   "ScriptSystem",
                                   "ScriptVariableStore",
                                   "ObjectRepository",
                                   "GameSetup",
                                   "FileResources",
                                   "SaveGame",
                                   "LaunchOptions",
                                   "PhysicsEngine",
                                   "EntryArguments",
                                   "GamePaths",
                                   "Logger",
                                   "ThisMainLoop",
                                   "ThisMainWindow",
                                   "CameraControllers"}));
    for (const TraceEntry& entry : g_entries) {
        // Its accessor returns the address of a member, so it counts as installed even while being
        // deleted.
        if (entry.name != "CameraControllers") {
            EXPECT_FALSE(entry.installed) << entry.name;
        }
    }
}

TEST_F(GlobalsOrder, DeletingSkipsWhatIsNotThere) {
    create_engine_globals();
    g_entries.clear();

    destroy_engine_globals();
    // Copied out before the list is emptied for the second round.
    const Names first = names(false);
    g_entries.clear();
    destroy_engine_globals();

    EXPECT_EQ(std::count(first.begin(), first.end(), "SoundDevice"), 1);
    EXPECT_EQ(first.size(), 31u);
    // On the second call the other 30 are gone and are not reported. The camera controllers are
    // part of the core, with no pointer to be cleared, so they are reported again.
    EXPECT_EQ(names(false), Names{"CameraControllers"});
}

TEST_F(GlobalsOrder, TheRenderCoreReachesTheRainMapsOnlyWhileTheyExist) {
    create_engine_globals();
    EXPECT_NE(RenderRainHook::instance(), nullptr);

    destroy_engine_globals();
    EXPECT_EQ(RenderRainHook::instance(), nullptr);
}

class Pause : public EngineGlobalsTest {};

TEST_F(Pause, LogsEveryRequestAndChangesOnlyOnADifference) {
    // The steps run in turn on one core, so each repeated row asks for the state already set: it
    // must log again and leave the flag as it was.
    struct Step {
        bool on;
        const char* logged;
        bool paused_after;
    };
    const Step steps[] = {{true, "Pause [ON]", true},
                          {true, "Pause [ON]", true},
                          {false, "Pause [OFF]", false},
                          {false, "Pause [OFF]", false}};
    GameCore& core = game_core();
    for (const Step& step : steps) {
        // A new capture for each step, so the exact comparison sees that step's entry alone.
        LogCapture log;

        core.set_pause(step.on);

        EXPECT_EQ(log.texts(), Names{step.logged});
        EXPECT_EQ(core.has_state_flag(GameCore::kGamePause), step.paused_after);
    }
}

TEST_F(Pause, GamePauseStopsTheGameClockOnlyWhenItChanges) {
    GameCore& core = game_core();
    TimeSystem& clocks = *TimeSystem::instance();

    core.set_pause(true);
    EXPECT_TRUE(clocks.game_clock.paused);
    // Changed behind the core's back: if the repeated request below touched the clock, this would
    // turn true again.
    clocks.game_clock.paused = false;
    core.set_pause(true);  // no change: the clock is left alone
    EXPECT_FALSE(clocks.game_clock.paused);
    core.set_pause(false);
    EXPECT_FALSE(clocks.game_clock.paused);
    EXPECT_FALSE(core.has_state_flag(GameCore::kGamePause));
}

TEST_F(Pause, DebugPauseKeepsItsOwnBit) {
    LogCapture log;
    GameCore& core = game_core();

    core.set_debug_pause(true);
    core.set_debug_pause(true);
    // The game pause was never on, so this request is logged but changes nothing, and the clock
    // stays stopped by the debug pause.
    core.set_pause(false);

    EXPECT_EQ(log.texts(), (Names{"DEBUG Pause [ON]", "DEBUG Pause [ON]", "Pause [OFF]"}));
    EXPECT_TRUE(core.has_state_flag(GameCore::kDebugPause));
    EXPECT_FALSE(core.has_state_flag(GameCore::kGamePause));
    EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
}

class SoundOutput : public EngineGlobalsTest {
protected:
    SoundDevice& device() { return *SoundDevice::instance(); }
};

TEST_F(SoundOutput, SdlPlaysTheDevicesMixOnceTheDeviceIsMadeUntilClosed) {
    GameCore& core = game_core();
    // The device has to be initialized before an output can open; NothingOpensWithoutADevice shows
    // the refusal otherwise.
    ASSERT_TRUE(device().initialize());
    // Started after the initialization, so only what opening logs is compared.
    LogCapture log;

    EXPECT_TRUE(core.open_sound_output());
    EXPECT_TRUE(core.sound_output_open());
    EXPECT_EQ(log.texts(), Names{"Sound output opened: 44100 Hz"});
    core.close_sound_output();
    EXPECT_FALSE(core.sound_output_open());
    EXPECT_TRUE(device().release());
}

TEST_F(SoundOutput, WithoutAnOutputTheGameGoesOnSilent) {
    GameCore& core = game_core();
    ASSERT_TRUE(device().initialize());
    ScopedEnvironment no_card("SDL_AUDIODRIVER", "no_such_driver");
    LogCapture log;

    EXPECT_FALSE(core.open_sound_output());
    EXPECT_FALSE(core.sound_output_open());
    ASSERT_EQ(log.texts().size(), 1u);
    // A search from the end limited to position 0 is a test for the beginning. The reason between
    // the brackets is left unchecked, and the whole entry is printed on a failure.
    EXPECT_EQ(log.texts()[0].rfind("Can't open sound output: [", 0), 0u) << log.texts()[0];
    EXPECT_NE(log.texts()[0].find("]. The game goes on without sound"), std::string::npos);
    // Silent, as without a device: nothing would ever play a buffer made on it.
    EXPECT_FALSE(device().has_output());
    EXPECT_TRUE(device().muted());
    EXPECT_FALSE(device().streaming());
    EXPECT_TRUE(device().release());
}

// An output a test installs, recording what the game asks of it.
class RecordingOutput : public SoundOutputSource {
public:
    // Accepts while refusal is empty; otherwise it hands the refusal back as the error, which the
    // game puts between brackets in its log. Attempts are counted before the decision, so refused
    // ones count too.
    bool open(platform::AudioDevice& device, std::string& error) override {
        opened_with = &device;
        ++opens;
        if (refusal.empty()) return true;
        error = refusal;
        return false;
    }
    void close() override { ++closes; }

    std::string refusal;
    platform::AudioDevice* opened_with = nullptr;
    int opens = 0;
    int closes = 0;
};

TEST_F(SoundOutput, AnInstalledOutputTakesTheMixInPlaceOfSdl) {
    GameCore& core = game_core();
    ASSERT_TRUE(device().initialize());
    // SDL could not open here: only the installed output can.
    ScopedEnvironment no_card("SDL_AUDIODRIVER", "no_such_driver");
    RecordingOutput output;
    // Declared after output, so it is uninstalled before output is destroyed.
    ScopedInstance<SoundOutputSource> installed{&output};

    EXPECT_TRUE(core.open_sound_output());
    // With the output already open this succeeds without asking the source again, so opens stays
    // at 1.
    EXPECT_TRUE(core.open_sound_output());
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.opened_with, device().audio());
    EXPECT_TRUE(core.sound_output_open());
    EXPECT_TRUE(device().has_output());

    core.close_sound_output();
    // Nothing is open any more, so the source is not called a second time.
    core.close_sound_output();
    EXPECT_EQ(output.closes, 1);
    EXPECT_FALSE(core.sound_output_open());
    EXPECT_TRUE(device().release());
}

TEST_F(SoundOutput, AnInstalledOutputThatRefusesLeavesTheGameSilentWithItsReason) {
    GameCore& core = game_core();
    ASSERT_TRUE(device().initialize());
    RecordingOutput output;
    output.refusal = "no clock to play on";
    ScopedInstance<SoundOutputSource> installed{&output};
    LogCapture log;

    EXPECT_FALSE(core.open_sound_output());
    EXPECT_FALSE(core.sound_output_open());
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_NE(log.texts()[0].find("[no clock to play on]"), std::string::npos) << log.texts()[0];
    EXPECT_FALSE(device().has_output());
    EXPECT_TRUE(device().muted());
    // The refused open left nothing to close, so this must not reach the source.
    core.close_sound_output();
    EXPECT_EQ(output.closes, 0);
    EXPECT_TRUE(device().release());
}

TEST_F(SoundOutput, NothingOpensWithoutADevice) {
    GameCore& core = game_core();
    LogCapture log;
    // The device is not initialized yet: the request fails and logs nothing, as the single entry
    // expected at the end shows.
    EXPECT_FALSE(core.open_sound_output());
    // Set before the initialization, which still succeeds with sound disabled; opening an output
    // must fail all the same.
    device().options().disabled = true;
    ASSERT_TRUE(device().initialize());
    EXPECT_FALSE(core.open_sound_output());
    EXPECT_FALSE(core.sound_output_open());
    EXPECT_EQ(log.texts(), Names{"Sound disabled"});
}

}  // namespace
