#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/foundation/data_file_map.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/vorbis_stream.h"

class SoundAlias;
class SoundBuffer;

// The decoder of an alias's ".ogg" resource. The compressed bytes stay in the
// mapped package entry; the decoder reads them in place. Every call is made
// under the sound lock.
class OggSoundData {
public:
    // A static sound is refused above this many decoded bytes (about 3 minutes
    // of 44.1 kHz stereo): a damaged header must not size a huge buffer.
    static constexpr int64_t kMaxStaticBytes = int64_t(32) << 20;
    // Broken links a single fill survives.
    static constexpr int32_t kMaxRelinks = 5;

    explicit OggSoundData(SoundAlias* alias);
    // Logs and closes a record still open.
    ~OggSoundData();
    OggSoundData(const OggSoundData&) = delete;
    OggSoundData& operator=(const OggSoundData&) = delete;

    // Maps the alias's resource and opens the decoder over it; a 3D opening
    // refuses more than one channel. With no device or both masters at 0 it
    // opens without a format, so no buffer can be made from it.
    bool open(bool is_3d);
    // The same over bytes the caller keeps alive while the data is open,
    // instead of the package entry (fuzzing, benches).
    bool open_bytes(const uint8_t* bytes, size_t size, bool is_3d);
    bool close();
    // Closes and opens again: the way past a broken link of a chained file.
    bool relink();
    bool is_open() const { return vorbis.is_open(); }

    // Fills the buffer's free region under the sound lock.
    bool decode_into(SoundBuffer& buffer);
    // Decodes bytes of PCM from the buffer's stream time into the buffer at
    // offset, moving its data and write cursors forwards only.
    bool fill(SoundBuffer& buffer, uint32_t offset, uint32_t bytes);

    // Maps the ".ogg" entry of the alias's resource name in its channel's folder.
    bool map_resource();
    void unmap_resource();

    // The name in messages: the alias's resource name.
    const char* name() const;

    // The package entry and its view (owned by the database) while mapped.
    uint32_t handle = 0;
    DataFileMap* map = nullptr;
    SoundAlias* alias = nullptr;
    platform::VorbisStream vorbis;
    // Seconds of all logical streams.
    double duration = 0.0;
    // Decoded size: total frames x block align, 64 bits; a damaged file's
    // claim saturates instead of wrapping.
    int64_t total_bytes = 0;
    bool is_3d = false;
    // The decoded PCM's format; zero channels until computed.
    platform::AudioFormat format{0, 0, 0};

private:
    bool open_decoder(bool is_3d);

    // The compressed bytes the decoder reads: the mapped view's, or the caller's.
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    bool external_bytes_ = false;
    // The PCM of a fill before it is written; keeps its largest size.
    std::vector<uint8_t> scratch_;
};
