/*
 * Checks how a folder of save pictures becomes a list: which files are taken, in which order and
 * under which names, and what is logged about the others. Each test writes files with write times
 * counted back from one fixed moment, lists the folder and reads the entries. A file can be listed
 * and still fail later, when its header and picture are loaded, so that step is tested by itself
 * in a child process with limited memory.
 */
#include "app/save/save_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/file.h"
#include "support/cpu_time.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/save_file_bytes.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

// A save folder whose files the test writes with chosen write times.
class SaveListTest : public TempFolderTest {
protected:
    void SetUp() override {
        // The base makes the temporary folder, so it has to run before a path inside it is used.
        TempFolderTest::SetUp();
        std::filesystem::create_directories(os_path("save"));
        // One moment for the whole test makes equal ages give exactly equal times, and a day back
        // keeps every file in the past.
        moment = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    }

    // A valid save, written `age` seconds before a fixed moment.
    void save(const std::string& file_name, int age, const std::u16string& name = std::u16string()) {
        // The footer tag is written only along with a name; without it the listing has to fall
        // back on the file name.
        write(file_name, save_file_bytes(1100, 10, name.empty() ? 0 : kSaveFooterTag, name), age);
    }

    void write(const std::string& file_name, const std::string& bytes, int age) {
        write_file("save/" + file_name, bytes);
        // Has to come after the writing, which sets the file's time to now.
        std::filesystem::last_write_time(os_path("save/" + file_name), moment - std::chrono::seconds(age));
    }

    std::string save_folder() const { return engine_path("save"); }

    Texts names() const {
        Texts result;
        for (int32_t i = 0; i < list.count(); ++i) result.push_back(list.at(i)->name);
        return result;
    }

    std::filesystem::file_time_type moment;
    SaveList list;
    LogCapture log;
};

}  // namespace

