/*
 * Checks how text parsed into the main store becomes render settings. Both readers write to the
 * one global render_settings(), where keys that are absent or empty leave the defaults in place.
 */
#include "core/render/frame/render_core_settings.h"

#include <gtest/gtest.h>

#include "support/main_store.h"

namespace {

class RenderCoreSettingsTest : public ::testing::Test {
protected:
    // The settings are global and outlive the test, so they go back to their defaults for the next
    // one.
    void TearDown() override { render_settings() = RenderSettings(); }

    MainStore store;
};

TEST_F(RenderCoreSettingsTest, RenderKeysOverrideDefaultsAndTheAlphaClipIsAFraction) {
    store.parse(
        "[render]\nHDR_bloom_downsample_power = 3\nHDR_bloom_bloor_offsetY = 2.5\n"
        "HDR_disable_bloom_blur = yes\nHDR_depth_alpha_clip = 51\nshadow_offset =\n");
    read_render_core_settings();
    const RenderCoreSettings& s = render_settings().core;
    EXPECT_EQ(s.hdr_bloom_downsample_power, 3);
    EXPECT_EQ(s.hdr_bloom_bloor_offset_y, 2.5f);
    EXPECT_TRUE(s.hdr_disable_bloom_blur);
    // 51 is read as a part of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(s.hdr_depth_alpha_clip, 0.2f);
    // Empty and missing values keep the defaults.
    EXPECT_EQ(s.shadow_offset, 0.007f);
    EXPECT_EQ(s.hdr_bloom_bloor_offset_x, 4.0f);
    EXPECT_EQ(s.dip_isolate_from, -1);
}

TEST_F(RenderCoreSettingsTest, ShadowSplitsComeFromTheScenesCategory) {
    store.parse(
        "[harbour_SP]\ns_PSSM_Cutscene_ZMax = 30\ns_PSSM_ThridPerson_Split2_Percent = 0.5\n"
        "s_PSSM_GroundHeight = -2\n[other_SP]\ns_PSSM_FirstPerson_ZMin = 7\n");
    // The scene's name picks the category "harbour_SP".
    load_scene_shadow_split_settings("harbour");
    const ShadowSplitSettings& s = render_settings().shadow_splits;
    EXPECT_EQ(s.cutscene.z_max, 30.0f);
    EXPECT_EQ(s.cutscene.split1_percent, 0.3f);
    EXPECT_EQ(s.third_person.split2_percent, 0.5f);
    EXPECT_EQ(s.third_person.z_min, 1.0f);
    EXPECT_EQ(s.first_person.split1_percent, 0.2f);
    // The 7 stands under the other scene's category, so the default of 0.1 remains.
    EXPECT_EQ(s.first_person.z_min, 0.1f);
    EXPECT_EQ(s.ground_height, -2.0f);

    // Another scene starts again from the defaults.
    load_scene_shadow_split_settings("other");
    // The 30 read for the first scene must not carry over: this one sets no such key.
    EXPECT_EQ(render_settings().shadow_splits.cutscene.z_max, 20.0f);
    EXPECT_EQ(render_settings().shadow_splits.first_person.z_min, 7.0f);
}

}  // namespace
