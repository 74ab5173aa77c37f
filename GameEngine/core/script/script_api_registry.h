#pragma once

#include <cstdint>

struct lua_State;

// The script API's registrations. Each subsystem adds the registration of its
// script classes under its step of the fixed order (1 "World" ... 26
// "steam_manager_t"); the engine runs them by step when it opens its state.
using ScriptApiRegistration = void (*)(lua_State* state);

void add_script_api_registration(int32_t step, ScriptApiRegistration registration);
// Runs every registration, by ascending step, in the order added within a step.
void run_script_api_registrations(lua_State* state);
// Forgets every registration (the globals' release; tests).
void clear_script_api_registrations();
