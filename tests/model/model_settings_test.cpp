/*
 * Feeds short INI texts to the model settings readers and compares the results with the expected
 * values, defaults and limits. The readers take their input from the main store and write to one
 * shared settings object, so a test first creates the guard that restores that object, then fills
 * a store, calls the reader and looks at the result.
 */
#include "core/model/model_settings.h"

#include <gtest/gtest.h>

#include "core/foundation/ini_file.h"
#include "support/main_store.h"
#include "support/scoped_model_settings.h"

TEST(ModelSettings, BackgroundParticleRateIsKeptAsAStepOfAtMostOneSecond) {
    ScopedModelSettings restored;
    struct Case {
        const char* value;
        float step;
    };
    // A rate becomes its reciprocal: 40 gives 1/40 = 0.025, while 0.5 would give 2 seconds and is
    // cut to 1. Text that is no number ends at the same 0.05 as an absent key.
    const Case cases[] = {{nullptr, 0.05f}, {"40", 0.025f}, {"0.5", 1.0f}, {"abc", 0.05f}};
    for (const Case& c : cases) {
        // A fresh store per case keeps the previous rate from answering for the absent one.
        MainStore main;
        if (c.value) main.parse(std::string("[particle]\nbg_particle_simulation_fps = ") + c.value + "\n");
        read_particle_settings();
        EXPECT_FLOAT_EQ(model_settings().particle.bg_particle_simulation_step, c.step)
            << (c.value ? c.value : "absent");
    }
}

TEST(ModelSettings, BracketedKeysAreReadByTheirFullNames) {
    ScopedModelSettings restored;
    MainStore main;
    main.parse(
        "[action]\nranges[ModelActionItemData_min_size_2d] = 48\n"
        "[render_ffp]\nffp_animation_lod_update_period[2] = 8\n"
        "[render-cache]\nenable_render_caching[CacheRenderTime_SKY] = no\n");
    read_model_action_settings();
    read_model_settings();
    read_render_cache_settings();
    const ModelSettings& s = model_settings();
    EXPECT_EQ(s.action.ranges[ModelActionItemData_min_size_2d], 48.0f);
    // Neighbours of the keys that were set must hold their defaults, which shows that the
    // bracketed part selects the entry.
    EXPECT_EQ(s.action.ranges[ModelActionItemData_max_range_3d], 0.0f);
    EXPECT_EQ(s.model.ffp_animation_lod_update_period[2], 8);
    EXPECT_EQ(s.model.ffp_animation_lod_update_period[1], 2);
    EXPECT_FALSE(s.render_cache.enable_render_caching[CacheRenderTime_SKY]);
    EXPECT_TRUE(s.render_cache.enable_render_caching[CacheRenderTime_MESH]);
}

TEST(ModelSettings, MissingRenderCacheKeysJoinTheStoreWithTheirDefaults) {
    ScopedModelSettings restored;
    MainStore main;
    // Reading from an empty store also writes to it: the defaults used become unlocked variables,
    // with the flags spelled YES.
    read_render_cache_settings();
    EXPECT_FLOAT_EQ(model_settings().render_cache.render_cache_time[CacheRenderTime_MESH], 30.0f);
    const struct {
        const char* key;
        const char* value;
    } expected[] = {{"render_cache_time[CacheRenderTime_MESH]", "30"},
                    {"enable_render_caching[CacheRenderTime_MESH]", "YES"},
                    {"render_cache_time[CacheRenderTime_SKY]", "30"},
                    {"enable_render_caching[CacheRenderTime_SKY]", "YES"}};
    for (const auto& e : expected) {
        const IniVariable* variable = main.find("render-cache", e.key);
        ASSERT_NE(variable, nullptr) << e.key;
        EXPECT_FALSE(variable->locked()) << e.key;
        ASSERT_NE(variable->value(), nullptr) << e.key;
        EXPECT_STREQ(variable->value(), e.value) << e.key;
    }
}

TEST(ModelSettings, AnimationUpdatePeriodsBelowOneFrameCountAsOne) {
    ScopedModelSettings restored;
    MainStore main;
    // Periods 0 and -3 are both raised to 1, while 6 passes unchanged.
    main.parse(
        "[render_ffp]\nffp_animation_lod_update_period[0] = 0\nffp_animation_lod_update_period[1] = -3\n"
        "ffp_animation_lod_update_period[2] = 6\n");
    read_model_settings();
    const int32_t* periods = model_settings().model.ffp_animation_lod_update_period;
    EXPECT_EQ(periods[0], 1);
    EXPECT_EQ(periods[1], 1);
    EXPECT_EQ(periods[2], 6);
}
