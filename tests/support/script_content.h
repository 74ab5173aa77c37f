#pragma once

// Header only: it needs the script library and Lua, which only the test
// programs of the script engine link.

extern "C" {
#include <lua.h>
}

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"
#include "support/log_capture.h"
#include "support/lua_text.h"

// A content folder with one package of scripts and the script system
// installed as the engine's. A test adds the script API registrations it
// needs, then starts the engine with its Lua; registrations are cleared before
// and after each test.
class ScriptContentTest : public ContentFolderTest {
protected:
    void SetUp() override {
        ContentFolderTest::SetUp();
        clear_script_api_registrations();
    }

    void TearDown() override {
        engine().release();
        clear_script_api_registrations();
        ContentFolderTest::TearDown();
    }

    // Writes "main.lua" with the code and an empty "system_reset", builds the
    // package database and initialises the engine; the log is empty afterwards.
    bool start(const std::string& code) {
        PackageWriter::Package& package = writer.package("[scripts_#.bin]").mask("x.lua >> x");
        writer.add(package, 0, ".lua", "main", code + "\nfunction system_reset() end\n");
        if (!writer.write(folder())) {
            ADD_FAILURE() << writer.error();
            return false;
        }
        if (!resources.initialize()) {
            ADD_FAILURE() << "package database";
            return false;
        }
        const bool started = engine().initialize();
        log.logger().clear();
        return started;
    }

    ScriptEngine& engine() { return system.engine(); }

    // Runs a chunk in the engine's state; false after a Lua error.
    bool run(const std::string& code) { return engine().execute_code(code.c_str()); }

    // The global as Lua's tostring() writes it.
    std::string global(const char* name) { return lua_global_text(engine().state(), name); }

    LogCapture log;
    PackageWriter writer;
    FileResources resources;
    ScriptSystem system;

private:
    ScopedInstance<FileResources> installed_resources_{&resources};
    ScopedInstance<ScriptSystem> installed_system_{&system};
};
