// Each fault runs in a forked child, whose filter writes what it was given
// into a pipe; the parent reads that and how the child ended.

#include "platform/crash/fault_handlers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using platform::FaultAnswer;
using platform::FaultGuard;
using platform::FaultRecord;

int g_report_pipe = -1;
FaultAnswer g_answer = platform::kFaultContinueExecution;
uintptr_t g_function_start = 0;

void report(const char* text) {
    ssize_t written = write(g_report_pipe, text, std::char_traits<char>::length(text));
    (void)written;
}

FaultAnswer recording_filter(const FaultRecord& fault, const char* phase) {
    char line[256];
    // Whether the address lies in the first 4 KiB of the faulting function.
    const bool inside = fault.address >= g_function_start && fault.address < g_function_start + 4096;
    std::snprintf(line, sizeof(line), "%s|%08X|%d|%s\n", phase, fault.code, fault.signal_number,
                  inside ? "inside" : "outside");
    report(line);
    return g_answer;
}

// Read at run time, so the compiler cannot tell the store is bad.
int* volatile g_unmapped = reinterpret_cast<int*>(16);
volatile int g_zero = 0;
volatile int g_dividend = 7;
volatile int g_sink = 0;

#define FAULTING __attribute__((noinline, no_sanitize("address", "undefined")))

FAULTING void write_unmapped() {
    *g_unmapped = 1;
}

FAULTING void divide_by_zero() {
    g_sink = g_dividend / g_zero;
}

FAULTING void illegal_instruction() {
    __builtin_trap();
}

// A shared mapping of an empty file: its page lies past the file's end.
FAULTING void read_past_mapped_file() {
    int fd = memfd_create("empty", 0);
    const volatile char* page =
        static_cast<const volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    g_sink = page[0];
}

// Sent, not raised by an instruction: resuming would simply go on.
FAULTING void send_access_violation() {
    raise(SIGSEGV);
}

FAULTING void call_abort() {
    std::abort();
}

// Without end: the depth only grows.
FAULTING int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return depth < 0 ? 0 : recurse(depth + 1) + frame[0];
}

FAULTING void overflow_stack() {
    g_sink = recurse(0);
}

struct ChildEnd {
    std::string reports;
    int exit_code = -1;  // -1 when it did not exit
    int signal = 0;      // 0 when it exited
};

// Forks; the child starts from the default handling of every fault, so what
// a sanitizer installed stays out of it, then runs the body and exits 0.
template <class Body>
ChildEnd run_child(Body body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        g_report_pipe = pipe_ends[1];
        // A child that faults over and over instead of ending does not hang the test.
        alarm(30);
        for (int number : {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT}) signal(number, SIG_DFL);
        body();
        report("resumed\n");
        _exit(0);
    }
    close(pipe_ends[1]);
    ChildEnd end;
    char chunk[512];
    ssize_t got;
    while ((got = read(pipe_ends[0], chunk, sizeof(chunk))) > 0)
        end.reports.append(chunk, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    }
    return end;
}

TEST(FaultHandlers, FaultInsideGuardsReachesTheFilterOnceAndEndsTheProcess) {
    struct Case {
        const char* name;
        void (*fault)();
        int signal;
        const char* code;
        bool address_inside;
    };
    const Case cases[] = {
        {"access", write_unmapped, SIGSEGV, "C0000005", true},
        {"divide", divide_by_zero, SIGFPE, "C0000094", true},
        {"illegal", illegal_instruction, SIGILL, "C000001D", true},
        {"bus", read_past_mapped_file, SIGBUS, "C0000006", true},
        {"sent", send_access_violation, SIGSEGV, "C0000005", false},
        {"abort", call_abort, SIGABRT, "40000015", false},
        {"stack", overflow_stack, SIGSEGV, "C00000FD", false},
    };
    for (const Case& c : cases) {
        ChildEnd end = run_child([&] {
            g_function_start = reinterpret_cast<uintptr_t>(c.fault);
            ASSERT_TRUE(platform::install_fault_handlers(recording_filter));
            FaultGuard outer("outer");
            FaultGuard inner("inner");
            c.fault();
        });

        EXPECT_EQ(end.signal, c.signal) << c.name;
        const std::string expected = std::string("inner|") + c.code + "|" + std::to_string(c.signal) + "|";
        EXPECT_EQ(end.reports.rfind(expected, 0), 0u) << c.name << ": " << end.reports;
        EXPECT_EQ(end.reports.find('\n'), end.reports.size() - 1) << c.name << ": " << end.reports;
        if (c.address_inside) {
            EXPECT_NE(end.reports.find("|inside"), std::string::npos) << c.name;
        }
    }
}

void previous_handler(int, siginfo_t* info, void*) {
    // The fault itself came back, not a signal sent in its place.
    report(info->si_code > 0 ? "previous handler: fault\n" : "previous handler: sent\n");
    _exit(42);
}

TEST(FaultHandlers, PassedOnFaultReachesTheHandlingInPlaceBefore) {
    ChildEnd end = run_child([] {
        struct sigaction action {};
        action.sa_sigaction = previous_handler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
        g_answer = platform::kFaultContinueSearch;
        platform::install_fault_handlers(recording_filter);
        FaultGuard guard("guarded");
        write_unmapped();
    });

    EXPECT_EQ(end.exit_code, 42);
    EXPECT_EQ(end.reports.rfind("guarded|C0000005|11|", 0), 0u) << end.reports;
    EXPECT_NE(end.reports.find("\nprevious handler: fault\n"), std::string::npos) << end.reports;
}

TEST(FaultHandlers, PassedOnAbortEndsTheProcessByItsSignal) {
    ChildEnd end = run_child([] {
        g_answer = platform::kFaultContinueSearch;
        platform::install_fault_handlers(recording_filter);
        FaultGuard guard("guarded");
        call_abort();
    });

    EXPECT_EQ(end.signal, SIGABRT);
    EXPECT_EQ(end.reports.rfind("guarded|40000015|6|", 0), 0u) << end.reports;
    EXPECT_EQ(end.reports.find("resumed"), std::string::npos) << end.reports;
}

TEST(FaultHandlers, FaultOutsideEveryGuardSkipsTheFilter) {
    ChildEnd end = run_child([] {
        platform::install_fault_handlers(recording_filter);
        { FaultGuard finished("finished"); }
        write_unmapped();
    });

    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_EQ(end.reports, "");
}

TEST(FaultGuard, InnermostGuardNamesThePhaseUntilItEnds) {
    EXPECT_EQ(FaultGuard::innermost(), nullptr);
    {
        FaultGuard outer("outer");
        {
            FaultGuard inner("inner");
            EXPECT_STREQ(FaultGuard::innermost()->phase(), "inner");
        }
        EXPECT_STREQ(FaultGuard::innermost()->phase(), "outer");
        try {
            FaultGuard thrown_through("thrown through");
            throw std::runtime_error("leaves the guard");
        } catch (const std::runtime_error&) {
        }
        EXPECT_STREQ(FaultGuard::innermost()->phase(), "outer");
    }
    EXPECT_EQ(FaultGuard::innermost(), nullptr);
}

}  // namespace
