/*
 * Creates a vertex or an index buffer on the graphics device and fills it through locks. Both
 * kinds share one `buffer` reference along with its size, pool and usage, so an object holds one
 * buffer at a time and allocating again releases the old one. An allocation has to succeed before
 * a lock can; `upload` and `fill_indices` then lock, copy and unlock in one call. The `locked`
 * mark allows a single lock at a time and lets `release` unlock first when needed.
 */
#include "core/render/resources/gpu_buffer.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "core/render/device/gpu_device_mode.h"
#include "platform/gfx/gfx_device.h"

// The text of a device result; the render device keeps the table.
const char* get_d3d_error_text(uint32_t result);

namespace {

constexpr uint32_t kVertexUsageSoftware =
    platform::kUsageDynamic | platform::kUsageDoNotClip | platform::kUsageWriteOnly;
constexpr uint32_t kVertexUsageDynamic = platform::kUsageDynamic | platform::kUsageWriteOnly;
constexpr uint32_t kVertexUsageStatic = platform::kUsageWriteOnly | platform::kUsagePoints;

// Creates the buffer in `pool`, trying the managed pool and then system
// memory after a failure: at most three creations, each move logged. The pool
// left behind is the one of the last try.
template <class Create>
platform::Result create_with_fallback(int32_t& pool, const char* kind, Create create) {
    // From the default pool the tries run default, managed, system memory. The caller's pool field
    // changes along the way, so it names the pool in use after a success.
    platform::Result result = create(static_cast<platform::Pool>(pool));
    for (int32_t tries = 1; platform::failed(result) && tries < 3; ++tries) {
        if (pool == platform::kPoolManaged || tries == 2) {
            log_system_error("Failed allocate %s stream. move to SYSMEM POOL", kind);
            pool = platform::kPoolSystemMem;
            result = create(static_cast<platform::Pool>(pool));
            break;
        }
        log_system_error("Failed allocate %s stream. move to MANAGED POOL", kind);
        pool = platform::kPoolManaged;
        result = create(static_cast<platform::Pool>(pool));
    }
    return result;
}

}  // namespace

// The type check keeps an index buffer from being cast to a vertex buffer; the caller gets null
// instead.
platform::VertexBuffer* GpuBuffer::vertex_buffer() const {
    if (!buffer || buffer->resource_type() != platform::kResourceVertexBuffer) return nullptr;
    return static_cast<platform::VertexBuffer*>(buffer.get());
}

platform::IndexBuffer* GpuBuffer::index_buffer() const {
    if (!buffer || buffer->resource_type() != platform::kResourceIndexBuffer) return nullptr;
    return static_cast<platform::IndexBuffer*>(buffer.get());
}

bool GpuBuffer::allocate_vertex_buffer(int32_t vertex_count, platform::GfxDevice& device,
                                       int32_t vertex_stride, int32_t vertex_format, uint8_t flags) {
    // The argument checks come before any change, so a refused call leaves an existing buffer in
    // place.
    if (vertex_count > kMaxBufferVertices) {
        return log_error("Vertex stream has OUT of vertex buffer limit [%i] (fixed pipeline support)",
                         kMaxBufferVertices);
    }
    if (vertex_count < 0 || vertex_stride <= 0) {
        return log_error("Can't allocate vertex stream of %i vertices of %i bytes", vertex_count,
                         vertex_stride);
    }
    if (buffer) {
        log_system_error("Vertex stream already allocated. Re-allocate");
        release();
    }

    const bool dynamic = (flags & kGpuBufferDynamic) != 0;
    // Software processing ignores the dynamic flag and always gets dynamic usage, which also
    // changes how lock_bytes treats its flags. Only the default case starts in the default pool.
    switch (vertex_processing_kind(device)) {
        case kSoftwareProcessing:
            pool = platform::kPoolSystemMem;
            usage = kVertexUsageSoftware;
            break;
        case kPureHardwareFixedFunctionProcessing:
            pool = platform::kPoolSystemMem;
            usage = dynamic ? kVertexUsageDynamic : kVertexUsageStatic;
            break;
        default:
            pool = platform::kPoolDefault;
            usage = dynamic ? kVertexUsageDynamic : kVertexUsageStatic;
            break;
    }
    format = vertex_format;
    count = vertex_count;
    stride = vertex_stride;
    // Set before the creation because the lambda below reads it: 1000 vertices of 32 bytes make
    // 32000.
    bytes = vertex_count * vertex_stride;

    platform::GfxRef<platform::VertexBuffer> created;
    const platform::Result result = create_with_fallback(pool, "vertex", [&](platform::Pool in_pool) {
        return device.create_vertex_buffer(static_cast<uint32_t>(bytes), usage, 0, in_pool, created);
    });
    if (platform::failed(result)) {
        log_system_error("Can't allocate vertex stream [%i bytes]: %s", bytes, get_d3d_error_text(result));
        // With a size of 0, lock_range refuses every range.
        bytes = 0;
        return false;
    }
    buffer = std::move(created);
    return true;
}

