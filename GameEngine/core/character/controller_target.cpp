/*
 * Gives a character's controller its destinations and stores them in saved games. Waypoint and
 * follow targets answer through compute_aim with a pose to reach, while trajectory and direct
 * waypoint targets fill in a list of points through build_path. Pending flags keep a target from
 * answering again on each call. Waypoints are kept by name and followed objects by handle, and
 * both are looked up when needed. A save starts with the type number, which has to be read first
 * and given to create_controller_target; load then reads the remaining fields in the order they
 * were written.
 */
#include "core/character/controller_target.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/animation/anim_ctrl.h"
#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/math_constants.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"

namespace {

// The longest name a 512-byte buffer holds.
constexpr uint16_t kMaxTargetNameLength = 511;
// Names of waypoints and list entries are cut to this many characters.
constexpr size_t kEntryLength = 127;

// May be null, so callers test the result before they use it.
CharacterServices* character_services() {
    return CharacterServices::instance();
}

// Saves the square root where only an order matters; limits compared with it must be squared as
// well.
float squared_distance(const Vector3& a, const Vector3& b) {
    const Vector3 d = vec3_sub(a, b);
    return vec3_dot(d, d);
}

float distance_between(const Vector3& a, const Vector3& b) {
    return std::sqrt(squared_distance(a, b));
}

// u16 length, then the characters without terminator.
int32_t write_name(DataStream& stream, const char* name) {
    // The name "abc" takes five bytes in the stream, two for the length and three for the text. An
    // empty name is the length alone.
    const size_t length = std::strlen(name);
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint16_t>(length)))) return total;
    if (length == 0) return total;
    add_count(total, stream.write(name, static_cast<int32_t>(length)));
    return total;
}

// A length beyond the buffer is refused before anything is read into it.
int32_t read_name(DataStream& stream, FixedText<512>& name) {
    // Cleared first, so a read that fails at any later point leaves an empty name rather than the
    // old one.
    name.clear();
    uint16_t length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    if (length > kMaxTargetNameLength) {
        log_error("Saved controller target name of %u characters is longer than %u",
                  static_cast<unsigned>(length), static_cast<unsigned>(kMaxTargetNameLength));
        return -1;
    }
    if (length == 0) return total;
    // Zero-filled and one longer than the longest name, so the text is terminated even at 511
    // characters.
    char buffer[kMaxTargetNameLength + 1] = {};
    const int32_t got = stream.read(buffer, length);
    if (got < 0) return got;
    // A stream that ends inside the name counts as an error, and the partial text is not kept.
    if (got != length) return -1;
    name.assign(buffer);
    return total + got;
}

// The length is tested first, so an empty text is not read before its start. "{}" passes, with
// nothing inside.
bool is_braced(const char* text) {
    const size_t length = std::strlen(text);
    return length >= 2 && text[0] == '{' && text[length - 1] == '}';
}

// The action named by the text; 23 for an empty or unknown one (unknown logged).
int32_t action_by_name(const std::string& text) {
    // Both sides are lowered, so case does not matter, and the position in kAcActionNames is the
    // action's number. An empty text gives kActionUnknown without a log entry.
    if (text.empty()) return ControllerTarget::kActionUnknown;
    const std::string wanted = to_lower_ascii(text);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kAcActionNames)); ++i) {
        if (wanted == to_lower_ascii(kAcActionNames[i])) return i;
    }
    log_error("Invalid AC_ACTION map name [%s]", wanted.c_str());
    return ControllerTarget::kActionUnknown;
}

Matrix4x3 identity_at(const Vector3& position) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position};
}

// The followed object, resolved on every use: it may be gone.
GameObject* followed_object(int32_t handle) {
    return handle ? object_from_handle(ObjectHandle(handle)) : nullptr;
}

// The pose is reset before the object fills it in; it is meaningful only when the result is true.
bool object_position(GameObject& object, Matrix4x3& pose) {
    pose = Matrix4x3{};
    return object.get_world_matrix(pose);
}

}  // namespace

