/*
 * Reads dialog records from raw bytes and checks what is left in memory: labels holding phrases,
 * phrases holding commands and a skip program, and commands owning their argument text. The
 * fixture wraps a byte string in a memory stream and passes it to the record, whose answer is the
 * number of bytes used or a negative value. A refused read must leave the record as it was, either
 * without labels or with the list loaded before. The remaining tests cover the argument buffer on
 * its own, the names of command types and the lookup that relies on stored order.
 */
#include "game/dialog_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "dialog_package/dialog_package.h"
#include "game/dialog_data_manager.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"

namespace {

using Texts = std::vector<std::string>;

// A record read straight from bytes; its file needs no package.
class DialogReadTest : public ::testing::Test {
protected:
    // A successful read returns the bytes consumed, so comparing the result with the input size
    // shows that nothing was left over. A refused one returns a negative value.
    int32_t read(const std::string& bytes) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return record.read(stream, "talk");
    }
    // Call this only after a successful read: labels() is null when nothing is loaded, and it is
    // not checked here.
    const DialogLabel& label(int32_t index) { return record.labels()->labels[index]; }

    // Made before the capture: its missing file is no concern here.
    X4DialogData record{"talk"};
    LogCapture log;
};

TEST(DialogCommand, ArgumentBufferIsZeroedAndOneLongerThanTheText) {
    struct Case {
        std::string text;
        // Expected buffer size: 0 for no text, otherwise the length plus one for the ending zero,
        // so "abcde" with 5 characters needs 6.
        uint32_t size;
    };
    for (const Case& c : {Case{"", 0}, Case{"abcde", 6}}) {
        DialogCommand command;
        command.set_argument(c.text.data(), static_cast<uint32_t>(c.text.size()));
        EXPECT_EQ(command.argument_size, c.size) << c.text;
        // An empty text gets no buffer at all, yet argument_text() still gives an empty string
        // that can be used without a null check.
        EXPECT_EQ(command.argument == nullptr, c.text.empty()) << c.text;
        EXPECT_EQ(std::string(command.argument_text()), c.text);
        if (command.argument) {
            EXPECT_EQ(command.argument[c.size - 1], '\0');
        }

        // Over a record without a text, a shorter and a longer one.
        for (const char* held : {"", "xy", "a much longer text"}) {
            DialogCommand copy;
            copy.set_argument(held, static_cast<uint32_t>(std::strlen(held)));
            copy.copy_from(command);
            EXPECT_EQ(std::string(copy.argument_text()), c.text) << held;
            EXPECT_EQ(copy.argument_size, c.size) << held;
            EXPECT_EQ(copy.argument == nullptr, c.text.empty()) << held;
            if (command.argument) {
                // The copy has a buffer of its own. If the two shared one, the two free_argument
                // calls below would release it twice.
                EXPECT_NE(copy.argument, command.argument);
            }
            copy.free_argument();
        }
        command.free_argument();
        EXPECT_EQ(command.argument, nullptr);
        EXPECT_EQ(command.argument_size, 0u);
    }
}

TEST(DialogCommand, NamesItsTypesInLogLines) {
    EXPECT_STREQ(dialog_command_name(kDialogCommandInvalid), "-- invalid command --");
    EXPECT_STREQ(dialog_command_name(kDialogCommandCamera), "camera");
    EXPECT_STREQ(dialog_command_name(kDialogCommandTeleport), "teleport");
    EXPECT_STREQ(dialog_command_name(kDialogCommandReset), "reset");
    // Numbers without a name give an empty string and not null, so a log line can print the result
    // unchecked.
    EXPECT_STREQ(dialog_command_name(14), "");
    EXPECT_STREQ(dialog_command_name(kDialogCommandDone), "");
    EXPECT_STREQ(dialog_command_name(-1), "");
}

TEST(DialogList, DestructorReportsLabelsNotReleased) {
    LogCapture log;
    {
        DialogList kept;
        ASSERT_TRUE(kept.labels.resize_exact(1));
        ASSERT_TRUE(kept.labels[0].phrases.resize_exact(1));
        ASSERT_TRUE(kept.labels[0].phrases[0].commands.resize_exact(1));
        // The argument gives the innermost level something allocated, so the list is destroyed
        // with text still held three levels down.
        kept.labels[0].phrases[0].commands[0].set_argument("cam", 3);
    }
    EXPECT_EQ(log.count("Release dialog before Destructor call"), 1u);
    {
        DialogList released;
        ASSERT_TRUE(released.labels.resize_exact(2));
        // With clear() called first the destructor stays silent, and the message count below
        // remains at the one from the first block.
        released.clear();
        EXPECT_EQ(released.labels.count(), 0);
        // The array's storage itself is gone, not just its count set to zero.
        EXPECT_EQ(released.labels.data(), nullptr);
    }
    EXPECT_EQ(log.count("Release dialog before Destructor call"), 1u);
}

