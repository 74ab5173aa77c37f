/*
 * Fills the process-wide record of still-frame and console settings from the configuration. Each
 * reader first puts its part of the record back to the defaults and then reads the keys over them,
 * so running a reader again does not carry over values from the run before. Numbers are read with
 * a permitted range, texts without one. The readers work on separate members, except that the
 * still-frame reader also runs the blur reader.
 */
#include "core/stillframe/stillframe_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

namespace {

// A text's scale over its font's own size.
constexpr float kMinFontSize = 0.1f;
constexpr float kMaxFontSize = 16.0f;
// Pixels of the screen's 2D space.
constexpr int32_t kMaxScreenPixels = 16384;
// The same limit for settings held as float; 16384 is a power of two, so the conversion is exact.
constexpr float kMaxScreenSetting = kMaxScreenPixels;
// Lines the input box's helper lists.
constexpr int32_t kMaxHelperLines = 256;
// The 2D physics' pull, in pixels a second squared.
constexpr float kMaxGravitation = 100000.0f;
// Half the thickness of a 2D body, in pixels.
constexpr float kMinActorDepth = 0.01f;

}  // namespace

// The record is built at the first call, so a reader can run before anything else has touched it.
StillFrameSettings& stillframe_settings() {
    static ListedRecord<StillFrameSettings> settings;
    return settings.get();
}

void read_sf_helper_settings() {
    // The assignment yields the member itself, so s refers to the shared record and not to the
    // temporary holding the defaults.
    SfHelperSettings& s = stillframe_settings().sf_helper = SfHelperSettings();
    read_setting("tools", "sf_helper_bg_color2", s.sf_helper_bg_color2);
    read_setting("tools", "sf_helper_text_color2", s.sf_helper_text_color2);
    read_setting("tools", "sf_helper_bg_color", s.sf_helper_bg_color);
    read_setting("tools", "sf_helper_text_color", s.sf_helper_text_color);
    read_setting("tools", "sf_helper_bg_offset", s.sf_helper_bg_offset, -kMaxScreenPixels, kMaxScreenPixels);
    read_setting("tools", "sf_helper_text_size", s.sf_helper_text_size, kMinFontSize, kMaxFontSize);
    read_setting("tools", "sf_helper_borders", s.sf_helper_borders, 0.0f, kMaxScreenSetting);
    read_setting("tools", "sf_helper_def_count", s.sf_helper_def_count, 0, kMaxHelperLines);
}

void read_stillframe_settings() {
    StillFrameCoreSettings& s = stillframe_settings().stillframe = StillFrameCoreSettings();
    read_setting("debug", "debug_sf_name", s.debug_sf_name);
    read_setting("stillframe", "default_sf_gravitation.x", s.default_sf_gravitation[0], -kMaxGravitation,
                 kMaxGravitation);
    read_setting("stillframe", "default_sf_gravitation.y", s.default_sf_gravitation[1], -kMaxGravitation,
                 kMaxGravitation);
    read_setting("stillframe", "default_sf_gravitation.z", s.default_sf_gravitation[2], -kMaxGravitation,
                 kMaxGravitation);
    read_setting("particle", "sf_particle_mask_update_period", s.sf_particle_mask_update_period, 0.0f,
                 kMaxSettingPeriod);
    // This has to come after the reset at the top, which also covers the blur multiplier; called
    // earlier, the value it read would be overwritten by the default.
    read_still_frame_settings();
    // The range starts above 0, unlike those of the damping and sleep settings below, because this
    // is a body's half thickness.
    read_setting("stillframe", "actor_depth", s.actor_depth, kMinActorDepth, kMaxSettingDistance);
    read_setting("stillframe", "def_linear_dumping", s.def_linear_dumping, 0.0f, 1.0f);
    read_setting("stillframe", "def_angular_dumping", s.def_angular_dumping, 0.0f, 1.0f);
    read_setting("stillframe", "def_sleep_linear_velocity", s.def_sleep_linear_velocity, 0.0f,
                 kMaxSettingDistance);
    read_setting("stillframe", "def_sleep_angular_velocity", s.def_sleep_angular_velocity, 0.0f,
                 kMaxSettingDistance);
}

void read_still_frame_settings() {
    // Only this one field goes back to its default, so the function can also run alone without
    // disturbing the other still-frame settings.
    float& multiplier = stillframe_settings().stillframe.blur_offset_power_multiplier =
        StillFrameCoreSettings().blur_offset_power_multiplier;
    read_setting("stillframe", "blur_offset_power_multiplier", multiplier, 0.0f, 100.0f);
}

void read_console_settings() {
    ConsoleSettings& s = stillframe_settings().console = ConsoleSettings();
    read_setting("console", "font_size", s.font_size, kMinFontSize, kMaxFontSize);
    read_setting("console", "font", s.font);
    read_setting("console", "bottom_line", s.bottom_line, 0.0f, kMaxScreenSetting);
    read_setting("console", "console_bg", s.console_bg);
}
