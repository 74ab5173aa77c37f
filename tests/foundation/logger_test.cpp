/*
 * Exercises the logger from the log_* calls to the entries it stores and the file it writes. The
 * LoggerFile tests install a logger and a paths table rooted in a temporary folder, log some
 * lines, and compare the file, its time stamps masked, with a header followed by the expected
 * lines. Entries logged while writing is off wait in the list until it is turned on. The Logger
 * tests look at the stored entries instead: how long a text may be, where its memory stays, and
 * what other threads see. The last tests cover the exception text of ms_assert and its macro.
 */
#include "core/foundation/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/string_utils.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

const char* const kLogName = "Bellcrane/local/log/game.log";
const char* const kStamp = "YYYY-MM-DD hh-mm-ss";

// Replaces every time stamp by kStamp.
std::string mask_stamps(std::string text) {
    // A 0 in the shape stands for a digit and the other characters for themselves. kStamp has the
    // same 19 characters, so a replacement shifts nothing after it, and its letters can't match
    // the shape again as the scan goes on.
    const std::string shape = "0000-00-00 00-00-00";
    for (size_t at = 0; at + shape.size() <= text.size(); ++at) {
        bool stamp = true;
        for (size_t k = 0; k < shape.size() && stamp; ++k) {
            char c = text[at + k];
            stamp = shape[k] == '0' ? (c >= '0' && c <= '9') : c == shape[k];
        }
        if (stamp) text.replace(at, shape.size(), kStamp);
    }
    return text;
}

// One line as the file holds it: stamp, label, text and a two-character line end.
std::string line(const char* label, const std::string& text) {
    return std::string(kStamp) + " " + label + " " + text + "\r\n";
}

// The labels are padded to one width of 11 characters, so the texts start in the same column.
const char* const kInfo = " Info     |";
const char* const kWarning = " Warning  |";
const char* const kError = " Error    |";
const char* const kSysError = " SysError |";

}  // namespace

// A logger and a paths table of their own, installed for the test, with the
// per-user folder in the test's folder.
class LoggerFile : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        logger_ = std::make_unique<Logger>();
        paths_ = std::make_unique<GamePaths>();
        // The three paths together lead to kLogName: the per-user folder is the test's folder,
        // "local" the folder inside Bellcrane and "game" the log file's base name. They are set
        // before a test enables the logger, as the file can't be opened without them.
        paths_->set(GamePaths::kExecutableName, "game");
        paths_->set(GamePaths::kAppDataFolder, engine_path().c_str());
        paths_->set(GamePaths::kLocalFolderName, "local");
        installed_logger_.emplace(logger_.get());
        installed_paths_.emplace(paths_.get());
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the installations end before the logger they point to is
        // destroyed, and the logger, which closes its file as it goes, is gone before the base
        // class takes its turn.
        installed_paths_.reset();
        installed_logger_.reset();
        logger_.reset();
        TempFolderTest::TearDown();
    }

    // The path is the full one, and two empty lines follow it. It stands once at the head of the
    // file, however many entries come after.
    std::string header() const { return "Source from [" + engine_path(kLogName) + "]\r\n\r\n\r\n"; }
    std::string log_file() const { return mask_stamps(read_file(kLogName)); }

    std::unique_ptr<Logger> logger_;
    std::unique_ptr<GamePaths> paths_;

private:
    // Optional, so that SetUp can install once the objects exist and TearDown can choose the order
    // in which the installations end.
    std::optional<ScopedInstance<Logger>> installed_logger_;
    std::optional<ScopedInstance<GamePaths>> installed_paths_;
};

TEST_F(LoggerFile, LogPathIsTheLogFolderOfThePerUserFolder) {
    EXPECT_EQ(std::string(paths_->get(GamePaths::kLogFile)), engine_path(kLogName));
}

