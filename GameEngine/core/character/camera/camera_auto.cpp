/*
 * Picks a camera by the area the main character stands in and computes that camera's pose for the
 * frame. An update goes from the camera mask to an area, from the area to the cameras whose names
 * begin with its key, then to the nearest of them, and last to a pose that watches, follows along
 * a rail or flies behind the character. The changed bit links the stages: a new choice sets it,
 * and the pose step reads it as a cut that restarts smoothing, then clears it. Area and active
 * camera persist between updates and are saved.
 */
#include "core/character/camera/camera_auto.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/camera_stack.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character_settings.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"
#include "core/scene/stored_names.h"
#include "core/script/script_event.h"

namespace {

// The group mask of the flyer's wall ray.
constexpr uint32_t kFlyerRayGroups = 129;
// Area keys: "2d>" in front of the volume name's area part.
constexpr size_t kAreaKeyPrefix = 3;
constexpr size_t kLongestAreaPart = 125;

const CameraSettings& tuning() {
    return character_settings().camera;
}

CameraServices* game() {
    return CameraServices::instance();
}

double seconds(const CurrentTime& time) {
    return time.game.time;
}

Vector3 horizontal(const Vector3& v) {
    return {v.x, 0.0f, v.z};
}

float horizontal_distance(const Vector3& a, const Vector3& b) {
    return vec3_length(horizontal(vec3_sub(b, a)));
}

// The unit horizontal vector from a toward b (zero when they stand on one vertical).
Vector3 horizontal_direction(const Vector3& from, const Vector3& to) {
    return vec3_normalized(horizontal(vec3_sub(to, from)));
}

// A list emptied for the next frame, its room kept.
template <class T>
void empty_list(DynamicArray<T>& list) {
    while (!list.empty()) list.remove_at(list.count() - 1);
}

template <size_t N>
bool list_contains(const DynamicArray<Name128>& list, const FixedText<N>& key) {
    for (const Name128& entry : list)
        if (entry == key) return true;
    return false;
}

// The main character's object; none without one.
GameObject* main_character() {
    CameraControllerServices* services = controller_services();
    if (!services) return nullptr;
    const ObjectHandle handle = services->main_character();
    return handle.empty() ? nullptr : object_from_handle(handle);
}

bool main_character_world(Matrix4x3& out) {
    GameObject* object = main_character();
    return object && object->get_world_matrix(out);
}

void post_signal(const char* label, const char* function) {
    ScriptEvent event;
    event.init1(function);
    post_script_event(label, event);
    event.release();
}

// ---- The rail: the segment from camera pose A's position to B's.

Vector3 rail_direction(const Vector3& a, const Vector3& b) {
    return vec3_normalized(vec3_sub(b, a));
}

// Projects q onto the endless line through a and b, so the result can lie past either end until
// rail_clamp brings it back. With a = (0,0,0), b = (10,0,0) and q = (12,3,0) it gives (12,0,0),
// which clamps to b.
Vector3 rail_projection(const Vector3& a, const Vector3& b, const Vector3& q) {
    const Vector3 direction = rail_direction(a, b);
    return vec3_add(a, vec3_scaled(direction, vec3_dot(vec3_sub(q, a), direction)));
}

Vector3 rail_clamp(const Vector3& a, const Vector3& b, Vector3 q) {
    if (vec3_dot(vec3_sub(q, a), rail_direction(a, b)) < 0) q = a;
    if (vec3_dot(vec3_sub(q, b), rail_direction(b, a)) < 0) q = b;
    return q;
}

// The rail point r away from q, on the A side of q's projection.
Vector3 rail_point_at(const Vector3& a, const Vector3& b, const Vector3& q, float r) {
    Vector3 point = rail_projection(a, b, q);
    // A right triangle: off runs from the line to q and r is the long side. With r = 5 and q 3
    // away from the line, room is 25 - 9 = 16, so the point moves 4 from the projection toward a.
    // When q is farther than r no such point exists and the projection stays.
    const Vector3 off = vec3_sub(q, point);
    const float room = r * r - vec3_dot(off, off);
    if (room > 0) point = vec3_sub(point, vec3_scaled(rail_direction(a, b), std::sqrt(room)));
    return rail_clamp(a, b, point);
}

// ---- Pose steps

void normalize_axes(Matrix4x3& pose) {
    pose.x_axis = vec3_normalized(pose.x_axis);
    pose.y_axis = vec3_normalized(pose.y_axis);
    pose.z_axis = vec3_normalized(pose.z_axis);
}

// Moves the pose against its z axis, so it must run while z is still the view direction: after
// build_basis negates z, the same call would push the camera forward.
void pull_back(Matrix4x3& pose, float scale) {
    if (scale != 0.0f)
        pose.position = vec3_sub(pose.position, vec3_scaled(vec3_normalized(pose.z_axis), scale));
}

// Smooths a point: a cut resets the chain, otherwise the point is the new first sample.
Vector3 smooth(VectorSmooth& smoother, const Vector3& point, bool cut, double time) {
    if (smoother.samples.empty()) {
        smoother.value = point;
        return point;
    }
    if (cut) {
        smoother.reset(point, time);
    } else {
        smoother.samples[0].value = point;
        smoother.samples[0].time = time;
        smoother.update(time);
    }
    return smoother.value;
}

// "2d>" and the volume name from its fourth character up to a later '#'.
void make_area_key(const char* volume_name, Name128& key) {
    // 2d:yard#1 and 2d:yard#2 both give 2d>yard, so several volumes can make up one area. Volumes
    // matched by a mask entry keep the entry in the key: 2d+day:yard gives 2d>day:yard. A name
    // shorter than three characters gives an empty part instead of reading past its end.
    const size_t length = std::strlen(volume_name);
    const char* part = volume_name + (length < kAreaKeyPrefix ? length : kAreaKeyPrefix);
    const char* hash = std::strchr(volume_name, '#');
    size_t part_length = std::strlen(part);
    if (hash && hash > part) part_length = static_cast<size_t>(hash - part);
    if (part_length > kLongestAreaPart) {
        log_error("Can't add string to start : Out of pre-allocated buffer size");
        key.format("%.*s", static_cast<int>(part_length), part);
        return;
    }
    key.format("2d>%.*s", static_cast<int>(part_length), part);
}

}  // namespace

