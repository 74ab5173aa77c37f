/*
 * Parses short configuration texts into a main store, runs the settings readers and checks what
 * they leave in the shared character and scene settings. Each case makes its own store and parses
 * before it calls a reader. The checks cover defaults, value types, counts held to a range with
 * their warnings, and two readers of the same keys agreeing.
 */
#include "core/character/character_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/character/camera/camera_auto.h"
#include "core/scene/scene_settings.h"
#include "support/log_capture.h"
#include "support/main_store.h"

namespace {

// Returns a copy, so the result no longer depends on the shared settings once the call is over.
std::vector<float> weights() {
    const DynamicArray<float>& table = character_settings().pathfind.path_weights;
    return std::vector<float>(table.begin(), table.end());
}

}  // namespace

// With no keys given there are five weights, each 0.9 times the one before: 1, 0.9, 0.81 and so
// on. The tolerance absorbs float rounding.
TEST(CharacterSettings, PathWeightsFollowTheDefaults) {
    MainStore main;
    read_pathfind_settings();
    std::vector<float> table = weights();
    const std::vector<float> expected = {1.0f, 0.9f, 0.81f, 0.729f, 0.6561f};
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_NEAR(table[i], expected[i], 1e-6f) << i;
}

TEST(CharacterSettings, PathWeightTableSizeIsLengthTimesDetails) {
    struct Case {
        const char* text;
        size_t count;
    };
    // The first case gives 2 * 3 = 6. In the second, length 0 is raised to 1 and the default
    // details give 5; in the third both keys are raised to 1, giving 1 * 1 = 1.
    const Case cases[] = {
        {"path_weight_length = 2\npath_details = 3\n", 6},
        // Below 1 counts as 1.
        {"path_weight_length = 0\n", 5},
        {"path_weight_length = -4\npath_details = 0\n", 1},
    };
    for (const Case& c : cases) {
        MainStore main;
        main.parse(std::string("[pathfind]\npath_weight_coeff = 0.5\n") + c.text);
        read_pathfind_settings();
        std::vector<float> table = weights();
        ASSERT_EQ(table.size(), c.count) << c.text;
        // A table of one has no second weight; in a longer one it is the coefficient itself.
        if (c.count > 1) {
            EXPECT_EQ(table[1], 0.5f);
        }
    }
}

TEST(CharacterSettings, HugePathWeightTableIsHeldByTheKeysRanges) {
    MainStore main;
    LogCapture log;
    main.parse("[pathfind]\npath_weight_length = 2000000000\npath_details = 2000000000\n");
    read_pathfind_settings();
    EXPECT_EQ(character_settings().pathfind.path_weights.count(), kMaxPathWeights);
    // One warning for each of the two keys; a value out of range is not an error.
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), 2u);
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST(CharacterSettings, CameraIntegersAndSwitchesKeepTheirTypes) {
    MainStore main;
    main.parse(
        "[camera]\nsmooth_count = 5\nflyer_physics_test = yes\ndof_smooth_count = 4.7\nclip_far = 1200\n");
    read_camera_settings();
    read_camera_view_settings();
    EXPECT_EQ(character_settings().camera.smooth_count, 5);
    EXPECT_TRUE(character_settings().camera.flyer_physics_test);
    // An integer key drops the fraction, so 4.7 reads as 4.
    EXPECT_EQ(character_settings().camera_view.dof_smooth_count, 4);
    EXPECT_EQ(character_settings().camera_view.clip_far, 1200.0f);
    // Not among the parsed keys, so it shows the default.
    EXPECT_EQ(character_settings().camera_view.clip_near, 0.15f);
}

// A count far beyond any smoother's use would ask for gigabytes of samples.
TEST(CharacterSettings, SmootherCountsAreHeldToTheirRangeWithOneWarningEach) {
    struct Case {
        const char* text;
        int32_t count;
        size_t warnings;
    };
    const Case cases[] = {
        {"smooth_count = 2147483647\n", kMaxSmoothCount, 1},
        {"smooth_count = 0\n", 1, 1},
        {"smooth_count = 256\n", 256, 0},
    };
    for (const Case& c : cases) {
        MainStore main;
        LogCapture log;
        main.parse(std::string("[camera]\n") + c.text);
        read_camera_settings();
        EXPECT_EQ(character_settings().camera.smooth_count, c.count) << c.text;
        EXPECT_EQ(log.texts_with(kSeverityWarning).size(), c.warnings) << c.text;
        // Built after the read, because the smoother takes its number of samples from the
        // settings.
        CameraAuto camera(nullptr);
        EXPECT_EQ(camera.position_smoother.samples.count(), c.count) << c.text;
    }
    MainStore main;
    LogCapture log;
    main.parse("[camera]\ndof_smooth_count = 2147483647\n");
    read_camera_view_settings();
    EXPECT_EQ(character_settings().camera_view.dof_smooth_count, kMaxSmoothCount);
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), 1u);
}

// The focus-target keys have two readers: the cameras' view and the scene's
// focus query must agree whether the keys are given or not.
TEST(CharacterSettings, TheSceneAndTheCamerasReadTheSameFocusTargetKeys) {
    const char* const texts[] = {
        "", "[camera]\ndof_maximum_focus_aim_distance = 7\ndof_maximum_focus_angle = 0.5\n"};
    for (const char* text : texts) {
        MainStore main;
        main.parse(text);
        read_camera_view_settings();
        read_scene_settings();
        const CameraViewSettings& view = character_settings().camera_view;
        const SceneGeneralSettings& scene = scene_settings().general;
        EXPECT_EQ(view.dof_maximum_focus_aim_distance, scene.dof_maximum_focus_aim_distance) << text;
        EXPECT_EQ(view.dof_maximum_focus_angle, scene.dof_maximum_focus_angle) << text;
    }
    // The settings outlive the last store. The value 7 proves the keys were really read, so the
    // two sides did not merely agree on their defaults.
    EXPECT_EQ(scene_settings().general.dof_maximum_focus_aim_distance, 7.0f);
}
