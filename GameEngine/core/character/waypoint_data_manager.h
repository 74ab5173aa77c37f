#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/scene/x4_pose.h"

// A scene's waypoints: its poses, one list sorted by name in byte order
// (case-sensitive). Lookups of every kind search that one list.
struct WaypointData {
    // Puts the pose at its sorted place, after any pose of the same name.
    void add(std::unique_ptr<X4Pose> pose);
    // The scene objects of the poses that stand for one: made when the set is
    // loaded, re-linked after a saved game restored them, released before the
    // set is. Every pose is visited; false when one failed.
    bool create_objects();
    bool push_objects();
    void release_objects();

    std::vector<std::unique_ptr<X4Pose>> poses;
};

// The waypoint resources.
class WaypointDataManager : public EngineSingleton<WaypointDataManager> {
public:
    virtual ~WaypointDataManager() = default;

    // Moves the non-player models to new waypoints.
    virtual void refresh_model_waypoints(WaypointData* waypoints);
    void release();

    // The set's pose of that name, of any kind; the kind only names a miss,
    // which is logged when asked. None for a null or empty name and for no set.
    static X4Pose* find_by_name(WaypointData* set, int32_t kind, const char* name, bool log);
    // The Point or Model pose nearest to the position whose name starts with
    // the prefix (any name for a null prefix); on equal distances the earlier
    // one in the list. None when no pose qualifies.
    static X4Pose* find_nearest(WaypointData* set, const char* prefix, const Vector3& position);
};
