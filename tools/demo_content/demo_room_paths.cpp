#include <cstdint>
#include <string>
#include <vector>

#include "demo_content/demo_content.h"
#include "grid_package/grid_package.h"
#include "waypoint_package/waypoint_package.h"

// The room's waypoints and path grid.
namespace demo_content {

namespace {

// A camera waypoint at the position looking at the target: its z row is the
// view direction (the game negates it for the scene camera), its x row level.
WaypointFileEntry camera_waypoint(const std::string& name, const Vector3& at, const Vector3& target) {
    const auto unit = [](const Vector3& v) { return vec3_scaled(v, 1.0f / vec3_length(v)); };
    const Vector3 forward = unit(vec3_sub(target, at));
    const Vector3 side = unit(vec3_cross(forward, Vector3{0.0f, 1.0f, 0.0f}));
    const Vector3 up = unit(vec3_cross(side, forward));
    WaypointFileEntry camera = waypoint_entry(3, name);
    camera.pose = {
        {side.x, side.y, side.z, up.x, up.y, up.z, forward.x, forward.y, forward.z, at.x, at.y, at.z}};
    return camera;
}

// A volume waypoint: the floor rectangle from (x0, z0) to (x1, z1) at height 0,
// its pose at the middle.
WaypointFileEntry floor_area(const std::string& name, float x0, float z0, float x1, float z1) {
    WaypointFileEntry area = waypoint_entry(6, name, (x0 + x1) / 2, 0.0f, (z0 + z1) / 2);
    area.points = {{{x0, 0.0f, z0}}, {{x1, 0.0f, z0}}, {{x1, 0.0f, z1}}, {{x0, 0.0f, z1}}};
    return area;
}

}  // namespace

std::vector<WaypointFileEntry> demo_room_waypoints() {
    WaypointFileEntry npc = waypoint_entry(2, "npc01");
    npc.pose = {{1, 0, 0, 0, 1, 0, 0, 0, 1, -4.5f, 0.0f, 4.5f}};
    npc.model = "$strollers";
    // A thin trigger box (its size is half its extents) across the figure's
    // way to "wp1" from where its first walk ends, about (-2.3, 0, -2.0); clear
    // of both ends, the crates and the NPC's corner.
    WaypointFileEntry door = waypoint_entry(1, "door", -1.9f, 1.0f, -2.6f);
    door.size = {{0.6f, 1.0f, 0.05f}};
    WaypointFileEntry camera = waypoint_entry(3, "room.fixed");
    camera.pose = {{1, 0, 0, 0, 0.7071f, -0.7071f, 0, -0.7071f, -0.7071f, 2, 6, 6}};
    return {floor_area("2d:back", -2.75f, -5.0f, 0.5f, 0.5f),
            floor_area("2d:front", -6.0f, -5.0f, -2.75f, 0.5f),
            camera_waypoint("2d>back", {4.0f, 3.0f, -4.5f}, {-1.5f, 0.5f, -3.2f}),
            camera_waypoint("2d>front", {-4.8f, 3.0f, 4.0f}, {-4.0f, 0.5f, -2.0f}),
            door,
            npc,
            camera,
            camera_waypoint("room.save", {-12.0f, 2.2f, 0.0f}, {0.0f, 0.6f, -0.5f}),
            camera_waypoint("shot_a", {-4.8f, 2.0f, -4.8f}, {-2.0f, 1.0f, 0.0f}),
            camera_waypoint("shot_b", {4.5f, 3.0f, 4.5f}, {-2.0f, 0.5f, -1.0f}),
            waypoint_entry(0, "wp0", -4.0f, 0.0f, -2.0f),
            waypoint_entry(0, "wp1", -1.5f, 0.0f, -3.2f)};
}

GridFile demo_room_grid() {
    GridFile grid = grid_from_map(std::vector<std::string>(10, std::string(20, '.')));
    grid.first_row = -5;
    for (std::vector<GridFileCell>& row : grid.rows)
        for (GridFileCell& cell : row) cell.column = static_cast<int16_t>(cell.column - 5);
    return grid;
}

}  // namespace demo_content
