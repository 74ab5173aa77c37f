#pragma once

#include "core/foundation/singleton.h"

// A scene's waypoints.
struct WaypointData {};

// The waypoint resources.
class WaypointDataManager : public EngineSingleton<WaypointDataManager> {
public:
    virtual ~WaypointDataManager() = default;

    // Moves the non-player models to new waypoints.
    virtual void refresh_model_waypoints(WaypointData* waypoints);
    void release();
};
