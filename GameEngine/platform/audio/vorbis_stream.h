#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Why a Vorbis stream could not be opened: the decoder's error kinds.
enum class VorbisResult {
    kOk,
    kReadError,  // OV_EREAD
    kFault,      // OV_EFAULT
    kNotVorbis,  // OV_ENOTVORBIS
    kBadHeader,  // OV_EBADHEADER
    kVersion,    // OV_EVERSION
    kOther,      // any other decoder error
};

// The decoder's text for a result: "OV_ENOTVORBIS:Bitstream does not contain
// any Vorbis data." and so on, "Unknown OGG Error" for anything else.
const char* vorbis_error_name(VorbisResult result);

struct VorbisInfo {
    int channels = 0;
    long rate = 0;
};

// An Ogg Vorbis decoder over bytes the caller owns (e.g. a mapped package
// entry); the bytes are not copied and must outlive the open stream. Chained
// files are read as one stream of all their logical streams, from the first.
class VorbisStream {
public:
    // Negative results of read: data is missing where a page was lost, or a
    // link of a chained file cannot be decoded.
    static constexpr long kHole = -3;
    static constexpr long kBadLink = -137;

    VorbisStream();
    ~VorbisStream();
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    // Closes a stream still open first.
    VorbisResult open(const void* data, size_t size);
    // False when nothing was open.
    bool close();
    bool is_open() const;

    // The current logical stream's format; zeros when not open.
    VorbisInfo info() const;
    // Frames and seconds of all logical streams; 0 when not open.
    int64_t pcm_total() const;
    double time_total() const;

    // Decodes up to `bytes` bytes of little-endian signed 16-bit PCM, channels
    // interleaved; returns the bytes written, 0 at the end, kHole or kBadLink,
    // or -1 when not open or on any other failure.
    long read(void* buffer, size_t bytes);

    // Seeks to a frame or a time over all streams; false when not open or
    // out of range.
    bool pcm_seek(int64_t frame);
    bool time_seek(double seconds);
    int64_t pcm_tell() const;
    double time_tell() const;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace platform