// `usage` is not set here: the buffer is created with the value the object already holds.
bool GpuBuffer::allocate_index_buffer(int32_t index_count, platform::GfxDevice& device) {
    if (index_count < 0) return log_error("Can't allocate index stream of %i indices", index_count);
    if (buffer) {
        // Despite the message, the old buffer is released and the allocation goes on.
        log_system_error("Can't allocate index buffer: deallocate first");
        release();
    }
    count = index_count;
    // Indices are 16-bit, so 300 of them take 600 bytes.
    bytes = 2 * index_count;
    pool = platform::kPoolDefault;

    platform::GfxRef<platform::IndexBuffer> created;
    const platform::Result result = create_with_fallback(pool, "index", [&](platform::Pool in_pool) {
        return device.create_index_buffer(static_cast<uint32_t>(bytes), usage, platform::kFormatIndex16,
                                          in_pool, created);
    });
    if (platform::failed(result)) {
        log_system_error("Can't allocate index stream [%i bytes]: %s", bytes, get_d3d_error_text(result));
        bytes = 0;
        count = 0;
        return false;
    }
    buffer = std::move(created);
    return true;
}

void* GpuBuffer::lock(uint32_t lock_flags) {
    // Offset and size 0 stand for the whole buffer.
    return lock_bytes(lock_flags, 0, 0);
}

void* GpuBuffer::lock_range(uint32_t lock_flags, uint32_t offset, uint32_t size) {
    // A size of 0 is refused because it would lock the whole buffer. Subtracting instead of adding
    // offset and size avoids a 32-bit wrap: of 100 bytes, 20 at offset 90 fail as 20 > 10.
    if (size == 0 || offset > static_cast<uint32_t>(bytes) || size > static_cast<uint32_t>(bytes) - offset) {
        log_error("Can't lock [%u] bytes at [%u] of a vertex stream of [%i] bytes", size, offset, bytes);
        return nullptr;
    }
    return lock_bytes(lock_flags, offset, size);
}

void* GpuBuffer::lock_bytes(uint32_t lock_flags, uint32_t offset, uint32_t size) {
    if (!buffer || locked) return nullptr;
    // No-overwrite promises the driver that data the GPU may still read is left alone, so it need
    // not wait. Callers that pass no discard flag on a dynamic buffer must keep to that promise.
    if ((usage & platform::kUsageDynamic) && !(lock_flags & platform::kLockDiscard)) {
        lock_flags |= platform::kLockNoOverwrite;
    }
    void* data = nullptr;
    // A failed lock leaves the mark false, so a later unlock does nothing and the lock can be
    // tried again.
    locked = platform::succeeded(buffer->lock(offset, size, &data, lock_flags));
    return locked ? data : nullptr;
}

// Passes no flags even for a dynamic buffer, so no promise is made about data in use; fill_indices
// rewrites everything through it.
void* GpuBuffer::lock_all() {
    if (!buffer || locked) return nullptr;
    void* data = nullptr;
    locked = platform::succeeded(buffer->lock(0, 0, &data, 0));
    return locked ? data : nullptr;
}

void GpuBuffer::unlock() {
    if (!locked) return;
    if (buffer) buffer->unlock();
    locked = false;
}

// Returns false when there was nothing to release. The lock is ended while the buffer still
// exists; count, stride, pool and usage keep their values.
bool GpuBuffer::release() {
    if (!buffer) return false;
    unlock();
    buffer.reset();
    bytes = 0;
    return true;
}

// Copies `bytes` bytes, so the source must hold at least that many; null is accepted only for a
// size of 0.
bool GpuBuffer::upload(const void* source, uint32_t lock_flags) {
    if (count > kMaxBufferVertices) {
        return log_error("Vertex stream has OUT of vertex buffer limit [%i] (fixed pipeline support)",
                         kMaxBufferVertices);
    }
    if (!source && bytes > 0) return log_error("Can't upload vertex stream: no source data");
    void* data = lock(lock_flags);
    if (!data) return false;
    if (bytes > 0) std::memcpy(data, source, static_cast<size_t>(bytes));
    unlock();
    return true;
}

bool GpuBuffer::fill_indices(const uint32_t* source) {
    if (!source && count > 0) return log_error("Can't fill index stream: no source indices");
    // All values are checked before the lock, so a refused list leaves the buffer unchanged: 65535
    // passes, 65536 does not. The narrowing below then loses nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (source[i] > 0xFFFFu) {
            return log_error("Index stream value [%u] at [%i] is beyond 16-bit indices", source[i], i);
        }
    }
    void* data = lock_all();
    if (!data) return false;
    uint16_t* indices = static_cast<uint16_t*>(data);
    for (int32_t i = 0; i < count; ++i) indices[i] = static_cast<uint16_t>(source[i]);
    unlock();
    return true;
}
