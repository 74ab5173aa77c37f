/*
 * Drives a scene's camera for each frame. update picks a pose source from the camera's own kind or
 * the game mode, takes its pose and zoom, and passes them to apply_pose, which derives the
 * matrices and the frustum; focus, collision box and visibility follow from that result. Between
 * updates test_aim_target collects the best object to aim at, and the next update announces a
 * change with events. The rest converts between world and a 1024 by 768 screen, mirrors the camera
 * for reflections, and saves and loads the state. Game services come through one installed
 * interface with a default in its place.
 */
#include "core/character/camera/scene_camera.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/character/camera/camera_controllers.h"
#include "core/character/character_settings.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model_update.h"
#include "core/render/device/video_settings.h"
#include "core/render/frame/render_view.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"
#include "core/scene/scene_record_text.h"
#include "core/scene/sky_values.h"
#include "core/script/script_engine.h"

namespace {

constexpr float kDegrees = 180.0f / 3.14159265f;
constexpr float kRadians = 3.14159265f / 180.0f;
// A camera that jumps further than this between frames restarts its focus.
constexpr float kFocusJump = 0.25f;
// Behind the camera, projected points move this far off the screen.
constexpr float kBehindOffset = 20000.0f;

// Compares addresses, so a camera without a scene or one that isn't at the active index counts as
// not current.
bool is_current(SceneCamera& camera) {
    Scene* scene = camera.scene;
    return scene && scene->camera(scene->active_camera_index()) == &camera;
}

// A playing camera stack overrides the game's own mode.
int32_t effective_mode() {
    return camera_services().camera_stack_playing() ? kCameraStackMode : camera_services().camera_mode();
}

// Row-vector layout: the translation goes in the last row and the last column is (0, 0, 0, 1).
Matrix4 with_fourth_column(const Matrix4x3& m) {
    return Matrix4{{{m.x_axis.x, m.x_axis.y, m.x_axis.z, 0},
                    {m.y_axis.x, m.y_axis.y, m.y_axis.z, 0},
                    {m.z_axis.x, m.z_axis.y, m.z_axis.z, 0},
                    {m.position.x, m.position.y, m.position.z, 1}}};
}

Vector3 unit_divided(const Vector3& v) {
    const float length = std::sqrt(vec3_dot(v, v));
    // A zero vector comes back unchanged instead of being divided by zero.
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : v;
}

float distance(const Vector3& a, const Vector3& b) {
    const Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(vec3_dot(d, d));
}

CurrentTime time_at(double seconds) {
    CurrentTime time(-1.0);
    // A negative value means no time is known and leaves the game time as constructed.
    if (seconds >= 0.0) time.game.time = seconds;
    return time;
}

}  // namespace

CameraServices& camera_services() {
    static CameraServices none;
    // Looked up on every call, so services installed later are picked up; callers needn't test for
    // null.
    CameraServices* installed = CameraServices::instance();
    return installed ? *installed : none;
}

SceneCamera::SceneCamera(Scene* owner, const char* camera_name)
    : scene(owner), auto_camera(new CameraAuto(this)), stack_blender(new CameraStackBlender(this)) {
    name_.assign(camera_name ? camera_name : "");
    // Sets the field of view and the scales before the first pose builds its matrices.
    reset(-1.0);
    // 20 units along -x, looking toward the origin.
    const Matrix4x3 start{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {-20, 0, 0}};
    apply_pose(start, CurrentTime(-1.0));
}

SceneCamera::~SceneCamera() {
    focus_smoother.resize(0, 0.0f, 0.0f);
    // The scene may point into this object's walk, which is about to go away. A pointer set by
    // another camera is left as it is.
    if (scene && scene->visibility.camera_walk == &pvs_walk.published)
        scene->visibility.camera_walk = nullptr;
}

bool SceneCamera::reset(double time) {
    action_screen = -1;
    announced_target = 0;
    aim_target = 0;
    set_fov(time_at(time), kDefaultFov);
    collision_width = 0.6f;
    collision_length = 1.8f;
    // Needs the two sizes set just above.
    place_collision_volume(pose, collision_length, collision_width);
    view_sphere_radius = kViewSphereRadius;
    if (scene) pvs_walk.resize(scene->visibility);
    return true;
}

void SceneCamera::activate(bool reset_controllers, const CurrentTime& time) {
    if (reset_controllers) {
        auto_camera->reset();
        reset_eye_camera(time);
        reset_gta_camera(time);
    }
    set_fov(time, kDefaultFov);
    track_mode_kind();
}

