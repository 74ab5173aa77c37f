/*
 * Remembers ground points where the main character has been and picks one where a companion can
 * appear unseen. Each list update adds the character's present spot, grades the points by
 * distance, removes those marked with a negative distance and sorts the rest nearest first, the
 * order find_free_point relies on. The distance limits live in the shared character settings, and
 * loading a saved list replaces two of them. Separately, snap_to_walkable_block moves a position
 * onto the path grid when enough open cells surround it.
 */
#include "core/character/teleport_points.h"

#include <cmath>
#include <utility>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/path_grid_data.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"

namespace {

// The box a companion needs to stand: half extents around the point raised by 1.
constexpr float kStandHalfWidth = 0.7f;
constexpr float kStandHalfHeight = 1.0f;
// Steps each way of the walkable block around a snapped point.
constexpr int32_t kBlockReach = 3;

// The axes go first and the position last; read_pose depends on this order.
int32_t write_pose(DataStream& stream, const Matrix4x3& pose) {
    int32_t total = 0;
    if (!add_count(total, write_vector3(stream, pose.x_axis)) ||
        !add_count(total, write_vector3(stream, pose.y_axis)) ||
        !add_count(total, write_vector3(stream, pose.z_axis)))
        return total;
    add_count(total, write_vector3(stream, pose.position));
    return total;
}

int32_t read_pose(DataStream& stream, Matrix4x3& pose) {
    int32_t total = 0;
    if (!add_count(total, read_vector3(stream, pose.x_axis)) ||
        !add_count(total, read_vector3(stream, pose.y_axis)) ||
        !add_count(total, read_vector3(stream, pose.z_axis)))
        return total;
    add_count(total, read_vector3(stream, pose.position));
    return total;
}

// Three linked, unblocked steps one way from the cell.
template <class Step>
bool walkable_run(GridCellHandle cell, Step step) {
    // The starting cell is not tested itself, so callers check it. A step gives 0 for a missing
    // link or a blocked cell, and either ends the run.
    for (int32_t i = 0; i < kBlockReach; ++i) {
        cell = step(cell);
        if (cell == 0) return false;
    }
    return true;
}

// The main character when it is a shown model; none otherwise.
Model* shown_main_character() {
    CameraControllerServices* cameras = CameraControllerServices::instance();
    GameObject* object = cameras ? object_from_handle(cameras->main_character()) : nullptr;
    // The type is tested first because the static_cast below does not check it.
    if (!object || object->get_type() != kObjectModel) return nullptr;
    Model* model = static_cast<Model*>(object);
    return model->is_shown() ? model : nullptr;
}

}  // namespace

// --- One point ---

void TeleportPoint::update(const Vector3& character, double now) {
    // Three bands of distance: beyond the dead limit the point is marked for removal at once,
    // beyond the timed limit only when it is old enough, and nearer than that it is turned towards
    // the character and judged usable or not. The mark is a distance of -1, which the list's
    // update acts on.
    const CompanionTeleportSettings& limits = character_settings().companion_teleport;
    Vector3 v = vec3_sub(character, pose.position);
    const float d = vec3_length(v);
    distance = d;
    if (d > limits.dead_teleport_limit) {
        distance = -1.0f;
        return;
    }
    if (d > limits.time_dead_teleport_limit) {
        // The absolute difference also drops points whose time lies ahead of the clock, as when
        // the clock has been set back.
        if (std::fabs(now - time) > limits.time_dead_teleport_value) distance = -1.0f;
        return;
    }
    if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f) {
        // Components too small to survive squaring can give a length of 0 for a vector that is not
        // zero; dividing by 1 then avoids infinities.
        const float divisor = d > 0.0f ? d : 1.0f;
        v = Vector3{v.x / divisor, v.y / divisor, v.z / divisor};
    }
    // Straight above or below gives no usable heading.
    if (vec3_dot(v, v) == 0.0f || std::fabs(v.y) > 0.8f) v = Vector3{1, 0, 0};
    init(v, pose);
    // Both ends are inclusive. With limits of 2 and 10, a point at 1.5 stays in the list but is
    // not offered, while one at exactly 2 is.
    usable = limits.closest_teleport_limit <= distance && distance <= limits.near_teleport_range ? 1 : 0;
}

