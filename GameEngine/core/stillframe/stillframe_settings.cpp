#include "core/stillframe/stillframe_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

StillFrameSettings& stillframe_settings() {
    static ListedRecord<StillFrameSettings> settings;
    return settings.get();
}

void read_sf_helper_settings() {
    SfHelperSettings& s = stillframe_settings().sf_helper = SfHelperSettings();
    read_setting("tools", "sf_helper_bg_color2", s.sf_helper_bg_color2);
    read_setting("tools", "sf_helper_text_color2", s.sf_helper_text_color2);
    read_setting("tools", "sf_helper_bg_color", s.sf_helper_bg_color);
    read_setting("tools", "sf_helper_text_color", s.sf_helper_text_color);
    read_setting("tools", "sf_helper_bg_offset", s.sf_helper_bg_offset);
    read_setting("tools", "sf_helper_text_size", s.sf_helper_text_size);
    read_setting("tools", "sf_helper_borders", s.sf_helper_borders);
    read_setting("tools", "sf_helper_def_count", s.sf_helper_def_count);
}

void read_stillframe_settings() {
    StillFrameCoreSettings& s = stillframe_settings().stillframe = StillFrameCoreSettings();
    read_setting("debug", "debug_sf_name", s.debug_sf_name);
    read_setting("stillframe", "default_sf_gravitation.x", s.default_sf_gravitation[0]);
    read_setting("stillframe", "default_sf_gravitation.y", s.default_sf_gravitation[1]);
    read_setting("stillframe", "default_sf_gravitation.z", s.default_sf_gravitation[2]);
    read_setting("particle", "sf_particle_mask_update_period", s.sf_particle_mask_update_period);
    read_still_frame_settings();
    read_setting("stillframe", "actor_depth", s.actor_depth);
    read_setting("stillframe", "def_linear_dumping", s.def_linear_dumping);
    read_setting("stillframe", "def_angular_dumping", s.def_angular_dumping);
    read_setting("stillframe", "def_sleep_linear_velocity", s.def_sleep_linear_velocity);
    read_setting("stillframe", "def_sleep_angular_velocity", s.def_sleep_angular_velocity);
}

void read_still_frame_settings() {
    float& multiplier = stillframe_settings().stillframe.blur_offset_power_multiplier =
        StillFrameCoreSettings().blur_offset_power_multiplier;
    read_setting("stillframe", "blur_offset_power_multiplier", multiplier);
}

void read_console_settings() {
    ConsoleSettings& s = stillframe_settings().console = ConsoleSettings();
    read_setting("console", "font_size", s.font_size);
    read_setting("console", "font", s.font);
    read_setting("console", "bottom_line", s.bottom_line);
    read_setting("console", "console_bg", s.console_bg);
}
