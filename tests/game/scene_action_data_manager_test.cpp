/*
 * Exercises the manager that hands out screen action records by name, together with the records
 * and the states made from them. The fixture packs one good and one damaged ".as" file; the tests
 * ask for records, load their headers, and push and pop states. Many checks compare the whole log,
 * so an extra or missing message fails a test just as a wrong result does. Export has to give the
 * packed bytes back, while compiling reads its text source and then fails at the write.
 */
#include "game/scene_action_data_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "game/screen_action_state.h"
#include "screen_action_package/screen_action_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace scene_action_data_manager_test {

namespace {

using Texts = std::vector<std::string>;

// The size is passed along with the pointer because the data is binary: a string built from the
// pointer alone would end at the first zero byte.
std::string written_bytes(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The package holds "room" (the sample) and "broken" (a damaged file).
class SceneActionDataManagerTest : public ResourceContentTest {
protected:
    // Both files have to be added before build() makes the package. If the build fails, the
    // assertion ends the setup and gtest skips the test body.
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".as", "room", screen_action_file_bytes(sample_screen_action_file()));
        add(".as", "broken", damaged_screen_action_files()[0].bytes);
        ASSERT_TRUE(build());
    }
    // Releases the records while the base fixture's content is still up, so the order mirrors
    // SetUp.
    void TearDown() override {
        manager.release();
        ResourceContentTest::TearDown();
    }

    // Members are destroyed in reverse order: installed goes first, while the manager it points to
    // still exists, and log goes last and outlives both.
    LogCapture log;
    SceneActionDataManager manager;
    ScopedInstance<SceneActionDataManager> installed{&manager};
};

}  // namespace

TEST(SceneActionDataManagerSlots, DescribeTheScreenActionDatabase) {
    SceneActionDataManager manager;
    EXPECT_STREQ(manager.source_extension(), ".txt");
    EXPECT_STREQ(manager.compiled_extension(), ".as");
    EXPECT_EQ(manager.source_folder(), 46);
    EXPECT_STREQ(manager.title(), "Screen actions data");
    EXPECT_STREQ(manager.package_mask(), "");
    EXPECT_STREQ(manager.extra_text(), "");
    EXPECT_EQ(manager.extra_number(), 0);
    EXPECT_TRUE(manager.extra_flag());
    EXPECT_TRUE(manager.initialize());
    EXPECT_EQ(manager.count(), 0);
    MemoryStream stream;
    // This test uses no fixture and builds no package, so the read gives -1, the failure result,
    // instead of a size.
    EXPECT_EQ(manager.read_resource(stream, "room", 0), -1);
}

TEST_F(SceneActionDataManagerTest, RecordsAreMadeOnceSortedAndReadOnFirstNeed) {
    X4SceneActionData* room = manager.get_data("room");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(manager.get_data("room"), room);
    manager.get_data("broken");
    // Records are kept in name order, not in order of request: "broken" was asked for second and
    // still stands at index 0.
    EXPECT_EQ(manager.item(0), manager.get_data("broken"));
    // get_data makes the record without its screens; the pointer stays null until load_header
    // reads them.
    EXPECT_EQ(room->screens(), nullptr);
    ASSERT_TRUE(room->load_header());
    ASSERT_NE(room->screens(), nullptr);
    EXPECT_EQ(room->screens()->screens.size(), 2u);
    // Loading again is refused and logged, so a caller can't use load_header to refresh a record
    // that already has its screens.
    EXPECT_FALSE(room->load_header());
    EXPECT_EQ(log.texts(), (Texts{"Can't twice load actions data [room] header resource: Already in RAM"}));
    manager.release();
    EXPECT_EQ(manager.count(), 0);
}

// The record is built directly, not through get_data, so the test owns it and reset() deletes it
// with its screens still loaded.
TEST_F(SceneActionDataManagerTest, RecordDeletedWithItsScreensReportsNothing) {
    auto record = std::make_unique<X4SceneActionData>("room");
    ASSERT_TRUE(record->load_header());
    record.reset();
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(SceneActionDataManagerTest, DamagedFileFailsWholeAndOnce) {
    X4SceneActionData* broken = manager.get_data("broken");
    EXPECT_FALSE(broken->load_header());
    EXPECT_EQ(broken->screens(), nullptr);
    EXPECT_TRUE(broken->entry.has(kResourceUnavailable));
    // The second attempt fails too but adds no message: after both calls the log holds a single
    // pair of lines, the reader's reason and the record's failure.
    EXPECT_FALSE(broken->load_header());
    EXPECT_EQ(log.texts(), (Texts{"Can't read screen actions screen name: length 128 is over 127",
                                  "Fail read actions data [broken] header"}));
}

// A name without a file still gives a usable record. Its states start with the plain defaults, and
// all the calls on it together log two lines, one of them a warning.
TEST_F(SceneActionDataManagerTest, MissingFileMakesAnInvalidRecordThatStillMakesStates) {
    X4SceneActionData* ghost = manager.get_data("ghost");
    std::unique_ptr<ScreenActionState> state(ghost->create_instance(nullptr));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->data, ghost);
    EXPECT_EQ(state->flags, 0u);
    EXPECT_EQ(state->cursor_id, 0);
    EXPECT_EQ(state->reserved[0], -1);
    EXPECT_EQ(state->reserved[1], -1);
    EXPECT_TRUE(state->selected.empty());
    EXPECT_FALSE(ghost->load_header());
    EXPECT_EQ(log.texts(),
              (Texts{"Fail while create actions data [ghost]: Resource file [ghost.as] not found",
                     "Can't create screen actions resources [ghost]"}));
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), 1u);

    // A state of a record whose file exists adds no message, so the count stays at the two lines
    // logged for "ghost".
    std::unique_ptr<ScreenActionState> valid(manager.get_data("room")->create_instance(nullptr));
    EXPECT_EQ(log.texts().size(), 2u);
}

