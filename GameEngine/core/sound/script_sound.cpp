/*
 * Carries out the script's sound calls by passing them to the current scene or to the sound
 * device. The plain operations work on the scene's sounds, the g_ ones on the device's global
 * sounds under the sound lock, and the volume calls on the device's settings. Each sound or volume
 * call checks its channel and copes with a missing device, so a mistaken script gets false, 0 or
 * null. Sounds are handed out as their script objects, not as the sounds themselves.
 */
#include "core/sound/script_sound.h"

#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/string_utils.h"
#include "core/scene/scene.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"

namespace {

// Channels 0..4, compared unsigned so that negative values are refused too.
bool valid_channel(int32_t channel) {
    if (is_sound_channel(channel)) return true;
    return log_error("Use valid sound channel");
}

// The scene whose sounds the scene operations reach; none without a device.
Scene* current_scene() {
    // The device is asked anew on each call and no scene is kept, so a change of scene takes
    // effect with the next script call.
    SoundDevice* device = SoundDevice::instance();
    return device ? device->current_scene() : nullptr;
}

// The result points to the script object reached through the sound. A null sound stays null, so
// callers can pass on a failed lookup or creation without a check of their own.
SoundScript* script_of(Sound* sound) {
    return sound ? &sound->script() : nullptr;
}

bool empty_text(const char* text) {
    return !text || !*text;
}

}  // namespace

bool ScriptSoundManager::test(int32_t channel, const char* name) {
    if (!valid_channel(channel)) return false;
    Scene* scene = current_scene();
    // A missing sound is an ordinary answer here and is not logged, unlike in get(), so scripts
    // can ask first. A negative index means not found.
    return scene && scene->find_sound(channel, name) >= 0;
}

SoundScript* ScriptSoundManager::get(int32_t channel, const char* name) {
    if (!valid_channel(channel)) return nullptr;
    Scene* scene = current_scene();
    const int32_t index = scene ? scene->find_sound(channel, name) : -1;
    // The index can be 0 or more only when there is a scene, so this test also keeps a null scene
    // from being used.
    Sound* sound = index >= 0 ? scene->sound_at(channel, index) : nullptr;
    if (!sound) log_error("Can't get sound with name [%s]: Not Found", text_or_empty(name));
    return script_of(sound);
}

SoundScript* ScriptSoundManager::create(int32_t channel, const char* name, const char* ogg_name) {
    if (!valid_channel(channel)) return nullptr;
    // Both texts are checked before the scene is looked up, so a script error is reported even
    // when there is no scene. g_create() and g_play() have no such checks and pass their texts
    // straight to the device.
    if (empty_text(name)) {
        log_script_error("Can't create sound on channel [%s]: sound object name is EMPTY!!!",
                         sound_channel_key_name(channel));
        return nullptr;
    }
    if (empty_text(ogg_name)) {
        log_script_error("Can't create sound [%s] on channel [%s]: ogg resource name is EMPTY!!!", name,
                         sound_channel_key_name(channel));
        return nullptr;
    }
    Scene* scene = current_scene();
    return scene ? script_of(scene->add_sound(channel, name, ogg_name, 0)) : nullptr;
}

bool ScriptSoundManager::remove(int32_t channel, const char* name) {
    if (!valid_channel(channel)) return false;
    Scene* scene = current_scene();
    // The scene takes the name before the channel, the reverse of the script's order. The device's
    // create and delete calls do the same, while its find call takes the channel first.
    return scene && scene->delete_sound(name, channel);
}

int32_t ScriptSoundManager::get_count(int32_t channel) {
    if (!valid_channel(channel)) return 0;
    Scene* scene = current_scene();
    // 0 can mean an empty channel, a refused one or no scene; only the refused channel is logged.
    return scene ? scene->sound_count(channel) : 0;
}

SoundScript* ScriptSoundManager::get_by_index(int32_t channel, int32_t index) {
    if (!valid_channel(channel)) return nullptr;
    Scene* scene = current_scene();
    Sound* sound = scene ? scene->sound_at(channel, index) : nullptr;
    if (!sound) log_error("Can't get sound with index [%d]: Not Found", index);
    return script_of(sound);
}