TEST_F(LoggerFile, EntriesBeforeEnablingAreWrittenLaterWithTheirOwnTimes) {
    log_message("first %i", 1);
    log_system("second");
    // A waiting entry does not even create the file.
    EXPECT_FALSE(exists(kLogName));
    // The clock cannot be set, so the waiting entry is dated back instead.
    platform::LocalTime& time = const_cast<platform::LocalTime&>(logger_->entry(0).time);
    // The stamp must come out as 2001-02-03 04-05-06: the third value, 6, and the last, 7, are not
    // part of it.
    time = platform::LocalTime{2001, 2, 6, 3, 4, 5, 6, 7};

    logger_->set_enabled(true);
    log_warning("third");

    // Read without the mask, since the entry's own time is the point here: the 19 characters after
    // the header are the first line's stamp.
    EXPECT_EQ(read_file(kLogName).substr(header().size(), 19), "2001-02-03 04-05-06");
    EXPECT_EQ(log_file(),
              header() + line(kInfo, "first 1") + line(kInfo, "second") + line(kWarning, "third"));
}

TEST_F(LoggerFile, EachEntryIsWrittenOnceAsItIsAdded) {
    logger_->set_enabled(true);
    std::string expected = header();
    for (const char* text : {"one", "two", "three"}) {
        log_message("%s", text);
        expected += line(kInfo, text);
        // The file is read right after each call with no flush() between, so a line may not linger
        // in a buffer.
        EXPECT_EQ(log_file(), expected) << text;
    }
    // Nothing waits at this point, so flush() must not write an entry a second time.
    logger_->flush();
    EXPECT_EQ(log_file(), expected);
    EXPECT_EQ(logger_->entry_count(), 3);
}

TEST_F(LoggerFile, EveryChannelGoesToTheOneFile) {
    logger_->set_enabled(true);
    log_message("message");
    log_warning("warning");
    log_system("system");
    // These calls answer false, errors and plain lines alike, so a caller can log and return
    // failure in one statement.
    EXPECT_FALSE(log_system_error("system error"));
    log_resource("resource");
    EXPECT_FALSE(log_resource_error("resource error"));
    EXPECT_FALSE(log_error("error"));
    EXPECT_FALSE(log_script("script"));
    EXPECT_FALSE(log_script_error("script error"));
    EXPECT_FALSE(log_quest("quest"));
    EXPECT_FALSE(log_quest_error("quest error"));
    EXPECT_FALSE(log_dialog("dialog"));
    EXPECT_FALSE(log_dialog_error("dialog error"));
    EXPECT_FALSE(log_script_output("output"));

    // The label follows the severity and not the channel: a resource error is a SysError line,
    // while script, quest and dialog errors are Error lines.
    EXPECT_EQ(log_file(), header() + line(kInfo, "message") + line(kWarning, "warning") +
                              line(kInfo, "system") + line(kSysError, "system error") +
                              line(kInfo, "resource") + line(kSysError, "resource error") +
                              line(kError, "error") + line(kInfo, "script") + line(kError, "script error") +
                              line(kInfo, "quest") + line(kError, "quest error") + line(kInfo, "dialog") +
                              line(kError, "dialog error") + line(kInfo, "output"));
    for (const char* name : {"game_error.log", "game_script.log", "game~ Script Log.log"}) {
        EXPECT_FALSE(exists(std::string("Bellcrane/local/log/") + name)) << name;
    }
}

TEST_F(LoggerFile, EmptyTextIsWrittenAsInvalidMessage) {
    logger_->set_enabled(true);
    log_message("%s", "");
    log_script_output("");
    EXPECT_EQ(log_file(), header() + line(kInfo, "INVALID MESSAGE (EXCEPTION)") +
                              line(kInfo, "INVALID MESSAGE (EXCEPTION)"));
    EXPECT_EQ(logger_->entry(0).text, nullptr);
    EXPECT_EQ(logger_->entry(0).text_capacity, 0u);
}

TEST_F(LoggerFile, ScriptOutputIsWrittenWithoutFormatting) {
    logger_->set_enabled(true);
    log_script_output("100% done %s %i %%");
    EXPECT_EQ(log_file(), header() + line(kInfo, "100% done %s %i %%"));
    // The text has 18 characters and a terminator. A formatted one would have shrunk, "%%" to "%"
    // to begin with.
    EXPECT_EQ(logger_->entry(0).text_capacity, 19u);
}

