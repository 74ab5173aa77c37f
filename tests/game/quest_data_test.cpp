/*
 * Covers the quest file format from single texts and calls up to whole files. Calls are written
 * and compared with bytes made by the package helpers, then read back. Whole files go through
 * QuestReadTest, which feeds bytes to one record and notes the result and the stream position, two
 * numbers that differ because the result leaves the short names out. Damaged files must be refused
 * with a negative result, a closing log line and no quest data left in the record.
 */
#include "game/quest_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "game/quest_data_manager.h"
#include "quest_package/quest_package.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"

namespace quest_data_test {

using Texts = std::vector<std::string>;

std::vector<std::string> args_of(const QuestCall& call) {
    return {call.args[0].c_str(), call.args[1].c_str(), call.args[2].c_str()};
}

// The bytes are returned even if the write failed, so a caller who cares passes a result to check.
std::string written(const QuestCall& call, int32_t* result = nullptr) {
    MemoryStream stream;
    const int32_t got = QuestCall::write(stream, call);
    if (result) *result = got;
    return stream_text(stream);
}

QuestCall call_of(const char* name, const char* arg1, const char* arg2, const char* arg3) {
    QuestCall call;
    call.name.assign(name);
    call.args[0].assign(arg1);
    call.args[1].assign(arg2);
    call.args[2].assign(arg3);
    return call;
}

// A record read straight from bytes; its file needs no package.
class QuestReadTest : public ::testing::Test {
protected:
    // The same record serves every read of a test, so a second read also shows what happens to
    // quests already held.
    int32_t read(const std::string& bytes) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        const int32_t result = record.read_data(stream);
        // Kept apart from the result, since the short names are consumed but not counted.
        consumed = stream.tell();
        return result;
    }
    // Valid only after a successful read: quests() is null once a file has been refused.
    const QuestLogicData& quest(size_t index) { return record.quests()->records.at(index); }

    // Made before the capture: its missing file is no concern here.
    X4QuestData record{"talk"};
    LogCapture log;
    int32_t consumed = 0;
};

TEST(QuestText, KeepsTheCharactersBeforeTheFirstZero) {
    struct Case {
        const char* text;
        uint32_t length;
        std::string kept;
    };
    // The length is an upper bound and a zero byte ends the text sooner: "abcdef" with 4 keeps
    // "abcd", "ab\0cd" with 5 keeps "ab". A null pointer gives an empty text whatever the length
    // says.
    for (const Case& c : {Case{nullptr, 5, ""}, Case{"", 0, ""}, Case{"abc", 3, "abc"},
                          Case{"abcdef", 4, "abcd"}, Case{"ab\0cd", 5, "ab"}}) {
        // Starting from "old" shows that even a null or empty text replaces what was there.
        QuestText text("old");
        text.assign(c.text, c.length);
        EXPECT_EQ(text.c_str(), c.kept) << c.kept;
        EXPECT_EQ(text.length(), c.kept.size()) << c.kept;
        EXPECT_EQ(text.empty(), c.kept.empty()) << c.kept;
    }
}

TEST(QuestCall, WritesTheShortNameAndThreeTexts) {
    struct Case {
        QuestCall call;
        QuestFileCall file;
    };
    // The last case uses the longest name that fits, 63 characters, and an argument of 300, which
    // needs both bytes of its length field.
    const Case cases[] = {
        {call_of("open", "", "", ""), quest_call("open")},
        {call_of("say", "hero", "", "3"), quest_call("say", "hero", "", "3")},
        {call_of("", "a", "bb", "ccc"), quest_call("", "a", "bb", "ccc")},
        {call_of(std::string(63, 'n').c_str(), std::string(300, 'x').c_str(), "", ""),
         quest_call(std::string(63, 'n'), std::string(300, 'x'))},
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        const std::string bytes = written(c.call, &result);
        EXPECT_EQ(bytes, quest_call_bytes(c.file)) << c.file.name;
        EXPECT_EQ(result, static_cast<int32_t>(bytes.size())) << c.file.name;
    }
    // Three empty arguments: the length byte, the name and three zero lengths.
    EXPECT_EQ(written(call_of("open", "", "", "")).size(), 1u + 4u + 6u);
}

