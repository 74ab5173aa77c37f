#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/foundation/singleton.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/vector_math.h"
#include "core/sound/movie_manager.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_debug_overlay.h"
#include "platform/audio/audio_device.h"
#include "platform/system/recursive_lock.h"

class CurrentTime;
class Scene;
class ScriptSoundManager;
class Sound;
class SoundAlias;
class SoundPackageManager;

// The volumes the device plays with, copied in and out by the user settings.
// All factors 0..1.
struct SoundVolumeSettings {
    enum Channel : int32_t { kEffect, kVoice, kAmbient, kAmbientLoop, kMusic, kChannelCount };

    // The script's level of a channel, then the user's volume.
    struct ChannelVolume {
        float level = 1.0f;
        float volume = 1.0f;
    };

    int32_t loaded = 0;
    // The script master, then the user master.
    float level = 1.0f;
    float master = 0.8f;
    ChannelVolume channels[kChannelCount];
};

// The device's own options.
struct SoundDeviceOptions {
    bool disabled = false;
    // The primary format row: 0 11025 Hz, 1 22050 Hz, 2 44100 Hz, 16 bits.
    int32_t quality = 2;
    // The streaming passes run on the device's own thread. Without it the
    // caller takes the thread's turns (stream_due, stream_pass): tests that
    // move the output on with their own clock, so that a sound ends with
    // their frames and not with the machine's speed.
    bool streaming_thread = true;
};

// The sound device: the audio device and its listener, the sound lock, the
// streaming thread, the channel volumes, the five lists of global sounds and
// the sound packages.
class SoundDevice : public EngineSingleton<SoundDevice> {
public:
    // Installs its lock as the engine's sound lock.
    SoundDevice();
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Creates the device, sets the primary format and starts the streaming
    // thread; true as well when sound is switched off. A device that cannot
    // be made is not kept: no sound is made afterwards.
    virtual bool initialize();
    // The "setup-defaults" volumes into the device, unless the user's were read.
    void apply_default_volumes();
    // Moves the listener to the current scene's camera and updates the
    // global sounds; once per frame.
    virtual bool update(const CurrentTime& time);
    // Loading stage 12: allocates the buffers of the used aliases.
    virtual bool allocate_sound_data();
    // Loading stage 6: gives back the buffers of the unused aliases.
    virtual bool deallocate_unused_sound_data();
    // Engine release: every global sound, the packages, the device. The
    // streaming thread is stopped first.
    virtual bool release();
    // The device's mix has nowhere to play: the device goes, as one that
    // could not be made, and the game goes on silent (a voice then lasts its
    // sound's length). For start-up, before any sound is made on it.
    void drop_audio();

    // One pass of the streaming thread, on the calling thread: the packages'
    // update under the sound lock when the masters are heard. False once the
    // device is disabled (the thread then ends).
    bool stream_pass();
    // The thread runs a pass now: not while the game is hard-paused or its
    // window is not active.
    bool stream_due() const;
    // The streaming thread runs.
    bool streaming() const { return thread_.joinable(); }
    // Passes that ran the packages' update.
    uint64_t decoding_passes() const { return decoding_passes_.load(); }

    // The scene whose camera drives the listener; set under the lock.
    virtual void set_current_scene(Scene* scene);
    Scene* current_scene() const { return current_scene_; }

    platform::RecursiveLock& lock() { return lock_.lock(); }
    // Taken inside the sound lock while a global sound is created.
    platform::RecursiveLock& second_lock() { return second_lock_; }

    // The first channel whose folder or alias tables name the text, and its
    // alias; none when none does.
    virtual SoundAlias* resolve_alias_text(const char* text, int32_t& channel);
    const char* channel_name(int32_t channel) const { return sound_channel_key_name(channel); }
    // A sound of the alias under the name ("AUTO" is named later), pushed or not.
    virtual Sound* create_alias_sound(SoundAlias& alias, const char* name, bool push);

