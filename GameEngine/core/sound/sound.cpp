/*
 * Runs one sound from creation to release: starting and stopping it, working out its volume and 3D
 * placement, driving its fade envelope, and saving and loading its record. connect borrows a
 * playback thread from the alias and disconnect gives it back, while the shared flag word tells
 * the methods which state the sound is in. simulate moves the envelope on, feeds its value to
 * set_volume and calls play or stop. Those two fire script handlers that may delete the sound, so
 * they keep a share of the SoundScript and check its owner before going on.
 */
#include "core/sound/sound.h"

#include <cmath>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/time_system.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "core/sound/sound_services.h"
#include "core/sound/sound_settings.h"

namespace {

const char* const kScriptTypeName = "class SoundScript";

// The saved 3D block: size, position, velocity, inside and outside cone
// angles, cone orientation, cone outside volume, minimum and maximum
// distance, mode. Only position, distances and mode change on a sound.
constexpr uint32_t kBlock3DSize = 64;
constexpr uint32_t kConeAngle = 360;

// The flag bits of this run only: neither saved nor taken from a record.
constexpr uint32_t kRunStateBits = Sound::kConnected | Sound::kPushed | Sound::kInHandler | Sound::kRestored |
                                   Sound::kApplyingVolume | Sound::kAway;

// Moves below these are ignored.
constexpr float kMinMove = 0.05f;
constexpr float kMinDistanceStep = 0.5f;
constexpr float kMinVolumeStep = 0.001f;
// -100 dB in hundredths of a decibel. millibels returns this as its floor, and set_volume compares
// against it to decide on muting.
constexpr int32_t kSilence = -10000;
// 1000 / ln 2: hundredths of decibels per natural-log unit of the fraction.
constexpr double kMillibelsPerLn = 1442.6950408889538;
// A fade-in waiting for its sound does not jump over a long first frame.
constexpr double kPendingFadeMaxDelta = 0.1;
constexpr double kPendingFadeDelta = 0.01;
// The end of a non-looping sound's envelope lies this far past its length.
constexpr double kFadeEndMargin = 0.2;

bool soft_attenuation() {
    if (const SoundDevice* device = SoundDevice::instance()) return device->attenuation_enabled();
    return sound_settings().device.use_soft_3d_attenuation;
}

float distance(const platform::AudioVector& a, const platform::AudioVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vector3 to_vector(const platform::AudioVector& v) {
    return Vector3{v.x, v.y, v.z};
}

int32_t write_audio_vector(DataStream& stream, const platform::AudioVector& v) {
    return write_vector3(stream, to_vector(v));
}

int32_t read_audio_vector(DataStream& stream, platform::AudioVector& v) {
    Vector3 read;
    const int32_t result = read_vector3(stream, read);
    v = platform::AudioVector{read.x, read.y, read.z};
    return result;
}

int32_t save_block_3d(DataStream& stream, const platform::Audio3DParameters& p) {
    int32_t total = 0;
    // The size counts itself: with three floats to a vector, 4 for the size + 12 position + 12
    // velocity + 8 for two cone angles + 12 orientation + 4 outside volume + 8 for two distances +
    // 4 mode = 64.
    if (!add_count(total, write_value(stream, kBlock3DSize))) return total;
    if (!add_count(total, write_audio_vector(stream, p.position))) return total;
    if (!add_count(total, write_audio_vector(stream, platform::AudioVector{}))) return total;
    if (!add_count(total, write_value(stream, kConeAngle))) return total;
    if (!add_count(total, write_value(stream, kConeAngle))) return total;
    if (!add_count(total, write_audio_vector(stream, platform::AudioVector{0.0f, 0.0f, 1.0f}))) return total;
    if (!add_count(total, write_value(stream, int32_t{0}))) return total;
    if (!add_count(total, write_value(stream, p.min_distance))) return total;
    if (!add_count(total, write_value(stream, p.max_distance))) return total;
    add_count(total, write_value(stream, static_cast<uint32_t>(p.mode)));
    return total;
}

// The fields a sound never changes are read past.
int32_t load_block_3d(DataStream& stream, platform::Audio3DParameters& p) {
    int32_t total = 0;
    uint32_t size = 0;
    uint32_t cone = 0;
    int32_t outside_volume = 0;
    uint32_t mode = 0;
    platform::AudioVector unused;
    if (!add_count(total, read_value(stream, size))) return total;
    if (!add_count(total, read_audio_vector(stream, p.position))) return total;
    if (!add_count(total, read_audio_vector(stream, unused))) return total;
    if (!add_count(total, read_value(stream, cone))) return total;
    if (!add_count(total, read_value(stream, cone))) return total;
    if (!add_count(total, read_audio_vector(stream, unused))) return total;
    if (!add_count(total, read_value(stream, outside_volume))) return total;
    if (!add_count(total, read_value(stream, p.min_distance))) return total;
    if (!add_count(total, read_value(stream, p.max_distance))) return total;
    if (!add_count(total, read_value(stream, mode))) return total;
    // A saved number above `disabled` is no mode of the enum, so it becomes `normal` instead of
    // being cast as it is.
    p.mode = mode <= static_cast<uint32_t>(platform::Audio3DMode::disabled)
                 ? static_cast<platform::Audio3DMode>(mode)
                 : platform::Audio3DMode::normal;
    return total;
}

// The fraction 0..1 in hundredths of decibels: each halving is -10 dB.
int32_t millibels(float fraction) {
    if (fraction <= 0.0f) return kSilence;
    // 1.0 gives 0, and 0.1 gives ln 0.1 = -2.3026, times 1442.695 = -3321.9, cut to -3321. Ten
    // halvings reach the floor, so a fraction below 1/1024 counts as silence.
    const double level = std::trunc(std::log(static_cast<double>(fraction)) * kMillibelsPerLn);
    return level < kSilence ? kSilence : static_cast<int32_t>(level);
}

}  // namespace

const char* SoundScript::script_owner_name() const {
    return owner ? owner->own_name.c_str() : "";
}

Sound* SoundScript::live_owner(const char* call) const {
    if (!owner) log_script_error("Can't call Sound:%s(): its sound was deleted", call ? call : "");
    return owner;
}

Sound::Sound(SoundAlias* alias, const char* name, bool loop, bool is_3d)
    : GameObject(alias ? alias->resource_name.c_str() : ""),
      alias_(alias),
      script_(std::make_shared<SoundScript>(this)) {
    own_name.assign(name ? name : "");
    // With soft attenuation set_volume lowers the level by distance itself, so the minimum
    // distance is put out of reach and the 3D buffer adds no fall-off of its own.
    params3d.min_distance = soft_attenuation() ? 1e9f : 1.0f;
    params3d.max_distance = 1e9f;
    if (loop) flags |= kLoop;
    if (is_3d) flags |= k3D | kAttenuated;
}

// With no alias there is no thread to connect and no data: duration is 0 and play fails, except
// that a sound that is away still records the start.
Sound::Sound(int32_t channel, const char* name) : Sound(nullptr, name, false, false) {
    // Saved again under the name it was saved with.
    set_name(name ? name : "");
    channel_ = channel;
}

Sound::~Sound() {
    SoundLockGuard guard;
    // Runs while the face still has its owner. Clearing the owner afterwards is also what play and
    // stop look for when a handler deletes the sound.
    release();
    // A script still holding the sound's face finds it dead from now on.
    script_->owner = nullptr;
    script_->events.clear();
}

// ---- Playing

bool Sound::play(bool allocate_now, bool autorelease) {
    if (flags & kAutorelease)
        return log_error("Can't play sound [%s]: This sound in AUTORELEASE mode", own_name.c_str());
    SoundLockGuard guard;
    if (autorelease) flags |= kAutoreleaseAsked;
    if (flags & kAutoreleaseAsked) flags |= kAutorelease;
    flags &= ~kRestored;
    // Not heard from a room the player left: the scene's entry starts it.
    if (flags & kAway) {
        flags = (flags | kPlaying) & ~kMuted;
        return true;
    }
    if (!(flags & kConnected) && !connect(allocate_now))
        return log_error("Can't play sound [%s]: Delete this sound object from script", own_name.c_str());
    if ((flags & kPlaying) && thread_) thread_->buffer.stop();
    if (!thread_) return log_error("Can't play sound buffer [%s]: not allocated", own_name.c_str());

    flags |= kPlaying;
    flags &= ~kMuted;
    flags |= kInHandler;
    // The handler may end the game or load one, which deletes the sound.
    const std::shared_ptr<SoundScript> script = script_;
    const std::string name = own_name.c_str();
    fire_event(kOnPlay);
    // Tested through the local share: if the owner is null, `this` is gone, and no member may be
    // touched before returning.
    if (!script->owner)
        return log_error("Can't play sound [%s]: deleted by its onPlay handler", name.c_str());
    flags &= ~kInHandler;
    if (thread_) {
        // The bit keeps set_volume from muting on a requested level of 0 during a start, which
        // would give away the buffer about to play. A channel or master volume of 0 still mutes;
        // thread_ is then null below and play returns false.
        flags |= kApplyingVolume;
        refresh_volume();
        flags &= ~kApplyingVolume;
    }
    if (!thread_) return log_error("Can't play sound buffer [%s]: not allocated", own_name.c_str());
    if (flags & k3D) apply_3d();
    if (!thread_->buffer.play((flags & kLoop) != 0))
        return log_error("Can't play sound [%s]", own_name.c_str());
    return true;
}

bool Sound::stop(bool fire_stop_event) {
    SoundLockGuard guard;
    // A sound of a scene that is away plays in its record only.
    const bool away_playing = (flags & kAway) && (flags & kPlaying);
    if (!away_playing) {
        if (!(flags & (kConnected | kMuted))) return false;
        if (!(flags & kPlaying))
            return log_error("The sound [%s] is not played. Can't stop", own_name.c_str());
        if ((flags & kConnected) && !disconnect())
            return log_error("Can't stop sound [%s]", own_name.c_str());
    }
    flags &= ~(kPlaying | kMuted);
    if (fire_stop_event && !script_->events.is_empty(kOnStop)) {
        flags |= kInHandler;
        const std::shared_ptr<SoundScript> script = script_;
        fire_event(kOnStop);
        // Deleted by the handler: stopped all the same.
        if (!script->owner) return true;
        flags &= ~kInHandler;
    }
    // An envelope left active above 0 would make the next simulate start the sound again.
    fade_out(0.0f);
    return true;
}

// ---- Playback instance

bool Sound::connect(bool allocate_now) {
    // Borrows a thread from the alias and sets kConnected once it has one; a failed attempt leaves
    // the bit clear and thread_ null. kPlaying is not touched: starting the buffer is up to the
    // caller.
    if (flags & kConnected)
        return log_error("Sound [%s] already connected: Try to connect twice", own_name.c_str());
    SoundLockGuard guard;
    thread_ = alias_ ? alias_->acquire_thread((flags & k3D) != 0, allocate_now) : nullptr;
    if (!thread_) return log_error("Can't connect sound [%s]", own_name.c_str());
    flags |= kConnected;
    return true;
}

// With nothing connected the call changes nothing and returns true. kPlaying stays as it is, which
// lets a muted or popped sound remember that it should be playing.
bool Sound::disconnect() {
    if ((flags & kConnected) && !thread_)
        return log_error("Sound [%s] not connected: Try to disconnect", own_name.c_str());
    SoundLockGuard guard;
    if (thread_ && alias_) alias_->release_thread(thread_);
    thread_ = nullptr;
    // The 3D bit stays: it says what the sound was made as, and the next
    // connection asks for a 3D buffer again.
    flags &= ~kConnected;
    return true;
}

// ---- Volume

bool Sound::set_volume(float percent) {
    // Percent passes through distance attenuation, then the master and channel scale, then
    // decibels: asking 50 with no attenuation and a scale of 0.5 gives v = 25, a fraction of 0.25,
    // two halvings, about -2000. The request is stored raw so that refresh_volume can start from
    // it again.
    SoundLockGuard guard;
    requested_volume = percent;
    SoundDevice* device = SoundDevice::instance();
    float x = percent;
    if ((flags & kAttenuated) && device && device->attenuation_enabled())
        x *= device->attenuated_volume(to_vector(params3d.position));
    // A change of channel or master volume does not show in x, so refresh_volume first sets volume
    // to -1 to get past this test.
    if (std::fabs(volume - x) < kMinVolumeStep) return true;
    volume = x;

    const float scale = device ? device->overall_volume() * device->channel_volume(get_channel()) : 0.0f;
    const float v = x * scale;
    const bool may_mute = scale == 0.0f || !(flags & kApplyingVolume);
    // Written as a negated range so that a NaN is refused too.
    if (!(v >= 0.0f && v <= 100.0f)) {
        return log_error(
            "The sound [%s] volume is invalid (%s) expected in range 0..100%%: Can't set sound volume",
            own_name.c_str(), std::to_string(v).c_str());
    }
    // Applied when the scene of a sound that is away starts it again.
    if (flags & kAway) return true;
    const int32_t level = millibels(v / 100.0f);

    if ((flags & (kPlaying | kMuted)) && may_mute) {
        // Coming back from mute: the old buffer was given back, so a new one is fetched, placed
        // and started before its level is set further down.
        if (level > kSilence && (flags & kMuted)) {
            flags &= ~kMuted;
            if (!(flags & kConnected) && !connect(false))
                return log_error("Can't unMUTE sound [%s]: Delete this sound object from script",
                                 own_name.c_str());
            if (!thread_)
                return log_error("Can't play unMUTED sound buffer [%s]: not allocated", own_name.c_str());
            if (flags & k3D) apply_3d();
            if ((flags & kPlaying) && !thread_->buffer.play((flags & kLoop) != 0))
                log_message("Can't play unMUTED sound [%s]", own_name.c_str());
        } else if (level == kSilence && !(flags & kMuted)) {
            if (!(flags & kConnected))
                return log_error("The sound [%s] is not allocated. Can't MUTE", own_name.c_str());
            if (!(flags & kPlaying))
                return log_error("The sound [%s] is not played. Can't MUTE", own_name.c_str());
            // Muting gives the buffer back to the alias but leaves kPlaying set, which is what
            // makes the branch above start the sound again once the level rises.
            if (!disconnect()) return log_error("Can't MUTE sound [%s]", own_name.c_str());
            flags |= kMuted;
        }
        if (flags & kMuted) return true;
    }

    // A changed volume on a stopped sound ends here with false, yet it is stored: if a script asks
    // for 30 before play, play's refresh applies the 30.
    if (!(flags & kConnected) || !thread_)
        return log_error("Can't set volume for sound [%s]: Not allocated", own_name.c_str());
    if (!thread_->buffer.set_volume(level)) {
        log_message("Can't set sound [%s] volume", own_name.c_str());
        return false;
    }
    return true;
}

bool Sound::apply_volume(float percent) {
    SoundLockGuard guard;
    return set_volume(percent);
}

// Applies the requested volume again, not the last applied one: that one
// already holds the attenuation, which the call applies once more.
bool Sound::refresh_volume() {
    if (!(flags & kPlaying)) return true;
    SoundLockGuard guard;
    volume = -1.0f;
    return apply_volume(requested_volume);
}

// ---- 3D

bool Sound::set_position(const Vector3& position) {
    flags |= kPositionSet;
    const platform::AudioVector target{position.x, position.y, position.z};
    // Distance is taken from the stored position, so slow movement adds up: a step of 0.03 is
    // dropped, the next one to 0.06 is taken. While a change still waits for apply_3d, any move is
    // taken. False means too small a move, not a failure.
    if (!(flags & kPositionChanged) && distance(target, params3d.position) < kMinMove) return false;
    params3d.position = target;
    flags |= kPositionChanged;
    return true;
}

bool Sound::set_min_distance(float value) {
    if (soft_attenuation()) return true;
    flags |= kMinDistanceSet;
    if (!(flags & kMinDistanceChanged) && std::fabs(value - params3d.min_distance) < kMinDistanceStep)
        return false;
    params3d.min_distance = value;
    flags |= kMinDistanceChanged;
    return true;
}

void Sound::apply_3d() {
    if (!(flags & kConnected) || !thread_ || !thread_->buffer.has_3d) return;
    // Tests the "set" bits and not the "changed" ones, so a buffer fetched after a mute or a
    // restart gets the placement even when nothing moved since.
    if (!(flags & (kPositionSet | kMinDistanceSet))) return;
    thread_->buffer.set_3d_parameters(params3d);
    flags &= ~(kPositionChanged | kMinDistanceChanged);
}

// ---- Fades

void Sound::set_fade(float length, float start) {
    BlenderHeader& envelope = blend();
    // An envelope already running above 0 keeps its start. Playback does not begin here: simulate
    // starts the sound once the envelope has risen above 0.
    if (envelope.value == 0.0f || !envelope.active) envelope.set_start(start, length);
    // A sound with start 0 and 3 seconds of data ends its envelope at 3.2; a loop gets no end here
    // and goes on until it is faded out or stopped.
    if (!(flags & kLoop)) envelope.set_end(start + kFadeEndMargin + duration(), 0.0);
    if (envelope.value == 0.0f && !envelope.active) {
        envelope.active = true;
        envelope.elapsed = 0.0;
        envelope.value = 0.0f;
    }
}

void Sound::fade_out(float seconds) {
    BlenderHeader& envelope = blend();
    if (seconds == 0.0f) {
        envelope.stop();
        return;
    }
    const double fade_length = envelope.fade_out.rate > 0.0 ? 1.0 / envelope.fade_out.rate : 0.0;
    double remaining = 0.0;
    if (envelope.end >= 0.0) {
        remaining = envelope.end - envelope.elapsed + fade_length;
    } else {
        remaining = envelope.start - envelope.elapsed;
    }
    if (remaining < 0.0) remaining = 0.0;
    // With end 10, elapsed 6 and a 2 second ramp, 6 seconds remain: a fade of 3 replaces the end,
    // one of 8 leaves it. Without a set end the fade is taken whatever remains.
    if (envelope.end <= 0.0 || seconds < remaining) {
        envelope.set_low(0.0f);
        envelope.set_end(0.0, seconds);
    }
}

void Sound::set_full_blend() {
    blend().value = 1.0f;
}

// ---- Per-pass update

bool Sound::simulate(const CurrentTime& time, uint32_t update_flags) {
    if (flags & kReleased) return true;
    // Autorelease takes effect in a pass after playback has ended. kReleased turns later passes
    // into no-ops; the object itself is not deleted here.
    if ((flags & kAutorelease) && !(flags & kPlaying)) {
        flags &= ~kAutorelease;
        flags |= kReleased;
        release();
        return true;
    }
    const bool allocate_now = (update_flags & 0x2) != 0;
    SoundLockGuard guard;
    BlenderHeader& envelope = blend();
    if (!envelope.active && !(flags & kPlaying)) return true;

    if (flags & kPlaying) {
        if (flags & k3D) apply_3d();
        if ((flags & kConnected) && thread_ && !thread_->buffer.playing()) {
            // The buffer ran out by itself. Returning at once matters: onStop may have deleted the
            // sound, so no member may be read after this.
            stop(true);
            return true;
        }
        if ((flags & kRestored) && (flags & kMuted)) {
            // Saved silenced: it stays so until its volume comes back.
            flags &= ~kRestored;
        } else if (flags & kRestored) {
            flags &= ~kPlaying;
            if (!play(allocate_now, false)) return log_error("Can't restore sound [%s]", own_name.c_str());
        }
    }

    CurrentTime step = time;
    const bool pending_fade_in = envelope.active && envelope.value == 0.0f && !(flags & kPlaying);
    if (pending_fade_in && time.world.delta > kPendingFadeMaxDelta)
        step.copy_with_delta(time, kPendingFadeDelta);
    const float before = envelope.value;
    if (!envelope.update(step))
        return log_error("Scene sound [%s] can't be updated: blender not initialized", own_name.c_str());

    if (envelope.active && envelope.value != 0.0f) {
        // The envelope's 0..1 becomes percent, 0.4 giving 40. With neither a buffer nor a mute to
        // act on, set_volume would log an error, so it is left out then.
        if ((envelope.value != before || (flags & kRestored)) && (flags & (kConnected | kMuted)))
            set_volume(envelope.value * 100.0f);
        if ((flags & kMuted) || ((flags & kPlaying) && (flags & kConnected))) return true;
        if (play(allocate_now, false)) {
            // Time counts from the real start, so an end set by set_fade is measured from when the
            // sound began to play and not from the call.
            envelope.elapsed = 0.0;
            envelope.low = envelope.value;
            envelope.active = true;
        } else {
            envelope.stop();
        }
    } else if (!envelope.active && (flags & kPlaying)) {
        const int32_t channel = get_channel();
        // The envelope is at rest while the sound plays. Ambient, music and looping sounds are
        // stopped then, so they need an active envelope to go on playing; a one-shot on another
        // channel is left to reach the end of its buffer.
        if (channel == kSoundAmbient || channel == kSoundMusic || !thread_ || (flags & kLoop) ||
            (thread_->buffer.flags & SoundBuffer::kLooping) || !thread_->buffer.playing())
            stop(true);
    }
    return true;
}

bool Sound::simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    // A linked sound takes its target's position here; it is just stored and reaches the buffer at
    // the next apply_3d. The result is dropped, since false may merely mean too small a move.
    if (!(flags & kReleased) && !link().target().empty()) update_link();
    return true;
}