// Makes the target for a saved type number. The caller owns the returned object and still has to
// load its fields. Null means no target for type 0, and an unknown type, which is logged, for
// other numbers.
ControllerTarget* create_controller_target(int32_t type) {
    switch (type) {
        case 0:
            return nullptr;
        case ControllerTarget::kTypeWaypoint:
            return new ControllerTarget_WAYPOINT();
        case ControllerTarget::kTypeWorld:
            return new ControllerTarget_WORLD();
        case ControllerTarget::kTypeLocal:
            return new ControllerTarget_LOCAL();
        case ControllerTarget::kTypeFollow:
            return new ControllerTarget_FOLLOW();
        case ControllerTarget::kTypeTrajectory:
            return new ControllerTarget_TRAJECTORY();
        case ControllerTarget::kTypeDirectWaypoint:
            return new ControllerTarget_DIRECT_WAYPOINT();
        default:
            log_error("Can't create INVALID controller type %i", type);
            return nullptr;
    }
}

// ---------------------------------------------------------------------------
// WAYPOINT

ControllerTarget_WAYPOINT::ControllerTarget_WAYPOINT(const char* text) {
    // For "{door==Open}" the action text is "Open", name becomes "{door}" and display_name stays
    // "{door==Open}". A text without braces or without "==" is kept whole.
    name = text;
    display_name = text;
    pending = 1;
    action = 0;

    // "{name==action}": the action is cut off the name, the display name keeps it.
    const char* stored = name.c_str();
    if (!is_braced(stored)) return;
    const char* separator = std::strstr(stored + 1, "==");
    if (!separator) return;
    const char* action_start = separator + 2;
    const char* close = stored + std::strlen(stored) - 1;
    // Copied into a string of its own because action_start points into name, which is replaced
    // below. "{door==}" gives an empty text and so kActionUnknown.
    std::string action_text(action_start,
                            static_cast<size_t>(close >= action_start ? close - action_start : 0));
    if (action_text.size() > kEntryLength) action_text.resize(kEntryLength);
    action = action_by_name(action_text);

    // Assembled apart from name, since stored and separator still point into it.
    std::string cut(stored, static_cast<size_t>(separator - stored));
    cut += "}";
    name = cut;
}

// display_name is not written, so a loaded target has an empty one. The pending state is written,
// so a target that has already answered does not answer again after loading.
int32_t ControllerTarget_WAYPOINT::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(kTypeWaypoint)))) return total;
    if (!add_count(total, write_name(stream, name.c_str()))) return total;
    if (!add_count(total, write_value(stream, action))) return total;
    add_count(total, write_value(stream, pending));
    return total;
}

int32_t ControllerTarget_WAYPOINT::load(DataStream& stream) {
    display_name.clear();
    int32_t total = 0;
    if (!add_count(total, read_name(stream, name))) return total;
    if (!add_count(total, read_value(stream, action))) return total;
    add_count(total, read_value(stream, pending));
    return total;
}

