#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/foundation/vector_math.h"

class CurrentTime;

// Three rows of three, double precision.
struct Matrix3d {
    double m[3][3];
};

// The fly keys: keyboard scan codes.
enum FlyKey : uint8_t {
    kFlyKey7 = 0x08,
    kFlyKey8 = 0x09,
    kFlyKey9 = 0x0A,
    kFlyKey0 = 0x0B,
    kFlyKeyO = 0x18,
    kFlyKeyP = 0x19,
    kFlyKeyW = 0x11,
    kFlyKeyEnter = 0x1C,
    kFlyKeyA = 0x1E,
    kFlyKeyS = 0x1F,
    kFlyKeyD = 0x20,
};

// The keyboard as a fly listener sees it: which scan codes are down.
struct FlyKeyEvent {
    bool keyboard_active = true;
    std::array<bool, 256> down = {};
};

// The developer's free-flying camera: mouse look, keys and the wheel.
class FlyCamera {
public:
    // Initialised from the sync pose; free flight (set by every sync).
    static constexpr uint32_t kFromSyncPose = 0x2;
    static constexpr uint32_t kFreeFlight = 0x4;
    static constexpr double kPitchLimit = 1.56;

    FlyCamera();

    // The frame's pose: the look step, then the key moves over the game
    // clock's step, stopped before walls. Always true.
    bool update(const CurrentTime& time, Matrix4x3& out);
    void update_orientation(const CurrentTime& time);
    void look_step(const CurrentTime& time);

    // Mouse look, wheel and keys from the input listeners.
    void add_look_delta(float yaw, float pitch, const CurrentTime& time);
    static void add_wheel_delta(float amount);
    static void handle_keys(const FlyKeyEvent& event);

    // Back at the start: at (0, 0, -distance) looking along +z.
    void reset(float start_distance);
    // Restarts from the pose at the next update; unless keep, at the point.
    void set_pose(const Matrix4x3& pose, const Vector3& point, bool keep);

    Matrix3d yaw_frame;
    Matrix3d yaw_target_frame;
    double pitch = 0;
    // Clamped to [-1.56, 1.56]; positive looks down.
    double pitch_target = 0;
    Matrix4x3 previous_pose = {};
    Matrix4x3 target_pose = {};
    // The camera looks along its -z row.
    Matrix4x3 pose = {};
    // Real-clock seconds.
    double last_step_time = 0;
    double last_look_time = 0;
    float yaw_input = 0;
    float pitch_input = 0;
    Matrix4x3 sync_pose = {};
    uint32_t flags = 0;
    // Set by the first reset, sync or set_pose; until then the camera the fly
    // camera first serves gives the sync pose.
    bool has_sync_pose = false;
};

// The fly camera's speed: it accelerates while keys are held.
struct FlySpeedState {
    // The defaults of "fly_max_speed" and "fly_acceleration".
    static constexpr float kDefaultMaxSpeed = 10;
    static constexpr float kDefaultAcceleration = 1;
    // The most either key sets, in metres a second (and a second squared).
    static constexpr float kMaxSpeedSetting = 1000;

    float max_speed = kDefaultMaxSpeed;
    float acceleration = kDefaultAcceleration;
    float rate_step = 0.1f;
    float deceleration_rate = 0;
    // Grows while moving; nothing reads it.
    float acceleration_sum = 0;
    float speed = 0;
};

// A recent move and how long (seconds) it lasted.
struct FlyMoveSample {
    Vector3 move;
    float weight;
};

// The key input and motion shared by the fly listeners and the fly camera.
struct FlyModuleState {
    // Key steps since the last fly update.
    int32_t fly_forward_steps = 0;
    int32_t fly_side_steps = 0;
    int32_t fly_vertical_steps = 0;
    float fly_wheel_accumulator = 0;
    FlySpeedState speed;
    std::vector<FlyMoveSample> recent_moves;
};

FlyModuleState& fly_state();

// The move of one fly update toward the wanted move: along the recent
// direction at the current speed; reversing first stops.
Vector3 fly_move_step(const Vector3& wanted, float dt);
// Accelerates or brakes; the distance of the step.
float fly_speed_step(bool moving, float dt);
// The recent moves, the newer ones weighing up to 16 times more.
Vector3 fly_recent_direction();
// Keeps the samples of about the last second.
void fly_push_move_sample(const Vector3& move, float dt);
// Rereads "fly_max_speed" and "fly_acceleration"; negative values are not kept.
void read_fly_speed_settings();