TEST(QuestCall, TextsOverTheirLengthFieldAreNotWritten) {
    LogCapture log;
    // The length field has two bytes and reaches 65535, so 65536 is the first length it cannot
    // hold.
    const std::string long_text(0x10000, 'x');
    MemoryStream stream;
    EXPECT_LT(QuestCall::write(stream, call_of("log", "", long_text.c_str(), "")), 0);
    EXPECT_EQ(log.texts(), (Texts{"Can't write quest call argument of 65536 bytes"}));
}

TEST(QuestCall, ReadsWhatItWroteCountingTheTextsOnly) {
    const QuestCall call = call_of("say", "hero", "", "hello");
    const std::string bytes = written(call);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The target begins with other texts, so an argument that is empty in the stream must
    // overwrite "y".
    QuestCall read = call_of("old", "x", "y", "z");
    // Each argument counts its two length bytes and its characters, 15 in all. The stream moves 19
    // bytes, because the name's length byte and the three letters of "say" are consumed as well.
    EXPECT_EQ(QuestCall::read(stream, read), 2 + 4 + 2 + 2 + 5);
    EXPECT_EQ(stream.tell(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(read.name, "say");
    EXPECT_EQ(args_of(read), (Texts{"hero", "", "hello"}));
}

TEST(QuestCall, RefusesNamesOverTheFieldAndTextsOverTheStream) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    QuestFileCall long_name = quest_call(std::string(64, 'n'));
    QuestFileCall long_text = quest_call("log", "abc");
    // Only the stored length is changed, the text stays "abc". After that length 7 bytes remain:
    // three letters and two empty arguments of two bytes each.
    long_text.arg_lengths[0] = 40;
    // The first 10 bytes hold the name (1 + 3), the first argument (2 + 3) and one byte of the
    // second argument's length. Running out there fails without a message.
    QuestFileCall cut = quest_call("log", "abc", "def");
    const Case cases[] = {
        {"name of 64", quest_call_bytes(long_name), "Can't read quest call name: length 64 is over 63"},
        {"text beyond the stream", quest_call_bytes(long_text),
         "Can't read quest call argument of 40 bytes: 7 bytes left"},
        {"cut in a text", quest_call_bytes(cut).substr(0, 10), ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        QuestCall call;
        EXPECT_LT(QuestCall::read(stream, call), 0) << c.what;
        EXPECT_EQ(log.texts(), c.error.empty() ? Texts{} : Texts{c.error}) << c.what;
    }
}

TEST_F(QuestReadTest, ReadsEveryItemInFileOrder) {
    const std::string bytes = quest_file_bytes(sample_quest_file());
    ASSERT_GE(read(bytes), 0);
    EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(log.texts().empty());
    // The size is asserted because quest() and the indexing below rely on these records being
    // there.
    ASSERT_EQ(record.quests()->records.size(), 2u);

    const QuestLogicData& q1 = quest(0);
    EXPECT_EQ(q1.name, "q1");
    ASSERT_EQ(q1.events.size(), 1u);
    EXPECT_EQ(q1.events[0].name, "start");
    ASSERT_EQ(q1.events[0].calls.size(), 2u);
    EXPECT_EQ(q1.events[0].calls[1].name, "say");
    EXPECT_EQ(args_of(q1.events[0].calls[1]), (Texts{"hero", "hello", "3"}));

    ASSERT_EQ(q1.objects.size(), 2u);
    const QuestObject& door = q1.objects[0];
    ASSERT_EQ(door.names.size(), 1u);
    EXPECT_EQ(door.names[0], "door");
    ASSERT_EQ(door.actions.size(), 2u);
    EXPECT_EQ(door.actions[0].name, "open");
    EXPECT_EQ(door.actions[1].name, "open=locked");
    const QuestCase& near = door.actions[0].cases[0];
    EXPECT_EQ(near.name, "near");
    ASSERT_EQ(near.conditions.size(), 1u);
    ASSERT_EQ(near.conditions[0].size(), 1u);
    EXPECT_EQ(near.conditions[0][0].name, "is_near");
    ASSERT_EQ(near.commands.size(), 2u);
    EXPECT_EQ(near.commands[0].name, "open_door");
    EXPECT_EQ(near.commands[1].name, "log");
    const QuestCase& locked = door.actions[1].cases[0];
    // One list with no calls is kept as such and not dropped. The difference matters, since a case
    // without any list never holds.
    ASSERT_EQ(locked.conditions.size(), 1u);
    EXPECT_TRUE(locked.conditions[0].empty());
    EXPECT_EQ(args_of(locked.commands.at(0)), (Texts{"a", "b", "c"}));

    // The names stand in their stored order.
    ASSERT_EQ(q1.objects[1].names.size(), 2u);
    EXPECT_EQ(q1.objects[1].names[0], "lamp");
    EXPECT_EQ(q1.objects[1].names[1], "switch");
    EXPECT_EQ(quest(1).name, "shared");
    EXPECT_EQ(quest(1).objects.at(0).actions.at(0).name, "ring");
}

TEST_F(QuestReadTest, CountsEverythingButTheShortNames) {
    struct Case {
        const char* what;
        QuestFile file;
        int32_t counted;
    };
    QuestFileObject named = quest_object({"a", "b"}, {});
    // Each 4 is a count field. The case row has ten: quests, events, objects, names, actions,
    // cases, condition lists, one for the calls of each of the two lists, and commands, giving 40.
    // Object names are counted, as fixed fields of 128 bytes, so two of them add 256.
    const Case cases[] = {
        {"no quests", quest_file({}), 4},
        {"one empty quest", quest_file({quest_record("q1", {})}), 4 + 4 + 4},
        {"an event of one call",
         quest_file({quest_record("q1", {quest_event("go", {quest_call("log", "hi")})})}),
         4 + 4 + 4 + 6 + 2 + 4},
        {"an object of two names", quest_file({quest_record("q", {}, {named})}), 4 + 4 + 4 + 4 + 2 * 128 + 4},
        {"a case",
         quest_file({quest_record("q", {},
                                  {quest_object({}, {quest_action("a", {quest_case("c", {{}, {}}, {})})})})}),
         4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4},
    };
    for (const Case& c : cases) {
        const std::string bytes = quest_file_bytes(c.file);
        EXPECT_EQ(read(bytes), c.counted) << c.what;
        // However little is counted, the stream must end exactly at the end of the file.
        EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size())) << c.what;
        ASSERT_NE(record.quests(), nullptr) << c.what;
        EXPECT_EQ(record.quests()->records.size(), c.file.quests.size()) << c.what;
    }
}

