#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/vector_math.h"
#include "core/sound/movie_manager.h"
#include "platform/system/recursive_lock.h"

class CurrentTime;
class Scene;
class Sound;
class SoundAlias;

// The volumes the device plays with, copied in and out by the user settings.
struct SoundVolumeSettings {
    enum Channel : int32_t { kEffect, kVoice, kAmbient, kAmbientLoop, kMusic, kChannelCount };

    // The device's own level of a channel, then the user's volume (0..1).
    struct ChannelVolume {
        float level = 1.0f;
        float volume = 1.0f;
    };

    int32_t loaded = 0;
    float level = 1.0f;
    float master = 0.8f;
    ChannelVolume channels[kChannelCount];
};

// The sound device: its channels, its streaming thread and the sound lock
// that the render contexts share.
class SoundDevice : public EngineSingleton<SoundDevice> {
public:
    // Installs its lock as the engine's sound lock.
    SoundDevice();
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // True when the device runs, or when sound is switched off.
    virtual bool initialize();
    virtual void update(const CurrentTime& time);
    // Allocates the referenced sound data under the sound lock (progress stage 12).
    virtual bool allocate_sound_data();
    // Releases every sound and the device; callable again.
    virtual void release();

    // The scene whose sounds the device plays; set and cleared under the lock.
    virtual void set_current_scene(Scene* scene);
    Scene* current_scene() const { return current_scene_; }

    platform::RecursiveLock& lock() { return lock_.lock(); }
    // Taken inside the sound lock while a global sound is created.
    platform::RecursiveLock& second_lock() { return second_lock_; }

    // Sounds, aliases and channels come with the sound code; until then the
    // device has none of them and creates nothing.

    // The alias an alias text names, with its channel; none when it names none.
    virtual SoundAlias* resolve_alias_text(const char* /*text*/, int32_t& /*channel*/) { return nullptr; }
    virtual const char* channel_name(int32_t /*channel*/) const { return ""; }
    // A sound of the alias, named by the name or group text, pushed or not.
    virtual Sound* create_alias_sound(SoundAlias& /*alias*/, const char* /*name_or_group*/, bool /*push*/) {
        return nullptr;
    }
    // Global sounds: those of the five channels, outside any scene.
    virtual bool append_global_sound(int32_t /*channel*/, Sound* /*sound*/) { return false; }
    virtual Sound* create_global_sound(const char* /*alias*/, const char* /*name*/) { return nullptr; }
    // A sound of the alias made in the channel (0..4) under the name, with
    // the creation flags (0x4: on stack). The sound code makes them; until
    // then the device makes none.
    virtual Sound* create_global_sound(const char* /*name*/, int32_t /*channel*/, const char* /*alias*/,
                                       uint32_t /*flags*/) {
        return nullptr;
    }
    // No output, or its two output levels multiply to zero.
    bool muted() const { return !has_output() || overall_volume() == 0.0f; }
    // The index of a global sound of that name, -1 when there is none.
    virtual int32_t find_global_sound(const char* /*name*/) { return -1; }
    virtual bool delete_global_sound(int32_t /*index*/) { return false; }
    // Stops and deletes the global sounds of every channel.
    virtual void delete_all_global_sounds() {}

    // Distance attenuation of sounds placed in the world.
    virtual bool attenuation_enabled() const { return false; }
    // The volume at the position by its distance to the listener.
    virtual float attenuated_volume(const Vector3& /*position*/) const { return 1.0f; }

    SoundVolumeSettings& volume_settings() { return volume_settings_; }
    // Re-applies the volume of every sound (those of the current scene's
    // rows); false when one failed.
    virtual bool refresh_volumes();

    // False while there is no output device.
    virtual bool has_output() const { return false; }
    // The product of the master volume and the overall channel volume.
    virtual float overall_volume() const { return 0.0f; }

    movie_manager_t& movies() { return movies_; }

private:
    Scene* current_scene_ = nullptr;
    SoundVolumeSettings volume_settings_;
    SoundLock lock_;
    platform::RecursiveLock second_lock_;
    // The video player, made and installed with the device.
    movie_manager_t movies_;
};
