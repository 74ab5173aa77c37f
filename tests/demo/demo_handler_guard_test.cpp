// What a handler may do to the world while the engine fires it: end the game,
// restore a save, or be handed a variable that is gone. The object firing it
// is never touched after it went, and a gone variable passes for nothing else.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace demo_handler_guard_test {

const char* const kGuardTail =
    "function demo_guard_save() log('Guard saved: ', tostring(game:save('guard'))) end\n"
    "function demo_guard_over(owner) log('Handler ends the game: ', tostring(game:gameOver())) end\n"
    "function demo_guard_restore(owner) log('Handler restores: ', tostring(game:restore('guard'))) end\n"
    "function demo_guard_over_and_fail(owner)\n"
    "    demo_guard_over(owner)\n"
    "    error('after the end')\n"
    "end\n"
    "function demo_guard_play(handler)\n"
    "    local sound = soundManager:gCreate(SoundManager.Effect, handler, 'demo_chime')\n"
    "    sound:setEvent(onPlay, handler)\n"
    "    log('Guard sound played: ', tostring(sound:play()))\n"
    "end\n"
    "function demo_guard_play_over() demo_guard_play('demo_guard_over') end\n"
    "function demo_guard_play_restore() demo_guard_play('demo_guard_restore') end\n"
    "function demo_guard_stop_timer()\n"
    "    local timer = timersAPI:get():create('demo_guard_timer', 30)\n"
    "    timer:setEvent(onRelease, 'demo_guard_over')\n"
    "    timer:stop()\n"
    "    log('Guard timer stopped')\n"
    "end\n"
    "function demo_guard_call_item()\n"
    "    local item = stillframe:create('demo.guard_item')\n"
    "    item:setEvent(onAction, 'demo_guard_over_and_fail')\n"
    "    log('Guard item called: ', tostring(item:call_event(onAction)))\n"
    "end\n"
    "function demo_guard_load_room() log('Load inside the end: ', tostring(game:load('demo_room'))) end\n"
    "function demo_guard_post_then_end()\n"
    "    sendEvent('demo_guard_load_room')\n"
    "    log('Game over after a post: ', tostring(game:gameOver()))\n"
    "    log('Scene after the end: [', game.scene, ']')\n"
    "end\n"
    "function demo_guard_try(use)\n"
    "    local ok, message = pcall(loadstring(use))\n"
    "    log('Tried ', use, ': ', tostring(ok), ' ', string.sub(tostring(message), 1, 27))\n"
    "end\n"
    "releases = 0\n"
    "function demo_guard_count_release(timer) releases = releases + 1 end\n";

class DemoHandlerGuard : public DemoStayingRoomTest {
protected:
    void SetUp() override {
        DemoStayingRoomTest::SetUp();
        start_staying(kGuardTail);
    }

    static bool lua(const std::string& code) { return DemoRoom::run_lua(code.c_str()); }
    // Runs the function as a posted call, where loads and the end of the game are allowed.
    static void queued(const std::string& function) {
        ASSERT_TRUE(lua("sendEvent('" + function + "')"));
        ScriptSystem::instance()->engine().process_events();
    }
    static int logged(const std::string& text, int32_t from) {
        return DemoRoom::log_count_containing(text.c_str(), from);
    }
    static int32_t mark() { return Logger::instance()->entry_count(); }
};

