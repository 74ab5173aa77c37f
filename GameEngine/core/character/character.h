#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/character/model_controller.h"
#include "core/foundation/fixed_text.h"

class CharacterAnimator;
class ControllerTarget;

// Collects the root motion to apply to the model this frame.
struct MovementEncoder {
    Vector3 displacement = {0, 0, 0};
    // A displacement was collected since the last apply.
    uint8_t pending = 0;
    // Cleared before every apply: root-motion rotation has no effect.
    float rotation[4] = {0, 0, 0, 0};
    // Saved and loaded; nothing reads it.
    uint8_t flag = 0;
    Character* owner = nullptr;
};

// The walking controller of a model: stance, run state and facing; the
// player's steering of the main character; walking commands handed to its
// animator; the model moved by the animations' root motion through its
// physics character controller.
class Character : public ModelController {
public:
    // Attribute bits.
    static constexpr uint32_t kRun = 0x1;
    static constexpr uint32_t kRunToggle = 0x2;
    static constexpr uint32_t kCrouch = 0x4;
    static constexpr uint32_t kMovingByInput = 0x8;
    static constexpr uint32_t kForwardKey = 0x20;
    static constexpr uint32_t kBackKey = 0x40;
    static constexpr uint32_t kLeftKey = 0x80;
    static constexpr uint32_t kRightKey = 0x100;
    static constexpr uint32_t kItem = 0x100000;
    // Input bits.
    static constexpr uint32_t kInputForward = 0x2;
    static constexpr uint32_t kInputBack = 0x4;
    static constexpr uint32_t kInputLeft = 0x8;
    static constexpr uint32_t kInputRight = 0x10;
    static constexpr uint32_t kInputRun = 0x20;
    static constexpr uint32_t kInputExtra = 0x40;
    // The handler slots of the walk events, in the order of their names
    // "onmovedone", "onbeforemovedone", "onactiondone".
    enum Handler : int32_t { kOnMoveDone = 0, kOnBeforeMoveDone = 1, kOnActionDone = 2, kHandlerCount = 3 };
    // The speed table ("setCharacterSpeed").
    static constexpr int32_t kSpeedCount = 8;
    // Turn modes.
    enum TurnMode : int32_t { kStrafe = 0, kTurnInPlace = 1, kTurnWhileWalking = 2, kTurnWhileRunning = 3 };

    explicit Character(Model& owner);
    // Stops a walk in progress first ("Stop character [%s] target before destructor call").
    ~Character() override;

