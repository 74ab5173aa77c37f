/*
 * Decodes an Ogg Vorbis file held in a string into signed 16-bit samples, kept apart for each link
 * of a chained file. vorbisfile pulls the bytes through read, seek and tell callbacks that share
 * one read position. The decode opens the file, goes back to the first sample if needed, records
 * each link's format and comments, then reads to the end and appends every block to the link it
 * came from.
 */
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "sound_package/sound_package.h"

namespace {

// The file's bytes read through the decoder's callbacks, as the game reads a
// mapped package entry.
struct MemorySource {
    // Borrowed: the string has to outlive the decoder that reads through it.
    const std::string* bytes = nullptr;
    size_t position = 0;
};

// Follows fread: it returns whole items and moves the position by just those. With 10 bytes left
// and items of 4 bytes, it copies 2 items, moves on by 8 and leaves the last 2 bytes unread. The
// check for a zero size also keeps the division below valid.
size_t read_source(void* data, size_t size, size_t count, void* source) {
    auto* memory = static_cast<MemorySource*>(source);
    if (size == 0 || memory->position >= memory->bytes->size()) return 0;
    const size_t items = std::min(count, (memory->bytes->size() - memory->position) / size);
    std::memcpy(data, memory->bytes->data() + memory->position, items * size);
    memory->position += items * size;
    return items;
}

// Follows fseek, an origin other than SEEK_CUR or SEEK_END counting from the start. In 100 bytes,
// SEEK_END with -10 gives position 90. The end itself is a valid target, where the next read
// returns 0; a target outside the bytes returns -1 and leaves the position as it was.
int seek_source(void* source, ogg_int64_t offset, int origin) {
    auto* memory = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    if (origin == SEEK_CUR) base = static_cast<ogg_int64_t>(memory->position);
    if (origin == SEEK_END) base = static_cast<ogg_int64_t>(memory->bytes->size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(memory->bytes->size())) return -1;
    memory->position = static_cast<size_t>(target);
    return 0;
}

long tell_source(void* source) {
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

std::string vorbis_error_text(int code) {
    switch (code) {
        case OV_EREAD:
            return "OV_EREAD";
        case OV_EFAULT:
            return "OV_EFAULT";
        case OV_ENOTVORBIS:
            return "OV_ENOTVORBIS";
        case OV_EBADHEADER:
            return "OV_EBADHEADER";
        case OV_EVERSION:
            return "OV_EVERSION";
        case OV_EBADLINK:
            return "OV_EBADLINK";
        case OV_EINVAL:
            return "OV_EINVAL";
        case OV_ENOSEEK:
            return "OV_ENOSEEK";
        default:
            return "vorbisfile error " + std::to_string(code);
    }
}

// Ties ov_clear to scope, so every early return of the decode releases the decoder's state.
class VorbisFile {
public:
    ~VorbisFile() {
        if (open_) ov_clear(&file_);
    }
    int open(MemorySource& source) {
        // Without a close callback, vorbisfile leaves the source to its owner when it is cleared.
        const ov_callbacks callbacks = {read_source, seek_source, nullptr, tell_source};
        const int result = ov_open_callbacks(&source, &file_, nullptr, 0, callbacks);
        open_ = result == 0;
        return result;
    }
    OggVorbis_File* get() { return &file_; }

private:
    OggVorbis_File file_;
    // Set only by a successful open, since ov_clear must not run on a file_ that was never filled
    // in.
    bool open_ = false;
};

}  // namespace

bool decode_ogg_vorbis(const std::string& bytes, DecodedOgg& out, std::string& error) {
    out = DecodedOgg();
    // Declared before the file, so it is destroyed after the decoder that points to it.
    MemorySource source{&bytes, 0};
    VorbisFile file;
    if (const int result = file.open(source); result != 0) {
        error = "cannot open: " + vorbis_error_text(result);
        return false;
    }
    OggVorbis_File* vf = file.get();
    // Opened on a chained file, vorbisfile is left at the start of the second
    // link; the decode starts from the first sample.
    if (ov_seekable(vf) && ov_pcm_tell(vf) != 0) {
        if (const int result = ov_pcm_seek(vf, 0); result != 0) {
            error = "cannot go back to the start: " + vorbis_error_text(result);
            return false;
        }
    }
    const long links = ov_streams(vf);
    // Link -1 asks for the sum over all links; the loop below asks for each link's own total.
    out.total_samples = ov_pcm_total(vf, -1);
    out.duration = ov_time_total(vf, -1);
    for (long link = 0; link < links; ++link) {
        DecodedOggStream stream;
        if (const vorbis_info* info = ov_info(vf, static_cast<int>(link))) {
            stream.channels = info->channels;
            stream.rate = info->rate;
        }
        stream.total_samples = ov_pcm_total(vf, static_cast<int>(link));
        if (const vorbis_comment* comment = ov_comment(vf, static_cast<int>(link))) {
            if (comment->vendor) stream.vendor = comment->vendor;
            for (int i = 0; i < comment->comments; ++i) {
                // Built from the stored length rather than up to a terminator, so a zero byte
                // inside a comment is kept.
                stream.comments.emplace_back(comment->user_comments[i],
                                             static_cast<size_t>(comment->comment_lengths[i]));
            }
        }
        out.streams.push_back(std::move(stream));
    }

    char buffer[4096];
    for (;;) {
        int link = 0;
        // The arguments ask for little-endian, 2-byte, signed samples. The result is a byte count
        // over all channels: 4096 bytes of stereo are 2048 samples, or 1024 frames. Zero is the
        // end of the file.
        const long result = ov_read(vf, buffer, sizeof(buffer), 0, 2, 1, &link);
        if (result == 0) return true;
        // A hole is a gap in the data, after which vorbisfile can go on, so it is counted and does
        // not end the decode.
        if (result == OV_HOLE) {
            ++out.holes;
            continue;
        }
        // Samples decoded before the error stay in the output.
        if (result < 0) {
            error = "cannot read: " + vorbis_error_text(static_cast<int>(result));
            return false;
        }
        if (link < 0 || link >= static_cast<int>(out.streams.size())) {
            error = "a read came from stream " + std::to_string(link) + " of " + std::to_string(links);
            return false;
        }
        std::vector<int16_t>& samples = out.streams[static_cast<size_t>(link)].samples;
        const size_t first = samples.size();
        samples.resize(first + static_cast<size_t>(result) / 2);
        std::memcpy(samples.data() + first, buffer, static_cast<size_t>(result / 2) * 2);
    }
}
