#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/vector_math.h"
#include "core/scene/pvs_system.h"

class DataStream;
class Intersection;

// One area's or portal's state in a walk. A portal lists the portals it was
// reached through; an area's list stays empty.
struct PvsWalkEntry {
    uint8_t visible = 0;
    std::vector<int32_t> reached_from;
};

// A plane that bounds the view through the portals: a point p lies in front
// of it when dot(normal, p - point) > 0.
struct PvsClipPlane {
    Vector3 normal;
    Vector3 point;
};

// The opening of a portal: its two half edges from the centre, the normal
// pointing away from the camera, and the centre.
struct PvsPortalFrame {
    Vector3 edge1;
    Vector3 edge2;
    Vector3 normal;
    Vector3 centre;
};

// What the walk needs of its camera in a frame: the pose (the camera looks
// along -z) and its view frustum; a camera without a frustum sees through no
// portal.
struct PvsWalkView {
    Matrix4x3 pose;
    const Intersection* frustum = nullptr;
};

// A camera's walk through its scene's visibility areas: from the areas that
// contain the camera through every open portal its view can pass, narrowing
// the view at each portal. The scene's objects read the result through the
// published record.
//
// The scene's data as the walk reads it: an area's linked list holds its
// portal indices; a portal's pair values are its two areas (-1 for none), its
// first list the areas and its second list the portals not visible through it.
class CameraPvsWalk {
public:
    static constexpr float kViewSphereRadius = 0.2f;

    // Tables sized to the scene's area and portal counts (new entries zeroed).
    bool resize(const PvsSystem& sets);
    // Whether the tables have the scene's sizes.
    bool fits(const PvsSystem& sets) const;

    // One visibility update: the tables are fitted to the scene, the portals
    // reset, the current areas found from the view sphere and walked from,
    // and every object record of the scene told the result.
    void update(PvsSystem& sets, const PvsWalkView& view, const Intersection& view_sphere);

    void reset_portals();
    // False when everything is visible (the camera in no area, or no areas).
    bool find_current_areas(const PvsSystem& sets, const Intersection& view_sphere);
    void walk_from_area(const PvsSystem& sets, const PvsWalkView& view, int32_t area);
    bool portal_passable(const PvsSystem& sets, const PvsWalkView& view, int32_t portal) const;
    static PvsPortalFrame portal_frame(const IntersectionOBBox& box, const Vector3& camera);
    static void add_portal_planes(const PvsPortalFrame& frame, const Vector3& camera,
                                  std::vector<PvsClipPlane>& planes);
    // The side plane through the camera and the edge at centre + b spanning
    // +-a, its normal toward the portal's centre.
    static PvsClipPlane edge_plane(const Vector3& a, const Vector3& b, const Vector3& centre,
                                   const Vector3& camera);

    // Publishes the walk and has every object record of the scene update from it.
    void notify_objects(PvsSystem& sets);
    // Every entry list freed; flags and table sizes kept.
    bool clear();

    // Bytes moved or the first negative result. A load refuses counts that
    // are negative or beyond what remains, and then leaves the walk as it was.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // Set when the camera is in no area: every area counts as visible.
    bool all_visible = false;
    bool sized = false;
    std::vector<PvsWalkEntry> area_entries;
    std::vector<PvsWalkEntry> portal_entries;
    // The areas that contain the camera, kept while it is between areas.
    std::vector<int32_t> current_areas;
    // What the scene's objects read; filled by notify_objects.
    PvsWalk published;

private:
    // Walks through the portal into the area behind it. The walk's lists are
    // stacks: each step appends what it adds and takes it off on return, so a
    // frame's walk reuses their storage.
    void walk_portal(const PvsSystem& sets, const PvsWalkView& view, int32_t portal, int32_t behind);

    std::vector<int32_t> excluded_areas_;
    std::vector<int32_t> excluded_portals_;
    std::vector<int32_t> passed_;
    std::vector<PvsClipPlane> planes_;
    std::vector<int32_t> start_areas_;
    std::vector<int32_t> kept_areas_;
};
