#include "core/foundation/stream_block.h"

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

uint8_t* allocate_block(int32_t n) {
    void* block = std::malloc(static_cast<size_t>(n > 0 ? n : 1));
    if (!block) log_system_error("Can't allocate reserved memory stream buffer up to %i", n);
    return static_cast<uint8_t*>(block);
}

// Inflates size bytes of zlib data into a new block of exactly raw_size bytes;
// anything else (a short or overlong result, a raw size the data cannot reach)
// is a zlib error code.
int inflate_exact(const uint8_t* data, int32_t size, int32_t raw_size, uint8_t*& out) {
    out = nullptr;
    if (size < 0 || raw_size < 0 || raw_size > static_cast<int64_t>(size) * kMaxInflateRatio) {
        return Z_DATA_ERROR;
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(raw_size > 0 ? raw_size : 1)));
    if (!block) return Z_MEM_ERROR;
    uLongf produced = static_cast<uLongf>(raw_size);
    int code = uncompress(block, &produced, size > 0 ? data : &kNoBytes, static_cast<uLong>(size));
    if (code == Z_OK && produced != static_cast<uLongf>(raw_size)) code = Z_DATA_ERROR;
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

// Empties the target and reads n bytes of the source into it.
int32_t read_plain(DataStream& source, int32_t n, MemoryStream& target) {
    target.clear();
    if (n <= 0) return 0;
    uint8_t* block = allocate_block(n);
    if (!block) return -1;
    int32_t got = source.read(block, n);
    if (got != n) {
        std::free(block);
        if (got < 0) return got;
        log_error("Stream block cut short: %i of %i bytes", got, n);
        return -1;
    }
    target.adopt(block, n, n);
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

    MemoryStream* memory = source_in_memory ? dynamic_cast<MemoryStream*>(&source) : nullptr;
    if (method == 1 && memory) {
        // Inflate straight from the source's bytes: one allocation, no copy.
        target.clear();
        uint8_t* block = nullptr;
        int code = inflate_exact(memory->buffer() + memory->tell(), stored_size, raw_size, block);
        if (code != Z_OK) return refuse_inflate(code);
        memory->set_position(memory->tell() + stored_size);
        target.adopt(block, raw_size, raw_size);
        return kStreamBlockHeaderSize + stored_size;
    }

    result = read_plain(source, stored_size, target);
    if (result < 0) return result;
    if (method == 1 && !decompress_memory_stream(target, raw_size)) {
        target.clear();
        log_error("Can't decompress memory stream data");
        return -1;
    }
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
