/*
 * Keeps the player's settings in two copies, applied_ for what is in force and working_ for what
 * is being edited, and moves them between the ini store, the devices and scripts. read_defaults
 * fills defaults_, which load lays down before reading the file over it, so it has to run first.
 * Edits go to working_; apply compares the two copies, pushes the values to the devices, makes
 * working_ the applied copy and saves it. cancel goes the other way and then runs the same apply.
 * Values read from the file are held to fixed ranges where they have one.
 */
#include "app/setup/game_setup.h"

#include "app/startup/game_core.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/input/input_core.h"
#include "core/input/virtual_input.h"
#include "core/render/device/render_device.h"
#include "core/sound/sound_settings.h"

namespace {

constexpr const char* kDefaults = "setup-defaults";
constexpr float kMaxSensitivity = 10.0f;
constexpr int32_t kMaxCrosshair = 255;
constexpr float kMaxCrosshairSize = 10.0f;

// Channel keys of the category "sound", in the record's order.
const char* const kChannelKeys[SoundVolumeSettings::kChannelCount] = {"effect", "voice", "ambient",
                                                                      "ambient_loop", "music"};
// The position in these lists is the stored value: an input type of 1 is written as GAMEPAD and
// read back as 1. Reordering the names would change the meaning of saved values.
const char* const kInputTypeNames[] = {"NONE", "GAMEPAD", "MOUSE"};
const char* const kDifficultyNames[] = {"NONE", "EASY", "HARD"};
constexpr int32_t kNameCount = 3;

// The highest channel a script may name: 0 is the master volume.
constexpr int32_t kLastScriptChannel = SoundVolumeSettings::kChannelCount;

// The reference points into the store, so edits made through it change the store directly and need
// no copying back.
IniVariable& key(IniFile& store, const char* category, const char* name) {
    return store.get_category(category).get_variable(name, false);
}

void read_int(IniVariable& variable, int32_t& target) {
    // A key without a value leaves the target as it is, so the caller's earlier default stands.
    if (variable.value()) target = parse_int(variable.value());
}

void write_float(IniVariable& variable, float value) {
    // A locked variable keeps its value. Two decimals are kept, so 0.456 is stored as 0.46 and
    // reads back slightly changed.
    if (!variable.locked()) variable.set_formatted("%.02f", static_cast<double>(value));
}

void write_int(IniVariable& variable, int32_t value) {
    if (!variable.locked()) variable.set_formatted("%i", value);
}

const char* name_of(const char* const* names, int32_t index) {
    // An index outside the list falls back to the first name, so a bad value is written as NONE
    // and no memory past the list is read.
    return index >= 0 && index < kNameCount ? names[index] : names[0];
}

void refresh_sounds() {
    if (SoundDevice* sound = SoundDevice::instance()) sound->refresh_volumes();
}

// The main store's user settings file, written or read now rather than by the
// next frame.
void serve_store(bool save) {
    IniFile* store = IniFile::instance();
    if (!store) return;
    // Exactly one of the two requests is set, so apply_pending cannot both write the file and read
    // it back in the same call.
    store->set_save_pending(save);
    store->set_reload_pending(!save);
    store->apply_pending();
}

}  // namespace

void GameSetup::read_defaults() {
    // Reads the defaults themselves, which may come from settings; each value with a range passes
    // its limits here, the same ones read_settings uses for the player's file.
    read_setting(kDefaults, "mouse_sense", defaults_.mouse_sense, 0.0f, kMaxSensitivity);
    read_setting(kDefaults, "camera_sense", defaults_.camera_sense, 0.0f, kMaxSensitivity);
    read_setting(kDefaults, "invert_camera_x", defaults_.invert_camera_x);
    read_setting(kDefaults, "invert_camera_y", defaults_.invert_camera_y);
    read_setting(kDefaults, "show_subtitles", defaults_.show_subtitles);
    read_setting(kDefaults, "crosshair_index", defaults_.crosshair_index, 0, kMaxCrosshair);
    read_setting(kDefaults, "crosshair_alpha", defaults_.crosshair_alpha, 0.0f, 1.0f);
    read_setting(kDefaults, "crosshair_size", defaults_.crosshair_size, 0.0f, kMaxCrosshairSize);
    read_setting(kDefaults, "autorun", defaults_.autorun);
    read_setting("game", "default_language", defaults_.language);
    read_setting("game", "default_voices_language", defaults_.voices_language);
}

