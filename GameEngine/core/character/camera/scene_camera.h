#pragma once

#include <cstdint>
#include <memory>

#include "core/character/camera/camera_auto.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/character/camera/camera_visibility.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/intersection.h"
#include "core/scene/pvs_system.h"
#include "core/script/script_event_table.h"

struct DepthOfFieldParams;
struct RenderView;
class CurrentTime;
class DataStream;
class GameObject;
class Model;
class Scene;
class SceneCamera;
class WaypointData;
struct X4Pose;

// What a camera asks of the game above it: the camera mode, the display, the
// cursor and action screens, the main character and the focus targets, the
// world's events and the render device's clip plane. Without an installed one
// the camera sees mode "Observer" on a 1024 x 768 display with no depth of
// field, no cursor, no characters and no script.
class CameraServices : public EngineSingleton<CameraServices> {
public:
    virtual ~CameraServices() = default;
    virtual int32_t camera_mode() { return kCameraModeObserver; }
    virtual bool camera_stack_playing() { return false; }
    // The current display mode's size; the game's depth-of-field switch
    // (pp_depth on and the device's blocking flag clear).
    virtual void display_size(int32_t& width, int32_t& height) {
        width = 1024;
        height = 768;
    }
    virtual bool depth_of_field_enabled() { return false; }
    // The depth-of-field record the renderer reads; null without one.
    virtual DepthOfFieldParams* depth_of_field() { return nullptr; }
    // Recomputes the record's distances after the camera wrote its focus.
    virtual void update_depth_of_field(float /*zoom*/) {}
    // The index of the current action screen, negative for none.
    virtual int32_t action_screen_index() { return -1; }
    // The cursor on the 1024 x 768 virtual screen.
    virtual Vector2 cursor_position() { return {512, 384}; }
    virtual void fire_world_event(S_EVENT /*event*/) {}
    // The world pose of the sprite named after the current 2D screen; false
    // without one.
    virtual bool screen_sprite_pose(Matrix4x3& /*out*/) { return false; }
    // A focus target in view of the pose: its head pose; false for none.
    virtual bool focus_target(const Matrix4x3& /*view_pose*/, Matrix4x3& /*out*/) { return false; }
    // The main character: none (false), or a handle with or without a model
    // whose head the focus may follow (`usable` when its state bits allow).
    virtual bool main_character(GameObject*& /*model*/, bool& /*usable*/, Matrix4x3& /*head*/) {
        return false;
    }
    // Where a model element's aim point is and the model's handle word.
    virtual bool aim_point(Model& /*model*/, int32_t /*element*/, Vector3& /*out*/) { return false; }
    virtual uint32_t model_handle(Model& /*model*/) { return 0; }
    virtual Model* model_of_handle(uint32_t /*handle*/) { return nullptr; }
    // How far before the end the ray meets something (mask 0x99); false when
    // nothing blocks it.
    virtual bool raycast(const Vector3& /*origin*/, const Vector3& /*direction*/, float /*length*/,
                         float& /*hit_distance*/) {
        return false;
    }
    // The user clip plane (null: off), and whether the reflection flag is on.
    virtual void set_clip_plane(const float* /*plane*/) {}
    virtual bool reflection_pass() { return false; }

    // The game's camera-stack flag; the camera mode re-applied (not reset).
    virtual void set_camera_stack_playing(bool /*on*/) {}
    virtual void apply_camera_mode(const CurrentTime& /*time*/) {}
    // The models' view style (0..2), and whether the input's active frame
    // listener is the one of that value (fps 0, gta 1, fps_dialog_cursor 4).
    virtual void set_view_style(int32_t /*style*/) {}
    virtual bool is_frame_listener(int32_t /*listener*/) { return false; }
    // The automatic camera's areas: the game's camera mask.
    virtual const char* camera_mask() { return "auto"; }
    // The current scene's waypoints; none without a scene or set.
    virtual WaypointData* scene_waypoints() { return nullptr; }
    // The current scene's waypoint of the kind and name, quietly; none when absent.
    virtual X4Pose* find_waypoint(int32_t /*kind*/, const char* /*name*/) { return nullptr; }
};

