#include "core/character/waypoint_data_manager.h"

void WaypointDataManager::refresh_model_waypoints(WaypointData* /*waypoints*/) {}

void WaypointDataManager::release() {}
