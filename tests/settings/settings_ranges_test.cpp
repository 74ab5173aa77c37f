// The packed demo played by the built `game` with every numeric key of one
// settings category set to one far value at a time: whatever the files say,
// the game enters its room, draws it with shadows and effects and quits by
// itself, within a bounded memory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/demo_content.h"
#include "support/game_content.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Only a hang reaches it: the run itself takes a few seconds.
constexpr int kPatienceMs = 120000;
// In kilobytes: 2 * 1024 * 1024 = 2097152, which is 2 GiB. It catches a setting that sizes a
// buffer or a count without a limit.
constexpr long kMostResidentKb = 2L * 1024 * 1024;

// The room entered, it rains, and two seconds of game time later the game quits.
const char* const kScriptTail = R"(
local settings_case_tour = demo_enter_room
function demo_enter_room()
    settings_case_tour()
    log("Rain on: ", tostring(world:rain(true)))
    demo_after(2, "settings_case_over")
end
function settings_case_over()
    log("Settings case over")
    world:quitGame()
end
)";

// The numeric keys of one category, and the file beside the game that sets them.
struct Category {
    // Relative to the game's folder. Any file other than "user.ini" must already be there, because
    // write_settings() carries its old contents over.
    const char* file;
    // The section name without brackets. It also becomes part of the test's name, so two
    // categories must not share one.
    const char* name;
    // All of them get the same value in one run, so a failing case names the category and the
    // value, not the single key.
    std::vector<std::string> keys;
};

// Gives three keys for each name: "AmpX" becomes "AmpX.x", "AmpX.y" and "AmpX.z", in that order.
std::vector<std::string> with_axes(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    for (const std::string& name : names) {
        for (const char* axis : {".x", ".y", ".z"}) keys.push_back(name + axis);
    }
    return keys;
}

// One key of its own and five for each of three families, 1 + 3 * 5 = 16 in all, such as
// "s_PSSM_Cutscene_Split1_Percent".
std::vector<std::string> shadow_split_keys() {
    std::vector<std::string> keys = {"s_PSSM_GroundHeight"};
    for (const char* family : {"Cutscene", "FirstPerson", "ThridPerson"}) {
        for (const char* part : {"Split1_Percent", "Split2_Percent", "Split3_Percent", "ZMin", "ZMax"})
            keys.push_back(std::string("s_PSSM_") + family + "_" + part);
    }
    return keys;
}

