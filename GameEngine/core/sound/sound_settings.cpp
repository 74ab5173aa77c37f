/*
 * Fills one process-wide settings record from the configuration, in two independent halves. Each
 * reader first puts its own half back to the defaults and then goes through its settings, so it
 * can run again without leaving values of an earlier read. Neither reader touches the other's
 * half, so they can run in either order.
 */
#include "core/sound/sound_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

SoundSettings& sound_settings() {
    static ListedRecord<SoundSettings> settings;
    return settings.get();
}

void read_sound_object_settings() {
    // The assignment resets the member and yields a reference to it, so the reads below write
    // straight into the shared record and not into a copy.
    SoundObjectSettings& s = sound_settings().objects = SoundObjectSettings();
    read_setting("debug", "debug_sound_name", s.debug_sound_name);
    read_setting("sound", "max3d_footsteps_distance", s.max3d_footsteps_distance, 0.0f, kMaxSettingDistance);
    read_setting("sound", "max3d_anim_sound_distance", s.max3d_anim_sound_distance, 0.0f,
                 kMaxSettingDistance);
    read_setting("sound", "max3d_voice_distance", s.max3d_voice_distance, 0.0f, kMaxSettingDistance);
}

void read_sound_settings() {
    SoundDeviceSettings& s = sound_settings().device = SoundDeviceSettings();
    // The lower distance may go below zero, as its default of -2 does; the other ranges here start
    // at 0.
    read_setting("sound", "atten_min_sound_distance", s.atten_min_sound_distance, -kMaxSettingDistance,
                 kMaxSettingDistance);
    read_setting("sound", "atten_max_sound_distance", s.atten_max_sound_distance, 0.0f, kMaxSettingDistance);
    read_setting("sound", "atten_min_sound_value", s.atten_min_sound_value, 0.0f, 1.0f);
    read_setting("sound", "atten_max_sound_value", s.atten_max_sound_value, 0.0f, 1.0f);
    read_setting("sound", "use_soft_3d_attenuation", s.use_soft_3d_attenuation);
    read_setting("sound", "duplicate_thread_cache_time", s.duplicate_thread_cache_time, 0.0f,
                 kMaxSettingPeriod);
    read_setting("sound", "disable_sound_device", s.disable_sound_device);
    read_setting("setup-defaults", "def_volume_efect", s.def_volume_efect, 0.0f, 1.0f);
    read_setting("setup-defaults", "def_volume_ambient", s.def_volume_ambient, 0.0f, 1.0f);
    read_setting("setup-defaults", "def_volume_voice", s.def_volume_voice, 0.0f, 1.0f);
    read_setting("setup-defaults", "def_volume_music", s.def_volume_music, 0.0f, 1.0f);
    read_setting("setup-defaults", "def_volume_master", s.def_volume_master, 0.0f, 1.0f);
}
