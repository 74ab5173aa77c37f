/*
 * Runs one sound's device buffer from its description to the end of playback. describe chooses
 * between a static buffer that holds the whole sound and a ring that is refilled while it plays,
 * and allocate creates it. play has the sound decoded before the device starts; free_region works
 * out where a later fill may go, write copies it there, and check_end stops the sound once its
 * data has been played. The data, write and play cursors link these steps, each a position in the
 * buffer plus the bytes of its finished laps.
 */
#include "core/sound/sound_buffer.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/sound/ogg_sound_data.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"

namespace {

using platform::AudioResult;

platform::AudioDevice* audio_device() {
    SoundDevice* device = SoundDevice::instance();
    platform::AudioDevice* audio = device ? device->audio() : nullptr;
    return audio && audio->created() ? audio : nullptr;
}

}  // namespace

SoundBuffer::SoundBuffer(SoundThread* owner, bool is_3d) : thread(owner) {
    if (is_3d) flags = k3D;
}

SoundBuffer::~SoundBuffer() {
    // A playback instance's buffer is given back before its record goes.
    if (buffer && thread) log_error("Can't delete sound buffer [%s]: deallocate first", name());
}

const char* SoundBuffer::name() const {
    return thread && thread->alias ? thread->alias->resource_name.c_str() : "";
}

// Keeps laps + pos equal to the total bytes moved, with pos below size. With size 1000, pos 900
// and bytes 368, next is 1268: laps grows by 1000 and pos becomes 268. The sum is taken in 64 bits
// so it can't overflow before the division.
void SoundBuffer::advance(uint32_t& pos, int64_t& laps, uint32_t size, uint32_t bytes) {
    if (size == 0) return;
    const uint64_t next = static_cast<uint64_t>(pos) + bytes;
    laps += static_cast<int64_t>(next / size) * size;
    pos = static_cast<uint32_t>(next % size);
}

bool SoundBuffer::describe(SoundBufferDesc& desc) {
    SoundAlias* alias = thread ? thread->alias : nullptr;
    if (!alias) return log_error("Can't describe sound buffer: it belongs to no sound");
    const int32_t channel = alias->channel;
    desc = SoundBufferDesc();
    desc.audio.format = alias->data.format;
    if (channel > 1 && (flags & k3D))
        return log_error("Can't create sound buffer [%s]: Stereo source can't played as 3D", name());
    const SoundChannelInfo* info = sound_channel_info(channel);
    if (!info) return log_error("Can't allocate sound buffer [%s]: Sound channel is out of bounds", name());

    // Whole frames only: the device takes no part of a frame.
    const uint32_t block = desc.audio.format.block_align();
    // An effect at 11025 Hz, 16-bit mono gets 1.5 * 22050 = 33075 bytes, cut to 33074 because a
    // frame is 2 bytes.
    uint32_t ring = static_cast<uint32_t>(info->ring_seconds * desc.audio.format.bytes_per_second());
    if (block > 0) ring -= ring % block;

    // Only the effect channel allows 3D in the channel table; elsewhere the flag is dropped. It is
    // changed in the buffer itself, not just in the description, because reset reads it later.
    if (!info->can_be_3d) flags &= ~k3D;
    desc.is_3d = desc.audio.is_3d = (flags & k3D) != 0;

    const int64_t total = alias->data.total_bytes;
    if (total <= 0 || block == 0)
        return log_error("Can't describe sound buffer [%s]: no decoded data", name());
    // A sound shorter than the ring fits whole and becomes static; one of equal size or longer
    // streams. kStreaming is set to match, because play and duplicate_into go by the flag and not
    // by the description.
    if (total < ring) {
        if (total > OggSoundData::kMaxStaticBytes) {
            return log_error("Can't describe sound buffer [%s]: %lld bytes are too many for a static sound",
                             name(), static_cast<long long>(total));
        }
        desc.streaming = false;
        desc.audio.bytes = static_cast<uint32_t>(total - total % block);
        flags &= ~kStreaming;
    } else {
        desc.streaming = true;
        desc.audio.bytes = ring;
        flags |= kStreaming;
    }
    return true;
}

