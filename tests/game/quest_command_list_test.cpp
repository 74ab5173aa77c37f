/*
 * Checks QuestCommandList, which keeps its commands' texts in a buffer of its own, against a plain
 * vector of commands plus one separate current command. ModelCheck holds both sides: a test
 * applies an operation to the list, repeats its expected effect on the model by hand, and check
 * compares the two. Further tests cover the length limit, pushes whose texts come from the list
 * itself, and the size of the buffer under long use.
 */
#include "game/quest_command_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quest_command_list_test {

// A command as one comparable text: index, name, arguments, object and source.
std::string describe(const QuestCommand& command) {
    // Comparing one text shows every differing field in a single failure message. For example,
    // make(1, "kept", "a", "", "", "x", "y") reads "1:kept(a,,)@x/y".
    return std::to_string(command.index) + ":" + command.call.name.str() + "(" +
           command.call.args[0].c_str() + "," + command.call.args[1].c_str() + "," +
           command.call.args[2].c_str() + ")@" + command.object.str() + "/" + command.source.str();
}

QuestCommand make(int32_t index, const std::string& name, const std::string& arg1, const std::string& arg2,
                  const std::string& arg3, const std::string& object, const std::string& source) {
    QuestCommand command;
    command.index = index;
    command.call.name = name.c_str();
    command.call.args[0].assign(arg1.c_str());
    command.call.args[1].assign(arg2.c_str());
    command.call.args[2].assign(arg3.c_str());
    command.object = object.c_str();
    command.source = source.c_str();
    return command;
}

