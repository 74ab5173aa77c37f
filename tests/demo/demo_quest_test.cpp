// The demo's quest and screen actions, played in this process: the quest
// begins and the box is opened, each run request serving their commands, and
// the room's screen of actions finds the box.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"

namespace demo_quest_test {

// The demo stops before its figure walks.
const char* const kStopBeforeTheWalk = "function demo_walk() log(\"The demo stops before the walk\") end";

// The script's quest and screen-action lines and the game's screen switch, in order.
std::vector<std::string> quest_lines() {
    std::vector<std::string> lines;
    const Logger& logger = *Logger::instance();
    for (int32_t i = 0; i < logger.entry_count(); ++i) {
        const char* text = logger.entry(i).text;
        if (!text) continue;
        if (std::strncmp(text, "Switch current screen", 21) == 0) lines.emplace_back(text);
        if (std::strncmp(text, "log():", 6) != 0) continue;
        for (const char* topic : {"Quest", "Screen actions"}) {
            if (std::strstr(text, topic)) {
                lines.emplace_back(text + 6);
                break;
            }
        }
    }
    return lines;
}

class DemoQuest : public DemoInProcessTest {
protected:
    std::string pack() { return DemoInProcessTest::pack(kStopBeforeTheWalk); }
};

TEST_F(DemoQuest, TheQuestsCommandsRunOnRequestAndTheScreenFindsTheBox) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stops before the walk", 3000));

    EXPECT_EQ(quest_lines(),
              (std::vector<std::string>{"Quest [demo] begins: true, event [start]: true",
                                        "Quest note: the quest begins (object [])",
                                        "Quest commands run: true", "Quest object [box] opened: true",
                                        "Quest note: the box opens (object [box])",
                                        "Quest commands run: true", "Switch current screen to [screen01]",
                                        "Screen actions of [screen01]: 1 action(s), first [box], test 1"}));
}

}  // namespace demo_quest_test
