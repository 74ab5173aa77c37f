#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/scene/pvs_system.h"
#include "demo_content/demo_content.h"
#include "scene_package/scene_package.h"

// The room's scene data.
namespace demo_content {

namespace {

// The room's visible sets: one area "room" over the whole room, a unit past
// its floor's edges and from below the floor to well above its walls, so
// that the figure anywhere on the floor and the camera held inside the walls
// always lie in it. The room has no wall inside it for a portal to pass.
std::string demo_room_visible_sets() {
    PvsSystem sets;
    auto area = std::make_unique<PvsArea>(&sets);
    area->name.assign("room");
    IntersectionOBBox volume{};
    Matrix4x3 middle = {};
    middle.x_axis = {1.0f, 0.0f, 0.0f};
    middle.y_axis = {0.0f, 1.0f, 0.0f};
    middle.z_axis = {0.0f, 0.0f, 1.0f};
    middle.position = {2.5f, 2.5f, 0.0f};
    volume.set(middle, Vector3{13.5f, 3.5f, 7.0f});
    area->volumes.push_back(volume);
    sets.areas.push_back(std::move(area));
    return visible_set_bytes(sets);
}

// With DEMO_ROOM_SCALE set to a whole number k from 2 to 16 (the scale
// benchmark's rooms), the room gets k times its objects: k - 1 more figures
// "walker_s<n>" and k - 1 more banners "banner_s<n>", so that each keeps its
// share, and crates "crate_s<n>" for the rest. The banners hang along both
// long walls, clear of the first one; the figures and crates stand in rows
// along the long walls clear of the figure's walk, the crates and the banner.
void add_scaled_objects(SceneFileFields& room) {
    const char* value = std::getenv("DEMO_ROOM_SCALE");
    const int scale = value ? std::atoi(value) : 1;
    if (scale < 2 || scale > 16) return;
    const size_t wanted = room.objects.size() * static_cast<size_t>(scale);
    const auto placed = [](SceneObjectFields& object, const float(&placement)[12]) {
        std::copy(placement, placement + 12, object.matrix);
    };
    SceneObjectFields banner;
    banner.resource = "banner";
    int banners = 0;
    for (float x = -9.0f; x <= 14.0f && banners < scale - 1; x += 1.75f) {
        for (float side : {-1.0f, 1.0f}) {
            if (banners == scale - 1 || (side < 0.0f && std::fabs(x) < 1.5f)) continue;
            banner.name = "banner_s" + std::to_string(banners++);
            // Against the wall at z = -6 facing +z, or the one at z = +6 turned to face -z.
            const float hung[12] = {-side, 0, 0, 0, 1, 0, 0, 0, -side, x, 0.0f, 5.95f * side};
            placed(banner, hung);
            room.objects.push_back(banner);
        }
    }
    SceneObjectFields figure;
    figure.resource = "walker";
    SceneObjectFields crate;
    crate.resource = "crate";
    int figures = 0;
    int crates = 0;
    for (float z : {5.0f, 3.6f, -3.6f, -5.0f}) {
        for (float x = -10.0f; x <= 15.0f && room.objects.size() < wanted; x += 1.25f) {
            if (z < -4.0f && std::fabs(x) < 2.0f) continue;
            const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0.0f, z};
            // Every other place holds a figure until they are all there.
            SceneObjectFields& object = figures < scale - 1 && (figures + crates) % 2 == 0 ? figure : crate;
            object.name = &object == &figure ? "walker_s" + std::to_string(figures++)
                                             : "crate_s" + std::to_string(crates++);
            placed(object, placement);
            room.objects.push_back(object);
        }
    }
}

}  // namespace

SceneFileFields demo_room() {
    SceneFileFields room = screened_room("demo_room", "crate", "room_screen");
    room.visible_sets = demo_room_visible_sets();
    SceneObjectFields walls;
    walls.name = "room01";
    walls.resource = "room";
    room.objects.push_back(walls);
    SceneObjectFields walker;
    walker.name = "walker01";
    walker.resource = "walker";
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -4.0f, 0.0f, -2.0f};
    std::copy(placement, placement + 12, walker.matrix);
    room.objects.push_back(walker);
    SceneObjectFields banner;
    banner.name = "banner01";
    banner.resource = "banner";
    const float hung[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.0f, 0.0f, -5.95f};
    std::copy(hung, hung + 12, banner.matrix);
    room.objects.push_back(banner);
    add_scaled_objects(room);
    return room;
}

}  // namespace demo_content