    int32_t get_type() override { return kTypeCharacter; }
    bool update(const CurrentTime& time) override;
    void add_root_motion(const Vector3& translation, const Quaternion& rotation) override;
    void set_pose(const Matrix4x3& pose, const CurrentTime& time) override;
    Matrix3x3 get_orientation() override;
    void set_param0(float value) override { params[0] = value; }
    void set_param1(float value) override { params[1] = value; }
    void set_param2(float value) override { params[2] = value; }
    void set_param3(float value) override { params[3] = value; }
    void stop_and_disable() override;
    void stop_if_walking() override;
    void set_turning(bool on) override { turning = on ? 1 : 0; }
    void copy_animation_state(AnimCtrl& target) override;
    void load_animation_rules(const char* name) override;
    bool is_crouch() override { return (attributes & kCrouch) != 0; }
    bool is_item() override { return (attributes & kItem) != 0; }
    bool is_run() override { return ((attributes & kRun) != 0) != ((attributes & kRunToggle) != 0); }
    bool has_target() override;
    bool is_idle() override;
    void stop_running() override { set_run(false); }
    void stop() override;
    void set_scene_aim(float x, float y) override;
    void steer_relative(const Vector2& move, const CurrentTime& time, bool wide) override;
    void steer_first_person(const Vector3& move, const CurrentTime& time) override;
    void capture_facing() override;
    Vector3 get_forward() override;
    void set_input_blocked(bool blocked) override { input_blocked = blocked ? 1 : 0; }
    bool is_input_blocked() override { return input_blocked != 0; }
    void read_player_actions(PlayerActions& actions) override;
    bool set_event(const char* event, const char* handler) override;
    bool action_done(const char* action) override;
    std::string get_state(const char* attribute) override;
    bool get_eye_pose(Matrix4x3& out) override;
    bool stay() override;
    bool go_to_waypoint(const char* name, bool direct) override;
    bool follow_model(const char* object, float distance, float range) override;
    bool go_trajectory(const char* waypoint, bool random_start) override;
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    float get_eye_height() override;
    void add_model_position(Matrix4x3& pose) override;
    Vector3 get_head_point() override;
    void reset_input() override;
    void set_forward_key(bool down) override;
    void set_back_key(bool down) override;
    void set_left_key(bool down) override;
    void set_right_key(bool down) override;
    void set_auto_forward(bool on) override;
    void set_extra_key(bool down) override;
    void flip_crouch() override;
    void flip_item() override;
    void set_crouch(bool on) override;
    void set_item(bool on) override;
    void set_run(bool on) override;
    void flip_run() override;
    void set_selection_mode(bool on) override;
    bool is_selection_mode() override { return selection_mode != 0; }
    void stop_again() override { stop(); }
    void enter_first_person_stance() override;
    void set_command_mode(bool on) override { set_auto_forward(on); }
    void cancel_command() override;
    void stand_still() override;
    void set_motion_flag(bool on) override { motion_flag = on ? 1 : 0; }
    // 2 with an item, 0 crouched, else 1.
    int32_t get_stance() override;
    Character* character() override { return this; }

    CharacterAnimator& animator() { return *animator_; }
    AnimCtrl& anim_ctrl();
    MovementEncoder& encoder() { return encoder_; }
    // The handler of the slot; empty when none is set.
    const char* handler(int32_t slot) const;
    void clear_handlers();
    // The model carries the main-character mark.
    bool is_main_character() const;
    // The stance from the attributes, set in the animation control, then the
    // input direction recomputed.
    void update_stance();
    // The direction from the input bits (and the GTA camera's control).
    void update_input_direction();
    // Turns the model to face the horizontal direction.
    void apply_upright_direction(const Vector3& direction);

    float params[4] = {0, 0, 0, 0};
    uint32_t attributes = 0;
    uint32_t input = 0;
    Quaternion orientation = {0, 0, 0, 1};
    float head_height = -1;
    Vector3 facing = {0, 0, 0};
    Vector3 last_move = {0, 0, 0};
    int32_t turn_mode = kStrafe;
    uint8_t turning = 0;
    double elapsed = 0;
    uint8_t selection_mode = 0;
    uint8_t input_blocked = 0;
    // Camera-relative movement follows the model's own displacement.
    uint8_t motion_flag = 0;
    float speeds[kSpeedCount] = {2.5f, 0.4f, 2.5f, 0.4f, 5.0f, 0.8f, 5.0f, 0.8f};

private:
    // The end of an update: the main character's steering, then the model
    // moved through its physics model; without one the controller asks to
    // be released.
    void apply_encoder();
    // The current camera's effective kind; -1 without a camera.
    int32_t current_camera_kind() const;
    // The steering of the main character by the camera's kind.
    void steer_by_first_person();
    void steer_by_follow();
    // Relative steering: a turn in place of `angle` degrees begins.
    void begin_turn_in_place(float angle);
    // Relative steering: the turn or the walk ends.
    void settle_relative(const Vector3& direction);
    void post_action_done_event();
    // The follow and trajectory commands: input blocked for the main
    // character, the target replaced, "Begin walking".
    void begin_walk(const char* name, std::unique_ptr<ControllerTarget> target, bool fresh_grid);
    void set_key(uint32_t attribute_bit, uint32_t input_bit, bool down);
    void take_forward_key_as_input();

    MovementEncoder encoder_;
    std::unique_ptr<CharacterAnimator> animator_;
    Name128 handlers_[kHandlerCount];
};