void GameSetup::capture_defaults() {
    // Changes the working copy alone. The applied copy still holds the earlier settings, so cancel
    // can go back to them until apply is called.
    take_defaults(working_, kAllParts);
    apply_display();
}

// The parts are bits and can be combined; a part that is not asked for keeps its values in the
// given settings.
void GameSetup::take_defaults(GameSettings& settings, uint32_t parts) {
    if (parts & kPartVideo) settings.video.load_preset();

    if (parts & kPartSound) {
        const SoundDeviceSettings& device = sound_settings().device;
        SoundVolumeSettings& sound = settings.sound;
        using Channel = SoundVolumeSettings::Channel;
        // Pairs each field with its new value so that one loop can store them all. Levels go to
        // full, while volumes come from the device settings; the looping ambient channel has no
        // default of its own and shares the ambient one.
        struct Store {
            float* target;
            float value;
        };
        // The looping ambient channel keeps its own level.
        const Store stores[] = {
            {&sound.channels[Channel::kEffect].level, 1.0f},
            {&sound.channels[Channel::kVoice].level, 1.0f},
            {&sound.channels[Channel::kAmbient].level, 1.0f},
            {&sound.channels[Channel::kMusic].level, 1.0f},
            {&sound.level, 1.0f},
            {&sound.channels[Channel::kEffect].volume, device.def_volume_efect},
            {&sound.channels[Channel::kVoice].volume, device.def_volume_voice},
            {&sound.channels[Channel::kAmbient].volume, device.def_volume_ambient},
            {&sound.channels[Channel::kAmbientLoop].volume, device.def_volume_ambient},
            {&sound.channels[Channel::kMusic].volume, device.def_volume_music},
            {&sound.master, device.def_volume_master},
        };
        for (const Store& store : stores) {
            *store.target = store.value;
            refresh_sounds();
        }
    }

    if (parts & kPartUser) {
        settings.mouse_sensitivity = defaults_.mouse_sense;
        settings.camera_sensitivity = defaults_.camera_sense;
        settings.invert_camera_x = defaults_.invert_camera_x;
        settings.invert_camera_y = defaults_.invert_camera_y;
        settings.subtitles = defaults_.show_subtitles;
        settings.crosshair = defaults_.crosshair_index;
        settings.crosshair_transparency = defaults_.crosshair_alpha;
        settings.crosshair_size = defaults_.crosshair_size;
        settings.autorun = defaults_.autorun;
        settings.input_type = kInputMouse;
        settings.difficulty = kDifficultyEasy;
        settings.language = defaults_.language;
        settings.voices_language = defaults_.voices_language;
    }
}

void GameSetup::load() {
    // While loading is blocked, both copies and the devices stay as they are.
    if (game_core().settings_load_blocked) return;
    // The defaults go in first, because read_settings changes just what the store supplies. A key
    // missing from the file therefore ends at its default, not at a value from an earlier load.
    take_defaults(applied_, kAllParts);
    // Rereads the file now, so that the values taken in the next step are those on disk.
    serve_store(false);
    read_settings(applied_);
    working_ = applied_;
    // The whole video mode is handed over here, whereas push_display later updates no more than
    // the gamma.
    if (RenderDevice* device = RenderDevice::instance()) device->current_mode() = applied_.video;
    if (SoundDevice* sound = SoundDevice::instance()) sound->volume_settings() = applied_.sound;
}