TEST_F(LoggerFile, ReplacesTheFileOfAnEarlierRun) {
    // The old content is longer than the new, so a file opened without being emptied would keep a
    // tail of it.
    write_file(kLogName, std::string(5000, 'o'));
    logger_->set_enabled(true);
    log_message("fresh");
    EXPECT_EQ(log_file(), header() + line(kInfo, "fresh"));
}

TEST_F(LoggerFile, UnwritableFileIsNeverRetriedAndLoggingGoesOn) {
    // A folder under the log file's name makes opening the file fail.
    std::filesystem::create_directories(os_path(kLogName));
    logger_->set_enabled(true);
    logger_->set_capture(true);
    log_message("lost");
    // Opening would work from here on, so a missing file shows that the first failure is
    // remembered.
    std::filesystem::remove(os_path(kLogName));
    log_message("still lost");

    EXPECT_FALSE(exists(kLogName));
    EXPECT_EQ(logger_->entry_count(), 2);
    // Capture works without a file: the history gets the line as written, with its own line end,
    // and one more newline.
    EXPECT_EQ(mask_stamps(logger_->history()), line(kInfo, "lost") + "\n" + line(kInfo, "still lost") + "\n");
}

TEST_F(LoggerFile, WithoutALogPathTheFileOpensWhenThePathIsKnown) {
    {
        // Takes the paths table out for this block; the fixture's is back when it ends.
        ScopedInstance<GamePaths> without_paths(nullptr);
        logger_->set_enabled(true);
        log_message("before");
        EXPECT_FALSE(exists(kLogName));
    }
    log_message("after");
    // An entry added while writing is on but no path is known is passed over for good, so "before"
    // is missing. The missing path doesn't count as a failed opening, which would have kept
    // "after" out too.
    EXPECT_EQ(log_file(), header() + line(kInfo, "after"));
}

TEST_F(LoggerFile, CaptureAppendsEachWrittenLineToTheHistory) {
    logger_->set_enabled(true);
    log_message("not captured");
    logger_->set_capture(true);
    log_error("captured %i", 7);
    logger_->set_capture(false);
    log_message("not captured either");

    // Turning capture on doesn't reach back to lines already written; those before and after the
    // captured span stay out of the history.
    EXPECT_EQ(mask_stamps(logger_->history()), line(kError, "captured 7") + "\n");
    logger_->clear_history();
    EXPECT_EQ(logger_->history(), "");
}

TEST_F(LoggerFile, ClearWritesWhatWaitsAndStartsTheListAgain) {
    log_message("waiting");
    logger_->set_enabled(true);
    // What waits must be written before the list is emptied, or "waiting" would be lost.
    logger_->clear();
    EXPECT_EQ(logger_->entry_count(), 0);
    EXPECT_EQ(log_file(), header() + line(kInfo, "waiting"));

    log_message("after clear");
    // The count of entries already written has to start again with the list; otherwise this first
    // new entry would be taken for a written one.
    EXPECT_EQ(log_file(), header() + line(kInfo, "waiting") + line(kInfo, "after clear"));
}

TEST_F(LoggerFile, DestructionWritesWhatWaitsAndClosesTheFile) {
    logger_->set_enabled(true);
    log_message("written");
    logger_->set_enabled(false);
    log_message("pending");
    logger_->set_enabled(true);
    // The logger dies while it is still installed, so the instance must be null afterwards and not
    // point to freed memory.
    logger_.reset();
    EXPECT_EQ(Logger::instance(), nullptr);
    EXPECT_EQ(log_file(), header() + line(kInfo, "written") + line(kInfo, "pending"));
}

TEST_F(LoggerFile, OverlongLineIsCutKeepingItsLineEnd) {
    logger_->set_enabled(true);
    log_script_output(std::string(20000, 'z').c_str());
    std::string file = read_file(kLogName).substr(header().size());
    // The limit covers the whole line: stamp, label and line end take their share of kBufferSize -
    // 1, and the text is cut to make room for them.
    ASSERT_EQ(file.size(), static_cast<size_t>(Logger::kBufferSize - 1));
    EXPECT_EQ(file.substr(file.size() - 3), "z\r\n");
    // Text logged without formatting is stored whole; the cut belongs to the written line.
    EXPECT_EQ(std::string(logger_->entry(0).text).size(), 20000u);
}

