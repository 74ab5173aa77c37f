#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/data_file_map.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/vorbis_stream.h"

class SoundAlias;
class SoundBuffer;

// The decoder of an alias's ".ogg" resource. The compressed bytes stay in the
// mapped package entry; the decoder reads them in place.
class OggSoundData {
public:
    // A static sound is refused above this many decoded bytes (about 3 minutes
    // of 44.1 kHz stereo): a damaged header must not size a huge buffer.
    static constexpr int64_t kMaxStaticBytes = int64_t(32) << 20;
    // Broken links a single fill survives.
    static constexpr int32_t kMaxRelinks = 5;

    explicit OggSoundData(SoundAlias* alias);
    ~OggSoundData();
    OggSoundData(const OggSoundData&) = delete;
    OggSoundData& operator=(const OggSoundData&) = delete;

    bool open(bool is_3d);
    bool close();
    bool relink();
    bool is_open() const { return map_open; }

    // Fills the buffer's free region under the sound lock.
    bool decode_into(SoundBuffer& buffer);
    // Decodes bytes of PCM into the buffer at offset, moving its cursors.
    bool fill(SoundBuffer& buffer, uint32_t offset, uint32_t bytes);

    bool map_resource();
    void unmap_resource();

    // The name in messages: the alias's resource name.
    const char* name() const;

    uint32_t handle = 0;
    DataFileMap map;
    bool map_open = false;
    SoundAlias* alias = nullptr;
    platform::VorbisStream vorbis;
    double duration = 0.0;
    // Decoded size: total frames x block align, 64 bits.
    int64_t total_bytes = 0;
    bool is_3d = false;
    // The decoded PCM's format; zero channels until computed.
    platform::AudioFormat format{0, 0, 0};

private:
    std::vector<uint8_t> scratch_;
};