CameraAuto::CameraAuto(SceneCamera* camera) : owner(camera) {
    init_smoothers();
}

CameraAuto::~CameraAuto() = default;

void CameraAuto::init_smoothers() {
    current_area.clear();
    const CameraSettings& settings = tuning();
    target_smoother.resize(settings.smooth_count, settings.smooth_delay, settings.smooth_step);
    position_smoother.resize(settings.smooth_count, settings.smooth_delay, settings.smooth_step);
    flyer_smoother.resize(settings.smooth_count, settings.smooth_delay, settings.smooth_step);
}

// Leaves last_area alone, so an update after a reset can still fall back to it. The changed bit
// makes the next pose a cut.
void CameraAuto::reset() {
    empty_list(cameras);
    current_area.clear();
    flags |= kChanged;
}

// False leaves the caller's pose untouched. The steps depend on their order: choose_camera reads
// the list and the character position that build_camera_list fills, and the changed bit has to
// survive until compute_pose, which clears it.
bool CameraAuto::update(Matrix4x3& pose, const CurrentTime& time) {
    // The hint bits come from the previous update: the report runs one frame late.
    const bool no_hint = (flags & kNoCursorHint) != 0;
    if (no_hint != ((flags & kHintSignalled) != 0)) {
        flags = no_hint ? flags | kHintSignalled : flags & ~kHintSignalled;
        post_signal("CameraAuto cursor hint signal",
                    no_hint ? "signal_cursor_hint_leave" : "signal_cursor_hint_enter");
    }
    if (!build_camera_list()) return false;
    if (!choose_camera() && active_camera.name.empty()) return false;
    if (flags & kChanged) post_signal("CameraAuto camera changed", "signal_area_camera_changed");
    return compute_pose(pose, time);
}

