/*
 * Gives Lua scripts the player's settings as the class "GameSetup" and the global object "setup".
 * The settings functions are thin adapters: they read or change the working copy and convert
 * between stored values and what the options screens show, such as levels counted from 1 and
 * percentages. Edits stay pending there until a script calls apply or cancel, though gamma changes
 * and restored defaults are also pushed to the devices at once. The render device, the script
 * variable store and the package files supply the lists of resolutions and languages. At startup,
 * add_game_setup_script_registration queues register_setup, which looks up the settings object and
 * hands it to register_game_setup_script.
 */
#include <luabind/luabind.hpp>
#include <string>

#include "app/setup/game_setup.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_variable_store.h"
#include "platform/system/file.h"

namespace {

// Counted as scripts see it: levels 1 to 8 are stored as 0 to 7. set_frequency checks against this
// number and maxVFreq reports it, so a screen's range and the check agree.
constexpr int32_t kMaxFrequency = 8;
constexpr uint32_t kNarrowFov = VideoSettings::kDefaultFov;

// The reference points into the working copy, so assigning through it edits the pending settings
// in place and leaves the applied ones alone.
VideoSettings& video(GameSetup& setup) {
    return setup.working().video;
}

// The unused parameter is there so that luabind can bind the function as a method called on the
// object.
const char* setup_class(const GameSetup&) {
    return "GameSetup";
}

void init(GameSetup& setup) {
    setup.init();
}

// Bound to scripts as "default", a reserved word in C++, hence the different name here.
void restore_defaults(GameSetup& setup) {
    setup.capture_defaults();
}

// Shared by the default_* functions, each of which passes one part bit. The push to the devices is
// needed because filling the working copy alone would leave the old gamma and volumes in force
// until something else refreshed them.
void take_defaults(GameSetup& setup, uint32_t parts) {
    setup.take_defaults(setup.working(), parts);
    setup.apply_display();
}

void default_keys(GameSetup& setup) {
    take_defaults(setup, GameSetup::kPartKeys);
}

void default_video(GameSetup& setup) {
    take_defaults(setup, GameSetup::kPartVideo);
}

void default_sound(GameSetup& setup) {
    take_defaults(setup, GameSetup::kPartSound);
}

void default_game(GameSetup& setup) {
    take_defaults(setup, GameSetup::kPartUser);
}

// Returns nothing in spite of its name: it overwrites the working video settings through
// load_preset, where default_video goes through take_defaults instead.
void get_default_video(GameSetup& setup) {
    video(setup).load_preset();
    setup.apply_display();
}

// A 1920 by 1080 desktop gives "1920x1080". Without a render device the text keeps the same form
// with zeros, so a script can still split it.
std::string desktop_size(const GameSetup&) {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return "0x0";
    return std::to_string(device->desktop_width()) + "x" + std::to_string(device->desktop_height());
}

// The zero returned without a device also protects resolution_name, whose range check then refuses
// every index.
int32_t resolution_count(const GameSetup&) {
    RenderDevice* device = RenderDevice::instance();
    return device ? device->resolutions().count() : 0;
}

std::string resolution_name(const GameSetup& setup, int32_t index) {
    // Must come before the device is used below: with no device the count is 0, so any index fails
    // one of the two tests and the null pointer is not reached. With 20 modes, 1 to 20 pass and
    // read elements 0 to 19.
    if (index < 1 || index > resolution_count(setup)) return "INVALID_INDEX";
    const char* name = RenderDevice::instance()->resolutions()[index - 1].label.c_str();
    log_message("resolution %i = %s", index, name);
    return name;
}

int32_t resolution_index(GameSetup& setup) {
    return video(setup).get_resolution_index() + 1;
}

// Undoes the shift made by resolution_index, so the number a script used to fetch a name with
// VResName selects that same entry.
void set_resolution_index(GameSetup& setup, int32_t index) {
    video(setup).set_resolution_index(index - 1);
}

// A yes or no view of the bit depth: any stored value other than kBits32 reads as false.
bool depth_32(GameSetup& setup) {
    return video(setup).bits == VideoSettings::kBits32;
}

void set_depth_32(GameSetup& setup, bool on) {
    video(setup).bits = on ? VideoSettings::kBits32 : VideoSettings::kBits16;
}

// Counts just an exact kYes as on, while reflection counts anything but kNo as on. The two differ
// for a stored value that is neither.
bool depth_of_field(GameSetup& setup) {
    return video(setup).pp_depth == VideoSettings::kYes;
}

void set_depth_of_field(GameSetup& setup, bool on) {
    video(setup).pp_depth = on ? VideoSettings::kYes : VideoSettings::kNo;
}

// Any mode other than the default reads as on, but the setter writes kVSyncOne for on. Reading the
// state and writing it back can therefore replace another stored mode with kVSyncOne.
bool vsync(GameSetup& setup) {
    return video(setup).vsync != VideoSettings::kVSyncDefault;
}

void set_vsync(GameSetup& setup, bool on) {
    video(setup).vsync = on ? VideoSettings::kVSyncOne : VideoSettings::kVSyncDefault;
}

// The options screens show levels from 1; the records hold them from 0.
bool set_level(int32_t& field, int32_t value, int32_t last, const char* message) {
    // The check precedes the write, so a refused value leaves the field as it was. With last = 4,
    // values 1 to 4 are stored as 0 to 3, while 0 and 5 are logged. The message is passed as an
    // argument to "%s", so a percent sign in it would not be taken as a format.
    if (value < 1 || value > last) return log_error("%s", message);
    field = value - 1;
    return true;
}

int32_t aa(GameSetup& setup) {
    return video(setup).aa + 1;
}

bool set_aa(GameSetup& setup, int32_t value) {
    return set_level(video(setup).aa, value, 4, "Invalid aa index");
}

// The anisotropy level is kept in the record's texture field; texture quality has a field of its
// own, quality. Mixing them up would change the wrong option.
int32_t anisotropy(GameSetup& setup) {
    return video(setup).texture + 1;
}

bool set_anisotropy(GameSetup& setup, int32_t value) {
    return set_level(video(setup).texture, value, 3, "Invalid Aniso index");
}

// Maps the stored offset to a slider position with neutral in the middle: -0.5 reads as 0, 0.0 as
// 50 and 0.5 as 100. set_gamma is the exact inverse, so a change to one formula needs the matching
// change in the other.
float gamma(GameSetup& setup) {
    return video(setup).gamma * 100.0f + 50.0f;
}

// A slider value of 75 is stored as 0.75 - 0.5 = 0.25, which gamma turns back into 75.
void set_gamma(GameSetup& setup, float value) {
    video(setup).gamma = value / 100.0f - 0.5f;
    // Pushed at once so that the player sees the new gamma while still choosing, before the
    // settings are applied.
    setup.apply_display();
}

// The record's last word holds the monitor mode the options screen chose.
int32_t monitor_mode(GameSetup& setup) {
    return video(setup).reserved;
}

void set_monitor_mode(GameSetup& setup, int32_t mode) {
    video(setup).reserved = mode;
}

int32_t frequency(GameSetup& setup) {
    return video(setup).frequency + 1;
}

// The value is a level number, not a rate: 8 is stored as 7, and 9 is refused.
bool set_frequency(GameSetup& setup, int32_t value) {
    return set_level(video(setup).frequency, value, kMaxFrequency, "Invalid vfreq index");
}

int32_t max_frequency(const GameSetup&) {
    return kMaxFrequency;
}

bool window_mode(GameSetup& setup) {
    return video(setup).window_mode;
}

void set_window_mode(GameSetup& setup, bool on) {
    video(setup).window_mode = on;
}

bool default_graphics(GameSetup& setup) {
    return video(setup).default_graphics;
}

void set_default_graphics(GameSetup& setup, bool on) {
    video(setup).default_graphics = on;
}

// Scripts know two choices, 1 for the default field of view and 2 for the wide one. Any stored
// angle other than the default reports 2.
int32_t default_fov(GameSetup& setup) {
    return static_cast<uint32_t>(video(setup).fov) == kNarrowFov ? 1 : 2;
}

// Everything except 1 selects the wide angle, so no input is refused.
void set_default_fov(GameSetup& setup, int32_t value) {
    video(setup).fov = value == 1 ? VideoSettings::kDefaultFov : VideoSettings::kWideFov;
}

int32_t device_class(const GameSetup&) {
    RenderDevice* device = RenderDevice::instance();
    return device ? device->performance_index() : 0;
}

int32_t details(GameSetup& setup) {
    return video(setup).details + 1;
}

bool set_details(GameSetup& setup, int32_t value) {
    return set_level(video(setup).details, value, 3, "Invalid details index");
}

int32_t max_details(const GameSetup&) {
    RenderDevice* device = RenderDevice::instance();
    // The conditional applies to the whole && expression, so a missing device gives 2, the same as
    // an unrestricted one.
    return device && device->details_restricted() ? 1 : 2;
}

// Reads quality, not texture, which holds the anisotropy level.
int32_t texture_quality(GameSetup& setup) {
    return video(setup).quality + 1;
}

bool set_texture_quality(GameSetup& setup, int32_t value) {
    return set_level(video(setup).quality, value, 3, "Invalid texture quality index");
}

int32_t normal_maps(GameSetup& setup) {
    return video(setup).nmap + 1;
}

bool set_normal_maps(GameSetup& setup, int32_t value) {
    return set_level(video(setup).nmap, value, 3, "Invalid nmap quality index");
}

int32_t water(GameSetup& setup) {
    return video(setup).water + 1;
}

bool set_water(GameSetup& setup, int32_t value) {
    return set_level(video(setup).water, value, 3, "Invalid water quality index");
}

bool reflection(GameSetup& setup) {
    return video(setup).water_reflection != VideoSettings::kNo;
}

void set_reflection(GameSetup& setup, bool on) {
    video(setup).water_reflection = on ? VideoSettings::kYes : VideoSettings::kNo;
}

// Passed through without the shift by one used for levels: scripts compare and set it with
// ShadowEnable and ShadowDisable, which are the record's own kYes and kNo.
int32_t shadows(GameSetup& setup) {
    return video(setup).shadows;
}

void set_shadows(GameSetup& setup, int32_t value) {
    video(setup).shadows = value;
}

bool bloom(GameSetup& setup) {
    return video(setup).pp_bloom == VideoSettings::kYes;
}

void set_bloom(GameSetup& setup, bool on) {
    video(setup).pp_bloom = on ? VideoSettings::kYes : VideoSettings::kNo;
}

float volume(const GameSetup& setup, int32_t channel) {
    return setup.volume(channel);
}

bool set_volume(GameSetup& setup, int32_t channel, float value) {
    return setup.set_volume(channel, value);
}

// A sensitivity as a percentage; an unusable stored value becomes the lowest.
float sensitivity(float& stored) {
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // The repair is stored, so merely reading can change the working copy: a stored 0 becomes 0.01
    // and returns 1, while 0.5 is left alone and returns 50.
    if (!(stored > 0.0f)) stored = 0.01f;
    return stored * 100.0f;
}

// Limits the percentage before scaling it: 250 is stored as 1.0, and -3, 0 or NaN as 0.01. Small
// positive values pass unchanged, so 0.5 is stored as 0.005.
void set_sensitivity(float& stored, float value) {
    if (value >= 100.0f) value = 100.0f;
    if (!(value > 0.0f)) value = 1.0f;
    stored = value * 0.01f;
}

float mouse(GameSetup& setup) {
    return sensitivity(setup.working().mouse_sensitivity);
}

void set_mouse(GameSetup& setup, float value) {
    set_sensitivity(setup.working().mouse_sensitivity, value);
}

float camera(GameSetup& setup) {
    return sensitivity(setup.working().camera_sensitivity);
}

void set_camera(GameSetup& setup, float value) {
    set_sensitivity(setup.working().camera_sensitivity, value);
}

bool invert_x(GameSetup& setup) {
    return setup.working().invert_camera_x;
}

void set_invert_x(GameSetup& setup, bool on) {
    setup.working().invert_camera_x = on;
}

bool invert_y(GameSetup& setup) {
    return setup.working().invert_camera_y;
}

void set_invert_y(GameSetup& setup, bool on) {
    setup.working().invert_camera_y = on;
}

// The cursor choice is not a field of GameSettings: it is read from and written to a separate
// setting, so the working copy takes no part in it.
int32_t custom_cursor(const GameSetup&) {
    return custom_cursor_setting();
}

bool set_custom_cursor(GameSetup&, int32_t value) {
    set_custom_cursor_setting(value);
    return true;
}

bool subtitles(GameSetup& setup) {
    return setup.working().subtitles;
}

void set_subtitles(GameSetup& setup, bool on) {
    setup.working().subtitles = on;
}

int32_t crosshair(GameSetup& setup) {
    return setup.working().crosshair;
}

void set_crosshair(GameSetup& setup, int32_t index) {
    setup.working().crosshair = index;
}

// Truncated toward zero, held inside 32 bits.
int32_t crosshair_transparency(GameSetup& setup) {
    const float value = setup.working().crosshair_transparency;
    // Converting a float outside the int32_t range is undefined in C++, so such values return 0,
    // as does NaN, which fails both comparisons. Both limits are powers of two and exact as
    // floats; the largest int32_t is not. Inside the range, 2.9 becomes 2 and -2.9 becomes -2.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

void set_crosshair_transparency(GameSetup& setup, int32_t value) {
    setup.working().crosshair_transparency = static_cast<float>(value);
}

void set_difficulty(GameSetup& setup, int32_t level) {
    setup.working().difficulty = level;
}

int32_t difficulty(GameSetup& setup) {
    return setup.working().difficulty;
}

void set_input_type(GameSetup& setup, int32_t type) {
    setup.working().input_type = type;
}

int32_t input_type(GameSetup& setup) {
    return setup.working().input_type;
}

// A language goes into "setup.ini" as it is: only a text that reads back as
// itself, so that no text adds keys or categories to the player's settings.
bool writable_language(const char* key, const std::string& language) {
    // A null reason means that the text can be written under this key; otherwise it explains the
    // refusal and goes into the log.
    const char* reason = IniFile::unwritable(key, language);
    if (reason) return log_error("Can't set %s [%s]: %s", key, language.c_str(), reason);
    return true;
}

// A refused text leaves the previous language in place. The script gets no result, so the log is
// where a refusal shows.
void set_language(GameSetup& setup, const std::string& language) {
    if (writable_language("language", language)) setup.working().language = language;
}

std::string language(GameSetup& setup) {
    return setup.working().language;
}

void set_voices_language(GameSetup& setup, const std::string& language) {
    if (writable_language("voices_language", language)) setup.working().voices_language = language;
}

std::string voices_language(GameSetup& setup) {
    return setup.working().voices_language;
}

// The codes of the list variable whose package file lies under the run-time
// root, numbered from 1 in list order.
luabind::object available_languages(lua_State* state, const char* variable, const char* package_prefix) {
    // Created before any check so that each early return still hands the script a table, empty if
    // nothing was found, which it can loop over without a nil test.
    luabind::object table = luabind::newtable(state);
    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    if (!root) {
        log_error("\n\nCan't find script variable [%s.%s]", "globals", variable);
        return table;
    }
    ScriptVariable* list = root->find(variable);
    // A missing list is treated as having no languages and is not logged, unlike a missing
    // variable tree above.
    if (!list) return table;
    GamePaths* paths = GamePaths::instance();
    // With the prefix "sounds_" and the code "en", the file looked for is \000\sounds_en.pak below
    // the run-time root. Without a GamePaths object the root part is empty.
    const std::string folder = std::string(paths ? paths->get(GamePaths::kRuntimeRoot) : "") + "\\000\\";
    int32_t next = 1;
    for (int32_t i = 0; i < list->child_count(); ++i) {
        const std::string code = list->child(i).get_string();
        // The index advances just when a package is found, so the table has no gaps and Lua's
        // ipairs reaches each entry. If the list is en, de, fr and de has no package, the result
        // is 1 = en, 2 = fr.
        if (platform::file_exists(folder + package_prefix + code + ".pak")) table[next++] = code;
    }
    return table;
}

// Scripts call get_langs without arguments: luabind supplies the lua_State itself. Text packages
// carry the bare code as their name, voice packages the "sounds_" prefix.
luabind::object languages(const GameSetup&, lua_State* state) {
    return available_languages(state, "system.options.langs", "");
}

luabind::object voices_languages(const GameSetup&, lua_State* state) {
    return available_languages(state, "system.options.voices_langs", "sounds_");
}

bool apply(GameSetup& setup) {
    return setup.apply();
}

bool cancel(GameSetup& setup) {
    return setup.cancel();
}

// Looks up the settings object when the registry runs the callback, not when it is queued, so
// GameSetup has to exist by then. If it does not, neither the class nor "setup" is registered
// here.
void register_setup(lua_State* state) {
    GameSetup* setup = GameSetup::instance();
    if (!setup) {
        log_error("GameSetup: no settings object to register");
        return;
    }
    register_game_setup_script(state, *setup);
}

}  // namespace

void register_game_setup_script(lua_State* state, GameSetup& setup) {
    using luabind::value;
    // These names become plain globals and, through enum_ below, members of the class too, so
    // scripts can write either input_type_mouse or GameSetup.input_type_mouse. A new value has to
    // go into both places to keep the two forms equal.
    const struct {
        const char* name;
        int32_t value;
    } constants[] = {
        {"input_type_gamepad", kInputGamepad}, {"input_type_mouse", kInputMouse},
        {"difficulty_easy", kDifficultyEasy},  {"difficulty_hard", kDifficultyHard},
        {"ShadowEnable", VideoSettings::kYes}, {"ShadowDisable", VideoSettings::kNo},
    };
    for (const auto& constant : constants) luabind::globals(state)[constant.name] = constant.value;

    // The quoted names are what scripts call, so changing one breaks its callers. VDeph and GDeph
    // are second spellings bound to the same functions as VDepth and GDepth. Each function takes
    // the settings object first, which is what lets luabind bind a free function as a method.
    luabind::module(state)[luabind::class_<GameSetup>("GameSetup")
                               .enum_("INPUT_TYPE")[value("input_type_gamepad", kInputGamepad),
                                                    value("input_type_mouse", kInputMouse)]
                               .enum_("DIFFICULTY_LEVEL")[value("difficulty_easy", kDifficultyEasy),
                                                          value("difficulty_hard", kDifficultyHard)]
                               .enum_("SETUP_SHADOWS")[value("ShadowEnable", VideoSettings::kYes),
                                                       value("ShadowDisable", VideoSettings::kNo)]
                               .def("classof", &setup_class)
                               .def("init", &init)
                               .def("cancel", &cancel)
                               .def("default", &restore_defaults)
                               .def("default_keys", &default_keys)
                               .def("default_video", &default_video)
                               .def("get_default_video", &get_default_video)
                               .def("default_sound", &default_sound)
                               .def("default_game", &default_game)
                               .def("apply", &apply)
                               .def("VDeskSize", &desktop_size)
                               .def("VResCount", &resolution_count)
                               .def("VResName", &resolution_name)
                               .def("VResIndex", &resolution_index)
                               .def("setVResIndex", &set_resolution_index)
                               .def("VDepth", &depth_32)
                               .def("VDeph", &depth_32)
                               .def("setVDepth", &set_depth_32)
                               .def("setVDeph", &set_depth_32)
                               .def("GDepth", &depth_of_field)
                               .def("GDeph", &depth_of_field)
                               .def("setGDepth", &set_depth_of_field)
                               .def("setGDeph", &set_depth_of_field)
                               .def("VSync", &vsync)
                               .def("setVSync", &set_vsync)
                               .def("VAA", &aa)
                               .def("setVAA", &set_aa)
                               .def("VAniso", &anisotropy)
                               .def("setVAniso", &set_anisotropy)
                               .def("VGamma", &gamma)
                               .def("setVGamma", &set_gamma)
                               .def("getMonitorMode", &monitor_mode)
                               .def("setMonitorMode", &set_monitor_mode)
                               .def("VFreq", &frequency)
                               .def("setVFreq", &set_frequency)
                               .def("maxVFreq", &max_frequency)
                               .def("getWindowMode", &window_mode)
                               .def("setWindowMode", &set_window_mode)
                               .def("getDefaultGrafics", &default_graphics)
                               .def("setDefaultGrafics", &set_default_graphics)
                               .def("getDefaultFov", &default_fov)
                               .def("setDefaultFov", &set_default_fov)
                               .def("DeviceClass", &device_class)
                               .def("GDetails", &details)
                               .def("setGDetails", &set_details)
                               .def("maxGDetails", &max_details)
                               .def("GTexture", &texture_quality)
                               .def("setGTexture", &set_texture_quality)
                               .def("GNMap", &normal_maps)
                               .def("setGNMap", &set_normal_maps)
                               .def("GWater", &water)
                               .def("setGWater", &set_water)
                               .def("GReflection", &reflection)
                               .def("setGReflection", &set_reflection)
                               .def("GShadows", &shadows)
                               .def("setGShadows", &set_shadows)
                               .def("GBloom", &bloom)
                               .def("setGBloom", &set_bloom)
                               .def("volume", &volume)
                               .def("setVolume", &set_volume)
                               .def("mouse", &mouse)
                               .def("setMouse", &set_mouse)
                               .def("camera", &camera)
                               .def("setCamera", &set_camera)
                               .def("invertCamera_x", &invert_x)
                               .def("invertCamera_y", &invert_y)
                               .def("setInvertCamera_x", &set_invert_x)
                               .def("setInvertCamera_y", &set_invert_y)
                               .def("getCustomCursor", &custom_cursor)
                               .def("setCustomCursor", &set_custom_cursor)
                               .def("subtitles", &subtitles)
                               .def("setSubtitles", &set_subtitles)
                               .def("crosshair", &crosshair)
                               .def("setCrosshair", &set_crosshair)
                               .def("crosshairTransparency", &crosshair_transparency)
                               .def("setCrosshairTransparency", &set_crosshair_transparency)
                               .def("set_difficulty", &set_difficulty)
                               .def("get_difficulty", &difficulty)
                               .def("set_input_type", &set_input_type)
                               .def("get_input_type", &input_type)
                               .def("set_language", &set_language)
                               .def("get_language", &language)
                               .def("set_voices_language", &set_voices_language)
                               .def("get_voices_language", &voices_language)
                               .def("get_langs", &languages)
                               .def("get_voices_langs", &voices_languages)];
    // Comes after the class registration, since luabind can't pass an object of an unregistered
    // class to Lua. The global holds a plain pointer that Lua does not own, so the settings object
    // must outlive the scripts' use of it.
    luabind::globals(state)["setup"] = &setup;
}

// Binds nothing yet: it records the callback under kApiGameSetup for the registry to run with a
// Lua state.
void add_game_setup_script_registration() {
    add_script_api_registration(kApiGameSetup, &register_setup);
}
