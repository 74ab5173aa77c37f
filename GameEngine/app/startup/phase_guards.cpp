/*
 * Binds each phase function to its own report text and hands the phase's result back unchanged.
 */
#include "app/startup/phase_guards.h"

#include "app/startup/fatal_report.h"
#include "app/startup/game_states.h"

bool install_phase_guards() {
    return platform::install_fault_handlers(report_fatal_exception);
}

bool init_system_guarded() {
    return run_guarded("Exception at game system initialize", init_system);
}

bool init_engine_guarded() {
    return run_guarded("Exception at game initialize", init_engine);
}

bool process_game_state_guarded(int32_t state) {
    // The guard calls without arguments, so the lambda carries the state in by value.
    return run_guarded("Exception at game state processing", [state] { return process_game_state(state); });
}

void release_game_guarded() {
    run_guarded("Exception at game release", release_game);
}
