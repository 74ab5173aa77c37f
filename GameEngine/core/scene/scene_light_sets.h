#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/scene/intersection.h"

class DataStream;
struct LightSet;
class Scene;
struct X4Pose;

// The light sets of one area of a scene, one per time of day: the area of a
// camera (whose volume holds no point) or of a trigger waypoint (whose volume
// is the waypoint's box).
struct AreaLightSet {
    static constexpr int32_t kTimesOfDay = 4;

    explicit AreaLightSet(Scene& owner);

    // The far-away unit box of a camera area.
    void place_far_away();
    // The waypoint's transform with its size as half extents.
    void place_at(const X4Pose& waypoint);

    Scene& owner;
    IntersectionOBBox volume;
    Name128 names[kTimesOfDay];
    LightSet* sets[kTimesOfDay] = {};
    // The camera or trigger the area belongs to.
    Name128 name;
};

// A scene's light sets: one default per time of day and the sets of its
// camera and trigger areas. Mode arguments: 0..3 a time of day, 5 the sky's
// current one; any other mode is out of bounds (logged).
class SceneLightSets {
public:
    static constexpr int32_t kTimesOfDay = 4;
    static constexpr int32_t kCurrentTimeOfDay = 5;
    // Stream bytes of an area's box, and of the smallest area record: five
    // empty texts and the box.
    static constexpr int32_t kBoxRecordBytes = 112;
    static constexpr int32_t kMinAreaRecordBytes = 5 * 2 + kBoxRecordBytes;

    explicit SceneLightSets(Scene& owner) : owner_(owner) {}
    ~SceneLightSets() { clear(); }
    SceneLightSets(const SceneLightSets&) = delete;
    SceneLightSets& operator=(const SceneLightSets&) = delete;

    // Requests "<scene>_default" for every time of day (all four are tried);
    // false, with the CRITICAL report, when any is missing.
    bool init_default_light_sets();

    // Each names the entry and requests its set; false when the mode is out
    // of bounds or the library has no such set (both logged).
    bool set_default_light_set(const char* light_set, int32_t mode);
    // The area of the trigger waypoint, made on first use, takes the
    // waypoint's box; the area of a camera never contains a point.
    bool set_area_light_set(const X4Pose& waypoint, const char* light_set, int32_t mode);
    bool set_camera_light_set(const char* camera, const char* light_set, int32_t mode);

    // The default set of the mode; none out of bounds (logged) or unset.
    LightSet* get_default_light_set(int32_t mode) const;
    // The set of the area named after the current 2D screen while the camera
    // mode is the 2D one, else of the first area whose volume meets the
    // probe, else the default; none when that entry is empty.
    LightSet* get_light_set_at(const Intersection& probe, int32_t mode) const;
    // The same for a single point.
    LightSet* get_light_set_at(const Vector3& position, int32_t mode) const;

    // Requests every named set of the areas, then of the defaults, again;
    // false when any is not found (every request is still made). Entries
    // never named stay empty and do not fail.
    bool refresh();
    // Moves each trigger area to its waypoint's current box.
    void refresh_area_volumes();

    // Forgets the defaults and deletes the area records; the default names stay.
    void release();
    // Forgets everything, names too.
    void clear();

    // The default names, then the area count and per area its four set
    // names, its name and its box. Bytes moved or the first negative result;
    // a load replaces everything first, and its names are resolved by refresh.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    const char* default_name(int32_t time_of_day) const;
    int32_t area_count() const { return areas_.count(); }
    const AreaLightSet* area(int32_t index) const;
    Scene& owner() const { return owner_; }

private:
    // Mode 5 as the sky's time of day; other modes unchanged.
    int32_t resolve_mode(int32_t mode) const;
    // The area's set of the mode; none out of bounds (logged with the area's name).
    LightSet* area_set(const AreaLightSet& area, int32_t mode) const;
    // Names the default entry and requests it; the mode already checked.
    bool assign_default(const char* light_set, int32_t time_of_day);
    // The area of that name, made and appended when there is none; null
    // (logged) when the list cannot grow.
    AreaLightSet* find_or_add_area(const char* name);
    // Names an area entry and requests it; the mode already checked.
    static bool assign_area(AreaLightSet& area, const char* light_set, int32_t time_of_day);

    Scene& owner_;
    Name128 default_names_[kTimesOfDay];
    LightSet* defaults_[kTimesOfDay] = {};
    DynamicArray<AreaLightSet*> areas_;  // owned
};