// The list against a plain vector of commands and a current command.
class ModelCheck {
public:
    void check(const char* step) {
        // A failed ASSERT leaves only this function, so the calling test goes on. The trace adds
        // the operation's name to each failure reported from here.
        SCOPED_TRACE(step);
        // The sizes must agree before the loop, which indexes both sides by the model's size.
        ASSERT_EQ(list.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(describe(list[i]), describe(model[i])) << i;
        ASSERT_EQ(describe(list.current()), describe(current));
        EXPECT_STREQ(list.current_name(), current.call.name.c_str());
        EXPECT_EQ(list.current_name_length(), current.call.name.length());
        EXPECT_STREQ(list.current_argument(1), current.call.args[1].c_str());
        EXPECT_STREQ(list.current_object(), current.object.c_str());
        EXPECT_STREQ(list.current_source(), current.source.c_str());
    }

    // The back of both sequences is the top of the stack. The current command lies outside them
    // and outlives its removal from the stack.
    QuestCommandList list;
    std::vector<QuestCommand> model;
    QuestCommand current;
};

TEST(QuestCommandListTest, HoldsWhatAPlainStackHoldsThroughEveryOperation) {
    // The fixed seed repeats the same generator sequence on each run, so a failing step can be
    // reached again.
    std::mt19937 random(20261217);
    // Mostly short texts; some long enough to grow the buffer and leave gaps
    // wider than the one kept under the current command.
    const auto text = [&](size_t most) {
        // Seven texts in ten have under 8 characters, two under 200, and one has 3000 to 5999. The
        // caller's limit then cuts them: a drawn length of 4200 with a limit of 80 gives 80.
        const uint32_t kind = random() % 10;
        const size_t length = kind < 7 ? random() % 8 : kind < 9 ? random() % 200 : 3000 + random() % 3000;
        std::string made(std::min(length, most), 'a');
        for (char& c : made) c = static_cast<char>('a' + random() % 26);
        return made;
    };
    ModelCheck m;
    for (int step = 0; step < 4000; ++step) {
        // Additions take 45 steps in 100 and removals 40, so the list tends to grow until one of
        // the rarer clears or assignments cuts it back.
        const uint32_t operation = random() % 100;
        if (operation < 35) {
            const std::string name = text(80);
            const std::string arg1 = text(70000);
            const std::string arg2 = text(70000);
            const int32_t index = static_cast<int32_t>(random() % 3);
            size_t too_long = 0;
            ASSERT_TRUE(m.list.push(index, name.c_str(), arg1.c_str(), arg2.c_str(), too_long));
            // push takes no object, source or third argument: the first two come from the current
            // command and the third is empty.
            m.model.push_back(
                make(index, name, arg1, arg2, "", m.current.object.str(), m.current.source.str()));
            m.check("push");
        } else if (operation < 65) {
            if (m.model.empty()) continue;
            m.list.pop_to_current();
            // The popped command becomes current, so later pushes inherit its object and source.
            m.current = m.model.back();
            m.model.pop_back();
            m.check("pop_to_current");
        } else if (operation < 75) {
            // Unlike push, push_back stores the command's own object, source and third argument.
            // The order in which these text calls run is left open by C++, so the texts may differ
            // between compilers, but both sides receive the same command.
            const QuestCommand command = make(static_cast<int32_t>(random() % 5), text(80), text(500),
                                              text(500), text(500), text(200), text(200));
            m.list.push_back(command);
            m.model.push_back(command);
            m.check("push_back");
        } else if (operation < 85) {
            if (m.model.empty()) continue;
            m.list.pop_back();
            m.model.pop_back();
            m.check("pop_back");
        } else if (operation < 95) {
            m.current = make(0, text(80), text(500), text(500), text(500), text(200), text(200));
            m.list.set_current(m.current);
            m.check("set_current");
        } else if (operation < 98) {
            m.list.clear();
            // The model's current command is left alone, so the check also proves that clear keeps
            // it.
            m.model.clear();
            m.check("clear");
        } else {
            m.model = {make(1, text(80), text(50), "", "", text(50), text(50)),
                       make(0, "b", "", "", "", "", "")};
            m.list = m.model;
            m.check("assign");
        }
    }
}

TEST(QuestCommandListTest, APushOfTooLongAnArgumentChangesNothing) {
    ModelCheck m;
    m.current = make(0, "served", "", "", "", "door", "open");
    m.list.set_current(m.current);
    m.model.push_back(make(1, "kept", "a", "", "", "x", "y"));
    m.list.push_back(m.model.back());
    const std::string longest(QuestText::kLongest, 'l');
    // One character above the limit must be refused, while exactly the limit must be accepted
    // further down.
    const std::string over(QuestText::kLongest + 1, 'o');
    struct Case {
        const char* arg1;
        const char* arg2;
        size_t too_long;
    } cases[] = {{over.c_str(), "", over.size()}, {"", over.c_str(), over.size()}};
    for (const Case& c : cases) {
        size_t too_long = 0;
        EXPECT_FALSE(m.list.push(0, "refused", c.arg1, c.arg2, too_long));
        EXPECT_EQ(too_long, c.too_long);
        // A refused push reports the offending length but must leave the stored commands and the
        // current one as they were.
        m.check("refused");
    }
    size_t too_long = 0;
    // A null argument is stored as an empty text.
    ASSERT_TRUE(m.list.push(0, "longest", longest.c_str(), nullptr, too_long));
    m.model.push_back(make(0, "longest", longest, "", "", "door", "open"));
    m.check("longest");
}

TEST(QuestCommandListTest, ACommandPushedFromTheCurrentOnesTextsKeepsThemWhileTheBufferGrows) {
    ModelCheck m;
    m.current = make(0, "served", std::string(300, 'x'), std::string(200, 'y'), "", "door", "open");
    m.list.set_current(m.current);
    const size_t before = m.list.buffer_bytes();
    for (int i = 0; i < 40; ++i) {
        size_t too_long = 0;
        // These pointers may lead into the buffer that push is about to enlarge, so push must not
        // lose the texts when it moves. Each round adds 504 characters of name and arguments,
        // 20160 over the forty.
        ASSERT_TRUE(m.list.push(i, m.list.current_object(), m.list.current_argument(0),
                                m.list.current_argument(1), too_long));
        m.model.push_back(make(i, "door", std::string(300, 'x'), std::string(200, 'y'), "", "door", "open"));
    }
    // Without growth the test would not have exercised the move it is about.
    EXPECT_GT(m.list.buffer_bytes(), before);
    m.check("pushed");
}

TEST(QuestCommandListTest, ServingCommandsOneAfterAnotherKeepsTheBufferSmall) {
    QuestCommandList list;
    const std::string argument(100, 'a');
    // Over ten million characters pass through the list, yet it is drained in each round, so the
    // space of served commands has to be reused to stay under the limit below.
    for (int i = 0; i < 100000; ++i) {
        size_t too_long = 0;
        ASSERT_TRUE(list.push(0, "step", argument.c_str(), "", too_long));
        // A command that pushes another as it is served.
        if (i % 3 == 0) {
            ASSERT_TRUE(list.push(1, "inner", argument.c_str(), argument.c_str(), too_long));
        }
        while (!list.empty()) list.pop_to_current();
    }
    // The last round, 99999, is divisible by 3 and pushes "inner" on top of "step", so "step" is
    // served last.
    EXPECT_STREQ(list.current_name(), "step");
    EXPECT_LT(list.buffer_bytes(), 16384u);
}

}  // namespace quest_command_list_test