float SceneCamera::display_aspect() {
    int32_t width = 1024, height = 768;
    camera_services().display_size(width, height);
    // Square, upright or empty displays get a fixed 1.25, which also rules out dividing by zero;
    // 1024 by 768 gives about 1.33.
    if (width <= height || height <= 0) return 1.25f;
    return static_cast<float>(width) / static_cast<float>(height);
}

float SceneCamera::get_default_fov() const {
    int32_t width = 1024, height = 768;
    camera_services().display_size(width, height);
    // 16:10 modes count as wide.
    const bool wide = height > 0 && static_cast<float>(width + 1) / static_cast<float>(height) > 1.6f;
    auto value = static_cast<float>(wide ? VideoSettings::kWideFov : VideoSettings::kDefaultFov);
    read_setting("camera", "fov", value);
    constexpr auto kMin = static_cast<float>(VideoSettings::kMinFov);
    constexpr auto kMax = static_cast<float>(VideoSettings::kMaxFov);
    clamp_setting("camera", "fov", value, kMin, kMax);
    if (effective_kind() == CAMERA_KIND_STACK) {
        // Starts from the general value, already clamped, and is then clamped to the same range.
        float stack_value = value;
        read_setting("camera", "camera_fov", stack_value);
        clamp_setting("camera", "camera_fov", stack_value, kMin, kMax);
        return stack_value;
    }
    return value;
}

bool SceneCamera::set_fov(const CurrentTime& time, float degrees) {
    // A negative angle asks for the configured one. It is resolved before the comparison, so an
    // unchanged result costs no rebuild.
    if (degrees < 0.0f) degrees = get_default_fov();
    if (degrees == fov) return true;
    fov = degrees;
    // The angle is horizontal and the vertical one follows from the aspect: 90 degrees gives
    // scale_x 1, and with an aspect of 4/3 scale_y is 1.33 and the vertical angle about 73.7
    // degrees.
    scale_x = 1.0f / std::tan(degrees * 0.5f * kRadians);
    scale_y = display_aspect() * scale_x;
    const float vertical = 2.0f * std::atan(1.0f / scale_y) * kDegrees;
    const CameraViewSettings& s = character_settings().camera_view;
    frustum.set_perspective(degrees, vertical, s.clip_near, s.clip_far);
    update_projection(time);
    return true;
}

// Depth runs from 0 at the near plane to 1 at the far plane, with the camera looking along -z. The
// matrix goes only to out, but the scales of the camera are refreshed as well.
void SceneCamera::build_projection(Matrix4& out, float near, float far) {
    scale_x = 1.0f / std::tan(fov * 0.5f * kRadians);
    scale_y = display_aspect() * scale_x;
    out = Matrix4{};
    out.m[0][0] = scale_x;
    out.m[1][1] = scale_y;
    out.m[2][2] = far / (near - far);
    out.m[2][3] = -1.0f;
    out.m[3][2] = near * far / (near - far);
}

void SceneCamera::apply_pose(const Matrix4x3& next, const CurrentTime& time) {
    float wanted = kDefaultFov;
    if (zoom > 0.0f) {
        const float d = get_default_fov() * kRadians;
        // Zoom divides the tangent of the half angle, not the angle: a default of 90 degrees at
        // zoom 2 becomes about 53.1.
        wanted = 2.0f * std::atan2(std::tan(d * 0.5f), zoom) * kDegrees;
    }
    if (wanted != fov) set_fov(time, wanted);
    // The order matters: the view is the inverse of the pose, both 4x4 matrices copy from these,
    // and the projection step at the end combines them. The same step inside set_fov still worked
    // with the old view.
    pose = next;
    matrix4x3_inverse(pose, view);
    view_matrix = with_fourth_column(view);
    world_matrix = with_fourth_column(pose);
    update_projection(time);
}

