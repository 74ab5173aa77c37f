#include "game/quest_object_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/quest_models.h"

namespace quest_object_state_test {

using Texts = std::vector<std::string>;

std::string saved_bytes(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

class QuestObjectStateTest : public ::testing::Test {
protected:
    void set_action(const char* object, int32_t value) {
        set_quest_object_value(tables, "q1", object, 2, value);
    }
    void disable_all(Model& model) {
        for (ModelActionItem& item : model.action_items.items) item.flags &= ~ModelActionItem::kEnabled;
    }

    LogCapture log;
    QuestModels models;
    QuestObjectTables tables;
};

TEST_F(QuestObjectStateTest, ActionValueSwitchesTheModelsItems) {
    Model& door = models.add("door", {"handle", "lock"});
    Model& lamp = models.add(":lamp", {"switch"});
    disable_all(door);
    disable_all(lamp);
    struct Case {
        const char* name;
        int32_t action;
        const char* door;
        const char* lamp;
    };
    // Applied one after the other on the same models.
    const std::vector<Case> cases = {
        {"door:handle", 1, "handle=1 lock=0", "switch=0"},  {"door", -1, "handle=0 lock=0", "switch=0"},
        {"door:bell", 1, "handle=1 lock=1", "switch=0"},    {"door:lock", -1, "handle=1 lock=0", "switch=0"},
        {"door:", -1, "handle=0 lock=0", "switch=0"},       {"door", 0, "handle=1 lock=1", "switch=0"},
        {"action.door", -1, "handle=1 lock=1", "switch=0"}, {":lamp", 1, "handle=1 lock=1", "switch=1"},
        {"window", 1, "handle=1 lock=1", "switch=1"},
    };
    for (const Case& c : cases) {
        set_action(c.name, c.action);
        EXPECT_EQ(models.enabled(door), c.door) << c.name;
        EXPECT_EQ(models.enabled(lamp), c.lamp) << c.name;
        EXPECT_EQ(get_quest_object_state(tables, "q1", c.name)->action, c.action) << c.name;
    }
}

TEST_F(QuestObjectStateTest, ReadingAnUnknownObjectMakesItsStateAndSwitchesItsItemsOff) {
    Model& door = models.add("door", {"handle", "lock"});
    EXPECT_FALSE(quest_object_defined(tables, "q1", "door"));
    EXPECT_TRUE(tables.empty());

    const QuestObjectState* state = get_quest_object_state(tables, "q1", "door");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state, 0);
    EXPECT_EQ(state->tag, 0);
    EXPECT_EQ(state->action, -1);
    EXPECT_STREQ(state->mode.c_str(), "");
    EXPECT_EQ(models.enabled(door), "handle=0 lock=0");
    EXPECT_TRUE(quest_object_defined(tables, "q1", "door"));
    EXPECT_FALSE(quest_object_defined(tables, "q1", "window"));
    EXPECT_FALSE(quest_object_defined(tables, "q2", "door"));
    EXPECT_EQ(tables.size(), 1u);
}

TEST_F(QuestObjectStateTest, TablesAndStatesStaySortedByteWise) {
    for (const char* quest : {"q2", "Q1", "q1", "a"}) get_quest_object_table(tables, quest);
    for (const char* object : {"zeta", "alpha", "Beta", "alpha"})
        get_quest_object_state(tables, "q1", object);
    Texts quests, objects;
    for (const QuestObjectTable& table : tables) quests.push_back(table.name.str());
    for (const QuestObjectState& state : find_quest_object_table(tables, "q1")->states)
        objects.push_back(state.name.str());
    EXPECT_EQ(quests, (Texts{"Q1", "a", "q1", "q2"}));
    EXPECT_EQ(objects, (Texts{"Beta", "alpha", "zeta"}));
    EXPECT_EQ(find_quest_object_table(tables, "q3"), nullptr);
}

TEST_F(QuestObjectStateTest, ValuesModeAndNumbersAreKeptPerQuestAndObject) {
    set_quest_object_value(tables, "q1", "door", 0, 3);
    set_quest_object_value(tables, "q1", "door", 1, 4);
    set_quest_object_value(tables, "q2", "door", 0, 9);
    set_quest_object_mode(tables, "q1", "door", std::string(70, 'm').c_str());
    set_quest_object_number(tables, "q1", "door", 2, 1.5f);
    const QuestObjectState& door = *get_quest_object_state(tables, "q1", "door");
    EXPECT_EQ(door.state, 3);
    EXPECT_EQ(door.tag, 4);
    EXPECT_EQ(door.mode.str(), std::string(63, 'm'));
    EXPECT_EQ(get_quest_object_number(tables, "q1", "door", 2), 1.5f);
    EXPECT_EQ(get_quest_object_number(tables, "q1", "door", 0), 0.0f);
    EXPECT_EQ(get_quest_object_state(tables, "q2", "door")->state, 9);
}

TEST_F(QuestObjectStateTest, AnInvalidNumberIndexIsRefusedBeforeAnythingIsMade) {
    for (int32_t index : {-1, 3}) {
        set_quest_object_number(tables, "q1", "door", index, 2.0f);
        EXPECT_EQ(get_quest_object_number(tables, "q1", "door", index), 0.0f);
        const std::string at = "[" + std::to_string(index) + "] for quest [q1] object [door]";
        EXPECT_EQ(log.texts_with(kSeverityError),
                  (Texts{"Can't set quest number: Invalid number index " + at,
                         "Can't get quest number: Invalid number index " + at}));
        log.logger().clear();
    }
    EXPECT_TRUE(tables.empty());
}

TEST_F(QuestObjectStateTest, AModelMadeLaterReceivesItsOwnStateThenItsItemStates) {
    set_action("door", -1);
    set_action("door:handle", 1);
    set_action("doorway", 1);
    set_action("door:lock", -1);
    models.services.take_calls();

    Model& door = models.add("door", {"handle", "lock"});
    find_quest_object_table(tables, "q1")->apply_object_states("door");
    // The model's own state first (everything off), then its items in order.
    EXPECT_EQ(models.enabled(door), "handle=1 lock=0");
    EXPECT_EQ(models.services.take_calls(),
              (Texts{"find_object door", "find_object door", "find_object door"}));
}

TEST_F(QuestObjectStateTest, ResetPutsEveryStateBackAndSwitchesItsItemsOff) {
    Model& door = models.add("door", {"handle", "lock"});
    set_action("door", 2);
    set_quest_object_value(tables, "q1", "door", 0, 5);
    set_quest_object_value(tables, "q2", "chest", 1, 6);
    set_quest_object_mode(tables, "q1", "door", "locked");
    set_quest_object_number(tables, "q1", "door", 1, 2.5f);
    ASSERT_EQ(models.enabled(door), "handle=1 lock=1");

    reset_quest_object_tables(tables);
    EXPECT_EQ(models.enabled(door), "handle=0 lock=0");
    for (const QuestObjectTable& table : tables) {
        for (const QuestObjectState& state : table.states) {
            EXPECT_EQ(state.state, 0) << state.name.c_str();
            EXPECT_EQ(state.tag, 0) << state.name.c_str();
            EXPECT_EQ(state.action, -1) << state.name.c_str();
        }
    }
    // Mode and numbers are no part of the reset.
    EXPECT_STREQ(get_quest_object_state(tables, "q1", "door")->mode.c_str(), "locked");
    EXPECT_EQ(get_quest_object_number(tables, "q1", "door", 1), 2.5f);
}

TEST_F(QuestObjectStateTest, TablesSaveLoadAndSaveByteIdenticallyWithoutApplying) {
    Model& door = models.add("door", {"handle", "lock"});
    set_action("door", 1);
    set_quest_object_mode(tables, "q1", "door", "locked");
    set_quest_object_number(tables, "q1", "door", 0, -0.25f);
    set_quest_object_value(tables, "q1", "chest", 0, 7);
    set_quest_object_value(tables, std::string(127, 'q').c_str(), std::string(127, 'o').c_str(), 1, -3);
    get_quest_object_table(tables, "empty");

    MemoryStream saved;
    const int32_t written = save_quest_object_tables(saved, tables);
    EXPECT_EQ(written, saved.size());

    disable_all(door);
    QuestObjectTables loaded;
    saved.set_position(0);
    EXPECT_EQ(load_quest_object_tables(saved, loaded), written);
    EXPECT_EQ(models.enabled(door), "handle=0 lock=0");
    ASSERT_EQ(loaded.size(), tables.size());
    const QuestObjectState& state = *find_quest_object_table(loaded, "q1")->find_object("door");
    EXPECT_EQ(state.action, 1);
    EXPECT_STREQ(state.mode.c_str(), "locked");
    EXPECT_EQ(state.numbers[0], -0.25f);

    MemoryStream again;
    EXPECT_EQ(save_quest_object_tables(again, loaded), written);
    EXPECT_EQ(saved_bytes(again), saved_bytes(saved));
}

TEST_F(QuestObjectStateTest, NamesLongerThanTheirFieldReachTheOneRecordTheyMade) {
    const std::string quest(200, 'q');
    const std::string object = std::string(150, 'o') + "door";
    // Names that differ only past the 127 characters kept are the same name.
    const std::string other_object = std::string(150, 'o') + "lock";
    set_quest_object_value(tables, quest.c_str(), object.c_str(), 0, 5);
    set_quest_object_value(tables, quest.c_str(), object.c_str(), 1, 6);
    set_quest_object_value(tables, quest.c_str(), other_object.c_str(), 2, 7);
    set_quest_object_mode(tables, quest.c_str(), object.c_str(), "locked");
    set_quest_object_number(tables, quest.c_str(), object.c_str(), 1, 2.5f);
    // A name cut one character shorter is another.
    set_quest_object_value(tables, quest.c_str(), std::string(126, 'o').c_str(), 0, 1);

    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].states.size(), 2u);
    EXPECT_TRUE(quest_object_defined(tables, quest.c_str(), object.c_str()));
    const QuestObjectState& state = *get_quest_object_state(tables, quest.c_str(), object.c_str());
    EXPECT_EQ(state.state, 5);
    EXPECT_EQ(state.tag, 6);
    EXPECT_EQ(state.action, 7);
    EXPECT_STREQ(state.mode.c_str(), "locked");
    EXPECT_EQ(get_quest_object_number(tables, quest.c_str(), object.c_str(), 1), 2.5f);
    EXPECT_EQ(tables[0].states.size(), 2u);

    MemoryStream saved;
    const int32_t written = save_quest_object_tables(saved, tables);
    QuestObjectTables loaded;
    saved.set_position(0);
    ASSERT_EQ(load_quest_object_tables(saved, loaded), written);
    QuestObjectTable* table = find_quest_object_table(loaded, quest.c_str());
    ASSERT_NE(table, nullptr);
    const QuestObjectState* found = table->find_object(object.c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, 6);
    MemoryStream again;
    EXPECT_EQ(save_quest_object_tables(again, loaded), written);
    EXPECT_EQ(saved_bytes(again), saved_bytes(saved));
}

