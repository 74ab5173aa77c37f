/*
 * Collects registration functions under numbered steps and runs them in step order on a Lua state.
 * Subsystems add theirs beforehand, in whatever order they start, and the step number decides the
 * sequence. Running does not consume the table, so it can serve a further state until it is
 * cleared.
 */
#include "core/script/script_api_registry.h"

#include <array>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"

namespace {

// Indexed by step - 1, so the entries must follow the enum: kApiColor is 17 and finds "Color" at
// index 16.
const char* const kStepClasses[kScriptApiStepCount] = {
    "World, Time",
    "ScreenActions",
    "DialogDataManager",
    "Dialog",
    "Particle",
    "StillFrame, Image, Frame, unicode_edit",
    "TimerCoreAPI, TimerAPI, Timer",
    "Game",
    "GameSetup",
    "XmlData",
    "Quest",
    "Variable",
    "Object",
    "Sprite",
    "Light",
    "Controller",
    "Color",
    "SoundManager, Sound",
    "Blender",
    "Trigger",
    "Animations",
    "Morph",
    "IntersectionHelper, IntersectionHelperData2D",
    "input core",
    "input_t",
    "steam_manager_t",
};

using StepTable = std::array<std::vector<ScriptApiRegistration>, kScriptApiStepCount>;

StepTable& steps() {
    // Created at the first call, so the table is ready for whoever registers first.
    static ListedRecord<StepTable> table;
    return table.get();
}

}  // namespace

const char* script_api_step_classes(int32_t step) {
    if (step < 1 || step > kScriptApiStepCount) return nullptr;
    return kStepClasses[step - 1];
}

bool add_script_api_registration(int32_t step, ScriptApiRegistration registration) {
    if (step < 1 || step > kScriptApiStepCount)
        return log_error("Script API registration refused: no step %i in the registration order", step);
    if (!registration)
        return log_error("Script API registration refused: step %i (%s) without a function", step,
                         script_api_step_classes(step));
    // Duplicates are not looked for: a function added twice runs twice.
    steps()[step - 1].push_back(registration);
    return true;
}

void run_script_api_registrations(lua_State* state) {
    // Steps count from 0 here, as the table does. An addition to a step already passed waits for
    // the next run.
    for (int32_t step = 0; step < kScriptApiStepCount; ++step) {
        // By index: a registration may add another to a later step.
        for (size_t i = 0; i < steps()[step].size(); ++i) steps()[step][i](state);
    }
}

void clear_script_api_registrations() {
    // The lists are emptied but the steps themselves remain, so registrations can be added again.
    for (std::vector<ScriptApiRegistration>& step : steps()) step.clear();
}