TEST_F(QuestReadTest, DamagedFilesAreRefusedWithLoggedErrors) {
    // The first message of each refusal; a file cut inside its last texts
    // fails without one.
    const std::vector<std::pair<std::string, std::string>> first_messages = {
        {"cut in the last call's texts", ""},
        {"cut in the first object name", "Can't read quest object name count 1: 20 bytes left"},
        {"quest name of 128 bytes", "Can't read quest quest name: length 128 is over 127"},
        {"event name of 64 bytes", "Can't read quest event name: length 64 is over 63"},
        {"action name of 200 bytes", "Can't read quest action name: length 200 is over 63"},
        {"case name of 255 bytes", "Can't read quest case name: length 255 is over 63"},
        {"call name of 64 bytes", "Can't read quest call name: length 64 is over 63"},
        {"object name filling its field", "Can't read quest object name: 128 bytes without a terminator"},
        {"argument length beyond the file", "Can't read quest call argument of 65535 bytes: "},
        {"huge quest count", "Can't read quest quest count 2147483647: "},
        {"huge event count", "Can't read quest event count 268435456: "},
        {"huge object count", "Can't read quest object count 16777216: "},
        {"huge object name count", "Can't read quest object name count 1048576: "},
        {"huge action count", "Can't read quest action count 2147483647: "},
        {"huge case count", "Can't read quest case count 536870912: "},
        {"huge condition-list count", "Can't read quest condition list count 2147483647: "},
        {"huge condition call count", "Can't read quest condition count 1073741824: "},
        {"huge call count", "Can't read quest call count 2147483647: "},
        {"negative command count", "Can't read quest command count -1: "},
        {"negative event count", "Can't read quest event count -5: "},
    };
    const std::vector<DamagedQuestFile> files = damaged_quest_files();
    // The two lists are matched by position, and the description is compared for each entry, so a
    // new damaged file needs its message at the same place here.
    ASSERT_EQ(files.size(), first_messages.size());
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(files[i].what, first_messages[i].first);
        // A fresh capture for each file keeps the messages of earlier refusals out of the counts
        // below.
        LogCapture file_log;
        // A record that held quests drops them with the refused file.
        ASSERT_GE(read(quest_file_bytes(sample_quest_file())), 0);
        EXPECT_LT(read(files[i].bytes), 0) << files[i].what;
        EXPECT_EQ(record.quests(), nullptr) << files[i].what;
        const Texts texts = file_log.texts();
        ASSERT_FALSE(texts.empty()) << files[i].what;
        EXPECT_EQ(texts.back(), "Can't read quest data [talk]") << files[i].what;
        const std::string& first = first_messages[i].second;
        if (first.empty()) {
            // When the stream merely runs out, the closing line is the only message.
            EXPECT_EQ(texts.size(), 1u) << files[i].what;
        } else {
            ASSERT_EQ(texts.size(), 2u) << files[i].what;
            // Only the beginning is compared, as several messages go on with the number of bytes
            // left.
            EXPECT_EQ(texts[0].substr(0, first.size()), first) << files[i].what;
        }
    }
}

