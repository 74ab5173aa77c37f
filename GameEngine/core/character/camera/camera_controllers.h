#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/character/camera/camera_target.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
struct CameraControllers;
class ModelController;
class PhysicsScene;

// What the camera controllers ask of the game. The application installs the
// real one; without one there is no scene, no main character and no camera.
class CameraControllerServices : public EngineSingleton<CameraControllerServices> {
public:
    virtual ~CameraControllerServices() = default;

    virtual bool scene_loaded() { return false; }
    // Empty without a main character.
    virtual ObjectHandle main_character() { return ObjectHandle(); }
    // The model's controller; none for an object that is no model or has none.
    virtual ModelController* controller_of(GameObject& model);
    // The current scene's active camera.
    virtual SceneCamera* current_camera() { return nullptr; }
    // The game's shared controllers, which the input listeners steer.
    virtual CameraControllers* controllers() { return nullptr; }
    virtual PhysicsScene* physics_scene() { return nullptr; }
    // The pose of an object (or one of its bones) or waypoint by name; quiet
    // when the object or its bone is missing.
    virtual bool get_pose(const char* /*object*/, const char* /*bone*/, Matrix4x3& /*out*/) { return false; }
};

// The installed services; none without.
inline CameraControllerServices* controller_services() {
    return CameraControllerServices::instance();
}

// How far the GTA camera is turned round the figure from where it would
// stand behind it, radians: about the world's up, and up over the figure.
struct CameraWallTurn {
    float yaw = 0;
    float pitch = 0;
};

// The eye camera (first person, at the main character's head) and the GTA
// camera (third person, behind the main character).
struct FollowCameraState {
    FollowCameraState();
    ~FollowCameraState();
    FollowCameraState(FollowCameraState&& other) noexcept;
    FollowCameraState& operator=(FollowCameraState&& other) noexcept;

    // The smoother restarts; with a scene, the eye height becomes the main
    // controller's, with no blend running.
    void restart(const CurrentTime& time);
    // Restarts, then turns the smoother to the pose's rotation at once.
    void reset_to_pose(const Matrix4x3& pose, const CurrentTime& time);
    // Runs the eye-height blend and advances the smoother.
    void update_eye_height(const CurrentTime& time);
    // Starts a blend toward the height when it is a new target.
    void blend_eye_height_to(float height, const CurrentTime& time);

    // Saved with the scene: the smoother, the offset, the forward offset, the
    // eye heights and the blend. Bytes moved or the first negative result; a
    // failed load changes nothing.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // GTA camera: added to the anchor point. Eye camera: saved, not used.
    Vector3 offset = {};
    // Eye camera: how far the eye moves along its z axis (0 = none).
    float forward_offset = 0;
    // Three samples, 0.2, 0.3 and 0.4 s; the input listeners turn its target.
    QuadSmooth rotation_smoother;
    float eye_height = 0;
    float previous_eye_height = 0;
    float target_eye_height = 0;
    // Game time the blend began; 0 while none runs.
    float blend_start = 0;
    float blend_duration = 0.2f;
    // GTA camera: its turn away from a wall it was pressed against; not saved.
    CameraWallTurn wall_turn;
    // Set by a load, taken by the next reset for the main character: the GTA
    // camera keeps its own orientation there instead of the drawn pose.
    bool orientation_loaded = false;
};

// The fixed camera, placed at a camera waypoint.
struct FixedCameraState {
    FixedCameraState();
    ~FixedCameraState();
    FixedCameraState(FixedCameraState&& other) noexcept;
    FixedCameraState& operator=(FixedCameraState&& other) noexcept;

    // Takes the position and, turned to look along its view direction (the
    // waypoint's z row), the orientation of a camera waypoint.
    void set_pose(const Matrix4x3& pose, const CurrentTime& time);

    // Saved with the scene: the smoother, the distance, the position. Bytes
    // moved or the first negative result; a failed load changes nothing.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // How far the camera sits back along its z axis.
    float distance = 0;
    Vector3 position = {};
    QuadSmooth rotation_smoother;
};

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
// Where the move takes a camera of the pose: cut short, as the GTA camera's
// ray is, where its near plane would reach a wall ahead of it or beside it.
Vector3 fly_position_before_walls(const Matrix4x3& pose, const Vector3& move);

// The four shared camera controllers.
struct CameraControllers {
    // Frees the smoothers' samples; the last step of the process exit.
    void release_members();
    // With a scene: the main controller stops running and the fly camera
    // restarts from the active camera's pose.
    void sync_fly_camera();
    // Restarts every controller for a newly selected main character.
    void reset_for_main_character(const CurrentTime& time);

    FlyCamera fly_camera;
    FollowCameraState eye_camera;
    FixedCameraState fixed_camera;
    FollowCameraState gta_camera;
};