bool SoundBuffer::allocate() {
    if (buffer) return log_error("Try to twice allocate sound buffer [%s]", name());
    platform::AudioDevice* device = audio_device();
    if (!device) return log_error("Can't allocate sound buffer [%s]: sound device not initialized", name());
    SoundLockGuard held;
    SoundBufferDesc desc;
    if (!describe(desc)) return false;
    data_size = write_size = play_size = desc.audio.bytes;
    const AudioResult result = device->create_buffer(desc.audio, buffer);
    if (result != AudioResult::ok) {
        buffer.reset();
        return log_error("Can't create sound buffer [%s]: DXSound error [%s]", name(),
                         dsound_error_name(result));
    }
    if (debug_flag(kDebugSoundLog))
        log_message("Allocated sound buffer [%s] for [%i]", name(), static_cast<int>(desc.audio.bytes));
    return reset();
}

bool SoundBuffer::deallocate() {
    SoundLockGuard held;
    // Stopping first clears kPlaying and the cursors, so a buffer allocated afterwards starts from
    // zero and its reset isn't refused.
    if (buffer && playing()) stop();
    has_3d = false;
    if (!buffer) return log_error("Can't deallocate sound [%s]: not allocated", name());
    buffer.reset();
    if (debug_flag(kDebugSoundLog)) log_message("Deallocated sound buffer [%s]", name());
    return true;
}

bool SoundBuffer::duplicate_into(SoundBuffer& target) {
    if (!buffer || streaming()) return log_error("The sound buffer [%s] can't be duplicated", target.name());
    platform::AudioDevice* device = audio_device();
    if (!device) return log_error("Cant duplicate sound [%s] : can't find sound device", target.name());
    SoundLockGuard held;
    const AudioResult result = device->duplicate_buffer(*buffer, target.buffer);
    if (result != AudioResult::ok)
        return log_error("Can't duplicate sound buffer: DSOUND error [%s]", dsound_error_name(result));
    target.status = status;
    // kPlaying is left out because the copy hasn't been started, and target.reset at the end would
    // refuse a playing buffer. k3D has to be carried over before that call, which uses it to set
    // has_3d.
    target.flags = flags & ~(kPlaying | kCached);
    target.stream_time = stream_time;
    target.data_pos = data_pos;
    target.data_laps = data_laps;
    target.data_size = data_size;
    target.write_pos = write_pos;
    target.write_laps = write_laps;
    target.write_size = write_size;
    target.play_pos = play_pos;
    target.play_laps = play_laps;
    target.play_size = play_size;
    target.fill_offset = fill_offset;
    target.fill_bytes = fill_bytes;
    target.device_play = device_play;
    target.device_write = device_write;
    // The copy plays from the start, as a stopped buffer does: its first
    // fill decodes the sound from there into the shared data, the same
    // bytes, even while the source still plays on.
    target.stream_time = 0.0;
    target.data_pos = target.write_pos = target.play_pos = 0;
    target.data_laps = target.write_laps = target.play_laps = 0;
    target.fill_offset = target.fill_bytes = 0;
    // Silent until its sound sets a volume.
    target.buffer->set_volume(platform::audio_volume_min);
    target.has_3d = false;
    return target.reset();
}

bool SoundBuffer::reset() {
    if (playing()) return log_error("Can't reset sound buffer [%s]: Stop first", name());
    SoundLockGuard held;
    rewind();
    // has_3d is taken from the device's buffer and not from the flag alone, so set_3d_parameters
    // is refused when the buffer was made without 3D.
    if (buffer && !has_3d && (flags & k3D)) has_3d = buffer->is_3d();
    return true;
}

bool SoundBuffer::rewind() {
    return buffer && buffer->set_current_position(0) == AudioResult::ok;
}

