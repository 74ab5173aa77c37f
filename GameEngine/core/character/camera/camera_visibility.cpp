/*
 * Works out which areas and portals the camera can see and passes the result to the objects of the
 * portal system. Each update resets the portal entries, finds the areas holding the view sphere,
 * then walks from each of them through open portals, narrowing a set of clip planes at every
 * portal passed. The recursion shares member lists as stacks, so each level must restore their
 * sizes before it returns. When no area is known the walk is skipped and the areas are marked
 * visible. Save and load move the entries and current areas in one fixed order.
 */
#include "core/character/camera/camera_visibility.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/scene/intersection.h"

namespace {

// A zero vector stays zero.
bool holds(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void append(std::vector<int32_t>& list, const std::vector<int32_t>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

const PvsPortal* portal_at(const PvsSystem& sets, int32_t index) {
    // Gives null for an index outside the list as well as for an empty slot, so callers need only
    // one test before skipping a bad link.
    if (index < 0 || index >= static_cast<int32_t>(sets.portals.size())) return nullptr;
    return sets.portals[static_cast<size_t>(index)].get();
}

const PvsArea* area_at(const PvsSystem& sets, int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(sets.areas.size())) return nullptr;
    return sets.areas[static_cast<size_t>(index)].get();
}

// The portal's area on the other side from the area; -1 for none.
int32_t other_area(const PvsPortal& portal, int32_t area) {
    // With the pair 3 and 7, area 3 gives 7 and area 7 gives 3. An area in neither slot gives the
    // first one, so pass only an area the portal belongs to.
    return portal.pairs[0].value == area ? portal.pairs[1].value : portal.pairs[0].value;
}

// Some corner strictly in front of every plane.
bool box_in_front(const IntersectionOBBox& box, const std::vector<PvsClipPlane>& planes) {
    // Each plane may be satisfied by a different corner, so the test is generous: a box partly
    // inside is kept, and some boxes just outside may be too. It rejects only when one plane has
    // no corner in front.
    for (const PvsClipPlane& plane : planes) {
        bool any = false;
        for (const Vector3& corner : box.corners) {
            if (vec3_dot(plane.normal, vec3_sub(corner, plane.point)) > 0.0f) {
                any = true;
                break;
            }
        }
        if (!any) return false;
    }
    return true;
}

int32_t write_list(DataStream& stream, const std::vector<int32_t>& list) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(list.size())))) return total;
    for (int32_t value : list)
        if (!add_count(total, write_value(stream, value))) return total;
    return total;
}

// A count is refused when negative or when its items of the given least
// size cannot fit in what remains.
int32_t read_count(DataStream& stream, int32_t& count, int32_t item_size) {
    const int32_t got = read_value(stream, count);
    if (got < 0) return got;
    // Dividing the remaining bytes avoids the overflow that count * item_size could cause. With 10
    // bytes left and 4-byte items the largest accepted count is 2, which also bounds the
    // allocation the callers make next.
    if (count < 0 || count > stream.remaining() / item_size) {
        log_error("Saved camera walk: a count of %i does not fit the data", count);
        return -1;
    }
    return got;
}

int32_t read_list(DataStream& stream, std::vector<int32_t>& list) {
    int32_t count = 0;
    int32_t total = 0;
    if (!add_count(total, read_count(stream, count, 4))) return total;
    list.assign(static_cast<size_t>(count), 0);
    for (int32_t& value : list)
        if (!add_count(total, read_value(stream, value))) return total;
    return total;
}

int32_t write_entries(DataStream& stream, const std::vector<PvsWalkEntry>& entries) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(entries.size())))) return total;
    for (const PvsWalkEntry& entry : entries) {
        if (!add_count(total, write_value(stream, entry.visible))) return total;
        if (!add_count(total, write_list(stream, entry.reached_from))) return total;
    }
    return total;
}

// An entry takes at least its flag and its list count.
int32_t read_entries(DataStream& stream, std::vector<PvsWalkEntry>& entries) {
    int32_t count = 0;
    int32_t total = 0;
    if (!add_count(total, read_count(stream, count, 5))) return total;
    entries.assign(static_cast<size_t>(count), PvsWalkEntry{});
    for (PvsWalkEntry& entry : entries) {
        if (!add_count(total, read_value(stream, entry.visible))) return total;
        if (!add_count(total, read_list(stream, entry.reached_from))) return total;
    }
    return total;
}

}  // namespace