bool Sound::update_link() {
    Matrix4x3 world;
    if (!link().evaluate(world))
        return log_error("Can't update sound link [%s]: link not initialized", own_name.c_str());
    return set_position(world.position);
}

bool Sound::teleport(const char* waypoint) {
    if (!waypoint || !*waypoint)
        return log_script_error("Fail teleport sound to empty destination: [%s]->NULL", own_name.c_str());
    Vector3 position;
    if (!sound_services().find_waypoint(waypoint, position)) {
        return log_error("Required waypoint with name [%s] to execute TELEPORT for Sound object [%s]",
                         waypoint, own_name.c_str());
    }
    return set_position(position);
}

// ---- Registration on the alias

bool Sound::push() {
    if (flags & kPushed) return log_error("Sound [%s] already registered: Cant push twice", own_name.c_str());
    SoundLockGuard guard;
    if (alias_ && !alias_->push_sound(this)) return false;
    flags = (flags | kPushed) & ~kAway;
    return true;
}

bool Sound::pop() {
    SoundLockGuard guard;
    // The buffer goes back before the alias drops the sound. kPlaying is kept, so the sound, now
    // away, still knows that it was playing.
    if (flags & kConnected) disconnect();
    if (!(flags & kPushed)) return log_error("Sound [%s] not registered: Can't pop", own_name.c_str());
    if (alias_) alias_->pop_sound(this);
    flags = (flags & ~(kConnected | kPushed)) | kAway;
    return true;
}

