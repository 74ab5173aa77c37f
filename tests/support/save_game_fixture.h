#pragma once

// Header only: it needs Lua, which only the app test program links.

extern "C" {
#include <lua.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_core_settings.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "screen_action_package/screen_action_package.h"
#include "support/content_folder.h"
#include "support/engine_doubles.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/log_capture.h"
#include "support/variable_records.h"

namespace save_game_fixture {

using Texts = std::vector<std::string>;

// Every loading event notes itself (with what it can see) in the calls list,
// through the test's "record" global.
inline const char* const kLoadingLua =
    "function note(text) record(text) end\n"
    "function on_start() note('start ' .. progress()) end\n"
    "function on_progress() note(string.format('onProgress %.4f', progress())) end\n"
    "function on_finish() note('finish') end\n"
    "function on_initialize() note('initialize') end\n"
    "function on_start_reload() note('start reload ' .. progress()) end\n"
    "function on_finish_reload() note('finish reload') end\n"
    "function queued() note('queued ' .. tostring(loading_allowed())) end\n"
    "function queued_boom() note('boom ' .. tostring(loading_allowed())) error('x') end\n"
    "function system_script_precompilation() end\n"
    "function system_reset() end\n";

inline Calls* g_calls = nullptr;

inline int lua_record(lua_State* state) {
    if (g_calls) g_calls->push_back(lua_tostring(state, 1));
    return 0;
}

inline int lua_progress(lua_State* state) {
    lua_pushnumber(state, SaveGame::instance()->progress());
    return 1;
}

inline int lua_loading_allowed(lua_State* state) {
    lua_pushboolean(state, SaveGame::instance()->has_flag(SaveGame::kLoadingAllowed));
    return 1;
}

// The save core of the engine's globals, with doubles in place of what the
// loading screen drives, the real clock under the test's hand and the scripts
// of kLoadingLua running.
class SaveGameTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene_storage.emplace(calls);
        log_ = std::make_unique<LogCapture>();
        g_calls = &calls;
        installed_overlay_.emplace(&overlay);
        installed_render_core_.emplace(&render_core);
        installed_sound_.emplace(&sound);
        installed_animation_.emplace(&animation);
        installed_waypoints_.emplace(&waypoints);
        TimeSystem::instance()->set_counter(&counter);
        // The first step of a clock is empty; take it here.
        TimeSystem::instance()->advance();

        std::string error;
        ASSERT_TRUE(write_game_content(folder(), kLoadingLua, globals_tree(), content_resources(), error))
            << error;
        set_content_paths(*GamePaths::instance(), engine_path());
        ASSERT_TRUE(FileResources::instance()->initialize());
        ASSERT_TRUE(scripts().initialize());
        lua_register(scripts().state(), "record", lua_record);
        lua_register(scripts().state(), "progress", lua_progress);
        lua_register(scripts().state(), "loading_allowed", lua_loading_allowed);
        log().logger().clear();
    }

    void TearDown() override {
        render_settings().core.progress_max_fps = 12.0f;
        save().set_current_scene(nullptr);
        scene_storage.reset();
        g_calls = nullptr;
        log_.reset();
        installed_waypoints_.reset();
        installed_animation_.reset();
        installed_sound_.reset();
        installed_render_core_.reset();
        installed_overlay_.reset();
        EngineGlobalsTest::TearDown();
    }

    // The globals file of the content.
    virtual VariableRecord globals_tree() const { return VariableRecord::array("root"); }
    // The resources of the content beside its scripts.
    virtual std::vector<ContentResource> content_resources() const { return screen_action_resources(); }

    // Every scene the tests load has its screen actions (none of them with
    // screens), as a game's scenes do; a scene without them logs an error.
    static std::vector<ContentResource> screen_action_resources() {
        std::vector<ContentResource> files;
        for (const char* name : {"a", "b", "c", "field", "harbour", "town"})
            files.push_back({".as", name, screen_action_file_bytes(ScreenActionFile())});
        return files;
    }

    SaveGame& save() { return *SaveGame::instance(); }
    ScriptEngine& scripts() { return ScriptSystem::instance()->engine(); }
    bool scripts_disabled() { return ScriptSystem::instance()->disabled(); }
    LogCapture& log() { return *log_; }

    // Every loading event bound to its function of kLoadingLua.
    void name_events() {
        save().on_start_progress = "on_start";
        save().on_progress = "on_progress";
        save().on_finish_progress = "on_finish";
        save().on_initialize = "on_initialize";
        save().on_start_reload = "on_start_reload";
        save().on_finish_reload = "on_finish_reload";
    }

    // A started progress, with the calls so far forgotten.
    void start() {
        name_events();
        save().signal_start_progress();
        calls.clear();
    }

    // A report after the given seconds of real time.
    void report_after(double seconds, int32_t stage, float fraction) {
        counter.advance(seconds);
        save().set_progress(stage, fraction);
    }

    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }

    int count_prefix(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    Calls calls;
    ManualCounter counter;
    RecordingRenderCore render_core{calls};
    RecordingOverlay overlay{calls};
    RecordingSound sound{calls};
    RecordingAnimation animation{calls};
    RecordingWaypoints waypoints{calls};
    // Built once the globals' object repository exists, so it has a handle.
    std::optional<RecordingScene> scene_storage;
    RecordingScene& scene() { return *scene_storage; }

private:
    std::unique_ptr<LogCapture> log_;
    std::optional<ScopedInstance<RenderOverlay>> installed_overlay_;
    std::optional<ScopedInstance<RenderCore>> installed_render_core_;
    std::optional<ScopedInstance<SoundDevice>> installed_sound_;
    std::optional<ScopedInstance<AnimationCore>> installed_animation_;
    std::optional<ScopedInstance<WaypointDataManager>> installed_waypoints_;
};

}  // namespace save_game_fixture

using save_game_fixture::SaveGameTest;
