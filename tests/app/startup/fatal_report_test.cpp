/*
 * Checks the fatal fault reporting: the text for an exception code, the memory status line, the
 * full report written to the log, and the call stack dump. The pure text functions are compared
 * with exact strings, while output that depends on the running machine is compared only by shape,
 * severity or function name. Log output is read back through a LogCapture local to each test that
 * needs it. The report keeps state for the whole process, since its first call writes and the next
 * one does not, so a second test calling it would depend on run order.
 */
#include "app/startup/fatal_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/build_stamp.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "support/log_capture.h"
#include "support/text_shape.h"

namespace {

// A run of digits counts as one hash, so both 37 and 4096 become "#" and the shape holds on
// machines with different amounts of memory.
const std::string kMemoryLineShape =
    "Memory Load: #% Total Physical Memory: # mb Physical Memory Available: # mb "
    "Total Virtual Memory: # mb Virtual Memory Available: # mb";

TEST(FatalReport, ExceptionNamesFollowTheTable) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    // The last three codes have no name and fall back to eight uppercase hex digits padded with
    // zeros, so 0x1 gives "Exception[00000001]".
    const Case cases[] = {
        {0x80000003, "Breakpoint"},
        {0xC0000005, "Access violation"},
        {0xC000001D, "Illegal instruction"},
        {0xC000008E, "Flt divide by zero"},
        {0xC000008F, "Inexact result"},
        {0xC0000090, "Invalid Operation"},
        {0xC0000091, "Overflow"},
        {0xC0000092, "Stack Check"},
        {0xC0000093, "floating point"},
        {0xC0000094, "Int divide by zero"},
        {0xC00000FD, "Stack overflow"},
        {0xC0000006, "Exception[C0000006]"},
        {0x40000015, "Exception[40000015]"},
        {0x1, "Exception[00000001]"},
    };
    for (const Case& c : cases) EXPECT_STREQ(get_exception_name(c.code), c.name) << std::hex << c.code;
}

TEST(FatalReport, MemoryLineGivesMebibytes) {
    platform::MemoryStatus status;
    status.load_percent = 37;
    status.total_physical = 4ull << 30;
    // The extra 12345 bytes are less than one mebibyte and must be dropped: the line still says
    // 2580.
    status.available_physical = (2580ull << 20) + 12345;
    // This is 4096 bytes short of 2^47, so rounding down gives 134217727, where rounding to
    // nearest would give 134217728.
    status.total_virtual = 0x7ffffffff000ull;
    status.available_virtual = 0x7ffffffff000ull - (300ull << 20);

    EXPECT_STREQ(get_memory_status_text(status).c_str(),
                 "Memory Load: 37% Total Physical Memory: 4096 mb Physical Memory Available: 2580 mb "
                 "Total Virtual Memory: 134217727 mb Virtual Memory Available: 134217427 mb");
    // The overload without an argument supplies its own figures, so only the shape can be
    // compared.
    EXPECT_EQ(digits_as_hash(get_memory_status_text().c_str()), kMemoryLineShape);
}

// The only test in this program that writes a report: one per process.
TEST(FatalReport, FirstFaultWritesTheReportAndLaterOnesPassOn) {
    LogCapture log;
    GamePaths paths;
    // Declared after paths so that it is destroyed first, while the object it points to still
    // exists.
    ScopedInstance<GamePaths> installed_paths(&paths);
    paths.set(GamePaths::kExecutableFolder, "Z:\\games\\kp");
    paths.set(GamePaths::kExecutableName, "game");
    log.logger().set_capture(true);
    // This entry must be gone after the report, because entry 0 is expected to be the dashed
    // separator.
    log.logger().write_line(platform::LocalTime{}, kSeverityInformation, "captured before");

    platform::FaultRecord fault;
    fault.code = platform::kFaultIntDivideByZero;
    fault.address = 0x1234abcd;
    platform::FaultAnswer first = report_fatal_exception(fault, "Exception at main loop");
    // Counted between the two calls so that any line added by the second one shows up as a
    // difference.
    const int32_t entries = log.logger().entry_count();
    platform::FaultAnswer second = report_fatal_exception(fault, "Exception at game loop");

    EXPECT_EQ(first, platform::kFaultContinueExecution);
    EXPECT_EQ(second, platform::kFaultContinueSearch);
    EXPECT_EQ(log.logger().entry_count(), entries);

    struct Line {
        LogChannel channel;
        LogSeverity severity;
        std::string text;
    };
    // Order matters, as the index here is the entry index in the log. The empty text at index 4
    // skips the exact comparison, and that entry's shape is checked after the loop.
    const std::vector<Line> expected = {
        {kLogGeneral, kSeverityInformation, "\n\n\n" + std::string(82, '-')},
        {kLogSystem, kSeveritySystemError, "Exception at main loop"},
        {kLogSystem, kSeveritySystemError, "Executable: [Z:\\games\\kp\\game]"},
        {kLogSystem, kSeveritySystemError, std::string("Build from: [") + build_time_text() + "]"},
        {kLogGeneral, kSeverityInformation, ""},
        {kLogSystem, kSeveritySystemError, "Fatal exception: [Int divide by zero] at 1234abcd"},
    };
    // Strictly greater, so at least one stack frame must follow the fixed lines; stopping here
    // also keeps the loop from reading entries that do not exist.
    ASSERT_GT(entries, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const LogEntry& entry = log.logger().entry(static_cast<int32_t>(i));
        EXPECT_EQ(entry.channel, expected[i].channel) << i;
        EXPECT_EQ(entry.severity, expected[i].severity) << i;
        if (!expected[i].text.empty()) {
            EXPECT_STREQ(entry.text, expected[i].text.c_str()) << i;
        }
    }
    EXPECT_EQ(digits_as_hash(log.logger().entry(4).text), "Global status: \n " + kMemoryLineShape);
    // The call stack follows, one system information line per frame.
    for (int32_t i = static_cast<int32_t>(expected.size()); i < entries; ++i) {
        EXPECT_EQ(log.logger().entry(i).channel, kLogSystem) << i;
        EXPECT_EQ(log.logger().entry(i).severity, kSeverityInformation) << i;
    }
    // Capture was switched on above, so the report itself must have turned it off and left the
    // history empty.
    EXPECT_FALSE(log.logger().capture());
    EXPECT_EQ(log.logger().history(), "");
}

// Volatile, so the compiler has to keep the store that follows the dump.
volatile int g_after_dump = 0;

// Inlining would merge this function into the test body and could remove the frame expected second
// in the dump.
__attribute__((noinline)) void log_stack_from_here() {
    log_call_stack();
    // Keeps the call from becoming a jump that leaves no frame of this function.
    g_after_dump = 1;
}

TEST(FatalReport, CallStackDumpLogsTheCallersFrames) {
    LogCapture log;
    log_stack_from_here();

    std::vector<std::string> texts = log.texts();
    // Stops the test before texts[0] and texts[1] are read from a shorter list.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[0].find("log_call_stack()"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("log_stack_from_here()"), std::string::npos) << texts[1];
    EXPECT_EQ(log.texts_with(kSeverityInformation).size(), texts.size());
}

}  // namespace
