/*
 * Follows quest files from the packages into a quest context. The fixture serialises quest files
 * and adds them as resources; build() must come before the manager looks for them. The manager
 * then reads them all in initialize, or one by one when New meets a record not yet loaded, and New
 * merges the wanted quest with the one named "shared". Log texts are mostly compared whole, so the
 * wording and order of messages count as behaviour.
 */
#include "game/quest_data_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "quest_package/quest_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace quest_data_manager_test {

using Texts = std::vector<std::string>;

constexpr const char* kQuestFolder = ".quest";

// Keeps the order of the context, which is what shows the order of merging.
std::vector<std::string> event_names(const QuestLogicData& context) {
    std::vector<std::string> names;
    for (const QuestEvent& event : context.events) names.push_back(event.name.str());
    return names;
}

// Flattens the names of all objects into one list, so two names of one object look the same as two
// objects with one name each.
std::vector<std::string> object_names(const QuestLogicData& context) {
    std::vector<std::string> names;
    for (const QuestObject& object : context.objects)
        for (const Name128& name : object.names) names.push_back(name.str());
    return names;
}

class QuestDataManagerTest : public ResourceContentTest {
protected:
    void TearDown() override {
        // The manager lets go of its records before the base class takes down the resources they
        // were read from.
        manager.release();
        ResourceContentTest::TearDown();
    }

    void add_quest(const std::string& name, const QuestFile& file) {
        add(kQuestFolder, name, quest_file_bytes(file));
    }

    // Two resources of quests, a damaged one and an empty one.
    void add_standard_content() {
        // Both "main" and "extra" hold a "q1", so merging across files is covered. "q2" is in
        // "extra" alone and "shared" in "main" alone.
        add_quest("main", sample_quest_file());
        add_quest("extra",
                  quest_file({quest_record("q1", {quest_event("later", {quest_call("log", "extra")})},
                                           {quest_object({"window"}, {})}),
                              quest_record("q2", {quest_event("q2_only", {})})}));
        // Picked by position: entry 3 is the file with an event name of 64 bytes, and the message
        // expected from initialize depends on it.
        add(kQuestFolder, "broken", damaged_quest_files().at(3).bytes);
        add_quest("empty", quest_file({}));
    }

    X4QuestData* record(const char* name) { return manager.find(name); }

    LogCapture log;
    QuestDataManager manager;
    // Declared after the manager and therefore destroyed before it, so the installed pointer never
    // outlives its target.
    ScopedInstance<QuestDataManager> installed{&manager};
};

TEST_F(QuestDataManagerTest, InitializeReadsEveryResourceAndGoesPastADamagedOne) {
    add_standard_content();
    ASSERT_TRUE(build());
    // One damaged resource makes the whole call return false, although the other three are read
    // and usable.
    EXPECT_FALSE(manager.initialize());
    // The messages run from the innermost failure outwards: the field, the quest data, its header,
    // then the resource.
    EXPECT_EQ(log.texts(),
              (Texts{"Can't read quest event name: length 64 is over 63", "Can't read quest data [broken]",
                     "Fail read quest data [broken] header", "Can't read resource [broken] data"}));
    ASSERT_EQ(manager.count(), 4);
    for (const char* name : {"empty", "extra", "main"}) {
        ASSERT_NE(record(name), nullptr) << name;
        // Masking both flags and comparing with one checks two things at once: the header is
        // loaded and the record is not marked unavailable.
        EXPECT_EQ(record(name)->entry.flags & (kResourceHeaderLoaded | kResourceUnavailable),
                  kResourceHeaderLoaded)
            << name;
        EXPECT_NE(record(name)->quests(), nullptr) << name;
    }
    // An empty file still counts as loaded and has quest data with no records, whereas the damaged
    // one has no quest data at all.
    EXPECT_TRUE(record("empty")->quests()->records.empty());
    EXPECT_EQ(record("main")->quests()->records.size(), 2u);
    EXPECT_TRUE(record("broken")->entry.has(kResourceUnavailable));
    EXPECT_EQ(record("broken")->quests(), nullptr);

    // TearDown releases again, so a release of an already empty manager has to work.
    manager.release();
    EXPECT_EQ(manager.count(), 0);
}

TEST_F(QuestDataManagerTest, NewMergesTheQuestAndSharedInResourceThenFileOrder) {
    add_standard_content();
    ASSERT_TRUE(build());
    manager.initialize();
    // A second capture starts here so that the errors of the damaged file stay out of the
    // comparison.
    LogCapture built;
    QuestLogicData context;
    ASSERT_TRUE(manager.New(context, "q1"));
    EXPECT_EQ(built.texts(), (Texts{"Build quest [q1]"}));
    EXPECT_EQ(context.name, "q1");
    // "extra" sorts before "main".
    EXPECT_EQ(event_names(context), (Texts{"later", "start", "init"}));
    EXPECT_EQ(object_names(context), (Texts{"window", "door", "lamp", "switch", "bell"}));
    // "window" from "extra" takes index 0, which moves "door" to 1. Its second action is
    // "open=locked".
    const QuestCase& locked = context.objects.at(1).actions.at(1).cases.at(0);
    EXPECT_STREQ(locked.commands.at(0).args[2].c_str(), "c");

    // The copies are the context's own.
    ASSERT_TRUE(manager.New(context, "q2"));
    // Building into a used context replaces its content: nothing of "q1" remains, and "init" comes
    // from "shared" again.
    EXPECT_EQ(event_names(context), (Texts{"q2_only", "init"}));
    EXPECT_EQ(record("main")->quests()->records[0].events[0].name, "start");
}

