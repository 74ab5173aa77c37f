#pragma once

#include <cstdint>

// The sound channels; the values are bound in the script class "SoundManager".
enum SOUND_CHANNEL : int32_t {
    kSoundEffect = 0,
    kSoundVoice = 1,
    kSoundAmbient = 2,
    kSoundAmbientLoop = 3,
    kSoundMusic = 4,
    // Names the master volume only.
    kSoundMaster = 6,
};
constexpr int32_t kSoundChannelCount = 5;

// What a channel decides for its sounds and buffers.
struct SoundChannelInfo {
    const char* key_name;  // INI keys, automatic names, messages
    const char* folder;    // the package folder of its ".ogg" resources
    bool always_loops;
    bool opened_3d;  // its data opens as 3D (mono only)
    bool can_be_3d;  // its buffers may be 3D
    double ring_seconds;
};

// The channel's row; null outside 0..4.
const SoundChannelInfo* sound_channel_info(int32_t channel);
// The channel's key name; "" outside 0..4.
const char* sound_channel_key_name(int32_t channel);
// The package folder of the channel's sounds; "" outside 0..4.
const char* sound_channel_folder(int32_t channel);
inline bool is_sound_channel(int32_t channel) {
    return static_cast<uint32_t>(channel) < static_cast<uint32_t>(kSoundChannelCount);
}
