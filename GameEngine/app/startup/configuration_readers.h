#pragma once

#include <cstdint>
#include <string>

// The frame's simulation rate ("game").
struct SimulationSettings {
    // The frame cuts its time into pieces of at most 1 / this many seconds;
    // never below 1.
    float min_simulation_fps = 20.0f;
};

// The process-wide record.
SimulationSettings& simulation_settings();

// One start-up reader, by the name it runs under.
struct ConfigurationStep {
    const char* name;
    void (*run)();
};

// The start-up readers in the order read_engine_configuration runs them:
// later readers see what earlier ones stored, the user settings come after
// every engine default, and the language and the debug flags come last.
const ConfigurationStep* engine_configuration_steps(int32_t& count);

// Runs every step in order. Nothing fails: a reader that finds nothing keeps
// its defaults.
void read_engine_configuration();

void read_simulation_settings();

// "game" platform; "pc" when that reads "undefined" or is absent.
std::string get_platform_name();

// Fills the language slots of the paths table: the registry's choice, then
// the user settings' (which win), the voices language, the debug language and
// the platform name; also hands the game id to the save core.
void detect_language();

// Sets the debug flags word from the "debug" keys, logging each flag that is on,
// and switches the graphics device's call records on for "record_device_calls"
// (off without it).
void read_debug_flags();
