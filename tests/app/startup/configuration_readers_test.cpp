/*
 * Checks the start-up steps that read the configuration: their order, the keys each looks up,
 * which of those keys reach "setup.ini", and how values are converted and held in range.
 * `step_table()` is the expected picture, matched against the list from
 * `engine_configuration_steps()`. The readers take no store as an argument; they use the
 * `MainStore` in force, which is the newest one alive, so a test can declare a fresh store to hide
 * the fixture's `main_`. Some tests run a single reader, others the whole sequence through
 * `read_engine_configuration()`, where forced files, user settings and registry meet.
 */
#include "app/startup/configuration_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/setup/game_setup.h"
#include "app/startup/game_options.h"
#include "core/character/character_settings.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core_settings.h"
#include "core/scene/sky_values.h"
#include "core/sound/sound_settings.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/registry.h"
#include "support/content_folder.h"
#include "support/log_capture.h"
#include "support/main_store.h"

namespace {

// One expected start-up step. `step` must equal the name the engine gives the step, as both the
// order check and `run_step` match on that text.
struct StepKeys {
    const char* step;
    // "category:key" texts.
    std::vector<std::string> keys;
};

// The readers in their order, with the keys each looks up.
const std::vector<StepKeys>& step_table() {
    // Built on the first call and shared by all tests afterwards. Adding, removing or moving an
    // engine step means making the same change here, or the order test fails. Steps with an empty
    // key list are checked for their place alone. Keys with an index or a component, such as
    // `ffp_animation_lod_update_period[0]`, are looked up under that complete text.
    static const std::vector<StepKeys> table = {
        {"IniFile::read_forced_files", {}},
        {"read_simulation_settings", {"game:min_simulation_fps"}},
        {"read_companion_settings",
         {"character:max_sinangle_companion", "character:distance_walk_companion_coeff",
          "character:distance_run_companion_coeff", "character:companion_update_period"}},
        {"read_ffp_light_settings",
         {"render_ffp:fpp_diffuse_mult", "render_ffp:ffp_light_radius_mult",
          "render_ffp:ffp_light_touch_radius_mult", "render_ffp:ffp_point_atten0",
          "render_ffp:ffp_point_atten1", "render_ffp:ffp_point_atten2"}},
        {"read_scene_settings",
         {"game:is2d", "camera:distance_to_enable_sf", "camera:distance_to_enable_sf_with_orientation",
          "camera:dot_value_to_enable_sf", "grid:render_grid_obstacles_test",
          "grid:render_grid_obstacles_offset", "grid:render_grid_obstacles_test_offset",
          "grid:grid_update_period", "grid:grid_validate_mult_offset", "grid:grid_collision_mult_offset",
          "grid:render_grid_obstacles_height", "grid:render_grid_validate_height",
          "npc:npc_randomizer_update_period", "game:default_bg_color"}},
        {"RenderCore::read_settings",
         {"render:progress_max_fps",
          "render:shadow_offset",
          "render:HDR_disable_bloom_blur",
          "render:HDR_disable_depth_blur",
          "render:HDR_debug_downscale",
          "render:HDR_debug_bloom",
          "render:HDR_debug_depth",
          "render:HDR_debug_poisson",
          "render:HDR_disable_downscale",
          "render:HDR_BB_downscale_power",
          "render:HDR_bloom_downsample_power",
          "render:HDR_bloom_blur_Gaussian_Coeff",
          "render:HDR_bloom_bloor_offsetX",
          "render:HDR_bloom_bloor_offsetY",
          "render:HDR_depth_blur_Gaussian_Coeff",
          "render:HDR_depth_bloor_offsetX",
          "render:HDR_depth_bloor_offsetY",
          "render:HDR_depth_downscale_power",
          "render:HDR_shadow_blur_Gaussian_Coeff",
          "render:HDR_texelX_offset",
          "render:HDR_texelY_offset",
          "render:HDR_PoissonDOF_texelX_offset",
          "render:HDR_PoissonDOF_texelY_offset",
          "render:dip_isolate_from",
          "render:dip_isolate_to",
          "render:HDR_depth_alpha_clip",
          "render:alpha_sharp",
          "render:alpha_smooth",
          "render:alpha_mask",
          "debug:debug_shader_name",
          "sky:hSegments",
          "sky:wSegments",
          "sky:radius",
          "sky:height",
          "sky:eyeHeight",
          "sky:noise",
          "rain:rainmap_field_x",
          "rain:rainmap_field_z",
          "rain:rainmap_min_power",
          "shadow:shadow_blur_disable",
          "shadow:shadow_texture_max_width",
          "shadow:shadow_extra_offset",
          "render_ffp:ffp_water_wave_scale0",
          "render_ffp:ffp_water_wave_speedY2",
          "render_ffp:ffp_disable_water_lightpass",
          "console:font_size",
          "console:font",
          "console:bottom_line",
          "console:console_bg",
          "render-cache:render_cache_time[CacheRenderTime_MESH]",
          "render-cache:enable_render_caching[CacheRenderTime_MESH]",
          "render-cache:render_cache_time[CacheRenderTime_SKY]",
          "render-cache:enable_render_caching[CacheRenderTime_SKY]"}},
        {"read_model_settings",
         {"debug:debug_model_name", "render_ffp:max_ffp_model_lights", "render:enable_lod1_footsteps",
          "render:enable_lod1_sounds", "render:enable_lod1_particles", "render:enable_lod2_footsteps",
          "render:enable_lod2_sounds", "render:enable_lod2_particles",
          "render:max_footsteps_particles_distance", "render:lightarea_test_shere_radius",
          "render_ffp:enable_ffp_animation_lod_update", "render_ffp:ffp_animation_lod_update_period[0]",
          "render_ffp:ffp_animation_lod_update_period[1]", "render_ffp:ffp_animation_lod_update_period[2]"}},
        {"read_light_debug_settings", {"debug:debug_light_name", "render:fill_color_diffuse_mult"}},
        {"read_animation_debug_settings", {"debug:debug_animation_name", "debug:debug_bone_name"}},
        {"read_particle_settings",
         {"debug:debug_particle_name", "debug:disable_particle_update", "debug:disable_particle_render",
          "particle:min_particle_aabb_size", "particle:max_particle_layer_points_count",
          "particle:bg_particle_simulation_fps"}},
        {"read_sprite_debug_settings", {"debug:debug_sprite_name"}},
        {"read_texture_settings",
         {"debug:debug_texture_name", "render:enable_texture_caching", "render:texture_render_cache_time"}},
        {"read_sound_object_settings",
         {"debug:debug_sound_name", "sound:max3d_footsteps_distance", "sound:max3d_anim_sound_distance",
          "sound:max3d_voice_distance"}},
        {"read_camera_settings",
         {"camera:smooth_count",
          "camera:smooth_delay",
          "camera:smooth_step",
          "camera:dead_zone_pixels_left",
          "camera:dead_zone_pixels_right",
          "camera:dead_zone_pixels_top",
          "camera:dead_zone_pixels_bottom",
          "camera:eye_offset_coeff",
          "camera:eye_offset_min_range",
          "camera:eye_offset_max_range",
          "camera:rope_spring_coeff",
          "camera:rope_length",
          "camera:flyer_angle",
          "camera:flyer_offset",
          "camera:flyer_max_distance",
          "camera:flyer_min_distance",
          "camera:flyer_align_speed",
          "camera:flyer_offset_coeff",
          "camera:flyer_physics_test",
          "camera:flyer_physics_offset"}},
        {"read_camera_view_settings",
         {"camera:clip_near", "camera:clip_far", "camera:dof_smooth_count", "camera:dof_smooth_start",
          "camera:dof_smooth_step", "camera:dof_minimal_focus_distance", "camera:dof_maximum_focus_distance",
          "camera:dof_maximum_focus_aim_distance", "camera:dof_maximum_focus_angle",
          "render:fixed_aspect_ratio"}},
        {"read_gta_camera_settings",
         {"camera:GTA_max_distance", "camera:GTA_min_distance", "camera:GTA_colision_period",
          "camera:GTA_collision_offset"}},
        {"read_sf_helper_settings",
         {"tools:sf_helper_bg_color2", "tools:sf_helper_text_color2", "tools:sf_helper_bg_color",
          "tools:sf_helper_text_color", "tools:sf_helper_bg_offset", "tools:sf_helper_text_size",
          "tools:sf_helper_borders", "tools:sf_helper_def_count"}},
        {"read_model_action_settings",
         {"action:ray_invisible", "action:ranges[ModelActionItemData_max_range_3d]",
          "action:ranges[ModelActionItemData_min_range_3d]",
          "action:ranges[ModelActionItemData_min_range_2d]",
          "action:ranges[ModelActionItemData_max_range_2d]",
          "action:ranges[ModelActionItemData_min_size_2d]"}},
        {"read_character_settings",
         {"character:angular_stay", "character:angular_stay_run", "character:angular_walk",
          "character:angular_run", "character:distance_near", "character:distance_close",
          "character:distance_skip", "character:first_angle_precision", "character:pathfind_distance",
          "character:pathfind_companion_distance"}},
        {"read_boat_settings",
         {"boat:distance_close", "boat:distance_near", "boat:distance_skip", "boat:first_angle_precision",
          "boat:final_angle_precision", "boat:stop_angle_precision", "boat:boat_swim_angle_precision",
          "boat:boat_swim_power", "boat:boat_swim_near_power", "boat:boat_stay_torque_power",
          "boat:boat_swim_torque_power"}},
        {"read_area_debug_settings", {"debug:debug_area_name"}},
        {"read_game_options",
         {"game:start_quest", "game:publisher", "game:intro", "game:outro", "game:screenshot_width",
          "game:screenshot_height"}},
        {"read_physics_debug_settings",
         {"debug:debug_physics_model_name", "controller:controller_skin_multiplier"}},
        {"read_mesh_settings", {"render:min_instances_per_group"}},
        {"read_sound_settings",
         {"sound:atten_min_sound_distance", "sound:atten_max_sound_distance", "sound:atten_min_sound_value",
          "sound:atten_max_sound_value", "sound:use_soft_3d_attenuation", "sound:duplicate_thread_cache_time",
          "sound:disable_sound_device", "setup-defaults:def_volume_efect",
          "setup-defaults:def_volume_ambient", "setup-defaults:def_volume_voice",
          "setup-defaults:def_volume_music", "setup-defaults:def_volume_master"}},
        {"read_companion_teleport_settings",
         {"companion:near_teleport_range", "companion:closest_teleport_limit",
          "companion:dead_teleport_limit", "companion:time_dead_teleport_limit",
          "companion:time_dead_teleport_value"}},
        {"read_pathfind_settings",
         {"pathfind:path_details", "pathfind:path_weight_coeff", "pathfind:path_weight_length",
          "pathfind:path_lock_lookup", "pathfind:path_eye_lookup", "pathfind:path_head_lookup",
          "pathfind:path_obtacles_lookup", "pathfind:debug_disable_pathfind"}},
        {"read_character_controller_settings",
         {"physics:chr_skin_width", "physics:chr_step_height", "physics:chr_min_step",
          "physics:chr_teleport_step.x", "physics:chr_teleport_step.y", "physics:chr_teleport_step.z",
          "physics:chr_slope_angle"}},
        {"GameSetup::read_defaults", {"game:default_language", "game:default_voices_language"}},
        {"read_stillframe_settings",
         {"debug:debug_sf_name", "stillframe:default_sf_gravitation.x", "stillframe:default_sf_gravitation.y",
          "stillframe:default_sf_gravitation.z"}},
        {"read_temp_vars_count", {"script:temp_vars_count"}},
        {"GameSetup::load", {}},
        {"detect_language", {"game:reglang", "game:debug_lang", "game:id", "game:platform"}},
        {"read_debug_flags",
         {"debug:input_log", "debug:resource_log", "debug:script_call_log", "debug:quest_log",
          "debug:enable_script_msg", "debug:enable_script_debug_msg", "debug:enable_script_log_msg",
          "debug:character_animator_log", "debug:triggers_log", "debug:camera_log", "debug:actions_log",
          "debug:controller_log", "debug:physics_log", "debug:sound_log", "debug:animation_event",
          "debug:record_device_calls"}},
    };
    return table;
}

// Splits at the first colon: "grid:grid_update_period" gives "grid" and "grid_update_period".
// Without a colon `npos + 1` wraps to 0, so both outputs would be the whole text; the table
// entries therefore all carry one.
void split(const std::string& text, std::string& category, std::string& key) {
    size_t colon = text.find(':');
    category = text.substr(0, colon);
    key = text.substr(colon + 1);
}

// Gives each test a content folder, a main store, a log capture and installed setup and save-game
// objects. The readers work on process-wide state, so the fixture resets what it touches both
// before and after a test.
class ConfigurationReaders : public ContentFolderTest {
protected:
    void SetUp() override {
        ContentFolderTest::SetUp();
        // The folders for user data are placed under the test's own engine folder, which keeps
        // written settings out of the real user profile.
        paths().set(GamePaths::kAppDataFolder, engine_path("data").c_str());
        paths().set(GamePaths::kLocalFolderName, "Game");
        // Registry lookups are served from a "registry.ini" in this folder, so a test controls
        // them by writing that file.
        platform::set_registry_folder(engine_path());
        // The debug flags and sky values are globals that an earlier test in the same process may
        // have changed.
        debug_flags() = 0;
        sky_values() = SkyValues();
    }