bool CameraPvsWalk::resize(const PvsSystem& sets) {
    area_entries.resize(sets.areas.size());
    portal_entries.resize(sets.portals.size());
    sized = true;
    return true;
}

bool CameraPvsWalk::fits(const PvsSystem& sets) const {
    return area_entries.size() == sets.areas.size() && portal_entries.size() == sets.portals.size();
}

void CameraPvsWalk::update(PvsSystem& sets, const PvsWalkView& view, const Intersection& view_sphere) {
    // A loaded walk keeps the sizes it was saved with, which need not be this scene's.
    if (!fits(sets)) resize(sets);
    // Portal flags start at 0 in every update, even when the walk is skipped, so with all areas
    // visible the portal entries still read 0.
    reset_portals();
    if (find_current_areas(sets, view_sphere)) {
        // The walk may not change the list it runs over.
        start_areas_.assign(current_areas.begin(), current_areas.end());
        for (int32_t area : start_areas_) walk_from_area(sets, view, area);
    }
    // Runs whether or not a walk took place, so objects also learn that the camera is outside the
    // areas.
    notify_objects(sets);
}

namespace {

// The entry's list is emptied, not freed: the next walk fills it again.
void reset_entry(PvsWalkEntry& entry, uint8_t visible) {
    entry.visible = visible;
    entry.reached_from.clear();
}

}  // namespace

void CameraPvsWalk::reset_portals() {
    for (PvsWalkEntry& entry : portal_entries) reset_entry(entry, 0);
}

bool CameraPvsWalk::find_current_areas(const PvsSystem& sets, const Intersection& view_sphere) {
    // The previous areas are set aside before the search. If the last update had area 2 and the
    // sphere is now in none, the swap below brings 2 back; if there was none before either,
    // everything counts as visible.
    kept_areas_.swap(current_areas);
    current_areas.clear();
    for (size_t a = 0; a < sets.areas.size(); ++a)
        if (sets.areas[a]->contains(view_sphere)) current_areas.push_back(static_cast<int32_t>(a));
    all_visible = area_entries.empty();
    // Between areas the camera keeps the areas it was last in.
    if (current_areas.empty()) current_areas.swap(kept_areas_);
    if (current_areas.empty()) all_visible = true;
    for (PvsWalkEntry& entry : area_entries) reset_entry(entry, all_visible ? uint8_t{1} : uint8_t{0});
    if (all_visible) return false;
    // The range check matters because kept or loaded indices may not belong to the present scene.
    for (int32_t area : current_areas)
        if (area >= 0 && area < static_cast<int32_t>(area_entries.size()))
            area_entries[static_cast<size_t>(area)].visible = 1;
    return true;
}

void CameraPvsWalk::walk_from_area(const PvsSystem& sets, const PvsWalkView& view, int32_t area) {
    const PvsArea* from = area_at(sets, area);
    if (!from) return;
    // The view looks along -z, so the first clip plane passes through the camera and rejects boxes
    // wholly behind it.
    const Vector3 forward = vec3_normalized(vec3_scaled(view.pose.z_axis, -1.0f));
    for (int32_t p : from->linked_areas) {
        const PvsPortal* portal = portal_at(sets, p);
        if (!portal) continue;
        const int32_t other = other_area(*portal, area);
        if (other < 0) continue;
        // Every starting portal begins with fresh lists: its own exclusions, no passed portals and
        // a single plane. Nothing carries over from the previous branch.
        excluded_areas_.assign(portal->first_list.begin(), portal->first_list.end());
        excluded_portals_.assign(portal->second_list.begin(), portal->second_list.end());
        passed_.clear();
        planes_.assign(1, PvsClipPlane{forward, view.pose.position});
        walk_portal(sets, view, p, other);
    }
}

