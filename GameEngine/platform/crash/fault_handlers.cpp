#include "platform/crash/fault_handlers.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Room for the report itself: formatting, symbol lookup and demangling all
// run on this stack when the thread's own is exhausted.
constexpr size_t kAlternateStackSize = 512 * 1024;

// A fault this close to the stack pointer is the stack running out.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

// A report that has not finished by then is stuck (a lock held by the
// faulting code, for one); the alarm's default action ends the process.
constexpr unsigned kReportPatienceSeconds = 30;

struct sigaction g_previous[kSignalCount];
std::atomic<FaultFilter> g_filter{nullptr};
std::atomic<bool> g_installed{false};

// Lock-free, so the handler may read it; constant-initialised, so reading it
// never runs thread-local initialisation inside the handler.
thread_local std::atomic<const FaultGuard*> t_innermost{nullptr};

int signal_index(int number) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == number) return i;
    return -1;
}

uintptr_t instruction_address(const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    if (context)
        return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    return reinterpret_cast<uintptr_t>(info->si_addr);
}

bool is_stack_overflow(const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    // Only the kernel fills in a fault address; a SIGSEGV sent by a process carries none.
    if (info->si_code <= 0 || !context) return false;
    const uintptr_t stack =
        static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t distance = address > stack ? address - stack : stack - address;
    return distance < kStackOverflowReach;
#else
    (void)info;
    (void)context;
    return false;
#endif
}

uint32_t floating_point_code(int code) {
    switch (code) {
        case FPE_INTDIV:
            return kFaultIntDivideByZero;
        case FPE_INTOVF:
            return kFaultIntOverflow;
        case FPE_FLTDIV:
            return kFaultFltDivideByZero;
        case FPE_FLTOVF:
            return kFaultFltOverflow;
        case FPE_FLTUND:
            return kFaultFltUnderflow;
        case FPE_FLTRES:
            return kFaultFltInexactResult;
        case FPE_FLTINV:
            return kFaultFltInvalidOperation;
        case FPE_FLTSUB:
            return kFaultArrayBoundsExceeded;
        default:
            return kFaultFltInvalidOperation;
    }
}

FaultRecord make_record(int number, const siginfo_t* info, const void* context) {
    FaultRecord record;
    record.signal_number = number;
    record.address = instruction_address(info, context);
    switch (number) {
        case SIGSEGV:
            record.code = is_stack_overflow(info, context) ? kFaultStackOverflow : kFaultAccessViolation;
            break;
        case SIGFPE:
            record.code = floating_point_code(info->si_code);
            break;
        case SIGILL:
            record.code = kFaultIllegalInstruction;
            break;
        case SIGBUS:
            record.code = info->si_code == BUS_ADRALN ? kFaultDatatypeMisalignment : kFaultInPageError;
            break;
        default:
            record.code = kFaultAbort;
            break;
    }
    return record;
}

void set_default_action(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Hands the fault to the handling in place before ours. A fault of the
// hardware comes back there when its instruction runs again; a signal that
// was sent (abort, kill) is sent again.
void pass_on(int number, const siginfo_t* info) {
    const int index = signal_index(number);
    if (index >= 0)
        sigaction(number, &g_previous[index], nullptr);
    else
        set_default_action(number);
    if (info->si_code <= 0) raise(number);
}

// Ends the process by the fault's own signal, the way an unhandled fault
// ends it: no destructor or exit handler runs on state that cannot be trusted.
[[noreturn]] void end_process(int number) {
    set_default_action(number);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, number);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(number);
    _exit(128 + number);
}

void start_watchdog() {
    set_default_action(SIGALRM);
    alarm(kReportPatienceSeconds);
}

void on_fault(int number, siginfo_t* info, void* context) {
    const FaultGuard* guard = t_innermost.load(std::memory_order_relaxed);
    FaultFilter filter = g_filter.load();
    if (!guard || !filter) return pass_on(number, info);

    const FaultRecord record = make_record(number, info, context);
    start_watchdog();
    if (filter(record, guard->phase()) == kFaultContinueExecution) end_process(number);
    alarm(0);
    pass_on(number, info);
}

// The stack has an inaccessible page below it, so a report that outgrows it
// ends the process instead of writing over other memory.
bool install_alternate_stack() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory =
        mmap(nullptr, kAlternateStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    if (mprotect(memory, page, PROT_NONE) != 0) {
        munmap(memory, kAlternateStackSize + page);
        return false;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) == 0) return true;
    munmap(memory, kAlternateStackSize + page);
    return false;
}

}  // namespace

bool install_fault_handlers(FaultFilter filter) {
    g_filter.store(filter);
    if (g_installed.load()) return true;
    if (!install_alternate_stack()) return false;

    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // No deferral: a fault inside the filter reaches the handler again and is
    // passed on, instead of the kernel ending the process behind its back.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            for (int j = 0; j < i; ++j) sigaction(kSignals[j], &g_previous[j], nullptr);
            return false;
        }
    }
    g_installed.store(true);
    return true;
}

FaultAnswer report_caught_fault(const FaultRecord& fault) {
    const FaultGuard* guard = t_innermost.load(std::memory_order_relaxed);
    FaultFilter filter = g_filter.load();
    if (!guard || !filter) return kFaultContinueSearch;
    return filter(fault, guard->phase());
}

FaultGuard::FaultGuard(const char* phase)
    : phase_(phase), outer_(t_innermost.load(std::memory_order_relaxed)) {
    t_innermost.store(this, std::memory_order_relaxed);
    // The guarded call may be inlined here; the handler must see the guard
    // before its first instruction runs.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

FaultGuard::~FaultGuard() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_innermost.store(outer_, std::memory_order_relaxed);
}

const FaultGuard* FaultGuard::innermost() {
    return t_innermost.load(std::memory_order_relaxed);
}

}  // namespace platform