    // Undoes the set-up in reverse: the redirected registry and the globals go back first, and the
    // base fixture, which owns the folder, comes last.
    void TearDown() override {
        platform::set_registry_folder("");
        debug_flags() = 0;
        sky_values() = SkyValues();
        ContentFolderTest::TearDown();
    }

    // Runs a single step by its engine name, without the steps that normally precede it, so a
    // caller has to supply whatever the reader needs in the store.
    void run_step(const std::string& name) {
        int32_t count = 0;
        const ConfigurationStep* steps = engine_configuration_steps(count);
        for (int32_t i = 0; i < count; ++i) {
            if (name == steps[i].name) return steps[i].run();
        }
        // An unknown name is a failure, so a misspelt step in the table cannot pass as a step that
        // did nothing.
        ADD_FAILURE() << "no step " << name;
    }

    // Returned as a string so that comparisons in the tests go by text and not by pointer.
    std::string slot(int32_t index) { return paths().get(index); }

    // Declared first among the members, so the store exists before the objects below are built and
    // is destroyed after them.
    MainStore main_;
    LogCapture log_;
    GameSetup setup_;
    SaveGame save_game_;

private:
    // These come after the objects they point to. Members are destroyed in reverse order, so the
    // installed pointers are withdrawn before the setup and the save game go away.
    ScopedInstance<GameSetup> installed_setup_{&setup_};
    ScopedInstance<SaveGame> installed_save_game_{&save_game_};
};

// Content for "registry.ini": the category is the path of a registry key and each entry below it
// is one of its values. Tests point to it with the `reglang` key of the [game] category.
const char* const kRegistry =
    "[SOFTWARE\\Maker\\Game]\r\n"
    "lang = de\r\n";

}  // namespace

