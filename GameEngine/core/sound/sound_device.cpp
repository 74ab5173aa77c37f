/*
 * Owns the audio device, the package manager, the global sounds and the thread that decodes
 * streams. initialize creates the audio device and can start the thread, which runs stream_pass
 * until enabled_ goes false; update moves the listener with the camera and steps the global
 * sounds. Both sides share the sound lock, and stop_thread must come before anything the thread
 * uses is taken down. Global sounds sit in one list per channel, and their handlers may change
 * those lists while they are being walked.
 */
#include "core/sound/sound_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "core/character/camera/scene_camera.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/sound/script_sound.h"
#include "core/sound/sound.h"
#include "core/sound/sound_package.h"
#include "core/sound/sound_services.h"
#include "core/sound/sound_settings.h"
#include "platform/crash/fault_handlers.h"

namespace {

constexpr const char* kStreamPhase = "decoding sound buffers";
constexpr int kRestMilliseconds = 100;
constexpr int kPassMilliseconds = 50;

// The object repository's next registration takes no slot for a scope: a
// sound made now lives in a list of the device or with its owner only.
class NoRepositorySlot {
public:
    explicit NoRepositorySlot(bool active) : repository_(active ? ObjectRepository::instance() : nullptr) {
        if (repository_) repository_->set_next_handle(static_cast<uint32_t>(-1));
    }
    ~NoRepositorySlot() {
        if (repository_) repository_->set_next_handle(0);
    }
    NoRepositorySlot(const NoRepositorySlot&) = delete;
    NoRepositorySlot& operator=(const NoRepositorySlot&) = delete;

private:
    ObjectRepository* repository_;
};

platform::AudioVector audio_vector(const Vector3& v) {
    return {v.x, v.y, v.z};
}

platform::AudioVector negated(const Vector3& v) {
    return {-v.x, -v.y, -v.z};
}

bool is_playing(const Sound& sound) {
    return (sound.flags & Sound::kPlaying) != 0;
}

// Stops, releases and deletes a sound that is no longer listed.
void discard_sound(Sound* sound) {
    if (is_playing(*sound)) sound->stop(true);
    sound->release();
    delete sound;
}

// Removes the entry by moving the list's last one into its place.
void remove_entry(std::vector<Sound*>& list, size_t index) {
    // The order of the list changes: removing index 1 from A, B, C, D leaves A, D, C. A loop must
    // look at the same index again.
    list[index] = list.back();
    list.pop_back();
}

}  // namespace

SoundDevice::SoundDevice()
    : packages_(std::make_unique<SoundPackageManager>()),
      script_manager_(std::make_unique<ScriptSoundManager>()) {
    SoundLock::set_instance(&lock_);
}

SoundDevice::~SoundDevice() {
    // The thread works on packages_, so it has to end before they go; the packages in turn go
    // before the audio device.
    stop_thread();
    packages_.reset();
    if (audio_ && sound_services().quitting()) log_system_error("Sound device not released.");
    audio_.reset();
    if (SoundLock::instance() == &lock_) SoundLock::set_instance(nullptr);
}

void SoundDevice::set_current_scene(Scene* scene) {
    // Held so that the scene can't change while refresh_volumes is using it on a different thread.
    lock_.lock().enter();
    current_scene_ = scene;
    lock_.lock().leave();
}

void SoundDevice::apply_default_volumes() {
    if (volume_settings_.loaded) return;
    const SoundDeviceSettings& defaults = sound_settings().device;
    using Channel = SoundVolumeSettings::Channel;
    volume_settings_.channels[Channel::kEffect].volume = defaults.def_volume_efect;
    volume_settings_.channels[Channel::kVoice].volume = defaults.def_volume_voice;
    volume_settings_.channels[Channel::kAmbient].volume = defaults.def_volume_ambient;
    volume_settings_.channels[Channel::kAmbientLoop].volume = defaults.def_volume_ambient;
    volume_settings_.channels[Channel::kMusic].volume = defaults.def_volume_music;
    volume_settings_.master = defaults.def_volume_master;
}

platform::AudioFormat SoundDevice::primary_format() const {
    static constexpr uint32_t kRates[] = {11025, 22050, 44100};
    // A quality outside the table is brought to its nearest end: -1 gives 11025 Hz and 7 gives
    // 44100 Hz.
    const int32_t row = std::clamp(options_.quality, 0, 2);
    return platform::AudioFormat{2, kRates[row], 16};
}

