/*
 * Turns requests on a sound device and its buffers into changes of one shared mixer state, and
 * hands that state to mix_voices when output is pulled. AudioDevice and its buffers share an
 * AudioCore whose voice list holds raw pointers to voices the buffers own; a voice joins the list
 * when its buffer is made and leaves it in the buffer's destructor. The core's mutex is not
 * recursive, so created, which locks it, is called before a method takes it. The device must be
 * created before its buffers, and a lost buffer restored before it can be locked or played.
 */
#include "platform/audio/audio_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/audio_core.h"

namespace platform {

namespace {

// One setting for the whole process; create reads it, so devices already open carry on.
AudioResult g_device_failure = AudioResult::ok;

constexpr uint32_t min_buffer_rate = 100;
constexpr uint32_t max_buffer_rate = 200000;

// Only 16 bits pass because the mixer reads the PCM as int16_t.
bool valid_buffer_format(const AudioFormat& format, bool is_3d) {
    if (format.bits != 16) return false;
    if (format.channels != 1 && format.channels != 2) return false;
    if (is_3d && format.channels != 1) return false;
    return format.rate >= min_buffer_rate && format.rate <= max_buffer_rate;
}

// The write cursor leads the play cursor by about 10 ms, at most a quarter
// of the ring: room the writer leaves the mixer.
uint32_t write_lead(const AudioVoice& voice) {
    // At 44100 Hz this is 441 frames, or 1764 bytes in 16-bit stereo; a ring of 1000 frames caps
    // it at 250 frames, 1000 bytes.
    uint32_t frames = std::min(voice.format.rate / 100, voice.frames / 4);
    return frames * voice.format.block_align();
}

}  // namespace

// For example -2000 gives 10^-1 = 0.1. The formula would still give 0.00001 at the minimum, so
// silence needs its own case.
float audio_gain(int32_t millibels) {
    if (millibels <= audio_volume_min) return 0.0f;
    if (millibels >= audio_volume_max) return 1.0f;
    return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

void set_audio_device_failure(AudioResult result) {
    g_device_failure = result;
}

AudioResult audio_device_failure() {
    return g_device_failure;
}

// The old setting is saved before the body overwrites it, so nested scopes unwind to the outer
// one's value.
ScopedAudioDeviceFailure::ScopedAudioDeviceFailure(AudioResult result) : saved_(g_device_failure) {
    g_device_failure = result;
}

ScopedAudioDeviceFailure::~ScopedAudioDeviceFailure() {
    g_device_failure = saved_;
}

// ---- AudioBuffer ----

AudioBuffer::AudioBuffer(std::shared_ptr<AudioCore> core, std::shared_ptr<AudioVoice> voice)
    : core_(std::move(core)), voice_(std::move(voice)) {}

// The mixer walks raw pointers, so the voice must leave the list under the mutex before voice_
// lets go of it. The guard unlocks at the end of this body, before core_ is released, so the mutex
// still exists then.
AudioBuffer::~AudioBuffer() {
    std::lock_guard<std::mutex> guard(core_->mutex);
    auto& voices = core_->voices;
    voices.erase(std::remove(voices.begin(), voices.end(), voice_.get()), voices.end());
}

const AudioFormat& AudioBuffer::format() const {
    return voice_->format;
}

// Needs no lock: frames and format are set before the voice is listed and stay fixed.
// current_position relies on this, calling it with the mutex held.
uint32_t AudioBuffer::size() const {
    return voice_->frames * voice_->format.block_align();
}

bool AudioBuffer::is_3d() const {
    return voice_->is_3d;
}

AudioResult AudioBuffer::play(bool looping) {
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (voice_->lost) return AudioResult::buffer_lost;
    voice_->looping = looping;
    voice_->playing = true;
    return AudioResult::ok;
}

AudioResult AudioBuffer::stop() {
    std::lock_guard<std::mutex> guard(core_->mutex);
    voice_->playing = false;
    return AudioResult::ok;
}

uint32_t AudioBuffer::status() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    uint32_t status = 0;
    if (voice_->playing) status |= audio_status_playing;
    // stop leaves the looping flag set, so it counts only while playing.
    if (voice_->playing && voice_->looping) status |= audio_status_looping;
    if (voice_->lost) status |= audio_status_lost;
    return status;
}

AudioResult AudioBuffer::current_position(uint32_t& play, uint32_t& write) const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    uint32_t block = voice_->format.block_align();
    // The high 32 bits are the whole frame: position 100.5 in 16-bit stereo gives byte 400.
    play = static_cast<uint32_t>(voice_->position >> 32) * block;
    write = play;
    // With a 4000-byte ring, play at 3600 and a lead of 1000, the write cursor wraps to 600.
    if (voice_->playing) write = (play + write_lead(*voice_)) % size();
    return AudioResult::ok;
}

