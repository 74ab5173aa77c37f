#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/intersection.h"
#include "core/scene/pvs_system.h"

class CurrentTime;
class DataStream;
class Model;
class Scene;

// Camera shots parsed from a command text. The command language comes with
// the camera code; until then no text parses.
class CameraStack {
public:
    // Appends the shots of the text; false (nothing kept) on any error.
    bool parse(const char* /*text*/) { return false; }
    // Frees the shots.
    void destroy() {}
};

// Plays a camera stack on its camera.
class CameraStackBlender {
public:
    virtual ~CameraStackBlender() = default;

    // Starts or replaces the playback; false when nothing plays.
    virtual bool play(CameraStack& /*stack*/, const CurrentTime& /*time*/) { return false; }
};

// One of a scene's cameras.
class SceneCamera {
public:
    // Marked when the automatic camera changed; the next update takes the mark.
    static constexpr uint32_t kAutoCameraChanged = 0x2;
    // The field of view reset asks for: the camera's default.
    static constexpr float kDefaultFov = -1;

    SceneCamera() = default;
    // A camera of the scene under the name (at most 127 characters kept).
    SceneCamera(Scene* owner, const char* camera_name) : scene(owner) { name_.assign(camera_name); }
    // A scene left pointing at this camera's walk no longer reads it.
    virtual ~SceneCamera();
    SceneCamera(const SceneCamera&) = delete;
    SceneCamera& operator=(const SceneCamera&) = delete;

    // Back to the scene's start: holding, at the origin, with the field of
    // view given (negative for the default); false without a scene.
    virtual bool reset(float fov = kDefaultFov) {
        kind = CAMERA_KIND_HOLD;
        pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
        field_of_view = fov;
        return scene != nullptr;
    }
    // One frame of the camera: the automatic-change mark is taken and, for
    // the scene's current camera, the visibility updated.
    virtual bool update(const CurrentTime& /*time*/) {
        state_flags &= ~kAutoCameraChanged;
        update_visibility();
        return true;
    }
    // The scene's current camera walks the scene's areas and hands the walk to
    // its registered objects. False for a camera that is not its scene's current one.
    bool update_visibility();
    // The walk's areas from the camera's position: the areas its view sphere
    // meets, and the outside flag when there are none. The walk through the
    // portals comes with the camera code; until then every area counts as seen.
    void find_pvs_areas();
    // Points the scene's visible sets at this camera's walk and sets every
    // record's verdicts from it. False for a camera that is not its scene's current one.
    bool notify_pvs_objects();
    // The radius of the view sphere the areas are tested with.
    static constexpr float kViewSphereRadius = 0.2f;

    // The world ray through a point of the 1024 x 768 virtual screen (x right,
    // y down): from the camera's position through the point on its view
    // plane, the direction unit length.
    void screen_to_ray(const Vector2& screen, Vector3& origin, Vector3& direction) const;

    // The saved camera: its name, kind, pose, field of view and collision
    // volume sizes. Bytes moved or the first negative result; a load that
    // fails leaves the camera as it was.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // Makes the camera ready after a camera-mode change.
    virtual void activate(bool /*reset*/, const CurrentTime& /*time*/) {}

    // Selects the effect "none" or "crazy"; false for any other name.
    virtual bool set_effect(const char* /*name*/) { return false; }
    // The camera's name in messages.
    virtual const char* name() const { return name_.c_str(); }

    // The area test: whether the world transform's position lies in the
    // camera's area, kept in kInArea. The camera's areas come with the camera
    // code; until then no position lies in one.
    static constexpr uint32_t kInArea = 0x10;
    bool test_area(const Matrix4x3& /*world*/) {
        state_flags &= ~kInArea;
        return false;
    }

    // --- Aim targets ---
    // Offers a model's action item as the aim target. The choice among the
    // offers comes with the camera code; until then nothing is taken.
    virtual void test_aim_target(Model& /*model*/, int32_t /*item*/) {}
    // The collision volume: oriented as `at`, sizes (width, width, length),
    // its centre length / 2 + width + 0.2 straight ahead (along -z).
    void place_collision_volume(const Matrix4x3& at, float length, float width);
    // Back to the camera's own pose and sizes.
    void refresh_collision_volume() { place_collision_volume(pose, collision_length, collision_width); }
    IntersectionOBBox collision_volume;
    // The reach of aim targets, and the volume's width.
    float collision_length = 1.8f;
    float collision_width = 0.6f;

    // What the cursor points at: a model handle with the action number in
    // its top 8 bits, and the action layer (negative for none).
    uint32_t action_handle = 0;
    int32_t action_layer = -1;
    // The area the camera is in, when it is in one; the area's flags.
    static constexpr uint32_t kAreaHasCursor = 0x2000;
    bool has_current_area = false;
    uint32_t current_area_flags = 0;

    // Where the camera takes its pose from (a CameraKind).
    int32_t kind = CAMERA_KIND_HOLD;
    // The camera's world transform.
    Matrix4x3 pose = {};
    // Kept up to date by the camera whenever its pose or projection changes:
    // the inverse of the pose, the pose, the perspective projection and
    // view x projection, each with the column (0, 0, 0, 1).
    Matrix4 view_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 pose_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 projection_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 view_projection_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // None until the camera has one.
    CameraStackBlender* stack_player = nullptr;
    // What the camera's walk through the scene's areas found.
    PvsWalk pvs_walk;
    // The scene the camera belongs to; none for a free camera.
    Scene* scene = nullptr;
    uint32_t state_flags = 0;
    // Negative for the default.
    float field_of_view = kDefaultFov;

private:
    Name128 name_;
};
