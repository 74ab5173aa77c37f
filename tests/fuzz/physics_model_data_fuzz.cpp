// Physics model data (".fx4") under a fixed header: a box, a mesh, a mesh
// flagged cloth and a cloth. What reads whole names only vertices it has.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/physics/physics_model_data.h"
#include "fuzz_target.h"
#include "physics_package/physics_model_writer.h"

namespace {

// Gives both the fixed header and the seed, so the two always describe the same four rigits. A
// change here also changes how every stored input is read.
PhysicsModelWriter model() {
    PhysicsModelWriter writer;
    PhysicsRigitFixture box;
    box.kind_fields = {1, 1, 1};
    box.vertices = {{0, 0, 0}};
    writer.rigits.push_back(box);
    PhysicsRigitFixture mesh;
    mesh.type = 4;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    // The first three numbers of each triangle are vertex indices; the highest is 3, the last of
    // the four vertices.
    mesh.triangles = {{0, 1, 2, 0}, {1, 3, 2, 5}};
    writer.rigits.push_back(mesh);
    PhysicsRigitFixture flagged = mesh;
    // Bit 8 marks the mesh as cloth, so this rigit carries cloth vertices and triangles beside its
    // ordinary ones.
    flagged.flags = 1u << 8;
    flagged.cloth_vertices = {{0, 0, 0, {1, 2, 3, 4}, 1}, {1, 0, 0, {}, 0}, {0, 1, 0, {}, 0}};
    flagged.cloth_triangles = {{0, 1, 2}};
    writer.rigits.push_back(flagged);
    PhysicsRigitFixture cloth = flagged;
    cloth.type = 5;
    writer.rigits.push_back(cloth);
    return writer;
}

template <class T>
void check_indices(const DynamicArray<T>& triangles, int32_t count) {
    for (const T& triangle : triangles) {
        for (uint32_t index : triangle.indices) {
            // An index equal to the count is already outside: with three cloth vertices, 2 passes
            // and 3 is a fault.
            if (index >= static_cast<uint32_t>(count))
                fuzz_fault("a triangle names a vertex the rigit lacks");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once for the process, while the stream over it is new each time so that every input
    // starts at the header's first byte.
    static const std::string header = model().header();
    MemoryStream header_stream;
    header_stream.wrap(header.data(), static_cast<int32_t>(header.size()));
    std::unique_ptr<PhysicsModelData> read;
    if (!PhysicsModelData::create_from_header(header_stream, read))
        fuzz_fault("the fixed header does not read");

    FuzzInput input(data, size);
    // Rigits are checked only after a complete read; a refused one makes no promise about its
    // indices.
    if (read->read_data(input.stream()) < 0) return 0;
    for (const X4PhysicsRigit* rigit : read->rigits) {
        check_indices(rigit->triangles, rigit->vertices.count());
        // Cloth triangles index the cloth vertices, a separate list with its own count.
        check_indices(rigit->cloth_triangles, rigit->cloth_vertices.count());
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {model().data()};
}
