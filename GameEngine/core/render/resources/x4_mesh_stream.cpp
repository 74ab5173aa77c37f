/*
 * Stores, loads and uploads vertex arrays without knowing their concrete format, working through
 * the virtual stride, count and data of the stream. A stored record is a magic, a format number
 * and the vertex array; the header is checked here and the array is left to the format class. For
 * drawing, a buffer is created first and then filled, either with whole vertices or with the
 * leading bytes that make up the substitute format. The copy in main memory stays the source for
 * each upload.
 */
#include "core/render/resources/x4_mesh_stream.h"

#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/render/device/gpu_device_mode.h"
#include "core/render/resources/vertex_format.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Reads the magic and the format number; a negative read result is returned,
// a wrong magic or a number outside 0 to 48 gives -1 (logged).
int32_t read_record_header(DataStream& stream, uint32_t& format) {
    uint32_t magic = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (!add_count(total, read_value(stream, format))) return total;
    if (magic != kMeshStreamMagic) {
        log_error("Mesh stream record has a wrong magic [0x%08X]", magic);
        return -1;
    }
    // The comparison is unsigned, so numbers above the int32_t range are refused too, before
    // callers cast the value to a signed format.
    if (format >= static_cast<uint32_t>(kVertexFormatCount)) {
        log_error("Mesh stream record has an unknown vertex format [%u]", format);
        return -1;
    }
    return total;
}

}  // namespace

X4MeshStream::X4MeshStream() {
    // Uploads only write to the buffer, and vertices are read back from the stream's own array, so
    // write-only usage is enough.
    vertex_buffer.usage = platform::kUsageWriteOnly;
}

X4MeshStream::~X4MeshStream() {
    // Also covers a buffer made by create_vertex_buffer alone: on_gpu is then still false and the
    // format class's destructor leaves the buffer to this one.
    vertex_buffer.release();
}

int32_t X4MeshStream::read_record(DataStream& stream) {
    uint32_t record_format = 0;
    int32_t total = read_record_header(stream, record_format);
    if (total < 0) return total;
    // Compared before the array is read, so a refused record leaves the present vertices as they
    // were, though the source has moved past the header.
    if (static_cast<int32_t>(record_format) != format()) {
        log_error("Mesh stream record of vertex format [%s] read into a stream of [%s]",
                  vertex_format_name(static_cast<int32_t>(record_format)), vertex_format_name(format()));
        return -1;
    }
    add_count(total, read(stream));
    return total;
}

int32_t X4MeshStream::write_record(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kMeshStreamMagic))) return total;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(format())))) return total;
    add_count(total, write(stream));
    return total;
}

int32_t read_mesh_stream(DataStream& stream, std::unique_ptr<X4MeshStream>& out) {
    out.reset();
    uint32_t format = 0;
    int32_t total = read_record_header(stream, format);
    if (total < 0) return total;
    // Starts with no vertices because the format class's read sizes the storage from the stored
    // count.
    std::unique_ptr<X4MeshStream> mesh_stream = create_mesh_stream(0, static_cast<int32_t>(format));
    if (!mesh_stream) {
        log_error("Can't create mesh stream [%s]", vertex_format_name(static_cast<int32_t>(format)));
        return -1;
    }
    if (!add_count(total, mesh_stream->read(stream))) return total;
    out = std::move(mesh_stream);
    return total;
}

void X4MeshStream::copy_vertices(const X4MeshStream& source) {
    const int32_t count = vertex_count();
    const int32_t size = stride();
    // Only counts and strides are compared here; that the source layout begins with this one is up
    // to the caller.
    if (source.vertex_count() < count || source.stride() < size) {
        log_error("Can't copy %i vertices of [%s] from %i vertices of [%s]", count,
                  vertex_format_name(format()), source.vertex_count(), vertex_format_name(source.format()));
        return;
    }
    uint8_t* to = data();
    const uint8_t* from = source.data();
    for (int32_t i = 0; i < count; ++i) {
        // Each side steps by its own stride. From format 5 (52 bytes) to format 4 (32 bytes),
        // vertex 2 goes from byte 104 to byte 64 and loses its bone data.
        std::memcpy(to + static_cast<size_t>(i) * size, from + static_cast<size_t>(i) * source.stride(),
                    size);
    }
}

bool X4MeshStream::create_vertex_buffer(platform::GfxDevice& device, uint8_t flags) {
    int32_t gpu_format = format();
    // Format 11 (68 bytes) becomes 10 without skinning, then 6 without the binormal, so its buffer
    // gets a stride of 36.
    if (is_fixed_function_device(device)) gpu_format = vertex_format_layout(gpu_format).substitute;
    return vertex_buffer.allocate_vertex_buffer(vertex_count(), device, vertex_format_stride(gpu_format),
                                                gpu_format, flags);
}

bool X4MeshStream::allocate_gpu(platform::GfxDevice& device, uint8_t flags) {
    if (!create_vertex_buffer(device, flags)) return log_system_error("D3DSTREAM: Can't allocate mesh");
    if (!upload(0)) {
        // The buffer exists by now but its contents are not usable, so it is given back and on_gpu
        // stays false.
        deallocate_gpu();
        return log_system_error("D3DSTREAM: Can't update mesh data to GPU");
    }
    on_gpu = true;
    return true;
}

bool X4MeshStream::upload(uint32_t lock_flags) {
    // A read after the allocation may have changed the vertices under the buffer.
    const int32_t gpu_stride = vertex_buffer.stride;
    // A differing count would overrun one of the two arrays or leave part of the buffer stale, and
    // a wider buffer stride would read beyond each source vertex.
    if (vertex_buffer.held() && (vertex_buffer.count != vertex_count() || gpu_stride > stride())) {
        return log_error("Can't upload %i [%s] vertices into a buffer of %i [%s] vertices", vertex_count(),
                         vertex_format_name(format()), vertex_buffer.count,
                         vertex_format_name(vertex_buffer.format));
    }
    if (vertex_buffer.format == format()) return vertex_buffer.upload(data(), lock_flags);
    // The buffer holds the substitute format: the leading bytes of each vertex.
    uint8_t* to = static_cast<uint8_t*>(vertex_buffer.lock(lock_flags));
    if (!to) return false;
    const uint8_t* from = data();
    for (int32_t i = 0; i < vertex_count(); ++i) {
        // Cutting the tail is enough because binormal and bone data come last in the layout order;
        // the kept components have the same offsets in both formats.
        std::memcpy(to + static_cast<size_t>(i) * gpu_stride, from + static_cast<size_t>(i) * stride(),
                    static_cast<size_t>(gpu_stride));
    }
    vertex_buffer.unlock();
    return true;
}

bool X4MeshStream::deallocate_gpu() {
    // Cleared whether or not a buffer was held. The vertices in main memory remain, so
    // allocate_gpu can be called again.
    on_gpu = false;
    return vertex_buffer.release();
}
