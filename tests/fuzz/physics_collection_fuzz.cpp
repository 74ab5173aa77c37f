// Collection images of the physics layer, as saved games carry them: damaged
// bytes are refused, an image that is read writes back to the same bytes,
// and one that is read is made in a fresh SDK or refused without leftovers.

#include <vector>

#include "fuzz_target.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_collection.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_doubles.h"

namespace phys = platform::phys;

namespace {

// Counts what it is told; releases nothing.
class CountingNotify : public phys::CollectionNotify {
public:
    void on_scene(uint32_t, phys::Scene&) override { ++calls; }
    void on_joint(phys::Joint&) override { ++calls; }
    void on_actor(phys::Actor&) override { ++calls; }
    void on_cloth(phys::Cloth&) override { ++calls; }
    // One total for all four kinds, compared with the sum of the image's counts.
    uint32_t calls = 0;
};

// An SDK for one input, released with everything in it.
struct Layer {
    // The allocator and the output are members, so they are already built when their addresses are
    // handed to the SDK and to cooking.
    Layer() {
        sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, nullptr);
        cooking = phys::init_cooking(&allocator, &output);
    }
    // Closes cooking first and then releases the SDK, each only if it came up. This body runs
    // before the members are destroyed, so the allocator is still there to take back what the SDK
    // frees.
    ~Layer() {
        if (cooking) phys::close_cooking();
        if (sdk) phys::release_sdk(sdk);
    }
    physics_doubles::CountingAllocator allocator;
    physics_doubles::RecordingOutput output;
    phys::Sdk* sdk = nullptr;
    bool cooking = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    phys::Collection* collection = phys::load_collection("savefile", data, size);
    // Null is the refusal of damaged bytes, and there is nothing to release.
    if (!collection) return 0;
    std::vector<uint8_t> again;
    if (!phys::save_collection(*collection, again)) fuzz_fault("a read collection can't be written");
    // The whole input is compared, not just a prefix, so an image with extra bytes at its end must
    // be refused or written back with them.
    if (again != std::vector<uint8_t>(data, data + size)) fuzz_fault("a read image writes back other bytes");
    const phys::CollectionCounts counts = phys::collection_counts(*collection);
    {
        // The inner block destroys the layer, and with it everything instantiated, before the
        // collection is released below.
        Layer layer;
        CountingNotify notify;
        if (phys::instantiate_collection(*collection, *layer.sdk, notify)) {
            // Each made object is reported exactly once. An image of one scene, two joints, three
            // actors and one cloth, as in the first seed, expects 1 + 2 + 3 + 1 = 7 calls.
            if (notify.calls != counts.scenes + counts.joints + counts.actors + counts.cloths)
                fuzz_fault("not every made object was notified");
            if (layer.sdk->get_nb_scenes() != counts.scenes)
                fuzz_fault("the scenes made differ from the image");
        } else {
            // Instantiation is all or nothing: a refusal must come before the first notification.
            // The SDK is new for this input, so any scene or mesh counted below was left by the
            // failed attempt.
            if (notify.calls != 0) fuzz_fault("a refused instantiation notified");
            if (layer.sdk->get_nb_scenes() != 0 || layer.sdk->get_nb_triangle_meshes() != 0 ||
                layer.sdk->get_nb_cloth_meshes() != 0)
                fuzz_fault("a refused instantiation left objects behind");
        }
    }
    phys::release_collection(collection);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // Its constructor also starts cooking, which the two cook calls below depend on.
    Layer layer;
    phys::SceneDesc scene_desc;
    scene_desc.gravity = {0.0f, -9.81f, 0.0f};
    scene_desc.user_data = 5;
    phys::Scene* scene = layer.sdk->create_scene(scene_desc);
    phys::MaterialDesc material;
    material.restitution = 0.25f;
    scene->create_material(material);