// chosen_area serves twice: first it holds the camera mask while that is split, then the key of
// the area picked. The result is false only when the main character gives no world matrix.
bool CameraAuto::choose_area() {
    flags &= ~(kInArea | kNoCursorHint);
    empty_list(mask_list);
    empty_list(character_areas);
    empty_list(cursor_areas_);
    CameraServices* services = game();
    chosen_area.assign(services ? services->camera_mask() : "");

    all_areas = chosen_area == "auto";
    if (!all_areas) {
        // The splitting writes terminators over the semicolons, so it works on a copy. The mask
        // day;night gives the prefixes 2d+day: and 2d+night:, while an auto entry lets 2d: volumes
        // count as well. An empty entry ends the list.
        char work[Name128::kCapacity];
        std::memcpy(work, chosen_area.c_str(), sizeof(work));
        char* rest = work;
        while (true) {
            char* end = std::strchr(rest, ';');
            if (end) *end = '\0';
            if (!*rest) break;
            if (std::strcmp(rest, "auto") == 0) {
                all_areas = true;
            } else {
                Name128 entry;
                entry.format("2d+%s:", rest);
                mask_list.append(entry);
            }
            if (!end) break;
            rest = end + 1;
        }
    }

    character_position_ = {};
    WaypointData* waypoints = services ? services->scene_waypoints() : nullptr;
    if (!waypoints) return true;

    // Holds the camera's pose when handed to the aim ray; its position is later tested against the
    // volumes as the cursor's place. Without an owner, a scene or a hit that test is skipped.
    Matrix4x3 cursor = owner ? owner->pose : Matrix4x3{};
    if (!owner || !owner->scene || !owner->scene->cast_aim_ray(cursor)) flags |= kNoCursorHint;

    Matrix4x3 world = {};
    if (!main_character_world(world)) return false;
    const Vector3 position = world.position;
    character_position_ = position;

    for (const std::unique_ptr<X4Pose>& pose : waypoints->poses()) {
        if (pose->get_type() != X4Pose::kVolume) continue;
        const char* name = pose->name.c_str();
        bool counts = all_areas && starts_with(name, "2d:");
        for (int32_t i = 0; !counts && i < mask_list.count(); ++i)
            counts = starts_with(name, mask_list[i].c_str());
        if (!counts) continue;

        const X4Pose_Volume& volume = static_cast<const X4Pose_Volume&>(*pose);
        const bool cursor_inside =
            !(flags & kNoCursorHint) && volume_floor_height(volume, cursor.position, -0.5f, 1.5f) >= -0.5f;
        const bool character_inside = volume_floor_height(volume, position, -0.5f, 1.5f) >= -0.5f;
        if (!cursor_inside && !character_inside) continue;

        Name128 key;
        make_area_key(name, key);
        if (cursor_inside) cursor_areas_.append(key);
        if (character_inside) character_areas.append(key);
    }

    if (!character_areas.empty()) {
        flags |= kInArea;
        // The camera keeps its area while the character stays in it, even where areas overlap.
        if (list_contains(character_areas, current_area))
            chosen_area = current_area;
        else
            chosen_area = character_areas[0];
    } else {
        // Outside every counted volume the camera stays with its area. After a reset this is
        // empty, and build_camera_list then turns to last_area.
        chosen_area = current_area;
    }
    // The hint is left on in one case: the cursor points into at least one area and the chosen
    // area is not among them.
    if (!(flags & kNoCursorHint) && (cursor_areas_.empty() || list_contains(cursor_areas_, chosen_area)))
        flags |= kNoCursorHint;
    return true;
}

bool CameraAuto::build_camera_list() {
    if (!choose_area()) return false;
    if (!chosen_area.empty()) {
        current_area = chosen_area;
        last_area = chosen_area;
    } else {
        current_area = last_area;
    }
    if (current_area.empty()) {
        // The error bit keeps a lasting failure to one log entry; the next list that gets built
        // clears it.
        if (!(flags & kErrorReported)) log_error("AutoCamera mask MUST be defined. NOW MASK IS EMPTY.");
        flags |= kErrorReported;
        return false;
    }
    empty_list(cameras);
    CameraServices* services = game();
    WaypointData* waypoints = services ? services->scene_waypoints() : nullptr;
    if (!waypoints) {
        if (!(flags & kErrorReported))
            log_error("CameraAuto: Waypoint not loaded. Fail to build current camera's list");
        flags |= kErrorReported;
        return false;
    }
    // Belonging is a prefix test: for the area 2d>yard the camera 2d>yard.line=2 counts, whatever
    // follows the key.
    const size_t key_length = current_area.length();
    for (const std::unique_ptr<X4Pose>& pose : waypoints->poses()) {
        if (pose->get_type() != X4Pose::kCamera) continue;
        if (std::strncmp(pose->name.c_str(), current_area.c_str(), key_length) != 0) continue;
        cameras.append(static_cast<X4Pose_Camera*>(pose.get()));
    }
    flags &= ~kErrorReported;
    return true;
}

