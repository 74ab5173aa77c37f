/*
 * Checks that a quest runtime written to a byte section comes back the same, and that a damaged
 * section is refused without leaving half-read state. The fixture builds quest data for "q1" and
 * loads it into a quest data manager, because a restore takes the quest's events and objects from
 * there and not from the section. Round-trip tests fill a runtime, save it to a string, restore
 * that into a second runtime and save again to compare the bytes. Damage tests write the section
 * field by field instead, so that one value at a time can be wrong.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "quest_package/quest_package.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/resource_content.h"

namespace quest_logic_save_test {

// Sets the first argument only; a test that needs another one assigns it afterwards, as fill()
// does with args[2].
QuestCommand command(const char* name, const char* arg1, const char* object, const char* source,
                     int32_t index) {
    QuestCommand made;
    made.index = index;
    made.call.name = name;
    made.call.args[0].assign(arg1);
    made.object = object;
    made.source = source;
    return made;
}

// A quest section with every part filled, over the quest data of "q1".
class QuestSectionTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".quest", "main",
            quest_file_bytes(quest_file({quest_record("q1", {quest_event("start", {quest_call("hello")})},
                                                      {quest_object({"door"}, {})})})));
        ASSERT_TRUE(build());
        ASSERT_TRUE(manager.initialize());
        // Drops whatever the build and the load logged, since tests assert that no error at all
        // was logged.
        log.logger().clear();
    }
    void TearDown() override {
        manager.release();
        ResourceContentTest::TearDown();
    }

    void fill(QuestRuntime& runtime) {
        runtime.flags = QuestRuntime::kDebug | QuestRuntime::kGlobal;
        runtime.data.name = "q1";
        QuestCommandStack& stack = runtime.stack;
        stack.pending = 2;
        // The third argument is set while the second stays empty, so a reader that loses the
        // argument positions is noticed.
        QuestCommand open = command("open", "slowly", "door", "open=locked", 1);
        open.call.args[2].assign("third");
        stack.commands = {open, command("log", "", "", "", 0)};
        QuestFunction saved;
        saved.name = "alpha";
        saved.commands = {command("walk", "wp1", "hero", "go", 0)};
        // "alpha" has to stand before "beta": a restore refuses backup functions that are out of
        // name order.
        stack.functions = {saved, QuestFunction()};
        stack.functions[1].name = "beta";
        stack.set_current(command("current", "arg", "door", "open", 3));
        stack.add_target("recording");
        runtime.object_tables.emplace_back("q1");
    }

    // Uses EXPECT and not ASSERT because a function that returns a value can't hold a fatal gtest
    // assertion.
    std::string saved(QuestRuntime& runtime) {
        MemoryStream stream;
        const int32_t total = QuestLogic::save(runtime, stream);
        EXPECT_EQ(total, stream.size());
        return stream_text(stream);
    }

    // The result is the number of bytes read after a full restore, 1 when the quest's data is not
    // found, and negative when the section is refused.
    int32_t restore(QuestRuntime& runtime, const std::string& bytes) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return QuestLogic::restore(runtime, stream);
    }

    LogCapture log;
    QuestDataManager manager;
    // Declared after the manager, so it is destroyed first and does not outlive the object it
    // points to.
    ScopedInstance<QuestDataManager> installed_{&manager};
};

TEST_F(QuestSectionTest, SaveRestoreSaveIsByteIdenticalAndRebuildsTheContext) {
    QuestRuntime first;
    fill(first);
    const std::string bytes = saved(first);

    QuestRuntime second;
    second.stack.add_target("kept");
    ASSERT_EQ(restore(second, bytes), static_cast<int32_t>(bytes.size()));

    // Equal bytes alone would also come from a field that neither save nor restore handles, so the
    // checks below look at the restored values themselves.
    EXPECT_EQ(saved(second), bytes);
    ASSERT_EQ(second.data.events.size(), 1u);
    EXPECT_EQ(second.data.events[0].name, "start");
    EXPECT_EQ(second.data.objects.size(), 1u);
    ASSERT_EQ(second.stack.commands.size(), 2u);
    EXPECT_EQ(second.stack.commands[0].call.args[2].c_str(), std::string("third"));
    EXPECT_EQ(second.stack.current().source, "open");
    EXPECT_TRUE(second.stack.has_function("alpha"));
    // The targets are not part of the section.
    ASSERT_EQ(second.stack.targets.size(), 1u);
    EXPECT_EQ(second.stack.targets[0], "kept");
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

// An argument a script pushes comes back whole from the section: one longer
// than a saved command holds is not pushed.
TEST_F(QuestSectionTest, ArgumentsAScriptPushesComeBackFromTheSection) {
    // The limit is 65535, the largest length that the 16-bit length field of an argument can hold.
    // The first pass pushes exactly that many characters, the second one more.
    for (const uint32_t length : {QuestText::kLongest, QuestText::kLongest + 1}) {
        SCOPED_TRACE(length);
        QuestRuntime runtime;
        fill(runtime);
        log.logger().clear();
        const bool taken = length <= QuestText::kLongest;
        runtime.stack.push("say", "", std::string(length, 'a').c_str(), 0);
        // fill() leaves two commands on the stack, so an accepted push makes three and a refused
        // one leaves two.
        EXPECT_EQ(runtime.stack.commands.size(), taken ? 3u : 2u);
        const Texts refused = {
            "Can't push quest command [say]: argument of 65536 characters is longer than 65535"};
        EXPECT_EQ(log.texts_with(kSeverityError), taken ? Texts{} : refused);

        const std::string bytes = saved(runtime);
        QuestRuntime read;
        ASSERT_EQ(restore(read, bytes), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(read.stack.commands.size(), runtime.stack.commands.size());
        EXPECT_EQ(read.stack.commands.back().call.args[1].length(),
                  runtime.stack.commands.back().call.args[1].length());
        EXPECT_EQ(saved(read), bytes);
    }
}

// The running and popping flags must not survive a restore: left set, the first would keep the
// queue from starting and the second would make pop_function() refuse.
TEST_F(QuestSectionTest, ASaveMadeInsideACommandRestoresAQueueThatRuns) {
    QuestRuntime first;
    fill(first);
    first.stack.flags = QuestCommandStack::kRunning | QuestCommandStack::kPopping;
    const std::string bytes = saved(first);

    QuestRuntime second;
    ASSERT_GT(restore(second, bytes), 0);

    EXPECT_EQ(second.stack.flags, 0u);
    // Without a script system every command succeeds at once.
    EXPECT_TRUE(QuestLogic::run_command_queue(second.stack, false));
    EXPECT_EQ(second.stack.pending, 0);
    EXPECT_TRUE(second.stack.commands.empty());
    EXPECT_TRUE(second.stack.pop_function("after"));
}

TEST_F(QuestSectionTest, AQuestWithoutDataRestoresItsStackAndGoesOn) {
    QuestRuntime first;
    fill(first);
    first.data.name = "gone";
    const std::string bytes = saved(first);

    QuestRuntime second;
    // The result is 1 and not the byte count, but still above zero, so a caller that tests for a
    // positive result goes on with the restored stack.
    EXPECT_EQ(restore(second, bytes), 1);

    EXPECT_TRUE(log.contains("Can't restore quest [gone]: NOT FOUND"));
    EXPECT_TRUE(second.data.events.empty());
    EXPECT_EQ(second.data.name, "gone");
    EXPECT_EQ(second.stack.commands.size(), 2u);
    EXPECT_EQ(saved(second), bytes);
}

// An empty quest name counts as no quest, not as a missing one, so the restore returns the full
// byte count and logs no error.
TEST_F(QuestSectionTest, AGameSavedBeforeAnyQuestRestoresQuietly) {
    QuestRuntime first;
    const std::string bytes = saved(first);

    QuestRuntime second;
    EXPECT_EQ(restore(second, bytes), static_cast<int32_t>(bytes.size()));

    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
    EXPECT_EQ(saved(second), bytes);
}

// A section written field by field, so that any field can hold a damaged value.
struct SectionFields {
    // Lengths stand apart from their texts, so a damaged length can disagree with the bytes that
    // follow it. The defaults agree and give a section that restores.
    uint8_t name_length = 2;
    std::string name = "q1";
    int32_t pending = 0;
    int32_t command_count = 1;
    uint8_t call_name_length = 4;
    uint8_t object_length = 4;
    uint8_t source_length = 4;
    int32_t function_count = 2;
    uint16_t function_name_length = 1;
    // Sorts after "a", the fixed name of the first function.
    std::string second_function = "b";
    bool cut_last_command = false;
};

// The order of the writes is the layout of the section: quest name, run requests, stack commands,
// backup functions, current command, object tables. One stack command and two functions are
// written whatever the counts claim.
std::string section_bytes(const SectionFields& f) {
    const auto put_command = [&](ByteWriter& out, bool damaged) {
        out.u32(1).u8(damaged ? f.call_name_length : 4).bytes("open");
        // The three argument lengths, all zero. With empty names too, a command takes 4 + 1 + 6 +
        // 1 + 1 = 13 bytes.
        out.u16(0).u16(0).u16(0);
        out.u8(damaged ? f.object_length : 4).bytes("door");
        out.u8(damaged ? f.source_length : 4).bytes("open");
    };
    ByteWriter out;
    out.u32(0).u8(f.name_length).bytes(f.name).u32(static_cast<uint32_t>(f.pending)).u32(0);
    out.u32(static_cast<uint32_t>(f.command_count));
    put_command(out, true);
    out.u32(static_cast<uint32_t>(f.function_count));
    out.u16(f.function_name_length).bytes("a").u32(0);
    out.u16(static_cast<uint16_t>(f.second_function.size())).bytes(f.second_function).u32(0);
    put_command(out, false);
    MemoryStream no_tables;
    save_quest_object_tables(no_tables, QuestObjectTables());
    out.bytes(stream_text(no_tables));
    if (!f.cut_last_command) return out.str();
    return out.str().substr(0, out.str().size() - 10);
}

TEST_F(QuestSectionTest, NamesAndCountsThatDoNotFitAreRefusedWithALoggedError) {
    QuestRuntime good;
    // Proves that the undamaged section is accepted, so each refusal below comes from the one
    // field its case changes.
    ASSERT_EQ(restore(good, section_bytes({})), static_cast<int32_t>(section_bytes({}).size()));
    ASSERT_EQ(good.stack.commands.size(), 1u);

    struct Case {
        const char* what;
        SectionFields fields;
    };
    std::vector<Case> cases(10);
    cases[0] = {"quest name over its field", {}};
    // The text really has 128 characters, so the length matches its bytes and only the size of the
    // field is exceeded.
    cases[0].fields.name_length = 128;
    cases[0].fields.name = std::string(128, 'q');
    cases[1] = {"negative run requests", {}};
    cases[1].fields.pending = -1;
    cases[2] = {"negative command count", {}};
    cases[2].fields.command_count = -1;
    cases[3] = {"command count beyond the record", {}};
    // That many commands need at least 268435456 * 13 = 3489660928 bytes, which is also more than
    // a signed 32-bit product can hold.
    cases[3].fields.command_count = 0x10000000;
    cases[4] = {"command name of 64 bytes", {}};
    cases[4].fields.call_name_length = 64;
    cases[5] = {"object name of 128 bytes", {}};
    cases[5].fields.object_length = 128;
    cases[6] = {"source name of 200 bytes", {}};
    cases[6].fields.source_length = 200;
    cases[7] = {"backup function name of 128 bytes", {}};
    cases[7].fields.function_name_length = 128;
    cases[8] = {"backup functions out of order", {}};
    // A repeated name is refused like a descending one, so the names must strictly ascend.
    cases[8].fields.second_function = "a";
    cases[9] = {"section cut inside the current command", {}};
    cases[9].fields.cut_last_command = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.logger().clear();
        QuestRuntime runtime;
        // Present before the restore, to show that a refused section clears the old commands as
        // well as the half-read ones.
        runtime.stack.commands.push_back(command("before", "", "", "", 0));

        EXPECT_LT(restore(runtime, section_bytes(c.fields)), 0);

        // For the cut section only the negative result is required, not a logged error.
        if (!c.fields.cut_last_command) {
            EXPECT_FALSE(log.texts_with(kSeverityError).empty());
        }
        EXPECT_TRUE(runtime.stack.commands.empty());
        EXPECT_TRUE(runtime.stack.functions.empty());
    }
}

// A command count is bounded by the smallest saved command, 13 bytes, while
// a command takes far more in memory: the commands are made as they are read.
TEST_F(QuestSectionTest, CommandsClaimedByADamagedSaveCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 8 << 20;
    // 8388608 / 13 gives a count of 645277, which the filler is long enough to back up, so the
    // count itself passes. The first command then reads 0xFF as its name length, 255, and is
    // refused. Making all the commands beforehand would break the 48 MiB limit at anything over 78
    // bytes each.
    const std::string bytes =
        ByteWriter().u32(0).u8(0).u32(0).u32(0).u32(kFiller / 13).bytes(std::string(kFiller, '\xFF')).str();
    EXPECT_TRUE(refused_within_address_space(int64_t{48} << 20,
                                             [this, &bytes]() {
                                                 QuestRuntime runtime;
                                                 return restore(runtime, bytes) >= 0;
                                             },
                                             {"Can't read quest call name: length 255 is over 63"}));
}

}  // namespace quest_logic_save_test
