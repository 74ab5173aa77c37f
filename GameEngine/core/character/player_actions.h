#pragma once

// The player's bound actions as the input system reports them.
class PlayerActions {
public:
    virtual ~PlayerActions() = default;
    // True while a button bound to the action is held.
    virtual bool is_action_pressed(const char* action) = 0;
    // The action's toggle state, flipped on each press; false for an unknown action.
    virtual bool get_action_toggle(const char* action) = 0;
};

// The player's step as the held actions ask for it. The actions' names are
// the game's own, as the INI section "custom_actions" and the scripts bind them:
// "move_forward", "move_back", "strafe_left", "strafe_right", "run" (held) and
// "always_run" (a toggle).
struct PlayerStep {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    // "run" held, or not held while "always_run" is on.
    bool running = false;
    // The left mouse button held: the first-person view walks forward on it too.
    bool mouse_forward = false;
};

// Reads every action of the player's step once.
PlayerStep read_player_step(PlayerActions& actions);
