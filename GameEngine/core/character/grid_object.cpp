/*
 * Turns a route of grid cells into smoothed points and steers a walker along them. The cells are
 * the source and the points are derived from them: whoever changes the cells empties the points,
 * and they are built again on the next need. A search fills the cells, start_following() resets
 * progress and fixes the end pose, and update_steering() then advances the point index, cuts the
 * route at blocked cells and sets the move and look directions. Saving and loading carry the same
 * state, and the loading factory at the end makes empty grids for load() to fill.
 */
#include "core/character/grid_object.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/character/character_settings.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/model/model_action_items.h"

namespace {

constexpr int32_t kLongestName = static_cast<int32_t>(Name128::kCapacity) - 1;
// A floor more than this below the position is another storey.
constexpr float kFloorReach = 2.0f;
constexpr float kStartCellLimit = 3.0f;
constexpr float kGoalCellLimit = 10.0f;
// Doubles as the answer for no ground: settle_end_pose() lowers the pose only for a result below
// this length.
constexpr float kGroundProbe = 2.0f;
// Static geometry: groups 0 and 7.
constexpr uint32_t kGroundMask = 0x81;
constexpr float kPointLift = 0.05f;
// More points than this on one segment only come from a damaged list.
constexpr double kMostSegmentPoints = 1 << 20;

const PathfindSettings& settings() {
    return character_settings().pathfind;
}

// Tested first by the search and following methods, which then return 0 or false or do nothing,
// leaving the stored route as it was.
bool pathfind_off() {
    return settings().debug_disable_pathfind;
}

// Zero and negative values would leave no point per cell.
int32_t path_details() {
    return std::max(settings().path_details, 1);
}

float horizontal_length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// v / |v|, v itself when its length is 0.
Vector3 unit_or_same(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return v;
    return Vector3{v.x / length, v.y / length, v.z / length};
}

}  // namespace

// The record is held by pointer and used without a null check, so it must outlive the grid. The
// object takes the record's name; the instance name is kept apart, and a null one becomes empty.
Grid::Grid(PathGridRecord& resource, GameObject* scene, const char* name)
    : GameObject(resource.name()), resource_(&resource), scene_(scene) {
    instance_name_.assign(name ? name : "");
}

// A grid that is still registered is popped here, so that its record is not left with an instance
// that is gone.
Grid::~Grid() {
    if (pushed()) {
        log_error("Grid Destructor: Object [%s] is registered: Unregister before release", get_name());
        pop();
    }
    flags &= ~kPathPresent;
    cells_.free();
    points_.free();
}

ObjectHandle Grid::get_scene_handle() const {
    if (!scene_) {
        report_object_error(this, "Memory broken in GameObject index access");
        return ObjectHandle();
    }
    ObjectHandle handle;
    GameObject::get_handle(scene_, handle);
    return handle;
}

// Needs kPathPresent, which set_points() sets for a non-empty list, load() can restore and
// release() clears. A route must therefore be in place before the push.
bool Grid::push() {
    if (pushed()) return log_error("Can't push object [%s] twice", get_name());
    if ((flags & kPathPresent) == 0)
        return log_error("Can't push invisible grid: push only at visible phase");
    return resource_->push_instance(*this);
}

bool Grid::pop() {
    if (!pushed()) return log_error("Can't pop grid [%s]: push first", get_name());
    return resource_->pop_instance(*this);
}

void Grid::set_pushed(bool pushed) {
    if (pushed)
        flags |= kRegistered;
    else
        flags &= ~kRegistered;
}

// Drops the route only. Registration, progress and the end pose stay as they are.
bool Grid::release() {
    flags &= ~kPathPresent;
    points_.resize_exact(0);
    cells_.free();
    return true;
}

// Returns the bytes written, or stops at the first failed write. The order of the fields must
// match load().
int32_t Grid::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_text16(stream, instance_name_.c_str()))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    if (!add_count(total, write_floats(stream, &end_pose.x_axis.x, 12))) return total;
    if (!add_count(total, write_dword_array(stream, cells_))) return total;
    if (!add_count(total, write_value(stream, point_index))) return total;
    if (!add_count(total, write_floats(stream, &move_direction.x, 3))) return total;
    if (!add_count(total, write_floats(stream, &look_direction.x, 3))) return total;
    // Points are stored only for a route without cells, since build_points() can derive them from
    // the cells otherwise. load() makes the same test on the cells it has just read, so the cells
    // must come earlier in the record.
    if (cells_.empty() && !add_count(total, write_counted_array<12>(stream, points_))) return total;
    return total;
}