// The installed services, else ones that answer as described above.
CameraServices& camera_services();

// The shared controllers (fly, eye, fixed, GTA) as the camera sees them. The
// controllers install one; without it the camera holds its pose in those kinds.
class CameraPoseSources : public EngineSingleton<CameraPoseSources> {
public:
    virtual ~CameraPoseSources() = default;
    // The controller's pose of the kind for this frame; false leaves it as it is.
    virtual bool controller_pose(CameraKind kind, SceneCamera& camera, const CurrentTime& time,
                                 Matrix4x3& pose) = 0;
    // Restarts the eye or GTA camera at the target pose.
    virtual void reset_controller(CameraKind kind, const Matrix4x3& target, const CurrentTime& time) = 0;
};

// One of a scene's cameras: its pose and the matrices the renderer draws with,
// the field of view, depth-of-field focus, effect, aim target and visibility.
class SceneCamera {
public:
    // The field of view that asks for the camera's default.
    static constexpr float kDefaultFov = -1;
    static constexpr int32_t kEffectNone = 0;
    static constexpr int32_t kEffectCrazy = 1;

    SceneCamera() : SceneCamera(nullptr, "") {}
    // A camera of the scene under the name (at most 127 characters kept),
    // holding the starting pose 20 units along -x, looking at the origin.
    SceneCamera(Scene* owner, const char* camera_name);
    // A scene left pointing at this camera's walk no longer reads it.
    virtual ~SceneCamera();
    SceneCamera(const SceneCamera&) = delete;
    SceneCamera& operator=(const SceneCamera&) = delete;

    // Clears the aim state, applies the default fov, restores the collision
    // volume sizes. The time in seconds (negative: now). Always true.
    virtual bool reset(double time = -1.0);
    // Makes the camera ready after a camera-mode change.
    virtual void activate(bool reset, const CurrentTime& time);
    // One frame: events, a new pose, depth of field, collision volume, visibility.
    virtual bool update(const CurrentTime& time);
    // The depth-of-field focus for the frame, written to the game's record.
    void update_focus(const CurrentTime& time);

    // The scene's current camera walks the scene's areas and open portals from
    // where it stands and hands the walk to its registered objects. False for a
    // camera that is not its scene's current one.
    bool update_visibility();
    // Points the scene's visible sets at this camera's walk and sets every
    // record's verdicts from it. False for a camera that is not its scene's current one.
    bool notify_pvs_objects();
    static constexpr float kViewSphereRadius = 0.2f;

    // Degrees; negative for the default. Rebuilds the projection. Always true.
    bool set_fov(const CurrentTime& time, float degrees);
    float get_default_fov() const;
    // The display's aspect: width / height, or 1.25 for a display not wider than tall.
    static float display_aspect();
    // A perspective matrix with the current fov and the given planes.
    void build_projection(Matrix4& out, float near, float far);
    void apply_pose(const Matrix4x3& pose, const CurrentTime& time);
    void update_projection(const CurrentTime& time);
    void update_view_projection();
    // The kind that drives the pose now: `kind`, or the mode's when it follows the mode.
    int32_t effective_kind() const;
    void track_mode_kind();
    // The main character's facing pose, or the camera's.
    void get_target_pose(Matrix4x3& out) const;
    void reset_eye_camera(const CurrentTime& time);
    void reset_gta_camera(const CurrentTime& time);

    // To the 1024 x 768 virtual screen (x right, y down) in the point's x, y;
    // a point behind the camera lands 20000 further on both.
    void project_to_screen(Vector3& point) const;
    // The world ray through a point of the virtual screen: from the camera's
    // position, the direction unit length.
    void screen_to_ray(const Vector2& screen, Vector3& origin, Vector3& direction) const;

