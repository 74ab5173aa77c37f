#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/foundation/singleton.h"

struct EntryArguments;
struct LaunchOptions;

// The program's body: refuses a second instance, starts the system and the
// engine and runs the game states. 0 after the game ran, 1 when another
// instance runs, the system could not start or an asked restart could not
// start the new run (logged), 2 when the engine could not.
int32_t run_game(int argc, char** argv);

// The paths of the run from the executable's place; the launch mode (11), or
// 19 when the executable's path cannot be had.
int32_t setup_startup_paths(LaunchOptions& options);

// Each runs only through its guard (phase_guards.h).
bool init_system();
bool init_engine();
// True while the stored game state stays below 14. Re-entrant: state 2 runs
// states 14 and 15 itself.
bool process_game_state(int32_t state);
void release_game();

// The relaunch switch: a start that carries it skips the single-instance check.
constexpr const char* kRelaunchSwitch = "\\rt";

// What the process was started with, from the entry point's arguments.
EntryArguments entry_arguments_from(int argc, char** argv);
// The arguments a relaunch passes: the run's own, switches included, then one
// more switch.
std::vector<std::string> relaunch_arguments(const EntryArguments& arguments);

// Where the executable's path comes from; without one installed, the running
// executable's. Tests put the executable in a folder of their own.
class ExecutablePathSource : public EngineSingleton<ExecutablePathSource> {
public:
    virtual ~ExecutablePathSource() = default;
    virtual std::string executable_path() = 0;
};