bool CameraAuto::make_candidate(int32_t index) {
    if (index < 0) {
        candidate.kind = CameraChoice::kFlyer;
        candidate.scale = tuning().flyer_offset;
        // A negative index means no choice to choose_camera, so the built-in flyer takes 0
        // although the list is empty.
        candidate.index = 0;
        candidate.distance = 0;
        candidate.camera.name.assign("flyer_camera");
        candidate.rail_end.name.clear();
        return true;
    }
    if (index >= cameras.count() || !cameras[index]) return false;
    const X4Pose_Camera& camera = *cameras[index];
    const char* name = camera.name.c_str();

    candidate.index = index;
    // An '=' as the name's first character gives no scale.
    const char* equals = *name ? std::strchr(name + 1, '=') : nullptr;
    candidate.scale = equals ? parse_float(equals + 1) : 0.0f;
    candidate.kind = camera_name_kind(camera);
    // The scale multiplies the flyer's distance limits, so at 0 both would shrink to nothing.
    if (candidate.kind == CameraChoice::kFlyer && candidate.scale == 0.0f)
        candidate.scale = tuning().flyer_offset;
    candidate.camera = camera;
    candidate.rail_end.name.clear();

    if (candidate.kind == CameraChoice::kRail) {
        if (camera.has_second_pose()) {
            // Copying the whole camera also gives rail_end a name, which is what marks the rail as
            // having an end.
            candidate.rail_end = camera;
            candidate.rail_end.pose = camera.pose2;
        } else {
            // The partner: the name up to its first '=', its last five characters
            // (".line") replaced by ".pair". Shorter names and partners of other
            // kinds give no partner.
            const size_t stem = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
            CameraServices* services = game();
            WaypointData* waypoints = services ? services->scene_waypoints() : nullptr;
            if (stem >= 5 && waypoints) {
                Name128 partner;
                // For 2d>yard.line=2 the stem is 12 characters long; the first 7 stay and the
                // partner is 2d>yard.pair.
                partner.format("%.*s.pair", static_cast<int>(stem - 5), name);
                const X4Pose* found = waypoints->find_by_name(X4Pose::kCamera, partner.c_str(), false);
                if (found && found->get_type() == X4Pose::kCamera)
                    candidate.rail_end = static_cast<const X4Pose_Camera&>(*found);
            }
        }
    }

    // A rail with an end is as near as its closest point to the character: on a rail from (0,0,0)
    // to (10,0,0) a character at (8,0,3) is 3 away, not the 8.5 or so to its first pose.
    const Vector3& character = character_position_;
    Vector3 reference = camera.pose.position;
    if (candidate.kind == CameraChoice::kRail && !candidate.rail_end.name.empty()) {
        const Vector3& a = candidate.camera.pose.position;
        const Vector3& b = candidate.rail_end.pose.position;
        reference = rail_clamp(a, b, rail_projection(a, b, character));
    }
    candidate.distance = vec3_length(vec3_sub(reference, character));
    return true;
}

void CameraAuto::commit_candidate() {
    if (!(flags & kHasActive)) {
        active_camera = candidate.camera;
        active_rail_end = candidate.rail_end;
        flags |= kHasActive;
    }
    // The flyer goes on from where it is.
    if (candidate.kind == CameraChoice::kFlyer) {
        // For the flyer these two poses are state, not design: its unsmoothed place and the
        // character frame of the last update. choose_camera copies current over the active
        // cameras, so without this step the flyer would fall back to the waypoint's pose.
        candidate.camera.pose = active_camera.pose;
        candidate.rail_end.pose = active_rail_end.pose;
    }
    current = candidate;
}

