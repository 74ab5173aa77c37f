/*
 * Looks up the fixed per-channel settings for sounds and buffers, and answers a channel out of
 * range with null or an empty string.
 */
#include "core/sound/sound_channels.h"

namespace {

// The channel value is the index, so the rows must keep the order of SOUND_CHANNEL.
constexpr SoundChannelInfo kChannels[kSoundChannelCount] = {
    {"effect", "effect", false, false, true, 1.5},    {"voice", "voice", false, true, false, 1.0},
    {"ambient", "ambient", false, false, false, 1.0}, {"ambient_loop", "ambient", true, false, false, 1.0},
    {"music", "music", true, false, false, 10.0},
};

}  // namespace

const SoundChannelInfo* sound_channel_info(int32_t channel) {
    return is_sound_channel(channel) ? &kChannels[channel] : nullptr;
}

const char* sound_channel_key_name(int32_t channel) {
    return is_sound_channel(channel) ? kChannels[channel].key_name : "";
}

const char* sound_channel_folder(int32_t channel) {
    return is_sound_channel(channel) ? kChannels[channel].folder : "";
}