// The table is built on the first call and then stays unchanged, so references into it remain
// valid and a position in it can stand for a category. Being local to the function, it does not
// depend on the order in which the program's globals are initialized.
const std::vector<Category>& categories() {
    static const std::vector<Category> table = {
        {"user.ini", "game", {"min_simulation_fps", "screenshot_width", "screenshot_height"}},
        {"user.ini", "sky", {"hSegments", "wSegments", "radius", "height", "eyeHeight", "noise"}},
        {"user.ini", "rain", {"rainmap_field_x", "rainmap_field_z", "rainmap_min_power"}},
        {"user.ini",
         "shadow",
         {"shadow_blur_offset", "shadow_texture_min_size", "shadow_texture_min_item",
          "shadow_texture_max_width", "shadow_texture_max_height", "shadow_soft_texture_max",
          "shadow_min_item_size1", "shadow_min_item_size2", "shadow_extra_offset"}},
        {"user.ini", "demo_room_SP", shadow_split_keys()},
        {"user.ini",
         "render",
         {"progress_max_fps",
          "shadow_offset",
          "HDR_BB_downscale_power",
          "HDR_bloom_downsample_power",
          "HDR_bloom_blur_Gaussian_Coeff",
          "HDR_bloom_bloor_offsetX",
          "HDR_bloom_bloor_offsetY",
          "HDR_depth_blur_Gaussian_Coeff",
          "HDR_depth_bloor_offsetX",
          "HDR_depth_bloor_offsetY",
          "HDR_depth_downscale_power",
          "HDR_shadow_blur_Gaussian_Coeff",
          "HDR_texelX_offset",
          "HDR_texelY_offset",
          "HDR_PoissonDOF_texelX_offset",
          "HDR_PoissonDOF_texelY_offset",
          "HDR_depth_alpha_clip",
          "dip_isolate_from",
          "dip_isolate_to",
          "alpha_sharp",
          "alpha_smooth",
          "alpha_mask",
          "texture_render_cache_time",
          "max_footsteps_particles_distance",
          "lightarea_test_shere_radius",
          "min_instances_per_group",
          "fill_color_diffuse_mult",
          "fixed_aspect_ratio",
          "lodLightsLimits[0]",
          "lodLightsLimits[1]",
          "lodLightsLimits[2]"}},
        {"user.ini",
         "render_ffp",
         {"max_ffp_model_lights",
          "ffp_animation_lod_update_period[0]",
          "ffp_animation_lod_update_period[1]",
          "ffp_animation_lod_update_period[2]",
          "ffp_water_wave_scale0",
          "ffp_water_wave_scale1",
          "ffp_water_wave_scale2",
          "ffp_water_wave_speedX0",
          "ffp_water_wave_speedY0",
          "ffp_water_wave_speedX1",
          "ffp_water_wave_speedY1",
          "ffp_water_wave_speedX2",
          "ffp_water_wave_speedY2",
          "ffp_water_wave_blend_speed",
          "ffp_water_wave_blend_amp",
          "ffp_water_wave_blend_base",
          "fpp_diffuse_mult",
          "ffp_light_radius_mult",
          "ffp_light_touch_radius_mult",
          "ffp_point_atten0",
          "ffp_point_atten1",
          "ffp_point_atten2"}},
        {"user.ini",
         "render-cache",
         {"render_cache_time[CacheRenderTime_MESH]", "render_cache_time[CacheRenderTime_SKY]"}},
        {"user.ini",
         "camera",
         {"fov",
          "camera_fov",
          "fly_max_speed",
          "fly_acceleration",
          "smooth_count",
          "smooth_delay",
          "smooth_step",
          "dead_zone_pixels_left",
          "dead_zone_pixels_right",
          "dead_zone_pixels_top",
          "dead_zone_pixels_bottom",
          "eye_offset_coeff",
          "eye_offset_min_range",
          "eye_offset_max_range",
          "rope_spring_coeff",
          "rope_length",
          "flyer_angle",
          "flyer_offset",
          "flyer_max_distance",
          "flyer_min_distance",
          "flyer_align_speed",
          "flyer_offset_coeff",
          "flyer_physics_offset",
          "clip_near",
          "clip_far",
          "dof_smooth_count",
          "dof_smooth_start",
          "dof_smooth_step",
          "dof_minimal_focus_distance",
          "dof_maximum_focus_distance",
          "dof_maximum_focus_aim_distance",
          "dof_maximum_focus_angle",
          "GTA_max_distance",
          "GTA_min_distance",
          "GTA_colision_period",
          "GTA_collision_offset",
          "distance_to_enable_sf",
          "distance_to_enable_sf_with_orientation",
          "dot_value_to_enable_sf",
          "crosshair",
          "crosshair_transparency",
          "crosshair_size"}},
        {"user.ini",
         "character",
         {"angular_stay", "angular_stay_run", "angular_walk", "angular_run", "distance_near",
          "distance_close", "distance_skip", "first_angle_precision", "pathfind_distance",
          "pathfind_companion_distance", "interest_distance", "hiding_distance", "restore_distance",
          "max_sinangle_companion", "distance_walk_companion_coeff", "distance_run_companion_coeff",
          "companion_update_period"}},
        {"user.ini",
         "companion",
         {"near_teleport_range", "closest_teleport_limit", "dead_teleport_limit", "time_dead_teleport_limit",
          "time_dead_teleport_value"}},
        {"user.ini",
         "boat",
         {"distance_close", "distance_near", "distance_skip", "first_angle_precision",
          "final_angle_precision", "stop_angle_precision", "boat_swim_angle_precision", "boat_swim_power",
          "boat_swim_near_power", "boat_stay_torque_power", "boat_swim_torque_power"}},
        {"user.ini",
         "pathfind",
         {"path_details", "path_weight_coeff", "path_weight_length", "path_lock_lookup", "path_eye_lookup",
          "path_head_lookup", "path_obtacles_lookup"}},
        {"user.ini", "npc", {"npc_randomizer_update_period"}},
        {"user.ini",
         "grid",
         {"render_grid_obstacles_offset", "render_grid_obstacles_test_offset", "grid_update_period",
          "grid_validate_mult_offset", "grid_collision_mult_offset", "render_grid_obstacles_height",
          "render_grid_validate_height"}},
        {"user.ini", "tracker",
         [] {
             // The function is called on the spot, since this list mixes names that have axes with
             // plain ones: 14 * 3 + 5 = 47 keys.
             std::vector<std::string> keys =
                 with_axes({"head_AmpX", "head_PhaseX", "head_AmpY", "head_PhaseY", "AmpX", "AmpY", "fAmpX",
                            "fAmpY", "PhaseX", "PhaseY", "fLimX", "fLimY", "fPhaseX", "fPhaseY"});
             for (const char* key : {"head_angle_limit", "eye_angle_limit", "min_hands_distance",
                                     "max_hands_distance", "tracker_reset_time"})
                 keys.push_back(key);
             return keys;
         }()},
        {"user.ini",
         "physics",
         {"chr_skin_width", "chr_step_height", "chr_min_step", "chr_teleport_step.x", "chr_teleport_step.y",
          "chr_teleport_step.z", "chr_slope_angle"}},
        {"user.ini", "controller", {"controller_skin_multiplier"}},
        {"user.ini",
         "sound",
         {"max3d_footsteps_distance", "max3d_anim_sound_distance", "max3d_voice_distance",
          "atten_min_sound_distance", "atten_max_sound_distance", "atten_min_sound_value",
          "atten_max_sound_value", "duplicate_thread_cache_time", "master", "effect", "voice", "ambient",
          "ambient_loop", "music"}},
        {"user.ini",
         "setup-defaults",
         {"def_volume_efect", "def_volume_ambient", "def_volume_voice", "def_volume_music",
          "def_volume_master", "mouse_sense", "camera_sense", "crosshair_index", "crosshair_alpha",
          "crosshair_size"}},
        {"user.ini",
         "particle",
         {"min_particle_aabb_size", "max_particle_layer_points_count", "bg_particle_simulation_fps",
          "sf_particle_mask_update_period"}},
        {"user.ini",
         "action",
         {"ranges[ModelActionItemData_max_range_3d]", "ranges[ModelActionItemData_min_range_3d]",
          "ranges[ModelActionItemData_min_range_2d]", "ranges[ModelActionItemData_max_range_2d]",
          "ranges[ModelActionItemData_min_size_2d]"}},
        {"user.ini", "input", {"cursor_sensibility", "scroll_sensibility"}},
        {"user.ini", "script", {"temp_vars_count"}},
        {"user.ini",
         "stillframe",
         {"default_sf_gravitation.x", "default_sf_gravitation.y", "default_sf_gravitation.z", "actor_depth",
          "def_linear_dumping", "def_angular_dumping", "def_sleep_linear_velocity",
          "def_sleep_angular_velocity", "blur_offset_power_multiplier"}},
        {"user.ini", "console", {"font_size", "bottom_line"}},
        {"user.ini",
         "tools",
         {"sf_helper_bg_offset", "sf_helper_text_size", "sf_helper_borders", "sf_helper_def_count"}},
        {"user.ini", "video", {"res_width", "res_height", "gamma", "adapter"}},
        {"user.ini", "sense", {"mouse", "camera"}},
        {"user.ini", "settings", {"custom_cursor"}},
        {"sf_surface.ini", "default", {"staticFriction", "dynamicFriction", "restitution"}},
    };
    return table;
}

