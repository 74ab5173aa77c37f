/*
 * Implements the services that model code calls for frame updates, action items and commands, and
 * hands out the physics services beside them. The frame and action classes find the scene's active
 * camera and answer view, aim and cursor questions from it; the command class drives controllers
 * from creation through update to release. The classes keep no state: what they change lives in
 * the controllers, the cameras and the physics. A controller's life runs from create_controller
 * through update_controller, whose result tells when release is wanted, to release_controller.
 */
#include "app/services/game_model_services.h"

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character_settings.h"
#include "core/character/model_controller.h"
#include "core/character/npc_randomizer.h"
#include "core/character/teleport_points.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/input/input_core.h"
#include "core/model/model.h"
#include "core/model/model_action_items.h"
#include "core/model/model_attachments.h"
#include "core/model/model_commands.h"
#include "core/model/model_update.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_model_services.h"
#include "core/physics/physics_scene.h"
#include "core/render/frame/render_view.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"

namespace {

const SceneCamera* current_camera(const Scene& scene) {
    // The camera table is read through the scene's own lookup, which a scene kind may replace.
    Scene& owner = const_cast<Scene&>(scene);
    const int32_t index = owner.active_camera_index();
    // A negative index means no active camera and must not reach the lookup.
    return index < 0 ? nullptr : owner.camera(index);
}

class GameModelServices : public ModelFrameServices {
public:
    bool camera_position(const Scene& scene, Vector3& out) override {
        const SceneCamera* camera = current_camera(scene);
        if (!camera) return false;
        out = camera->pose.position;
        return true;
    }
    // The view test is the clip volume of the camera's view and perspective projection.
    bool camera_sees(const Scene& scene, const IntersectionOBBox& box) override {
        const SceneCamera* camera = current_camera(scene);
        // Without a camera, or with one that is not perspective, the box counts as seen, so a
        // model is not rejected by a test that can't be made.
        if (!camera || !is_perspective(camera->projection)) return true;
        return !outside_clip_volume(camera->view_projection, box.corners);
    }
    bool camera_near(const Scene& scene, int32_t object_kind, const IntersectionOBBox& box) override {
        const SceneCamera* camera = current_camera(scene);
        // A missing camera counts as near, in line with camera_sees.
        if (!camera) return true;
        // The distance test uses the box's bounding sphere, not its corners as the view test does.
        return is_object_near_camera(*camera, object_kind, box.sphere.pose.position, box.sphere.radius);
    }
    int32_t control_style() override { return InputSystem::frame_listener_manager_t::control_style(); }
    uint32_t game_state() override { return game_core().state_flags; }
    bool is_object_outside_screen(const Model& model) override {
        return game_core().is_object_outside_screen(&model);
    }
    Model* main_character(Scene& scene) override {
        GameObject* object = object_from_handle(scene.main_character());
        // The type check guards the static_cast; a main character that is not a model gives null.
        return object && object->get_type() == kObjectModel ? static_cast<Model*>(object) : nullptr;
    }
    // The point's position, facing along the offset from the main character.
    bool free_teleport_point(Scene& scene, const Vector3& direction, Matrix4x3& out) override {
        // find_free_point must run first: it fills the matrix that init then works on. The null
        // check before it covers scenes without teleport points.
        if (!scene.teleport_points || !scene.teleport_points->find_free_point(out)) return false;
        TeleportPoint::init(direction, out);
        return true;
    }
    DepthOfFieldParams depth_of_field() override { return game_core().depth_of_field; }
    bool is_dialog_running() override { return game_core().is_dialog_running(); }
};

GameModelServices g_model_services;

// --- Action items ---
class GameModelActionServices : public ModelActionServices {
public:
    bool current_camera(Scene& scene, ActionCamera& out) override {
        // The :: reaches the helper at the top of the file, which this method's own name hides.
        const SceneCamera* camera = ::current_camera(scene);
        if (!camera) return false;
        const GameCore& core = game_core();
        out.pose = camera->pose;
        out.projection = camera->projection;
        out.action_distance = camera->collision_length;
        // The flag depends on the root's camera mode, but the cursor position below is filled in
        // either way, so readers should test the flag first.
        out.has_cursor = camera_mode_has_cursor(core.camera_mode);
        out.cursor = Vector3{core.cursor_x, core.cursor_y, 0.0f};
        return true;
    }
    float raycast(const Vector3& origin, const Vector3& direction, float length, uint32_t mask) override {
        Vector3 hit;
        // The hit point is required by the root's call but dropped here; only the returned number
        // goes back.
        return game_core().raycast_scene(origin, direction, length, mask, hit);
    }
    void test_aim_target(Scene& scene, Model& model, int32_t item) override {
        if (SceneCamera* camera = scene_camera(scene)) camera->test_aim_target(model, item);
    }
    void place_collision_volume(Scene& scene, float reach) override {
        // The camera keeps its own pose and width, and only the reach comes from the caller.
        if (SceneCamera* camera = scene_camera(scene))
            camera->place_collision_volume(camera->pose, reach, camera->collision_width);
    }
    void refresh_collision_volume(Scene& scene) override {
        if (SceneCamera* camera = scene_camera(scene)) camera->refresh_collision_volume();
    }

private:
    // Non-const counterpart of the file's current_camera, for calls that change the camera. Null
    // makes the three methods above do nothing.
    static SceneCamera* scene_camera(Scene& scene) {
        const int32_t index = scene.active_camera_index();
        return index < 0 ? nullptr : scene.camera(index);
    }
};

GameModelActionServices g_action_services;

// --- Model commands: the controllers, the physics and the current scene's waypoints ---
class GameModelCommandServices : public ModelCommandServices {
public:
    ModelController* create_controller(int32_t kind, Model& model) override {
        return create_model_controller(kind, model);
    }
    // Ends the controller's life: it is stopped while still whole, then deleted. The caller must
    // drop its pointers to it, and the controller must have come from new.
    void release_controller(ModelController& controller) override {
        controller.stop();
        delete &controller;
    }
    int32_t controller_kind(ModelController& controller) override { return controller.get_type(); }
    void controller_placed(ModelController& controller, const Matrix4x3& pose,
                           const CurrentTime& time) override {
        controller.set_pose(pose, time);
        // Restarts smoothing at the new position and game time, so samples from the old place
        // don't drag the model back towards it.
        controller.position_smoother.reset(pose.position, time.game.time);
        // The character controller goes along, or it would carry the model back.
        if (controller.model) place_physics_model(*controller.model, pose);
    }
    void controller_teleported(ModelController& controller) override { controller.stop_if_walking(); }
    void controller_sequence_started(ModelController& controller) override { controller.stop_and_disable(); }
    bool controller_go_to_waypoint(ModelController& controller, const char* waypoint) override {
        return controller.go_to_waypoint(waypoint, false);
    }
    bool controller_go_trajectory(ModelController& controller, const char* waypoint) override {
        return controller.go_trajectory(waypoint, true);
    }
    // --- The model's frame and its other calls ---
    void controller_root_motion(ModelController& controller, const Vector3& displacement,
                                const Quaternion& rotation) override {
        controller.add_root_motion(displacement, rotation);
    }
    bool update_controller(ModelController& controller, const CurrentTime& time) override {
        controller.update(time);
        // Read after the update, so a request raised during it is reported in the same call. The
        // controller is not freed here; that is left to release_controller.
        return controller.release_requested;
    }
    Vector3 smooth_controller_position(ModelController& controller, const Vector3& position,
                                       const CurrentTime& time) override {
        VectorSmooth& smoother = controller.position_smoother;
        // With no samples there is no slot 0 to write, and the position passes through unsmoothed.
        if (smoother.samples.empty()) return position;
        // The first sample is replaced with this call's position and time before the smoother
        // runs, so its result takes the new position into account.
        smoother.samples[0].value = position;
        smoother.samples[0].time = time.game.time;
        return smoother.update(time.game.time);
    }
    bool physics_controller_pose(Model& model, Matrix4x3& out) override {
        PhysicsModel* physics = physics_model_of(model.physics_model);
        // The flag is tested before the pose is read, so a physics model that is not a character
        // controller gives false.
        return physics && (physics->flags & PhysicsModel::kCharacterController) &&
               physics->read_controller_pose(out);
    }
    bool controller_has_target(ModelController& controller) override { return controller.has_target(); }
    bool controller_follow(ModelController& controller, const char* object, float distance,
                           float range) override {
        return controller.follow_model(object, distance, range);
    }
    void controller_stop(ModelController& controller) override { controller.stop(); }
    float companion_follow_coefficient() override {
        // Looked up on each call, so a change to the settings takes effect at the next one.
        return character_settings().companion.distance_walk_companion_coeff;
    }
    void controller_transform_changed(ModelController& controller) override {
        controller.transform_changed();
    }
    void controller_scale_changed(ModelController& controller) override { controller.scale_changed(); }
    bool push_controller(ModelController& controller) override { return controller.push(); }
    bool pop_controller(ModelController& controller) override { return controller.pop(); }
    bool controller_eye_pose(ModelController& controller, Matrix4x3& out) override {
        return controller.get_eye_pose(out);
    }
    // --- Save and load ---
    int32_t save_controller(ModelController& controller, DataStream& stream) override {
        return controller.save(stream);
    }
    int32_t load_controller(ModelController& controller, DataStream& stream) override {
        return controller.load(stream);
    }
    // The model plays no part in the lookup; the name alone goes to the root.
    X4Pose* find_waypoint_by_name(Model& /*model*/, const char* name) override {
        return game_core().find_waypoint_by_name(name);
    }
    // Without the :: this would call itself, as the free function has the same name.
    bool physics_drives_pose(Model& model) override { return ::physics_drives_pose(model); }
    void move_physics_model(Model& model, const Matrix4x3& pose) override {
        place_physics_model(model, pose);
    }
    bool pick_npc_variant(const char* group, const char* resource, int32_t texture_set,
                          NpcVariantSequences& out) override {
        const NpcVariantRecord* picked = NpcRandomizer::pick_npc_variant(group, resource, texture_set, false);
        // When no variant is picked, both output names keep what the caller had in them. On
        // success body and face come from the same record, so they belong together.
        if (!picked) return false;
        out.body.assign(picked->body.c_str());
        out.face.assign(picked->face.c_str());
        return true;
    }
};

GameModelCommandServices g_command_services;

}  // namespace

ModelFrameServices& game_model_services() {
    return g_model_services;
}

ModelActionServices& game_model_action_services() {
    return g_action_services;
}

ModelPhysicsServices& game_model_physics_services() {
    // Unlike its neighbours, this accessor returns an object provided by the physics code, not one
    // defined in this file.
    return physics_model_services();
}

ModelCommandServices& game_model_command_services() {
    return g_command_services;
}
