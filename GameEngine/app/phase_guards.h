#pragma once

#include <cstdint>
#include <utility>

// Every phase of the game runs inside a guard named by the text a fatal
// report gives for it. For now a guard only runs its call.
template <class Call>
auto run_guarded(const char* phase, Call&& call) -> decltype(call()) {
    (void)phase;
    return std::forward<Call>(call)();
}

bool init_system_guarded();
bool init_engine_guarded();
bool process_game_state_guarded(int32_t state);
void release_game_guarded();

// Phase texts of the main loop's two guards.
constexpr const char* kMainLoopPhase = "Exception at main loop";
constexpr const char* kGameLoopPhase = "Exception at game loop";
