#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// The exception codes faults are reported with: the numbers of the structured
// exceptions the reports were written for, so a report reads the same.
enum FaultCode : uint32_t {
    kFaultDatatypeMisalignment = 0x80000002,
    kFaultBreakpoint = 0x80000003,
    kFaultAccessViolation = 0xC0000005,
    kFaultInPageError = 0xC0000006,
    kFaultIllegalInstruction = 0xC000001D,
    kFaultArrayBoundsExceeded = 0xC000008C,
    kFaultFltDivideByZero = 0xC000008E,
    kFaultFltInexactResult = 0xC000008F,
    kFaultFltInvalidOperation = 0xC0000090,
    kFaultFltOverflow = 0xC0000091,
    kFaultFltStackCheck = 0xC0000092,
    kFaultFltUnderflow = 0xC0000093,
    kFaultIntDivideByZero = 0xC0000094,
    kFaultIntOverflow = 0xC0000095,
    kFaultStackOverflow = 0xC00000FD,
    // An abort: the process asked to end itself.
    kFaultAbort = 0x40000015,
    // A C++ exception caught by a guarded call, reported as a fault.
    kFaultCppException = 0xE06D7363,
};

// One fault as the filter sees it.
struct FaultRecord {
    uint32_t code = 0;
    // The faulting instruction.
    uintptr_t address = 0;
    int32_t signal_number = 0;
};

// The filter's answers.
enum FaultAnswer : int32_t {
    // Not handled here: the fault goes on to whatever handled it before.
    kFaultContinueSearch = 0,
    // Reported: the process ends at once. It never resumes at the fault, since
    // what follows a fault cannot be trusted.
    kFaultContinueExecution = -1,
};

// Called on the faulting thread with the phase of its innermost guard. It runs
// inside a signal handler: the process may be in any state, and a fault inside
// the filter comes back to it as a new fault.
using FaultFilter = FaultAnswer (*)(const FaultRecord& fault, const char* phase);

// Installs the filter for SIGSEGV, SIGFPE, SIGILL, SIGBUS and SIGABRT, and an
// alternate signal stack for the calling thread so that a stack overflow can
// still be reported there. Faults outside every guard, and those the filter
// passes on, go to the handling that was in place before. True once installed;
// a second call only replaces the filter.
bool install_fault_handlers(FaultFilter filter);

// Hands a fault the program caught itself (a C++ exception inside a guarded
// call) to the installed filter with the innermost guard's phase, on the
// calling thread's own stack; nothing ends the process here, the caller acts
// on the answer. kFaultContinueSearch without a filter or a guard.
FaultAnswer report_caught_fault(const FaultRecord& fault);

// Marks the calling thread as running the named phase for as long as the
// object lives; guards nest and the innermost names the phase. The text must
// outlive the guard.
class FaultGuard {
public:
    explicit FaultGuard(const char* phase);
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

    const char* phase() const { return phase_; }

    // The calling thread's innermost guard; null outside every guard.
    static const FaultGuard* innermost();

private:
    const char* phase_;
    const FaultGuard* outer_;
};

}  // namespace platform
