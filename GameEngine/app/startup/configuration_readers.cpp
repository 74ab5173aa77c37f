/*
 * Runs the engine's start-up readers from one fixed table and supplies several of them itself.
 * Each row pairs a name with a plain function taking no arguments, so data passes between steps
 * only through shared objects: the settings store, the settings records, the paths table and the
 * user setup. Readers that need a singleton ask for it when they run and skip their work when it
 * is not installed. The language step near the end combines the registry, the settings and the
 * loaded user setup, and the last step rebuilds the debug flags word from nothing.
 */
#include "app/startup/configuration_readers.h"

#include "app/save/save_game.h"
#include "app/setup/game_setup.h"
#include "app/startup/game_options.h"
#include "core/animation/animation_settings.h"
#include "core/character/character_settings.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/singleton.h"
#include "core/model/model_settings.h"
#include "core/physics/physics_settings.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/texture_settings.h"
#include "core/scene/scene_settings.h"
#include "core/script/variable_settings.h"
#include "core/sound/sound_settings.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/registry.h"

namespace {

// The registry's language value is read into a buffer of this many bytes; a
// longer value does not fit and counts as unreadable.
constexpr size_t kRegistryValueBuffer = 2048;

// The table holds plain function pointers, which cannot call a method on an object, so this and
// the two GameSetup wrappers below find the instance at run time. Without a store the step does
// nothing and the following steps still run.
void read_forced_files() {
    if (IniFile* store = IniFile::instance()) store->read_forced_files();
}

// The render core's settings reader: its own keys, then the readers of the
// sky, rain and shadow, the water, the console and the render cache, whose
// owners sit above the render core.
void read_render_settings() {
    read_render_core_settings();
    read_sky_settings();
    read_rain_settings();
    read_shadow_settings();
    read_water_settings();
    read_console_settings();
    read_render_cache_settings();
}

// Kept apart from load_setup so that the table can place another reader between the two. The
// defaults have to go in first, or they would overwrite what load brought in.
void read_setup_defaults() {
    if (GameSetup* setup = GameSetup::instance()) setup->read_defaults();
}

void load_setup() {
    if (GameSetup* setup = GameSetup::instance()) setup->load();
}

// A row's position is its only ordering rule; nothing checks it. GameSetup::load has to stay above
// detect_language, which asks the setup for its two languages, and GameSetup::read_defaults above
// GameSetup::load.
const ConfigurationStep kSteps[] = {
    {"IniFile::read_forced_files", read_forced_files},
    {"read_simulation_settings", read_simulation_settings},
    {"read_companion_settings", read_companion_settings},
    {"read_ffp_light_settings", read_ffp_light_settings},
    {"read_scene_settings", read_scene_settings},
    {"RenderCore::read_settings", read_render_settings},
    {"read_model_settings", read_model_settings},
    {"read_light_debug_settings", read_light_debug_settings},
    {"read_animation_debug_settings", read_animation_debug_settings},
    {"read_particle_settings", read_particle_settings},
    {"read_sprite_debug_settings", read_sprite_debug_settings},
    {"read_texture_settings", read_texture_settings},
    {"read_sound_object_settings", read_sound_object_settings},
    {"read_camera_settings", read_camera_settings},
    {"read_camera_view_settings", read_camera_view_settings},
    {"read_gta_camera_settings", read_gta_camera_settings},
    {"read_sf_helper_settings", read_sf_helper_settings},
    {"read_model_action_settings", read_model_action_settings},
    {"read_character_settings", read_character_settings},
    {"read_boat_settings", read_boat_settings},
    {"read_area_debug_settings", read_area_debug_settings},
    {"read_game_options", read_game_options},
    {"read_physics_debug_settings", read_physics_debug_settings},
    {"read_mesh_settings", read_mesh_settings},
    {"read_sound_settings", read_sound_settings},
    {"read_companion_teleport_settings", read_companion_teleport_settings},
    {"read_pathfind_settings", read_pathfind_settings},
    {"read_character_controller_settings", read_character_controller_settings},
    {"GameSetup::read_defaults", read_setup_defaults},
    {"read_stillframe_settings", read_stillframe_settings},
    {"read_temp_vars_count", read_temp_vars_count},
    {"GameSetup::load", load_setup},
    {"detect_language", detect_language},
    {"read_debug_flags", read_debug_flags},
};

// One row of the flag table: a key of the "debug" section, the state used when the key is absent,
// and the bit it controls in the flags word.
struct DebugFlagKey {
    const char* key;
    bool default_value;
    DebugFlag bit;
};

const DebugFlagKey kDebugFlagKeys[] = {
    {"input_log", false, kDebugInputLog},
    {"resource_log", true, kDebugResourceLog},
    {"script_call_log", true, kDebugScriptCallLog},
    {"quest_log", true, kDebugQuestLog},
    {"enable_script_msg", true, kDebugEnableScriptMsg},
    {"enable_script_debug_msg", false, kDebugEnableScriptDebugMsg},
    {"enable_script_log_msg", true, kDebugEnableScriptLogMsg},
    {"character_animator_log", false, kDebugCharacterAnimatorLog},
    {"triggers_log", true, kDebugTriggersLog},
    {"camera_log", true, kDebugCameraLog},
    {"actions_log", true, kDebugActionsLog},
    {"controller_log", true, kDebugControllerLog},
    {"physics_log", false, kDebugPhysicsLog},
    {"sound_log", false, kDebugSoundLog},
    {"animation_event", false, kDebugAnimationEvent},
};

// Without a paths table the text is dropped silently, so the callers need no check of their own.
void set_path(int32_t slot, const char* text) {
    if (GamePaths* paths = GamePaths::instance()) paths->set(slot, text);
}

// The default is put into the text before the read, so an absent key leaves it standing and the
// caller cannot tell an absent key from one that spells out the default.
std::string game_text(const char* key, const char* default_text) {
    std::string text = default_text;
    read_setting("game", key, text);
    return text;
}

}  // namespace

