/*
 * Reads configuration text into the scene, sky and shadow settings and checks what comes out. A
 * test parses its text into main_, calls the read function of the group it is interested in, then
 * looks at the shared scene_settings() record or at sky_values(). Parsing has to come before
 * reading, since the read functions take what the store holds at that moment. Error messages are
 * picked up by log_.
 */
#include "core/scene/scene_settings.h"

#include <gtest/gtest.h>

#include "core/scene/sky_values.h"
#include "support/log_capture.h"
#include "support/main_store.h"

namespace {

class SceneSettingsTest : public ::testing::Test {
protected:
    // sky_values() is shared by the whole process, so it is reset on both sides of a test: no test
    // starts from, or leaves behind, another one's background colour.
    void SetUp() override { sky_values() = SkyValues(); }
    void TearDown() override { sky_values() = SkyValues(); }

    MainStore main_;
    LogCapture log_;
};

// The channels are bytes divided by 255, which floats rarely hold exactly, so they are compared
// with gtest's float tolerance.
void expect_background(float red, float green, float blue) {
    EXPECT_FLOAT_EQ(sky_values().background[0], red);
    EXPECT_FLOAT_EQ(sky_values().background[1], green);
    EXPECT_FLOAT_EQ(sky_values().background[2], blue);
}

}  // namespace

TEST_F(SceneSettingsTest, BackgroundColourDefaultsTo203050) {
    read_scene_settings();
    expect_background(0x20 / 255.0f, 0x30 / 255.0f, 0x50 / 255.0f);
}

TEST_F(SceneSettingsTest, BackgroundColourFromTheConfiguration) {
    // Three hexadecimal pairs: FF is 255 and gives 1.0, 80 is 128 and gives 128/255, 00 gives 0.
    main_.parse("[game]\ndefault_bg_color = FF8000\n");
    read_scene_settings();
    expect_background(1.0f, 128 / 255.0f, 0.0f);
}

TEST_F(SceneSettingsTest, BadBackgroundColourIsReportedAndLeavesTheColour) {
    main_.parse("[game]\ndefault_bg_color = 20305G\n");
    read_scene_settings();
    // White is what SetUp left in sky_values(). A refused value neither changes it nor puts the
    // default 203050 in its place.
    expect_background(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(log_.texts_with(kSeverityError),
              std::vector<std::string>{"Unexpected symbol [g] in color value string"});

    // A colour with its alpha is not the six digits the key takes.
    main_.parse("[game]\ndefault_bg_color = FF203050\n");
    read_scene_settings();
    expect_background(1.0f, 1.0f, 1.0f);
}

TEST_F(SceneSettingsTest, SettingsComeFromTheirCategories) {
    // The comma in "0,5" is a decimal separator and must read as 0.5, just as a point does. Sky
    // and shadow keys have read functions of their own, so three calls are needed after the parse.
    main_.parse(
        "[npc]\nnpc_randomizer_update_period = 0,5\n"
        "[camera]\ndof_maximum_focus_angle = 1.1\n"
        "[grid]\nrender_grid_obstacles_test = yes\n"
        "[sky]\nhSegments = 12\nradius = 100\n"
        "[shadow]\nshadow_texture_max_width = 512\nshadow_blur_disable = on\n");
    read_scene_settings();
    read_sky_settings();
    read_shadow_settings();
    const SceneSettings& s = scene_settings();
    EXPECT_EQ(s.general.npc_randomizer_update_period, 0.5f);
    EXPECT_TRUE(s.general.render_grid_obstacles_test);
    // This key is not in the text, so its default of 1.0 is expected; w_segments (20) and
    // dof_maximum_focus_aim_distance (20.0) below are checked the same way.
    EXPECT_EQ(s.general.grid_update_period, 1.0f);
    EXPECT_EQ(s.general.dof_maximum_focus_angle, 1.1f);
    EXPECT_EQ(s.general.dof_maximum_focus_aim_distance, 20.0f);
    EXPECT_EQ(s.sky.h_segments, 12);
    EXPECT_EQ(s.sky.w_segments, 20);
    EXPECT_EQ(s.sky.radius, 100.0f);
    EXPECT_EQ(s.shadow.shadow_texture_max_width, 512);
    EXPECT_TRUE(s.shadow.shadow_blur_disable);
}

TEST_F(SceneSettingsTest, EverySceneKeyIsReadFromItsOwnCategory) {
    struct Case {
        const char* category;
        const char* key;
        // A pointer to member ties each key to the field it must fill, so a key that lands in a
        // neighbouring field fails its own row.
        float SceneGeneralSettings::*field;
        float table_default;
    };
    const Case cases[] = {
        {"camera", "distance_to_enable_sf", &SceneGeneralSettings::distance_to_enable_sf, 1.3f},
        {"camera", "distance_to_enable_sf_with_orientation",
         &SceneGeneralSettings::distance_to_enable_sf_with_orientation, 2.5f},
        {"camera", "dot_value_to_enable_sf", &SceneGeneralSettings::dot_value_to_enable_sf, 0.8f},
        {"grid", "render_grid_obstacles_offset", &SceneGeneralSettings::render_grid_obstacles_offset, 0.01f},
        {"grid", "render_grid_obstacles_test_offset",
         &SceneGeneralSettings::render_grid_obstacles_test_offset, 0.005f},
        {"grid", "grid_update_period", &SceneGeneralSettings::grid_update_period, 1.0f},
        {"grid", "grid_validate_mult_offset", &SceneGeneralSettings::grid_validate_mult_offset, 1.5f},
        {"grid", "grid_collision_mult_offset", &SceneGeneralSettings::grid_collision_mult_offset, 1.5f},
        {"grid", "render_grid_obstacles_height", &SceneGeneralSettings::render_grid_obstacles_height, 1.8f},
        {"grid", "render_grid_validate_height", &SceneGeneralSettings::render_grid_validate_height, 1.5f},
        {"npc", "npc_randomizer_update_period", &SceneGeneralSettings::npc_randomizer_update_period, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A key without a value keeps the default; one of another category is not read.
        main_.parse(std::string("[") + c.category + "]\n" + c.key + " =\n[other]\n" + c.key + " = 9\n");
        read_scene_settings();
        EXPECT_EQ(scene_settings().general.*c.field, c.table_default);

        // 0.25 is none of the defaults in the table, so a key that is not read cannot pass, and it
        // is exact in binary, which lets EXPECT_EQ compare it. The 9 parsed above plays the same
        // part for a key taken from the wrong category.
        main_.parse(std::string("[") + c.category + "]\n" + c.key + " = 0,25\n");
        read_scene_settings();
        EXPECT_EQ(scene_settings().general.*c.field, 0.25f);
    }
    // is2d is a bool and does not fit the table of float members, so it is checked separately.
    main_.parse("[game]\nis2d = yes\n");
    read_scene_settings();
    EXPECT_TRUE(scene_settings().general.is2d);
}