void CameraPvsWalk::walk_portal(const PvsSystem& sets, const PvsWalkView& view, int32_t portal,
                                int32_t behind) {
    const PvsPortal* gate = portal_at(sets, portal);
    const PvsArea* area = area_at(sets, behind);
    // passed_ holds only the chain of portals leading here, which stops endless loops while still
    // letting another chain reach the same portal with different planes.
    if (!gate || !area || holds(passed_, portal)) return;
    if (!portal_passable(sets, view, portal) || holds(excluded_areas_, behind)) return;
    // These sizes mark where this level's additions begin; the resizes at the end cut back to
    // them, so the caller's next branch sees its own state.
    const size_t passed_size = passed_.size();
    const size_t planes_size = planes_.size();
    passed_.push_back(portal);
    if (static_cast<size_t>(portal) < portal_entries.size())
        portal_entries[static_cast<size_t>(portal)].visible = 1;
    if (static_cast<size_t>(behind) < area_entries.size())
        area_entries[static_cast<size_t>(behind)].visible = 1;

    // Planes accumulate: a chain of two portals tests against 1 + 5 + 5 = 11, so a further portal
    // must be visible through both openings.
    add_portal_planes(portal_frame(gate->box, view.pose.position), view.pose.position, planes_);
    for (int32_t q : area->linked_areas) {
        if (q < 0 || q == portal) continue;
        const PvsPortal* next = portal_at(sets, q);
        if (!next) continue;
        const int32_t beyond = other_area(*next, behind);
        if (beyond < 0) continue;
        const size_t areas_size = excluded_areas_.size();
        const size_t portals_size = excluded_portals_.size();
        // The next portal's exclusions are added before the test, so they can rule out that portal
        // itself or the area beyond it. They stay in force for the deeper walk and are removed
        // after it.
        append(excluded_areas_, next->first_list);
        append(excluded_portals_, next->second_list);
        if (!holds(excluded_portals_, q) && !holds(excluded_areas_, beyond) &&
            box_in_front(next->box, planes_)) {
            if (static_cast<size_t>(q) < portal_entries.size()) {
                // The link is recorded before walk_portal checks the frustum and the open state,
                // so an entry can have parents while its visible flag is still 0.
                std::vector<int32_t>& parents = portal_entries[static_cast<size_t>(q)].reached_from;
                if (!holds(parents, portal)) parents.push_back(portal);
            }
            walk_portal(sets, view, q, beyond);
        }
        excluded_areas_.resize(areas_size);
        excluded_portals_.resize(portals_size);
    }
    passed_.resize(passed_size);
    planes_.resize(planes_size);
}

bool CameraPvsWalk::portal_passable(const PvsSystem& sets, const PvsWalkView& view, int32_t portal) const {
    const PvsPortal* gate = portal_at(sets, portal);
    if (!gate) return false;
    // Without a frustum no portal is passable, and only the areas the camera is in get marked.
    if (!view.frustum || !view.frustum->intersects(gate->box)) return false;
    return sets.is_portal_open(portal);
}

PvsPortalFrame CameraPvsWalk::portal_frame(const IntersectionOBBox& box, const Vector3& camera) {
    const Vector3 x = vec3_scaled(box.pose.x_axis, box.half_sizes.x);
    const Vector3 y = vec3_scaled(box.pose.y_axis, box.half_sizes.y);
    const Vector3 z = vec3_scaled(box.pose.z_axis, box.half_sizes.z);
    const float yz = std::fabs(box.half_sizes.y * box.half_sizes.z);
    const float xz = std::fabs(box.half_sizes.x * box.half_sizes.z);
    const float xy = std::fabs(box.half_sizes.x * box.half_sizes.y);
    PvsPortalFrame frame;
    frame.centre = box.pose.position;
    // The opening is the box's largest face. Half sizes (2, 3, 0.1) give yz 0.3, xz 0.2 and xy 6,
    // so x and y become the edges and z the normal. Ties for the largest also end in that last
    // case.
    if (yz > xz && yz > xy) {
        frame.edge1 = z;
        frame.edge2 = y;
        frame.normal = box.pose.x_axis;
    } else if (xz > yz && xz > xy) {
        frame.edge1 = x;
        frame.edge2 = z;
        frame.normal = box.pose.y_axis;
    } else {
        frame.edge1 = x;
        frame.edge2 = y;
        frame.normal = box.pose.z_axis;
    }
    // Turns the normal away from the camera, so that in front of the plane means beyond the
    // portal.
    if (vec3_dot(frame.normal, vec3_sub(frame.centre, camera)) < 0.0f)
        frame.normal = vec3_scaled(frame.normal, -1.0f);
    return frame;
}

