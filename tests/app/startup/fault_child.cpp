// A small program for the fatal-report tests: starts the engine's globals
// with its log in the given folder, installs the phase guards and runs the
// real main loop with a frame that faults. Its process ends with the fault.
//
//   fault_child <folder> frame    an access violation inside the frame
//   fault_child <folder> report   the same, with a path table that faults
//                                 while the report is written

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "app/startup/phase_guards.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "platform/system/paths.h"

namespace {

// Read at run time, so the compiler cannot tell the store is bad.
int* volatile g_unmapped = reinterpret_cast<int*>(16);

__attribute__((noinline, no_sanitize("address", "undefined"))) void fault_in_frame() {
    *g_unmapped = 1;
}

class FaultingLoop : public MainLoop {
public:
    bool begin() override { return true; }
    void idle() override { clock_ms += 20; }
    void update_frame() override { fault_in_frame(); }
    void release_render_objects() override {}

    static inline uint32_t clock_ms = 1000;
};

class FaultingLoopClock : public FrameClock {
public:
    uint32_t now_ms() override { return FaultingLoop::clock_ms; }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc == 3 ? argv[2] : "";
    if (scenario != "frame" && scenario != "report") {
        std::fprintf(stderr, "usage: fault_child <folder> frame|report\n");
        return 64;
    }
    const std::string folder = platform::to_engine_path(argv[1]);

    create_engine_globals();
    GamePaths& paths = *GamePaths::instance();
    paths.set(GamePaths::kExecutableName, "fault_child");
    paths.set(GamePaths::kExecutableFolder, folder.c_str());
    paths.set(GamePaths::kAppDataFolder, folder.c_str());
    paths.set(GamePaths::kLocalFolderName, "Game");
    Logger::instance()->set_enabled(true);
    log_system("fault child started");
    if (!install_phase_guards()) return 65;

    // The log file is open by now; the report faults at the executable's path.
    if (scenario == "report") GamePaths::set_instance(reinterpret_cast<GamePaths*>(uintptr_t{16}));
    FaultingLoopClock clock;
    FrameClock::set_instance(&clock);
    FaultingLoop loop;
    run_main_loop(loop);

    log_system("fault child ended without a fault");
    return 0;
}
