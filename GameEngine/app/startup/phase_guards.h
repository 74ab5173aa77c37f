#pragma once

#include <cstdint>
#include <utility>

#include "platform/crash/fault_handlers.h"

// Every phase of the game runs inside a guard named by the text a fatal
// report gives for it. The first fault inside any guard writes the report
// (fatal_report.h) and ends the process; the innermost guard names the phase.
template <class Call>
auto run_guarded(const char* phase, Call&& call) -> decltype(call()) {
    platform::FaultGuard guard(phase);
    return std::forward<Call>(call)();
}

// Makes the guards report: installs the fault handlers with the report as
// their filter. Once, before the first phase runs.
bool install_phase_guards();

bool init_system_guarded();
bool init_engine_guarded();
bool process_game_state_guarded(int32_t state);
void release_game_guarded();

// Phase texts of the main loop's two guards.
constexpr const char* kMainLoopPhase = "Exception at main loop";
constexpr const char* kGameLoopPhase = "Exception at game loop";
// Phase texts of the guards around loading a game and a scene.
constexpr const char* kLoadGamePhase = "Exception at load game";
constexpr const char* kLoadScenePhase = "Exception at load scene";
