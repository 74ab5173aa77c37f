/*
 * Connects the input system to the user settings, the game root and the main window. Settings are
 * read from the applied copy, while a new input type is written to both the applied and the
 * working copy. Without a setup or window object, readers return defaults and writers do nothing.
 */
#include "app/services/game_input_services.h"

#include "app/setup/game_setup.h"
#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/input/input_services.h"

namespace {

// A sensitivity of 0 or less is stored back as 0.01.
float positive_sensitivity(float& value) {
    // Writes through the reference, so asking for a sensitivity can change the applied setting
    // itself. A stored -2 becomes 0.01 and stays so, while 0.005 is positive and is left alone.
    if (value <= 0) value = 0.01f;
    return value;
}

class GameInputServices : public InputSystem::InputServices {
public:
    int32_t stored_input_type() override {
        GameSetup* setup = GameSetup::instance();
        return setup ? setup->applied().input_type : kInputMouse;
    }
    void store_input_type(int32_t type) override {
        if (GameSetup* setup = GameSetup::instance()) {
            // Both copies are set so they agree; stored_input_type reads only the applied one and
            // would miss a change made to the working copy alone.
            setup->applied().input_type = type;
            setup->working().input_type = type;
        }
    }
    float mouse_sensitivity() override {
        GameSetup* setup = GameSetup::instance();
        // With no setup the result is the same 0.01 that replaces a stored value of 0 or less.
        return setup ? positive_sensitivity(setup->applied().mouse_sensitivity) : 0.01f;
    }
    float camera_sensitivity() override {
        GameSetup* setup = GameSetup::instance();
        return setup ? positive_sensitivity(setup->applied().camera_sensitivity) : 0.01f;
    }
    bool invert_camera_x() override {
        GameSetup* setup = GameSetup::instance();
        return setup && setup->applied().invert_camera_x;
    }
    bool invert_camera_y() override {
        GameSetup* setup = GameSetup::instance();
        return setup && setup->applied().invert_camera_y;
    }
    void set_camera_mode(int32_t mode, const CurrentTime& time) override {
        game_core().set_camera_mode(mode, GameCore::kResetByTable, time);
    }
    bool add_script_event(ScriptEvent& event, const char* label) override {
        return game_core().add_script_event(event, label);
    }
    void set_cursor_position(float x, float y) override {
        if (ThisMainWindow* window = ThisMainWindow::instance()) window->set_cursor_position(x, y);
    }
    bool pointer_place(float& x, float& y) override {
        ThisMainWindow* window = ThisMainWindow::instance();
        return window && window->pointer_place(x, y);
    }
};

}  // namespace

InputSystem::InputServices& game_input_services() {
    static GameInputServices services;
    return services;
}