    // Selects "none" or "crazy" (any case); false (logged) for any other name.
    virtual bool set_effect(const char* name);
    // Mirrors the camera about the horizontal plane through the point and sets
    // the clip plane; end_reflection restores the pose.
    void begin_reflection(const Vector3& point, const Vector3& normal, const CurrentTime& time);
    void end_reflection(const CurrentTime& time);

    // The view the renderer draws through.
    void fill_view(RenderView& view) const;

    // The saved camera; bytes moved or the first negative result (the camera
    // is then partly read). The load discards the saved projection and frustum.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    virtual const char* name() const { return name_.c_str(); }

    // Runs the automatic camera with a copy of the world transform as its
    // pose; whether the main character stands in one of its areas.
    bool test_area(const Matrix4x3& world, const CurrentTime& time);
    // Whether the cursor points into no area other than the automatic
    // camera's chosen one.
    bool cursor_in_current_area() const;

    // The pose of a camera kind now: the controllers', the stack player's
    // (which may set the zoom), the screen sprite's or the automatic camera's
    // (the fly camera's when it has none); the pose unchanged for the others.
    // False when the stack player reported a failure.
    bool pose_of_kind(int32_t source, Matrix4x3& pose, float& zoom_out, const CurrentTime& time);

    // --- Aim targets ---
    // Offers a model element as the aim target; the nearest to the cursor (or
    // screen centre) in view and not hidden wins, a later tie replaces.
    virtual void test_aim_target(Model& model, int32_t element);
    // The element's squared screen distance from the cursor or centre, and the
    // vector from the camera to its aim point; false without an aim point.
    bool score_aim_point(int32_t element, Model& model, Vector3& to_point, float& score, bool cursor);
    // The collision volume: oriented as `at`, sizes (width, width, length),
    // its centre length / 2 + width + 0.2 straight ahead (along -z).
    void place_collision_volume(const Matrix4x3& at, float length, float width);
    void refresh_collision_volume() { place_collision_volume(pose, collision_length, collision_width); }

    Scene* scene = nullptr;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    Matrix4x3 saved_pose = {};
    // The inverse of the pose.
    Matrix4x3 view = {};
    // x, y, z axis rows and position; the camera looks along -z, y is up.
    Matrix4x3 pose = {};
    // 4 x 4 forms with the column (0, 0, 0, 1) of view and pose; the
    // projection and view x projection (row vectors).
    Matrix4 view_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 world_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 view_projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    int32_t effect = kEffectNone;
    // Horizontal, degrees; -1 until first set.
    float fov = kDefaultFov;
    // Written by the stack blender during an update; 0 = none.
    float zoom = 0.0f;
    IntersectionOBBox collision_volume;
    IntersectionSphere view_sphere;
    // A model handle with the element index in its top 8 bits; 0 = none.
    uint32_t aim_target = 0;
    uint32_t announced_target = 0;
    // The action screen last announced; -1 = none.
    int32_t action_screen = -1;
    FloatSmooth focus_smoother;
    float view_sphere_radius = kViewSphereRadius;
    // The reach of aim targets, and the volume's width.
    float collision_length = 1.8f;
    float collision_width = 0.6f;
    int32_t kind = CAMERA_KIND_FOLLOW_MODE;
    int32_t mode_kind = CAMERA_KIND_FOLLOW_MODE;
    IntersectionFrustum frustum;
    std::unique_ptr<CameraAuto> auto_camera;
    std::unique_ptr<CameraStackBlender> stack_blender;
    // What the camera's walk through the scene's areas found.
    CameraPvsWalk pvs_walk;

private:
    Name128 name_;
};

// Whether a render object of kind 0 or 1 (a mesh or sprite model's) lies within
// the current sky's view distance of the camera, measured to its bounding
// sphere's near side; other kinds always are.
bool is_object_near_camera(const SceneCamera& camera, int32_t object_kind, const Vector3& centre,
                           float radius);