// The record is built on the first call, so a caller does not depend on the order in which static
// objects are initialised.
SimulationSettings& simulation_settings() {
    static ListedRecord<SimulationSettings> settings;
    return settings.get();
}

// The count is worked out from the table's size, so a new row is included without further change.
// The pointer refers to static storage that the caller must not free.
const ConfigurationStep* engine_configuration_steps(int32_t& count) {
    count = static_cast<int32_t>(sizeof(kSteps) / sizeof(kSteps[0]));
    return kSteps;
}

void read_engine_configuration() {
    for (const ConfigurationStep& step : kSteps) step.run();
}

void read_simulation_settings() {
    // The assignment yields the field itself, so fps refers to the shared record and the read
    // below writes straight into it. Restoring the struct's default first keeps a value from an
    // earlier run from surviving when the key is gone.
    float& fps = simulation_settings().min_simulation_fps = SimulationSettings().min_simulation_fps;
    // The lower limit of 1 bounds the frame's time pieces to one second; the default of 20 gives
    // pieces of at most 0.05 seconds.
    read_setting("game", "min_simulation_fps", fps, 1.0f, kMaxSettingFps);
}

// "undefined" serves both as the default and as a value the file may contain, so both cases end in
// the same "pc". Other text is returned unchanged.
std::string get_platform_name() {
    std::string name = game_text("platform", "undefined");
    return name == "undefined" ? std::string("pc") : name;
}

// Later writes to the same slot win, so the order of the blocks is the order of precedence. With
// "de" in the registry, "fr" in the user setup and no voices language, the language slot goes from
// "de" to "fr" and the voices slot also gets "fr".
void detect_language() {
    const std::string registry_key = game_text("reglang", "");
    if (!registry_key.empty()) {
        // An unreadable key or value leaves the language as it is, silently.
        std::string language;
        if (platform::registry_read_string(registry_key, "lang", language) &&
            language.size() < kRegistryValueBuffer) {
            // The limit leaves room for a terminating zero: 2047 characters are accepted, 2048 are
            // not.
            set_path(GamePaths::kLanguage, language.c_str());
            log_system("Detected language selection from registry [%s]", language.c_str());
        }
    }

    const std::string debug_language = game_text("debug_lang", "");
    if (!debug_language.empty()) {
        // This has a slot of its own, so it neither replaces the registry's choice nor is replaced
        // by the user's.
        set_path(GamePaths::kDebugLanguage, debug_language.c_str());
        log_system("Detected debug language selection in configuration file [%s]", debug_language.c_str());
    }

    GameSetup* setup = GameSetup::instance();
    // A missing setup counts as an empty language, which leaves the slot as the registry step left
    // it.
    const std::string user_language = setup ? setup->language() : std::string();
    if (!user_language.empty()) {
        set_path(GamePaths::kLanguage, user_language.c_str());
        log_system("Detected language selection in configuration file [%s]", user_language.c_str());
    }

    std::string voices_language = setup ? setup->voices_language() : std::string();
    if (voices_language.empty()) {
        GamePaths* paths = GamePaths::instance();
        // Read back from the slot rather than from user_language, so the fallback also covers a
        // language that came from the registry or was there before. It must therefore stay below
        // both writes.
        voices_language = paths ? paths->get(GamePaths::kLanguage) : "";
    }
    set_path(GamePaths::kVoiceLanguage, voices_language.c_str());

    const std::string game_id = game_text("id", kDefaultGameId);
    if (SaveGame* save_game = SaveGame::instance()) save_game->set_game_id(game_id.c_str());

    set_path(GamePaths::kPlatformName, get_platform_name().c_str());
}

void read_debug_flags() {
    uint32_t& flags = debug_flags();
    // Starting from zero drops bits set earlier, including those that no row of the table covers.
    flags = 0;
    for (const DebugFlagKey& flag : kDebugFlagKeys) {
        // The row's default is the starting value: with no "debug" keys at all, input_log stays
        // off and resource_log comes on.
        bool on = flag.default_value;
        read_setting("debug", flag.key, on);
        if (on) {
            flags |= flag.bit;
            log_message("Enabled flag [%s] %s.", "debug", flag.key);
        } else {
            flags &= ~static_cast<uint32_t>(flag.bit);
        }
    }
    // The device's call records are for tests: off in the game unless asked for.
    bool record_calls = false;
    read_setting("debug", "record_device_calls", record_calls);
    // Called for both outcomes, so running the step again without the key turns recording off.
    platform::gfx_environment().recorder().set_enabled(record_calls);
    if (record_calls) log_message("Enabled flag [%s] %s.", "debug", "record_device_calls");
}
