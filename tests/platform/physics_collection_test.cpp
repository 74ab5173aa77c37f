#include "platform/physics/physics_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_fixture.h"
#include "support/process_memory.h"

namespace phys = platform::phys;
using physics_doubles::VectorStream;

namespace {

// Writes down every notification as "kind user-data name".
class RecordingNotify : public phys::CollectionNotify {
public:
    void on_scene(uint32_t index, phys::Scene& scene) override {
        calls.push_back("scene " + std::to_string(index) + " " + std::to_string(scene.get_user_data()));
        scenes.push_back(&scene);
    }
    void on_joint(phys::Joint& joint) override {
        calls.push_back("joint " + std::to_string(joint.get_user_data()) + " " + joint.get_name());
        joints.push_back(&joint);
    }
    void on_actor(phys::Actor& actor) override {
        calls.push_back("actor " + std::to_string(actor.get_user_data()) + " " + actor.get_name());
        actors.push_back(&actor);
    }
    void on_cloth(phys::Cloth& cloth) override {
        calls.push_back("cloth " + std::to_string(cloth.get_user_data()) + " " + cloth.get_name());
        cloths.push_back(&cloth);
    }
    std::vector<std::string> calls;
    std::vector<phys::Scene*> scenes;
    std::vector<phys::Joint*> joints;
    std::vector<phys::Actor*> actors;
    std::vector<phys::Cloth*> cloths;
};

void expect_near(const phys::Vec3& a, const phys::Vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

void expect_near(const phys::Mat34& a, const phys::Mat34& b, float tolerance, const char* what) {
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(a.m.m[row][column], b.m.m[row][column], tolerance) << what;
    expect_near(a.t, b.t, tolerance, what);
}

phys::Actor* find_actor(phys::Scene& scene, uint32_t user_data) {
    for (uint32_t i = 0; i < scene.get_nb_actors(); ++i)
        if (scene.get_actors()[i]->get_user_data() == user_data) return scene.get_actors()[i];
    return nullptr;
}

// The scene of the round trip: a two-material mesh floor, a moving box, a
// sleeping box, a trigger box, a capsule controller and a cloth, with a
// hole among the materials and changed group tables.
class PhysicsCollection : public PhysicsLayerTest {
protected:
    void build_scene() {
        phys::MaterialDesc material;
        material.dynamic_friction = 0.25f;
        material.restitution = 0.5f;
        phys::Material* first = scene->create_material(material);
        material.static_friction = 0.75f;
        phys::Material* hole = scene->create_material(material);
        material.friction_combine_mode = phys::NX_CM_MAX;
        scene->create_material(material);
        scene->release_material(*hole);
        ASSERT_NE(first, nullptr);
        scene->set_group_collision_flag(2, 6, false);
        // A filter that still lets every pair through: both constants share a bit.
        scene->set_filter_bool(true);
        scene->set_filter_constant0({1, 0, 0, 8});
        scene->set_filter_constant1({1, 0, 2, 0});
        scene->set_filter_ops(phys::NX_FILTEROP_OR, phys::NX_FILTEROP_OR, phys::NX_FILTEROP_AND);
        scene->set_actor_group_pair_flags(4, 4, phys::NX_NOTIFY_ON_START_TOUCH);

        phys::Actor* floor = add_floor(0.0f, 10.0f, 7, 1, 3);
        ASSERT_NE(floor, nullptr);
        floor->set_user_data(10);
        floor->set_name("floor");

        phys::Actor* box = add_box({1.0f, 2.0f, 3.0f}, 0.5f, 4, true, 11);
        ASSERT_NE(box, nullptr);
        box->set_name("crate");
        box->set_linear_velocity({1.0f, 0.5f, -2.0f});
        box->set_angular_velocity({0.0f, 0.25f, 0.0f});

        phys::RevoluteJointDesc gate;
        gate.actors[0] = box;
        gate.set_global_anchor({1.5f, 2.0f, 3.0f});
        gate.set_global_axis({0.0f, 1.0f, 0.0f});
        gate.limit.low.value = -0.5f;
        gate.limit.high.value = 1.25f;
        gate.motor.vel_target = 2.0f;
        gate.motor.max_force = 40.0f;
        gate.flags = phys::NX_RJF_LIMIT_ENABLED | phys::NX_RJF_MOTOR_ENABLED;
        gate.max_force = 500.0f;
        gate.user_data = 16;
        gate.name = "gate";
        ASSERT_NE(scene->create_joint(gate), nullptr);

        phys::Actor* sleeper = add_box({-3.0f, 0.5f, 0.0f}, 0.5f, 4, true, 12);
        ASSERT_NE(sleeper, nullptr);
        sleeper->put_to_sleep();

        phys::BoxShapeDesc trigger_shape;
        trigger_shape.dimensions = {1.0f, 1.0f, 1.0f};
        trigger_shape.shape_flags =
            phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE | phys::NX_SF_DISABLE_RAYCASTING;
        trigger_shape.group = 6;
        trigger_shape.user_data = 13;
        trigger_shape.name = "door shape";
        phys::ActorDesc trigger;
        trigger.add_shape(trigger_shape);
        trigger.group = 6;
        trigger.user_data = 13;
        trigger.name = "door";
        trigger.global_pose.t = {5.0f, 1.0f, 5.0f};
        ASSERT_NE(scene->create_actor(trigger), nullptr);

        manager = phys::create_controller_manager(&allocator);
        phys::CapsuleControllerDesc hero;
        hero.radius = 0.3f;
        hero.height = 1.2f;
        hero.position = {-5.0, 1.0, 2.0};
        hero.user_data = 14;
        ASSERT_NE(manager->create_controller(scene, hero), nullptr);

        const std::vector<float> points = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
        const std::vector<uint32_t> triangles = {0, 2, 1, 0, 3, 2};
        phys::ClothMeshDesc mesh;
        mesh.num_vertices = 4;
        mesh.num_triangles = 2;
        mesh.point_stride_bytes = 12;
        mesh.triangle_stride_bytes = 12;
        mesh.points = points.data();
        mesh.triangles = triangles.data();
        // Hung by its first corner.
        const std::vector<uint32_t> vertex_flags = {phys::NX_CLOTH_VERTEX_ATTACHED, 0, 0, 0};
        mesh.vertex_flags = vertex_flags.data();
        mesh.vertex_flag_stride_bytes = 4;
        VectorStream cooked;
        ASSERT_TRUE(phys::cook_cloth_mesh(mesh, cooked));
        phys::ClothDesc cloth;
        cloth.cloth_mesh = sdk->create_cloth_mesh(cooked);
        ASSERT_NE(cloth.cloth_mesh, nullptr);
        cloth.global_pose.t = {0.0f, 4.0f, 0.0f};
        cloth.collision_group = 5;
        cloth.user_data = 15;
        cloth.name = "flag";
        flag = scene->create_cloth(cloth);
        ASSERT_NE(flag, nullptr);
        run(0.1f);
    }

    // A kinematic mesh actor that lost its kinematic flag: a dynamic body over
    // a triangle mesh, which no SDK makes.
    void add_unmakeable_actor(phys::Scene& into) {
        const std::vector<float> points = {0, 0, 0, 1, 0, 0, 1, 0, 1};
        phys::TriangleMeshShapeDesc shape;
        shape.mesh_data = cook_mesh(points, {0, 2, 1});
        ASSERT_NE(shape.mesh_data, nullptr);
        phys::BodyDesc body;
        body.flags |= phys::NX_BF_KINEMATIC;
        phys::ActorDesc desc;
        desc.add_shape(shape);
        desc.body = &body;
        phys::Actor* platform = into.create_actor(desc);
        ASSERT_NE(platform, nullptr);
        platform->clear_body_flag(phys::NX_BF_KINEMATIC);
    }

    std::vector<uint8_t> save_image() {
        phys::Collection* collection = phys::extract_collection_sdk(*sdk, "savefile");
        EXPECT_NE(collection, nullptr);
        std::vector<uint8_t> image;
        if (collection) {
            EXPECT_TRUE(phys::save_collection(*collection, image));
        }
        phys::release_collection(collection);
        return image;
    }

    // A fresh SDK with nothing in it, as after a restart.
    void restart_sdk() {
        if (manager) phys::release_controller_manager(manager);
        manager = nullptr;
        phys::release_sdk(sdk);
        int32_t error = 0;
        sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, &error);
        ASSERT_NE(sdk, nullptr);
        scene = nullptr;
    }

    void TearDown() override {
        if (manager) phys::release_controller_manager(manager);
        PhysicsLayerTest::TearDown();
    }

    phys::ControllerManager* manager = nullptr;
    phys::Cloth* flag = nullptr;
};

TEST_F(PhysicsCollection, SavedSceneComesBackWithItsObjectsPosesAndNotifications) {
    build_scene();
    ASSERT_FALSE(HasFailure());
    struct Kept {
        uint32_t user_data;
        phys::Mat34 pose;
        phys::Vec3 velocity;
        bool sleeping;
    };
    std::vector<Kept> kept;
    for (uint32_t i = 0; i < scene->get_nb_actors(); ++i) {
        phys::Actor* actor = scene->get_actors()[i];
        kept.push_back({actor->get_user_data(), actor->get_global_pose(), actor->get_linear_velocity(),
                        actor->is_sleeping()});
    }
    const phys::Bounds3 cloth_bounds = flag->get_world_bounds();
    const phys::Vec3 gate_anchor = scene->get_joints()[0]->get_global_anchor();
    const std::vector<uint8_t> image = save_image();
    ASSERT_FALSE(image.empty());
    restart_sdk();

    phys::Collection* collection = phys::load_collection("savefile", image.data(), image.size());
    ASSERT_NE(collection, nullptr);
    const phys::CollectionCounts counts = phys::collection_counts(*collection);
    EXPECT_EQ(counts.scenes, 1u);
    EXPECT_EQ(counts.actors, 5u);  // the controller's actor among them
    EXPECT_EQ(counts.cloths, 1u);
    EXPECT_EQ(counts.joints, 1u);
    EXPECT_EQ(counts.triangle_meshes, 1u);
    RecordingNotify notify;
    ASSERT_TRUE(phys::instantiate_collection(*collection, *sdk, notify));
    phys::release_collection(collection);

    EXPECT_EQ(notify.calls,
              (std::vector<std::string>{"scene 0 77", "joint 16 gate", "actor 10 floor", "actor 11 crate",
                                        "actor 12 ", "actor 13 door", "actor 14 ", "cloth 15 flag"}));
    ASSERT_EQ(sdk->get_nb_scenes(), 1u);
    scene = sdk->get_scene(0);
    EXPECT_EQ(scene->get_user_data(), 77u);
    EXPECT_EQ(scene->get_gravity().y, -9.81f);
    EXPECT_FALSE(scene->get_group_collision_flag(6, 2));
    float max_timestep = 0.0f;
    uint32_t max_iter = 0;
    phys::TimeStepMethod method = phys::NX_TIMESTEP_VARIABLE;
    scene->get_timing(max_timestep, max_iter, method);
    EXPECT_EQ(max_timestep, kStep);
    EXPECT_EQ(max_iter, 32u);
    EXPECT_EQ(method, phys::NX_TIMESTEP_FIXED);
    EXPECT_TRUE(scene->get_filter_bool());
    EXPECT_EQ(scene->get_filter_constant0().bits3, 8u);
    EXPECT_EQ(scene->get_filter_constant1().bits2, 2u);
    phys::FilterOp ops[3];
    scene->get_filter_ops(ops[0], ops[1], ops[2]);
    EXPECT_EQ(ops[2], phys::NX_FILTEROP_AND);
    EXPECT_TRUE(scene->get_group_collision_flag(2, 4));
    EXPECT_EQ(scene->get_actor_group_pair_flags(4, 4), uint32_t(phys::NX_NOTIFY_ON_START_TOUCH));
    EXPECT_EQ(scene->get_nb_materials(), 3u);
    EXPECT_EQ(scene->get_material_from_index(2), nullptr);
    ASSERT_NE(scene->get_material_from_index(3), nullptr);
    phys::MaterialDesc third;
    scene->get_material_from_index(3)->save_to_desc(third);
    EXPECT_EQ(third.friction_combine_mode, phys::NX_CM_MAX);
    EXPECT_EQ(third.static_friction, 0.75f);

    for (const Kept& before_save : kept) {
        phys::Actor* actor = find_actor(*scene, before_save.user_data);
        ASSERT_NE(actor, nullptr) << before_save.user_data;
        expect_near(actor->get_global_pose(), before_save.pose, 1e-4f, "pose");
        expect_near(actor->get_linear_velocity(), before_save.velocity, 1e-4f, "velocity");
        EXPECT_EQ(actor->is_sleeping(), before_save.sleeping) << before_save.user_data;
    }
    phys::Actor* crate = find_actor(*scene, 11);
    EXPECT_TRUE(crate->is_dynamic());
    EXPECT_FLOAT_EQ(crate->get_mass(), 1.0f);
    phys::Actor* door = find_actor(*scene, 13);
    ASSERT_EQ(door->get_nb_shapes(), 1u);
    phys::Shape& door_shape = *door->get_shapes()[0];
    EXPECT_EQ(door_shape.get_flags(), uint32_t(phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE |
                                               phys::NX_SF_DISABLE_RAYCASTING));
    EXPECT_STREQ(door_shape.get_name(), "door shape");
    EXPECT_EQ(door_shape.get_group(), 6);
    expect_near(door_shape.get_world_bounds().max, {6.0f, 2.0f, 6.0f}, 1e-4f, "trigger bounds");
    phys::Actor* floor = find_actor(*scene, 10);
    ASSERT_NE(floor->get_shapes()[0]->get_triangle_mesh(), nullptr);
    EXPECT_EQ(floor->get_shapes()[0]->get_triangle_mesh()->get_triangle_material(2), 3);
    phys::Actor* hero = find_actor(*scene, 14);
    EXPECT_TRUE(hero->read_body_flag(phys::NX_BF_KINEMATIC));
    expect_near(hero->get_global_position(), {-5.0f, 1.0f, 2.0f}, 1e-4f, "controller position");
    EXPECT_EQ(hero->get_shapes()[0]->get_type(), phys::NX_SHAPE_CAPSULE);
    ASSERT_EQ(notify.cloths.size(), 1u);
    EXPECT_EQ(notify.cloths[0]->get_group(), 5);
    EXPECT_EQ(notify.cloths[0]->get_number_of_particles(), 4u);
    expect_near(notify.cloths[0]->get_world_bounds().min, cloth_bounds.min, 1e-4f, "cloth bounds");
    expect_near(notify.cloths[0]->get_world_bounds().max, cloth_bounds.max, 1e-4f, "cloth bounds");

    ASSERT_EQ(notify.joints.size(), 1u);
    phys::Joint& gate = *notify.joints[0];
    ASSERT_EQ(gate.get_type(), phys::NX_JOINT_REVOLUTE);
    phys::Actor* sides[2] = {nullptr, nullptr};
    gate.get_actors(&sides[0], &sides[1]);
    EXPECT_EQ(sides[0], crate);
    EXPECT_EQ(sides[1], nullptr);
    expect_near(gate.get_global_anchor(), gate_anchor, 1e-4f, "joint anchor");
    const auto& gate_desc = static_cast<const phys::RevoluteJointDesc&>(gate.desc());
    EXPECT_EQ(gate_desc.limit.high.value, 1.25f);
    EXPECT_EQ(gate_desc.motor.max_force, 40.0f);
    EXPECT_EQ(gate_desc.flags, uint32_t(phys::NX_RJF_LIMIT_ENABLED | phys::NX_RJF_MOTOR_ENABLED));
    float max_force = 0.0f;
    float max_torque = 0.0f;
    gate.get_breakable(max_force, max_torque);
    EXPECT_EQ(max_force, 500.0f);

    // The restored world steps, the crate held on the restored hinge and the
    // flag on its attached corner.
    run(2.0f);
    expect_near(gate.get_global_anchor(), gate_anchor, 0.05f, "joint anchor after steps");
    const phys::Bounds3 hanging = notify.cloths[0]->get_world_bounds();
    EXPECT_NEAR(hanging.max.y, cloth_bounds.max.y, 0.05f);
    EXPECT_LT(hanging.min.y, cloth_bounds.max.y - 0.5f);
}

TEST_F(PhysicsCollection, AnObjectThatCantBeMadeAgainLeavesNothingBehind) {
    add_box({0.0f, 1.0f, 0.0f}, 0.5f, 4, true, 3);
    phys::SceneDesc second;
    add_unmakeable_actor(*sdk->create_scene(second));
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> image = save_image();
    restart_sdk();

    phys::Collection* collection = phys::load_collection("savefile", image.data(), image.size());
    ASSERT_NE(collection, nullptr);
    RecordingNotify notify;
    EXPECT_FALSE(phys::instantiate_collection(*collection, *sdk, notify));
    phys::release_collection(collection);
    EXPECT_EQ(notify.calls, std::vector<std::string>{});
    EXPECT_EQ(sdk->get_nb_scenes(), 0u);
    EXPECT_EQ(sdk->get_nb_triangle_meshes(), 0u);
}

TEST_F(PhysicsCollection, ACheckTellsWhetherTheCollectionCanBeMadeAndLeavesNothingBehind) {
    build_scene();
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> good = save_image();
    add_unmakeable_actor(*scene);
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> unmakeable = save_image();
    restart_sdk();

    struct Case {
        const char* what;
        const std::vector<uint8_t>& image;
        bool makeable;
    };
    const Case cases[] = {{"the whole scene", good, true}, {"a dynamic mesh actor", unmakeable, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phys::Collection* collection = phys::load_collection("savefile", c.image.data(), c.image.size());
        ASSERT_NE(collection, nullptr);
        EXPECT_EQ(phys::check_collection(*collection, sdk), c.makeable);
        // Without an SDK only the cooked meshes are read, and they are sound.
        EXPECT_TRUE(phys::check_collection(*collection, nullptr));
        EXPECT_EQ(sdk->get_nb_scenes(), 0u);
        EXPECT_EQ(sdk->get_nb_triangle_meshes(), 0u);
        EXPECT_EQ(sdk->get_nb_cloth_meshes(), 0u);
        phys::release_collection(collection);
    }
}

TEST_F(PhysicsCollection, APoseWhoseRotationIsNoRotationIsRefused) {
    const phys::Vec3 where = {123.5f, 7.25f, -3.5f};
    ASSERT_NE(add_box(where, 0.5f, 4, false, 3), nullptr);
    const std::vector<uint8_t> image = save_image();
    std::vector<uint8_t> translation(12);
    std::memcpy(&translation[0], &where.x, 4);
    std::memcpy(&translation[4], &where.y, 4);
    std::memcpy(&translation[8], &where.z, 4);
    const auto found = std::search(image.begin(), image.end(), translation.begin(), translation.end());
    ASSERT_NE(found, image.end());
    // The rotation's nine values come before the translation.
    const size_t rotation = size_t(found - image.begin()) - 36;
    struct Case {
        const char* what;
        size_t value;
        float becomes;
    };
    const Case cases[] = {
        {"a row twice as long", 0, 2.0f},
        {"a huge value off the diagonal", 7, -1.5e26f},
        {"rows no longer orthogonal", 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = image;
        std::memcpy(&damaged[rotation + 4 * c.value], &c.becomes, 4);
        EXPECT_EQ(phys::load_collection("savefile", damaged.data(), damaged.size()), nullptr);
    }
    phys::Collection* whole = phys::load_collection("savefile", image.data(), image.size());
    EXPECT_NE(whole, nullptr);
    phys::release_collection(whole);
}

TEST_F(PhysicsCollection, AMaterialFarUpTheIndicesComesBackThereAlone) {
    // The gap below it is filled with stand-ins while the scene is made
    // again; they must go again, and filling must not rescan from the start.
    phys::MaterialDesc material;
    material.dynamic_friction = 0.25f;
    std::vector<phys::Material*> made;
    for (int32_t i = 0; i < 20000; ++i) made.push_back(scene->create_material(material));
    ASSERT_NE(made.back(), nullptr);
    const uint16_t far_index = made.back()->get_material_index();
    made.pop_back();
    for (phys::Material* each : made) scene->release_material(*each);
    ASSERT_EQ(scene->get_nb_materials(), 2u);
    const std::vector<uint8_t> image = save_image();
    restart_sdk();

    phys::Collection* collection = phys::load_collection("savefile", image.data(), image.size());
    ASSERT_NE(collection, nullptr);
    RecordingNotify notify;
    EXPECT_TRUE(phys::instantiate_collection(*collection, *sdk, notify));
    phys::release_collection(collection);
    ASSERT_EQ(notify.scenes.size(), 1u);
    phys::Scene& restored = *notify.scenes[0];
    EXPECT_EQ(restored.get_nb_materials(), 2u);
    phys::Material* far = restored.get_material_from_index(far_index);
    ASSERT_NE(far, nullptr);
    phys::MaterialDesc kept;
    far->save_to_desc(kept);
    EXPECT_EQ(kept.dynamic_friction, 0.25f);
    // The lowest free index is handed out first again.
    phys::Material* next = restored.create_material(material);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->get_material_index(), 1);
}

TEST_F(PhysicsCollection, ImageCutAnywhereIsRefused) {
    add_box({0.0f, 1.0f, 0.0f}, 0.5f, 4, true, 3);
    const std::vector<uint8_t> image = save_image();
    ASSERT_GT(image.size(), 8u);
    for (size_t size = 0; size < image.size(); ++size)
        EXPECT_EQ(phys::load_collection("savefile", image.data(), size), nullptr) << size;
    std::vector<uint8_t> longer = image;
    longer.push_back(0);
    EXPECT_EQ(phys::load_collection("savefile", longer.data(), longer.size()), nullptr);
    phys::Collection* whole = phys::load_collection("savefile", image.data(), image.size());
    EXPECT_NE(whole, nullptr);
    phys::release_collection(whole);
}

// The head of an image: magic, version, the id's length and text.
std::vector<uint8_t> image_head(uint32_t version, uint32_t id_length) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : {0x4c435850u, version, id_length})
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
    return bytes;
}