AudioResult AudioBuffer::set_current_position(uint32_t play) {
    if (play >= size()) return AudioResult::invalid_param;
    std::lock_guard<std::mutex> guard(core_->mutex);
    // Rounds down to a whole frame and clears the resampler's fraction: byte 10 with 4-byte blocks
    // becomes frame 2, read back as byte 8.
    voice_->position = static_cast<uint64_t>(play / voice_->format.block_align()) << 32;
    return AudioResult::ok;
}

AudioResult AudioBuffer::lock(uint32_t offset, uint32_t bytes, AudioLockRegion& region) {
    region = AudioLockRegion{};
    uint32_t ring = size();
    if (bytes == 0) bytes = ring;
    if (offset >= ring || bytes > ring) return AudioResult::invalid_param;
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (voice_->lost) return AudioResult::buffer_lost;
    uint8_t* data = voice_->pcm->data();
    region.first = data + offset;
    // In a 4000-byte ring, 1600 bytes from offset 3000 split into 1000 here and 600 at the start.
    region.first_bytes = std::min(bytes, ring - offset);
    if (region.first_bytes < bytes) {
        region.second = data;
        region.second_bytes = bytes - region.first_bytes;
    }
    locked_ = true;
    return AudioResult::ok;
}

// Copies nothing, since writes went straight into the PCM; it only checks the pointers. A refused
// region leaves the buffer locked, so the right one can still follow.
AudioResult AudioBuffer::unlock(const AudioLockRegion& region) {
    const uint8_t* begin = voice_->pcm->data();
    const uint8_t* end = begin + size();
    if (!locked_ || region.first < begin || region.first + region.first_bytes > end) {
        return AudioResult::invalid_param;
    }
    if (region.second != nullptr && region.second != begin) return AudioResult::invalid_param;
    locked_ = false;
    return AudioResult::ok;
}

AudioResult AudioBuffer::restore() {
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (!voice_->lost) return AudioResult::ok;
    // Duplicates share this PCM, so restoring one that is still lost also silences what was
    // written through another: restore them all before refilling. The voice stays stopped until
    // play is called.
    std::fill(voice_->pcm->begin(), voice_->pcm->end(), uint8_t{0});
    voice_->lost = false;
    voice_->position = 0;
    return AudioResult::ok;
}

AudioResult AudioBuffer::set_volume(int32_t millibels) {
    if (millibels < audio_volume_min || millibels > audio_volume_max) return AudioResult::invalid_param;
    std::lock_guard<std::mutex> guard(core_->mutex);
    // The gain is not worked out here: the mixer sees that volume differs from gain_volume and
    // calls audio_gain on its next pass.
    voice_->volume = millibels;
    return AudioResult::ok;
}

int32_t AudioBuffer::volume() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    return voice_->volume;
}

AudioResult AudioBuffer::set_frequency(uint32_t hz) {
    if (hz != 0 && (hz < min_buffer_rate || hz > max_buffer_rate)) return AudioResult::invalid_param;
    std::lock_guard<std::mutex> guard(core_->mutex);
    // 0 is stored as it is; frequency and the mixer both read it as the format's rate.
    voice_->frequency = hz;
    return AudioResult::ok;
}

uint32_t AudioBuffer::frequency() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    return voice_->frequency != 0 ? voice_->frequency : voice_->format.rate;
}

AudioResult AudioBuffer::set_3d_parameters(const Audio3DParameters& parameters) {
    if (!voice_->is_3d) return AudioResult::invalid_call;
    // The mixer divides by a sum that starts from the minimum distance, so it must be above zero;
    // the negated test also refuses NaN. Its std::clamp needs the maximum not to be below the
    // minimum.
    if (!(parameters.min_distance > 0.0f) || parameters.max_distance < parameters.min_distance) {
        return AudioResult::invalid_param;
    }
    std::lock_guard<std::mutex> guard(core_->mutex);
    voice_->parameters = parameters;
    return AudioResult::ok;
}

AudioResult AudioBuffer::get_3d_parameters(Audio3DParameters& parameters) const {
    if (!voice_->is_3d) return AudioResult::invalid_call;
    std::lock_guard<std::mutex> guard(core_->mutex);
    parameters = voice_->parameters;
    return AudioResult::ok;
}

// ---- AudioDevice ----

AudioDevice::AudioDevice() : core_(std::make_shared<AudioCore>()) {}

AudioDevice::~AudioDevice() {
    // Buffers still alive keep the core; they only stop being mixed.
    std::lock_guard<std::mutex> guard(core_->mutex);
    core_->created = false;
}