int32_t Grid::load(DataStream& stream) {
    int32_t total = 0;
    instance_name_.clear();
    uint16_t length = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    if (length > kLongestName) {
        log_error("Can't load grid [%s]: saved name of %u characters is longer than %i",
                  GameObject::name().c_str(), static_cast<unsigned>(length), kLongestName);
        return -1;
    }
    std::string text(length, '\0');
    if (length > 0) {
        const int32_t got = stream.read(&text[0], length);
        // A short read counts as a failure too: a negative result is passed on, and any other
        // wrong count becomes -1.
        if (got != length) return got < 0 ? got : -1;
        total += got;
    }
    instance_name_.assign(text);

    uint32_t read_flags = 0;
    if (!add_count(total, read_value(stream, read_flags))) return total;
    // The saved object may have been registered, but this one has not been pushed, so the bit must
    // not survive loading.
    flags = read_flags & ~kRegistered;
    if (!add_count(total, read_floats(stream, &end_pose.x_axis.x, 12))) return total;
    // build_points() returns early when points exist, so old ones would otherwise stay in use
    // beside the newly loaded cells.
    points_.free();
    if (!add_count(total, read_dword_array(cells_, stream))) {
        log_error("Can't load grid [%s]: bad saved path cells", get_name());
        return total;
    }
    // Taken as read, without a range check; the methods that index with it clamp or test it
    // themselves.
    if (!add_count(total, read_value(stream, point_index))) return total;
    if (!add_count(total, read_floats(stream, &move_direction.x, 3))) return total;
    if (!add_count(total, read_floats(stream, &look_direction.x, 3))) return total;
    if (cells_.empty() && !add_count(total, read_counted_array<12>(points_, stream))) {
        log_error("Can't load grid [%s]: bad saved path points", get_name());
        return total;
    }
    return total;
}

// The data is asked for on each use rather than kept here, so every caller has to handle null.
PathGridData* Grid::grid_data_silent() {
    return resource_->load_grid();
}

PathGridData* Grid::grid_data() {
    PathGridData* grid = grid_data_silent();
    if (!grid) log_error("Can't find grid [%s]", resource_->name());
    return grid;
}

// Takes the cell found for the position unless it lies 2 or more below, and otherwise the nearest
// one within the start limit. At height 5 a cell at 3.5 is accepted, while one at 1 leads to the
// wider search. 0 means no cell.
GridCellHandle Grid::find_start_cell(const Vector3& position) {
    if (pathfind_off()) return 0;
    PathGridData* grid = grid_data();
    if (!grid) return 0;
    const GridCellHandle cell = grid->find_cell(position, true, -1.0f);
    if (cell && position.y - grid->cell_height(grid->cell(cell)) < kFloorReach) return cell;
    return grid->find_nearest_cell(position, Vector3{0, 0, 0}, kStartCellLimit);
}

// Like find_start_cell(), but the wider search is given a horizontal direction from the goal back
// towards `from`.
GridCellHandle Grid::find_cell_near(const Vector3& goal, const Vector3& from) {
    if (pathfind_off()) return 0;
    PathGridData* grid = grid_data();
    if (!grid) return 0;
    const GridCellHandle cell = grid->find_cell(goal, true, -1.0f);
    Vector3 search = goal;
    if (cell) {
        if (goal.y - grid->cell_height(grid->cell(cell)) < kFloorReach) return cell;
        // The cell under the goal is on another storey, so the search runs at the walker's height
        // instead.
        search.y = from.y;
    }
    const Vector3 away = {from.x - search.x, from.y - search.y, from.z - search.z};
    if (away.x == 0.0f && away.y == 0.0f && away.z == 0.0f) return cell;
    Vector3 direction = {away.x, 0.0f, away.z};
    const float length = horizontal_length(away);
    // When the two places differ only in height the length is 0, and the direction stays a zero
    // vector instead of being divided by it.
    if (length != 0.0f) direction = Vector3{away.x / length, 0.0f, away.z / length};
    return grid->find_nearest_cell(search, direction, kGoalCellLimit);
}

void Grid::get_cell_position(GridCellHandle handle, Vector3& position) {
    if (PathGridData* grid = grid_data_silent()) grid->get_cell_position(handle, position);
}