// The scene cameras' way to the shared controllers.
class CameraControllerPoses : public CameraPoseSources {
public:
    explicit CameraControllerPoses(CameraControllers& controllers) : controllers_(controllers) {}

    // The fly, eye, GTA or fixed camera's pose; false for any other kind and
    // when the controller keeps the pose.
    bool controller_pose(CameraKind kind, SceneCamera& camera, const CurrentTime& time,
                         Matrix4x3& pose) override;
    // The eye or GTA camera restarts turned to the target.
    void reset_controller(CameraKind kind, const Matrix4x3& target, const CurrentTime& time) override;

private:
    CameraControllers& controllers_;
};

// The camera's eye heights become the controller's (0 without one), no blend.
void set_eye_height_from_controller(FollowCameraState& camera, ModelController* controller);

// The frame's pose of each controller. Without a main character the eye
// camera keeps its position and the GTA camera its whole pose (false).
bool eye_camera_update(FollowCameraState& eye, Matrix4x3& out, const CurrentTime& time);
bool gta_camera_update(FollowCameraState& gta, Matrix4x3& out, const CurrentTime& time);
bool fixed_camera_update(const CurrentTime& time, Matrix4x3& out, FixedCameraState& fixed);

// The physics groups that stop cameras.
constexpr uint32_t kCameraWallGroups = 0xb3;

// The near plane of a camera: its distance and half sizes.
struct CameraNearPlane {
    float distance = 0;
    float half_width = 0;
    float half_height = 0;
};

// The camera's near plane at the configured clip distance; without a camera
// a 90-degree view both ways.
CameraNearPlane camera_near_plane(const SceneCamera* camera);

// How far along the unit ray from an anchor a camera with the pose's axes may
// stand, at most `wanted`, when the ray met a surface `hit` away with the
// normal: short enough that no corner of its near plane reaches the surface's
// plane, never past the hit, never behind the anchor.
float camera_distance_before_surface(float wanted, float hit, const Vector3& direction, const Vector3& normal,
                                     const Matrix4x3& pose, const CameraNearPlane& near);

// How far along the unit ray from the anchor, at most `wanted`, a camera with
// the pose's axes may stand so that its near plane also stays in front of the
// surfaces beside it (a wall the ray runs along at a grazing angle): short
// rays from where it would stand, along its x and y axes, find them in the
// groups of the mask, and each one found limits the distance as
// `camera_distance_before_surface` does. With ahead_too, a ray along its view
// looks for a surface in front of it as well.
float camera_distance_clear_beside(float wanted, const Vector3& anchor, const Vector3& direction,
                                   const Matrix4x3& pose, const CameraNearPlane& near, PhysicsScene& physics,
                                   uint32_t group_mask, bool ahead_too = false);

// The least distance of the GTA camera from its anchor: `GTA_min_distance`,
// and for a model, far enough from its head point that the figure is not
// hidden as near the camera.
float gta_camera_least_distance(GameObject& model, const Vector3& anchor);

// Where the GTA camera stands, looking along the pose's -z at the anchor
// from up to `reach` out along the unit ray. Pressed nearer than `least` by
// walls, it turns round the anchor (up over the figure, then along the wall)
// by the least turn that gives it room, eased from the last turn over the
// game step dt; its near plane stays in front of the walls and below the top
// of the wall behind it.
Matrix4x3 gta_camera_place(const Vector3& anchor, const Vector3& direction, float reach, float least,
                           const Matrix4x3& pose, const CameraNearPlane& near, PhysicsScene* physics,
                           CameraWallTurn& turn, float dt);

// Pulled in towards the figure (by a wall behind it), a view that looked
// past the figure's feet (a stride's reach, 0.5, nearer than its place)
// tilts down about its level axis until they stand a tenth of the half view
// inside the frame's bottom edge, but never so far that the head (0.25 above
// the anchor at the eyes) comes nearer the top than that; the angles come
// from the near plane's height. The tilt, in radians; 0 when none.
float keep_feet_in_view(Matrix4x3& pose, const Vector3& feet, const Vector3& anchor,
                        const CameraNearPlane& near);
// Turns the view down by the angle about its own level axis (x).
void tilt_view_down(Matrix4x3& pose, float angle);

// How far along the unit ray, at most `wanted`, a camera may stand so that
// its near plane stays below the top of the wall the level ray from the
// anchor meets behind it (looking over it would show what lies outside).
float camera_distance_below_wall_top(float wanted, const Vector3& anchor, const Vector3& direction,
                                     const CameraNearPlane& near, PhysicsScene& physics, uint32_t group_mask);

// The model's world pose turned a quarter turn about its own y axis: x row =
// the z row, z row = the negated x row. False (out untouched) when the model
// has no world pose.
bool get_model_facing_pose(GameObject& model, Matrix4x3& out);
