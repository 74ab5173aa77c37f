/*
 * Samples the bound actions into one PlayerStep: the held directions through a table pairing
 * action names with members, then running from two actions combined.
 */
#include "core/character/player_actions.h"

namespace {

// The action each part of the step reads.
struct StepAction {
    const char* name;
    bool PlayerStep::*held;
};

constexpr StepAction kHeldActions[] = {
    {"move_forward", &PlayerStep::forward},
    {"move_back", &PlayerStep::back},
    {"strafe_left", &PlayerStep::left},
    {"strafe_right", &PlayerStep::right},
    {"btn_mouse_left", &PlayerStep::mouse_forward},
};

constexpr const char* kRunAction = "run";
constexpr const char* kAlwaysRunToggle = "always_run";

}  // namespace

PlayerStep read_player_step(PlayerActions& actions) {
    PlayerStep step;
    for (const StepAction& action : kHeldActions) step.*action.held = actions.is_action_pressed(action.name);
    // Holding "run" inverts the toggle: both on gives false, either one alone gives true.
    step.running = actions.is_action_pressed(kRunAction) != actions.get_action_toggle(kAlwaysRunToggle);
    return step;
}
