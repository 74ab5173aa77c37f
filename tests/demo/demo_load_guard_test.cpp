// What scripts may do to the demo room's saves, loads, variables and timers:
// a display name too long to read back, a restore from inside a running
// load, a variable kept past its node, and a chain of short timers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace demo_load_guard_test {

// The room's clock, moved on at every read while `ticking`: a load then
// takes time as on a real machine, so its progress is redrawn and its
// "onProgress" handler runs.
class TickingCounter : public PerformanceCounter {
public:
    explicit TickingCounter(PerformanceCounter& room) : room_(room) {}
    int64_t counter() override {
        if (ticking) ahead_ += kTickMs;
        return room_.counter() + ahead_;
    }
    int64_t frequency() override { return room_.frequency(); }

    static constexpr int64_t kTickMs = 20;
    bool ticking = false;

private:
    PerformanceCounter& room_;
    int64_t ahead_ = 0;
};

const char* const kGuardTail =
    "function demo_save_slot() log('Slot saved: ', tostring(game:save('slot1'))) end\n"
    "function demo_save_named(length)\n"
    "    local name = globals:get('demo.save_name')\n"
    "    name.value = string.rep('n', length)\n"
    "    log('Named save of ', length, ': ', tostring(game:save('slot1', name)))\n"
    "end\n"
    "function demo_read_back_name()\n"
    "    local name = globals:get('demo.save_name')\n"
    "    name.value = ''\n"
    "    game:dir_build()\n"
    "    for i = 0, game:dir_count() - 1 do\n"
    "        if game:dir_name(i) == 'slot1' and game:dir_id(i, name) then\n"
    "            log('Listed name of ', string.len(name.value), ' characters')\n"
    "        end\n"
    "    end\n"
    "end\n"
    "function demo_restore_slot() log('Slot restored: ', tostring(game:restore('slot1'))) end\n"
    "function demo_nested_restore() log('Nested restore: ', tostring(game:restore('slot1'))) end\n"
    "function demo_walk_again() world:object('walker01'):sequence('[walk]') end\n"
    "function demo_walking() log('Figure walking: ', tostring(world:object('walker01'):anim_speed() ~= 0)) end\n"
    "function demo_read_held() log('Held answers: ', tostring(held.value)) end\n"
    "function demo_game_over() log('Game over: ', tostring(game:gameOver())) end\n"
    "polls = 0\n"
    "function demo_poll()\n"
    "    polls = polls + 1\n"
    "    if polls < 120 then sendEvent('demo_poll') else log('Polled ', polls, ' times') end\n"
    "end\n"
    "function demo_save_after_the_end() log('Saved after the end: ', tostring(game:save('ended'))) end\n"
    "function demo_scene_timer()\n"
    "    local timer = timersAPI:get():create('demo_scene_tick', 0.1)\n"
    "    timer:setEvent(onAction, 'demo_scene_tick')\n"
    "end\n"
    "function demo_scene_tick() log('Scene timer fired') end\n"
    "function demo_enter_again() log('Room entered again: ', tostring(game:load('demo_room'))) end\n"
    "links = 0\n"
    "function demo_link()\n"
    "    links = links + 1\n"
    "    if links == 40 then world:quitGame() end\n"
    "    -- Bounded, so that a chain run inside one update ends the test instead of hanging it.\n"
    "    if links < 1000 then\n"
    "        timersAPI:getGlobal():create('demo_link' .. links, 0.001):setEvent(onAction, 'demo_link')\n"
    "    end\n"
    "end\n";

class DemoLoadGuard : public DemoStayingRoomTest {
protected:
    void SetUp() override {
        DemoStayingRoomTest::SetUp();
        start_staying(kGuardTail);
    }