void GameSetup::keep_device_adapter() {
    RenderDevice* device = RenderDevice::instance();
    // Works in the opposite direction to load: when the device ended up on another adapter than
    // the settings name, the settings follow the device. Equal adapters need no file access.
    if (!device || device->current_mode().adapter == applied_.video.adapter) return;
    const int32_t used = device->current_mode().adapter;
    applied_.video.adapter = used;
    // Both copies change together, otherwise mark_video_changes would see a difference in adapter
    // and report a device change the player did not make.
    working_.video.adapter = used;
    IniFile* store = IniFile::instance();
    if (!store) return;
    IniVariable& key = store->get_category("video").get_variable("adapter", false);
    // A locked key keeps its text and the file is not saved, though both copies in memory already
    // hold the adapter in use.
    if (key.locked()) return;
    key.set_formatted("%i", used);
    serve_store(true);
}

void GameSetup::read_settings(GameSettings& settings) {
    IniFile* store = IniFile::instance();
    if (!store) return;
    settings.video.read_ini();

    SoundVolumeSettings& sound = settings.sound;
    // The present value is passed as the target and as the fallback, so a missing key keeps it.
    // The clamp comes after the read, so a file value of 1.5 ends as 1.
    key(*store, "sound", "master").get_float(sound.master, sound.master);
    clamp_setting("sound", "master", sound.master, 0.0f, 1.0f);
    for (int32_t i = 0; i < SoundVolumeSettings::kChannelCount; ++i) {
        float& volume = sound.channels[i].volume;
        key(*store, "sound", kChannelKeys[i]).get_float(volume, volume);
        clamp_setting("sound", kChannelKeys[i], volume, 0.0f, 1.0f);
    }
    sound.loaded = 1;

    key(*store, "sense", "mouse").get_float(settings.mouse_sensitivity, settings.mouse_sensitivity);
    clamp_setting("sense", "mouse", settings.mouse_sensitivity, 0.0f, kMaxSensitivity);
    key(*store, "sense", "camera").get_float(settings.camera_sensitivity, settings.camera_sensitivity);
    clamp_setting("sense", "camera", settings.camera_sensitivity, 0.0f, kMaxSensitivity);
    // The custom cursor is not part of GameSettings. It is fetched from its own accessor, read
    // over, clamped and put back, so it has no applied and working copies and cancel does not undo
    // it.
    int32_t custom_cursor = custom_cursor_setting();
    read_int(key(*store, "settings", "custom_cursor"), custom_cursor);
    clamp_setting("settings", "custom_cursor", custom_cursor, 0, 1);
    set_custom_cursor_setting(custom_cursor);

    key(*store, "camera", "invert_camera_x").get_bool(settings.invert_camera_x, settings.invert_camera_x);
    key(*store, "camera", "invert_camera_y").get_bool(settings.invert_camera_y, settings.invert_camera_y);
    key(*store, "game", "subtitles").get_bool(settings.subtitles, settings.subtitles);
    read_int(key(*store, "camera", "crosshair"), settings.crosshair);
    clamp_setting("camera", "crosshair", settings.crosshair, 0, kMaxCrosshair);
    key(*store, "camera", "crosshair_transparency")
        .get_float(settings.crosshair_transparency, settings.crosshair_transparency);
    clamp_setting("camera", "crosshair_transparency", settings.crosshair_transparency, 0.0f, 1.0f);
    key(*store, "camera", "crosshair_size").get_float(settings.crosshair_size, settings.crosshair_size);
    clamp_setting("camera", "crosshair_size", settings.crosshair_size, 0.0f, kMaxCrosshairSize);
    key(*store, "controls", "autorun").get_bool(settings.autorun, settings.autorun);
    // Text is matched against the name list, and the present value is the fallback here too.
    key(*store, "settings", "input_type")
        .get_enum(settings.input_type, settings.input_type, kInputTypeNames, kNameCount);
    key(*store, "settings", "difficulty")
        .get_enum(settings.difficulty, settings.difficulty, kDifficultyNames, kNameCount);

    // The file's "lang" and "voices_lang" only report the choice: the
    // languages always start from the defaults.
    settings.language = defaults_.language;
    settings.voices_language = defaults_.voices_language;
}

