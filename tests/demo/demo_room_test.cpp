// The demo left in its room, played in this process on the in-memory device.

#include "support/demo_room.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "allocation_counter.h"
#include "core/foundation/logger.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/engine_globals.h"

namespace {

namespace fs = std::filesystem;

int64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

// Whether a log entry from `first` on holds both texts.
bool logged_between(int32_t first, const char* text, const char* also) {
    const Logger& logger = *Logger::instance();
    for (int32_t i = first; i < logger.entry_count(); ++i) {
        const char* entry = logger.entry(i).text;
        if (entry && std::strstr(entry, text) && std::strstr(entry, also)) return true;
    }
    return false;
}

class DemoRoomIdle : public DemoInProcessTest {
protected:
    std::string pack() { return DemoInProcessTest::pack(kStayInTheRoom); }
};

TEST_F(DemoRoomIdle, AllocatesNothingPerFrameAndKeepsItsResidentMemory) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    // The demo's steps take some ten seconds of game time.
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));
    // Caches, pools and lists reach their sizes in the first frames.
    for (int i = 0; i < 300; ++i) room.frame();

    constexpr int kFrames = 3000;
    const int64_t resident_before = resident_bytes();
    int64_t allocations = 0;
    int frames_allocating = 0;
    int first_allocating = -1;
    int npc_placements = 0;
    for (int i = 0; i < kFrames; ++i) {
        const int32_t logged = Logger::instance()->entry_count();
        const int64_t before = allocation_count();
        room.frame();
        const int64_t made = allocation_count() - before;
        if (made == 0) continue;
        // The room's NPC place picks its figure anew every two seconds of game
        // time, and a new pick is a new model: the one frame that may allocate.
        if (logged_between(logged, "Create controller", "for [npc01]")) {
            ++npc_placements;
            continue;
        }
        allocations += made;
        ++frames_allocating;
        if (first_allocating < 0) first_allocating = i;
    }
    const int64_t growth = resident_bytes() - resident_before;

    EXPECT_EQ(allocations, 0) << frames_allocating << " of " << kFrames << " frames allocated, the first "
                              << first_allocating;
    EXPECT_LE(npc_placements, kFrames * DemoRoom::kFrameMs / 2000);
    // Thirty seconds of game time: a record of every device call grew by far
    // more. The address sanitizer holds freed blocks back from reuse, so the
    // NPC's new models grow its resident memory: no figure to check there.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(growth, 256 * 1024) << growth << " bytes";
#else
    (void)growth;
#endif
}

}  // namespace