TEST(Logger, FormattedTextIsCutToTheFormatBuffer) {
    LogCapture log;
    log_message("%s", std::string(20000, 'f').c_str());
    ASSERT_EQ(log.logger().entry_count(), 1);
    // Formatting goes through a buffer of kBufferSize, so this text is already cut in its entry,
    // one character being left for the terminator.
    EXPECT_EQ(log.logger().entry(0).text_capacity, static_cast<uint32_t>(Logger::kBufferSize));
    EXPECT_EQ(std::string(log.logger().entry(0).text), std::string(Logger::kBufferSize - 1, 'f'));
}

// Texts share large chunks and entries large blocks: many entries, short,
// long and longer than a chunk, all read back, before and after a clear.
TEST(Logger, ManyEntriesKeepTheirTextsAcrossStorageAndClear) {
    LogCapture log;
    Logger& logger = log.logger();
    const std::string huge(300000, 'h');
    // Lengths vary through i % 97, from no added character to 96. Entry 1500 goes through
    // log_script_output below, since formatting would cut its 300000 characters.
    auto text_of = [&](int32_t i) {
        if (i == 1500) return huge;
        return "entry " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
    };
    for (int pass = 0; pass < 2; ++pass) {
        const LogEntry* first = nullptr;
        for (int32_t i = 0; i < 5000; ++i) {
            if (i == 1500)
                log_script_output(huge.c_str());
            else
                log_quest("%s", text_of(i).c_str());
            if (i == 0) first = &logger.entry(0);
        }
        // An entry's own text logged again.
        logger.add_entry(kLogGeneral, kSeverityWarning, logger.entry(7).text);
        ASSERT_EQ(logger.entry_count(), 5001) << pass;
        // Callers may hold a reference to an entry while thousands more are added; growing the
        // list by copying it elsewhere would break that.
        EXPECT_EQ(&logger.entry(0), first) << "entries never move";
        for (int32_t i = 0; i < 5000; ++i) {
            const LogEntry& entry = logger.entry(i);
            ASSERT_EQ(std::string(text_or_empty(entry.text)), text_of(i)) << pass << " " << i;
            EXPECT_EQ(entry.text_capacity, text_of(i).size() + 1) << i;
            EXPECT_EQ(entry.channel, i == 1500 ? kLogScriptOutput : kLogQuest) << i;
        }
        EXPECT_EQ(std::string(logger.entry(5000).text), text_of(7));
        EXPECT_EQ(logger.entry(5000).severity, kSeverityWarning);
        logger.clear();
        EXPECT_EQ(logger.entry_count(), 0);
        // An index past the end gives an entry without text, so reading after a clear needs no
        // check of the count.
        EXPECT_EQ(logger.entry(0).text, nullptr);
    }
}

