/*
 * Turns keyboard, mouse and gamepad state into camera look and character steering, with one
 * listener class per way of playing. Each update reads the devices or the virtual input held in
 * the listener's control, then drives the main ModelController, the fly camera or the shared
 * follow cameras. Look from the mouse and from the sticks meets in apply_mouse_look, which turns
 * the eye and GTA cameras alike. When a controller, device or scene service is absent, an update
 * skips the part that needs it.
 */
#include "core/input/frame_listeners/frame_listeners.h"

#include <algorithm>
#include <cmath>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/character/player_actions.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/time_system.h"
#include "core/foundation/vector_math.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/input/virtual_input.h"
#include "core/render/frame/camera_modes.h"

namespace InputSystem {

struct fps_listener_state_t {
    float look_scale = 0.04f;
    // 35 % of the stick's range.
    float stick_dead_zone = 11468.45f;
    fps_frame_listener_t* owner = nullptr;
};

struct gta_listener_state_t {
    float look_scale = 0.04f;
    float stick_dead_zone = 11468.45f;
    // (strafe, forward)
    float smoothed_direction[2] = {0, 0};
    // forward, back, left, right
    bool previous_keys[4] = {false, false, false, false};
    bool previous_run = false;
    float speed_factor = 1.0f;
    gta_frame_listener_t* owner = nullptr;
};

namespace {

constexpr float kMaxScrollSensibility = 100.0f;

// The pad's right trigger, as the keystroke queue reports it.
constexpr int32_t kRightTriggerButton = 19;
constexpr float kFrameSeconds = 0.016666668f;

const Vector3 kWorldUp = {0, 1, 0};

CameraControllers* shared_controllers() {
    CameraControllerServices* scene = CameraControllerServices::instance();
    return scene ? scene->controllers() : nullptr;
}

// Look is applied only to a current camera that plays no camera stack.
bool look_gate() {
    CameraControllerServices* scene = CameraControllerServices::instance();
    SceneCamera* camera = scene ? scene->current_camera() : nullptr;
    if (!camera) return false;
    return !(camera->stack_blender && camera->stack_blender->playing());
}

// A sensitivity setting as the look scales it; each product is a float on purpose.
float look_factor(float sensitivity) {
    const float percent = sensitivity * 100.0f;
    return percent * 0.01f;
}

float scroll_sensibility() {
    float factor = 1.0f;
    read_setting("input", "scroll_sensibility", factor, -kMaxScrollSensibility, kMaxScrollSensibility);
    return factor;
}

void look_follow_cameras(float yaw, float pitch, const CurrentTime& now) {
    CameraControllers* shared = shared_controllers();
    if (!shared) return;
    for (FollowCameraState* camera : {&shared->eye_camera, &shared->gta_camera})
        apply_mouse_look(camera->rotation_smoother, camera->rotation_smoother.rotation, yaw, pitch, now);
}

// The mouse turns the eye and GTA cameras.
void mouse_look(listener_control_t& control, const CurrentTime& now) {
    if (!control.devices) return;
    InputServices& settings = input_services();
    const float k = look_factor(settings.mouse_sensitivity());
    const float sx = settings.invert_camera_x() ? -1.0f : 1.0f;
    const float sy = settings.invert_camera_y() ? -1.0f : 1.0f;
    const mouse_state_t state = control.devices->get_mouse().get_state();
    if (!look_gate()) return;
    // Mouse deltas are distances already moved, so no frame time enters. With sensitivity 1 and
    // nothing inverted, deltas of 10 and 4 give yaw 10 and pitch -4.
    look_follow_cameras(sx * k * state.axes[0].delta, -sy * k * state.axes[1].delta, now);
}

// Both sticks with up positive; a stick inside the dead zone on both axes is centred.
struct sticks_t {
    float lx;
    float ly;
    float rx;
    float ry;
};

sticks_t read_sticks(const joystick_state_t& state, float dead_zone) {
    // The vertical axes come first in each pair (0 and 2) and are negated to make up positive.
    sticks_t s = {state.axes[1].value, -state.axes[0].value, state.axes[3].value, -state.axes[2].value};
    const auto centre = [dead_zone](float& x, float& y) {
        // Testing both axes together keeps the small value of a stick that is out of the zone:
        // with 11468.45, (12000, 500) stays whole, while (11000, 11000) becomes (0, 0).
        if (std::fabs(x) < dead_zone && std::fabs(y) < dead_zone) x = y = 0;
    };
    centre(s.lx, s.ly);
    centre(s.rx, s.ry);
    return s;
}

void stick_look(const sticks_t& sticks, float look_scale, const CurrentTime& now) {
    InputServices& settings = input_services();
    // A stick reports a position, not a distance, so the turn is multiplied by the frame's real
    // length to be equal at any frame rate.
    const float a = look_scale * static_cast<float>(now.real.delta);
    const float k = look_factor(settings.camera_sensitivity());
    const float sx = settings.invert_camera_x() ? -1.0f : 1.0f;
    const float sy = settings.invert_camera_y() ? -1.0f : 1.0f;
    if (!look_gate()) return;
    look_follow_cameras(sx * k * a * sticks.rx, sy * k * a * sticks.ry, now);
}

// No key is down while the keys type text.
FlyKeyEvent fly_keys(const keyboard_t& keyboard, const listener_control_t& control) {
    FlyKeyEvent event;
    event.keyboard_active = keyboard.is_enabled();
    if (control.text_input) return event;
    const std::array<uint8_t, 256>& state = keyboard.key_state();
    for (size_t i = 0; i < state.size(); ++i) event.down[i] = (state[i] & 0x80) != 0;
    return event;
}

// A disabled keyboard counts as no modifier held, which for the tools listener ends the Ctrl fly
// mode.
bool modifier_held(const keyboard_t& keyboard, uint32_t modifier) {
    return keyboard.is_enabled() && (keyboard.get_modifiers() & modifier) != 0;
}

// The fly camera's look and wheel from the mouse.
void fly_look(mouse_t& mouse, const CurrentTime& now) {
    const float k = look_factor(input_services().mouse_sensitivity());
    const float wheel = scroll_sensibility();
    const mouse_state_t state = mouse.get_state();
    if (CameraControllers* shared = shared_controllers())
        shared->fly_camera.add_look_delta(k * state.axes[0].delta, -k * state.axes[1].delta, now);
    FlyCamera::add_wheel_delta(state.axes[2].delta * wheel);
}

Vector3 normalized_or_kept(const Vector3& v) {
    const float length = vec3_length(v);
    return length > 0 ? vec3_scaled(v, 1.0f / length) : v;
}

Vector3 row_of(const Matrix3x3& m, int32_t row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

void set_row(Matrix3x3& m, int32_t row, const Vector3& v) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

// Each row turned by the angle about the unit axis.
Matrix3x3 rotated_rows(const Matrix3x3& m, float angle, const Vector3& axis) {
    Matrix3x3 rotation;
    matrix3_from_axis_angle(rotation, angle, axis.x, axis.y, axis.z);
    Matrix3x3 out;
    for (int32_t row = 0; row < 3; ++row) {
        Vector3 v = row_of(m, row);
        vec3_transform_matrix3(v, rotation);
        set_row(out, row, v);
    }
    return out;
}

}  // namespace

// Turns the orientation about the world's up axis, then about its own right row, and makes the
// result the smoother's new target. One unit of yaw or pitch is 0.01 radian. Pitch is held within
// limits, whereas yaw is free. The matrix is both the starting point and an output.
void apply_mouse_look(QuadSmooth& pose, Matrix3x3& orientation, float yaw, float pitch,
                      const CurrentTime& now) {
    const Matrix3x3 yawed = rotated_rows(orientation, -0.01f * yaw, kWorldUp);

    // One call can pitch by at most 25 * 0.01 = 0.25 radian, however large the jump.
    const float p = std::min(25.0f, std::max(-25.0f, pitch));
    Matrix3x3 tentative = rotated_rows(yawed, 0.01f * p, normalized_or_kept(row_of(yawed, 0)));
    // This is the elevation angle after the pitch: a forward y of 0.5 is 0.524 radian, and a pitch
    // of 10 brings it to 0.424. Clamping the argument keeps rounding beyond 1 from making asin
    // give NaN.
    const float predicted = std::asin(std::min(1.0f, std::max(-1.0f, yawed.m[2][1]))) - 0.01f * p;
    // The two limits act differently. A predicted -0.5 puts forward y at -0.41, and the
    // normalising below makes it about -0.42. A predicted 1.0 puts it at 0.98, which fails the
    // test below, so the pitch is dropped and the yaw alone remains.
    if (predicted < -0.41f) tentative.m[2][1] = -0.41f;
    if (predicted > 0.98f) tentative.m[2][1] = 0.98f;
    Matrix3x3 turned = std::fabs(tentative.m[2][1]) < 0.98f ? tentative : yawed;

    // Right and up are rebuilt from forward, which removes roll and repairs the row edited above.
    // A forward row along the world's up axis would make the first cross product zero.
    const Vector3 forward = normalized_or_kept(row_of(turned, 2));
    const Vector3 right = normalized_or_kept(vec3_cross(kWorldUp, forward));
    const Vector3 up = normalized_or_kept(vec3_cross(forward, right));
    set_row(turned, 0, right);
    set_row(turned, 1, up);
    set_row(turned, 2, forward);

    Quaternion rotation;
    matrix3_to_quaternion(turned, rotation);
    quaternion_to_matrix3(rotation, orientation);
    pose.set_target(rotation, now.game.time);
}

// ---- fps

fps_frame_listener_t::fps_frame_listener_t() : state_(std::make_unique<fps_listener_state_t>()) {
    state_->owner = this;
}

fps_frame_listener_t::~fps_frame_listener_t() = default;

void fps_frame_listener_t::update_keyboard(const CurrentTime& now) {
    ModelController* controller = main_controller();
    if (!controller || control().movement_blocked || !control().input) return;
    controller->steer_first_person(Vector3{0, 0, 0}, now);
    controller->read_player_actions(*control().input);
}

void fps_frame_listener_t::update_mouse(const CurrentTime& now) {
    mouse_look(control(), now);
}

void fps_frame_listener_t::update_gamepad(const CurrentTime& now) {
    if (!control().devices) return;
    const joystick_state_t state = control().devices->get_joystick().get_state();
    const sticks_t sticks = read_sticks(state, state_->stick_dead_zone);
    stick_look(sticks, state_->look_scale, now);
    ModelController* controller = main_controller();
    if (!controller) return;
    controller->steer_first_person(Vector3{sticks.lx, sticks.ly, 0}, now);
    controller->set_extra_key(state.buttons[kRightTriggerButton]);
}

// ---- gta

gta_frame_listener_t::gta_frame_listener_t() : state_(std::make_unique<gta_listener_state_t>()) {
    state_->owner = this;
    if (CameraControllers* shared = shared_controllers()) {
        QuadSmooth& gta = shared->gta_camera.rotation_smoother;
        // A nudge of 0.001 radian in yaw and pitch sends the present rotation through the
        // levelling and the pitch limits and gives the smoother a target.
        apply_mouse_look(gta, gta.rotation, 0.1f, 0.1f, CurrentTime());
    }
}

gta_frame_listener_t::~gta_frame_listener_t() = default;

float gta_frame_listener_t::smoothed_x() const {
    return state_->smoothed_direction[0];
}

float gta_frame_listener_t::smoothed_y() const {
    return state_->smoothed_direction[1];
}

float gta_frame_listener_t::speed_factor() const {
    return state_->speed_factor;
}

// Works in one of three ways: in selection mode the keys step the selection, while blocked the
// virtual input is released, and otherwise the keys steer. Each way ends by storing the keys, so
// the next frame can tell which were let go.
void gta_frame_listener_t::update_keyboard(const CurrentTime& now) {
    ModelController* controller = main_controller();
    if (!controller || !control().input) return;
    virtual_input_t& input = *control().input;
    gta_listener_state_t& s = *state_;
    const PlayerStep step = read_player_step(input);
    const bool f = step.forward;
    const bool b = step.back;
    const bool l = step.left;
    const bool r = step.right;
    const bool running = step.running;

    if (controller->is_selection_mode()) {
        // A movement key steps the selection when it is let go.
        float y = 0;
        // Both keys of the pair must be up: letting go of forward with back still held does
        // nothing, and letting go of back afterwards gives 1.
        if ((s.previous_keys[0] || s.previous_keys[1]) && !f && !b) y = s.previous_keys[0] ? -1.0f : 1.0f;
        float x = 0;
        if ((s.previous_keys[2] || s.previous_keys[3]) && !l && !r) x = s.previous_keys[2] ? -1.0f : 1.0f;
        controller->set_scene_aim(x, y);
    } else if (control().blocked || control().movement_blocked) {
        input.release_all();
    } else {
        const float dt = static_cast<float>(now.game.delta);
        // m is the frame's length in sixtieths of a second: 1/30 s gives 2, so a factor of 0.5
        // grows to 0.5 * 1.05^2 = 0.551. A frame without game time counts as one sixtieth.
        const float m = dt == 0 ? 1.0f : dt / kFrameSeconds;
        float target[2] = {0, 0};
        // The factor grows by 1.05 (1.2 at rest) per sixtieth of a second: as a
        // power of the frame's length, so frames shorter than that do not
        // shrink it towards a standstill.
        if (f || b || l || r) {
            s.speed_factor = std::min(1.0f, s.speed_factor * std::pow(1.05f, m));
            // Forward wins over back and left over right when both are held; forward and left are
            // the negative directions.
            target[1] = f ? -1.0f : (b ? 1.0f : 0.0f);
            target[0] = l ? -1.0f : (r ? 1.0f : 0.0f);
            // Diagonals turn half as fast.
            if ((f || b) && (l || r)) s.speed_factor = 0.5f;
        } else {
            s.speed_factor = std::min(1.0f, s.speed_factor * std::pow(1.2f, m));
        }
        float* smoothed = s.smoothed_direction;
        // The direction moves towards the target by at most 5 units a second times the factor. At
        // factor 1 and 1/60 s the step is 0.083, so going from rest to full forward takes 12
        // frames.
        const float step = s.speed_factor * 5.0f * dt;
        const float d = std::hypot(target[0] - smoothed[0], target[1] - smoothed[1]);
        // Within 0.001 of a full step it lands on the target; that margin also keeps d from being
        // 0 in the division.
        const float t = step + 0.001f <= d ? step / d : 1.0f;
        for (int32_t i = 0; i < 2; ++i) smoothed[i] = t * target[i] + (1.0f - t) * smoothed[i];
        controller->steer_relative(Vector2{smoothed[0], smoothed[1]}, now, true);
        controller->set_run(running);
    }
    s.previous_keys[0] = f;
    s.previous_keys[1] = b;
    s.previous_keys[2] = l;
    s.previous_keys[3] = r;
    s.previous_run = running;
}

void gta_frame_listener_t::release_held() {
    gta_listener_state_t& s = *state_;
    // Cleared at once instead of easing out, and the keys with it, so selection mode does not take
    // the loss of focus for a key let go.
    for (float& value : s.smoothed_direction) value = 0;
    for (bool& key : s.previous_keys) key = false;
}

void gta_frame_listener_t::update_mouse(const CurrentTime& now) {
    mouse_look(control(), now);
}

void gta_frame_listener_t::update_gamepad(const CurrentTime& now) {
    if (!control().devices) return;
    const joystick_state_t state = control().devices->get_joystick().get_state();
    const sticks_t sticks = read_sticks(state, state_->stick_dead_zone);
    stick_look(sticks, state_->look_scale, now);
    ModelController* controller = main_controller();
    if (!controller) return;
    // Back to the keyboard's sign, where forward is negative.
    const Vector2 move = {sticks.lx, -sticks.ly};
    if (controller->is_selection_mode()) {
        controller->set_scene_aim(move.x, move.y);
        return;
    }
    // The look was applied above, so blocking stops the steering but not the camera.
    if (control().blocked || control().movement_blocked) return;
    controller->steer_relative(move, now, false);
    controller->set_run(state.buttons[kRightTriggerButton]);
}

// ---- fly

void fly_frame_listener_t::update_keyboard(const CurrentTime& /*now*/) {
    if (control().devices) FlyCamera::handle_keys(fly_keys(control().devices->get_keyboard(), control()));
}

void fly_frame_listener_t::update_mouse(const CurrentTime& now) {
    if (control().devices) fly_look(control().devices->get_mouse(), now);
}

// ---- tools

void tools_frame_listener_t::update_keyboard(const CurrentTime& now) {
    if (!control().devices) return;
    const keyboard_t& keyboard = control().devices->get_keyboard();
    if (!control().blocked) FlyCamera::handle_keys(fly_keys(keyboard, control()));
    const bool ctrl = modifier_held(keyboard, kModifierCtrl);
    CameraServices* cameras = CameraServices::instance();
    if (!cameras || cameras->camera_stack_playing()) return;
    // Ctrl held swaps the editor mode for the fly mode, and letting go swaps it back. The two
    // tests want opposite states of ctrl, so at most one switch is made per frame.
    if (cameras->camera_mode() == kCameraModeEditor && ctrl)
        input_services().set_camera_mode(kCameraModeEditorFly, now);
    if (cameras->camera_mode() == kCameraModeEditorFly && !ctrl)
        input_services().set_camera_mode(kCameraModeEditor, now);
}

void tools_frame_listener_t::update_mouse(const CurrentTime& now) {
    if (control().blocked || !control().devices) return;
    input_manager_t& devices = *control().devices;
    const keyboard_t& keyboard = devices.get_keyboard();
    if (modifier_held(keyboard, kModifierCtrl)) fly_look(devices.get_mouse(), now);
    if (CameraControllers* shared = shared_controllers()) {
        uint32_t& flags = shared->fly_camera.flags;
        // Just the one bit is set or cleared; the other flags are kept.
        flags = modifier_held(keyboard, kModifierShift) ? (flags | kShiftHeld) : (flags & ~kShiftHeld);
    }
}

// ---- fps_dialog_cursor

void fps_dialog_cursor_frame_listener_t::update_gamepad(const CurrentTime& /*now*/) {
    // The sticks are not read: the character is told to stand still on each update.
    if (ModelController* controller = main_controller()) controller->stand_still();
}

}  // namespace InputSystem