bool Sound::release() {
    SoundLockGuard guard;
    if (flags & kConnected) {
        log_system_error("Sound Release: The sound instance [%s] is allocated. Deallocate before releasing",
                         own_name.c_str());
        disconnect();
    }
    if (flags & kPushed) pop();
    return true;
}

// ---- Data

float Sound::duration() {
    return alias_ ? static_cast<float>(alias_->duration()) : 0.0f;
}

int32_t Sound::get_channel() const {
    return alias_ ? alias_->channel : channel_;
}

// ---- Events

bool Sound::set_event(int32_t event, const char* handler) {
    return script_->events.set_event(kScriptTypeName, *script_, event, handler);
}

bool Sound::fire_event(int32_t event) {
    if (event < 0 || event >= kScriptEventCount) return false;
    // A handler that deletes the sound leaves the table alive for the call.
    const std::shared_ptr<SoundScript> script = script_;
    return script->events.fire_event(kScriptTypeName, script.get(), static_cast<S_EVENT>(event));
}

// ---- Saved record

int32_t Sound::save(DataStream& stream) {
    // The order is 3D block, flags, volume, name, envelope, events, and load has to read the same.
    SoundLockGuard guard;
    int32_t total = 0;
    if (!add_count(total, save_block_3d(stream, params3d))) return total;
    // What holds only for this run (a playback instance, a registration, a
    // handler running, a pending restart) is not saved: a record loaded
    // and saved again is the same.
    if (!add_count(total, write_value(stream, flags & ~kRunStateBits))) return total;
    if (!add_count(total, write_value(stream, volume))) return total;
    // One byte is enough, as own_name holds at most 127 characters. The text follows without a
    // terminator: a name of four letters takes five bytes.
    const uint8_t length = static_cast<uint8_t>(own_name.length());
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0 && !add_count(total, stream.write(own_name.c_str(), length))) return total;
    if (!add_count(total, script_->blend.save(stream))) return total;
    add_count(total, script_->events.save(stream));
    return total;
}