bool CameraAuto::choose_camera() {
    const int32_t count = cameras.count();
    if (count == 0) {
        make_candidate(-1);
        commit_candidate();
    } else if (count == 1) {
        // The only camera serves whatever its distance.
        make_candidate(0);
        commit_candidate();
    } else {
        current.index = -1;
        current.distance = -1.0f;
        for (int32_t i = 0; i < count; ++i) {
            // Cameras that cannot win are passed over before their records are copied.
            if (!cameras[i]) continue;
            const int32_t kind = camera_name_kind(*cameras[i]);
            if (kind == CameraChoice::kRailPartner) continue;
            if (kind != CameraChoice::kRail) {
                const float distance = vec3_length(vec3_sub(cameras[i]->pose.position, character_position_));
                // Written as a negated comparison so that a distance that is not a number is
                // passed over too. Rails skip this test, because their distance needs the partner
                // make_candidate finds.
                if (!(distance > 0) || (current.index >= 0 && !(distance < current.distance))) continue;
            }
            if (!make_candidate(i) || candidate.kind == CameraChoice::kRailPartner) continue;
            // Ties keep the earlier camera; a camera at distance 0 is never taken.
            if (candidate.distance > 0 && (current.index < 0 || candidate.distance < current.distance))
                commit_candidate();
        }
    }
    if (current.index < 0) return false;
    // A change is a change of name. The test has to come before the copy below, which makes the
    // names equal.
    if (active_camera.name != current.camera.name) flags |= kChanged;
    active_camera = current.camera;
    active_rail_end = current.rail_end;
    return true;
}

// Works on a local pose whose z axis is the view direction until build_basis, or the default case,
// negates it. The steps that use z as the view, aim and pull_back, have to come before that.
bool CameraAuto::compute_pose(Matrix4x3& pose, const CurrentTime& time) {
    Matrix4x3 next = active_camera.pose;
    normalize_axes(next);
    const bool cut = (flags & kChanged) != 0;
    const CameraSettings& settings = tuning();

    int32_t kind = current.kind;
    // A rail without an end is watched from the camera's own pose.
    if (kind == CameraChoice::kRail && active_rail_end.name.empty()) kind = CameraChoice::kLookAt;

    switch (kind) {
        case CameraChoice::kLookAt:
            update_look_target(active_camera.pose.position, time);
            aim(next);
            pull_back(next, current.scale);
            build_basis(next, 1);
            break;
        case CameraChoice::kRail: {
            const Vector3& a = active_camera.pose.position;
            const Vector3& b = active_rail_end.pose.position;
            Matrix4x3 world = {};
            // The raw character position stays in look_target just long enough to place the cut;
            // update_look_target then replaces it with the smoothed point.
            if (main_character_world(world)) look_target = world.position;
            const Vector3 cut_position = rail_point_at(a, b, look_target, settings.rope_length);
            update_look_target(cut_position, time);
            next.position = rail_point_at(a, b, look_target, settings.rope_length);
            if (!cut) {
                // The rope: the camera is dragged along the rail once the target
                // is farther than the rope's slack.
                const Vector3 projection = rail_projection(a, b, look_target);
                // last_position is the place aim stored in the last update. With a rope of 4 and a
                // projection 6 away, it moves 2 toward the target; at 4 or less it stays, and so
                // does the camera.
                const Vector3 pull = vec3_sub(projection, last_position);
                const float distance = vec3_length(pull);
                if (distance > settings.rope_length)
                    last_position = vec3_add(
                        last_position, vec3_scaled(vec3_normalized(pull), distance - settings.rope_length));
                next.position = rail_projection(a, b, last_position);
            }
            next.position = rail_clamp(a, b, next.position);
            aim(next);
            pull_back(next, current.scale);
            build_basis(next, 1);
            break;
        }
        case CameraChoice::kFlyer:
            compute_flyer(next, time);
            break;
        default:
            pull_back(next, current.scale);
            next.z_axis = vec3_scaled(next.z_axis, -1.0f);
            break;
    }
    pose = next;
    flags &= ~kChanged;
    return true;
}

// Stores the position before the caller pulls back, so the rope in the next update measures from
// the rail and the pull-back doesn't add up frame after frame. look_target has to be current by
// now.
void CameraAuto::aim(Matrix4x3& pose) {
    last_position = pose.position;
    pose.z_axis = vec3_normalized(vec3_sub(look_target, pose.position));
}