// Later steps rely on earlier ones, such as the forced files being read before any reader asks for
// a key, and the setup being loaded before the language is chosen. Comparing the complete lists
// also catches added and missing steps.
TEST_F(ConfigurationReaders, StepsRunInTheirFixedOrder) {
    int32_t count = 0;
    const ConfigurationStep* steps = engine_configuration_steps(count);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(steps[i].name);
    std::vector<std::string> expected;
    for (const StepKeys& step : step_table()) expected.push_back(step.step);
    EXPECT_EQ(names, expected);
}

// The model, water and render-cache readers keep their keys in the user
// settings, but for the developer's debug keys; every other reader's key is
// created locked and never written.
bool kept_key(const std::string& step, const std::string& entry) {
    // With a start position of 0, `rfind` can match only at the front, which makes this a prefix
    // test.
    auto starts = [&entry](const char* prefix) { return entry.rfind(prefix, 0) == 0; };
    // Has to come before the step test: `read_model_settings` also looks up
    // debug:debug_model_name, which would otherwise count as kept.
    if (starts("debug:")) return false;
    // The prefixes pick single keys out of readers that otherwise lock theirs. For example
    // render_ffp:ffp_water_wave_scale0 is kept, while render_ffp:ffp_light_radius_mult is not.
    return step == "read_model_settings" || starts("render-cache:") || starts("render_ffp:ffp_water_wave") ||
           starts("render_ffp:ffp_disable_");
}