void SceneCamera::update_projection(const CurrentTime& time) {
    if (effect == kEffectCrazy) {
        // A slow wobble of the focal scales and a shear between the axes.
        const double t = time.game.time;
        const CameraViewSettings& s = character_settings().camera_view;
        const float n = s.clip_near, f = s.clip_far;
        const float q = f / (n - f);
        projection = Matrix4{};
        // The factor on each scale swings between 0.9 and 1.0 with game time. Only the member
        // projection is changed here; the frustum keeps its own.
        projection.m[0][0] = 2.0f / (scale_x * static_cast<float>(0.95 + 0.05 * std::sin(1.5 * t + 0.6)));
        projection.m[0][1] = static_cast<float>(0.1 * std::cos(t + 3.0));
        projection.m[1][0] = static_cast<float>(0.1 * std::cos(0.5 * t + 0.5));
        projection.m[1][1] = 2.0f / (scale_y * static_cast<float>(0.95 + 0.05 * std::sin(t + 0.2)));
        projection.m[2][2] = q;
        projection.m[2][3] = -1.0f;
        projection.m[3][2] = n * q;
    } else {
        projection = frustum.projection;
    }
    update_view_projection();
}

// Run after any change of pose or projection, so that the combined matrix and the frustum stay in
// step with the view.
void SceneCamera::update_view_projection() {
    matrix4_multiply(view_projection, projection, view_matrix);
    frustum.set_view(view, pose);
}

int32_t SceneCamera::effective_kind() const {
    return kind != CAMERA_KIND_FOLLOW_MODE ? kind : camera_kind_of_mode(effective_mode());
}

void SceneCamera::track_mode_kind() {
    const int32_t k = camera_kind_of_mode(effective_mode());
    // Acts only when the mode's kind changes, so a kind set directly holds until then. After a
    // stack, following the mode yields the previous-source kind, for which pose_of_kind leaves the
    // pose untouched.
    if (k != mode_kind) {
        // Entering a mode that keeps the previous source: keep the old mode's
        // kind, except after a camera stack, whose pose is held instead.
        if (k == CAMERA_KIND_PREVIOUS && mode_kind != CAMERA_KIND_STACK)
            kind = mode_kind;
        else
            kind = CAMERA_KIND_FOLLOW_MODE;
    }
    mode_kind = k;
}

void SceneCamera::get_target_pose(Matrix4x3& out) const {
    GameObject* model = nullptr;
    bool usable = false;
    Matrix4x3 head;
    // Falls back to the camera's own pose when there is no main character or no facing pose for
    // it.
    if (camera_services().main_character(model, usable, head) && model && get_model_facing_pose(*model, out))
        return;
    out = pose;
}

void SceneCamera::reset_eye_camera(const CurrentTime& time) {
    Matrix4x3 target;
    get_target_pose(target);
    if (CameraPoseSources* sources = CameraPoseSources::instance())
        sources->reset_controller(CAMERA_KIND_EYE, target, time);
}

void SceneCamera::reset_gta_camera(const CurrentTime& time) {
    Matrix4x3 target;
    get_target_pose(target);
    if (CameraPoseSources* sources = CameraPoseSources::instance())
        sources->reset_controller(CAMERA_KIND_GTA, target, time);
}

// The caller passes the current pose in next, so a source that writes nothing keeps the camera
// where it is. Only the camera stack is given the zoom.
bool SceneCamera::pose_of_kind(int32_t source, Matrix4x3& next, float& zoom_out, const CurrentTime& time) {
    CameraPoseSources* controllers = CameraPoseSources::instance();
    switch (source) {
        case CAMERA_KIND_FLY:
        case CAMERA_KIND_EYE:
        case CAMERA_KIND_FIXED:
        case CAMERA_KIND_GTA:
            if (controllers) controllers->controller_pose(static_cast<CameraKind>(source), *this, time, next);
            return true;
        case CAMERA_KIND_STACK:
            return stack_blender->update(next, zoom_out, time);
        case CAMERA_KIND_SCREEN: {
            Matrix4x3 sprite;
            if (camera_services().screen_sprite_pose(sprite)) next = sprite;
            return true;
        }
        case CAMERA_KIND_AUTO:
            // When the automatic camera has no pose to give, the fly camera takes over.
            if (!auto_camera->update(next, time) && controllers)
                controllers->controller_pose(CAMERA_KIND_FLY, *this, time, next);
            return true;
        default:
            return true;
    }
}

bool SceneCamera::test_area(const Matrix4x3& world, const CurrentTime& time) {
    // The automatic camera writes its pose into a copy; what counts here is the flag it leaves
    // behind.
    Matrix4x3 scratch = world;
    auto_camera->update(scratch, time);
    return (auto_camera->flags & CameraAuto::kInArea) != 0;
}

bool SceneCamera::cursor_in_current_area() const {
    return (auto_camera->flags & CameraAuto::kNoCursorHint) != 0;
}