// Answers once: pending is cleared before the search, so a failed lookup is not repeated on the
// next call. The aim starts as the model's own pose and stays so if no waypoint replaces it.
bool ControllerTarget_WAYPOINT::compute_aim(const CurrentTime& /*time*/, Matrix4x3& aim,
                                            const Matrix4x3& model_pose, const Matrix4x3& /*path_end*/,
                                            bool /*recompute*/) {
    if (!pending) return false;
    pending = 0;
    aim = model_pose;
    if (name.empty()) return false;

    // "{x}": the nearest "aim_x" waypoint, else the waypoint x itself.
    if (is_braced(name.c_str())) {
        // "{door}" looks for waypoints called "aim_door" near the model.
        const std::string inner(name.c_str() + 1, name.length() - 2);
        Name128 aim_name;
        aim_name.format("aim_%s", inner.c_str());
        X4Pose* found = character_services() ? character_services()->find_nearest_waypoint(
                                                   aim_name.c_str(), model_pose.position)
                                             : nullptr;
        if (found) {
            aim = found->pose;
            return true;
        }
        // Without such an aim waypoint the braces are dropped for good, and the text inside goes
        // through the list search below, so "{a;b}" can still choose between a and b.
        name = inner;
    }

    // The nearest of a list; a missing entry disables the target.
    float best = 10000.0f;
    const std::string list = name.str();
    size_t start = 0;
    // The comparison includes the size itself so that the last entry is handled. For "a,b" entries
    // start at 0 and 2; start then becomes 4, past the size of 3, and the loop ends.
    while (start <= list.size()) {
        size_t end = list.find_first_of("\n,;", start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        start = end + 1;
        // Doubled or trailing separators produce empty entries, which are skipped instead of being
        // reported as missing waypoints.
        if (entry.empty()) continue;
        if (entry.size() > kEntryLength) entry.resize(kEntryLength);

        Scene* scene = character_scene();
        if (!scene) log_error("Can't search waypoints: Create scene first");
        X4Pose* found = scene ? scene->find_waypoint(entry.c_str()) : nullptr;
        // A missing scene ends here too, after its own log entry. Clearing the name also disables
        // the target in later saves, while an aim taken from an earlier entry stays.
        if (!found) {
            log_error("Can't find target waypoint with name [%s]. Target DISABLED", name.c_str());
            name.clear();
            break;
        }
        // best is a squared distance, so its start of 10000 means 100 units. A waypoint farther
        // away than that does not replace the model's own pose.
        const float squared = squared_distance(found->pose.position, model_pose.position);
        if (squared < best) {
            best = squared;
            aim = found->pose;
        }
    }
    return true;
}

// Changes only the axes, so the end of the path stays where it is. The result is false even when
// the axes were replaced.
bool ControllerTarget_WAYPOINT::face_target(Matrix4x3& path_end, const Matrix4x3& model_pose,
                                            bool /*force*/) {
    // At an aim point the character keeps the facing it has.
    if (name == "aimPoint") {
        path_end.x_axis = model_pose.x_axis;
        path_end.y_axis = model_pose.y_axis;
        path_end.z_axis = model_pose.z_axis;
    }
    return false;
}

// ---------------------------------------------------------------------------
// WORLD and LOCAL

int32_t ControllerTarget_WORLD::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(kTypeWorld)))) return total;
    add_count(total, write_matrix4x3(stream, pose));
    return total;
}

int32_t ControllerTarget_WORLD::load(DataStream& stream) {
    return read_matrix4x3(stream, pose);
}

// The value goes before the matrix, and load has to read them in that order.
int32_t ControllerTarget_LOCAL::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(kTypeLocal)))) return total;
    if (!add_count(total, write_value(stream, value))) return total;
    add_count(total, write_matrix4x3(stream, pose));
    return total;
}

int32_t ControllerTarget_LOCAL::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, value))) return total;
    add_count(total, read_matrix4x3(stream, pose));
    return total;
}

// ---------------------------------------------------------------------------
// FOLLOW

ControllerTarget_FOLLOW::ControllerTarget_FOLLOW(const char* object, float distance_, float range_)
    : distance(distance_), range(range_) {
    // A failed lookup is logged but still leaves a target behind; compute_aim, update_run and
    // face_target then find no object and return false.
    const ObjectHandle found = character_services()
                                   ? character_services()->find_object(text_or_empty(object), true)
                                   : ObjectHandle();
    object_handle = static_cast<int32_t>(found.value);
    if (found.empty())
        log_error("Expected object [%s] for character target (follow mode)", text_or_empty(object));
}

int32_t ControllerTarget_FOLLOW::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(kTypeFollow)))) return total;
    if (!add_count(total, write_value(stream, object_handle))) return total;
    if (!add_count(total, write_value(stream, distance))) return total;
    add_count(total, write_value(stream, range));
    return total;
}

