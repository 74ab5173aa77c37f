#pragma once

#include <memory>

#include "core/input/frame_listeners/frame_listener_manager.h"

class CurrentTime;
class QuadSmooth;
struct Matrix3x3;

namespace InputSystem {

// Turns a follow camera's orientation (rows right, up, forward) by a mouse or
// stick look step: the yaw about the world's up axis, the pitch about the
// camera's right row (one step clamped to 25 units, the view kept between
// 0.98 up and 0.41 down), then re-orthonormalised. The result goes into the
// orientation and, as the rotation target at the game time, into the pose.
void apply_mouse_look(QuadSmooth& pose, Matrix3x3& orientation, float yaw, float pitch,
                      const CurrentTime& now);

struct fps_listener_state_t;
struct gta_listener_state_t;

// First-person walking: the player's actions and the stick move the main
// character; the mouse and the right stick turn the eye and GTA cameras.
class fps_frame_listener_t : public frame_listener_t {
public:
    fps_frame_listener_t();
    ~fps_frame_listener_t() override;

    void update_keyboard(const CurrentTime& now) override;
    void update_mouse(const CurrentTime& now) override;
    void update_gamepad(const CurrentTime& now) override;

private:
    std::unique_ptr<fps_listener_state_t> state_;
};

// Third-person walking relative to the GTA camera, smoothed from the keys;
// in the controller's selection mode the movement keys step the selection.
class gta_frame_listener_t : public frame_listener_t {
public:
    // Re-orthonormalises the GTA camera's orientation when the controllers exist.
    gta_frame_listener_t();
    ~gta_frame_listener_t() override;

    void update_keyboard(const CurrentTime& now) override;
    void update_mouse(const CurrentTime& now) override;
    void update_gamepad(const CurrentTime& now) override;
    // The smoothed direction comes to rest at once and no key counts as let
    // go since the last frame, so nothing walks on or steps the selection
    // when the frames resume.
    void release_held() override;

    // The smoothed (strafe, forward) direction and the speed factor of the keys.
    float smoothed_x() const;
    float smoothed_y() const;
    float speed_factor() const;

private:
    std::unique_ptr<gta_listener_state_t> state_;
};

// The free fly camera from the keys, the mouse and the wheel; never blocked.
class fly_frame_listener_t : public frame_listener_t {
public:
    void update_keyboard(const CurrentTime& now) override;
    void update_mouse(const CurrentTime& now) override;
    void update_gamepad(const CurrentTime&) override {}
};

// The editor's fly camera: keys unless blocked, mouse look while Ctrl is
// held, and the switch between the editor's two camera modes by Ctrl.
class tools_frame_listener_t : public frame_listener_t {
public:
    // The fly camera's flag while Shift is held.
    static constexpr uint32_t kShiftHeld = 0x10;

    void update_keyboard(const CurrentTime& now) override;
    void update_mouse(const CurrentTime& now) override;
    void update_gamepad(const CurrentTime&) override {}
};

// The cursor in first-person dialogs: the pad keeps the character standing.
class fps_dialog_cursor_frame_listener_t : public frame_listener_t {
public:
    void update_keyboard(const CurrentTime&) override {}
    void update_mouse(const CurrentTime&) override {}
    void update_gamepad(const CurrentTime& now) override;
};

// Movement comes from clicks handled elsewhere.
class point_n_click_frame_listener_t : public frame_listener_t {
public:
    void update_keyboard(const CurrentTime&) override {}
    void update_mouse(const CurrentTime&) override {}
    void update_gamepad(const CurrentTime&) override {}
};

}  // namespace InputSystem