bool ScriptSoundManager::g_test(int32_t channel, const char* name) {
    if (!valid_channel(channel)) return false;
    SoundDevice* device = SoundDevice::instance();
    if (!device) return false;
    // The index is good only while the list stays unchanged, so the search, the range check and
    // the read of the entry share one lock. An entry may be null, and that counts as not found.
    SoundLockGuard guard;
    const int32_t index = device->find_global_sound(channel, name);
    return index >= 0 && index < static_cast<int32_t>(device->global_sounds(channel).size()) &&
           device->global_sounds(channel)[index] != nullptr;
}

SoundScript* ScriptSoundManager::g_get(int32_t channel, const char* name) {
    if (!valid_channel(channel)) return nullptr;
    SoundDevice* device = SoundDevice::instance();
    Sound* sound = nullptr;
    if (device) {
        // The lock spans only the lookup and is released before a miss is logged. A null entry in
        // the list ends up as the same miss.
        SoundLockGuard guard;
        const int32_t index = device->find_global_sound(channel, name);
        if (index >= 0 && index < static_cast<int32_t>(device->global_sounds(channel).size()))
            sound = device->global_sounds(channel)[index];
    }
    if (!sound) log_error("Can't get sound with name [%s]: Not Found", text_or_empty(name));
    return script_of(sound);
}

SoundScript* ScriptSoundManager::g_create(int32_t channel, const char* name, const char* ogg_name) {
    if (!valid_channel(channel)) return nullptr;
    SoundDevice* device = SoundDevice::instance();
    if (!device) return nullptr;
    SoundLockGuard guard;
    return script_of(device->create_global_sound(name, channel, ogg_name, 0));
}

// The sound is handed back even when it could not play: the script may
// still set it up.
SoundScript* ScriptSoundManager::g_play(int32_t channel, const char* name, const char* ogg_name) {
    if (!valid_channel(channel)) return nullptr;
    SoundDevice* device = SoundDevice::instance();
    if (!device) return nullptr;
    // One lock covers both creating and starting, so no other holder of the lock meets the sound
    // between the two steps.
    SoundLockGuard guard;
    Sound* sound = device->create_global_sound(name, channel, ogg_name, 0);
    if (sound) sound->play(true, true);
    return script_of(sound);
}

bool ScriptSoundManager::g_delete(int32_t channel, const char* name) {
    if (!valid_channel(channel)) return false;
    SoundDevice* device = SoundDevice::instance();
    if (!device) return false;
    SoundLockGuard guard;
    return device->delete_global_sounds_by_name(name, channel, true);
}

namespace {

// The script volume of a channel or of the master; none (logged) for others.
float* script_level(SoundVolumeSettings& volumes, int32_t channel) {
    // Returns the place where the level is stored rather than its value, so reading and writing
    // share one channel check. The pointer leads into the device's settings and is used while the
    // caller holds the lock.
    if (channel == kSoundMaster) return &volumes.level;
    if (is_sound_channel(channel)) return &volumes.channels[channel].level;
    log_error("Use valid sound channel");
    return nullptr;
}

}  // namespace

void ScriptSoundManager::set_volume(int32_t channel, float percent) {
    SoundDevice* device = SoundDevice::instance();
    if (!device) {
        // Without a device there is no level to set, but a wrong channel is still logged, so the
        // script's mistake shows either way.
        if (channel != kSoundMaster && !is_sound_channel(channel)) log_error("Use valid sound channel");
        return;
    }
    SoundLockGuard guard;
    float* level = script_level(device->volume_settings(), channel);
    if (!level) return;
    *level = percent / 100.0f;
    // Runs after the store, so the refresh comes with the new level in place. Percent become a
    // factor without clamping: 75 is stored as 0.75 and 150 as 1.5. A refused channel has returned
    // before this, with nothing changed.
    device->refresh_volumes();
}

float ScriptSoundManager::get_volume(int32_t channel) {
    SoundDevice* device = SoundDevice::instance();
    if (!device) {
        if (channel != kSoundMaster && !is_sound_channel(channel)) log_error("Use valid sound channel");
        return 0.0f;
    }
    SoundLockGuard guard;
    const float* level = script_level(device->volume_settings(), channel);
    // The reverse of set_volume(): a stored 0.75 comes back as 75. A refused channel gives 0, the
    // same number as a level turned fully down, so only the log tells them apart.
    return level ? *level * 100.0f : 0.0f;
}