bool SoundDevice::initialize() {
    if (audio_) return log_error("Sound device already initialized");
    apply_default_volumes();
    enabled_ = !options_.disabled;
    // Sound switched off by option counts as success: audio_ stays null, so has_output is false,
    // and no thread is started.
    if (options_.disabled) {
        log_system("Sound disabled");
        return true;
    }

    log_system("%s", std::string(100, '-').c_str());
    log_system("Initialize sound:");
    const SoundDeviceSettings& settings = sound_settings().device;
    audio_ = std::make_unique<platform::AudioDevice>();
    const platform::AudioFormat format = primary_format();
    platform::AudioResult result;
    {
        // The optional keeps the forced no_driver failure in force for this block only, so the
        // setting takes the same error path as a machine without a sound driver.
        std::optional<platform::ScopedAudioDeviceFailure> switched_off;
        if (settings.disable_sound_device) switched_off.emplace(platform::AudioResult::no_driver);
        result = audio_->create(format);
    }
    if (result != platform::AudioResult::ok) {
        // A device that failed to start is not kept: nothing may be made on it.
        audio_.reset();
        enabled_ = false;
        return log_error("Can't create DirectSound8 interface: [%s]", dsound_error_name(result));
    }

    log_system("Set sound primary buffer quality to %iHz/%iBit/%iCh", static_cast<int>(format.rate),
               static_cast<int>(format.bits), 2);
    audio_->set_soft_attenuation(settings.use_soft_3d_attenuation);
    audio_->set_listener(listener_);

    // stop_thread clears enabled_, so the flag has to be set after it and before the new thread
    // starts, or the thread's loop would end at once.
    stop_thread();
    enabled_ = true;
    if (options_.streaming_thread) thread_ = std::thread(&SoundDevice::stream_thread, this);
    return true;
}

void SoundDevice::rest(int milliseconds) {
    std::unique_lock<std::mutex> hold(wake_mutex_);
    // Sleeps for the given time but returns early when enabled_ goes false, so stop_thread doesn't
    // have to wait out the rest.
    wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return !enabled_.load(); });
}

// While the game is paused or its window is inactive, the loop only looks again every 100 ms;
// otherwise it runs a pass and rests 50 ms.
void SoundDevice::stream_thread() {
    while (enabled_) {
        if (!stream_due()) {
            rest(kRestMilliseconds);
            continue;
        }
        if (!stream_pass()) return;
        rest(kPassMilliseconds);
    }
}

bool SoundDevice::stream_due() const {
    SoundServices& services = sound_services();
    return !services.hard_paused() && services.window_active();
}

bool SoundDevice::stream_pass() {
    platform::FaultGuard guard(kStreamPhase);
    platform::RecursiveLockScope held(lock(), 1);
    // The thread may have waited for the lock while it was being stopped, so the flag is tested
    // again before packages_ is touched.
    if (!enabled_) return false;
    // Without clocks there is no time to run the pass with.
    if (overall_volume() > 0.0f && TimeSystem::instance()) {
        // An exception is logged and the thread goes on, because one that left the thread's
        // function would end the program. The count covers only passes that finished.
        try {
            const CurrentTime now;
            packages_->update(now);
            ++decoding_passes_;
        } catch (const std::exception& error) {
            platform::FaultRecord fault;
            fault.code = platform::kFaultCppException;
            platform::report_caught_fault(fault);
            log_error("Exception while %s: %s", kStreamPhase, error.what());
        } catch (...) {
            platform::FaultRecord fault;
            fault.code = platform::kFaultCppException;
            platform::report_caught_fault(fault);
            log_error("Exception while %s", kStreamPhase);
        }
    }
    return true;
}

// With no thread running it only clears enabled_, so it can be called repeatedly. The caller must
// not hold the sound lock: a pass waiting for it could never finish, and join would never return.
void SoundDevice::stop_thread() {
    // Passes a caller runs in place of the thread end here too.
    {
        // The flag changes under the wait's mutex, so it can't slip in between the test in rest
        // and the sleep, where the notification would be missed.
        std::lock_guard<std::mutex> hold(wake_mutex_);
        enabled_ = false;
    }
    if (!thread_.joinable()) return;
    wake_.notify_all();
    thread_.join();
}

