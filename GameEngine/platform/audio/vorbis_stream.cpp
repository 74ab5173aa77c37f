/*
 * Decodes Ogg Vorbis from memory by giving vorbisfile a set of file-like callbacks over the
 * caller's bytes. Opening builds a decoder object, lets vorbisfile parse the headers through the
 * callbacks, and keeps the object only on success. Reads, seeks and position queries then go to
 * vorbisfile, which pulls bytes through the same cursor. Without an open stream these calls return
 * a neutral value or a failure, and the decoder's error codes are mapped or clamped before callers
 * see them.
 */
#include "platform/audio/vorbis_stream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

// The caller's bytes and where the decoder is in them.
struct VorbisMemoryCursor {
    const unsigned char* data = nullptr;
    size_t size = 0;
    // Stays between 0 and size; the read and seek callbacks both keep it there, so size - position
    // cannot wrap.
    size_t position = 0;
};

namespace {

size_t read_cursor(void* out, size_t size, size_t count, void* source) {
    auto* cursor = static_cast<VorbisMemoryCursor*>(source);
    if (size == 0 || count == 0 || cursor->position >= cursor->size) return 0;
    // Like fread, this counts whole items: with 10 bytes left, items of 4 and a count of 5, it
    // copies 2 items and moves on by 8 bytes.
    const size_t items = std::min(count, (cursor->size - cursor->position) / size);
    std::memcpy(out, cursor->data + cursor->position, items * size);
    cursor->position += items * size;
    return items;
}

int seek_cursor(void* source, ogg_int64_t offset, int origin) {
    auto* cursor = static_cast<VorbisMemoryCursor*>(source);
    ogg_int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = static_cast<ogg_int64_t>(cursor->position);
    } else if (origin == SEEK_END) {
        base = static_cast<ogg_int64_t>(cursor->size);
    } else if (origin != SEEK_SET) {
        return -1;
    }
    // Offsets come from the file's own fields; keep the sum from overflowing.
    if (offset > static_cast<ogg_int64_t>(cursor->size) || offset < -static_cast<ogg_int64_t>(cursor->size))
        return -1;
    // In 100 bytes, SEEK_END with -30 lands on 70. Landing on 100 itself is allowed, and the next
    // read then returns 0.
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(cursor->size)) return -1;
    cursor->position = static_cast<size_t>(target);
    return 0;
}

// The bytes belong to the caller, so there is nothing to release.
int close_cursor(void*) {
    return 1;
}

long tell_cursor(void* source) {
    return static_cast<long>(static_cast<VorbisMemoryCursor*>(source)->position);
}

VorbisResult result_of(int code) {
    switch (code) {
        case 0:
            return VorbisResult::kOk;
        case OV_EREAD:
            return VorbisResult::kReadError;
        case OV_EFAULT:
            return VorbisResult::kFault;
        case OV_ENOTVORBIS:
            return VorbisResult::kNotVorbis;
        case OV_EBADHEADER:
            return VorbisResult::kBadHeader;
        case OV_EVERSION:
            return VorbisResult::kVersion;
        default:
            return VorbisResult::kOther;
    }
}

}  // namespace

// The header states these numbers itself, without including vorbisfile. read() passes the
// decoder's codes through unchanged, so a mismatch has to stop the build.
static_assert(VorbisStream::kHole == OV_HOLE, "hole code follows the decoder's");
static_assert(VorbisStream::kBadLink == OV_EBADLINK, "bad link code follows the decoder's");

// Vorbisfile keeps a pointer to the cursor, so cursor and file live together in one heap object
// whose address stays the same when its owning pointer is moved.
struct VorbisStream::Decoder {
    VorbisMemoryCursor cursor;
    OggVorbis_File file{};
};

const char* vorbis_error_name(VorbisResult result) {
    switch (result) {
        case VorbisResult::kReadError:
            return "OV_EREAD:A read from media returned an error.";
        case VorbisResult::kFault:
            return "OV_EFAULT:Internal logic fault; indicates a bug or heap/stack corruption.";
        case VorbisResult::kNotVorbis:
            return "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data.";
        case VorbisResult::kBadHeader:
            return "OV_EBADHEADER:Invalid Vorbis bitstream header.";
        case VorbisResult::kVersion:
            return "OV_EVERSION:Vorbis version mismatch";
        // kOk ends up here too, so ask for a name only after a failure.
        default:
            return "Unknown OGG Error";
    }
}