// A handler fired under a posted call ends the game or restores a save; the
// sound, timer or still-frame item firing it would go with the room. The
// handler is refused instead, the firer carries on and the room stays.
TEST_F(DemoHandlerGuard, EndingTheGameFromAnObjectsHandlerIsRefusedAndTheRoomStays) {
    queued("demo_guard_save");
    ASSERT_EQ(logged("Guard saved: true", 0), 1);
    struct Case {
        const char* call;
        const char* answer;
        const char* firer_done;
    };
    for (const Case& c :
         {Case{"demo_guard_play_over", "Handler ends the game: false", "Guard sound played: true"},
          Case{"demo_guard_play_restore", "Handler restores: false", "Guard sound played: true"},
          Case{"demo_guard_stop_timer", "Handler ends the game: false", "Guard timer stopped"},
          Case{"demo_guard_call_item", "Handler ends the game: false", "Guard item called: true"}}) {
        SCOPED_TRACE(c.call);
        const int32_t from = mark();

        queued(c.call);

        EXPECT_EQ(logged(c.answer, from), 1);
        EXPECT_EQ(logged("enabled from this execution point (called from SCENE object event handler)", from),
                  1);
        EXPECT_EQ(logged(c.firer_done, from), 1);
        EXPECT_EQ(logged("Finalize current game", from), 0);
        ASSERT_TRUE(lua("log('Scene now: [', game.scene, ']')"));
        EXPECT_EQ(logged("Scene now: [demo_room]", from), 1);
        room_->frame();
    }
    // The item's error is logged with the handler and the item it ran for.
    EXPECT_EQ(
        logged("Exception demo_guard_over_and_fail(struct StillFrameScriptDataItem* [demo.guard_item])", 0),
        1);
}

// The release at the end of the game runs the calls posted before it; a
// load there would bring a room back into the ended game.
TEST_F(DemoHandlerGuard, LoadPostedBeforeTheEndIsRefusedInsideIt) {
    const int32_t from = mark();

    queued("demo_guard_post_then_end");

    EXPECT_EQ(logged("Load inside the end: false", from), 1);
    EXPECT_EQ(logged("Can't load scene [demo_room]: another load is running", from), 1);
    EXPECT_EQ(logged("Game over after a post: true", from), 1);
    EXPECT_EQ(logged("Scene after the end: []", from), 1);
    room_->frame();
}

TEST_F(DemoHandlerGuard, StoppedTimerReleasesOnce) {
    ASSERT_TRUE(
        lua("local timer = timersAPI:getGlobal():create('demo_guard_count', 30)\n"
            "timer:setEvent(onRelease, 'demo_guard_count_release')\n"
            "timer:stop()\n"
            "log('Releases at the stop: ', releases)"));
    for (int i = 0; i < 3; ++i) room_->frame();
    ASSERT_TRUE(lua(
        "log('Releases after frames: ', releases, ' ', tostring(timersAPI:getGlobal():test('demo_guard_count')))"));

    EXPECT_EQ(logged("Releases at the stop: 1", 0), 1);
    EXPECT_EQ(logged("Releases after frames: 1 false", 0), 1);
}

// A "Variable" whose node went, or one that is alive, handed where another
// class is asked for (a property, an argument, the self of a method) raises
// a Lua error; nothing takes it for an object of that class.
TEST_F(DemoHandlerGuard, VariableHandedForAnotherClassRaisesALuaError) {
    ASSERT_TRUE(
        lua("item = stillframe:create('demo.guard_target')\n"
            "other = stillframe:create('demo.guard_other')\n"
            "live = globals:get('demo.greeting')\n"
            "gone = globals:get('demo.pause.sf.name')\n"
            "globals:get('demo.pause'):clear()"));
    for (const char* held : {"gone", "live"}) {
        for (const std::string& use :
             {std::string("item.frame = ") + held, std::string("item.color = ") + held,
              std::string("item.shadow_color = ") + held, std::string("other.getName(") + held + ")",
              std::string("other.setText(") + held + ", \"x\")"}) {
            ASSERT_TRUE(lua("demo_guard_try('" + use + "')"));
            EXPECT_EQ(logged("Tried " + use + ": false No matching overload found", 0), 1) << use;
        }
    }
    room_->frame();
    ASSERT_TRUE(lua("log('Target still answers: ', item:getName(), ' ', tostring(gone.value))"));
    EXPECT_EQ(logged("Target still answers: demo.guard_target nil", 0), 1);
}

}  // namespace demo_handler_guard_test
