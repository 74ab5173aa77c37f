/*
 * Drives the quest part of a saved game through save, load and scene release, on a world fixture
 * whose content holds one quest, q1. SetUp fills the shared quest record by hand, so a test can
 * compare the bytes saved before a load with those saved after it. Whole-world saves go through
 * the game core, while the quest section is also saved alone, which lets a test find it inside the
 * world's bytes. The later tests check what a scene release clears, and that a restore started by
 * a script ends the action walk that called it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "game/game_services.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "quest_package/quest_package.h"
#include "support/saved_world_fixture.h"
#include "support/stream_bytes.h"

namespace quest_section_test {

// A saved game whose content holds the quest q1 and whose quest record has
// commands, a backup function and an object table.
class QuestSectionWorldTest : public SavedWorldTest {
protected:
    // Order matters here. pop_function moves the queued "open" and "log" into the function "saved"
    // and leaves the queue empty, so "close", pushed after it, is the single queued command that
    // the tests count. The log is cleared last, so that a later check for errors sees only what
    // the test itself caused.
    void SetUp() override {
        SavedWorldTest::SetUp();
        ASSERT_TRUE(QuestDataManager::instance()->initialize());
        QuestRuntime& quests = runtime();
        quests.data.name = "q1";
        quests.flags = QuestRuntime::kGlobal;
        quests.stack.pending = 1;
        quests.stack.push("open", "slowly", nullptr, 0);
        quests.stack.push("log", "", "text", 1);
        ASSERT_TRUE(quests.stack.pop_function("saved"));
        quests.stack.push("close", nullptr, nullptr, 2);
        QuestCommand ran;
        ran.call.name = "ran";
        ran.object = "door";
        quests.stack.set_current(ran);
        quests.current_object_table();
        log().logger().clear();
    }
    // The manager can be null if SetUp stopped early. It is released before the base fixture takes
    // the world down.
    void TearDown() override {
        if (QuestDataManager* quests = QuestDataManager::instance()) quests->release();
        SavedWorldTest::TearDown();
    }

    std::vector<ContentResource> content_resources() const override {
        std::vector<ContentResource> files = screen_action_resources();
        // The door's one case asks restore, then after.
        const QuestFileObject door = quest_object(
            {"door"}, {quest_action("open", {quest_case("c", {{quest_call("restore"), quest_call("after")}},
                                                        {quest_call("swing")})})});
        files.push_back({".quest", "main",
                         quest_file_bytes(quest_file(
                             {quest_record("q1", {quest_event("start", {quest_call("hello")})}, {door})}))});
        return files;
    }

    QuestRuntime& runtime() { return *QuestRuntime::instance(); }

    // Saves the quest record alone. Equal strings from two calls mean that everything the record
    // writes is the same.
    std::string quest_section() {
        MemoryStream stream;
        EXPECT_GT(QuestLogic::save(runtime(), stream), 0);
        return bytes_of(stream);
    }

    std::string saved_world() {
        MemoryStream stream;
        EXPECT_GT(game_core().save_world(stream), 0);
        return bytes_of(stream);
    }

    int32_t load_world(const std::string& bytes) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return game_core().load_world(stream);
    }
};

// Finding the section inside the world's bytes shows that the world save writes the same record.
// SetUp gives the record only the name q1, so the one event seen after the load comes from the
// quest content, looked up again by that name.
TEST_F(QuestSectionWorldTest, TheQuestSectionSavesRestoresAndSavesByteIdentically) {
    const std::string first = quest_section();
    const std::string world = saved_world();
    ASSERT_NE(world.find(first), std::string::npos);

    ASSERT_EQ(load_world(world), static_cast<int32_t>(world.size()));

    EXPECT_EQ(quest_section(), first);
    EXPECT_EQ(runtime().data.events.size(), 1u);
    EXPECT_TRUE(runtime().stack.has_function("saved"));
    EXPECT_TRUE(log().texts_with(kSeverityError).empty());
}

// The running flag is set only while the world is saved, then cleared by hand. Flags of 0 after
// the load therefore show that the mark of a command in progress does not come back, which would
// otherwise leave the queue looking busy.
TEST_F(QuestSectionWorldTest, ASaveMadeInsideACommandLoadsAQueueThatStillRuns) {
    runtime().stack.flags |= QuestCommandStack::kRunning;
    const std::string world = saved_world();
    runtime().stack.flags = 0;

    ASSERT_EQ(load_world(world), static_cast<int32_t>(world.size()));

    EXPECT_EQ(runtime().stack.flags, 0u);
    ASSERT_EQ(runtime().stack.commands.size(), 1u);
    // quest_close is not defined: the banner, and the request is dropped with the stack.
    EXPECT_TRUE(QuestLogic::run_command_queue(runtime().stack, false));
    EXPECT_TRUE(runtime().stack.commands.empty());
    EXPECT_EQ(runtime().stack.pending, 0);
}

// A target is added first because SetUp makes none. The pending count of 1 and the global flag
// come from SetUp, so the release must leave both as they were.
TEST_F(QuestSectionWorldTest, ReleasingTheScenesClearsTheRecordButKeepsRequestsFlagsAndTargets) {
    runtime().stack.add_target("recording");

    save().release_scenes(false);

    EXPECT_TRUE(runtime().object_tables.empty());
    EXPECT_TRUE(runtime().stack.commands.empty());
    EXPECT_TRUE(runtime().stack.functions.empty());
    EXPECT_TRUE(runtime().data.events.empty());
    EXPECT_EQ(runtime().stack.pending, 1);
    EXPECT_EQ(runtime().flags, QuestRuntime::kGlobal);
    EXPECT_EQ(runtime().stack.targets.size(), 1u);
}

// A Lua C function receives only the Lua state, so the bytes to restore reach it through this
// pointer. It must be set, and its string alive, whenever a script can call restore_world.
const std::string* g_restored_world = nullptr;

// Returning 0 tells Lua that the call leaves no results; the predicate around it returns its own
// true.
int lua_restore_world(lua_State*) {
    MemoryStream stream;
    stream.wrap(g_restored_world->data(), static_cast<int32_t>(g_restored_world->size()));
    game_core().load_world(stream);
    return 0;
}

// A condition's predicate that restores a saved world rebuilds the quest
// context under the action's walk: the walk ends there, and the quest record
// is the restored one, with nothing of the old case pushed onto it.
TEST_F(QuestSectionWorldTest, APredicateThatRestoresAGameEndsTheActionWalkThatCalledIt) {
    // The quest is begun before both saves, so the section and the world hold the same record.
    // Anything recorded while it began is dropped by calls.clear() below.
    ASSERT_TRUE(QuestLogic::begin(runtime(), "q1"));
    const std::string section = quest_section();
    const std::string world = saved_world();
    g_restored_world = &world;
    lua_register(scripts().state(), "restore_world", lua_restore_world);
    ASSERT_TRUE(
        scripts().execute_code("function quest_restore() record('restore') restore_world() return true end\n"
                               "function quest_after() record('after') return true end\n"));
    calls.clear();

    // The case asks restore, then after, and both would answer true. A walk that went on past the
    // restore would record "after" and push "swing", and the section compared below would then
    // differ.
    QuestLogic::action(runtime(), "door", "open");

    g_restored_world = nullptr;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "restore"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "after"), 0);
    EXPECT_EQ(quest_section(), section);
    EXPECT_EQ(runtime().data.objects.size(), 1u);
}

// Notes each model a quest state asks for, and whether the game still had its
// scenes then.
class SceneWatchingServices : public GameServices {
public:
    // The scene count is read at the moment of the call, which is what reveals the order of the
    // release. The empty handle reports that no model was found.
    ObjectHandle find_object(const char* name, bool /*log*/) override {
        asked.push_back(std::string(name) + (SaveGame::instance()->scene_count() > 0 ? " with" : " without") +
                        " scenes");
        return ObjectHandle();
    }

    std::vector<std::string> asked;
};

TEST_F(QuestSectionWorldTest, ReleasingTheScenesResetsTheQuestStatesWhileTheScenesAreThere) {
    QuestObjectState* door = runtime().current_object_table().get_object("door");
    ASSERT_NE(door, nullptr);
    // The state is put into action 1 by hand, without running an action, before the release resets
    // it.
    door->action = 1;
    SceneWatchingServices services;
    ScopedInstance<GameServices> installed(&services);

    save().release_scenes(false);

    // One request, made while scenes still existed, together with the count of 0 afterwards, shows
    // that the quest states are reset before the scenes go. In the opposite order the text would
    // end in "without scenes".
    EXPECT_EQ(services.asked, (std::vector<std::string>{"door with scenes"}));
    EXPECT_EQ(SaveGame::instance()->scene_count(), 0);
    EXPECT_TRUE(runtime().object_tables.empty());
}

}  // namespace quest_section_test
