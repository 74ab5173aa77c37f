// A camera's saved visibility walk. What reads is written and read again to
// the same bytes, and then walks a scene whose sizes differ from the saved
// tables.

#include <memory>
#include <string>
#include <vector>

#include "core/character/camera/camera_visibility.h"
#include "core/scene/intersection.h"
#include "fuzz_target.h"

namespace {

std::string saved(const CameraPvsWalk& walk) {
    MemoryStream stream;
    if (walk.save(stream) < 0) fuzz_fault("camera walk read can't be written");
    return stream_text(stream);
}

// The first three rows are the unit axes and the fourth is the position, so nothing is turned,
// only moved along x.
Matrix4x3 placed_at(float x) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, 0}};
}

// Two rooms along x joined by a doorway at x = 5.
void build_rooms(PvsSystem& sets) {
    for (int i = 0; i < 2; ++i) {
        sets.areas.push_back(std::make_unique<PvsArea>(&sets));
        // The centres are at x = 0 and x = 10 and the extents are 5, so the first room ends and
        // the second begins at x = 5, where the doorway stands.
        IntersectionOBBox room;
        room.set(placed_at(10.0f * i), Vector3{5, 5, 5});
        sets.areas.back()->volumes = {room};
        sets.areas.back()->linked_areas = {0};
    }
    sets.portals.push_back(std::make_unique<PvsPortal>(&sets));
    PvsPortal& doorway = *sets.portals.back();
    doorway.box.set(placed_at(5), Vector3{0.1f, 2, 2});
    // These are the indices of the two areas in the order they were added above.
    doorway.pairs[0].value = 0;
    doorway.pairs[1].value = 1;
}

// From the first room toward the doorway.
void walk_rooms(CameraPvsWalk& walk) {
    // The scene ends with this call while the walk lives on in the caller, which then saves it or
    // looks at its tables.
    PvsSystem sets;
    build_rooms(sets);
    // The camera is at the origin in the first room. Its third axis is -x and it looks against
    // that axis, so the view runs along +x to the doorway.
    const Matrix4x3 pose{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}};
    Matrix4x3 view;
    matrix4x3_inverse(pose, view);
    IntersectionFrustum frustum;
    frustum.set_perspective(90, 70, 0.1f, 100);
    frustum.set_view(view, pose);
    IntersectionSphere sphere;
    sphere.set_center(pose.position, CameraPvsWalk::kViewSphereRadius);
    walk.update(sets, PvsWalkView{pose, &frustum}, sphere);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    CameraPvsWalk walk;
    if (walk.load(input.stream()) < 0) return 0;

    const std::string first = saved(walk);
    CameraPvsWalk again;
    MemoryStream in;
    in.wrap(first.data(), static_cast<int32_t>(first.size()));
    if (again.load(in) != static_cast<int32_t>(first.size())) fuzz_fault("written camera walk can't be read");
    if (saved(again) != first) fuzz_fault("written camera walk read back different");

    // The walk that has been through both loads is used here, so its tables still have the sizes
    // that came from the input.
    walk_rooms(again);
    // build_rooms() makes two areas and one portal, so these are the sizes to expect whatever
    // counts were loaded.
    if (again.area_entries.size() != 2 || again.portal_entries.size() != 1)
        fuzz_fault("a loaded camera walk was not fitted to the scene");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    CameraPvsWalk walk;
    seeds.push_back(saved(walk));
    walk_rooms(walk);
    seeds.push_back(saved(walk));
    // Entry 0 exists because walk_rooms() has just fitted the tables to a scene with one portal.
    // The 5 set below lies beyond the two areas of that scene, so this seed holds a number the
    // rooms don't have.
    walk.portal_entries[0].reached_from = {0, 3};
    walk.current_areas = {1, 5};
    seeds.push_back(saved(walk));
    return seeds;
}
