// Saved volumes (type word, then the box, sphere or frustum record): a volume
// read back is written and read again to the same bytes, and answers overlap
// questions against each kind.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/scene/intersection.h"
#include "fuzz_target.h"

namespace {

// Reads a volume from the input, saves it, loads that and saves again, and compares the two saved
// byte strings. The input's own bytes are not compared, so a load may accept a form that the
// writer would put differently. A volume that is there is then queried against a fixed box, sphere
// and frustum. The answers are dropped, so that part shows up faults in the calls, not wrong
// results. The two helpers here build the poses and the frustum for both the run and the seeds.
Matrix4x3 turned_at(float degrees, float x, float y, float z) {
    const float a = degrees * 3.1415927f / 180.0f;
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1);
    // The turn is about the y axis, so y_axis keeps its value from the diagonal of 1. At 90
    // degrees x_axis becomes about (0, 0, -1) and z_axis about (1, 0, 0).
    pose.x_axis = Vector3{std::cos(a), 0, -std::sin(a)};
    pose.z_axis = Vector3{std::sin(a), 0, std::cos(a)};
    pose.position = Vector3{x, y, z};
    return pose;
}

// The frustum takes both directions of the pose: its inverse as the view matrix, and the pose
// itself.
IntersectionFrustum view_from(const Matrix4x3& pose) {
    IntersectionFrustum frustum;
    frustum.set_perspective(80.0f, 60.0f, 0.15f, 800.0f);
    Matrix4x3 view;
    matrix4x3_inverse(pose, view);
    frustum.set_view(view, pose);
    return frustum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<Intersection> volume;
    if (load_intersection(input.stream(), volume) < 0) return 0;

    MemoryStream written;
    if (save_intersection(written, volume.get()) < 0) fuzz_fault("a volume read can't be written");
    const std::string first = stream_text(written);
    written.set_position(0);
    std::unique_ptr<Intersection> again;
    // The load returns the count of bytes it read, so this one test catches both a negative result
    // and a load that stops before the end.
    if (load_intersection(written, again) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written volume can't be read");
    MemoryStream rewritten;
    save_intersection(rewritten, again.get());
    if (stream_text(rewritten) != first) fuzz_fault("a written volume reads back different");

    // A load can succeed and give no volume, as with the null seed. The round trip above covers
    // that case, but the queries need an object.
    if (volume) {
        IntersectionOBBox box;
        box.set(turned_at(20, 1, 2, 3), Vector3{1, 2, 3});
        IntersectionSphere sphere;
        sphere.set_center(Vector3{-1, 0, 4}, 2.0f);
        const IntersectionFrustum frustum = view_from(turned_at(-40, 0, 1, 10));
        for (const Intersection* other :
             {static_cast<const Intersection*>(&box), static_cast<const Intersection*>(&sphere),
              static_cast<const Intersection*>(&frustum)}) {
            volume->intersects(*other);
            other->intersects(*volume);
            other->contains(*volume);
            volume->contains(*other);
        }
        volume->get_radius();
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    IntersectionOBBox box;
    box.set(turned_at(30, 4, 0, -2), Vector3{1, 0.5f, 2});
    IntersectionSphere sphere;
    sphere.set_pose(turned_at(-15, 0, 3, 0), 1.5f);
    const IntersectionFrustum frustum = view_from(turned_at(45, 2, 1, 8));
    std::vector<std::string> seeds;
    // The casts give the braced list one element type. Without them the loop can't deduce it from
    // three class pointers and a nullptr.
    for (const Intersection* volume :
         {static_cast<const Intersection*>(&box), static_cast<const Intersection*>(&sphere),
          static_cast<const Intersection*>(&frustum), static_cast<const Intersection*>(nullptr)}) {
        MemoryStream stream;
        save_intersection(stream, volume);
        seeds.push_back(stream_text(stream));
    }
    return seeds;
}