    static void lua(const std::string& code) { ASSERT_TRUE(DemoRoom::run_lua(code.c_str())) << code; }
    // Loads and the end of the game run only from a queued call.
    static void queued(const std::string& function) {
        lua("sendEvent('" + function + "')");
        ScriptSystem::instance()->engine().process_events();
    }
    static int logged(const std::string& text, int32_t from) {
        return DemoRoom::log_count_containing(text.c_str(), from);
    }
    static int32_t mark() { return Logger::instance()->entry_count(); }

    std::unique_ptr<TickingCounter> ticking_;
};

TEST_F(DemoLoadGuard, DisplayNameTheSaveListCannotReadIsRefusedAndTheEarlierSaveStillLoads) {
    queued("demo_save_slot");
    ASSERT_EQ(logged("Slot saved: true", 0), 1);

    // 511 characters are the most the save list reads back.
    int32_t from = mark();
    lua("demo_save_named(511)");
    EXPECT_EQ(logged("Named save of 511: true", from), 1);
    lua("demo_read_back_name()");
    EXPECT_EQ(logged("Listed name of 511 characters", from), 1);

    from = mark();
    lua("demo_save_named(512)");
    EXPECT_EQ(logged("Named save of 512: false", from), 1);
    EXPECT_EQ(logged("Can't save game [slot1]: its display name of 512 characters is longer than 511", from),
              1);
    lua("demo_read_back_name()");
    EXPECT_EQ(logged("Listed name of 511 characters", from), 1);
    queued("demo_restore_slot");
    EXPECT_EQ(logged("Slot restored: true", from), 1);
    room_->frame();
}

// Each handler a load runs tries a restore of its own. The save keeps the
// progress handlers, so they are set before it.
TEST_F(DemoLoadGuard, RestoreFromALoadsHandlerIsRefusedAndTheOuterLoadSucceeds) {
    lua("game.onStartProgress = 'demo_nested_restore'\n"
        "game.onProgress = 'demo_nested_restore'\n"
        "game.onInitialize = 'demo_nested_restore'\n"
        "game.onFinishProgress = 'demo_nested_restore'");
    queued("demo_save_slot");
    ASSERT_EQ(logged("Slot saved: true", 0), 1);
    // Kept in place to the end: a clock put back would run backwards.
    ticking_ = std::make_unique<TickingCounter>(*TimeSystem::instance()->real_clock.counter_source);
    TimeSystem::instance()->set_counter(ticking_.get());
    const int32_t from = mark();

    ticking_->ticking = true;
    queued("demo_restore_slot");
    ticking_->ticking = false;

    EXPECT_EQ(logged("Slot restored: true", from), 1);
    // Start, initialize and finish once each, progress at least once.
    EXPECT_GE(logged("Nested restore: false", from), 4);
    EXPECT_EQ(logged("Nested restore: true", from), 0);
    EXPECT_EQ(logged("Nested restore: ", from),
              logged("Can't load game [slot1]: another load is running", from));
    EXPECT_EQ(logged("Event [game.onProgress] NOT initialized", from), 0);
    const int32_t frames_from = mark();
    lua("demo_walk_again()");
    for (int i = 0; i < 30; ++i) room_->frame();
    lua("demo_walking()");
    EXPECT_EQ(logged("Figure walking: true", frames_from), 1);
}

// What frees the node: the clear of its parent, a restore, the end of the game.
TEST_F(DemoLoadGuard, VariableKeptPastItsNodeAnswersNilWithALogLine) {
    queued("demo_save_slot");
    ASSERT_EQ(logged("Slot saved: true", 0), 1);
    struct Case {
        const char* kept;
        const char* freed_by;  // a queued call, or Lua run at once
        bool queued;
    };
    for (const Case& c :
         {Case{"demo.pause.sf.name", "globals:get('demo.pause'):clear()", false},
          Case{"demo.greeting", "demo_restore_slot", true}, Case{"demo.greeting", "demo_game_over", true}}) {
        SCOPED_TRACE(c.freed_by);
        lua(std::string("held = globals:get('") + c.kept + "')");
        lua("log('Held before: ', tostring(held ~= nil))");
        if (c.queued)
            queued(c.freed_by);
        else
            lua(c.freed_by);
        const int32_t from = mark();

        lua("demo_read_held()");

        EXPECT_EQ(logged("Held answers: nil", from), 1);
        EXPECT_EQ(logged("Requested variable object has NULL ptr", from), 1);
        room_->frame();
    }
    EXPECT_EQ(logged("Held before: true", 0), 3);
    EXPECT_EQ(logged("Slot restored: true", 0), 1);
    EXPECT_EQ(logged("Game over: true", 0), 1);
}

