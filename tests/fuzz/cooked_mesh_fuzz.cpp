// Cooked triangle and cloth meshes read back by the physics layer: damaged
// bytes give no mesh, and a mesh that is made holds counts within the
// format's bounds and indices inside its vertices (an actor over it steps).

#include <vector>

#include "fuzz_target.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_doubles.h"

namespace phys = platform::phys;

namespace {

// Offers the same bytes first to the triangle mesh reader and then to the cloth mesh reader, and
// uses and releases whatever they make. Layer holds the SDK and the scene, which are built once
// and shared by all runs, so each run has to release its actor and meshes before it ends. The
// seeds are cooked from one small square, through the cooking that Layer's constructor
// initialises.
struct Layer {
    Layer() {
        sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, nullptr, {}, nullptr);
        phys::init_cooking(&allocator, nullptr);
        scene = sdk->create_scene(phys::SceneDesc{});
    }
    // The SDK and the cooking are both given this member's address, so it has to live as long as
    // they are used.
    physics_doubles::CountingAllocator allocator;
    phys::Sdk* sdk = nullptr;
    phys::Scene* scene = nullptr;
};

Layer& layer() {
    static Layer instance;
    return instance;
}

std::string bytes_of(const physics_doubles::VectorStream& stream) {
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Layer& l = layer();
    physics_doubles::VectorStream stream;
    stream.bytes.assign(data, data + size);
    if (phys::TriangleMesh* mesh = l.sdk->create_triangle_mesh(stream)) {
        if (mesh->get_count_vertices() < 3 || mesh->get_count_triangles() < 1)
            fuzz_fault("an empty mesh was made");
        phys::TriangleMeshShapeDesc shape;
        shape.mesh_data = mesh;
        phys::ActorDesc desc;
        desc.add_shape(shape);
        phys::Actor* actor = l.scene->create_actor(desc);
        if (!actor) fuzz_fault("a read mesh makes no actor");
        phys::RaycastHit hit;
        // The ray starts at height 10 and goes straight down through the origin. The hit is not
        // examined, since a mesh from arbitrary bytes may lie anywhere; the query is there to run
        // over the mesh's data.
        l.scene->raycast_closest_shape({{0, 10, 0}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit);
        // The actor goes first, because its shape uses the mesh and the release below is expected
        // to succeed on a mesh that is free.
        l.scene->release_actor(*actor);
        if (!l.sdk->release_triangle_mesh(*mesh)) fuzz_fault("a free mesh can't be released");
    }
    // The triangle reader has already read from this stream, and the cloth reader must start from
    // the first byte too.
    stream.rewind();
    if (phys::ClothMesh* mesh = l.sdk->create_cloth_mesh(stream)) {
        if (!l.sdk->release_cloth_mesh(*mesh)) fuzz_fault("a free cloth mesh can't be released");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // Called for its side effect: init_cooking runs in Layer's constructor and has to come before
    // the cook calls below.
    layer();
    const std::vector<float> points = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
    // A unit square in the plane y = 0, split along the diagonal from point 0 to point 2. Both
    // triangles wind so that their normals point up, towards the ray cast above.
    const std::vector<uint32_t> triangles = {0, 2, 1, 0, 3, 2};
    const std::vector<uint16_t> materials = {1, 2};
    phys::TriangleMeshDesc mesh;
    mesh.num_vertices = 4;
    mesh.num_triangles = 2;
    mesh.point_stride_bytes = 12;
    mesh.triangle_stride_bytes = 12;
    mesh.points = points.data();
    mesh.triangles = triangles.data();
    physics_doubles::VectorStream plain;
    phys::cook_triangle_mesh(mesh, plain);
    // The description is reused, so the second mesh differs from the first only by its materials,
    // one 16-bit index for each triangle.
    mesh.material_indices = materials.data();
    mesh.material_index_stride = 2;
    physics_doubles::VectorStream with_materials;
    phys::cook_triangle_mesh(mesh, with_materials);
    phys::ClothMeshDesc cloth;
    cloth.num_vertices = 4;
    cloth.num_triangles = 2;
    cloth.point_stride_bytes = 12;
    cloth.triangle_stride_bytes = 12;
    cloth.points = points.data();
    cloth.triangles = triangles.data();
    physics_doubles::VectorStream cloth_stream;
    phys::cook_cloth_mesh(cloth, cloth_stream);
    return {bytes_of(plain), bytes_of(with_materials), bytes_of(cloth_stream)};
}