// Reads straight into the sound's fields: when a later read fails, those already read keep their
// new values, so a failed load leaves a mix of old and new.
int32_t Sound::load(DataStream& stream) {
    SoundLockGuard guard;
    // The record's playback state is started again, not taken over.
    if (flags & kConnected) disconnect();
    int32_t total = 0;
    uint32_t saved_flags = 0;
    if (!add_count(total, load_block_3d(stream, params3d))) return total;
    if (!add_count(total, read_value(stream, saved_flags))) return total;
    if (!add_count(total, read_value(stream, volume))) return total;
    requested_volume = volume;
    // Whether the sound is registered on its alias is this object's own state.
    // A sound saved muted comes back muted: it holds no instance until its volume returns.
    flags = (saved_flags & ~kRunStateBits) | (flags & kPushed) | kRestored;
    // Attenuation comes only with 3D; a record whose 3D bit a stop cleared
    // plays placed again.
    if (flags & kAttenuated) flags |= k3D;

    uint8_t length = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    // The field keeps 127 characters; a longer saved name is read past.
    const int32_t remaining = stream.remaining();
    if (length > remaining) {
        log_error("Can't load sound [%s]: its name of %u bytes runs past the record", own_name.c_str(),
                  length);
        return -1;
    }
    // A length byte is at most 255, so the zeroed 256 bytes always leave a terminator for assign.
    char name[256] = {};
    if (length > 0) {
        const int32_t got = stream.read(name, length);
        if (got != length) return got < 0 ? got : -1;
        total += got;
    }
    own_name.assign(name);

    // Both loads write into the face that scripts may already hold, so its envelope and handlers
    // change under them.
    if (!add_count(total, script_->blend.load(stream))) return total;
    add_count(total, script_->events.load(stream));
    return total;
}