int32_t ControllerTarget_FOLLOW::load(DataStream& stream) {
    // The timer is not saved. A negative value makes the next compute_aim start counting from
    // zero.
    timer = -1.0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, object_handle))) return total;
    if (!add_count(total, read_value(stream, distance))) return total;
    add_count(total, read_value(stream, range));
    return total;
}

// Looks for a place to stand near the followed object, at most once per update period. The result
// says whether a new path is wanted; aim may have been written even when it is false.
bool ControllerTarget_FOLLOW::compute_aim(const CurrentTime& time, Matrix4x3& aim,
                                          const Matrix4x3& model_pose, const Matrix4x3& path_end,
                                          bool recompute) {
    if (timer < 0.0) timer = 0.0;
    timer += time.game.delta;
    if (timer < character_settings().companion.companion_update_period) return false;
    // Restarted before the checks below, so a missing object or scene is tried again only after
    // another full period.
    timer = 0.0;

    GameObject* object = followed_object(object_handle);
    if (!object) return false;
    Matrix4x3 followed;
    if (!object_position(*object, followed)) return false;
    // The distance at which the follower is content. With distance 1 and range 4, keep is 3: at
    // 3.5 away an ordinary call goes on, but with recompute it stops, because 3.5 is still inside
    // the range of 4.
    const float keep = 0.6f * (distance + range);
    const float d = distance_between(followed.position, model_pose.position);
    if (d <= keep || (recompute && range > d)) return false;

    // The scene is the followed object's, and its type is checked before the cast that relies on
    // it.
    GameObject* scene_object = object_from_handle(object->get_scene_handle());
    if (!scene_object || scene_object->get_type() != kObjectScene) return false;
    Scene* scene = static_cast<Scene*>(scene_object);
    auto* record = static_cast<PathGridRecord*>(scene->get_grid_data());
    if (!record || !record->load_grid()) return false;

    // The first walkable place on a circle around the followed object, in its own frame.
    constexpr int32_t kSteps = 32;
    Vector3 candidate{};
    bool walkable = false;
    // Tries 32 places, 11.25 degrees apart, starting on the object's z axis; step 8 lies on its x
    // axis. The first walkable one wins, even if another is nearer to the follower.
    for (int32_t i = 0; i < kSteps && !walkable; ++i) {
        const float a = static_cast<float>(i) * 2.0f * kPi / kSteps;
        const float ox = std::sin(a) * distance, oz = std::cos(a) * distance;
        const Vector3 turned = vec3_add(vec3_scaled(followed.x_axis, ox), vec3_scaled(followed.z_axis, oz));
        candidate = vec3_add(followed.position, turned);
        walkable = scene->probe_ground_point(candidate);
    }
    if (!walkable) return false;

    // The position has to be set before face_target, which measures the direction from it to the
    // object. Forcing skips the angle test there.
    aim.position = candidate;
    face_target(aim, model_pose, true);
    // Without recompute, small shifts do not restart the walk: if keep is 3 and the new place lies
    // 2 from the end of the present path, that path stays.
    return recompute || distance_between(candidate, path_end.position) > keep;
}

// Two limits keep the gait from flickering. With a range of 4 and the default factor of 1.5, a run
// starts beyond 6 and ends below 4, and in between run stays as it was. True means that the object
// was found, not that the gait changed.
bool ControllerTarget_FOLLOW::update_run(const Matrix4x3& model_pose, bool& run) {
    GameObject* object = followed_object(object_handle);
    Matrix4x3 followed;
    if (!object || !object_position(*object, followed)) return false;
    const float d = distance_between(followed.position, model_pose.position);
    if (run && d < range)
        run = false;
    else if (!run && d > range * character_settings().companion.distance_run_companion_coeff)
        run = true;
    return true;
}