// A lookup creates the key in the store when it is absent, so the keys present after a step show
// what that step asked for.
TEST_F(ConfigurationReaders, EachStepLooksUpItsOwnKeys) {
    for (const StepKeys& step : step_table()) {
        // A new store for each step, so a key that is found was created by this step and not by
        // one that ran earlier.
        MainStore fresh;
        run_step(step.step);
        for (const std::string& entry : step.keys) {
            std::string category, key;
            split(entry, category, key);
            const IniVariable* variable = fresh.find(category, key);
            ASSERT_NE(variable, nullptr) << step.step << " " << entry;
            // A key is locked exactly when it is not meant for the user settings, so this flag and
            // the contents of the saved file follow from the same rule.
            EXPECT_EQ(variable->locked(), !kept_key(step.step, entry)) << step.step << " " << entry;
        }
    }
}

// Runs all readers on an empty store, saves it and reads the file into a second store. This checks
// the effect of the locks on the file, where the previous test checked the flags alone.
TEST_F(ConfigurationReaders, OnlyTheKeptKeysReachSetupIni) {
    read_engine_configuration();
    ASSERT_GT(main_.store().write(paths().get(GamePaths::kSetupIni)), -1);

    MainStore written;
    ASSERT_EQ(written.store().read(paths().get(GamePaths::kSetupIni), false), 1);
    for (const StepKeys& step : step_table()) {
        for (const std::string& entry : step.keys) {
            std::string category, key;
            split(entry, category, key);
            const IniVariable* variable = written.find(category, key);
            if (kept_key(step.step, entry)) {
                // A kept key must be written even though nobody set it, and with a value, so the
                // file shows the player what can be changed.
                ASSERT_NE(variable, nullptr) << entry;
                EXPECT_NE(variable->value(), nullptr) << entry;
            } else {
                EXPECT_EQ(variable, nullptr) << entry;
            }
        }
    }
}