bool SceneCamera::update(const CurrentTime& time) {
    track_mode_kind();
    CameraServices& game = camera_services();

    const int32_t mode = game.camera_mode();
    if (camera_mode_has_cursor(mode)) {
        const int32_t screen = game.action_screen_index();
        // Going from one screen to another fires the leaving event while the old index is still
        // stored, then the entering event with the new one in place. In a mode without a cursor
        // nothing is fired and the index stays.
        if (screen != action_screen) {
            if (action_screen >= 0) {
                game.fire_world_event(kOnActionLayerOut);
                action_screen = -1;
            }
            if (screen >= 0) {
                action_screen = screen;
                game.fire_world_event(kOnActionLayerOver);
            }
        }
    }
    // The same order for aimed objects: leave the old one, then enter the new.
    if (announced_target != aim_target) {
        if (announced_target != 0) {
            game.fire_world_event(kOnActionOut);
            announced_target = 0;
        }
        if (aim_target != 0) {
            announced_target = aim_target;
            game.fire_world_event(kOnActionOver);
        }
    }
    // Each object has to be offered again before the next update, otherwise its target is
    // announced as left.
    aim_target = 0;

    Matrix4x3 next = pose;
    // Zero means no zoom; a source that sets none gets the default field of view in apply_pose.
    zoom = 0.0f;
    pose_of_kind(effective_kind(), next, zoom, time);
    // Dropping the samples makes update_focus start at the new distance instead of gliding there
    // from the old place. It needs the old pose, so it comes before apply_pose.
    if (distance(next.position, pose.position) > kFocusJump) focus_smoother.resize(0, 0.0f, 0.0f);
    apply_pose(next, time);

    if (game.depth_of_field_enabled()) update_focus(time);
    place_collision_volume(pose, collision_length, collision_width);
    update_visibility();
    return true;
}

void SceneCamera::update_focus(const CurrentTime& time) {
    CameraServices& game = camera_services();
    DepthOfFieldParams* params = game.depth_of_field();
    const CameraViewSettings& s = character_settings().camera_view;
    const int32_t k = effective_kind();
    float focus = s.dof_maximum_focus_distance;
    if (k == CAMERA_KIND_EYE || k == CAMERA_KIND_GTA) {
        focus = 20.0f;
    } else {
        Matrix4x3 target = pose;
        bool aimed = true;
        bool usable_target = true;
        // The target is the game's focus target if it has one, then the main character's head. A
        // model whose head can't be used leaves the focus where it was.
        if (!game.focus_target(pose, target)) {
            GameObject* model = nullptr;
            bool usable = false;
            Matrix4x3 head;
            if (game.main_character(model, usable, head)) {
                aimed = false;
                if (model) {
                    usable_target = usable;
                    if (usable) target = head;
                }
            }
        }
        if (usable_target) {
            float d = distance(pose.position, target.position);
            float c = d;
            const Vector3 to_camera{pose.position.x - target.position.x, pose.position.y - target.position.y,
                                    pose.position.z - target.position.z};
            const float along = vec3_dot(pose.z_axis, to_camera);
            // The cosine between the view line and the line to the target, 1 when it is straight
            // ahead. If the two points coincide, along is 0 and the division is skipped.
            if (aimed && along != 0.0f) c = along / (std::sqrt(vec3_dot(pose.z_axis, pose.z_axis)) * d);
            d = std::fmin(std::fmax(d, s.dof_minimal_focus_distance), s.dof_maximum_focus_distance);
            if (focus_smoother.samples.count() == 0) {
                // Filled on first use and after a jump, with the present distance, so the focus
                // doesn't have to travel.
                focus_smoother.resize(s.dof_smooth_count, s.dof_smooth_start, s.dof_smooth_step);
                focus_smoother.reset(time.game.time, d);
            }
            // A target more than about 78 degrees off the view line (cosine under 0.2) doesn't
            // pull the focus, which holds its value.
            if (aimed && c < 0.2f) d = focus_smoother.value;
            // The sample count is a setting; with none the clamped distance is used directly.
            if (focus_smoother.samples.count() > 0) {
                focus_smoother.samples[0].time = time.game.time;
                focus_smoother.samples[0].value = d;
                d = focus_smoother.update(time.game.time);
            }
            focus = d;
        } else {
            focus = focus_smoother.samples.count() > 0 ? focus_smoother.value : s.dof_maximum_focus_distance;
        }
    }
    if (params) params->focus = focus;
    game.update_depth_of_field(zoom);
}