void CameraAuto::compute_flyer(Matrix4x3& pose, const CurrentTime& time) {
    const CameraSettings& settings = tuning();
    const bool cut = (flags & kChanged) != 0;
    const float scale = current.scale;

    // The character frame: its z row ahead as x, its x row as z, raised to the head.
    Matrix4x3 frame = active_rail_end.pose;
    Matrix4x3 world = {};
    if (main_character_world(world)) {
        frame = {world.z_axis, world.y_axis, world.x_axis, world.position};
        if (Model* model = dynamic_cast<Model*>(main_character()))
            frame.position.y += model->get_head_height(false);
    }
    const Vector3 head = frame.position;

    if (cut) {
        // Tilts the view down about the frame's x axis. With an angle of 30 degrees and an upright
        // frame the y part of z is -0.5, so stepping back along z puts the camera half the
        // distance above the head.
        const float angle = settings.flyer_angle * kCameraDegrees;
        pose = frame;
        pose.y_axis =
            vec3_add(vec3_scaled(frame.y_axis, std::cos(angle)), vec3_scaled(frame.z_axis, std::sin(angle)));
        pose.z_axis =
            vec3_add(vec3_scaled(frame.y_axis, -std::sin(angle)), vec3_scaled(frame.z_axis, std::cos(angle)));
        pose.position = vec3_sub(head, vec3_scaled(pose.z_axis, scale * settings.flyer_max_distance));
        // Stored at once, so that the steps below measure from the new place and see no movement
        // of the head.
        active_camera.pose = pose;
        active_rail_end.pose = frame;
    }

    const float distance = horizontal_distance(head, active_camera.pose.position);
    // The head's movement since the last update. From a length of about 0.03 on (0.001 is the
    // squared limit) only its direction counts; a smaller one stays unscaled and hardly bends the
    // path.
    Vector3 moved = vec3_sub(head, active_rail_end.pose.position);
    if (vec3_dot(moved, moved) > 0.001f) moved = vec3_normalized(moved);
    const Vector3 toward = horizontal_direction(active_camera.pose.position, head);
    const float far_limit = scale * settings.flyer_max_distance;
    const float near_limit = scale * settings.flyer_min_distance;
    // With a far limit of 6 and a distance of 8 the camera moves 2, in a direction between the way
    // to the head and the head's own movement. An excess of up to 0.05 is left to the swing below.
    if (distance - far_limit > 0.05f) {
        pose.position = vec3_add(pose.position,
                                 vec3_scaled(vec3_normalized(vec3_add(moved, toward)), distance - far_limit));
    } else if (near_limit - distance > 0.05f) {
        // The factor is negative and turns the step into a retreat: with a near limit of 3 and a
        // distance of 2 it is -1, one unit away from the head and along with its movement.
        pose.position = vec3_add(
            pose.position, vec3_scaled(vec3_normalized(vec3_sub(toward, moved)), distance - near_limit));
    } else {
        // Within the band the flyer swings slowly behind the character.
        const float keep = horizontal_distance(pose.position, head);
        const Vector3 to_head = horizontal_direction(pose.position, head);
        const Vector3 swing =
            vec3_normalized(vec3_add(to_head, vec3_scaled(frame.z_axis, settings.flyer_align_speed)));
        pose.position = vec3_sub(head, vec3_scaled(swing, keep));
    }
    // Kept for the next update before height, smoothing, wall ray and pull-back are applied; kept
    // later, their results would feed back into the follow step.
    active_camera.pose = pose;

    pose.position.y =
        head.y + std::tan(settings.flyer_angle * kCameraDegrees) * horizontal_distance(pose.position, head);

    // The axes come from this smoothed copy, while pose keeps the raw position for the wall ray.
    Matrix4x3 smoothed = pose;
    smoothed.position = smooth(flyer_smoother, smoothed.position, cut, seconds(time));
    update_look_target(smoothed.position, time);
    aim(smoothed);
    pose.x_axis = smoothed.x_axis;
    pose.y_axis = smoothed.y_axis;
    pose.z_axis = smoothed.z_axis;

    if (settings.flyer_physics_test) {
        pull_back(pose, scale);
        // The origin takes the camera's height, so the ray runs level from the head's vertical to
        // the camera.
        const Vector3 origin = {head.x, pose.position.y, head.z};
        const Vector3 direction = vec3_normalized(vec3_sub(pose.position, origin));
        // The ray is longer than the camera's distance by the offset, which comes off again below:
        // at distance 6 and offset 0.5 it is 6.5 long, a hit at 4 gives a first reach of 3.5, and
        // without a physics scene the reach is the full 6.
        const float length = horizontal_distance(origin, pose.position) + settings.flyer_physics_offset;
        CameraControllerServices* services = controller_services();
        PhysicsScene* physics = services ? services->physics_scene() : nullptr;
        Vector3 normal = {};
        const float hit =
            physics ? physics->raycast_closest(origin, direction, normal, length, kFlyerRayGroups) : length;
        float reach = hit - settings.flyer_physics_offset;
        if (hit < length) {
            // The axes the camera will have: the pose's z is still the view here.
            Matrix4x3 view = pose;
            // Built on a copy, because build_basis negates z and pose still needs its view
            // direction until the end.
            build_basis(view, 2);
            reach =
                camera_distance_before_surface(reach, hit, direction, normal, view, camera_near_plane(owner));
        }
        // A negative reach would put the camera on the far side of the head, so it stops at the
        // origin.
        pose.position = vec3_add(origin, vec3_scaled(direction, reach > 0 ? reach : 0.0f));
    }

    pose.position = smooth(position_smoother, pose.position, cut, seconds(time));
    active_rail_end.pose = frame;
    pose.x_axis = smoothed.x_axis;
    pose.y_axis = smoothed.y_axis;
    pose.z_axis = smoothed.z_axis;
    // The pull-back runs once: before the ray when the wall test is on, so that the ray covers it,
    // and here otherwise.
    if (!settings.flyer_physics_test) pull_back(pose, scale);
    build_basis(pose, 2);
}