// A quest count is bounded by the smallest quest in the file, 9 bytes, while
// a quest takes far more in memory: the quests are made as they are read.
TEST_F(QuestReadTest, QuestsClaimedByADamagedFileCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 8 << 20;
    // The claimed count is 932067, and at 9 bytes each that is 8388603, just within the 8388608
    // bytes of filler, so the count itself is plausible. The refusal comes from the first quest's
    // name, whose length byte 0xFF reads as 255.
    const std::string bytes = ByteWriter().u32(kFiller / 9).bytes(std::string(kFiller, '\xFF')).str();
    // 48 MiB leaves about 54 bytes for each claimed quest, less than its name field alone, so
    // making all of them up front would not fit.
    EXPECT_TRUE(refused_within_address_space(
        int64_t{48} << 20, [this, &bytes]() { return read(bytes) >= 0; },
        {"Can't read quest quest name: length 255 is over 127", "Can't read quest data [talk]"}));
}

TEST(QuestLogicData, ClearReleasesTheListsAndKeepsTheName) {
    QuestLogicData context;
    context.name.assign("q1");
    context.events.resize(3);
    context.objects.resize(2);
    context.objects[0].names.resize(1);
    context.clear();
    EXPECT_EQ(context.name, "q1");
    EXPECT_TRUE(context.events.empty());
    EXPECT_TRUE(context.objects.empty());
    // A plain vector clear would empty the list but keep its memory. The capacity of zero shows
    // that the storage is given back too.
    EXPECT_EQ(context.events.capacity(), 0u);
}

}  // namespace quest_data_test
