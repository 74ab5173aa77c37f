/*
 * Compares the reported memory figures with what the system says through sysconf and the address
 * space limit. Physical figures are checked in the test process; the effect of a limit on virtual
 * figures is checked in a forked child, which reports by its exit status.
 */
#include "platform/crash/memory_status.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(MemoryStatus, PhysicalFiguresAreTheSystemsOwn) {
    platform::MemoryStatus status = platform::memory_status();
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(status.total_physical, static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * page);
    EXPECT_GT(status.available_physical, 0u);
    EXPECT_LE(status.available_physical, status.total_physical);
    EXPECT_LE(status.load_percent, 100u);
    const uint64_t used = status.total_physical - status.available_physical;
    // The division rounds down: 11 used of 16 gives 1100 / 16 = 68.
    EXPECT_EQ(status.load_percent, used * 100 / status.total_physical);
}

TEST(MemoryStatus, VirtualFiguresFollowTheAddressSpaceLimit) {
    // In a child, since the limit binds the whole process.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const uint64_t limit_bytes = 64ull << 30;
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Only the soft limit changes; the hard one keeps the value just read. A hard limit under
        // 64 GiB makes setrlimit fail, and the child ends with 2 instead of 1.
        limit.rlim_cur = limit_bytes;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        platform::MemoryStatus status = platform::memory_status();
        const bool limited = status.total_virtual == limit_bytes && status.available_virtual < limit_bytes;
        _exit(limited ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    rlimit own{};
    getrlimit(RLIMIT_AS, &own);
    if (own.rlim_cur == RLIM_INFINITY) {
        // The user address space of an x86-64 process.
        platform::MemoryStatus unlimited = platform::memory_status();
        // The shift turns bytes into MiB. 134217727 is 2^27 - 1, so the total lies just under 2^47
        // bytes, and the part below one MiB is left open.
        EXPECT_EQ(unlimited.total_virtual >> 20, 134217727u);
        EXPECT_GT(unlimited.available_virtual, 0u);
        EXPECT_LT(unlimited.available_virtual, unlimited.total_virtual);
    }
}
