#pragma once

#include <string>

// Held for the developer; the sound system does not consult them.
struct SoundObjectSettings {
    std::string debug_sound_name;
    float max3d_footsteps_distance = 15.0f;
    float max3d_anim_sound_distance = 30.0f;
    float max3d_voice_distance = 30.0f;
};

// The sound device's settings ("sound") and the default volumes the user
// settings reset to ("setup-defaults").
struct SoundDeviceSettings {
    float atten_min_sound_distance = -2.0f;
    float atten_max_sound_distance = 100.0f;
    float atten_min_sound_value = 0.01f;
    float atten_max_sound_value = 1.0f;
    // The engine attenuates by distance itself.
    bool use_soft_3d_attenuation = true;
    // Seconds a released playback instance stays cached for duplication.
    float duplicate_thread_cache_time = 5.0f;
    bool disable_sound_device = false;
    float def_volume_efect = 0.6f;
    // Also the default of the looping ambient channel.
    float def_volume_ambient = 0.6f;
    float def_volume_voice = 0.7f;
    float def_volume_music = 0.4f;
    float def_volume_master = 0.8f;
};

// Everything the sound code reads from the configuration at start-up. Each
// reader fills its own member.
struct SoundSettings {
    SoundObjectSettings objects;
    SoundDeviceSettings device;
};

// The process-wide record.
SoundSettings& sound_settings();

void read_sound_object_settings();
void read_sound_settings();