// Turns the end of a path towards the followed object. When it returns false, path_end is
// unchanged.
bool ControllerTarget_FOLLOW::face_target(Matrix4x3& path_end, const Matrix4x3& model_pose, bool force) {
    GameObject* object = followed_object(object_handle);
    Matrix4x3 followed;
    if (!object || !object_position(*object, followed)) return false;
    Vector3 direction = vec3_sub(followed.position, path_end.position);
    // The height difference is dropped so that the character stays upright when the object is
    // higher or lower.
    direction.y = 0.0f;
    const float length = vec3_length(direction);
    // Standing on the object gives no direction: the facing is left as it is.
    if (!(length > 0.0f)) return false;
    direction = vec3_scaled(direction, 1.0f / length);
    // Unless forced, the facing is written only when the direction is close to a right angle with
    // the model's x axis: the default limit of 0.1 allows about 5.7 degrees either way.
    if (!force && std::fabs(vec3_dot(model_pose.x_axis, direction)) >
                      character_settings().companion.max_sinangle_companion)
        return false;

    const Vector3 up{0.0f, 1.0f, 0.0f};
    // Completes the axes: a direction of (1, 0, 0) crossed with up gives (0, 0, 1).
    Vector3 side = vec3_cross(direction, up);
    const float side_length = vec3_length(side);
    if (side_length > 0.0f) side = vec3_scaled(side, 1.0f / side_length);
    path_end.x_axis = direction;
    path_end.y_axis = up;
    path_end.z_axis = side;
    return true;
}

// ---------------------------------------------------------------------------
// TRAJECTORY

ControllerTarget_TRAJECTORY::ControllerTarget_TRAJECTORY(const char* waypoint, bool random_start) {
    name = waypoint;
    // kRandomStart stays set, while kRandomStartDue is used up by the first path that gets built.
    // Both are part of the saved flags, so loading does not bring back a spent random start.
    flags = kPending | (random_start ? kRandomStart | kRandomStartDue : 0u);
    random_index = 0;
}

int32_t ControllerTarget_TRAJECTORY::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(kTypeTrajectory)))) return total;
    if (!add_count(total, write_name(stream, name.c_str()))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    add_count(total, write_value(stream, random_index));
    return total;
}

int32_t ControllerTarget_TRAJECTORY::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_name(stream, name))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    add_count(total, read_value(stream, random_index));
    return total;
}

