#pragma once

#include <cstdint>

class AnimCtrl;
class Character;

// What moves a model: the player's or a script's steering. The motion code
// comes with the characters; until then each operation does nothing.
class ModelController {
public:
    virtual ~ModelController() = default;

    // Clears the motion flags and speeds and lets the animation control settle.
    virtual void stop_motion() {}
    // Clears the move request.
    virtual void stop() {}
    // Resets the steering state.
    virtual void reset() {}
    // The height of the eye camera above the model.
    virtual float get_eye_height() { return 0; }
    // The walking character behind the controller; none for other controllers.
    virtual Character* character() { return nullptr; }
    // The third-person checks of the action selection.
    virtual bool is_selection_mode() { return false; }
    virtual bool is_idle() { return false; }
};

// The character's animator state machine.
class CharacterAnimator {
public:
    static constexpr int32_t kStateUpdateOrientation = 14;

    virtual ~CharacterAnimator() = default;
    virtual void set_state(int32_t /*state*/) {}
};

// A walking character's controller.
class Character : public ModelController {
public:
    Character* character() override { return this; }

    // 2 with an item, 0 crouched, else 1.
    virtual int32_t get_stance() { return 1; }
    // None until the character has its animation.
    virtual AnimCtrl* anim_ctrl() { return nullptr; }
    virtual CharacterAnimator* animator() { return nullptr; }
};