void SceneCamera::place_collision_volume(const Matrix4x3& at, float length, float width) {
    Matrix4x3 box_pose = at;
    // With the sizes from reset, a length of 1.8 and a width of 0.6, the centre lies 0.9 + 0.6 +
    // 0.2 = 1.7 ahead. It is subtracted because the view runs along -z.
    const float ahead = length * 0.5f + width + 0.2f;
    box_pose.position.x -= at.z_axis.x * ahead;
    box_pose.position.y -= at.z_axis.y * ahead;
    box_pose.position.z -= at.z_axis.z * ahead;
    collision_volume.set(box_pose, Vector3{width, width, length});
}

bool SceneCamera::update_visibility() {
    // The sphere follows every camera, but only the scene's current one updates the visibility
    // walk.
    view_sphere.set_pose(pose, view_sphere_radius);
    if (!is_current(*this)) return false;
    pvs_walk.update(scene->visibility, PvsWalkView{pose, &frustum}, view_sphere);
    return true;
}

bool SceneCamera::notify_pvs_objects() {
    if (!is_current(*this)) return false;
    pvs_walk.notify_objects(scene->visibility);
    return true;
}

void SceneCamera::project_to_screen(Vector3& point) const {
    const Vector3& p = point;
    const float x = p.x * view.x_axis.x + p.y * view.y_axis.x + p.z * view.z_axis.x + view.position.x;
    const float y = p.x * view.x_axis.y + p.y * view.y_axis.y + p.z * view.z_axis.y + view.position.y;
    const float z = p.x * view.x_axis.z + p.y * view.y_axis.z + p.z * view.z_axis.z + view.position.z;
    // Points in front have a negative z, which is why x takes a minus sign and y, growing downward
    // on the screen, takes none. A view point (5, 0, -10) with scale_x 1 lands at x = 768, y =
    // 384.
    const float a = 1.0f / z;
    const float sx = -x * a * scale_x;
    const float sy = y * a * scale_y;
    point.x = (sx + 1.0f) * 512.0f;
    point.y = (sy + 1.0f) * 384.0f;
    // A point behind would project mirrored onto the screen; the shift moves it far away so that
    // it loses any comparison of aim scores.
    if (a > 0.0f) {
        point.x += kBehindOffset;
        point.y += kBehindOffset;
    }
}

void SceneCamera::screen_to_ray(const Vector2& screen, Vector3& origin, Vector3& direction) const {
    // Undoes project_to_screen: the centre (512, 384) gives the plain view direction, and x = 768
    // with scale_x 1 gives a side of 0.5. The direction has unit length and the ray starts at the
    // camera.
    const float side = (screen.x / 1024.0f * 2.0f - 1.0f) / scale_x;
    const float up = (1.0f - screen.y / 768.0f * 2.0f) / scale_y;
    const Vector3& a = pose.x_axis;
    const Vector3& b = pose.y_axis;
    const Vector3& c = pose.z_axis;
    direction = unit_divided(
        Vector3{side * a.x + up * b.x - c.x, side * a.y + up * b.y - c.y, side * a.z + up * b.z - c.z});
    origin = pose.position;
}

bool SceneCamera::score_aim_point(int32_t element, Model& model, Vector3& to_point, float& score,
                                  bool cursor) {
    Vector3 point;
    if (!camera_services().aim_point(model, element, point)) return false;
    // Must be taken before the projection, which overwrites the point with screen coordinates.
    to_point = Vector3{point.x - pose.position.x, point.y - pose.position.y, point.z - pose.position.z};
    project_to_screen(point);
    const Vector2 mark = cursor ? camera_services().cursor_position() : Vector2{512.0f, 384.0f};
    const float dx = point.x - mark.x, dy = point.y - mark.y;
    // Squared screen distance to the cursor or the screen centre, so lower is better: 30 across
    // and 40 down gives 2500.
    score = dx * dx + dy * dy;
    return true;
}