// A "setup.ini" that an earlier run wrote with a debug key in it: the next
// save of the user settings leaves the whole debug category out and keeps
// the player's other keys.
TEST_F(ConfigurationReaders, SavedUserSettingsLeaveTheDebugCategoryOut) {
    const char* setup = paths().get(GamePaths::kSetupIni);
    {
        // The block ends the life of `earlier` before the readers run. While it exists it is the
        // store in force, and they would read from it instead of `main_`.
        MainStore earlier;
        // The false argument leaves these keys unlocked, as user settings are; locked keys would
        // not be written to the file that the test needs.
        earlier.parse(
            "[debug]\ndebug_model_name = pendle\ncamera_log = YES\n[render]\nenable_lod1_sounds = YES\n",
            false);
        ASSERT_GT(earlier.store().write(setup), -1);
    }
    // The file is read before the readers run, so its values are in the store when they look up
    // their keys, as in a second run of the game.
    ASSERT_EQ(main_.store().read(setup, false), 1);
    read_engine_configuration();
    // Takes the usual path of a save, where a change sets the mark and `apply_pending` then does
    // the writing, instead of calling `write` directly.
    main_.store().set_save_pending(true);
    main_.store().apply_pending();

    MainStore written;
    ASSERT_EQ(written.store().read(setup, false), 1);
    EXPECT_EQ(written.find("debug", "debug_model_name"), nullptr);
    EXPECT_EQ(written.find("debug", "camera_log"), nullptr);
    // The player's own key has to survive the same save, which shows that only the debug category
    // was left out.
    const IniVariable* sounds = written.find("render", "enable_lod1_sounds");
    ASSERT_NE(sounds, nullptr);
    EXPECT_STREQ(sounds->value(), "YES");
    // The store itself still answers the debug keys this run.
    const IniVariable* camera_log = main_.find("debug", "camera_log");
    ASSERT_NE(camera_log, nullptr);
    EXPECT_STREQ(camera_log->value(), "YES");
}

