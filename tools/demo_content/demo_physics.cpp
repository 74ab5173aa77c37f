#include "demo_content/demo_content.h"
#include "physics_package/physics_model_writer.h"
#include "physics_package/physics_surface_writer.h"

// The physics models of the room, the crate and the figure, and their surface.
namespace demo_content {

namespace {

// A box rigit of the half sizes whose centre sits at the point of its parent.
PhysicsRigitFixture box_rigit(const char* name, const Vector3& centre, const Vector3& half_size) {
    PhysicsRigitFixture box;
    box.type = 0;
    box.name = name;
    box.rigit2parent = {1, 0, 0, 0, 1, 0, 0, 0, 1, centre.x, centre.y, centre.z};
    box.parent2rigit = {1, 0, 0, 0, 1, 0, 0, 0, 1, -centre.x, -centre.y, -centre.z};
    box.kind_fields = {half_size.x, half_size.y, half_size.z};
    // Every rigit names its surface; the room has the default one only.
    box.materials = {"default"};
    return box;
}

// The room's own collision, all static: a floor slab under the whole drawn
// floor (x = -10 to 15, z = -6 to 6), its top at height 0, and a 2.5-unit
// wall just outside each of its four edges, each drawn by the room model, so that
// nothing walks or falls off it.
PhysicsModelWriter demo_room_physics() {
    PhysicsModelWriter room;
    const struct {
        const char* name;
        Vector3 centre;
        Vector3 half_size;
    } boxes[] = {{"floor", {2.5f, -0.5f, 0.0f}, {12.5f, 0.5f, 6.0f}},
                 {"wall_near", {-10.5f, 1.25f, 0.0f}, {0.5f, 1.25f, 7.0f}},
                 {"wall_far", {15.5f, 1.25f, 0.0f}, {0.5f, 1.25f, 7.0f}},
                 {"wall_left", {2.5f, 1.25f, -6.5f}, {12.5f, 1.25f, 0.5f}},
                 {"wall_right", {2.5f, 1.25f, 6.5f}, {12.5f, 1.25f, 0.5f}}};
    for (const auto& box : boxes) {
        PhysicsRigitFixture rigit = box_rigit(box.name, box.centre, box.half_size);
        rigit.flags = 1u << 0;  // static
        rigit.group = 0;        // "Static"
        room.rigits.push_back(rigit);
    }
    return room;
}

// The crate's body: a dynamic 1-unit box of mass 20 standing on the model's
// origin; it is the model's master, so the crate follows it.
PhysicsModelWriter crate_physics() {
    PhysicsModelWriter crate;
    PhysicsRigitFixture body = box_rigit("body", Vector3{0.0f, 0.5f, 0.0f}, Vector3{0.5f, 0.5f, 0.5f});
    body.flags = 1u << 4;  // modelLink
    body.group = 4;        // "Dynamic"
    body.mass = 20.0f;
    crate.rigits.push_back(body);
    return crate;
}

// The figure's body: a character controller, a capsule 1.1 high between the
// centres of its ends with a radius of 0.3, standing on the model's origin.
// A character walks only through its controller.
PhysicsModelWriter walker_physics() {
    PhysicsModelWriter walker;
    PhysicsRigitFixture body;
    body.type = 1;  // capsule
    body.name = "body";
    body.flags = 1u << 2;  // character controller
    body.group = 2;        // "MainCharacter"
    body.mass = 1.0f;
    body.kind_fields = {1.1f, 0.3f};
    body.materials = {"default"};
    walker.rigits.push_back(body);
    return walker;
}

// The surface every rigit of the demo names: once the surface database has
// been released, even "default" is looked up in the packages.
PhysicsSurfaceFixture default_surface() {
    PhysicsSurfaceFixture surface;
    surface.name = "default";
    surface.dynamic_friction = 0.5f;
    surface.static_friction = 0.5f;
    return surface;
}

}  // namespace

bool write_physics(const fs::path& dir) {
    const PhysicsModelWriter room = demo_room_physics();
    const PhysicsModelWriter crate = crate_physics();
    const PhysicsModelWriter walker = walker_physics();
    const PhysicsModelWriter banner = banner_physics();
    return write_file(dir / "banner.fh4", banner.header()) && write_file(dir / "banner.fx4", banner.data()) &&
           write_file(dir / "demo_room.fh4", room.header()) &&
           write_file(dir / "demo_room.fx4", room.data()) && write_file(dir / "crate.fh4", crate.header()) &&
           write_file(dir / "crate.fx4", crate.data()) && write_file(dir / "walker.fh4", walker.header()) &&
           write_file(dir / "walker.fx4", walker.data()) &&
           write_file(dir / "default.mat", physics_surface_file(default_surface()));
}

}  // namespace demo_content
