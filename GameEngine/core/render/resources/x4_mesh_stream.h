#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/vector_math.h"
#include "core/render/resources/gpu_buffer.h"

class DataStream;

// Four bone indices of a skinned vertex, one byte each.
struct BoneIndices {
    uint8_t index[4];
};

// The first word of a stored mesh stream record.
constexpr uint32_t kMeshStreamMagic = 0x89EFA012u;

// A typed vertex array: the vertices of one mesh part in one of the 49 vertex
// formats, kept in the layout the GPU reads, together with the GPU copy made
// from it. Each format is its own class (x4_mesh_stream_formats.h); the
// accessors of components a format lacks answer false or null and ignore
// what they are given. Vertex indices are not checked: callers pass
// 0 <= i < vertex_count().
class X4MeshStream {
public:
    X4MeshStream();
    virtual ~X4MeshStream();
    X4MeshStream(const X4MeshStream&) = delete;
    X4MeshStream& operator=(const X4MeshStream&) = delete;

    virtual bool has_position() const { return false; }
    virtual void set_position(int32_t, const Vector3&) {}
    virtual void get_position(int32_t, Vector3&) const {}
    virtual void* position_ptr(int32_t) { return nullptr; }
    virtual bool same_position(int32_t, const Vector3&) const { return false; }

    virtual bool has_normal() const { return false; }
    virtual void set_normal(int32_t, const Vector3&) {}
    virtual void get_normal(int32_t, Vector3&) const {}
    virtual void* normal_ptr(int32_t) { return nullptr; }
    virtual bool same_normal(int32_t, const Vector3&) const { return false; }

    virtual bool has_binormal() const { return false; }
    virtual void set_binormal(int32_t, const Vector3&) {}
    virtual void get_binormal(int32_t, Vector3&) const {}
    virtual void* binormal_ptr(int32_t) { return nullptr; }
    virtual bool same_binormal(int32_t, const Vector3&) const { return false; }

    // The texture-coordinate sets by their place in the vertex: uv0 always
    // (the diffuse set), uv1 and uv2 where the format carries more.
    virtual bool has_uv0() const { return false; }
    virtual void set_uv0(int32_t, const Vector2&) {}
    virtual void get_uv0(int32_t, Vector2&) const {}
    virtual void* uv0_ptr(int32_t) { return nullptr; }
    virtual bool same_uv0(int32_t, const Vector2&) const { return false; }

    virtual bool has_uv1() const { return false; }
    virtual void set_uv1(int32_t, const Vector2&) {}
    virtual void get_uv1(int32_t, Vector2&) const {}
    virtual void* uv1_ptr(int32_t) { return nullptr; }
    virtual bool same_uv1(int32_t, const Vector2&) const { return false; }

    virtual bool has_uv2() const { return false; }
    virtual void set_uv2(int32_t, const Vector2&) {}
    virtual void get_uv2(int32_t, Vector2&) const {}
    virtual void* uv2_ptr(int32_t) { return nullptr; }
    virtual bool same_uv2(int32_t, const Vector2&) const { return false; }

    virtual bool has_bone_indices() const { return false; }
    virtual void set_bone_indices(int32_t, const BoneIndices&) {}
    virtual void get_bone_indices(int32_t, BoneIndices&) const {}
    virtual void* bone_indices_ptr(int32_t) { return nullptr; }
    virtual bool same_bone_indices(int32_t, const BoneIndices&) const { return false; }

    virtual bool has_bone_weights() const { return false; }
    virtual void set_bone_weights(int32_t, const Vector4&) {}
    virtual void get_bone_weights(int32_t, Vector4&) const {}
    virtual void* bone_weights_ptr(int32_t) { return nullptr; }
    virtual bool same_bone_weights(int32_t, const Vector4&) const { return false; }

    // A packed device colour: alpha in the top byte, then red, green, blue.
    virtual bool has_color() const { return false; }
    virtual void set_color(int32_t, uint32_t) {}
    virtual void get_color(int32_t, uint32_t&) const {}
    virtual void* color_ptr(int32_t) { return nullptr; }
    virtual bool same_color(int32_t, uint32_t) const { return false; }

    virtual int32_t format() const = 0;
    // vertex_count() x stride().
    virtual int32_t data_size() const = 0;
    virtual int32_t vertex_count() const = 0;
    virtual int32_t stride() const = 0;
    // Vertices the storage holds before it must grow.
    virtual int32_t capacity() const = 0;
    // Appends a zero-filled vertex and returns its index; -1 (nothing changed)
    // when the storage cannot grow.
    virtual int32_t add_vertex() = 0;
    // Frees the vertex storage.
    virtual void clear() = 0;
    // The vertex array: a u32 count, then count x stride bytes. Reading
    // replaces the vertices (not the GPU copy) and returns the bytes read or
    // the first negative result; a count the stream cannot hold, or storage
    // that cannot be had, fails the read and leaves the stream empty.
    virtual int32_t read(DataStream& stream) = 0;
    virtual int32_t write(DataStream& stream) = 0;
    // The first vertex; null without storage.
    virtual uint8_t* data() = 0;
    const uint8_t* data() const { return const_cast<X4MeshStream*>(this)->data(); }

    // The names the mesh loaders use for the same operations.
    int32_t format_id() const { return format(); }
    int32_t append_vertex() { return add_vertex(); }

    // The stored record: magic, format number, then the vertex array. Reading
    // into an existing stream refuses another format's record (-1).
    int32_t read_record(DataStream& stream);
    int32_t read_checked(DataStream& stream) { return read_record(stream); }
    int32_t write_record(DataStream& stream);

    // Creates the vertex buffer and copies the vertices into it. On a device
    // without shaders the vertices go up in the format's fixed-function
    // substitute, cut to its stride. Flags: bit value 2 asks for a dynamic
    // buffer.
    bool allocate_gpu(platform::GfxDevice& device, uint8_t flags);
    bool create_vertex_buffer(platform::GfxDevice& device, uint8_t flags);
    // Copies the vertices into the allocated buffer, converting to its format
    // when that is the substitute.
    bool upload(uint32_t lock_flags = 0);
    // Takes the vertices off the GPU; false when no buffer was held.
    bool deallocate_gpu();
    // For each of this stream's vertices, the first stride() bytes of the
    // source's vertex of the same index. The source must hold at least as
    // many vertices, in a layout that begins with this one's.
    void copy_vertices(const X4MeshStream& source);

    bool on_gpu = false;
    GpuBuffer vertex_buffer;
};

// A new zero-filled stream of vertex_count vertices in the given format; none
// for a number outside 0 to 48 or when the object cannot be had.
std::unique_ptr<X4MeshStream> create_mesh_stream(int32_t vertex_count, int32_t format);

// Reads a whole stored record into a new stream of the record's format. The
// result is the bytes read or a negative error; on failure `out` stays empty.
int32_t read_mesh_stream(DataStream& stream, std::unique_ptr<X4MeshStream>& out);

// The stored record of a stream (the mesh loaders' name for write_record).
inline int32_t write_mesh_stream(X4MeshStream& mesh_stream, DataStream& stream) {
    return mesh_stream.write_record(stream);
}