TEST_F(DialogReadTest, ReadsLabelsPhrasesCommandsAndSkipPrograms) {
    const std::string bytes = dialog_file_bytes(sample_dialog_file());
    // The whole input is consumed, skip programs included.
    ASSERT_EQ(read(bytes), static_cast<int32_t>(bytes.size()));
    ASSERT_NE(record.labels(), nullptr);
    ASSERT_EQ(record.labels()->labels.count(), 2);
    EXPECT_EQ(label(0).name, "intro");
    const DialogLabel& meet = label(1);
    EXPECT_EQ(meet.name, "meet");
    ASSERT_EQ(meet.phrases.count(), 2);
    const DialogPhrase& first = meet.phrases[0];
    EXPECT_EQ(first.name, "pkg\\line01");
    EXPECT_FLOAT_EQ(first.delay, 0.5f);
    ASSERT_EQ(first.commands.count(), 2);
    EXPECT_EQ(first.commands[0].type, kDialogCommandVoice);
    EXPECT_EQ(first.commands[0].object, "hero");
    EXPECT_STREQ(first.commands[0].argument_text(), "pkg\\line01");
    // "pkg\line01" has 10 characters, and the ending zero makes 11.
    EXPECT_EQ(first.commands[0].argument_size, 11u);
    EXPECT_FLOAT_EQ(first.commands[1].delay, 0.25f);
    EXPECT_STREQ(first.commands[1].argument_text(), "wave");
    ASSERT_EQ(first.skip_commands.count(), 1);
    EXPECT_EQ(first.skip_commands[0].type, kDialogCommandStop);
    EXPECT_EQ(first.skip_commands[0].argument, nullptr);
    EXPECT_EQ(meet.phrases[1].commands[0].object, "");
    EXPECT_TRUE(log.texts().empty());

    // Releasing drops the list and the loaded flag together, so the record does not claim labels
    // it no longer has.
    record.release_data();
    EXPECT_EQ(record.labels(), nullptr);
    EXPECT_FALSE(record.entry.has(kResourceHeaderLoaded));
}

TEST_F(DialogReadTest, ArgumentLengthZeroHasNoTextAndFiveHasASixByteBuffer) {
    const std::string bytes = dialog_file_bytes(dialog_file({dialog_label(
        "a", {dialog_phrase("p", 0, {dialog_command(8, 0, "", ""), dialog_command(8, 0, "", "abcde")})})}));
    ASSERT_EQ(read(bytes), static_cast<int32_t>(bytes.size()));
    const DialogPhrase& phrase = label(0).phrases[0];
    EXPECT_EQ(phrase.commands[0].argument, nullptr);
    EXPECT_EQ(phrase.commands[0].argument_size, 0u);
    ASSERT_NE(phrase.commands[1].argument, nullptr);
    EXPECT_EQ(phrase.commands[1].argument_size, 6u);
    // Both strings are built with an explicit length of 6, so the ending zero is compared as well.
    EXPECT_EQ(std::string(phrase.commands[1].argument, 6), std::string("abcde\0", 6));
}

TEST_F(DialogReadTest, LabelCountZeroReadsAnEmptyList) {
    // The 4 bytes are the label count alone. A count of zero is valid input: the list exists and
    // is empty, where a refused file leaves it null.
    ASSERT_EQ(read(dialog_file_bytes(DialogFile())), 4);
    ASSERT_NE(record.labels(), nullptr);
    EXPECT_EQ(record.labels()->labels.count(), 0);
    EXPECT_EQ(find_by_name_sorted(*record.labels(), "meet"), nullptr);
}