void SceneCamera::test_aim_target(Model& model, int32_t element) {
    CameraServices& game = camera_services();
    const bool cursor = camera_mode_has_cursor(game.camera_mode());
    Vector3 aim_point;
    if (!game.aim_point(model, element, aim_point)) return;
    // Without a cursor the point must lie in view, tested as a small sphere so that one right at
    // the edge still counts.
    if (!cursor) {
        IntersectionSphere probe;
        probe.set_center(aim_point, 0.1f);
        if (!frustum.intersects(probe)) return;
    }
    Vector3 to_point;
    float score = 0.0f;
    if (!score_aim_point(element, model, to_point, score, cursor)) return;
    const float length = std::sqrt(vec3_dot(to_point, to_point));
    float hit = 0.0f;
    // Something in the way blocks the target only if it is hit more than 0.5 before the point: at
    // length 10 a hit at 9.6 passes and one at 9.4 rejects.
    if (length > 0.0f && game.raycast(pose.position, unit_divided(to_point), length, hit) &&
        hit < length - 0.5f)
        return;

    // The first offer after an update competes with the announced target, later ones with the best
    // so far. Since a tie is accepted, the announced target wins against itself when it is offered
    // again. A held model that no longer exists gives way.
    const uint32_t current = aim_target != 0 ? aim_target : announced_target;
    if (current != 0) {
        if (Model* held = game.model_of_handle(current & 0xffffffu)) {
            Vector3 unused;
            float held_score = 0.0f;
            // Ties go to the later offer.
            if (score_aim_point(static_cast<int32_t>(current >> 24), *held, unused, held_score, cursor) &&
                score > held_score)
                return;
        }
    }
    // The element goes in the top 8 bits and the model handle in the low 24: element 3 of handle
    // 0x12 is 0x03000012. Zero is kept for no target.
    aim_target = (game.model_handle(model) & 0xffffffu) | (static_cast<uint32_t>(element) << 24);
}

bool SceneCamera::set_effect(const char* effect_name) {
    // The index in this list is stored as the effect and written by save, so the order must not
    // change. The loop below counts two names.
    static const char* const kNames[] = {"none", "crazy"};
    const std::string lowered = to_lower_ascii(text_or_empty(effect_name));
    for (int32_t i = 0; i < 2; ++i) {
        if (lowered == kNames[i]) {
            effect = i;
            return true;
        }
    }
    std::string names;
    for (const char* each : kNames) names += std::string(each) + ", ";
    log_script_location();
    log_error("Can't set effect: invalid name: possible names is [%s]", names.c_str());
    return false;
}

void SceneCamera::begin_reflection(const Vector3& point, const Vector3& normal, const CurrentTime& time) {
    // There is one slot, so end_reflection must run before another reflection begins.
    saved_pose = pose;
    // Mirrored in the horizontal plane through the point.
    Matrix4x3 mirrored;
    // Only the height of the view direction is flipped; x and y are rebuilt by cross products,
    // which keeps the axes right-handed where a plain mirror would not. A camera at height 5 over
    // a plane at 1 goes to -3.
    mirrored.z_axis = unit_divided(Vector3{pose.z_axis.x, -pose.z_axis.y, pose.z_axis.z});
    mirrored.x_axis = unit_divided(vec3_cross(Vector3{0, 1, 0}, mirrored.z_axis));
    mirrored.y_axis = unit_divided(vec3_cross(mirrored.z_axis, mirrored.x_axis));
    mirrored.position = Vector3{pose.position.x, 2.0f * point.y - pose.position.y, pose.position.z};
    apply_pose(mirrored, time);

    // The plane (n, -n.p) goes to clip space by the inverse transpose of view x projection.
    Matrix4 inverse;
    // Has to follow apply_pose, as the plane is needed in the clip space of the mirrored camera.
    matrix4_inverse(view_projection, inverse);
    const float plane[4] = {normal.x, normal.y, normal.z, -vec3_dot(normal, point)};
    float clip[4];
    for (int32_t row = 0; row < 4; ++row)
        clip[row] = inverse.m[row][0] * plane[0] + inverse.m[row][1] * plane[1] +
                    inverse.m[row][2] * plane[2] + inverse.m[row][3] * plane[3];
    camera_services().set_clip_plane(clip);
}

void SceneCamera::end_reflection(const CurrentTime& time) {
    apply_pose(saved_pose, time);
    // The pose is restored in any case, the clip plane is removed only while a reflection pass is
    // on.
    if (camera_services().reflection_pass()) camera_services().set_clip_plane(nullptr);
}

void SceneCamera::fill_view(RenderView& out) const {
    out.has_camera = true;
    // Passes the stored kind, which may still say to follow the mode, and not the effective one.
    out.camera_kind = kind;
    out.pose = pose;
    out.view_matrix = view_matrix;
    out.pose_matrix = world_matrix;
    out.projection_matrix = projection;
    out.view_projection_matrix = view_projection;
}