    // Four corners of a 10 by 10 square at height zero. The two triangles share the diagonal from
    // point 0 to point 2 and wind the same way, so by the right-hand rule both face up.
    const std::vector<float> points = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
    const std::vector<uint32_t> triangles = {0, 2, 1, 0, 3, 2};
    phys::TriangleMeshDesc mesh;
    mesh.num_vertices = 4;
    mesh.num_triangles = 2;
    // Twelve bytes is three packed floats for a point and three 32-bit indices for a triangle. The
    // description only points into the vectors, so they must outlive the cooking.
    mesh.point_stride_bytes = 12;
    mesh.triangle_stride_bytes = 12;
    mesh.points = points.data();
    mesh.triangles = triangles.data();
    physics_doubles::VectorStream cooked;
    phys::cook_triangle_mesh(mesh, cooked);
    phys::TriangleMeshShapeDesc floor_shape;
    // The mesh is made by the SDK from the cooked stream, not by the scene, which matters for the
    // second seed.
    floor_shape.mesh_data = layer.sdk->create_triangle_mesh(cooked);
    // No body is set on the floor, which makes it static; the crate below gets one with a mass and
    // a velocity.
    phys::ActorDesc floor;
    floor.add_shape(floor_shape);
    floor.user_data = 1;
    scene->create_actor(floor);

    phys::BoxShapeDesc box_shape;
    box_shape.dimensions = {0.5f, 0.5f, 0.5f};
    box_shape.material_index = 1;
    phys::BodyDesc body;
    body.mass = 20.0f;
    body.linear_velocity = {1.0f, 0.0f, 0.0f};
    phys::ActorDesc box;
    box.add_shape(box_shape);
    // A pointer to the local body description, which has to stay alive until the actor is created.
    box.body = &body;
    box.group = 4;
    box.user_data = 2;
    box.name = "crate";
    box.global_pose.t = {0.0f, 2.0f, 0.0f};
    phys::Actor* crate = scene->create_actor(box);
    phys::RevoluteJointDesc hinge;
    // Both joints name only the crate and leave their second actor unset, so the image also covers
    // joints with one empty side.
    hinge.actors[0] = crate;
    hinge.set_global_anchor({0.5f, 2.0f, 0.0f});
    hinge.set_global_axis({0.0f, 1.0f, 0.0f});
    hinge.flags = phys::NX_RJF_LIMIT_ENABLED;
    hinge.limit.high.value = 1.0f;
    hinge.user_data = 6;
    hinge.name = "gate";
    scene->create_joint(hinge);
    phys::DistanceJointDesc rope;
    rope.actors[0] = crate;
    rope.max_distance = 2.0f;
    rope.flags = phys::NX_DJF_MAX_DISTANCE_ENABLED;
    scene->create_joint(rope);

    phys::BoxShapeDesc trigger_shape;
    trigger_shape.dimensions = {1.0f, 1.0f, 1.0f};
    trigger_shape.shape_flags = phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE;
    phys::ActorDesc trigger;
    trigger.add_shape(trigger_shape);
    trigger.group = 6;
    trigger.user_data = 3;
    trigger.global_pose.t = {3.0f, 1.0f, 0.0f};
    scene->create_actor(trigger);

    // Reuses the floor's points and triangles, cooked a second time in the cloth format.
    phys::ClothMeshDesc cloth_mesh;
    cloth_mesh.num_vertices = 4;
    cloth_mesh.num_triangles = 2;
    cloth_mesh.point_stride_bytes = 12;
    cloth_mesh.triangle_stride_bytes = 12;
    cloth_mesh.points = points.data();
    cloth_mesh.triangles = triangles.data();
    physics_doubles::VectorStream cooked_cloth;
    phys::cook_cloth_mesh(cloth_mesh, cooked_cloth);
    phys::ClothDesc cloth;
    cloth.cloth_mesh = layer.sdk->create_cloth_mesh(cooked_cloth);
    cloth.global_pose.t = {0.0f, 3.0f, 0.0f};
    cloth.user_data = 4;
    cloth.name = "flag";
    scene->create_cloth(cloth);

    std::vector<std::string> seeds;
    // Taken while the scene still stands, so this image holds the scene, its actors, joints and
    // cloth along with the meshes.
    phys::Collection* collection = phys::extract_collection_sdk(*layer.sdk, "savefile");
    std::vector<uint8_t> image;
    phys::save_collection(*collection, image);
    phys::release_collection(collection);
    // The bytes are copied into the seed, so the image vector can be used again below.
    seeds.emplace_back(image.begin(), image.end());

    // Leaves the SDK with what belongs to it directly, such as the two meshes, so the second seed
    // is an image without scenes. The scene and crate pointers are dead from here on.
    layer.sdk->release_scene(*scene);
    collection = phys::extract_collection_sdk(*layer.sdk, "savefile");
    phys::save_collection(*collection, image);
    phys::release_collection(collection);
    seeds.emplace_back(image.begin(), image.end());
    return seeds;
}