bool Grid::find_path(GridCellHandle start, GridCellHandle goal, float max_distance) {
    if (pathfind_off()) return false;
    PathGridData* grid = grid_data();
    if (!grid) return false;
    // build_points() keeps any points it finds, so the old ones must go before the new cells can
    // be turned into points.
    points_.resize_exact(0);
    Vector3 a{};
    Vector3 b{};
    if (!grid->get_cell_position(start, a) || !grid->get_cell_position(goal, b))
        return log_error("Can't find path on grid [%s]: no cell [%u] or [%u]", get_name(), start, goal);
    const Vector3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
    // No route can be shorter than the straight line between its ends, so a goal too far away is
    // refused before the costly search.
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > max_distance) return false;
    grid->find_path(start, goal, cells_, max_distance);
    return build_points();
}

// Does nothing when points exist. The result is the kPathPresent flag, which set_points() clears
// if none of the cells could be placed.
bool Grid::build_points() {
    if (pathfind_off()) return false;
    if (!points_.empty()) return (flags & kPathPresent) != 0;
    PathGridData* grid = grid_data();
    if (!grid) return false;
    DynamicArray<Vector3> list;
    list.reserve(cells_.count());
    Vector3 position{};
    for (GridCellHandle cell : cells_) {
        // A saved route may name cells the grid no longer has.
        if (grid->get_cell_position(cell, position)) list.append(position);
    }
    set_points(list.data(), list.count(), grid->cell_size);
    return (flags & kPathPresent) != 0;
}

// A negative spacing stands for the grid's cell size; zero and NaN are refused, which leaves the
// list empty. `points` must not refer to this grid's own points_, because that is emptied before
// the input is read.
void Grid::set_points(const Vector3* points, int32_t count, float spacing) {
    points_.resize_exact(0);
    if (spacing < 0.0f) {
        PathGridData* grid = grid_data();
        if (!grid) return;
        spacing = grid->cell_size;
    }
    if (!(spacing > 0.0f)) {
        log_error("Can't set path points of grid [%s]: spacing %f", get_name(), static_cast<double>(spacing));
        return;
    }
    smooth_path_points(points, count, spacing, settings(), points_);
    flags |= kPointsSet;
    if (count > 0)
        flags |= kPathPresent;
    else
        flags &= ~kPathPresent;
}

const DynamicArray<Vector3>& Grid::get_points() {
    if (points_.empty() && !cells_.empty()) build_points();
    return points_;
}

// The end pose has to be stored before it is settled, since settling tests and corrects the stored
// copy.
bool Grid::start_following(const Matrix4x3& pose) {
    if (pathfind_off()) return false;
    point_index = 0;
    end_pose = pose;
    build_points();
    return settle_end_pose(pose.position);
}

bool Grid::settle_end_pose(const Vector3& target) {
    if (pathfind_off()) return false;
    if (cells_.empty()) return true;
    PathGridData* grid = grid_data();
    if (!grid) return false;
    if (points_.empty()) return true;

    const Vector3& last = points_[points_.count() - 1];
    const GridCellHandle cell = grid->find_cell(end_pose.position, true, -1.0f);
    Vector3 centre{};
    // Smoothing pulls the last point back towards the ones before it, so it need not sit on its
    // cell's centre. Anything within one cell size, measured horizontally, counts as the same
    // cell.
    const bool on_last_cell =
        cell && grid->get_cell_position(cell, centre) &&
        horizontal_length(Vector3{centre.x - last.x, 0, centre.z - last.z}) < grid->cell_size;
    if (!on_last_cell) {
        end_pose.position = last;
        end_pose.y_axis = Vector3{0, 1, 0};
        // The route ends short of the wanted place, so the pose moves to the last point and its x
        // axis turns towards the target. The z axis is x cross y: x = (1,0,0) with y up gives
        // (0,0,1).
        end_pose.x_axis = unit_or_same(Vector3{target.x - last.x, 0.0f, target.z - last.z});
        const Vector3& x = end_pose.x_axis;
        const Vector3& y = end_pose.y_axis;
        end_pose.z_axis =
            unit_or_same(Vector3{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x});
    }
    ModelActionServices* physics = ModelActionServices::instance();
    const float ground =
        physics ? physics->raycast(end_pose.position, Vector3{0, -1, 0}, kGroundProbe, kGroundMask)
                : kGroundProbe;
    if (ground < kGroundProbe) end_pose.position.y -= ground;
    return true;
}