namespace {

int32_t write_matrix4(DataStream& stream, const Matrix4& m) {
    return write_floats(stream, &m.m[0][0], 16);
}

int32_t read_matrix4(DataStream& stream, Matrix4& m) {
    return read_floats(stream, &m.m[0][0], 16);
}

}  // namespace

int32_t SceneCamera::save(DataStream& stream) const {
    char stored_name[128] = {};
    // A fixed field of 128 bytes: longer names are cut to 127 characters, and the zeroed buffer
    // leaves no stray bytes after short ones.
    std::snprintf(stored_name, sizeof stored_name, "%s", name_.c_str());
    int32_t total = 0;
    // The chain stops at the first failure, and its order is the stored format, which load must
    // match item by item.
    if (!add_count(total, stream.write(stored_name, 128)) ||
        !add_count(total, write_matrix4x3(stream, view)) ||
        !add_count(total, write_matrix4x3(stream, pose)) ||
        !add_count(total, write_matrix4(stream, view_matrix)) ||
        !add_count(total, write_matrix4(stream, world_matrix)) ||
        !add_count(total, write_matrix4(stream, projection)) ||
        !add_count(total, write_matrix4(stream, view_projection)) ||
        !add_count(total, write_value(stream, effect)) || !add_count(total, collision_volume.save(stream)) ||
        !add_count(total, view_sphere.save(stream)) || !add_count(total, frustum.save(stream)) ||
        !add_count(total, write_value(stream, aim_target)) ||
        !add_count(total, write_value(stream, announced_target)) ||
        !add_count(total, write_value(stream, view_sphere_radius)) ||
        !add_count(total, write_value(stream, collision_length)) ||
        !add_count(total, write_value(stream, collision_width)) ||
        !add_count(total, stack_blender->save(stream)) || !add_count(total, auto_camera->save(stream)) ||
        !add_count(total, pvs_walk.save(stream)) || !add_count(total, write_value(stream, kind)))
        return total;
    add_count(total, write_value(stream, mode_kind));
    return total;
}

int32_t SceneCamera::load(DataStream& stream) {
    char stored_name[128] = {};
    int32_t total = 0;
    const int32_t got = stream.read(stored_name, 128);
    // A short read of the name counts as a failure too, not just a negative result.
    if (got != 128) return got < 0 ? got : -1;
    total += got;
    stored_name[127] = 0;
    name_.assign(stored_name);
    // Both are read to keep the stream in place and then dropped, so the camera keeps the
    // projection and frustum built from its present settings. The other values go straight into
    // the members, so a load that fails halfway leaves those already read.
    Matrix4 discarded_projection;
    IntersectionFrustum discarded_frustum;
    if (!add_count(total, read_matrix4x3(stream, view)) || !add_count(total, read_matrix4x3(stream, pose)) ||
        !add_count(total, read_matrix4(stream, view_matrix)) ||
        !add_count(total, read_matrix4(stream, world_matrix)) ||
        !add_count(total, read_matrix4(stream, discarded_projection)) ||
        !add_count(total, read_matrix4(stream, view_projection)) ||
        !add_count(total, read_value(stream, effect)) || !add_count(total, collision_volume.load(stream)) ||
        !add_count(total, view_sphere.load(stream)) || !add_count(total, discarded_frustum.load(stream)) ||
        !add_count(total, read_value(stream, aim_target)) ||
        !add_count(total, read_value(stream, announced_target)) ||
        !add_count(total, read_value(stream, view_sphere_radius)) ||
        !add_count(total, read_value(stream, collision_length)) ||
        !add_count(total, read_value(stream, collision_width)) ||
        !add_count(total, stack_blender->load(stream)) || !add_count(total, auto_camera->load(stream)) ||
        !add_count(total, pvs_walk.load(stream)) || !add_count(total, read_value(stream, kind)))
        return total;
    add_count(total, read_value(stream, mode_kind));
    return total;
}

bool is_object_near_camera(const SceneCamera& camera, int32_t object_kind, const Vector3& centre,
                           float radius) {
    // Only kinds 0 and 1 are limited by distance. For them the nearest point of the sphere counts:
    // a centre 60 away with radius 15 is compared as 45.
    if (object_kind != 0 && object_kind != 1) return true;
    return distance(camera.pose.position, centre) - radius < sky_values().distances[1];
}
