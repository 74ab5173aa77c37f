#pragma once

#include <cstdint>

#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_resources.h"

namespace platform {
class GfxDevice;
}

// A vertex buffer holds at most this many vertices, so that 16-bit indices
// reach every one of them.
constexpr int32_t kMaxBufferVertices = 65535;
// Allocation flag: the buffer is rewritten often (the dynamic batch).
constexpr uint8_t kGpuBufferDynamic = 2;

// One vertex buffer or one 16-bit index buffer with the pool and usage it was
// made with, its size and its lock state. Creation falls back through the
// pools when the first one fails. Owners release the buffer before the device
// is reset or destroyed; default-pool buffers do not survive a reset.
class GpuBuffer {
public:
    GpuBuffer() = default;
    ~GpuBuffer() { release(); }
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    // Vertex form. More than 65535 vertices are refused. Pool and usage follow
    // the device's vertex processing; flags bit value 2 asks for a dynamic
    // buffer. A buffer already held is released first.
    bool allocate_vertex_buffer(int32_t vertex_count, platform::GfxDevice& device, int32_t vertex_stride,
                                int32_t vertex_format, uint8_t flags);
    // Locks the whole vertex buffer for writing; null when none is held, it is
    // already locked or the lock fails. A dynamic buffer not locked with
    // discard is locked with no-overwrite.
    void* lock(uint32_t lock_flags);
    // The same over `size` bytes from `offset` only, so that the device takes
    // no more than was written; the pointer is to the byte at `offset`. A
    // range reaching past the buffer, or of no bytes, is refused.
    void* lock_range(uint32_t lock_flags, uint32_t offset, uint32_t size);
    // Copies `bytes` bytes from the source into the vertex buffer.
    bool upload(const void* source, uint32_t lock_flags);

    // Index form: `count` 16-bit indices in the default pool (then managed,
    // then system memory), with the usage the owner preset.
    bool allocate_index_buffer(int32_t index_count, platform::GfxDevice& device);
    // Locks the whole index buffer with no flags.
    void* lock_all();
    // Stores `count` 32-bit indices as 16-bit ones. A value above 65535 does
    // not fit: the whole fill is refused and the buffer left as it was.
    bool fill_indices(const uint32_t* source);

    // Both forms.
    void unlock();
    // Unlocks when locked and releases the buffer; false when none was held.
    bool release();

    bool held() const { return static_cast<bool>(buffer); }
    // The buffer in its form; null when none is held or it is of the other form.
    platform::VertexBuffer* vertex_buffer() const;
    platform::IndexBuffer* index_buffer() const;

    bool locked = false;
    int32_t pool = platform::kPoolDefault;
    uint32_t usage = 0;
    platform::GfxRef<platform::BufferResource> buffer;
    int32_t bytes = 0;
    // Vertex form only: the vertex format whose declaration draws the buffer.
    int32_t format = 0;
    int32_t stride = 0;
    // Vertices, or indices.
    int32_t count = 0;

private:
    // size 0: from offset to the end.
    void* lock_bytes(uint32_t lock_flags, uint32_t offset, uint32_t size);
};
