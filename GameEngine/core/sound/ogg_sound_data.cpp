/*
 * Decodes Ogg Vorbis data into PCM for sound buffers. Opening finds the compressed bytes, either a
 * mapped package entry or memory of the caller, and sets the decoder over them; filling then reads
 * PCM into a scratch block and writes it to a buffer in one go. The decoder reads the bytes in
 * place, so they may be let go only after it is closed. Each buffer carries its own stream time,
 * and a fill moves the decoder there first. Broken links are passed by closing and opening the
 * same source again.
 */
#include "core/sound/ogg_sound_data.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/sound/sound_buffer.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"

namespace {

constexpr const char* kOggExtension = ".ogg";

}  // namespace

OggSoundData::OggSoundData(SoundAlias* owner) : alias(owner) {}

OggSoundData::~OggSoundData() {
    if (!is_open()) return;
    log_error("Expected release call for OGG sound data [%s]", name());
    close();
}

// Gives an empty text without an alias, so the messages also work for such data.
const char* OggSoundData::name() const {
    return alias ? alias->resource_name.c_str() : "";
}

bool OggSoundData::map_resource() {
    unmap_resource();
    const char* folder = sound_channel_folder(alias ? alias->channel : -1);
    FileResources* resources = FileResources::instance();
    handle = resources ? resources->database().find(kOggExtension, name(), folder) : 0;
    // Without a resource database the handle is 0 as well, so this return also guards the use of
    // resources below.
    if (handle == 0) return log_error("Missed sound [%s.%s] from channel %s", name(), kOggExtension, folder);
    int32_t size = 0;
    map = resources->database().map_view(handle, &size);
    if (!map || !map->data()) {
        map = nullptr;
        handle = 0;
        return log_error("Can't open map to OGG sound [%s.%s] from channel %s", name(), kOggExtension,
                         folder);
    }
    bytes_ = map->data();
    size_ = static_cast<size_t>(map->size());
    external_bytes_ = false;
    return true;
}

void OggSoundData::unmap_resource() {
    bytes_ = nullptr;
    size_ = 0;
    external_bytes_ = false;
    FileResources* resources = FileResources::instance();
    // Only a mapped entry is given back to the database. For the caller's bytes there is no map or
    // handle, and just the pointer is forgotten.
    if (map && handle != 0 && resources) resources->database().unmap_view(handle);
    map = nullptr;
    handle = 0;
}

bool OggSoundData::open(bool open_3d) {
    if (is_open()) return log_error("OGG Sound data [%s] already initialized", name());
    if (!map_resource()) return log_error("Can't load OGG [%s]", name());
    if (open_decoder(open_3d)) return true;
    // A decoder that would not open leaves the bytes in place, and they are released here. After a
    // refused multichannel 3D opening, close() has normally released them already. Should the
    // decoder still be open, it keeps the bytes it reads.
    if (!is_open()) unmap_resource();
    return false;
}

bool OggSoundData::open_bytes(const uint8_t* bytes, size_t size, bool open_3d) {
    if (is_open()) return log_error("OGG Sound data [%s] already initialized", name());
    unmap_resource();
    bytes_ = bytes;
    size_ = bytes ? size : 0;
    external_bytes_ = true;
    if (open_decoder(open_3d)) return true;
    if (!is_open()) unmap_resource();
    return false;
}

bool OggSoundData::open_decoder(bool open_3d) {
    if (!bytes_) {
        log_error("Can't open OGG sound data [%s]", name());
        return log_error("Can't open OGG Sound data [%s]", name());
    }
    const platform::VorbisResult result = vorbis.open(bytes_, size_);
    if (result != platform::VorbisResult::kOk) {
        log_error("Can't open VORBIS OGG data [%s]: %s", name(), platform::vorbis_error_name(result));
        return log_error("Can't open OGG Sound data [%s]", name());
    }
    duration = vorbis.time_total();
    is_3d = open_3d;
    if (sound_muted()) return true;

    format = platform::AudioFormat{0, 0, 0};
    total_bytes = 0;
    const platform::VorbisInfo info = vorbis.info();
    // 3D sounds must be mono. close() is used rather than unmap_resource() because the decoder is
    // already open over the bytes.
    if (info.channels > 1 && open_3d) {
        close();
        return log_error("Cannot play multichannel with OGG 3D fx data [%s]: ", name());
    }
    format.channels = static_cast<uint16_t>(info.channels);
    format.bits = 16;
    // The stream keeps its own rate: the mixer resamples.
    format.rate = static_cast<uint32_t>(info.rate);
    const int64_t frames = vorbis.pcm_total();
    const int64_t block = format.block_align();
    // The count comes from the file's last page: a damaged one may claim
    // anything, so the product saturates instead of wrapping.
    if (frames <= 0 || block <= 0) {
        // The first branch also keeps a zero block out of the division below. That division tests
        // for overflow without causing it, as a signed product that overflows is undefined.
        // Example: 10 seconds of 44100 Hz 16-bit stereo are 441000 frames of 4 bytes, so 1764000
        // bytes.
        total_bytes = 0;
    } else if (frames > std::numeric_limits<int64_t>::max() / block) {
        total_bytes = std::numeric_limits<int64_t>::max();
    } else {
        total_bytes = frames * block;
    }
    return true;
}