// A call that posts itself until it is done, with a restore posted beside it.
TEST_F(DemoLoadGuard, SelfPostingCallOutlivesARestore) {
    queued("demo_save_slot");
    ASSERT_EQ(logged("Slot saved: true", 0), 1);
    const int32_t from = mark();
    lua("sendEvent('demo_poll') sendEvent('demo_restore_slot')");
    for (int i = 0; i < 20 && logged("Polled ", from) == 0; ++i) room_->frame();

    EXPECT_EQ(logged("Slot restored: true", from), 1);
    EXPECT_EQ(logged("Polled 120 times", from), 1);
    EXPECT_EQ(logged("blocked: disabled by engine", from), 0);
}

TEST_F(DemoLoadGuard, SaveWithNoSceneIsRefused) {
    queued("demo_game_over");
    ASSERT_EQ(logged("Game over: true", 0), 1);
    const int32_t from = mark();

    queued("demo_save_after_the_end");

    EXPECT_EQ(logged("Saved after the end: false", from), 1);
    EXPECT_EQ(logged("Can't save game [ended]: no scene is loaded", from), 1);
    lua("game:dir_build() for i = 0, game:dir_count() - 1 do log('Listed save ', game:dir_name(i)) end");
    EXPECT_EQ(logged("Listed save ended", from), 0);
}

// A scene timer made after a restore, and after the end of that game and a
// fresh entry into the room, fires with no camera set by a script.
TEST_F(DemoLoadGuard, SceneTimerFiresAfterARestoreAndAfterAFreshEntry) {
    queued("demo_save_slot");
    ASSERT_EQ(logged("Slot saved: true", 0), 1);
    for (const char* entry : {"demo_restore_slot", "demo_game_over"}) {
        SCOPED_TRACE(entry);
        queued(entry);
        if (std::string(entry) == "demo_game_over") {
            ASSERT_EQ(logged("Game over: true", 0), 1);
            queued("demo_enter_again");
            ASSERT_EQ(logged("Room entered again: true", 0), 1);
        } else {
            ASSERT_EQ(logged("Slot restored: true", 0), 1);
        }
        const int32_t from = mark();
        lua("demo_scene_timer()");
        for (int i = 0; i < 30; ++i) room_->frame();
        EXPECT_EQ(logged("Scene timer fired", from), 1);
    }
}

TEST_F(DemoLoadGuard, ChainOfShortTimersLetsFramesRunAndTheGameEnd) {
    lua("demo_link()");
    // Each link is made in an update and waits for the next.
    for (int frame = 1; frame <= 5; ++frame) {
        room_->frame();
        lua("log('Links after frame " + std::to_string(frame) + ": ', links)");
    }
    for (int frame = 1; frame <= 5; ++frame) {
        const std::string text = "log():Links after frame " + std::to_string(frame) + ": ";
        EXPECT_EQ(DemoRoom::log_count((text + std::to_string(frame)).c_str()) +
                      DemoRoom::log_count((text + std::to_string(frame + 1)).c_str()),
                  1)
            << text;
    }

    ASSERT_TRUE(room_->frames_until_logged("Called exit from script", 100));
    room_.reset();
    EXPECT_GT(DemoRoom::log_count("Exit from game."), 0);
}

}  // namespace demo_load_guard_test
