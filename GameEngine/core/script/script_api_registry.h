#pragma once

#include <cstdint>

struct lua_State;

// The fixed order in which the script API is registered: each subsystem adds
// the registration of its script classes (and the globals they set) under its
// own step, and the engine runs the steps in this order when it opens its
// state.
enum ScriptApiStep : int32_t {
    kApiWorld = 1,          // "World", "Time"; "world" and the S_EVENT names
    kApiScreenActions,      // "ScreenActions"; "actions"
    kApiDialogDataManager,  // "DialogDataManager"; "dlg"
    kApiDialog,             // "Dialog"
    kApiParticle,           // "Particle"
    kApiStillFrame,         // "StillFrame", "Image", "Frame"; "unicode_edit"
    kApiTimers,             // "TimerCoreAPI", "TimerAPI", "Timer"; "timersAPI"
    kApiGame,               // "Game"; "game"
    kApiGameSetup,          // "GameSetup"; "setup"
    kApiXmlData,            // "XmlData"; "SGuide"
    kApiQuest,              // "Quest"; "quest"
    kApiVariable,           // "Variable"; "globals", "locales", "locales_temp%i"
    kApiObject,             // "Object"
    kApiSprite,             // "Sprite"
    kApiLight,              // "Light"
    kApiController,         // "Controller"
    kApiColor,              // "Color"
    kApiSound,              // "SoundManager", "Sound"; "soundManager"
    kApiBlender,            // "Blender"
    kApiTrigger,            // "Trigger"; "trigger"
    kApiAnimations,         // "Animations"; "animations"
    kApiMorph,              // "Morph"; "morphs"
    kApiIntersection,       // "IntersectionHelper", "IntersectionHelperData2D"; "intersect"
    kApiInputCore,          // no class: the input core is created when missing
    kApiInput,              // "input_t"; "input"
    kApiSteamManager,       // "steam_manager_t"; "steam_manager"
};
constexpr int32_t kScriptApiStepCount = 26;

// What a step registers, as "World, Time"; null outside 1 .. kScriptApiStepCount.
const char* script_api_step_classes(int32_t step);

using ScriptApiRegistration = void (*)(lua_State* state);

// Adds a registration under its step, after those already there; a step
// outside the table or a null registration is refused (logged).
bool add_script_api_registration(int32_t step, ScriptApiRegistration registration);
// Runs every registration, step by step, in the order added within a step.
void run_script_api_registrations(lua_State* state);
// Forgets every registration (the globals' release; tests).
void clear_script_api_registrations();