AudioResult AudioDevice::create(const AudioFormat& primary) {
    // Tested first, so a set failure wins even over a bad format.
    if (g_device_failure != AudioResult::ok) return g_device_failure;
    if (primary.channels < 1 || primary.channels > 2 || (primary.bits != 8 && primary.bits != 16) ||
        primary.rate < 8000 || primary.rate > 192000) {
        return AudioResult::bad_format;
    }
    std::lock_guard<std::mutex> guard(core_->mutex);
    // Only the destructor clears created, so a device opens once.
    if (core_->created) return AudioResult::invalid_call;
    core_->primary = primary;
    core_->created = true;
    return AudioResult::ok;
}

bool AudioDevice::created() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    return core_->created;
}

AudioFormat AudioDevice::primary_format() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    return core_->primary;
}

uint32_t AudioDevice::output_rate() const {
    return primary_format().rate;
}

AudioResult AudioDevice::create_buffer(const AudioBufferDesc& desc, std::unique_ptr<AudioBuffer>& buffer) {
    // Emptied before the mutex is taken: an old buffer's destructor locks that same mutex and
    // would deadlock if it ran in the reset under the guard below.
    buffer.reset();
    if (!created()) return AudioResult::uninitialized;
    if (!valid_buffer_format(desc.format, desc.is_3d)) return AudioResult::bad_format;
    uint32_t block = desc.format.block_align();
    // At least one whole frame: the mixer subtracts one frame from the end to find the last, which
    // would wrap below zero for an empty voice.
    if (desc.bytes < block || desc.bytes % block != 0) return AudioResult::invalid_param;
    auto voice = std::make_shared<AudioVoice>();
    voice->format = desc.format;
    voice->frames = desc.bytes / block;
    voice->is_3d = desc.is_3d;
    // Allocated and zeroed before the lock, so a large buffer does not hold up the mixer.
    try {
        voice->pcm = std::make_shared<std::vector<uint8_t>>(desc.bytes, uint8_t{0});
    } catch (const std::bad_alloc&) {
        return AudioResult::out_of_memory;
    }
    std::lock_guard<std::mutex> guard(core_->mutex);
    // The listed address stays valid when the shared pointer moves into the buffer.
    core_->voices.push_back(voice.get());
    buffer.reset(new AudioBuffer(core_, std::move(voice)));
    return AudioResult::ok;
}

AudioResult AudioDevice::duplicate_buffer(const AudioBuffer& source, std::unique_ptr<AudioBuffer>& buffer) {
    buffer.reset();
    if (!created()) return AudioResult::uninitialized;
    // Another device's voice is guarded by another mutex, so the copy below would not be protected
    // by this one.
    if (source.core_ != core_) return AudioResult::invalid_param;
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (source.voice_->lost) return AudioResult::buffer_lost;
    // Copied under the mutex because mixing changes the source's position and gain; the PCM
    // pointer is copied, not the samples.
    auto voice = std::make_shared<AudioVoice>(*source.voice_);
    voice->playing = false;
    voice->looping = false;
    voice->position = 0;
    core_->voices.push_back(voice.get());
    buffer.reset(new AudioBuffer(core_, std::move(voice)));
    return AudioResult::ok;
}

void AudioDevice::set_listener(const AudioListener& listener) {
    std::lock_guard<std::mutex> guard(core_->mutex);
    core_->listener = listener;
}

AudioListener AudioDevice::listener() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    return core_->listener;
}

void AudioDevice::set_soft_attenuation(bool on) {
    std::lock_guard<std::mutex> guard(core_->mutex);
    core_->soft_attenuation = on;
}

bool AudioDevice::soft_attenuation() const {
    std::lock_guard<std::mutex> guard(core_->mutex);
    return core_->soft_attenuation;
}

// The PCM and cursors stay as they are until a restore clears them.
void AudioDevice::lose_buffers() {
    std::lock_guard<std::mutex> guard(core_->mutex);
    for (AudioVoice* voice : core_->voices) {
        voice->lost = true;
        voice->playing = false;
    }
}

AudioResult AudioDevice::restore() {
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (!core_->created) return AudioResult::uninitialized;
    for (AudioVoice* voice : core_->voices) {
        // Voices that are not lost keep their cursor and go on playing.
        if (!voice->lost) continue;
        std::fill(voice->pcm->begin(), voice->pcm->end(), uint8_t{0});
        voice->lost = false;
        voice->position = 0;
    }
    return AudioResult::ok;
}

void AudioDevice::mix(int16_t* out, uint32_t frames) {
    // Held for the whole mix, so one pass sees a single listener and voice list, and other calls
    // wait for it to end.
    std::lock_guard<std::mutex> guard(core_->mutex);
    if (!core_->created) {
        std::memset(out, 0, frames * 2 * sizeof(int16_t));
        return;
    }
    mix_voices(*core_, out, frames);
}

}  // namespace platform