// Needs both audio_ and current_scene_, which update checks. Without an active camera the last
// position and axes stay in use.
void SoundDevice::update_listener() {
    SceneCamera* camera = current_scene_->camera(current_scene_->active_camera_index());
    if (camera) {
        listener_.position = audio_vector(camera->pose.position);
        listener_.front = negated(camera->pose.z_axis);
        listener_.top = negated(camera->pose.y_axis);
    }
    audio_->set_listener(listener_);
}

bool SoundDevice::update(const CurrentTime& time) {
    if (audio_ && current_scene_) update_listener();

    // Handlers run inside the passes may add sounds: the lists are walked by index.
    for (std::vector<Sound*>& list : global_sounds_) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (Sound* sound = list[i]) sound->simulate_late(time, 0);
            // The late step may have removed or replaced the entry, so the bound is tested and the
            // slot read again; the sound found there may be another one.
            if (i < list.size() && list[i]) list[i]->simulate(time, 2);
        }
    }

    for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
        std::vector<Sound*>& list = global_sounds_[channel];
        // The index moves on only past an entry that stays: a removal puts the last entry into the
        // same slot, which must be looked at next.
        for (size_t i = 0; i < list.size();) {
            Sound* sound = list[i];
            if (!sound) {
                remove_entry(list, i);
                continue;
            }
            // A refused deletion (the sound is inside its own handler) waits
            // for the next frame.
            if ((sound->flags & Sound::kReleased) &&
                delete_global_sound(channel, static_cast<int32_t>(i), sound->own_name.c_str())) {
                continue;
            }
            ++i;
        }
    }
    return true;
}

bool SoundDevice::allocate_sound_data() {
    return packages_->allocate_used();
}

bool SoundDevice::deallocate_unused_sound_data() {
    return packages_->deallocate_unused();
}

bool SoundDevice::release() {
    // The order matters: the thread ends first, then the sounds go while the packages they came
    // from still exist, and the audio device goes last.
    stop_thread();
    release_global_sounds();
    packages_->release_all();
    audio_.reset();
    return true;
}

void SoundDevice::drop_audio() {
    // Unlike release, this leaves the global sounds and the packages in place.
    stop_thread();
    enabled_ = false;
    audio_.reset();
}

SoundAlias* SoundDevice::resolve_alias_text(const char* text, int32_t& channel) {
    if (!text || !*text) return nullptr;
    // Channels are tried from 0 up and the first match wins. A name found in the alias table is
    // accepted as it is; a direct one counts only if its resource exists in that channel. Without
    // a match, channel is left unchanged.
    for (int32_t c = 0; c < kSoundChannelCount; ++c) {
        const ResolvedSoundName resolved = resolve_sound_alias(c, text);
        if (resolved.resource_name.empty()) continue;
        const bool named_by_table = std::strcmp(resolved.alias_path.c_str(), "direct") != 0;
        if (!named_by_table && !sound_resource_exists(c, resolved.resource_name.c_str())) continue;
        channel = c;
        return packages_->get_alias(c, resolved.resource_name.c_str(), resolved.alias_path.c_str());
    }
    return nullptr;
}

Sound* SoundDevice::create_alias_sound(SoundAlias& alias, const char* name, bool push) {
    platform::RecursiveLockScope held(lock(), 1);
    NoRepositorySlot no_slot(true);
    return alias.create_sound(0, name, push, false);
}

// Bit 8 lets several sounds share a name; without it a second one is refused. Bit 4 keeps the
// sound out of the channel's list, and the repository's next handle is then left alone.
Sound* SoundDevice::create_global_sound(const char* name, int32_t channel, const char* requested,
                                        uint32_t flags) {
    if (!is_sound_channel(channel)) {
        log_error("Can't create global sound [%s]: Sound channel is out of bounds", text_or_empty(name));
        return nullptr;
    }
    if (name && !(flags & 8) && find_global_sound(channel, name) >= 0) {
        log_error("Global sound [%s] already exist", name);
        return nullptr;
    }
    const ResolvedSoundName resolved = resolve_sound_alias(channel, text_or_empty(requested));
    if (resolved.resource_name.empty()) return nullptr;

    platform::RecursiveLockScope held(lock(), 1);
    const bool listed = !(flags & 4);
    SoundAlias* alias =
        packages_->get_alias(channel, resolved.resource_name.c_str(), resolved.alias_path.c_str());
    Sound* sound = nullptr;
    if (alias) {
        NoRepositorySlot no_slot(listed);
        sound = alias->create_sound(flags, name ? name : "AUTO", true, false);
    }
    if (!sound) return nullptr;

    if (!name) {
        // The counter is shared by all channels and printed in hex: when it reaches 42 for a music
        // sound, the name is AUTO-music-0000002A.
        Name128 automatic;
        automatic.format("AUTO-%s-%08X", sound_channel_key_name(channel), ++auto_number_);
        sound->own_name.assign(automatic.c_str());
    }
    if (listed) append_global_sound(channel, sound);
    return sound;
}