// Three sources give the screenshot width: 800 in the user settings, 640 in "game.ini" and 1024 in
// "user.ini". The last one wins. For `smooth_count` "user.ini" is silent, so the 7 of "game.ini"
// replaces the 9.
TEST_F(ConfigurationReaders, ReadersSeeTheForcedValuesOfGameIniAndUserIni) {
    // What "setup.ini" holds loses against the forced files, whatever the order.
    main_.parse("[camera]\nsmooth_count = 9\n[game]\nscreenshot_width = 800\n", false);
    write_file("game.ini",
               "[camera]\r\nsmooth_count = 7\r\n"
               "[game]\r\nscreenshot_width = 640\r\nmin_simulation_fps = 0.5\r\n"
               "[render]\r\nHDR_depth_alpha_clip = 255\r\n"
               "[setup-defaults]\r\ndef_volume_music = 0.9\r\n");
    // Repeats only the width, so the other values of "game.ini" must come through untouched.
    write_file("user.ini", "[game]\r\nscreenshot_width = 1024\r\n");

    read_engine_configuration();

    EXPECT_EQ(character_settings().camera.smooth_count, 7);
    EXPECT_EQ(game_options().screenshot_width, 1024);
    // No source names the height, so 240 is the reader's default.
    EXPECT_EQ(game_options().screenshot_height, 240);
    // The key is written on a scale of 0 to 255 and stored as a fraction, so 255 becomes 1.0.
    EXPECT_FLOAT_EQ(render_settings().core.hdr_depth_alpha_clip, 1.0f);
    EXPECT_FLOAT_EQ(sound_settings().device.def_volume_music, 0.9f);
    // The simulation step becomes 1 s.
    EXPECT_EQ(simulation_settings().min_simulation_fps, 1.0f);
}

// Numbers below 1 are raised to 1, including zero and negative ones. Text that holds no number is
// treated like a missing key and gives the default of 20, not the minimum.
TEST_F(ConfigurationReaders, MinimumSimulationRateIsAtLeastOne) {
    struct Case {
        const char* value;
        float fps;
    };
    const Case cases[] = {{nullptr, 20.0f}, {"30", 30.0f}, {"1", 1.0f},   {"0,5", 1.0f},
                          {"0", 1.0f},      {"-5", 1.0f},  {"abc", 20.0f}};
    for (const Case& c : cases) {
        // A new store for each row keeps the value of the row before from being found.
        MainStore fresh;
        // A null value leaves the key out altogether, which differs from a key with unusable text.
        if (c.value) fresh.parse(std::string("[game]\nmin_simulation_fps = ") + c.value + "\n");
        read_simulation_settings();
        EXPECT_EQ(simulation_settings().min_simulation_fps, c.fps) << (c.value ? c.value : "absent");
    }
}

// Both a missing key and the exact text "undefined" give "pc". The comparison minds the case, so
// "Undefined" is passed on as a name of its own.
TEST_F(ConfigurationReaders, PlatformNameIsPcWhenUndefined) {
    struct Case {
        const char* value;
        const char* name;
    };
    const Case cases[] = {{nullptr, "pc"}, {"undefined", "pc"}, {"Undefined", "Undefined"}, {"xbox", "xbox"}};
    for (const Case& c : cases) {
        MainStore fresh;
        if (c.value) fresh.parse(std::string("[game]\nplatform = ") + c.value + "\n");
        EXPECT_EQ(get_platform_name(), c.name) << (c.value ? c.value : "absent");
    }
}

// The `reglang` key holds the path of a registry key, and the `lang` value found there fills both
// the text and the voice slot. Only `detect_language` runs, so no user language is in play.
TEST_F(ConfigurationReaders, RegistryLanguageServesWhenTheUserSettingsHoldNone) {
    write_file("registry.ini", kRegistry);
    main_.parse("[game]\nreglang = SOFTWARE\\Maker\\Game\n");

    detect_language();

    EXPECT_EQ(slot(GamePaths::kLanguage), "de");
    EXPECT_EQ(slot(GamePaths::kVoiceLanguage), "de");
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"Detected language selection from registry [de]"});
}