TEST_F(SceneActionDataManagerTest, PushesAndPopsStates) {
    X4SceneActionData* room = manager.get_data("room");
    std::unique_ptr<ScreenActionState> first(room->create_instance(nullptr));
    std::unique_ptr<ScreenActionState> second(room->create_instance(nullptr));
    // Nothing has been pushed yet, so the pop fails on the missing kPushed mark and logs the first
    // of the three expected lines.
    EXPECT_FALSE(room->pop_instance(*first));
    ASSERT_TRUE(room->push_instance(*first));
    ASSERT_TRUE(room->push_instance(*second));
    EXPECT_EQ(first->flags, ScreenActionState::kPushed);
    // States needn't be popped in reverse order: first leaves from under second, and second moves
    // up to index 0.
    ASSERT_TRUE(room->pop_instance(*first));
    EXPECT_EQ(first->flags, 0u);
    ASSERT_EQ(room->references.count(), 1);
    EXPECT_EQ(room->references.at(0), second.get());
    // Marked pushed but not listed: it stays marked.
    first->flags |= ScreenActionState::kPushed;
    // The mark alone gets past the "push first" check, but the state isn't in the references list.
    // The pop logs two more lines and leaves the mark set.
    EXPECT_FALSE(room->pop_instance(*first));
    EXPECT_TRUE(first->pushed());
    EXPECT_EQ(log.texts(), (Texts{"Can't pop actions data [room]: push first",
                                  "Can't delete actions [room] from actions data references list [room]",
                                  "Can't pop actions data instance from actions resources repository"}));
    ASSERT_TRUE(room->pop_instance(*second));
    EXPECT_EQ(room->references.count(), 0);
}

TEST_F(SceneActionDataManagerTest, ExportsTheCompiledLayout) {
    MemoryStream stream;
    const std::string bytes = screen_action_file_bytes(sample_screen_action_file());
    EXPECT_EQ(manager.export_resource(stream, "room"), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(written_bytes(stream), bytes);
    // A failed export gives -1 and leaves the stream empty, so no partial data comes out for an
    // unknown name.
    MemoryStream none;
    EXPECT_EQ(manager.export_resource(none, "ghost"), -1);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(log.texts().back(), "Can't export to file screen actions resource [ghost]");
}

TEST_F(SceneActionDataManagerTest, CompilingImportsButNeverWrites) {
    // The appended line makes the importer report twice: "bad" is neither the [grid] that would
    // open another action nor the [screen] that would open another screen. Neither message stops
    // the compile, which goes on to the write and fails there.
    write_file("room.txt", screen_action_text(sample_screen_action_file()) + "bad line\r\n");
    const std::string source = os_path("room.txt");
    const std::string destination = os_path("room.as");
    EXPECT_FALSE(manager.compile(source.c_str(), destination.c_str(), "room"));
    EXPECT_FALSE(exists("room.as"));
    EXPECT_EQ(log.texts(),
              (Texts{"[" + source + "] line 809: readValidData: Expected [grid] field, but found [bad].",
                     "[" + source + "] line 809: readValidData: Expected [screen] field, but found [bad].",
                     "Stream save not possible in release exe",
                     "Failed while write actions to file [" + destination + "]"}));

    // The one-path form compiles beside the source.
    EXPECT_FALSE(manager.compile(source.c_str()));
    EXPECT_EQ(log.texts().back(), "Failed while write actions to file [" + destination + "]");
    EXPECT_FALSE(exists("room.as"));

    const std::string missing = os_path("none.txt");
    // Here the source can't be opened, so the last message names the source path and not the
    // destination.
    EXPECT_FALSE(manager.compile(missing.c_str(), destination.c_str(), "none"));
    EXPECT_EQ(log.texts().back(), "Can't open actions source file [" + missing + "]");
}

}  // namespace scene_action_data_manager_test
