#include "platform/system/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlock = 64u << 20;

// In a child, since the settings bind the whole process: whether a large
// block freed after use stays with the heap (it was not a mapping of its own
// and is not handed back).
bool freed_block_stays(bool configure) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (configure && !platform::configure_game_heap()) _exit(2);
        void* block = std::malloc(kBlock);
        if (!block) _exit(3);
        std::memset(block, 1, kBlock);
        const bool from_heap = mallinfo2().hblks == 0;
        std::free(block);
        const bool kept = mallinfo2().fordblks >= kBlock;
        _exit(from_heap && kept ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
    EXPECT_NE(WEXITSTATUS(status), 2) << "the settings were refused";
    return WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(GameHeap, LargeFreedBlocksStayWithTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator takes the place of the C library's heap";
#endif
    EXPECT_FALSE(freed_block_stays(false)) << "the C library's own settings already keep the block";
    EXPECT_TRUE(freed_block_stays(true));
}