// Walks forward from the current index while the horizontal distance does not grow, and stops at
// the first increase, so a later stretch that passes close by is not jumped to. With index 4 and
// squared distances 9, 4, 1, 2, the nearest is point 6 and the index becomes 5, one before it.
// Progress never moves back.
void Grid::update_progress(const Vector3& position) {
    if (pathfind_off()) return;
    if (points_.empty() && !cells_.empty()) build_points();
    float best = -1.0f;
    int32_t candidate = point_index;
    for (int32_t i = std::max(point_index, 0); i < points_.count(); ++i) {
        const Vector3& q = points_[i];
        const float d = (position.x - q.x) * (position.x - q.x) + (position.z - q.z) * (position.z - q.z);
        // The first point is accepted because best starts at -1. After an exact hit best is 0 and
        // the next point is accepted as well, which moves the index onto the point that was hit.
        if (!(best <= 0.0f || d <= best)) break;
        best = d;
        candidate = i - 1;
    }
    if (candidate > point_index) point_index = candidate;
}

bool Grid::check_obstacles() {
    if (pathfind_off()) return false;
    const int32_t lookup = settings().path_obtacles_lookup;
    if (lookup == 0 || cells_.empty()) return true;
    // Each cell is taken to give path_details points: with 4 per cell, point 10 belongs to cell 2.
    const int32_t current = point_index / path_details();
    if (current < 0 || current >= cells_.count()) return false;
    PathGridData* grid = grid_data();
    if (!grid) return false;
    for (int32_t k = 0; k < lookup && current + k < cells_.count(); ++k) {
        const GridCellHandle cell = cells_[current + k];
        // A cell the grid no longer has is as impassable as a blocked one.
        if (grid->valid(cell) && !grid->cell(cell).blocked()) continue;
        // Drops the blocked cell and the one before it. If cell 7 is blocked, 6 remain, 0 to 5.
        // The points must be emptied as well, or get_points() would return the old list.
        cells_.resize_exact(std::max(current + k - 1, 0));
        points_.resize_exact(0);
        get_points();
        if (!points_.empty()) {
            end_pose.position = points_[points_.count() - 1];
            settle_end_pose(end_pose.position);
        }
        break;
    }
    return true;
}

// Returns the distance left to walk, and 0 when pathfinding is off or the grid data is missing.
// Progress is updated first because the obstacle check starts from the current point.
float Grid::update_steering(const Vector3& p) {
    if (pathfind_off()) return 0.0f;
    update_progress(p);
    check_obstacles();
    if (points_.empty() && !cells_.empty()) build_points();

    // A loaded point index may be anything: the sums run in 64 bits and only
    // points inside the array are read.
    const int64_t details = path_details();
    const int64_t count = points_.count();
    const int64_t index = point_index;
    const PathfindSettings& s = settings();
    const int64_t eye_end = std::min(index + details * s.path_eye_lookup, count - 1);
    float remaining = 0.0f;
    // With enough points ahead the walker heads for a blend of them; near the end it goes straight
    // for the end pose.
    if (index + 1 < eye_end && index + details * s.path_lock_lookup < count) {
        PathGridData* grid = grid_data();
        if (!grid) return 0.0f;
        // An estimate from the number of points: 40 left at 4 per cell of size 0.5 give 5.
        remaining = static_cast<float>(count - index) * grid->cell_size / static_cast<float>(details);
        Vector3 sum = {0, 0, 0};
        float weight = 0.1f;
        for (int64_t i = std::max<int64_t>(index + 1, 0); i < eye_end; ++i) {
            const Vector3& q = points_[static_cast<int32_t>(i)];
            sum.x += weight * (q.x - p.x);
            sum.z += weight * (q.z - p.z);
            // Weights run 0.1, 0.15, 0.225 and so on, so farther points count more and corners are
            // cut early. Only their ratios matter, as the sum is normalised.
            weight *= 1.5f;
        }
        move_direction = unit_or_same(sum);
    } else {
        const Vector3 v = {end_pose.position.x - p.x, 0.0f, end_pose.position.z - p.z};
        remaining = horizontal_length(v);
        move_direction = unit_or_same(v);
    }

    const int64_t head = index + details * s.path_head_lookup;
    Vector3 look = {end_pose.x_axis.x, 0.0f, end_pose.x_axis.z};
    // Once the head point lies beyond the list, the look falls back to the end pose's x axis,
    // which turns the walker to its final facing.
    if (head >= 0 && head < count) {
        const Vector3& q = points_[static_cast<int32_t>(head)];
        look = Vector3{q.x - p.x, 0.0f, q.z - p.z};
    }
    look_direction = unit_or_same(look);
    return remaining;
}