TEST_F(DialogReadTest, LongestNamesFitTheirFields) {
    DialogFile file = sample_dialog_file();
    // 127 characters and the ending zero fill a 128-byte field exactly; the damaged files further
    // down show 128 characters being refused.
    file.labels[0].name = std::string(127, 'l');
    file.labels[0].phrases[0].name = std::string(127, 'p');
    file.labels[0].phrases[0].commands[0].object = std::string(127, 'o');
    const std::string bytes = dialog_file_bytes(file);
    ASSERT_EQ(read(bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(label(0).name.str(), std::string(127, 'l'));
    EXPECT_EQ(label(0).phrases[0].name.str(), std::string(127, 'p'));
    EXPECT_EQ(label(0).phrases[0].commands[0].object.str(), std::string(127, 'o'));
}

TEST_F(DialogReadTest, FileCutInTheSecondLabelKeepsNothing) {
    // The first label is complete in these bytes, but it is not kept either: a file is taken whole
    // or not at all.
    EXPECT_LT(read(dialog_cut_in_second_label()), 0);
    EXPECT_EQ(record.labels(), nullptr);
    EXPECT_EQ(log.texts(), (Texts{"Can't read dialog DATA", "Can't read dialog [talk]"}));
}

TEST_F(DialogReadTest, EveryCutOfAFileIsRefused) {
    const std::string bytes = dialog_file_bytes(sample_dialog_file());
    // The cuts start at zero bytes, where even the label count is missing, and end one byte short
    // of the full file. One record takes them in turn, so a partial list left by any of them would
    // show.
    for (size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_LT(read(bytes.substr(0, size)), 0) << size;
        EXPECT_EQ(record.labels(), nullptr) << size;
    }
}

// Names over their 128-byte fields and counts beyond the file are refused
// before anything is sized, with a line that says what was wrong.
TEST_F(DialogReadTest, DamagedFilesAreRefusedWithMessages) {
    // The entries pair by position with damaged_dialog_files(), and the names are compared in the
    // loop so that a changed order is noticed. An empty message means that no specific line is
    // expected.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"cut in the second label", ""},
        {"label name of 200 bytes", "Can't read dialog label name: length 200 is over 127"},
        {"phrase name of 128 bytes", "Can't read dialog phrase name: length 128 is over 127"},
        {"object name of 300 bytes", "Can't read dialog object name: length 300 is over 127"},
        {"object length beyond the file", "Can't read dialog object name: length 65535 is over 127"},
        {"argument length beyond the file", "Can't read dialog command argument of 65535 bytes"},
        {"huge label count", "Can't read dialog label count 2147483647"},
        {"huge phrase count", "Can't read dialog phrase count 268435456"},
        {"huge command count", "Can't read dialog command count 2147483647"},
        {"huge skip count", "Can't read dialog skip command count 16777216"},
        {"negative phrase count", "Can't read dialog phrase count -1"},
    };
    const std::vector<DamagedDialogFile> files = damaged_dialog_files();
    ASSERT_EQ(files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].what);
        ASSERT_EQ(expected[i].first, files[i].what);
        // A capture for each file, so the line counts below start from nothing.
        LogCapture damaged_log;
        EXPECT_LT(read(files[i].bytes), 0);
        EXPECT_EQ(record.labels(), nullptr);
        const Texts texts = damaged_log.texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], "Can't read dialog DATA");
        EXPECT_EQ(texts.back(), "Can't read dialog [talk]");
        // Where a specific reason is expected it comes first, followed by the two general lines,
        // three in total.
        if (!expected[i].second.empty()) {
            ASSERT_EQ(texts.size(), 3u);
            // Searching from position 0 and expecting 0 compares only the beginning, because the
            // logged line may go on, for instance with the bytes left.
            EXPECT_EQ(texts[0].rfind(expected[i].second, 0), 0u) << texts[0];
        }
    }
}

// A label count is bounded by the smallest label in the file, 5 bytes, while
// a label takes far more in memory: the labels are made as they are read.
TEST_F(DialogReadTest, LabelsClaimedByADamagedFileCostLittleBeforeItIsRefused) {
    // 8 MiB of filler divided by 5 gives a claim of 1677721 labels, which the file size alone
    // cannot disprove. With a 128-byte name in each, that many labels would take over 200 MiB.
    constexpr int32_t kFiller = 8 << 20;
    const std::string bytes = ByteWriter().u32(kFiller / 5).bytes(std::string(kFiller, '\xFF')).str();
    // The limit is 48 MiB, far below what the claimed labels need. The first label's phrase count
    // is read from four 0xFF bytes as -1 and refused, which leaves the filler less 4 bytes, as the
    // message says.
    EXPECT_TRUE(refused_within_address_space(
        int64_t{48} << 20, [this, &bytes]() { return read(bytes) >= 0; },
        {"Can't read dialog phrase count -1: " + std::to_string(kFiller - 4) + " bytes left",
         "Can't read dialog DATA", "Can't read dialog [talk]"}));
}

TEST_F(DialogReadTest, FailedReadKeepsTheLabelsAlreadyLoaded) {
    const std::string bytes = dialog_file_bytes(sample_dialog_file());
    ASSERT_GT(read(bytes), 0);
    // The second read fails halfway, and the two labels from the first are still there: a new list
    // takes the old one's place only once it is complete.
    EXPECT_LT(read(dialog_cut_in_second_label()), 0);
    ASSERT_NE(record.labels(), nullptr);
    EXPECT_EQ(record.labels()->labels.count(), 2);
}

TEST_F(DialogReadTest, LookupsBisectTheStoredOrder) {
    struct Case {
        std::vector<std::string> stored;
        bool finds_a;
        bool finds_b;
    };
    // The file's order is used as it stands. With "b" stored before "a", a search for "a" meets
    // "b", goes on in the part before it and finds nothing there, although "a" is in the list.
    // Writers therefore have to store labels sorted.
    for (const Case& c : {Case{{"a", "b"}, true, true}, Case{{"b", "a"}, false, true}}) {
        DialogFile file;
        for (const std::string& name : c.stored) file.labels.push_back(dialog_label(name, {}));
        // Each successful read replaces the list from the round before.
        ASSERT_GT(read(dialog_file_bytes(file)), 0);
        const DialogList& list = *record.labels();
        EXPECT_EQ(find_by_name_sorted(list, "a") != nullptr, c.finds_a) << c.stored[0];
        EXPECT_EQ(find_by_name_sorted(list, "b") != nullptr, c.finds_b) << c.stored[0];
        // The comparison is exact in case; split_dialog_label does the lower-casing before a name
        // gets here.
        EXPECT_EQ(find_by_name_sorted(list, "B"), nullptr);
        EXPECT_EQ(find_by_name_sorted(list, nullptr), nullptr);
    }
}

}  // namespace