// 0, -1, 1e8, 2^31 - 1, -2^31, 1e30 and nan, written as a file would hold them.
const char* const kValues[] = {
    "0", "-1", "100000000", "2147483647", "-2147483648", "1000000000000000000000000000000", "nan"};
// Taken from the array, so a new value joins the cases by itself. It also needs a name at the same
// place in case_name().
constexpr int kValueCount = static_cast<int>(sizeof(kValues) / sizeof(kValues[0]));

// Both members are positions, in categories() and in kValues. That keeps a case cheap to copy and
// lets its name and its printed form be looked up from the same two numbers.
struct Case {
    int category;
    int value;
};

// GoogleTest finds this overload by the type of its argument and prints, for example, "[rain] =
// nan" instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "[" << categories()[c.category].name << "] = " << kValues[c.value];
}

// Builds the last part of the test's name, which GoogleTest needs to be unique and made of
// letters, digits and underscores. "render-cache" with the value at index 6 becomes
// "render_cache_nan".
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = categories()[info.param.category].name;
    for (char& c : name) {
        // The cast matters because std::isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    // Runs parallel to kValues: same length, same order. The values themselves would not do as
    // names, since "-1" has a character that is not allowed.
    static const char* const kNames[] = {"zero", "minus_one", "1e8", "int_max", "int_min", "1e30", "nan"};
    return name + "_" + kNames[info.param.value];
}

