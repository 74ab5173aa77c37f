/*
 * Checks get_model_facing_pose on a pose with known axes and on a model without a world pose,
 * where the call returns false and the caller's output keeps its old position.
 */
#include "core/character/camera_controllers.h"

#include <gtest/gtest.h>

#include "core/foundation/object_repository.h"
#include "support/test_objects.h"

namespace {

using CameraControllersTest = ObjectRepositoryFixture;

TEST_F(CameraControllersTest, FacingPoseIsTheWorldPoseTurnedAQuarterAboutItsYAxis) {
    TestObject model("hero");
    // Nine different axis values reveal where each output axis comes from: old z becomes x,
    // negated old x becomes z.
    model.world = std::make_unique<Matrix4x3>(Matrix4x3{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    Matrix4x3 facing = {};

    ASSERT_TRUE(get_model_facing_pose(model, facing));

    EXPECT_TRUE(vec3_equal(facing.x_axis, Vector3{7, 8, 9}));
    EXPECT_TRUE(vec3_equal(facing.y_axis, Vector3{4, 5, 6}));
    EXPECT_TRUE(vec3_equal(facing.z_axis, Vector3{-1, -2, -3}));
    EXPECT_TRUE(vec3_equal(facing.position, Vector3{10, 11, 12}));
}

TEST_F(CameraControllersTest, ModelWithoutAWorldPoseHasNoFacingPose) {
    TestObject model("hero");
    Matrix4x3 facing = {};
    facing.position = {5, 5, 5};

    EXPECT_FALSE(get_model_facing_pose(model, facing));
    EXPECT_EQ(facing.position.x, 5);
}

}  // namespace
