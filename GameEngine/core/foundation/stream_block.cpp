#include "core/foundation/stream_block.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>

#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/win_file_stream.h"

namespace {

// Deflate cannot expand more than about 1032:1 (a 258-byte match in two bits),
// so a raw size beyond that is a damaged header, not a reason to allocate.
constexpr int64_t kMaxInflateRatio = 1032;

const Bytef kNoBytes = 0;

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// One decompressor for the thread's life: making one costs more than
// inflating a small block. Null when it could not be made.
libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> kept(
        libdeflate_alloc_decompressor());
    return kept.get();
}

// Inflates size bytes of zlib data into out, which has room for exactly
// raw_size bytes, and answers a zlib result code: anything but exactly
// raw_size bytes (a short or overlong result, a raw size the data cannot
// reach) is an error. libdeflate does the work; bytes it refuses are handed to
// zlib, so that the code is zlib's own (no table of libdeflate's few results
// can tell zlib's Z_DATA_ERROR from its Z_BUF_ERROR for data cut short).
int inflate_into(const uint8_t* data, int32_t size, uint8_t* out, int32_t raw_size) {
    if (size < 0 || raw_size < 0 || raw_size > static_cast<int64_t>(size) * kMaxInflateRatio) {
        return Z_DATA_ERROR;
    }
    const Bytef* input = size > 0 ? data : &kNoBytes;
    if (libdeflate_decompressor* fast = decompressor()) {
        size_t produced = 0;
        libdeflate_result result = libdeflate_zlib_decompress(fast, input, static_cast<size_t>(size), out,
                                                              static_cast<size_t>(raw_size), &produced);
        if (result == LIBDEFLATE_SUCCESS && produced == static_cast<size_t>(raw_size)) return Z_OK;
    }
    uLongf produced = static_cast<uLongf>(raw_size);
    int code = uncompress(out, &produced, input, static_cast<uLong>(size));
    if (code == Z_OK && produced != static_cast<uLongf>(raw_size)) code = Z_DATA_ERROR;
    return code;
}

// The same into a new block of exactly raw_size bytes.
int inflate_exact(const uint8_t* data, int32_t size, int32_t raw_size, uint8_t*& out) {
    out = nullptr;
    if (size < 0 || raw_size < 0 || raw_size > static_cast<int64_t>(size) * kMaxInflateRatio) {
        return Z_DATA_ERROR;
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(raw_size > 0 ? raw_size : 1)));
    if (!block) return Z_MEM_ERROR;
    int code = inflate_into(data, size, block, raw_size);
    if (code != Z_OK) {
        std::free(block);
        return code;
    }
    out = block;
    return Z_OK;
}

int32_t refuse_inflate(int code) {
    log_system_error("Failed decompress memory stream (%i)", code);
    log_error("Can't decompress memory stream data");
    return -1;
}

// Inflates a block's stored bytes into the target's room (no allocation when
// it suffices); 0, or -1 logged with the target emptied.
int32_t inflate_block(const uint8_t* data, int32_t stored_size, int32_t raw_size, MemoryStream& target) {
    uint8_t* room = target.prepare_overwrite(raw_size);
    if (!room) return refuse_inflate(Z_MEM_ERROR);
    int code = inflate_into(data, stored_size, room, raw_size);
    if (code != Z_OK) {
        target.clear();
        return refuse_inflate(code);
    }
    return 0;
}

// Empties the target and reads n bytes of the source into it, in the target's
// own room when it suffices.
int32_t read_plain(DataStream& source, int32_t n, MemoryStream& target) {
    target.empty();
    if (n <= 0) return 0;
    uint8_t* block = target.prepare_overwrite(n);
    if (!block) {
        log_system_error("Can't allocate reserved memory stream buffer up to %i", n);
        return -1;
    }
    int32_t got = source.read(block, n);
    if (got != n) {
        target.clear();
        if (got < 0) return got;
        log_error("Stream block cut short: %i of %i bytes", got, n);
        return -1;
    }
    return n;
}

}  // namespace

bool compress_memory_stream(MemoryStream& stream, int32_t level) {
    int64_t size = stream.size();
    int64_t room = size + size / 4096 + size / 16384 + 27;
    // Very large incompressible inputs need zlib's own bound, a few bytes more.
    int64_t bound = static_cast<int64_t>(compressBound(static_cast<uLong>(size)));
    if (bound > room) room = bound;
    uint8_t* block =
        room <= INT32_MAX ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(room))) : nullptr;
    if (!block) return log_system_error("Failed compress memory stream (%i)", Z_MEM_ERROR);

    uLongf produced = static_cast<uLongf>(room);
    const Bytef* input = size > 0 ? stream.buffer() : &kNoBytes;
    int code = compress2(block, &produced, input, static_cast<uLong>(size), level);
    if (code != Z_OK) {
        std::free(block);
        return log_system_error("Failed compress memory stream (%i)", code);
    }
    stream.adopt(block, static_cast<int32_t>(produced), static_cast<int32_t>(room));
    return true;
}