TEST_F(QuestObjectStateTest, DamagedTablesAreRefusedWithALoggedError) {
    // One table "q1" holding one state, with the fields given.
    auto table = [](uint8_t quest_length, uint16_t name_length, uint16_t mode_length, uint32_t states) {
        ByteWriter bytes;
        bytes.u32(1).u8(quest_length).bytes(std::string(quest_length, 'q')).u32(states);
        bytes.u16(name_length).bytes(std::string(name_length, 'n'));
        bytes.u16(mode_length).bytes(std::string(mode_length, 'm'));
        bytes.u32(1).u32(2).u32(3).u32(0).u32(0).u32(0);
        return bytes.str();
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"quest name over 127 bytes", table(128, 4, 0, 1)},
        {"object name over 127 bytes", table(2, 128, 0, 1)},
        {"mode over 63 bytes", table(2, 4, 64, 1)},
        {"more states than bytes", table(2, 4, 0, 2)},
        {"negative state count", table(2, 4, 0, 0xFFFFFFFF)},
        {"more tables than bytes", ByteWriter().u32(100).u8(0).u32(0).str()},
        {"negative table count", ByteWriter().u32(0x80000000).str()},
        {"cut within the states", table(2, 4, 0, 1).substr(0, 30)},
        {"cut within the quest name", table(2, 4, 0, 1).substr(0, 6)},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        QuestObjectTables loaded;
        EXPECT_LT(load_quest_object_tables(stream, loaded), 0) << c.what;
        EXPECT_TRUE(loaded.empty()) << c.what;
        EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u) << c.what;
        log.logger().clear();
    }
    // The intact form of the same bytes loads.
    const std::string intact = table(2, 4, 2, 1);
    MemoryStream stream;
    stream.wrap(intact.data(), static_cast<int32_t>(intact.size()));
    QuestObjectTables loaded;
    EXPECT_GT(load_quest_object_tables(stream, loaded), 0);
    EXPECT_EQ(loaded[0].states[0].action, 3);
}

// A table count is bounded by the smallest saved table, 5 bytes, while a
// table takes far more in memory: the tables are made as they are read.
TEST_F(QuestObjectStateTest, TablesClaimedByADamagedSaveCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 8 << 20;
    const std::string bytes = ByteWriter().u32(kFiller / 5).bytes(std::string(kFiller, '\xFF')).str();
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(refused_within_address_space(
        int64_t{48} << 20, [this, &stream]() { return load_quest_object_tables(stream, tables) >= 0; },
        {"Can't load quest object tables: a quest name of 255 bytes does not fit its 128-byte field"}));
}

}  // namespace quest_object_state_test