void put_u32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
}

TEST(PhysicsCollectionImage, CountsAndLengthsBeyondTheBytesAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"another version", image_head(2, 0)});
    cases.push_back({"id longer than the image", image_head(1, 0xfffffff0u)});
    Case meshes{"mesh count beyond the bytes", image_head(1, 0)};
    put_u32(meshes.bytes, 0x40000000u);
    cases.push_back(meshes);
    Case block{"mesh length beyond the bytes", image_head(1, 0)};
    put_u32(block.bytes, 1);
    put_u32(block.bytes, 1000);
    cases.push_back(block);
    Case scenes{"scene count beyond the bytes", image_head(1, 0)};
    for (uint32_t value : {0u, 0u, 0x10000000u, 0x21444e45u}) put_u32(scenes.bytes, value);
    cases.push_back(scenes);
    Case empty{"an empty image", image_head(1, 0)};
    for (uint32_t value : {0u, 0u, 0u, 0x21444e45u}) put_u32(empty.bytes, value);

    for (const Case& c : cases)
        EXPECT_EQ(phys::load_collection("savefile", c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    phys::Collection* collection = phys::load_collection("savefile", empty.bytes.data(), empty.bytes.size());
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(phys::collection_counts(*collection).scenes, 0u);
    phys::release_collection(collection);
}

// A mesh count is bounded by the smallest mesh record, 4 bytes, while a mesh
// takes more in memory: meshes are made as they are read.
TEST(PhysicsCollectionImage, MeshesClaimedByADamagedImageCostLittleBeforeItIsRefused) {
    constexpr uint32_t kFiller = 16 << 20;
    std::vector<uint8_t> bytes = image_head(1, 0);
    put_u32(bytes, kFiller / 4);
    bytes.resize(bytes.size() + kFiller, 0xFF);
    EXPECT_TRUE(runs_within_address_space(int64_t{48} << 20, [&bytes]() {
        return phys::load_collection("savefile", bytes.data(), bytes.size()) == nullptr;
    }));
}

}  // namespace