bool decompress_memory_stream(MemoryStream& stream, int32_t raw_size) {
    uint8_t* block = nullptr;
    int code = inflate_exact(stream.buffer(), stream.size(), raw_size, block);
    if (code != Z_OK) return log_system_error("Failed decompress memory stream (%i)", code);
    stream.adopt(block, raw_size, raw_size);
    return true;
}

int32_t write_stream_block(bool compress, int32_t level, MemoryStream& source, DataStream& target) {
    const int32_t raw_size = source.size();
    bool compressed = false;
    if (compress) {
        compressed = compress_memory_stream(source, level);
        if (!compressed) log_system_error("Can't compress memory data");
    }
    int32_t total = 0;
    if (compressed) {
        const uint8_t method = 1;
        const int32_t stored_size = source.size();
        if (!add_count(total, write_value(target, method))) return total;
        if (!add_count(total, write_value(target, stored_size))) return total;
        if (!add_count(total, write_value(target, raw_size))) return total;
    }
    if (source.size() > 0 && !add_count(total, target.write(source.buffer(), source.size()))) return total;
    return total;
}

int32_t read_stream_block(bool source_in_memory, int32_t length, DataStream& source, MemoryStream& target) {
    const bool length_known = length != 0;
    if (length < 0) length = source.remaining();
    if (length_known && length > source.remaining()) {
        target.clear();
        log_error("Stream block of %i bytes is longer than the %i bytes left", length, source.remaining());
        return -1;
    }
    if (length_known && length <= kStreamBlockHeaderSize) return read_plain(source, length, target);

    uint8_t method = 0;
    int32_t stored_size = 0;
    int32_t raw_size = 0;
    int32_t result = read_value(source, method);
    if (result >= 0) result = read_value(source, stored_size);
    if (result >= 0) result = read_value(source, raw_size);
    if (result < 0) {
        target.clear();
        return result;
    }

    bool valid = method <= 1;
    if (length_known && static_cast<int64_t>(stored_size) + kStreamBlockHeaderSize != length) valid = false;
    if (!valid) {
        source.seek(-kStreamBlockHeaderSize, 1);
        if (length_known) return read_plain(source, length, target);
        target.clear();
        log_error("Stream block without a length has no valid header (method %i)", method);
        return -1;
    }

    const int32_t left = source.remaining();
    if (stored_size < 0 || stored_size > left) {
        target.clear();
        log_error("Damaged stream block: stored size %i with %i bytes left", stored_size, left);
        return -1;
    }
    if (method == 1 && (raw_size < 0 || raw_size > static_cast<int64_t>(stored_size) * kMaxInflateRatio)) {
        target.clear();
        log_error("Damaged stream block: raw size %i for %i stored bytes", raw_size, stored_size);
        return -1;
    }

    if (method == 0) {
        result = read_plain(source, stored_size, target);
        return result < 0 ? result : kStreamBlockHeaderSize + stored_size;
    }
    MemoryStream* memory = source_in_memory ? dynamic_cast<MemoryStream*>(&source) : nullptr;
    if (memory) {
        // Straight from the source's bytes: no copy of the compressed bytes.
        if (inflate_block(memory->buffer() + memory->tell(), stored_size, raw_size, target) < 0) return -1;
        memory->set_position(memory->tell() + stored_size);
        return kStreamBlockHeaderSize + stored_size;
    }
    MemoryStream packed;
    result = read_plain(source, stored_size, packed);
    if (result < 0) {
        target.clear();
        return result;
    }
    if (inflate_block(packed.buffer(), stored_size, raw_size, target) < 0) return -1;
    return kStreamBlockHeaderSize + stored_size;
}

bool write_stream_to_file(const char* path, MemoryStream& stream) {
    if (!path || !*path) return false;
    create_file_folders(path);
    std::unique_ptr<WinFileStream> file = WinFileStream::open_write(path, 0);
    if (!file) return false;
    int32_t written = write_stream_block(false, 0, stream, *file);
    file.reset();
    // A file stream reports a failed write as 0 bytes, so compare with what was asked.
    return written == stream.size();
}