void CameraPvsWalk::add_portal_planes(const PvsPortalFrame& frame, const Vector3& camera,
                                      std::vector<PvsClipPlane>& planes) {
    const Vector3 minus1 = vec3_scaled(frame.edge1, -1.0f);
    const Vector3 minus2 = vec3_scaled(frame.edge2, -1.0f);
    // The first plane keeps what lies beyond the opening; the other four run from the camera
    // through its sides and form a pyramid around the view.
    planes.push_back({frame.normal, frame.centre});
    planes.push_back(edge_plane(frame.edge2, frame.edge1, frame.centre, camera));
    planes.push_back(edge_plane(frame.edge2, minus1, frame.centre, camera));
    planes.push_back(edge_plane(frame.edge1, frame.edge2, frame.centre, camera));
    planes.push_back(edge_plane(frame.edge1, minus2, frame.centre, camera));
}

PvsClipPlane CameraPvsWalk::edge_plane(const Vector3& a, const Vector3& b, const Vector3& centre,
                                       const Vector3& camera) {
    // Here b leads from the centre to the middle of a side and a is half of that side, so
    // edge_centre plus and minus a are its corners. The plane holds both corners and the camera.
    const Vector3 edge_centre = vec3_add(centre, b);
    const Vector3 u = vec3_normalized(vec3_sub(vec3_add(edge_centre, a), camera));
    const Vector3 v = vec3_normalized(vec3_sub(vec3_sub(edge_centre, a), camera));
    Vector3 normal = vec3_normalized(vec3_cross(u, v));
    // The cross product's sign depends on the corner order, so the normal is turned towards the
    // opening's centre. With the camera at the origin, centre (0, 0, -10), b (2, 0, 0) and a (0,
    // 3, 0), it is about (-0.98, 0, -0.2).
    if (vec3_dot(normal, vec3_normalized(vec3_scaled(b, -1.0f))) < 0.0f) normal = vec3_scaled(normal, -1.0f);
    return {normal, edge_centre};
}

void CameraPvsWalk::notify_objects(PvsSystem& sets) {
    published.outside_areas = all_visible;
    published.camera_areas = current_areas;
    published.visible_areas.resize(area_entries.size());
    for (size_t a = 0; a < area_entries.size(); ++a) published.visible_areas[a] = area_entries[a].visible;
    // The portal system keeps a pointer into this walk, so the walk must not move or be destroyed
    // while that pointer is in use.
    sets.camera_walk = &published;
    for (const auto& record : sets.objects)
        if (record) record->update_visibility(published);
}

bool CameraPvsWalk::clear() {
    // Only the parent lists are emptied; visibility flags, current areas and the published result
    // stay as they were.
    for (PvsWalkEntry& entry : area_entries) entry.reached_from.clear();
    for (PvsWalkEntry& entry : portal_entries) entry.reached_from.clear();
    return true;
}

int32_t CameraPvsWalk::save(DataStream& stream) const {
    int32_t total = 0;
    // Load reads in this same order, so a change here has to be made there too.
    if (!add_count(total, write_value(stream, static_cast<uint8_t>(all_visible ? 1 : 0))) ||
        !add_count(total, write_value(stream, static_cast<uint8_t>(sized ? 1 : 0))) ||
        !add_count(total, write_entries(stream, area_entries)) ||
        !add_count(total, write_entries(stream, portal_entries)))
        return total;
    add_count(total, write_list(stream, current_areas));
    return total;
}

int32_t CameraPvsWalk::load(DataStream& stream) {
    uint8_t flags[2] = {};
    std::vector<PvsWalkEntry> areas;
    std::vector<PvsWalkEntry> portals;
    std::vector<int32_t> current;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, flags[0])) || !add_count(total, read_value(stream, flags[1])) ||
        !add_count(total, read_entries(stream, areas)) || !add_count(total, read_entries(stream, portals)) ||
        !add_count(total, read_list(stream, current)))
        return total;
    // Members change only after the whole record was read, so a failed load leaves the walk as it
    // was. Sizes are not compared with the scene here; update does that before it uses them.
    all_visible = flags[0] != 0;
    sized = flags[1] != 0;
    area_entries = std::move(areas);
    portal_entries = std::move(portals);
    current_areas = std::move(current);
    return total;
}