bool SoundDevice::append_global_sound(int32_t channel, Sound* sound) {
    if (!sound) return false;
    if (!is_sound_channel(channel)) {
        return log_error("Can't list global sound [%s]: Sound channel is out of bounds",
                         sound->own_name.c_str());
    }
    try {
        global_sounds_[channel].push_back(sound);
    } catch (const std::bad_alloc&) {
        return log_error("Can't list global sound [%s]: out of memory", sound->own_name.c_str());
    }
    return true;
}

int32_t SoundDevice::find_global_sound(int32_t channel, const char* name) {
    if (!is_sound_channel(channel) || !name) return -1;
    const std::vector<Sound*>& list = global_sounds_[channel];
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] && list[i]->own_name.holds(name)) return static_cast<int32_t>(i);
    }
    return -1;
}

bool SoundDevice::delete_global_sound(int32_t channel, int32_t index, const char* name) {
    name = text_or_empty(name);
    if (!is_sound_channel(channel) || index < 0 ||
        static_cast<size_t>(index) >= global_sounds_[channel].size()) {
        return log_error("Can't find global sound [%s]: Sound Delete failed", name);
    }
    std::vector<Sound*>& list = global_sounds_[channel];
    Sound* sound = list[index];
    if (!sound) return log_error("Can't delete sound [%s]: already released", name);
    // A sound inside its own handler is refused, since deleting it would pull the object from
    // under the running call. For a sound marked kReleased, update tries again later.
    if (sound->flags & Sound::kInHandler)
        return log_error("Global Sound [%s] try to delete self from our event handler", name);
    try {
        if (is_playing(*sound)) sound->stop(true);
        sound->release();
        // The stop handler may have moved entries: the sound is found again.
        auto entry = std::find(list.begin(), list.end(), sound);
        if (entry != list.end()) remove_entry(list, static_cast<size_t>(entry - list.begin()));
        delete sound;
    } catch (const std::exception&) {
        return log_error("Exception: cant delete sound [%s] %s", name, sound_channel_key_name(channel));
    }
    return true;
}

// Deletes one match at a time and searches afresh, as each removal reorders the list. With three
// sounds of that name, the fourth search gives -1 and the result is true. report_missing matters
// only for the first search, where -1 is passed on to log the failure and return false.
bool SoundDevice::delete_global_sounds_by_name(const char* name, int32_t channel, bool report_missing) {
    for (bool first = true;; first = false) {
        const int32_t index = find_global_sound(channel, name);
        if (index < 0) {
            if (first && report_missing) return delete_global_sound(channel, index, name);
            return true;
        }
        if (!delete_global_sound(channel, index, name)) return false;
    }
}

// Looks in the ambient list only. The name is read from the sound only when it was found there, so
// an unknown pointer is never followed.
bool SoundDevice::delete_global_sound_object(Sound* sound) {
    const std::vector<Sound*>& list = global_sounds_[kSoundAmbient];
    auto entry = sound ? std::find(list.begin(), list.end(), sound) : list.end();
    const int32_t index = entry == list.end() ? -1 : static_cast<int32_t>(entry - list.begin());
    return delete_global_sound(kSoundAmbient, index, index >= 0 ? sound->own_name.c_str() : "");
}

void SoundDevice::release_global_sounds() {
    discard_global_sounds(global_sounds_);
}

SoundDevice::GlobalSoundLists SoundDevice::take_global_sounds() {
    platform::RecursiveLockScope held(lock(), 1);
    GlobalSoundLists kept;
    kept.swap(global_sounds_);
    return kept;
}

