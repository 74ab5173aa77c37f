#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"

// The demo's script tail that keeps it in its room after the tour.
inline const char* const kStayInTheRoom = "function demo_leave() log(\"The demo stays in its room\") end";

// The demo played in this process.
class DemoInProcessTest : public EngineGlobalsTest {
protected:
    // The packed demo with its game.ini, as `make run` leaves it, its script
    // ending with the tail and, unless aloud, its voices muted, and a copy of
    // its room under each name of `room_copies`; its path.
    std::string pack(const std::string& script_tail, bool aloud = false,
                     const std::vector<std::string>& room_copies = {}) {
        const std::string content = os_path("demo");
        std::string error;
        EXPECT_TRUE(pack_demo_content(os_path("demo-source"), content,
                                      aloud ? script_tail : with_muted_voices(script_tail), error,
                                      room_copies))
            << error;
        EXPECT_TRUE(write_demo_shader_packages(content, error)) << error;
        std::filesystem::copy_file(std::string(DEMO_SOURCE_DIR) + "/game.ini", content + "/game.ini");
        return content;
    }
};

// The demo played in this process and left in its room after its tour, its
// script ending with `script_tail`; the room goes at the test's end.
class DemoStayingRoomTest : public DemoInProcessTest {
protected:
    void start_staying(const std::string& script_tail, const std::vector<std::string>& room_copies = {}) {
        const std::string content =
            pack(std::string(kStayInTheRoom) + "\n" + script_tail, false, room_copies);
        ASSERT_FALSE(HasFailure());
        room_ = std::make_unique<DemoRoom>(content);
        ASSERT_TRUE(room_->start());
        ASSERT_TRUE(room_->frames_until_logged("The demo stays in its room", 3000));
    }
    void TearDown() override {
        room_.reset();
        DemoInProcessTest::TearDown();
    }

    static void lua(const std::string& code) { ASSERT_TRUE(DemoRoom::run_lua(code.c_str())) << code; }
    // Saves, loads, scene changes and the end of the game run only from a
    // posted call: the call posted and the queue run.
    static void queued(const std::string& call) {
        lua("sendEvent(" + call + ")");
        ScriptSystem::instance()->engine().process_events();
    }
    static int32_t mark() { return Logger::instance()->entry_count(); }
    // The texts of the error entries logged from the index on.
    static std::vector<std::string> errors_since(int32_t from) {
        std::vector<std::string> found;
        const Logger& logger = *Logger::instance();
        for (int32_t i = from; i < logger.entry_count(); ++i) {
            const LogEntry& entry = logger.entry(i);
            if (entry.severity <= kSeverityError) found.emplace_back(entry.text ? entry.text : "");
        }
        return found;
    }

    std::unique_ptr<DemoRoom> room_;
};