bool OggSoundData::close() {
    if (!is_open()) return log_error("Can't release not-initialized OGG data [%s]", name());
    bool result = true;
    if (!vorbis.close()) result = log_error("Fail to call ov_clear for OGG soud data [%s]", name());
    // The bytes are released even when the decoder reports a failure, so the result tells of the
    // failure but does not keep the mapping.
    unmap_resource();
    return result;
}

bool OggSoundData::relink() {
    // The source is copied to locals because close() clears bytes_, size_ and external_bytes_
    // through unmap_resource(). Without the copies the caller's bytes could not be opened again.
    const bool external = external_bytes_;
    const uint8_t* bytes = bytes_;
    const size_t size = size_;
    const bool open_3d = is_3d;
    bool reopened = close();
    if (reopened) reopened = external ? open_bytes(bytes, size, open_3d) : open(open_3d);
    if (!reopened) return log_error("Can't relink sound [%s] source", name());
    return true;
}

bool OggSoundData::decode_into(SoundBuffer& buffer) {
    if (!buffer.allocated())
        return log_error("Can't decode OGG [%s] data: Sound buffer not allocated", name());
    SoundLockGuard guard;
    // fill_offset and fill_bytes are read only after free_region() has succeeded, and the lock
    // covers both steps so the region cannot change between them.
    if (!buffer.free_region()) return false;
    return fill(buffer, buffer.fill_offset, buffer.fill_bytes);
}

bool OggSoundData::fill(SoundBuffer& buffer, uint32_t offset, uint32_t bytes) {
    if (!is_open()) return log_error("OGG Sound data [%s] not allocate", name());
    if (bytes == 0) return true;
    if (scratch_.size() < bytes) {
        try {
            scratch_.resize(bytes);
        } catch (const std::bad_alloc&) {
            return log_error("Cannot allocate temporary sound buffer");
        }
    }
    // Seeks only when the decoder is elsewhere, for example after filling another buffer or after
    // a reopening. Fills that follow on from each other need no seek.
    if (vorbis.time_tell() != buffer.stream_time) vorbis.time_seek(buffer.stream_time);

    uint8_t* out = scratch_.data();
    // Silence is the middle of the sample range: 0x80 for unsigned 8-bit samples, 0 for signed
    // 16-bit ones.
    const uint8_t silence = format.bits == 8 ? 0x80 : 0;
    const uint32_t block = format.block_align() > 0 ? format.block_align() : 1;
    uint32_t done = 0;
    int32_t relinks = 0;
    // Where the last restart of a looping stream happened: a stream that gives
    // nothing after it is treated as ended, not restarted for ever.
    int64_t restarted_at = -1;
    while (done < bytes) {
        const uint32_t wanted = bytes - done;
        // The decoder gives whole frames only; a shorter tail stays silent.
        const long got = wanted >= block ? vorbis.read(out + done, wanted) : -1;
        if (got == platform::VorbisStream::kHole) {
            buffer.flags |= SoundBuffer::kLost;
            return log_error("OGG Sound data interrupt for [%s]", name());
        }
        if (got == platform::VorbisStream::kBadLink) {
            const double at = buffer.stream_time;
            // The count is kept for one fill: five reopenings are allowed, and the next bad link
            // marks the buffer lost instead of trying without end.
            if (relinks < kMaxRelinks && relink()) {
                ++relinks;
                vorbis.time_seek(at);
                continue;
            }
            buffer.flags |= SoundBuffer::kLost;
            return log_error("OGG Sound has INVALID STREAM for [%s]", name());
        }
        // Example: 8192 bytes are wanted and the stream ends at 3000. It restarts and restarted_at
        // becomes 3000. If the next read gives 0 again, done is still 3000 and the rest becomes
        // silence; if it gives data, done moves on and a later end may restart again. The initial
        // -1 equals no value of done, so the first restart is allowed.
        if (got == 0 && (buffer.flags & SoundBuffer::kLooping) && restarted_at != int64_t(done) &&
            vorbis.time_seek(0.0)) {
            restarted_at = done;
            continue;
        }
        if (got <= 0) {
            // The end, or a decoder that gives nothing more: the rest is silence.
            std::memset(out + done, silence, wanted);
            // Silence moves the write cursor but not the data cursor. With 3000 of 8192 bytes
            // decoded, the write cursor moves by 8192 and the data cursor by 3000, so the two show
            // where real sound ends.
            SoundBuffer::advance(buffer.write_pos, buffer.write_laps, buffer.write_size, wanted);
            break;
        }
        const uint32_t count = static_cast<uint32_t>(got);
        SoundBuffer::advance(buffer.write_pos, buffer.write_laps, buffer.write_size, count);
        SoundBuffer::advance(buffer.data_pos, buffer.data_laps, buffer.data_size, count);
        done += count;
    }
    // Remembers where decoding stopped, which is where the next fill of this buffer goes on.
    buffer.stream_time = vorbis.time_tell();
    return buffer.write(out, bytes, offset);
}
