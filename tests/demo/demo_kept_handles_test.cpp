// A script keeps the "Object", "Sprite", "Particle" and "Light" it was handed
// across a real restore of a saved game and calls them afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace demo_kept_handles_test {

// The handles go into the global table `kept`, so they outlive the call that fetched them and a
// later call can use them after the restore. The extra parentheses around the `reset` and `hide`
// calls cut their results to exactly one value, nil if there is none, because `tostring` raises an
// error when given no argument.
const char* const kKeptHandlesTail =
    "function demo_keep_handles()\n"
    "    kept = {\n"
    "        object = world:object('walker01'),\n"
    "        sprite = world:sprite('screen01'),\n"
    "        particle = world:particle('crate02.smoke'),\n"
    "        light = world:get_light('demo_room.lamp01'),\n"
    "    }\n"
    "    log('Kept all four: ', tostring(kept.object ~= nil and kept.sprite ~= nil and\n"
    "        kept.particle ~= nil and kept.light ~= nil))\n"
    "    log('Kept saved: ', tostring(game:save('kept')))\n"
    "end\n"
    "function demo_restore_kept() log('Kept restored: ', tostring(game:restore('kept'))) end\n"
    "function demo_call_kept()\n"
    "    log('Object answers: ', tostring(kept.object:sequence('[walk]')))\n"
    "    log('Sprite answers: ', tostring(kept.sprite:element_visible('sign')))\n"
    "    log('Particle answers: ', tostring((kept.particle:reset())))\n"
    "    log('Light answers: ', tostring((kept.light:hide(0))))\n"
    "    log('Fresh object answers: ', tostring(world:object('walker01'):sequence('[walk]')))\n"
    "end\n";

class DemoKeptHandles : public DemoInProcessTest {};

TEST_F(DemoKeptHandles, HandlesKeptAcrossARestoreAnswerFalseOrNilWithALogLine) {
    const std::string content = pack(std::string(kStayInTheRoom) + "\n" + kKeptHandlesTail);
    // A failure recorded while packing does not end this test by itself, so it is checked before
    // the content is used.
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));

    ASSERT_TRUE(DemoRoom::run_lua("demo_keep_handles()"));
    ASSERT_TRUE(room.frames_until_logged("Kept all four: true", 1));
    ASSERT_TRUE(room.frames_until_logged("Kept saved: true", 10));

    // Loading runs as a queued call, with loading allowed.
    ASSERT_TRUE(DemoRoom::run_lua("sendEvent('demo_restore_kept')"));
    // Runs the posted restore here, outside the Lua call that posted it.
    ScriptSystem::instance()->engine().process_events();
    ASSERT_TRUE(room.frames_until_logged("Kept restored: true", 10));
    for (int i = 0; i < 5; ++i) room.frame();

    // The counts below start from this entry, so lines logged earlier cannot satisfy them.
    const int32_t mark = Logger::instance()->entry_count();
    ASSERT_TRUE(DemoRoom::run_lua("demo_call_kept()"));
    for (const std::string answer :
         {"Object answers: ", "Sprite answers: ", "Particle answers: ", "Light answers: "}) {
        SCOPED_TRACE(answer);
        // Either refusal will do, but exactly one: an answer of true, or a script that stopped
        // before this line, gives 0 + 0.
        EXPECT_EQ(DemoRoom::log_count_containing((answer + "false").c_str(), mark) +
                      DemoRoom::log_count_containing((answer + "nil").c_str(), mark),
                  1);
    }
    // One line for each kept handle; the fresh lookup must add none.
    EXPECT_EQ(DemoRoom::log_count_containing("the object is gone", mark), 4);
    // The same object and sequence, looked up anew, still work, so the refusals come from the old
    // handles and not from a room that failed to load.
    EXPECT_EQ(DemoRoom::log_count_containing("Fresh object answers: true", mark), 1);
}

}  // namespace demo_kept_handles_test
