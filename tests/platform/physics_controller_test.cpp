#include <gtest/gtest.h>

#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;

class PhysicsControllerTest : public PhysicsLayerTest {
protected:
    void SetUp() override {
        PhysicsLayerTest::SetUp();
        manager = phys::create_controller_manager(&allocator);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        phys::release_controller_manager(manager);
        PhysicsLayerTest::TearDown();
    }

    phys::CapsuleController* add_capsule(const phys::ExtendedVec3& position, uint32_t user_data) {
        phys::CapsuleControllerDesc desc;
        desc.position = position;
        desc.radius = 0.3f;
        desc.height = 1.2f;
        desc.user_data = user_data;
        desc.interaction_flag = phys::NXIF_INTERACTION_USE_FILTER;
        return static_cast<phys::CapsuleController*>(manager->create_controller(scene, desc));
    }

    phys::ControllerManager* manager = nullptr;
};

TEST_F(PhysicsControllerTest, ControllersAreCreatedCountedPlacedAndResized) {
    phys::CapsuleController* capsule = add_capsule({1.0, 2.0, 3.0}, 0x01000005);
    ASSERT_NE(capsule, nullptr);
    phys::BoxControllerDesc box_desc;
    box_desc.position = {-4.0, 1.0, 0.0};
    box_desc.extents = {0.4f, 0.9f, 0.4f};
    auto* box = static_cast<phys::BoxController*>(manager->create_controller(scene, box_desc));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(manager->get_nb_controllers(), 2u);
    EXPECT_EQ(manager->get_controller(0), capsule);
    EXPECT_EQ(capsule->get_type(), phys::NX_CONTROLLER_CAPSULE);
    EXPECT_EQ(box->get_type(), phys::NX_CONTROLLER_BOX);
    EXPECT_EQ(capsule->get_user_data(), 0x01000005u);
    EXPECT_EQ(capsule->get_interaction(), phys::NXIF_INTERACTION_USE_FILTER);

    // Its actor carries the shape in the scene, where queries find it.
    phys::Actor* actor = capsule->get_actor();
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->get_nb_shapes(), 1u);
    actor->set_group(3);
    actor->get_shapes()[0]->set_group(3);
    phys::RaycastHit hit;
    EXPECT_EQ(
        scene->raycast_closest_shape({{1.0f, 10.0f, 3.0f}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit, 1u << 3),
        actor->get_shapes()[0]);
    EXPECT_NEAR(hit.distance, 10.0f - (2.0f + 0.6f + 0.3f), 1e-3f);

    ASSERT_TRUE(capsule->set_position({1.0, 5.0, 3.0}));
    EXPECT_DOUBLE_EQ(capsule->get_position().y, 5.0);
    EXPECT_DOUBLE_EQ(capsule->get_filtered_position().y, 5.0);
    EXPECT_NEAR(actor->get_global_position().y, 5.0f, 1e-5f);

    ASSERT_TRUE(capsule->set_height(2.0f));
    ASSERT_TRUE(capsule->set_radius(0.5f));
    EXPECT_FALSE(capsule->set_radius(0.0f));
    EXPECT_FLOAT_EQ(capsule->get_radius(), 0.5f);
    EXPECT_EQ(
        scene->raycast_closest_shape({{1.0f, 10.0f, 3.0f}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit, 1u << 3),
        actor->get_shapes()[0]);
    EXPECT_NEAR(hit.distance, 10.0f - (5.0f + 1.0f + 0.5f), 1e-3f);
    ASSERT_TRUE(box->set_extents({1.0f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(box->get_extents().x, 1.0f);

    manager->release_controller(*box);
    EXPECT_EQ(manager->get_nb_controllers(), 1u);
    manager->purge_controllers();
    EXPECT_EQ(manager->get_nb_controllers(), 0u);
    EXPECT_EQ(scene->raycast_closest_shape({{1.0f, 10.0f, 3.0f}, {0, -1, 0}}, phys::NX_ALL_SHAPES, hit),
              nullptr);
}

TEST_F(PhysicsControllerTest, DynamicBodiesMeetAControllerAsAnObstacle) {
    ASSERT_NE(add_capsule({0.0, 0.9, 0.0}, 1), nullptr);
    phys::Actor* box = add_box({0.0f, 3.0f, 0.0f}, 0.2f, 4, true);
    ASSERT_NE(box, nullptr);
    run(1.0f);
    // Capsule top at 0.9 + 0.6 + 0.3 = 1.8.
    EXPECT_NEAR(box->get_global_position().y, 2.0f, 0.1f);
}

TEST_F(PhysicsControllerTest, InvalidDescriptorsAndReleasedScenesLeaveNoController) {
    phys::CapsuleControllerDesc flat;
    flat.radius = 0.3f;
    flat.height = 0.0f;
    EXPECT_EQ(manager->create_controller(scene, flat), nullptr);
    phys::BoxControllerDesc box;
    EXPECT_EQ(manager->create_controller(nullptr, box), nullptr);
    EXPECT_EQ(output.errors.size(), 2u);
    ASSERT_NE(add_capsule({0.0, 1.0, 0.0}, 1), nullptr);
    // The scene's release takes its controllers out of the manager.
    sdk->release_scene(*scene);
    scene = nullptr;
    EXPECT_EQ(manager->get_nb_controllers(), 0u);
}

TEST_F(PhysicsControllerTest, ControllerCallsAreRecorded) {
    phys::CapsuleController* capsule = add_capsule({0.0, 1.0, 0.0}, 1);
    ASSERT_NE(capsule, nullptr);
    phys::ScopedCallLog log;
    manager->update_controllers();
    capsule->report_scene_changed();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"update_controllers 1", "controller_report_scene_changed 1"}));
}