// The z axis is the cross product of x and y, made unit length: direction (1, 0, 0) gives z (0, 0,
// 1). A vertical direction would leave z at zero, which is why update replaces steep ones before
// calling.
void TeleportPoint::init(const Vector3& direction, Matrix4x3& axes) {
    axes.x_axis = direction;
    axes.y_axis = Vector3{0, 1, 0};
    Vector3 z{-direction.z, 0.0f, direction.x};
    const float length = vec3_length(z);
    if (length != 0.0f) z = Vector3{z.x / length, z.y / length, z.z / length};
    axes.z_axis = z;
}

// A point exactly 1 unit away still counts as too close.
bool TeleportPoint::is_far_from(const TeleportPoint& added, const TeleportPoint& point) {
    return vec3_length(vec3_sub(added.pose.position, point.pose.position)) > 1.0f;
}

// The fields written here, their order in load and kSavedSize describe one record, so a change to
// one has to be made in all three.
int32_t TeleportPoint::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, time)) || !add_count(total, write_pose(stream, pose)) ||
        !add_count(total, write_value(stream, distance)) || !add_count(total, write_value(stream, usable)))
        return total;
    for (uint8_t byte : reserved)
        if (!add_count(total, write_value(stream, byte))) return total;
    return total;
}

int32_t TeleportPoint::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, time)) || !add_count(total, read_pose(stream, pose)) ||
        !add_count(total, read_value(stream, distance)) || !add_count(total, read_value(stream, usable)))
        return total;
    for (uint8_t& byte : reserved)
        if (!add_count(total, read_value(stream, byte))) return total;
    return total;
}

// --- The list ---

bool TeleportPointList::add_point(const Vector3& position, Scene& scene, double time) {
    // The position passes the ground probe before the spacing test, so the test uses the same kind
    // of point as the list stores. False means no ground, a stored point within 1 unit, or no room
    // to append.
    TeleportPoint added;
    added.time = time;
    added.pose.position = position;
    if (!scene.probe_ground_point(added.pose.position)) return false;
    // A character standing still adds nothing, and the point already there keeps its first time,
    // so its age goes on growing.
    for (const TeleportPoint& point : points)
        if (!TeleportPoint::is_far_from(added, point)) return false;
    return points.append(added);
}

bool TeleportPointList::update(const CurrentTime& time) {
    Model* main = shown_main_character();
    if (!main) return false;
    const Vector3 at = main->world_matrix.position;
    // Added before the pass below, so that the new point gets its distance, axes and usable mark
    // in the same update.
    if (main->scene) add_point(at, *main->scene, time.game.time);
    for (TeleportPoint& point : points) point.update(at, time.game.time);
    // After a removal another point takes index i, so the index moves on only when the point
    // stays.
    for (int32_t i = 0; i < points.count();) {
        if (points[i].distance < 0.0f)
            points.remove_at(i);
        else
            ++i;
    }
    // Exchange sort, nearest first: distances 5, 2, 3 become 2, 5, 3 in the first round and 2, 3,
    // 5 in the second.
    for (int32_t i = 0; i + 1 < points.count(); ++i)
        for (int32_t j = i + 1; j < points.count(); ++j)
            if (points[j].distance < points[i].distance) std::swap(points[i], points[j]);
    return true;
}

bool TeleportPointList::find_free_point(Matrix4x3& out) const {
    // Takes the first point in list order that passes, which is the nearest after an update. A
    // missing camera or character service just leaves out its own test.
    CameraControllerServices* cameras = CameraControllerServices::instance();
    const SceneCamera* camera = cameras ? cameras->current_camera() : nullptr;
    CharacterServices* world = CharacterServices::instance();
    for (const TeleportPoint& point : points) {
        if (!point.usable) continue;
        Matrix4x3 raised = point.pose;
        // The box reaches 1 up and down from its centre, so raising it by 1 makes it span from the
        // point's floor to 2 above.
        raised.position.y += 1.0f;
        IntersectionOBBox box;
        box.set(raised, Vector3{kStandHalfWidth, kStandHalfHeight, kStandHalfWidth});
        if (camera && camera->frustum.intersects(box)) continue;
        if (world && world->intersect_scene(box)) continue;
        // The pose handed out is the one on the ground, not the raised one used for the box.
        out = point.pose;
        return true;
    }
    return false;
}

