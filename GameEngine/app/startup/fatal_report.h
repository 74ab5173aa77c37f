#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "platform/crash/fault_handlers.h"
#include "platform/crash/memory_status.h"

// The filter of every phase guard. The first fault writes the one fatal report
// of the run into the log and answers kFaultContinueExecution, upon which the
// process ends; every later fault, including one inside the report, is
// answered kFaultContinueSearch and passed on.
//
// It runs in the fault's signal handler, on the alternate stack, and is not
// async-signal-safe: logging allocates and the call stack's names are read
// from the executable. What that costs in the rare case: a fault inside the
// allocator can leave its lock held, and the report then waits until the
// handler's watchdog ends the process; a fault inside the logger's own flush
// leaves the report in memory, unwritten.
platform::FaultAnswer report_fatal_exception(const platform::FaultRecord& fault, const char* phase);

// The text for an exception code. A code without a name is formatted as
// "Exception[%08X]" into one static buffer, which the next such code reuses.
const char* get_exception_name(uint32_t code);

// The one line of memory figures the report logs under "Global status".
Text512 get_memory_status_text(const platform::MemoryStatus& status = platform::memory_status());

// Writes the calling thread's call stack into the log and flushes the log.
void log_call_stack();

// Writes what the log holds to its file, when there is a log.
void flush_log();