VorbisStream::VorbisStream() = default;

VorbisStream::~VorbisStream() {
    close();
}

VorbisResult VorbisStream::open(const void* data, size_t size) {
    // The old stream goes first, so a failed open leaves nothing open.
    close();
    auto decoder = std::make_unique<Decoder>();
    decoder->cursor.data = static_cast<const unsigned char*>(data);
    // Null data counts as empty whatever the size says, so the read callback never copies from it.
    decoder->cursor.size = data ? size : 0;
    const ov_callbacks callbacks = {read_cursor, seek_cursor, close_cursor, tell_cursor};
    const int code = ov_open_callbacks(&decoder->cursor, &decoder->file, nullptr, 0, callbacks);
    // A failed open has already released what it had.
    if (code != 0) return result_of(code);
    // Opening a chained file leaves the decoder at its second stream; start
    // from the first. A file that cannot seek is read from where it is.
    if (ov_seekable(&decoder->file)) ov_pcm_seek(&decoder->file, 0);
    // Stored only after success: a non-null decoder_ is what every other method takes as open.
    decoder_ = std::move(decoder);
    return VorbisResult::kOk;
}

bool VorbisStream::close() {
    if (!decoder_) return false;
    // Must come before the reset, since vorbisfile frees its own buffers through the file
    // structure held in the decoder.
    ov_clear(&decoder_->file);
    decoder_.reset();
    return true;
}

bool VorbisStream::is_open() const {
    return decoder_ != nullptr;
}

VorbisInfo VorbisStream::info() const {
    if (!decoder_) return {};
    // Here -1 means the current logical stream, while in the totals below it means all of them
    // together.
    const vorbis_info* info = ov_info(&decoder_->file, -1);
    if (!info) return {};
    return {info->channels, info->rate};
}

int64_t VorbisStream::pcm_total() const {
    if (!decoder_) return 0;
    const ogg_int64_t total = ov_pcm_total(&decoder_->file, -1);
    // A source that cannot seek has no known total and gives a negative code, so 0 can also mean
    // unknown.
    return total < 0 ? 0 : total;
}

double VorbisStream::time_total() const {
    if (!decoder_) return 0.0;
    const double total = ov_time_total(&decoder_->file, -1);
    return total < 0 ? 0.0 : total;
}

long VorbisStream::read(void* buffer, size_t bytes) {
    if (!decoder_ || !buffer) return -1;
    if (bytes == 0) return 0;
    // Vorbisfile takes an int length, so larger requests are capped at 1 GiB. One call may return
    // far less than asked; callers loop until 0.
    const int length = static_cast<int>(std::min<size_t>(bytes, 1u << 30));
    int section = 0;
    const long result =
        ov_read(&decoder_->file, static_cast<char*>(buffer), length, 0 /* little endian */, 2, 1, &section);
    // A hole or a bad link keeps its own code so that the caller can tell it from other failures,
    // which all become -1.
    if (result >= 0 || result == OV_HOLE || result == OV_EBADLINK) return result;
    return -1;
}

bool VorbisStream::pcm_seek(int64_t frame) {
    return decoder_ && ov_pcm_seek(&decoder_->file, frame) == 0;
}

bool VorbisStream::time_seek(double seconds) {
    return decoder_ && ov_time_seek(&decoder_->file, seconds) == 0;
}

int64_t VorbisStream::pcm_tell() const {
    if (!decoder_) return 0;
    const ogg_int64_t at = ov_pcm_tell(&decoder_->file);
    // A failed query also reads as 0, the same as the start of the stream.
    return at < 0 ? 0 : at;
}

double VorbisStream::time_tell() const {
    if (!decoder_) return 0.0;
    const double at = ov_time_tell(&decoder_->file);
    return at < 0 ? 0.0 : at;
}

}  // namespace platform