// Every category with every value, the value changing fastest: 31 categories times 7 values make
// 217 cases, and so 217 runs of the game.
std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (int category = 0; category < static_cast<int>(categories().size()); ++category) {
        for (int value = 0; value < kValueCount; ++value) cases.push_back({category, value});
    }
    return cases;
}

// Every file of the folder, linked under the same name into `to`.
void link_tree(const fs::path& from, const fs::path& to) {
    // The top folder is made first because the iteration below yields what is inside `from` and
    // not `from` itself.
    fs::create_directories(to);
    // A folder is visited before its contents, so the place for a file exists by the time the file
    // is linked.
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        // The path below `from` is kept, so a file "a/b" ends up as "a/b" under `to`.
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else {
            // A hard link spares copying the packed demo for each case, but both names then share
            // one file. Writing through the link would change the packed original, and linking
            // fails if the two folders are on different file systems.
            fs::create_hard_link(entry.path(), target);
        }
    }
}

// The packed demo is shared by the suite through static members, while each case plays in a folder
// of its own that is filled with links to it.
class SettingsRange : public TempFolderTest, public ::testing::WithParamInterface<Case> {
protected:
    // The demo packed once for the whole program, with the script's tail.
    static void SetUpTestSuite() {
        // The folder lives in a static pointer, so it outlasts the single tests and is deleted in
        // TearDownTestSuite().
        packed_folder_ = std::make_unique<ScopedTempFolder>("settings-demo");
        const std::string source = packed_folder_->path() + "/source";
        const std::string content = packed_folder_->path() + "/demo";
        // The shader packages go into the packed content, so they are written only after packing
        // has succeeded. Either failure returns with packed_ still empty, and each case then
        // reports pack_error_.
        if (!pack_demo_content(source, content, with_muted_voices(kScriptTail), pack_error_) ||
            !write_demo_shader_packages(content, pack_error_))
            return;
        // Needed for packing alone; the cases link from the "demo" folder beside it.
        fs::remove_all(source);
        // These are copied as loose files beside the packed content. "sf_surface.ini" has to be
        // among them because one category adds its section to it.
        for (const char* file : {"game.ini", "console.ini", "sf_surface.ini"})
            fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + file, content + "/" + file);
        // The program lies in the same folder as its content, so link_tree() brings both into a
        // case's folder.
        fs::copy_file(GAME_PATH, content + "/game");
        // Set last: a path here means that the whole folder is ready.
        packed_ = content;
    }

    static void TearDownTestSuite() {
        // Emptied along with the folder, so that it never names a folder that is gone.
        packed_.clear();
        packed_folder_.reset();
    }

    // The case's settings file: the category's keys at the value, and the
    // shadows and both effects on.
    void write_settings(const std::string& game, const Category& category, const char* value) {
        // Appending creates the file when there is none and otherwise keeps what it holds.
        std::ofstream video(game + "/user.ini", std::ios::binary | std::ios::app);
        video << "[video]\nshadows = yes\npp_depth = yes\npp_bloom = yes\n";
        // Closed before the same file is opened again below, so that this section is on disk first
        // and the category's section follows it.
        video.close();
        const std::string file = game + "/" + category.file;
        std::string kept;
        // The comparison goes through std::string, so it compares the characters and not two
        // pointers.
        if (category.file != std::string("user.ini")) {
            std::ifstream in(file, std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // A linked file is shared with the other cases: a new one replaces it.
            fs::remove(file);
        }
        std::ofstream out(file, std::ios::binary | std::ios::app);
        // The old contents come first and the new section last. The line break before the bracket
        // keeps the section's name on its own line even if the old text ends without one.
        out << kept << "\n[" << category.name << "]\n";
        for (const std::string& key : category.keys) out << key << " = " << value << "\n";
    }

    static std::unique_ptr<ScopedTempFolder> packed_folder_;
    static std::string packed_;
    static std::string pack_error_;
    // SDL's dummy drivers let the game run without a display or a sound card. As members they are
    // set before the test's body starts the program and put back after it.
    ScopedEnvironment video_driver_{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio_driver_{"SDL_AUDIODRIVER", "dummy"};
    ScopedEnvironment stay_{"DEMO_STAY"};
};

std::unique_ptr<ScopedTempFolder> SettingsRange::packed_folder_;
std::string SettingsRange::packed_;
std::string SettingsRange::pack_error_;

TEST_P(SettingsRange, GameEntersTheRoomAndQuitsWithinBoundedMemory) {
    // Reports a failed packing here, with its reason, instead of letting the links fail on an
    // empty path.
    ASSERT_FALSE(packed_.empty()) << pack_error_;
    const Category& category = categories()[GetParam().category];
    const char* value = kValues[GetParam().value];
    const std::string game = os_path("game");
    link_tree(packed_, game);
    // Has to follow the linking: it replaces or extends files that must already be in the case's
    // folder.
    write_settings(game, category, value);

    RunningProgram run(game + "/game", {});
    ASSERT_TRUE(run.started());
    // Fatal for the test, because the result read below is that of a finished program.
    ASSERT_TRUE(run.wait(kPatienceMs)) << "[" << category.name << "] = " << value << ": the game did not end";
    const ProgramRun result = run.result();
    // The signal and the status are checked apart, so a crash can be told from a run that ended by
    // itself with an error.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(result.peak_resident_kb, kMostResidentKb);

    // Read from the case's own temporary folder, beside the game's, so it holds the log of this
    // run.
    const std::vector<std::string> log = read_log_texts(os_path("data/Bellcrane/Demo/log/game.log"));
    std::string missing;
    // A clean exit is not enough, as a game that gave up early could end with 0 too. The scene
    // must load, then the rain must start on entering the room, then the timed end must come, in
    // this order.
    EXPECT_TRUE(contains_in_order(
        log, {"Success load scene [demo_room]", "log():Rain on: true", "log():Settings case over"}, missing))
        << "[" << category.name << "] = " << value << ": missing " << missing;
}

// A case is listed as, for example,
// "EveryNumericKey/SettingsRange.GameEntersTheRoomAndQuitsWithinBoundedMemory/sky_int_max", which
// can be given to the test filter to run it alone.
INSTANTIATE_TEST_SUITE_P(EveryNumericKey, SettingsRange, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