void SoundDevice::return_global_sounds(GlobalSoundLists& kept) {
    platform::RecursiveLockScope held(lock(), 1);
    for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
        std::vector<Sound*>& list = global_sounds_[channel];
        // The kept sounds go in front of those added in the meantime, and clearing kept leaves
        // each of them in one set of lists.
        list.insert(list.begin(), kept[channel].begin(), kept[channel].end());
        kept[channel].clear();
    }
}

void SoundDevice::discard_global_sounds(GlobalSoundLists& lists) {
    // Scripts are switched on for the duration so that events raised by stopping can run, and are
    // then put back as they were. The playing sounds are stopped and their events processed while
    // still listed; only after that is the list emptied.
    ScriptSystem* scripts = ScriptSystem::instance();
    const bool was_disabled = scripts && scripts->disabled();
    if (scripts) scripts->set_disabled(false);

    for (std::vector<Sound*>& list : lists) {
        const std::vector<Sound*> copy = list;
        for (Sound* sound : copy) {
            // A handler run before may have deleted it.
            if (!sound || std::find(list.begin(), list.end(), sound) == list.end()) continue;
            if (is_playing(*sound)) sound->stop(true);
            if (scripts) scripts->engine().process_events();
        }
        while (!list.empty()) {
            Sound* sound = list.back();
            // Taken off before it is discarded, so that a handler run by its stop can't find it in
            // the list.
            list.pop_back();
            if (sound) discard_sound(sound);
        }
    }

    if (scripts) scripts->set_disabled(was_disabled);
}

bool SoundDevice::attenuation_enabled() const {
    return sound_settings().device.use_soft_3d_attenuation;
}

// The factor falls with the logarithm of the distance. With limits of 10 and 110 and a listener 60
// away, t is 50 / 100 = 0.5 and the factor -ln(0.5), about 0.69, which is then held between the
// minimum and maximum values. With attenuation off it is 1.
float SoundDevice::attenuated_volume(const Vector3& position) const {
    if (!attenuation_enabled()) return 1.0f;
    const SoundDeviceSettings& settings = sound_settings().device;
    const float span = settings.atten_max_sound_distance - settings.atten_min_sound_distance;
    // Written as a negation so that NaN is refused too. The flag keeps the message from being
    // logged on each call.
    if (!(span > 0.0f)) {
        if (!attenuation_refused_logged_) {
            attenuation_refused_logged_ = true;
            log_error("Sound attenuation: maximum distance %.2f is not above minimum distance %.2f",
                      static_cast<double>(settings.atten_max_sound_distance),
                      static_cast<double>(settings.atten_min_sound_distance));
        }
        return 1.0f;
    }
    const float dx = position.x - listener_.position.x;
    const float dy = position.y - listener_.position.y;
    const float dz = position.z - listener_.position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Inside the minimum distance the factor is the largest, not the log of a
    // negative; beyond the maximum it is the smallest.
    float t = (distance - settings.atten_min_sound_distance) / span;
    // The smallest normal float keeps the logarithm finite, with a factor of about 87 before the
    // clamp below. A NaN is caught here as well.
    if (!(t > std::numeric_limits<float>::min())) t = std::numeric_limits<float>::min();
    if (t > 1.0f) t = 1.0f;
    float factor = -std::log(t);
    if (factor < settings.atten_min_sound_value) {
        factor = settings.atten_min_sound_value;
    } else if (factor > settings.atten_max_sound_value) {
        factor = settings.atten_max_sound_value;
    }
    return factor;
}

bool SoundDevice::refresh_volumes() {
    lock_.lock().enter();
    // A failure doesn't end the walk: the other sounds and the scene are still refreshed, and the
    // result only tells that something failed.
    bool refreshed = true;
    for (const std::vector<Sound*>& list : global_sounds_) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] && !list[i]->refresh_volume()) refreshed = false;
        }
    }
    if (current_scene_ && !current_scene_->refresh_sound_volumes(false)) refreshed = false;
    lock_.lock().leave();
    return refreshed;
}

bool SoundDevice::has_output() const {
    return audio_ && audio_->created();
}

float SoundDevice::overall_volume() const {
    // A zero in either factor makes stream_pass skip its decoding.
    return volume_settings_.master * volume_settings_.level;
}

float SoundDevice::channel_volume(int32_t channel) const {
    if (!is_sound_channel(channel)) return 0.0f;
    const SoundVolumeSettings::ChannelVolume& pair = volume_settings_.channels[channel];
    return pair.volume * pair.level;
}