bool SoundBuffer::query_status() {
    if (!buffer) return false;
    status = buffer->status();
    return true;
}

// Finds how much can be written now without reaching the play cursor. With a ring of 1000, 300
// bytes played, 900 written and the device's write cursor at 350, free is 1300 - 900 = 400 and the
// distance from 900 round to 300 is also 400; less the guard of 32, the fill is 368 bytes at
// offset 900. fill_bytes is cleared at the start, so a false return leaves nothing to write.
bool SoundBuffer::free_region() {
    fill_bytes = 0;
    // With nothing playing there is no cursor to avoid, so the whole buffer may be filled.
    if (!playing()) {
        fill_offset = write_pos;
        fill_bytes = write_size;
        return true;
    }
    if (!buffer) return false;
    uint32_t device_play_now = 0;
    uint32_t device_write_now = 0;
    if (buffer->current_position(device_play_now, device_write_now) != AudioResult::ok) return false;
    const int64_t ring = write_size;
    device_play = device_play_now > ring ? 0 : device_play_now;
    device_write = device_write_now > ring ? 0 : device_write_now;

    uint32_t play = device_play;
    if (play >= ring) play -= static_cast<uint32_t>(ring);
    // A play position lower than the last one means the device wrapped. Two wraps between calls
    // would count as one, so a playing ring must be visited at least once per lap.
    if (play < play_pos) play_laps += ring;
    play_pos = play;

    int64_t free = (play_laps + play_pos + ring) - (write_laps + write_pos);
    int64_t offset = write_pos;
    if (free < 0) {
        // Playback overtook the writer: start again where it is safe to write.
        offset = device_write;
        free = ring;
    }
    free -= kGuardBytes;
    if (free < 0) return false;

    int64_t distance;
    // Up to the play cursor the room ends at that cursor; past both cursors it runs round the end
    // of the ring. Between them lie bytes the device is about to play, so the fill moves on to its
    // write cursor.
    if (offset <= device_play) {
        distance = device_play - offset;
    } else if (offset < device_write) {
        offset = device_write;
        free = distance = ring;
    } else {
        distance = device_play + ring - offset;
    }
    distance -= kGuardBytes;
    int64_t bytes = std::min(free, distance);
    if (bytes < 0) return false;
    bytes = std::min(bytes, ring);
    fill_offset = static_cast<uint32_t>(offset);
    fill_bytes = static_cast<uint32_t>(bytes);
    return true;
}

bool SoundBuffer::write(const uint8_t* data, uint32_t bytes, uint32_t offset) {
    if (!buffer) return log_error("Can't lock sound buffer [%s]: Allocate first", name());
    if (bytes == 0) return true;
    SoundLockGuard held;
    platform::AudioLockRegion region;
    AudioResult result = buffer->lock(offset, bytes, region);
    // A lost buffer can't be locked until it is restored, so one restore and one retry are made.
    // If that fails too, kLost tells check_end to build the buffer anew.
    if (result == AudioResult::buffer_lost) {
        buffer->restore();
        result = buffer->lock(offset, bytes, region);
    }
    if (result != AudioResult::ok) {
        flags |= kLost;
        return log_error("Can't write to sound buffer [%s]: lock or restore failed [%s]", name(),
                         dsound_error_name(result));
    }
    // A span that crosses the end of the ring comes back in two parts: 368 bytes at offset 900 of
    // 1000 give 100 at the end and 268 at the start.
    const uint32_t first = std::min(bytes, region.first_bytes);
    std::memcpy(region.first, data, first);
    if (first < bytes && region.second)
        std::memcpy(region.second, data + first, std::min(bytes - first, region.second_bytes));
    if (buffer->unlock(region) != AudioResult::ok)
        return log_error("Can't write to sound buffer [%s]: unlock failed", name());
    return true;
}

