#pragma once

// Header only: it needs Lua, which only the test programs that link the
// script engine have.

extern "C" {
#include <lua.h>
}

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "support/content_folder.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/lua_text.h"

// The engine's globals with the script API their start-up registers, running
// a content folder whose "main.lua" the test gives.
class EngineScriptTest : public EngineGlobalsTest {
protected:
    // Writes the content, builds the package database and starts the engine.
    bool start(const std::string& code) {
        std::string error;
        if (!write_game_content(folder(),
                                code + "\nfunction system_script_precompilation() end\n"
                                       "function system_reset() end\n",
                                error)) {
            ADD_FAILURE() << error;
            return false;
        }
        set_content_paths(*GamePaths::instance(), engine_path());
        if (!FileResources::instance()->initialize()) {
            ADD_FAILURE() << "package database";
            return false;
        }
        ScriptVariableStore& variables = *ScriptVariableStore::instance();
        if (!variables.globals().initialize() || !variables.locales().initialize()) {
            ADD_FAILURE() << "game variables";
            return false;
        }
        return engine().initialize();
    }

    ScriptEngine& engine() { return ScriptSystem::instance()->engine(); }

    // Runs a chunk; false after a Lua error.
    bool run(const std::string& code) { return engine().execute_code(code.c_str()); }

    // The global as Lua's tostring() writes it.
    std::string global(const char* name) { return lua_global_text(engine().state(), name); }

    // Evaluates one expression and gives its tostring() text.
    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }
};