// Puts the settings into the store and marks it for saving, but does not write the file itself;
// apply calls serve_store for that.
void GameSetup::write_settings(const GameSettings& settings) {
    IniFile* store = IniFile::instance();
    if (!store) return;
    settings.video.write_ini();

    store->get_category("sound").set_comment("Set sound channels volumes in range 0..1");
    write_float(key(*store, "sound", "master"), settings.sound.master);
    for (int32_t i = 0; i < SoundVolumeSettings::kChannelCount; ++i)
        write_float(key(*store, "sound", kChannelKeys[i]), settings.sound.channels[i].volume);

    write_float(key(*store, "sense", "mouse"), settings.mouse_sensitivity);
    write_float(key(*store, "sense", "camera"), settings.camera_sensitivity);
    write_int(key(*store, "settings", "custom_cursor"), custom_cursor_setting());

    key(*store, "camera", "invert_camera_x").set_bool(settings.invert_camera_x);
    key(*store, "camera", "invert_camera_y").set_bool(settings.invert_camera_y);
    key(*store, "game", "subtitles").set_bool(settings.subtitles);
    write_int(key(*store, "camera", "crosshair"), settings.crosshair);
    write_float(key(*store, "camera", "crosshair_transparency"), settings.crosshair_transparency);
    write_float(key(*store, "camera", "crosshair_size"), settings.crosshair_size);
    key(*store, "controls", "autorun").set_bool(settings.autorun);

    IniVariable& input_type = key(*store, "settings", "input_type");
    input_type.set_string(name_of(kInputTypeNames, settings.input_type));
    input_type.set_comment("Mouse or gamepad");
    IniVariable& difficulty = key(*store, "settings", "difficulty");
    difficulty.set_string(name_of(kDifficultyNames, settings.difficulty));
    difficulty.set_comment("Level of difficulty");

    key(*store, "game", "lang").set_string(settings.language.c_str());
    key(*store, "game", "voices_lang").set_string(settings.voices_language.c_str());

    // A core installed in its place (tests) has no bindings to save.
    InputSystem::input_core_t& input = InputSystem::input_core();
    if (input.is_built()) input.input().save_custom_actions();
    // The save is requested and a waiting reload is dropped, since rereading the file now would
    // replace the values just set.
    store->set_save_pending(true);
    store->set_reload_pending(false);
}

bool GameSetup::apply() {
    const int32_t input_type = working_.input_type;
    // Has to run before applied_ takes over working_, because the result comes from comparing the
    // two. Afterwards they are equal and no change would be found.
    const bool no_restart = mark_video_changes();
    apply_volumes();
    apply_display_values();
    apply_display();

    working_.input_type = input_type;
    // When the input core refuses the type, the working copy returns to the one in force, so the
    // refused choice reaches neither applied_ nor the file.
    if (!InputSystem::input_core().set_input_type(input_type)) working_.input_type = applied_.input_type;

    applied_ = working_;
    write_settings(applied_);
    serve_store(true);
    // True when no video setting differed, false when at least one did.
    return no_restart;
}

// The chosen input type is kept through the undo; the other settings return to the applied values.
// Since the video settings of both copies are then equal, the apply at the end finds no video
// change and returns true, and it also saves the file again.
bool GameSetup::cancel() {
    const int32_t input_type = working_.input_type;
    working_ = applied_;
    push_display(working_);
    working_.input_type = input_type;
    return apply();
}

// Takes the video mode and volumes the devices already use as the starting point, without reading
// the file. Settings with no device behind them, such as sensitivity, keep their values.
void GameSetup::init() {
    if (RenderDevice* device = RenderDevice::instance()) applied_.video = device->current_mode();
    if (SoundDevice* sound = SoundDevice::instance()) applied_.sound = sound->volume_settings();
    working_ = applied_;
}