TEST_F(SaveListTest, ValidSavesAreListedOldestFirstUnderTheirFooterNames) {
    // Written newest first, so the expected order cannot come from the order of creation.
    save("newest.jpg", 10, u"Newest");
    save("oldest.jpg", 300, u"Oldest");
    save("middle.jpg", 100);

    ASSERT_TRUE(list_save_games(list, save_folder().c_str()));

    EXPECT_EQ(names(), (Texts{"oldest", "middle", "newest"}));
    EXPECT_EQ(list.at(0)->header.display_name, u"Oldest");
    // Without the footer tag the file name stands for the display name.
    EXPECT_EQ(list.at(1)->header.display_name, u"middle");
    EXPECT_EQ(list.at(0)->path, save_folder() + "\\oldest.jpg");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(SaveListTest, EqualTimesAreOrderedByName) {
    // With equal ages only the name can decide, and the files are not written in alphabetical
    // order.
    save("b.jpg", 50);
    save("c.jpg", 50);
    save("a.jpg", 50);

    list_save_games(list, save_folder().c_str());

    EXPECT_EQ(names(), (Texts{"a", "b", "c"}));
}

TEST_F(SaveListTest, NamesDifferingOnlyInCaseGiveOneEntryThatIsTheNewestFile) {
    // Needs a file system that tells case apart. Save1.JPG is 20 seconds old and beats save1.jpg
    // at 30. The other pair is equally old, so the name decides and SAVE2 wins, capitals sorting
    // before small letters. At 40 seconds it also stands before Save1.
    save("Save1.JPG", 20);
    save("save1.jpg", 30);
    save("SAVE2.jpg", 40);
    save("save2.jpg", 40);

    list_save_games(list, save_folder().c_str());

    EXPECT_EQ(names(), (Texts{"SAVE2", "Save1"}));
    EXPECT_EQ(list.at(1)->path, save_folder() + "\\Save1.JPG");
}

TEST_F(SaveListTest, FilesWhoseNamesNoSaveCanHaveAreLoggedAndLeftOut) {
    save(".hidden.jpg", 20);
    save("good.jpg", 20);

    list_save_games(list, save_folder().c_str());

    EXPECT_EQ(names(), (Texts{"good"}));
    EXPECT_EQ(log.texts(),
              (Texts{"Ignore save file [" + save_folder() + "\\.hidden.jpg]: it begins with a dot"}));
}

TEST_F(SaveListTest, BrokenSaveIsReportedAndLeftOut) {
    // A plain picture without the save trailer.
    write("photo.jpg", std::string(2000, 'x'), 5);
    save("good.jpg", 5);

    list_save_games(list, save_folder().c_str());

    EXPECT_EQ(names(), (Texts{"good"}));
    EXPECT_EQ(log.texts(), (Texts{"Ignore broken save file [" + save_folder() + "\\photo.jpg]"}));
    // Leaving a file out of the list must not delete it.
    EXPECT_TRUE(exists("save/photo.jpg"));
}

// The save menu reads each listed save's picture; one that claims gigabytes or
// ends early makes its header unreadable at once, in a child process that
// could not have allocated what the picture claims.
TEST_F(SaveListTest, SaveWhosePictureIsRefusedIsReportedQuicklyWithoutAllocatingIt) {
    for (const BadPicture& picture : bad_pictures()) {
        SCOPED_TRACE(picture.what);
        // Keeps the file small, so that any large allocation can come only from what the picture
        // claims.
        ASSERT_LT(picture.bytes.size(), 1000u);
        std::string bytes = save_file_bytes(1174, static_cast<uint32_t>(picture.bytes.size()));
        // Replaces as many bytes as it puts in, so whatever follows the picture stays at its
        // offset.
        bytes.replace(0, picture.bytes.size(), picture.bytes);
        write("pictured.jpg", bytes, 5);
        list.clear();
        ASSERT_TRUE(list_save_games(list, save_folder().c_str()));
        // Listing does not look into the picture, so the file is still accepted here and the
        // refusal is left to load_save_header.
        ASSERT_EQ(list.count(), 1);
        SaveListEntry& entry = *list.at(0);

        // The limit is 64 MiB, 67108864 bytes. The child has only its returned bool to answer
        // with, so it checks everything itself and prints its log when the result is wrong.
        EXPECT_TRUE(runs_within_address_space(int64_t{64} << 20, [&entry, &picture]() {
            LogCapture log;
            // Processor time of this thread, not time on the clock, so a busy machine does not
            // make the check fail.
            const double start = thread_cpu_seconds();
            const bool loaded = load_save_header(entry, 2);
            const double elapsed = thread_cpu_seconds() - start;
            const bool refused =
                !loaded &&
                log.texts() == Texts{picture.refusal, "Can't read save file header [" + entry.path + "]"} &&
                elapsed < 1.0;
            if (!refused) {
                for (const std::string& text : log.texts())
                    std::fprintf(stderr, "logged: %s\n", text.c_str());
            }
            return refused;
        }));
    }
}

TEST_F(SaveListTest, FolderWithoutPicturesGivesFalse) {
    write_file("save/notes.txt", "text");
    // The result tells whether any name matched, not whether a save was found, so this folder
    // alone is enough for true with an empty list.
    std::filesystem::create_directories(os_path("save/folder.jpg"));

    EXPECT_FALSE(list_save_games(list, engine_path("missing").c_str()));
    // A folder named like a picture is a match, though not a save.
    EXPECT_TRUE(list_save_games(list, save_folder().c_str()));
    EXPECT_EQ(list.count(), 0);
}

TEST_F(SaveListTest, DateAndTimeTextsFollowTheLocalClock) {
    save("dated.jpg", 0);
    list_save_games(list, save_folder().c_str());
    ASSERT_EQ(list.count(), 1);

    // 2026-12-12 12:00 UTC as a file time: the date is the same in every
    // time zone within eleven hours.
    const uint64_t ticks = (1797076800ULL + 11644473600ULL) * 10000000ULL;
    SaveListEntry& entry = *list.at(0);
    ASSERT_TRUE(
        format_save_file_time(entry, {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)}));

    EXPECT_EQ(entry.date_text, u"Saturday 12 December 2026");
    // The hour depends on the local time zone and is not checked; the minutes are 00 wherever the
    // zone is whole hours away from UTC.
    ASSERT_EQ(entry.time_text.size(), 5u);
    EXPECT_EQ(entry.time_text[2], u':');
    EXPECT_EQ(entry.time_text.substr(3), u"00");
}

TEST_F(SaveListTest, ClearingFreesEveryEntry) {
    save("one.jpg", 1);
    save("two.jpg", 2);
    list_save_games(list, save_folder().c_str());
    ASSERT_EQ(list.count(), 2);

    list.clear();

    EXPECT_EQ(list.count(), 0);
    // An index past the end gives null, so a caller can ask without checking the count first.
    EXPECT_EQ(list.at(0), nullptr);
}
