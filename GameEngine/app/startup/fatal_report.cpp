/*
 * Turns a fault into readable log text: a heading with the phase, executable, build time, memory
 * figures and exception name, followed by the call stack. An atomic flag shared by all threads
 * lets a single fault through, and the answer returned tells the fault handler what to do next.
 * The same stack walker and flush also serve log_call_stack, which needs no fault.
 */
#include "app/startup/fatal_report.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "app/startup/build_stamp.h"
#include "app/startup/game_stack_walker.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

constexpr const char* kSeparator =
    "\n\n\n----------------------------------------------------------------------------------";

// One report per run: set by the first and never cleared.
std::atomic<bool> g_report_written{false};

struct ExceptionName {
    uint32_t code;
    const char* text;
};

// Searched from the top by get_exception_name; a code that is not listed here is shown as a
// number.
constexpr ExceptionName kExceptionNames[] = {
    {platform::kFaultBreakpoint, "Breakpoint"},
    {platform::kFaultAccessViolation, "Access violation"},
    {platform::kFaultIllegalInstruction, "Illegal instruction"},
    {platform::kFaultFltDivideByZero, "Flt divide by zero"},
    {platform::kFaultFltInexactResult, "Inexact result"},
    {platform::kFaultFltInvalidOperation, "Invalid Operation"},
    {platform::kFaultFltOverflow, "Overflow"},
    {platform::kFaultFltStackCheck, "Stack Check"},
    {platform::kFaultFltUnderflow, "floating point"},
    {platform::kFaultIntDivideByZero, "Int divide by zero"},
    {platform::kFaultStackOverflow, "Stack overflow"},
};

}  // namespace

void flush_log() {
    if (Logger* logger = Logger::instance()) logger->flush();
}

platform::FaultAnswer report_fatal_exception(const platform::FaultRecord& fault, const char* phase) {
    // The exchange reads and sets the flag in one step, so of two threads faulting together just
    // one sees false. It is set before any logging, which is what stops a fault inside the report
    // from starting another.
    if (g_report_written.exchange(true)) return platform::kFaultContinueSearch;

    Logger* logger = Logger::instance();
    if (logger) logger->forget_interrupted_flush();
    log_message("%s", kSeparator);
    if (logger) {
        logger->clear_history();
        // Capture starts on an empty history and stays on until the stack has been written; the
        // block at the end switches it off and empties the history again.
        logger->set_capture(true);
    }
    log_system_error("%s", text_or_empty(phase));
    GamePaths* paths = GamePaths::instance();
    log_system_error("Executable: [%s]", paths ? paths->get(GamePaths::kExecutablePath) : "");
    const char* built = build_time_text();
    if (built && *built)
        log_system_error("Build from: [%s]", built);
    else
        log_system_error("Invalid window time value");
    log_message("Global status: \n %s", get_memory_status_text().c_str());
    // The address in full: a 64-bit one does not fit the 32 bits of "%x".
    log_system_error("Fatal exception: [%s] at %" PRIxPTR, get_exception_name(fault.code), fault.address);
    // The heading is flushed before the stack walk, so it is already handed to the file if the
    // walk itself faults.
    flush_log();

    {
        GameStackWalker walker;
        walker.show_call_stack(&fault);
        flush_log();
    }

    if (logger) {
        logger->set_capture(false);
        logger->clear_history();
    }
    return platform::kFaultContinueExecution;
}

const char* get_exception_name(uint32_t code) {
    for (const ExceptionName& name : kExceptionNames)
        if (name.code == code) return name.text;
    static char unnamed[128];
    // The code is padded to eight hexadecimal digits: 0x1234 becomes "Exception[00001234]".
    std::snprintf(unnamed, sizeof(unnamed), "Exception[%08X]", code);
    return unnamed;
}

Text512 get_memory_status_text(const platform::MemoryStatus& status) {
    Text512 text;
    // Shifting by 20 divides a byte count by 1048576 and rounds down, so 8589934592 bytes print as
    // 8192 mb. The load is a percentage and is not shifted.
    text.format("Memory Load: %" PRIu32 "%% Total Physical Memory: %" PRIu64
                " mb Physical Memory Available: %" PRIu64 " mb Total Virtual Memory: %" PRIu64
                " mb Virtual Memory Available: %" PRIu64 " mb",
                status.load_percent, status.total_physical >> 20, status.available_physical >> 20,
                status.total_virtual >> 20, status.available_virtual >> 20);
    return text;
}

// The walker gets no fault record here, unlike in the fatal report. This does not touch the
// one-report flag, so it can be called repeatedly.
void log_call_stack() {
    GameStackWalker walker;
    walker.show_call_stack();
    flush_log();
}
