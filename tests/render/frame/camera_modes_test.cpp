#include "core/render/frame/camera_modes.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraModes, KindByModeFollowsTheTable) {
    const int32_t kinds[] = {2, 4, 4, 4, 6, 0, 1, 1, 2, 7, 8, 9, 5};
    for (int32_t mode = 0; mode < 13; ++mode) EXPECT_EQ(camera_kind_of_mode(mode), kinds[mode]) << mode;
    // While a camera stack plays the stack's own kind is taken.
    EXPECT_EQ(camera_kind_of_mode(kCameraStackMode), CAMERA_KIND_STACK);
    // A mode outside the table holds the pose.
    EXPECT_EQ(camera_kind_of_mode(-1), CAMERA_KIND_HOLD);
    EXPECT_EQ(camera_kind_of_mode(kCameraModeCount), CAMERA_KIND_HOLD);
}

}  // namespace
