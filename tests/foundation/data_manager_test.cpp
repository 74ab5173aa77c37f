/*
 * Drives the generic initialisation of data managers against packages built for each test. A test
 * stages files with add(), calls build(), then initialises a RecordingManager, which notes the
 * streams handed to it. Depending on the manager's descriptor, either the compiled resources of
 * its extension are read one by one, going on past failures, or one named single file is read
 * under a mask and must succeed. The last tests cover the descriptor lookup and the naming of
 * compiled files.
 */
#include "core/foundation/data_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/foundation/data_stream.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

// Takes everything from the current position to the end, leaving the stream used up. A stream with
// nothing left gives an empty text without a read.
std::string remaining_text(DataStream& stream) {
    std::string text(static_cast<size_t>(stream.remaining()), '\0');
    if (!text.empty()) stream.read(&text[0], static_cast<int32_t>(text.size()));
    return text;
}

// A manager with the generic initialisation that notes what it was given.
// A resource or single file whose text is "bad" fails to read.
class RecordingManager : public DescribedDataManager {
public:
    // The name must be one the descriptor lookup knows: it returns null for others, and the result
    // is dereferenced here unchecked.
    explicit RecordingManager(const char* manager)
        : DescribedDataManager(*find_data_manager_descriptor(manager)) {}

    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override {
        const std::string text = remaining_text(stream);
        // Noted before the result is decided, so a refused resource still appears in the list. A
        // resource missing from the list was never handed over.
        resources.push_back(std::string(name) + "=" + text + " flags " + std::to_string(flags));
        return text == "bad" ? -1 : 0;
    }
    int32_t read_single_file(DataStream& stream, const char* name, uint32_t flags) override {
        const std::string text = remaining_text(stream);
        single_files.push_back(std::string(name) + "=" + text + " flags " + std::to_string(flags));
        // A negative result means failure; success returns the number of bytes taken, whereas
        // read_resource returns 0.
        return text == "bad" ? -1 : static_cast<int32_t>(text.size());
    }
    bool compile(const char* /*source_path*/) override { return false; }
    // Names the base class explicitly, so that the generic initialisation runs whatever the class
    // in between defines.
    bool initialize() override { return DataManager::initialize(); }
    void release() override {}

    Texts resources;
    Texts single_files;
};

class DataManagerTest : public ResourceContentTest {
protected:
    LogCapture log;
};

}  // namespace

TEST_F(DataManagerTest, GenericInitializationReadsEveryCompiledResource) {
    add(".quest", "intro", "intro bytes");
    add(".quest", "finale", "finale bytes");
    add(".dlg", "intro", "not a quest");
    ASSERT_TRUE(build());
    RecordingManager quests("QuestDataManager");
    EXPECT_TRUE(quests.initialize());
    // The expected order is by name, not by adding: "finale" comes first although "intro" was
    // added before it. The dialog that shares the name "intro" is left out by its extension.
    EXPECT_EQ(quests.resources, (Texts{"finale=finale bytes flags 0", "intro=intro bytes flags 0"}));
    EXPECT_TRUE(log.texts().empty());
}

// Two kinds of failure are mixed in between good files: "b_bad" loads but is refused by
// read_resource, while "c_broken" fails before it reaches the manager. Neither stops the files
// after it, yet the overall result is false.
TEST_F(DataManagerTest, GenericInitializationGoesOnPastBadFiles) {
    add(".quest", "a_good", "a");
    add(".quest", "b_bad", "bad");
    add(".quest", "c_broken", "unreadable once damaged");
    add(".quest", "d_good", "d");
    writer.set_part_hook([](PackageWriter::PartImage& image) {
        for (const PackageWriter::EntryLayout& entry : image.entries) {
            if (entry.name != "c_broken") continue;
            // Garbage in place of the compressed bytes after the block header.
            const size_t payload = static_cast<size_t>(entry.offset) + 9;
            // The replacement has the same length as the bytes it covers, so the other entries
            // keep their offsets. The entry must be at least 9 bytes long, or the unsigned
            // subtraction would wrap around.
            image.bytes.replace(payload, static_cast<size_t>(entry.size) - 9,
                                std::string(static_cast<size_t>(entry.size) - 9, '\xff'));
        }
    });
    ASSERT_TRUE(build());
    RecordingManager quests("QuestDataManager");
    EXPECT_FALSE(quests.initialize());
    EXPECT_EQ(quests.resources, (Texts{"a_good=a flags 0", "b_bad=bad flags 0", "d_good=d flags 0"}));
    // The package database says why the broken file did not load; the manager names it.
    EXPECT_TRUE(log.contains("Can't read resource [b_bad] data"));
    EXPECT_TRUE(log.contains("Skip resource [c_broken]"));
}