void CameraAuto::update_look_target(const Vector3& cut_position, const CurrentTime& time) {
    Matrix4x3 world = {};
    if (!main_character_world(world)) return;
    const CameraSettings& settings = tuning();
    const bool cut = (flags & kChanged) != 0;
    // On a cut the owner's pose still belongs to the camera being left, so the distance is taken
    // from the new place.
    const Vector3 eye = cut ? cut_position : owner ? owner->pose.position : cut_position;
    const Vector3 character = world.position;
    const Vector3 facing = vec3_normalized(horizontal(world.x_axis));

    // With a range of 2 to 10 and a coefficient of 0.2, a distance of 12 counts as 10, 8 of it
    // lies beyond the minimum and the target moves 1.6 ahead. Up to the minimum the target is the
    // character itself.
    float distance = horizontal_distance(character, eye);
    if (distance > settings.eye_offset_max_range) distance = settings.eye_offset_max_range;
    const float beyond =
        distance - settings.eye_offset_min_range > 0 ? distance - settings.eye_offset_min_range : 0;
    const float coefficient =
        current.kind == CameraChoice::kFlyer ? settings.flyer_offset_coeff : settings.eye_offset_coeff;
    // The camera looks ahead of the character, the more so the farther it is.
    const Vector3 raw = vec3_add(character, vec3_scaled(facing, coefficient * beyond));
    look_target = smooth(target_smoother, raw, cut, seconds(time));
}

// Turns a pose whose z is the view direction into the final axes, with z pointing backward. Mode 1
// takes the heading from the view and the pitch from the active camera; another mode keeps the
// view's own pitch. The view must not run straight along y, where the cross product for x
// vanishes.
void CameraAuto::build_basis(Matrix4x3& pose, int32_t mode) {
    Vector3 v = pose.z_axis;
    if (mode == 1) {
        // Keep the pitch the camera was designed with.
        const Vector3 flat = vec3_normalized(horizontal(v));
        float d = vec3_normalized(active_camera.pose.z_axis).y;
        // Rounding can push a unit component just past 1, which would make spread negative and its
        // square root not a number.
        if (d > 1.0f) d = 1.0f;
        if (d < -1.0f) d = -1.0f;
        const float spread = 1.0f - d * d;
        // The squared horizontal parts must add up to spread for v to have length 1. With d = -0.6
        // and a heading of (0.6, 0, 0.8), spread is 0.64 and v becomes (0.48, -0.6, 0.64). The
        // roots lose the signs, so these are taken from the view.
        const float x = std::sqrt(spread * flat.x * flat.x);
        const float z = std::sqrt(spread * flat.z * flat.z);
        v = {v.x < 0 ? -x : x, d, v.z < 0 ? -z : z};
    }
    v = vec3_normalized(v);
    pose.z_axis = vec3_scaled(v, -1.0f);
    pose.x_axis = vec3_normalized(vec3_cross(Vector3{0, 1, 0}, pose.z_axis));
    pose.y_axis = vec3_normalized(vec3_cross(pose.z_axis, pose.x_axis));
}