// Both sources are reported in the log, but the configured "fr" is taken after the registry's "de"
// and replaces it in both slots. The complete sequence is needed here because
// `GameSetup::read_defaults` reads the language that `detect_language` then uses.
TEST_F(ConfigurationReaders, UserLanguageWinsOverTheRegistry) {
    write_file("registry.ini", kRegistry);
    write_file("game.ini", "[game]\r\nreglang = SOFTWARE\\Maker\\Game\r\ndefault_language = fr\r\n");

    read_engine_configuration();

    EXPECT_EQ(slot(GamePaths::kLanguage), "fr");
    EXPECT_EQ(slot(GamePaths::kVoiceLanguage), "fr");
    EXPECT_TRUE(log_.contains("Detected language selection from registry [de]"));
    EXPECT_TRUE(log_.contains("Detected language selection in configuration file [fr]"));
}

// With a voices language of its own, the voice slot no longer follows the text language: the slots
// end as "fr" and "en", and the registry's "de" is in neither.
TEST_F(ConfigurationReaders, UserVoicesLanguageKeepsItsOwnSlot) {
    write_file("registry.ini", kRegistry);
    write_file("game.ini",
               "[game]\r\nreglang = SOFTWARE\\Maker\\Game\r\ndefault_language = fr\r\n"
               "default_voices_language = en\r\n");

    read_engine_configuration();

    EXPECT_EQ(slot(GamePaths::kLanguage), "fr");
    EXPECT_EQ(slot(GamePaths::kVoiceLanguage), "en");
}

// Whatever goes wrong in the registry, the language stays at "en" and nothing is logged, since a
// missing entry is an ordinary case and not an error.
TEST_F(ConfigurationReaders, UnreadableRegistryLeavesTheLanguageSilently) {
    const std::string long_value(2048, 'a');
    struct Case {
        const char* label;
        std::string registry;  // empty: no file
    };
    // The row without a file must stay first. Later rows write "registry.ini" and nothing removes
    // it between rows, so each one replaces the file of the row before.
    const Case cases[] = {
        {"no file", ""},
        {"no key", "[SOFTWARE\\Maker\\Other]\nlang = de\n"},
        {"no value", "[SOFTWARE\\Maker\\Game]\nlanguage = de\n"},
        {"value too long", "[SOFTWARE\\Maker\\Game]\nlang = " + long_value + "\n"},
    };
    for (const Case& c : cases) {
        MainStore fresh;
        // A capture for each row, so that a message is blamed on the row that caused it.
        LogCapture log;
        if (!c.registry.empty()) write_file("registry.ini", c.registry);
        fresh.parse("[game]\nreglang = SOFTWARE\\Maker\\Game\n");
        detect_language();
        EXPECT_EQ(slot(GamePaths::kLanguage), "en") << c.label;
        EXPECT_TRUE(log.texts().empty()) << c.label;
    }
}

// One call passes three keys on to different places: the debug language and the platform go to
// path slots, and the id goes to the installed save game. Only the debug language is reported in
// the log.
TEST_F(ConfigurationReaders, DebugLanguageGameIdAndPlatformAreTaken) {
    main_.parse("[game]\ndebug_lang = uk\nid = mygame\nplatform = xbox\n");

    detect_language();

    EXPECT_EQ(slot(GamePaths::kDebugLanguage), "uk");
    EXPECT_EQ(save_game_.game_id(), "mygame");
    EXPECT_EQ(slot(GamePaths::kPlatformName), "xbox");
    EXPECT_EQ(log_.texts(),
              std::vector<std::string>{"Detected debug language selection in configuration file [uk]"});
}