// Having nothing to read differs from failing to read: a package without quests initialises
// silently, whereas a missing single file is an error.
TEST_F(DataManagerTest, NoCompiledFilesIsASuccess) {
    add(".dlg", "intro", "not a quest");
    ASSERT_TRUE(build());
    RecordingManager quests("QuestDataManager");
    EXPECT_TRUE(quests.initialize());
    EXPECT_TRUE(quests.resources.empty());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(DataManagerTest, VariableStoresReadTheirSingleFileUnderTheirMask) {
    add(".ptxt4", "globals", "global values", "var");
    add(".ptxt4", "locale", "locale values", "loc");
    // Compiled resources of the same stores are not read when a single file is named.
    add(".txt4", "other", "ignored", "var");
    ASSERT_TRUE(build());
    // Each store is paired with the one line it must record. The other store's file has the same
    // extension, so the name and mask have to pick the right one.
    const std::pair<const char*, const char*> cases[] = {{"ScriptGlobals", "globals=global values flags 0"},
                                                         {"ScriptLocales", "locale=locale values flags 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        RecordingManager store(c.first);
        EXPECT_TRUE(store.initialize());
        EXPECT_EQ(store.single_files, Texts{c.second});
        EXPECT_TRUE(store.resources.empty());
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(DataManagerTest, MissingSingleFileFailsTheInitialization) {
    // The file is there, but under another store's mask.
    add(".ptxt4", "globals", "global values", "loc");
    ASSERT_TRUE(build());
    struct Case {
        const char* manager;
        Texts lines;
    };
    // The lines run from the inside out: the failed lookup with its mask, the package that
    // expected the file, then the initialisation that gave up. "globals" exists under the mask
    // "loc" only, while "locale" does not exist at all.
    const Case cases[] = {
        {"ScriptGlobals",
         {"\t\tFailed load resource [globals.ptxt4] with mask [var]: NOT FOUND",
          "Expected single file data for package [Game global variables data]",
          "Can't initialize Game global variables data from single file"}},
        {"ScriptLocales",
         {"\t\tFailed load resource [locale.ptxt4] with mask [loc]: NOT FOUND",
          "Expected single file data for package [Game locales variables data]",
          "Can't initialize Game locales variables data from single file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manager);
        // Both cases share one log, and the comparison is with its whole content, so the lines of
        // the first must go before the second runs.
        log.logger().clear();
        RecordingManager store(c.manager);
        EXPECT_FALSE(store.initialize());
        EXPECT_EQ(log.texts(), c.lines);
    }
}

// Here the file is found and handed over, but read_single_file returns -1. The message therefore
// gives the path, without an extension, instead of NOT FOUND.
TEST_F(DataManagerTest, UnreadableSingleFileNamesItsPath) {
    add(".ptxt4", "globals", "bad", "var");
    ASSERT_TRUE(build());
    RecordingManager store("ScriptGlobals");
    EXPECT_FALSE(store.initialize());
    EXPECT_EQ(store.single_files, Texts{"globals=bad flags 0"});
    EXPECT_EQ(
        log.texts(),
        (Texts{
            "Can't read single file data from package [Game global variables data](file [package\\globals])",
            "Can't initialize Game global variables data from single file"}));
}

TEST_F(DataManagerTest, DescriptorsAreFoundByManagerName) {
    ASSERT_NE(find_data_manager_descriptor("DialogDataManager"), nullptr);
    RecordingManager manager("DialogDataManager");
    EXPECT_STREQ(manager.title(), "Game dialogs data");
    EXPECT_STREQ(manager.extra_text(), "@");
    EXPECT_EQ(find_data_manager_descriptor("NoSuchManager"), nullptr);
    EXPECT_EQ(find_data_manager_descriptor(nullptr), nullptr);
}

// The name is what lies between the last separator of either kind and the last dot after it; the
// destination is the source with that extension replaced. So "harbour.old.xls" gives the name
// "harbour.old" and the file "harbour.old.rain". Without an extension the new one is appended, and
// a null source counts as an empty path.
TEST(CompileTarget, NamesTheRecordAfterTheFileAndPutsTheCompiledFileBesideIt) {
    const struct {
        const char* source;
        const char* name;
        const char* destination;
    } cases[] = {
        {"Z:\\work\\rain\\harbour.xls", "harbour", "Z:\\work\\rain\\harbour.rain"},
        {"/work/rain/harbour.xls", "harbour", "/work/rain/harbour.rain"},
        {"harbour", "harbour", "harbour.rain"},
        // A dot in a folder's name is not the file's extension.
        {"/work/v1.2/harbour", "harbour", "/work/v1.2/harbour.rain"},
        {"/work/rain/harbour.old.xls", "harbour.old", "/work/rain/harbour.old.rain"},
        {nullptr, "", ".rain"},
    };
    for (const auto& c : cases) {
        const CompileTarget target = compile_target(c.source, ".rain");
        EXPECT_EQ(target.name, c.name) << (c.source ? c.source : "null");
        EXPECT_EQ(target.destination, c.destination) << (c.source ? c.source : "null");
    }
}