// Writes the fields in the order load reads them, so a change here needs the same change there.
// The first part that fails ends the record.
int32_t CameraAuto::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, flags)) || !add_count(total, active_camera.save_data(stream)) ||
        !add_count(total, active_rail_end.save_data(stream)) ||
        !add_count(total, write_name16(stream, current_area)) ||
        !add_count(total, target_smoother.save(stream)) ||
        !add_count(total, position_smoother.save(stream)) || !add_count(total, flyer_smoother.save(stream)) ||
        !add_count(total, write_vector3(stream, last_position)) ||
        !add_count(total, write_name16(stream, chosen_area)) ||
        !add_count(total, write_value(stream, current.index)) ||
        !add_count(total, write_value(stream, current.distance)) ||
        !add_count(total, write_value(stream, current.scale)) ||
        !add_count(total, write_value(stream, current.kind)) ||
        !add_count(total, current.camera.save_data(stream)) ||
        !add_count(total, current.rail_end.save_data(stream)))
        return total;
    add_count(total, write_name16(stream, last_area));
    return total;
}

namespace {

// The camera data a save keeps: limits, ranges and the second pose.
bool camera_finite(const X4Pose_Camera& camera) {
    if (!floats_finite(&camera.limits[0][0], 4 * X4Pose_Camera::kLimitFloats)) return false;
    if (!std::isfinite(camera.min_range) || !std::isfinite(camera.max_range)) return false;
    return pose_finite(camera.pose2);
}

// What makes the loaded state impossible, or none.
const char* impossible_state(const CameraAuto& camera) {
    for (const X4Pose_Camera* pose :
         {&camera.active_camera, &camera.active_rail_end, &camera.current.camera, &camera.current.rail_end})
        if (!camera_finite(*pose)) return "a camera holds values that are not numbers";
    if (!floats_finite(&camera.last_position.x, 3) || !std::isfinite(camera.current.distance) ||
        !std::isfinite(camera.current.scale))
        return "the chosen camera's place holds values that are not numbers";
    if (camera.current.kind < CameraChoice::kLookAt || camera.current.kind > CameraChoice::kFlyer)
        return "the chosen camera is of no kind";
    // -1 is valid: choose_camera leaves it when no camera qualified. There is no upper bound,
    // because this index isn't used to reach into the list.
    if (camera.current.index < -1) return "the chosen camera has no place in the list";
    return nullptr;
}

}  // namespace

int32_t CameraAuto::load(DataStream& stream) {
    // Empties the camera list, which the next update fills again. The changed bit set here is
    // overwritten by the stored flags, so a loaded camera goes on without a cut unless one was
    // pending or another camera gets chosen.
    reset();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, flags)) || !add_count(total, active_camera.load_data(stream)) ||
        !add_count(total, active_rail_end.load_data(stream)) ||
        !add_count(total, read_name16(stream, current_area, "camera area")) ||
        !add_count(total, target_smoother.load(stream)) ||
        !add_count(total, position_smoother.load(stream)) || !add_count(total, flyer_smoother.load(stream)) ||
        !add_count(total, read_vector3(stream, last_position)) ||
        !add_count(total, read_name16(stream, chosen_area, "camera area")) ||
        !add_count(total, read_value(stream, current.index)) ||
        !add_count(total, read_value(stream, current.distance)) ||
        !add_count(total, read_value(stream, current.scale)) ||
        !add_count(total, read_value(stream, current.kind)) ||
        !add_count(total, current.camera.load_data(stream)) ||
        !add_count(total, current.rail_end.load_data(stream)))
        return total;
    if (!add_count(total, read_name16(stream, last_area, "camera area"))) return total;
    if (const char* wrong = impossible_state(*this)) {
        log_error("Can't load the automatic camera: %s", wrong);
        // Nothing of the record stays to be used.
        active_camera = X4Pose_Camera();
        active_rail_end = X4Pose_Camera();
        current = CameraChoice();
        last_position = {};
        reset();
        return -1;
    }
    return total;
}