// Returns null for an unavailable resource. When loading, the instance name starts empty because
// load() reads it from the record.
Grid* create_grid_object(PathGridRecord& resource, GameObject* scene, const char* name, bool loading) {
    if (resource.entry.has(kResourceUnavailable)) return nullptr;
    return new Grid(resource, scene, loading ? "" : name);
}

// Works in two passes: each segment is divided into evenly spaced points, then every point becomes
// a weighted average of its neighbours. The averages read the untouched list r, so results already
// written do not feed into later ones.
void smooth_path_points(const Vector3* p, int32_t n, float spacing, const PathfindSettings& settings,
                        DynamicArray<Vector3>& out) {
    out.resize_exact(0);
    if (!p || n <= 0) return;

    DynamicArray<Vector3> r;
    const double per_length = static_cast<double>(std::max(settings.path_details, 1)) / spacing;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const Vector3& a = p[i];
        const Vector3& b = p[i + 1];
        const float length =
            std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        // A segment of length 1 with spacing 0.5 and 4 details gives 8 points. Its end is left
        // out, as the next segment starts there; the final point is added after the loop.
        // Coinciding points give 0 steps.
        const double steps = std::trunc(static_cast<double>(length) * per_length);
        // NaN or a runaway count from a damaged list adds nothing.
        if (!(steps < kMostSegmentPoints)) continue;
        const int32_t m = static_cast<int32_t>(steps);
        for (int32_t j = 0; j < m; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(m);
            r.append(
                Vector3{b.x * t + a.x * (1.0f - t), b.y * t + a.y * (1.0f - t), b.z * t + a.z * (1.0f - t)});
        }
    }
    r.append(p[n - 1]);

    // An empty table would divide 0 by 0: one weight of 1 is the least.
    static const float kSingleWeight = 1.0f;
    const float* weights = settings.path_weights.empty() ? &kSingleWeight : settings.path_weights.data();
    const int32_t weight_count = settings.path_weights.empty() ? 1 : settings.path_weights.count();

    const int32_t k_count = r.count();
    if (!out.resize_exact(k_count)) return;
    for (int32_t i = 0; i < k_count; ++i) {
        // Only weights that reach a point inside the list are summed, so the shares add up to 1 at
        // the ends too. Weights 2 and 1 give 1/4, 1/2, 1/4 in the middle, but 2/3 and 1/3 at the
        // first point. The test on k keeps the centre from counting twice.
        float sum = 0.0f;
        for (int32_t k = 0; k < weight_count; ++k) {
            if (k != 0 && i - k >= 0) sum += weights[k];
            if (i + k < k_count) sum += weights[k];
        }
        Vector3 point = {0, 0, 0};
        for (int32_t k = 0; k < weight_count; ++k) {
            const float w = weights[k] / sum;
            if (k != 0 && i - k >= 0) {
                point.x += w * r[i - k].x;
                point.y += w * r[i - k].y;
                point.z += w * r[i - k].z;
            }
            if (i + k < k_count) {
                point.x += w * r[i + k].x;
                point.y += w * r[i + k].y;
                point.z += w * r[i + k].z;
            }
        }
        point.y += kPointLift;
        out[i] = point;
    }
}

// `name` selects the grid record, not the instance name. The result is null when the scene, the
// record or the grid cannot be had.
GameObject* create_grid_for_loading(const char* name, ObjectHandle scene_handle, int32_t /*subtype*/) {
    // Scenes load first: a grid always belongs to one.
    GameObject* scene = object_from_handle(scene_handle);
    if (!scene || scene->get_type() != kObjectScene) {
        log_error("Can't find parent scene for grid [%s]", name);
        return nullptr;
    }
    PathGridDataManager* grids = PathGridDataManager::instance();
    PathGridRecord* record = grids ? grids->find_or_create(name) : nullptr;
    Grid* grid = record ? create_grid_object(*record, scene, name, true) : nullptr;
    if (!grid) log_error("Can't create grid [%s] for loading", name);
    return grid;
}

void register_grid_loading_factory() {
    // A factory that is already registered is kept, so calling this again changes nothing.
    if (!object_factory(kObjectGrid)) register_object_factory(kObjectGrid, &create_grid_for_loading);
}