// Leads the character from where it stands along the waypoint's trajectory to one of its ends. It
// returns false while the present path is long enough, and points is replaced only once a new path
// is certain.
bool ControllerTarget_TRAJECTORY::build_path(DynamicArray<Vector3>& points, const Matrix4x3& model_pose,
                                             const Vector3& /*unused*/, Matrix4x3& aim, int32_t point_count,
                                             int32_t point_index) {
    // Re-armed when the path left to walk gets short.
    if (!(flags & kPending)) {
        const PathfindSettings& pathfind = character_settings().pathfind;
        // With the default settings the limit is (2 + 4) * 5 = 30 points, so a path of 100 points
        // is renewed from index 71 on, when 29 are left.
        if (point_count != 0 &&
            point_count - point_index < (pathfind.path_lock_lookup + 4) * pathfind.path_details)
            flags |= kPending;
        if (!(flags & kPending)) return false;
    }
    // Cleared before the lookups, so a failed build is not tried again until something sets the
    // flag anew, such as the test above.
    flags &= ~kPending;
    if (name.empty()) return false;

    X4Pose* found =
        character_services() ? character_services()->find_waypoint_by_name(name.c_str()) : nullptr;
    // The type check must come before the cast, because only an X4Pose_Model carries a trajectory.
    if (!found || found->get_type() != X4Pose::kModel)
        return log_error("Trajectory target: expected waypoint [%s] with trajectory", name.c_str());
    const auto& waypoint = static_cast<const X4Pose_Model&>(*found);
    if (!waypoint.has_trajectory())
        return log_error("Trajectory target: expected trajectory on waypoint [%s]", name.c_str());

    const bool random_due = (flags & kRandomStartDue) != 0;
    // Reached only after the waypoint and its trajectory were found, so a failed lookup does not
    // use up the random start.
    flags &= ~kRandomStartDue;

    // The nearest segment; segment i leads from the point before it (the
    // waypoint itself for the first) to point i.
    const DynamicArray<Vector3>& trajectory = waypoint.trajectory;
    const int32_t n = trajectory.count();
    const Vector3& here = model_pose.position;
    int32_t nearest = -1;
    float best = 1000.0f;
    for (int32_t i = 0; i < n; ++i) {
        const Vector3& from = i == 0 ? waypoint.pose.position : trajectory[i - 1];
        const float d = point_segment_distance(here, trajectory[i], from);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    // Happens when the trajectory has no points or when no segment is nearer than 1000 units.
    if (nearest < 0) return log_error("controller [%s] out of trajectory", name.c_str());

    // A character in the second half is sent back to the waypoint, one in the first half on to the
    // last point. With 6 points, segments 3 to 5 go backward.
    bool backward = nearest >= n / 2;
    // The direction is left alone near both ends: with 6 points only segments 2 to 4 qualify. The
    // test below flips it for remainders 51 to 99, about half of the time.
    if (random_due && nearest >= 2 && nearest <= n - 2) {
        random_index = random_int15() % n;
        if (random_int15() % 100 > 50) backward = !backward;
    }

    points.free();
    points.append(here);
    if (backward) {
        // Starts at the near end of the current segment. On segment 4 the path is the model's
        // position, points 3, 2, 1 and 0, then the waypoint; going forward from segment 1 it
        // begins with point 1.
        for (int32_t i = nearest - 1; i >= 0; --i) points.append(trajectory[i]);
        points.append(waypoint.pose.position);
    } else {
        for (int32_t i = nearest; i < n; ++i) points.append(trajectory[i]);
    }
    // A trajectory point has no rotation, so the aim gets plain world axes at the last point of
    // the path.
    aim = identity_at(points[points.count() - 1]);
    return true;
}

// ---------------------------------------------------------------------------
// DIRECT_WAYPOINT

ControllerTarget_DIRECT_WAYPOINT::ControllerTarget_DIRECT_WAYPOINT(const char* waypoint) {
    name = waypoint;
    // Set once here; build_path clears the flag and does not set it again.
    flags = kPending;
}

int32_t ControllerTarget_DIRECT_WAYPOINT::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(kTypeDirectWaypoint)))) return total;
    if (!add_count(total, write_name(stream, name.c_str()))) return total;
    add_count(total, write_value(stream, flags));
    return total;
}

int32_t ControllerTarget_DIRECT_WAYPOINT::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_name(stream, name))) return total;
    add_count(total, read_value(stream, flags));
    return total;
}

// Builds a straight path of two points, from the model to the waypoint, without asking the path
// grid.
bool ControllerTarget_DIRECT_WAYPOINT::build_path(DynamicArray<Vector3>& points, const Matrix4x3& model_pose,
                                                  const Vector3& /*unused*/, Matrix4x3& aim,
                                                  int32_t /*point_count*/, int32_t /*point_index*/) {
    if (!(flags & kPending)) return false;
    // Cleared even if the waypoint is then not found, so a wrong name is logged once and not on
    // each call.
    flags &= ~kPending;
    if (name.empty()) return false;
    X4Pose* found =
        character_services() ? character_services()->find_waypoint_by_name(name.c_str()) : nullptr;
    if (!found) return log_error("Direct waypoint target: expected waypoint [%s]", name.c_str());
    points.free();
    points.append(model_pose.position);
    points.append(found->pose.position);
    // The whole pose is taken, so unlike a trajectory's end this aim also carries the waypoint's
    // rotation.
    aim = found->pose;
    return true;
}