TEST_F(ConfigurationReaders, WithoutGameKeysTheLanguageSlotsKeepTheirDefaults) {
    // The id and the platform slot start with values that are not the defaults, so "undefined" and
    // "pc" below must have been written by `detect_language`, not left over.
    save_game_.set_game_id("before");
    paths().set(GamePaths::kPlatformName, "");

    detect_language();

    EXPECT_EQ(slot(GamePaths::kLanguage), "en");
    EXPECT_EQ(slot(GamePaths::kVoiceLanguage), "en");
    EXPECT_EQ(slot(GamePaths::kDebugLanguage), "ru");
    EXPECT_EQ(save_game_.game_id(), "undefined");
    EXPECT_EQ(slot(GamePaths::kPlatformName), "pc");
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ConfigurationReaders, EmptyDebugCategoryEnablesTheDefaultFlags) {
    // All bits start set, so a flag that is off by default must be cleared actively. Merely adding
    // the enabled bits would leave the value unchanged and fail the last check.
    debug_flags() = 0xFFFFFFFFu;

    read_debug_flags();

    // The messages follow the order in which the keys are looked up. Flags that stay off, such as
    // input_log and sound_log, leave no line, so the nine lines match the nine bits checked below.
    const std::vector<std::string> expected = {
        "Enabled flag [debug] resource_log.",
        "Enabled flag [debug] script_call_log.",
        "Enabled flag [debug] quest_log.",
        "Enabled flag [debug] enable_script_msg.",
        "Enabled flag [debug] enable_script_log_msg.",
        "Enabled flag [debug] triggers_log.",
        "Enabled flag [debug] camera_log.",
        "Enabled flag [debug] actions_log.",
        "Enabled flag [debug] controller_log.",
    };
    EXPECT_EQ(log_.texts(), expected);
    EXPECT_EQ(debug_flags(), 0x1u | 0x2u | 0x4u | 0x8u | 0x10000u | 0x40u | 0x80u | 0x100u | 0x200u);
}

// Shows both directions: "no" and "0" switch off flags that are on by default, while "yes" and
// "on" switch on flags that are off. A key that is absent, like quest_log, keeps its default.
TEST_F(ConfigurationReaders, DebugKeysSwitchTheirBits) {
    main_.parse("[debug]\nresource_log = no\nsound_log = yes\nanimation_event = on\ncamera_log = 0\n");

    read_debug_flags();

    EXPECT_FALSE(debug_flag(kDebugResourceLog));
    EXPECT_FALSE(debug_flag(kDebugCameraLog));
    EXPECT_TRUE(debug_flag(kDebugSoundLog));
    EXPECT_TRUE(debug_flag(kDebugAnimationEvent));
    EXPECT_TRUE(debug_flag(kDebugQuestLog));
    EXPECT_FALSE(log_.contains("Enabled flag [debug] resource_log."));
    // animation_event is the last flag enabled here, because record_device_calls, the one key
    // after it, is not set.
    EXPECT_EQ(log_.texts().back(), "Enabled flag [debug] animation_event.");
}

// The game records no device calls unless the debug key asks, whatever the
// process did before.
TEST_F(ConfigurationReaders, DeviceCallRecordsAreOffUnlessTheDebugKeyAsks) {
    struct Case {
        const char* ini;
        bool on;
    };
    const Case cases[] = {
        {"", false},
        {"[debug]\nresource_log = no\n", false},
        {"[debug]\nrecord_device_calls = no\n", false},
        {"[debug]\nrecord_device_calls = yes\n", true},
        {"[debug]\nrecord_device_calls = on\n", true},
    };
    // Stands outside the loops, so the recorder lives through all rows and has to be put into a
    // known state before each read.
    platform::ScopedGfxEnvironment environment;
    for (const Case& c : cases) {
        // Starting from both states shows that the reader sets the recorder outright: it must
        // switch a running one off when the key is absent, not just switch it on when asked.
        for (bool before : {false, true}) {
            MainStore store;
            store.parse(c.ini);
            platform::gfx_environment().recorder().set_enabled(before);
            read_debug_flags();
            EXPECT_EQ(platform::gfx_environment().recorder().enabled(), c.on)
                << c.ini << " before " << before;
        }
    }
}

// The colour is six hexadecimal digits in the order red, green, blue, each pair divided by 255: 00
// gives 0.0, FF gives 1.0 and 80, which is 128, gives about 0.502.
TEST_F(ConfigurationReaders, BackgroundColourReachesTheSkyValues) {
    write_file("game.ini", "[game]\r\ndefault_bg_color = 00FF80\r\n");
    read_engine_configuration();
    EXPECT_FLOAT_EQ(sky_values().background[0], 0.0f);
    EXPECT_FLOAT_EQ(sky_values().background[1], 1.0f);
    EXPECT_FLOAT_EQ(sky_values().background[2], 128 / 255.0f);
}