bool GameSetup::mark_video_changes() {
    const VideoSettings& was = applied_.video;
    const VideoSettings& now = working_.video;
    // These fields count as device changes. Gamma is in neither group, because push_display hands
    // it to the device directly.
    const bool device_change = was.width != now.width || was.height != now.height ||
                               was.adapter != now.adapter || was.window_mode != now.window_mode ||
                               was.bits != now.bits || was.aa != now.aa || was.details != now.details ||
                               was.vsync != now.vsync;
    // A device change is a video change too, so the second mark is set whenever the first one is.
    const bool video_change = device_change || was.nmap != now.nmap || was.quality != now.quality ||
                              was.water != now.water || was.water_reflection != now.water_reflection ||
                              was.shadows != now.shadows || was.pp_depth != now.pp_depth ||
                              was.pp_bloom != now.pp_bloom;
    uint32_t& marks = working_.change_marks;
    // Each mark is set or cleared and the other bits stay. If water alone differs, the video mark
    // is set, the device mark is cleared and the result is false.
    marks = device_change ? (marks | GameSettings::kDeviceChange) : (marks & ~GameSettings::kDeviceChange);
    marks = video_change ? (marks | GameSettings::kVideoChange) : (marks & ~GameSettings::kVideoChange);
    push_display(applied_);
    push_display(working_);
    return !device_change && !video_change;
}

// Of the video settings just the gamma is copied; size, adapter and the rest of the mode stay as
// the device has them. Sound settings are copied whole.
void GameSetup::push_display(const GameSettings& settings) {
    if (RenderDevice* device = RenderDevice::instance()) {
        device->current_mode().gamma = settings.video.gamma;
        // Rebuilds the gamma ramp from the gamma just set, with the filters.
        device->setup_texture_filters();
        device->update_postprocess_flag();
    }
    if (SoundDevice* sound = SoundDevice::instance()) sound->volume_settings() = settings.sound;
}

bool GameSetup::apply_display() {
    // The later push wins, so the devices end with the working values. In the reverse order edits
    // would be overwritten by the applied settings.
    push_display(applied_);
    push_display(working_);
    return true;
}

bool GameSetup::apply_display_values() {
    return apply_display();
}

bool GameSetup::apply_volumes() {
    // The volumes must reach the device before the sounds are refreshed, or the refresh would run
    // with the old ones.
    apply_display();
    refresh_sounds();
    return true;
}

float GameSetup::volume(int32_t channel) const {
    if (channel < 0 || channel > kLastScriptChannel) {
        log_error("Invalid sound channel index %i", channel);
        return 0.0f;
    }
    const SoundVolumeSettings& sound = working_.sound;
    // Channel 0 is the master and the others are shifted by one, so channel 1 is the first entry,
    // "effect". Fractions are given as percent: 0.5 returns 50.
    return (channel == 0 ? sound.master : sound.channels[channel - 1].volume) * 100.0f;
}

bool GameSetup::set_volume(int32_t channel, float value) {
    if (channel < 0 || channel > kLastScriptChannel)
        return log_error("Invalid channel index [%i], but range is 0..%i", channel, kLastScriptChannel);
    // Written as a negated test so that a value that is not a number is caught along with zero and
    // negatives. All of these become 1, stored as 0.01.
    if (!(value > 0.0f)) value = 1.0f;
    // Volumes are fractions of full: above 100 no louder change would be taken.
    if (value > 100.0f) value = 100.0f;
    const float volume = value * 0.01f;
    SoundVolumeSettings& sound = working_.sound;
    float& target = channel == 0 ? sound.master : sound.channels[channel - 1].volume;
    const float previous = target;
    target = volume;
    // The new volume is stored in any case, but the devices are updated just for steps above half
    // a percent. Going from 50 to 50.4 changes the fraction by 0.004 and skips the update; going
    // from 50 to 51 changes it by 0.01 and applies it.
    if (volume - previous > 0.005f || previous - volume > 0.005f) apply_volumes();
    return true;
}