int32_t TeleportPointList::save(DataStream& stream) const {
    const CompanionTeleportSettings& limits = character_settings().companion_teleport;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(points.count())))) return total;
    for (const TeleportPoint& point : points)
        if (!add_count(total, point.save(stream))) return total;
    // The limits in force follow the points, near range before closest; load reads them in that
    // order.
    if (!add_count(total, write_value(stream, limits.near_teleport_range))) return total;
    add_count(total, write_value(stream, limits.closest_teleport_limit));
    return total;
}

int32_t TeleportPointList::load(DataStream& stream) {
    clear();
    CompanionTeleportSettings& limits = character_settings().companion_teleport;
    int32_t total = 0;
    if (!add_count(total, read(stream))) return total;
    float near_range = 0.0f;
    float closest = 0.0f;
    if (!add_count(total, read_value(stream, near_range)) || !add_count(total, read_value(stream, closest)))
        return total;
    // A limit that no distance can meet would switch companion teleports off
    // for the rest of the run.
    if (!std::isfinite(near_range) || !std::isfinite(closest) || near_range < 0.0f || closest < 0.0f) {
        log_error("Saved teleport limits [%g, %g] are invalid: kept [%g, %g]", near_range, closest,
                  limits.near_teleport_range, limits.closest_teleport_limit);
        // Only the limits are refused: the points already read stay, and the full byte count is
        // returned so the caller's place in the stream holds.
        return total;
    }
    limits.near_teleport_range = near_range;
    limits.closest_teleport_limit = closest;
    return total;
}

int32_t TeleportPointList::read(DataStream& stream) {
    clear();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // The count comes from the stream, so it is held against the bytes left before memory is
    // reserved for it: with room for 100 records, a count of 101 is refused.
    if (count > static_cast<uint32_t>(stream.remaining() / TeleportPoint::kSavedSize)) {
        log_error("Can't read %u teleport points: the record holds fewer", count);
        return -1;
    }
    if (!points.reserve(static_cast<int32_t>(count))) {
        log_error("Can't keep %u teleport points", count);
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        TeleportPoint point;
        if (!add_count(total, point.load(stream))) {
            // A list cut off midway is emptied, so a failed read leaves no points behind.
            clear();
            return total;
        }
        points.append(point);
    }
    return total;
}

// --- Scene side ---

bool add_companion_teleport_point(Scene& scene, const Vector3& position, double time) {
    // A scene without a list takes no points and answers false.
    return scene.teleport_points && scene.teleport_points->add_point(position, scene, time);
}

bool snap_to_walkable_block(const PathGridData& grid, Vector3& position) {
    // Blocked cells are not skipped in the search, because skipping could settle on another layer
    // of the same column instead of the blocked floor under the position.
    const GridCellHandle centre = grid.find_cell(position, false, 0.0f);
    if (centre == 0 || grid.cell(centre).blocked()) return false;
    auto left = [&grid](GridCellHandle cell) { return grid.step_left(cell); };
    auto right = [&grid](GridCellHandle cell) { return grid.step_right(cell); };
    auto previous = [&grid](GridCellHandle cell) { return grid.step_previous_row(cell); };
    auto next = [&grid](GridCellHandle cell) { return grid.step_next_row(cell); };
    // The left run also proves that the three left steps below arrive at a real cell. Checking the
    // row first refuses narrow places before the longer loop.
    if (!walkable_run(centre, left) || !walkable_run(centre, right)) return false;
    // The row's seven cells, each with three rows either way.
    GridCellHandle cell = centre;
    for (int32_t i = 0; i < kBlockReach; ++i) cell = grid.step_left(cell);
    for (int32_t i = 0; i <= 2 * kBlockReach; ++i) {
        if (!walkable_run(cell, previous) || !walkable_run(cell, next)) return false;
        // After the seventh cell this step may leave the block or give 0; the result is then no
        // longer used.
        cell = grid.step_right(cell);
    }
    // The position is written only here, so a refused one keeps its value.
    return grid.get_cell_position(centre, position);
}
