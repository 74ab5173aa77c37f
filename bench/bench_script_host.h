/*
 * Writes the given Lua text into a package in a temporary folder, loads that folder through the
 * engine's file resources and starts a script system over it, all in the constructor, so a bench
 * checks ready() before it uses the engine.
 */
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bench_content.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "package_writer/package_writer.h"

// A script engine started by the game's own code from a content folder that
// holds one "main" script. The log is emptied once the engine runs.
class BenchScriptHost {
public:
    BenchScriptHost(const char* program, const char* main_lua) : content_(program), program_(program) {
        // The package must be on disk before open() reads the folder; a failed write skips open(),
        // leaving system_ and the logger null.
        ready_ = write_content(main_lua) && open();
    }
    ~BenchScriptHost() {
        // The system is destroyed while its instance pointer and the globals of content_ are still
        // set.
        system_.reset();
        ScriptSystem::set_instance(nullptr);
    }
    BenchScriptHost(const BenchScriptHost&) = delete;
    BenchScriptHost& operator=(const BenchScriptHost&) = delete;

    bool ready() const { return ready_; }
    // Dereferences system_, so call it only when ready() is true.
    ScriptEngine& engine() { return system_->engine(); }
    Logger& logger() { return *content_.logger(); }

private:
    bool write_content(const char* main_lua) {
        PackageWriter writer;
        PackageWriter::Package& scripts = writer.package("[scripts_#.bin]").mask(".lua >> scripts");
        writer.add(scripts, 0, ".lua", "main", main_lua);
        if (writer.write(content_.path())) return true;
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), writer.error().c_str());
        return false;
    }

    bool open() {
        if (!content_.open()) return false;
        system_ = std::make_unique<ScriptSystem>();
        ScriptSystem::set_instance(system_.get());
        if (!system_->engine().initialize()) {
            std::fprintf(stderr, "%s: the script engine does not start\n", program_.c_str());
            return false;
        }
        // Drops the startup entries, so what a bench finds in the log came after initialisation.
        content_.logger()->clear();
        return true;
    }

    BenchContentFolder content_;
    std::string program_;
    bool ready_ = false;
    std::unique_ptr<ScriptSystem> system_;
};