// A text put together in the store is added when its scope ends, cut like a
// formatted one, and the next entry's text follows it untouched.
// The console reads entries on the main thread while the streaming and
// loading threads add them: a read waits for an entry being added.
TEST(Logger, ReadingBackWaitsForAnEntryBeingAdded) {
    Logger log;
    log.add_entry(kLogGeneral, kSeverityInformation, "first");
    // held tells that the writer has begun its entry, and release lets it finish. Without the
    // first, the reads could run before the writer has the log.
    std::promise<void> held;
    std::promise<void> release;
    std::thread writer([&] {
        LogEntryText entry(log, kLogGeneral, kSeverityInformation);
        entry.text().text("second");
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto count = std::async(std::launch::async, [&] { return log.entry_count(); });
    auto text = std::async(std::launch::async, [&] { return std::string(log.entry(0).text); });
    // While the other thread adds its entry, neither read may go through.
    EXPECT_EQ(count.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(text.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    writer.join();
    // The read began before the entry was complete and still counts it, so it waited and did not
    // answer from the older state.
    EXPECT_EQ(count.get(), 2);
    EXPECT_EQ(text.get(), "first");
}

TEST(Logger, TextPutTogetherInPlaceIsAddedAtItsEnd) {
    LogCapture log;
    Logger& logger = log.logger();
    const std::string longer(20000, 'p');
    {
        LogEntryText line(logger, kLogDialog, kSeverityWarning);
        line.text().text("phrase ").integer(-3).text(" at ").fixed(0.25, 5, 2);
        // The thread that puts the text together may read the log meanwhile; the entry does not
        // count until its scope ends.
        EXPECT_EQ(logger.entry_count(), 0);
    }
    { LogEntryText empty(logger, kLogQuest, kSeverityError); }
    {
        LogEntryText line(logger, kLogGeneral, kSeverityInformation);
        line.text().text(longer.c_str());
    }
    log_message("after");
    ASSERT_EQ(logger.entry_count(), 4);
    // Two blanks before the number: one ends " at ", the other pads 0.25 to a width of 5.
    EXPECT_STREQ(logger.entry(0).text, "phrase -3 at  0.25");
    EXPECT_EQ(logger.entry(0).channel, kLogDialog);
    EXPECT_EQ(logger.entry(0).severity, kSeverityWarning);
    EXPECT_EQ(logger.entry(1).text, nullptr);
    EXPECT_EQ(logger.entry(1).channel, kLogQuest);
    EXPECT_EQ(std::string(logger.entry(2).text), longer.substr(0, Logger::kBufferSize - 1));
    EXPECT_STREQ(logger.entry(3).text, "after");
}

TEST(Logger, EntryPointsCarryTheirChannelAndSeverity) {
    LogCapture log;
    log_message("a");
    log_system_error("b");
    log_resource_error("c");
    log_error("d");
    log_quest_error("e");
    log_dialog("f");
    log_script_output("g");
    struct Expected {
        LogChannel channel;
        LogSeverity severity;
    };
    const Expected expected[] = {
        {kLogGeneral, kSeverityInformation},
        {kLogSystem, kSeveritySystemError},
        {kLogResource, kSeveritySystemError},
        {kLogError, kSeverityError},
        {kLogQuest, kSeverityError},
        {kLogDialog, kSeverityInformation},
        {kLogScriptOutput, kSeverityInformation},
    };
    ASSERT_EQ(log.logger().entry_count(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(log.logger().entry(i).channel, expected[i].channel) << i;
        EXPECT_EQ(log.logger().entry(i).severity, expected[i].severity) << i;
    }
    // One past the end and below zero are both answered with an entry without text.
    EXPECT_EQ(log.logger().entry(7).text, nullptr);
    EXPECT_EQ(log.logger().entry(-1).text, nullptr);
}

TEST(Logger, NoLoggerInstalledIsHarmless) {
    // The calls must still return false, as callers pass that result on.
    ScopedInstance<Logger> without_logger(nullptr);
    log_message("nowhere");
    EXPECT_FALSE(log_error("nowhere"));
    EXPECT_FALSE(log_script_output("nowhere"));
}

TEST(MsAssert, FailureCarriesTheExactText) {
    struct Case {
        const char* expression;
        const char* file;
        int line;
        const char* expected;
    };
    // A null expression or file is spelled "null", and the line is printed as a signed number.
    const Case cases[] = {
        {"device != 0", "input.cpp", 212, "ms::ms_assert:input.cpp(line_212):device != 0 isn't correct"},
        {nullptr, "a.cpp", 7, "ms::ms_assert:a.cpp(line_7):null isn't correct"},
        {"x", nullptr, -3, "ms::ms_assert:null(line_-3):x isn't correct"},
    };
    for (const Case& c : cases) {
        try {
            ms::ms_assert(false, c.expression, c.file, c.line);
            ADD_FAILURE() << c.expected;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.expected);
        }
    }
    EXPECT_NO_THROW(ms::ms_assert(true, nullptr, nullptr, 0));
}

TEST(MsAssert, MacroQuotesTheExpressionAndPlace) {
    const int value = 0;
    int line = 0;
    try {
        // The macro must stay on the very next line, or the expected number no longer matches the
        // one in the text.
        line = __LINE__ + 1;
        MS_ASSERT(value > 1);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), std::string("ms::ms_assert:") + __FILE__ + "(line_" +
                                                 std::to_string(line) + "):value > 1 isn't correct");
    }
}