    // ---- Global sounds: those of the five channels, outside any scene.
    // Flags: 1 3D, 2 loop, 4 not listed, 8 duplicates allowed. A null name
    // gives "AUTO-<channel>-<number>".
    virtual Sound* create_global_sound(const char* name, int32_t channel, const char* requested,
                                       uint32_t flags);
    virtual bool append_global_sound(int32_t channel, Sound* sound);
    // The index of the first sound of that name in the channel's list, -1 when none.
    virtual int32_t find_global_sound(int32_t channel, const char* name);
    virtual bool delete_global_sound(int32_t channel, int32_t index, const char* name);
    virtual bool delete_global_sounds_by_name(const char* name, int32_t channel, bool report_missing);
    // Looks the sound up in the Ambient list only.
    virtual bool delete_global_sound_object(Sound* sound);
    virtual void release_global_sounds();
    // A game load takes the global sounds out of the channels: until given
    // back (the load failed) or discarded (it succeeded, and they go as
    // release_global_sounds lets them go) they are neither updated nor found.
    using GlobalSoundLists = std::array<std::vector<Sound*>, kSoundChannelCount>;
    GlobalSoundLists take_global_sounds();
    // The kept sounds go before those listed since.
    void return_global_sounds(GlobalSoundLists& kept);
    void discard_global_sounds(GlobalSoundLists& kept);
    const std::vector<Sound*>& global_sounds(int32_t channel) const { return global_sounds_[channel]; }

    // No device, or the masters multiply to zero.
    bool muted() const { return !has_output() || overall_volume() == 0.0f; }
    // Soft 3D attenuation: the engine attenuates by distance itself.
    virtual bool attenuation_enabled() const;
    // The attenuation factor at the position by its distance to the listener,
    // within the settings' minimum and maximum values; 1 without soft
    // attenuation or when the maximum distance is not above the minimum.
    virtual float attenuated_volume(const Vector3& position) const;

    SoundVolumeSettings& volume_settings() { return volume_settings_; }
    SoundDeviceOptions& options() { return options_; }
    // Re-applies the volume of every global sound and of every sound of the
    // current scene; false when one failed.
    virtual bool refresh_volumes();

    // A device was made.
    virtual bool has_output() const;
    // The user master times the script master.
    virtual float overall_volume() const;
    // The channel's user volume times its script volume; 0 outside 0..4.
    float channel_volume(int32_t channel) const;

    platform::AudioDevice* audio() { return audio_.get(); }
    const platform::AudioListener& listener() const { return listener_; }
    SoundPackageManager& packages() { return *packages_; }
    ScriptSoundManager& script_manager() { return *script_manager_; }
    movie_manager_t& movies() { return movies_; }

    // The primary format of the options' quality row.
    platform::AudioFormat primary_format() const;

    // The developer grid the debug key toggles.
    SoundDebugOverlay debug_overlay;

private:
    void stream_thread();
    void stop_thread();
    // Sleeps the milliseconds, or less when the thread is told to stop.
    void rest(int milliseconds);
    void update_listener();

    std::unique_ptr<platform::AudioDevice> audio_;
    platform::AudioListener listener_;
    std::atomic<bool> enabled_{false};
    GlobalSoundLists global_sounds_;
    Scene* current_scene_ = nullptr;
    std::thread thread_;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::atomic<uint64_t> decoding_passes_{0};
    // Numbers the automatic names of unnamed global sounds.
    uint32_t auto_number_ = 0;
    mutable bool attenuation_refused_logged_ = false;
    SoundLock lock_;
    platform::RecursiveLock second_lock_;
    SoundVolumeSettings volume_settings_;
    SoundDeviceOptions options_;
    std::unique_ptr<SoundPackageManager> packages_;
    std::unique_ptr<ScriptSoundManager> script_manager_;
    // The video player, made and installed with the device.
    movie_manager_t movies_;
};

// No device, or the masters multiply to zero: no sound buffer is made.
inline bool sound_muted() {
    SoundDevice* device = SoundDevice::instance();
    return !device || device->muted();
}
