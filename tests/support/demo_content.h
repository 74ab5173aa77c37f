#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/run_program.h"

// The bundled demo packed as `make run` packs it. The program that includes
// this defines DEMO_SOURCE_DIR and the paths of the tools it runs:
// DEMO_TEXTURE_TOOL_PATH, PACK_CONTENT_PATH and SHADER_PACKAGE_TOOL_PATH.

// Copies every file of the package folder whose name holds "demo_room" to
// the same name with `scene` in its place: a second scene like the room.
inline bool copy_demo_room_as(const std::string& folder, const std::string& scene) {
    namespace fs = std::filesystem;
    const std::string room = "demo_room";
    std::vector<std::string> names;
    for (const auto& file : fs::directory_iterator(folder)) {
        const std::string name = file.path().filename().string();
        if (name.find(room) != std::string::npos) names.push_back(name);
    }
    std::error_code error;
    for (const std::string& name : names) {
        std::string copy = name;
        copy.replace(copy.find(room), room.size(), scene);
        if (!fs::copy_file(fs::path(folder) / name, fs::path(folder) / copy, error)) return false;
    }
    return !names.empty();
}

// Copies the demo's source to `source`, appends `script_tail` to its main
// script (a later Lua function of a name replaces the demo's), and packs it
// into `content` with its pictures, and with a copy of its room under each
// name of `room_copies`; false with the tool's words in `error`.
inline bool pack_demo_content(const std::string& source, const std::string& content,
                              const std::string& script_tail, std::string& error,
                              const std::vector<std::string>& room_copies = {}) {
    namespace fs = std::filesystem;
    fs::copy(DEMO_SOURCE_DIR, source, fs::copy_options::recursive);
    if (!script_tail.empty()) {
        std::ofstream script(source + "/0/000/main.lua", std::ios::app | std::ios::binary);
        script << "\n" << script_tail << "\n";
        if (!script) {
            error = "can't extend the demo's script";
            return false;
        }
    }
    const ProgramRun written = run_program(DEMO_TEXTURE_TOOL_PATH, {"package", source + "/0/000"});
    if (written.status != 0) {
        error = written.err;
        return false;
    }
    for (const std::string& scene : room_copies) {
        if (!copy_demo_room_as(source + "/0/000", scene)) {
            error = "can't copy the demo's room as [" + scene + "]";
            return false;
        }
    }
    for (const auto& run :
         {std::make_pair(PACK_CONTENT_PATH, std::vector<std::string>{source, content}),
          std::make_pair(DEMO_TEXTURE_TOOL_PATH, std::vector<std::string>{"loose", content})}) {
        const ProgramRun done = run_program(run.first, run.second);
        if (done.status != 0) {
            error = done.err;
            return false;
        }
    }
    return true;
}

// A script tail for the demo played in a process's own frames: those run far
// faster than the sound output plays, so the dialog's voices are muted, and
// each then lasts its delay and its sound's length on the game clock.
inline std::string with_muted_voices(const std::string& script_tail) {
    return script_tail +
           "\nlocal demo_talk_aloud = demo_talk\n"
           "function demo_talk() soundManager:set_volume(SoundManager.Voice, 0) demo_talk_aloud() end\n";
}

// The shader packages `make run` writes into the packed demo.
inline bool write_demo_shader_packages(const std::string& content, std::string& error) {
    const ProgramRun shaders = run_program(SHADER_PACKAGE_TOOL_PATH, {content});
    error = shaders.err;
    return shaders.status == 0;
}
