/*
 * Gives the scene cameras their view of the game: mode and flags from the game core, screen size
 * and clip plane from the render device, and objects from the current scene. The core is fetched
 * anew in each call, while the device and the scene can be absent and are tested first. Most
 * queries that cannot be answered return false or null and leave their outputs alone.
 */
#include "app/services/game_camera_services.h"

#include "app/services/game_action_zone_services.h"
#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/object_repository.h"
#include "core/input/input_core.h"
#include "core/model/model.h"
#include "core/model/sprite.h"
#include "core/physics/physics_scene.h"
#include "core/render/device/render_device.h"
#include "core/scene/scene.h"
#include "core/scene/scene_action_zones.h"

namespace {

// The near blur rate of the depth of field is 1 / this: nothing before the
// focus blurs visibly.
constexpr float kSharpBeforeFocus = 1.0e6f;

class GameCameraServices : public CameraServices {
public:
    int32_t camera_mode() override { return game_core().camera_mode; }
    bool camera_stack_playing() override { return game_core().has_state_flag(GameCore::kCameraStackPlaying); }
    void display_size(int32_t& width, int32_t& height) override {
        const RenderDevice* device = RenderDevice::instance();
        // Without a device the size comes from the base class.
        if (!device) return CameraServices::display_size(width, height);
        width = device->current_mode().width;
        height = device->current_mode().height;
    }
    bool depth_of_field_enabled() override {
        const RenderDevice* device = RenderDevice::instance();
        return device && device->current_mode().pp_depth == VideoSettings::kYes;
    }
    DepthOfFieldParams* depth_of_field() override { return &game_core().depth_of_field; }
    // What lies before the focus stays sharp; the blur grows past it, whole at
    // twice the focus distance.
    void update_depth_of_field(float /*zoom*/) override {
        DepthOfFieldParams& params = game_core().depth_of_field;
        // A focus of zero or less is replaced by 1, which keeps the far plane beyond the focus.
        const float focus = params.focus > 0.0f ? params.focus : 1.0f;
        // With a focus of 5 the near plane is 5 - 1000000 = -999995 and the far plane 10, so the
        // blur before the focus is spread over a million units and that behind it over 5.
        params.near_plane = focus - kSharpBeforeFocus;
        params.far_plane = focus * 2.0f;
    }
    int32_t action_screen_index() override { return game_core().get_current_actions_screen_index(); }
    Vector2 cursor_position() override { return {game_core().cursor_x, game_core().cursor_y}; }
    // Passed on to the action zone services, so both services fire on the same world object.
    void fire_world_event(S_EVENT event) override { game_action_zone_services().fire_world_event(event); }
    bool screen_sprite_pose(Matrix4x3& out) override {
        GameCore& core = game_core();
        const char* screen = core.get_current_screen_name();
        // No current screen can show as a null or as an empty name.
        if (!screen || !screen[0]) return false;
        // A sprite keeps no world matrix of a game object: its placement is its pose.
        auto* sprite = dynamic_cast<Sprite*>(object_from_handle(core.find_sprite(screen)));
        // Null when the handle finds nothing or finds an object that is no sprite.
        if (!sprite) return false;
        out = sprite->world;
        return true;
    }
    bool focus_target(const Matrix4x3& view_pose, Matrix4x3& out) override {
        // The query works on a copy, since it may change the pose before it fails; out is written
        // only on success.
        Matrix4x3 pose = view_pose;
        if (!game_core().query_scene_view_targets(pose, ObjectHandle())) return false;
        out = pose;
        return true;
    }
    bool main_character(GameObject*& model, bool& usable, Matrix4x3& head) override {
        Scene* scene = current_scene();
        if (!scene || scene->main_character().value == 0) return false;
        // From here the result is true even if the handle no longer finds an object: the scene
        // names a main character, but model is null and usable is false. Callers must look at both
        // before they use the matrix.
        model = object_from_handle(scene->main_character());
        usable = model && model->get_world_matrix(head);
        return true;
    }
    // A model's action item is aimed at through the centre of its bound.
    bool aim_point(Model& model, int32_t item, Vector3& out) override {
        // The item index is checked here, so a stale one gives false instead of a read outside the
        // list.
        if (!model.action_items.inside(item)) return false;
        out = model.action_items.items[item].centre;
        return true;
    }
    uint32_t model_handle(Model& model) override {
        // Only the index bits of the handle are passed on; the other bits are dropped.
        return ObjectHandle(&model).value & ObjectHandle::kIndexMask;
    }
    Model* model_of_handle(uint32_t handle) override {
        return dynamic_cast<Model*>(object_from_handle(ObjectHandle(handle)));
    }
    bool raycast(const Vector3& origin, const Vector3& direction, float length,
                 float& hit_distance) override {
        Scene* scene = current_scene();
        auto* physics =
            scene ? dynamic_cast<PhysicsScene*>(object_from_handle(scene->physics_scene_handle)) : nullptr;
        // No scene and no physics scene both count as no hit, with hit_distance left unset.
        if (!physics) return false;
        // The raycast call needs a place for the normal; it is not passed on.
        Vector3 normal;
        hit_distance = physics->raycast_closest(origin, direction, normal, length, 0x99);
        // A hit must lie strictly within the ray: with a length of 10 a distance of 4 is a hit and
        // 10 is a miss.
        return hit_distance < length;
    }
    void set_clip_plane(const float* plane) override {
        if (RenderDevice* device = RenderDevice::instance()) device->set_clip_plane(plane);
    }
    bool reflection_pass() override {
        const RenderDevice* device = RenderDevice::instance();
        // The pass is recognized by the clip plane of the device alone, so a plane left set keeps
        // this true.
        return device && device->clip_plane_set();
    }

    void set_camera_stack_playing(bool on) override {
        GameCore& core = game_core();
        // Only this one bit changes; the other state flags of the core keep their values.
        // camera_stack_playing reads the same bit back.
        core.state_flags = on ? (core.state_flags | GameCore::kCameraStackPlaying)
                              : (core.state_flags & ~GameCore::kCameraStackPlaying);
    }
    void apply_camera_mode(const CurrentTime& time) override { game_core().apply_camera_mode(false, time); }
    void set_view_style(int32_t style) override {
        InputSystem::frame_listener_manager_t::set_control_style(style);
    }
    bool is_frame_listener(int32_t listener) override {
        return InputSystem::input_core().is_frame_listener(listener);
    }
    const char* camera_mask() override { return game_core().camera_mask.c_str(); }
    WaypointData* scene_waypoints() override { return game_core().get_scene_waypoints(); }
    X4Pose* find_waypoint(int32_t kind, const char* name) override {
        // With no current scene the core is not asked at all.
        return current_scene() ? game_core().find_waypoint(kind, name, false) : nullptr;
    }
};

}  // namespace

CameraServices& game_camera_services() {
    // Built at the first call and kept until the program ends, so the reference can be stored.
    static GameCameraServices services;
    return services;
}