TEST_F(QuestDataManagerTest, SharedAloneBuildsAContextForAnyName) {
    add_quest("main", sample_quest_file());
    ASSERT_TRUE(build());
    manager.initialize();
    QuestLogicData context;
    // No file has a quest of this name, but the shared one alone is enough for success.
    ASSERT_TRUE(manager.New(context, "nobody"));
    EXPECT_EQ(context.name, "nobody");
    EXPECT_EQ(event_names(context), (Texts{"init"}));
    EXPECT_EQ(object_names(context), (Texts{"bell"}));
}

TEST_F(QuestDataManagerTest, UnknownNameWithoutSharedEmptiesTheContextAndKeepsItsName) {
    add_quest("main",
              quest_file({quest_record("q1", {quest_event("start", {})}, {quest_object({"door"}, {})})}));
    ASSERT_TRUE(build());
    manager.initialize();
    QuestLogicData context;
    ASSERT_TRUE(manager.New(context, "q1"));
    // On failure the old events and objects are gone while the name still reads "q1", so callers
    // have to go by the result and not by the name.
    EXPECT_FALSE(manager.New(context, "q9"));
    EXPECT_EQ(context.name, "q1");
    EXPECT_TRUE(context.events.empty());
    EXPECT_TRUE(context.objects.empty());
    EXPECT_EQ(log.texts(), (Texts{"Build quest [q1]", "Build quest [q9]",
                                  "Can't create quest context with name [q9]: NOT found"}));
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Can't create quest context with name [q9]: NOT found"}));
}

TEST_F(QuestDataManagerTest, NewLoadsRecordsNotYetLoadedAndPassesOverMissingOnes) {
    add_quest("main", sample_quest_file());
    ASSERT_TRUE(build());
    // Records made by name only: neither read yet.
    manager.find_or_create("main");
    manager.find_or_create("ghost");
    EXPECT_EQ(log.texts(),
              (Texts{"Fail while create quest data [ghost]: Resource file [ghost.quest] not found"}));
    // The missing file is warned about when its record is created. New then passes over that
    // record without a further message, which is why the build line is the last one at the end.
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), 1u);
    QuestLogicData context;
    ASSERT_TRUE(manager.New(context, "q1"));
    EXPECT_TRUE(record("main")->entry.has(kResourceHeaderLoaded));
    EXPECT_TRUE(record("ghost")->entry.has(kResourceUnavailable));
    EXPECT_EQ(event_names(context), (Texts{"start", "init"}));
    EXPECT_EQ(log.texts().back(), "Build quest [q1]");
}

TEST_F(QuestDataManagerTest, ReadResourceLoadsOnceAndKeepsWhatItHas) {
    const std::string bytes = quest_file_bytes(sample_quest_file());
    add(kQuestFolder, "main", bytes);
    ASSERT_TRUE(build());
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(manager.read_resource(stream, "main", 0), 0);
    const QuestData* loaded = record("main")->quests();
    ASSERT_NE(loaded, nullptr);

    MemoryStream again;
    again.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The second read fails on the record's state and leaves the first data in place, at the same
    // address, so pointers handed out earlier stay valid.
    EXPECT_EQ(manager.read_resource(again, "main", 0), -1);
    EXPECT_EQ(log.texts(), (Texts{"Can't twice load quest data [main] header resource: Already in RAM"}));
    EXPECT_EQ(record("main")->quests(), loaded);
    EXPECT_EQ(manager.count(), 1);
}

TEST_F(QuestDataManagerTest, ReadResourceOfAMissingFileFailsSilentlyAfterTheWarning) {
    ASSERT_TRUE(build());
    const std::string bytes = quest_file_bytes(sample_quest_file());
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The stream holds a complete quest file, but the record's own file is not in the packages,
    // and that alone decides the failure.
    EXPECT_EQ(manager.read_resource(stream, "ghost", 0), -1);
    EXPECT_EQ(log.texts(),
              (Texts{"Fail while create quest data [ghost]: Resource file [ghost.quest] not found"}));
    EXPECT_EQ(record("ghost")->quests(), nullptr);
}

TEST_F(QuestDataManagerTest, LoadWithoutAStreamReportsAFileGoneFromThePackages) {
    add_quest("main", sample_quest_file());
    ASSERT_TRUE(build());
    X4QuestData* main = manager.find_or_create("main");
    // The package's entry disappears between the record's creation and its load.
    resources.database().clear();
    // With no stream given, the record has to find its file itself. The failed lookup also marks
    // it unavailable.
    EXPECT_FALSE(main->load_header(nullptr));
    EXPECT_EQ(log.texts().back(), "Can't load quest data resource [main] header: header resource not found");
    EXPECT_TRUE(main->entry.has(kResourceUnavailable));
}

TEST_F(QuestDataManagerTest, CompilingIsRefusedAndWritesNothing) {
    // The source file exists, so the refusal is not caused by a missing input.
    write_file("q1.xls", "quest\tevent\n");
    EXPECT_FALSE(manager.compile(os_path("q1.xls").c_str()));
    EXPECT_EQ(log.texts(), (Texts{"Fail to compile quest data from file [" + os_path("q1.xls") + "]"}));
    EXPECT_EQ(log.texts_with(kSeveritySystemError).size(), 1u);
    EXPECT_FALSE(exists("q1.quest"));
}

}  // namespace quest_data_manager_test