bool SoundBuffer::play(bool loop) {
    if (!buffer) {
        log_message("Can't play sound buffer [%s]: allocate first", name());
        return false;
    }
    if (playing()) return log_error("Can't play sound buffer [%s] twice", name());
    SoundLockGuard held;
    if (thread && thread->alias) thread->alias->data.decode_into(*this);
    // A ring has to loop on the device even for a sound played once, or it would halt at the end
    // of its first lap. kLooping keeps the caller's own wish, which check_end goes by.
    const AudioResult result = buffer->play(streaming() || loop);
    if (loop) {
        flags |= kLooping;
    } else {
        flags &= ~kLooping;
    }
    if (result == AudioResult::ok) flags |= kPlaying;
    const bool restored = restore(true);
    return result == AudioResult::ok && restored;
}

bool SoundBuffer::stop() {
    if (!buffer) return log_error("Can't stop sound buffer: allocate first");
    SoundLockGuard held;
    const AudioResult result = buffer->stop();
    rewind();
    stream_time = 0.0;
    data_pos = write_pos = play_pos = 0;
    data_laps = write_laps = play_laps = 0;
    fill_offset = fill_bytes = 0;
    flags &= ~kPlaying;
    if (result != AudioResult::ok) return false;
    // Passing false keeps a stopped buffer from being refilled here, as play decodes again before
    // it starts.
    restore(false);
    return true;
}

bool SoundBuffer::restore(bool refill) {
    SoundLockGuard held;
    if (!buffer) return false;
    if (!query_status() || !(status & platform::audio_status_lost)) return true;
    const AudioResult result = buffer->restore();
    if (result != AudioResult::ok)
        return log_error("Can't restore sound buffer [%s]: %s", name(), dsound_error_name(result));
    // Restoring gives back the memory but not its contents, so the cursors return to zero before
    // the sound is decoded again.
    stop();
    stream_time = 0.0;
    if (refill && thread && thread->alias) return thread->alias->data.decode_into(*this);
    return true;
}

bool SoundBuffer::check_end() {
    if (!playing()) return true;
    if (flags & kLost) {
        if (buffer) {
            deallocate();
            if (allocate()) flags &= ~kLost;
        }
        if (flags & kLost) return true;
    }
    if (!buffer) return false;
    if (flags & kLooping) return true;
    // Silence follows the real data in a ring: the end is where the data ends.
    const bool data_played = data_laps + data_pos < play_laps + play_pos;
    if (data_played || (query_status() && !(status & platform::audio_status_playing))) stop();
    return true;
}

bool SoundBuffer::set_volume(int32_t millibels) {
    if (!buffer) {
        log_message("Can't set volume on sound buffer [%s]: allocate first", name());
        return false;
    }
    SoundLockGuard held;
    restore(true);
    return buffer->set_volume(millibels) == AudioResult::ok;
}

bool SoundBuffer::set_3d_parameters(const platform::Audio3DParameters& parameters) {
    if (!buffer) return log_error("Can't set position of sound buffer [%s]: allocate first", name());
    if (!has_3d) return log_error("Can't set position of sound [%s]: this sound is not 3d", name());
    SoundLockGuard held;
    return buffer->set_3d_parameters(parameters) == AudioResult::ok;
}

const char* dsound_error_name(platform::AudioResult result) {
    // ok and buffer_lost have no name here and give the unknown text, as does a value outside the
    // enum.
    switch (result) {
        case AudioResult::no_driver:
            return "DSERR_NODRIVER";
        case AudioResult::invalid_param:
            return "DSERR_INVALIDPARAM";
        case AudioResult::invalid_call:
            return "DSERR_INVALIDCALL";
        case AudioResult::bad_format:
            return "DSERR_BADFORMAT";
        case AudioResult::out_of_memory:
            return "DSERR_OUTOFMEMORY";
        case AudioResult::uninitialized:
            return "DSERR_UNINITIALIZED";
        case AudioResult::ok:
        case AudioResult::buffer_lost:
            break;
    }
    return "Unknown DSound Error";
}
