/*
 * Implements the vertex storage of every format once, as templates over the format number, and
 * builds the table that picks a class at run time. Each accessor forwards to a small helper that
 * copies, points at or compares the bytes of one component, and whose body is dropped at compile
 * time when the format lacks it. Reading and writing move the whole array as one block after its
 * count. create_mesh_stream turns a run-time number into one of the compiled classes through the
 * table of maker functions.
 */
#include "core/render/resources/x4_mesh_stream_formats.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

template <int32_t Format>
X4MeshStreamFormat<Format>::X4MeshStreamFormat(int32_t vertex_count) {
    // Zero and negative counts both leave the stream empty.
    if (vertex_count > 0) vertices_.resize_exact(vertex_count);
}

template <int32_t Format>
X4MeshStreamFormat<Format>::~X4MeshStreamFormat() {
    // The GPU copy goes first, then the vertices. Clearing on_gpu keeps the flag in step with the
    // buffer, which the base destructor releases once more.
    if (on_gpu) {
        on_gpu = false;
        vertex_buffer.release();
    }
    clear();
}

template <int32_t Format>
template <VertexComponent C, class V>
void X4MeshStreamFormat<Format>::put(int32_t i, const V& value) {
    static_assert(sizeof(V) == vertex_component_size(C), "value is the component's bytes");
    // Vertex storage is plain bytes, so memcpy avoids any demand on alignment or type. For an
    // absent component the copy is not compiled, and its offset of -1 is never used.
    if constexpr (kLayout.has(C)) std::memcpy(at<C>(i), &value, sizeof(V));
}

template <int32_t Format>
template <VertexComponent C, class V>
void X4MeshStreamFormat<Format>::take(int32_t i, V& value) const {
    static_assert(sizeof(V) == vertex_component_size(C), "value is the component's bytes");
    // When the component is absent the caller's value is left untouched, not zeroed, so it should
    // be set beforehand or has_ asked first.
    if constexpr (kLayout.has(C)) std::memcpy(&value, at<C>(i), sizeof(V));
}

template <int32_t Format>
template <VertexComponent C>
void* X4MeshStreamFormat<Format>::pointer(int32_t i) {
    if constexpr (kLayout.has(C)) {
        // The address points into the vertex storage; do not keep it across add_vertex, read or
        // clear, which may move or free that storage.
        return at<C>(i);
    } else {
        (void)i;
        return nullptr;
    }
}

// Points are the same when the squared distance, in single precision, is
// below 0.00001.
template <int32_t Format>
template <VertexComponent C>
bool X4MeshStreamFormat<Format>::same_point(int32_t i, const Vector3& value) const {
    if constexpr (kLayout.has(C)) {
        Vector3 stored;
        take<C>(i, stored);
        const float dx = value.x - stored.x;
        const float dy = value.y - stored.y;
        const float dz = value.z - stored.z;
        const float squared = dx * dx + dy * dy + dz * dz;
        // A gap of 0.003 on one axis gives 0.000009 and counts as the same; 0.004 gives 0.000016
        // and does not. Closeness does not carry over: two points may each match a third without
        // matching each other.
        return squared < 0.00001f;
    } else {
        (void)i;
        (void)value;
        return false;
    }
}

// Coordinates, weights, indices and colours compare as their bytes, so that
// -0 and 0 differ.
template <int32_t Format>
template <VertexComponent C, class V>
bool X4MeshStreamFormat<Format>::same_bytes(int32_t i, const V& value) const {
    if constexpr (kLayout.has(C)) {
        return std::memcmp(at<C>(i), &value, sizeof(V)) == 0;
    } else {
        (void)i;
        (void)value;
        return false;
    }
}

// Defines the five accessors of one component. V is the stored type and In the way it is passed,
// which lets a colour go by value; the last argument picks the comparison helper.
#define X4_COMPONENT_ACCESSORS(name, C, V, In, same)                          \
    template <int32_t Format>                                                 \
    bool X4MeshStreamFormat<Format>::has_##name() const {                     \
        return kLayout.has(C);                                                \
    }                                                                         \
    template <int32_t Format>                                                 \
    void X4MeshStreamFormat<Format>::set_##name(int32_t i, In value) {        \
        put<C>(i, value);                                                     \
    }                                                                         \
    template <int32_t Format>                                                 \
    void X4MeshStreamFormat<Format>::get_##name(int32_t i, V& value) const {  \
        take<C>(i, value);                                                    \
    }                                                                         \
    template <int32_t Format>                                                 \
    void* X4MeshStreamFormat<Format>::name##_ptr(int32_t i) {                 \
        return pointer<C>(i);                                                 \
    }                                                                         \
    template <int32_t Format>                                                 \
    bool X4MeshStreamFormat<Format>::same_##name(int32_t i, In value) const { \
        return same<C>(i, value);                                             \
    }

// Normals and binormals share the tolerance of positions, which for unit vectors is an angle of
// about 0.18 degrees.
X4_COMPONENT_ACCESSORS(position, kComponentPosition, Vector3, const Vector3&, same_point)
X4_COMPONENT_ACCESSORS(normal, kComponentNormal, Vector3, const Vector3&, same_point)
X4_COMPONENT_ACCESSORS(binormal, kComponentBinormal, Vector3, const Vector3&, same_point)
X4_COMPONENT_ACCESSORS(uv0, kComponentUv0, Vector2, const Vector2&, same_bytes)
X4_COMPONENT_ACCESSORS(uv1, kComponentUv1, Vector2, const Vector2&, same_bytes)
X4_COMPONENT_ACCESSORS(uv2, kComponentUv2, Vector2, const Vector2&, same_bytes)
X4_COMPONENT_ACCESSORS(bone_indices, kComponentBoneIndices, BoneIndices, const BoneIndices&, same_bytes)
X4_COMPONENT_ACCESSORS(bone_weights, kComponentBoneWeights, Vector4, const Vector4&, same_bytes)
X4_COMPONENT_ACCESSORS(color, kComponentColor, uint32_t, uint32_t, same_bytes)

#undef X4_COMPONENT_ACCESSORS

template <int32_t Format>
int32_t X4MeshStreamFormat<Format>::add_vertex() {
    // Taken before appending, when the count still equals the index the new vertex will get.
    const int32_t index = vertices_.count();
    if (!vertices_.append(Vertex{})) return -1;
    return index;
}

template <int32_t Format>
int32_t X4MeshStreamFormat<Format>::read(DataStream& stream) {
    // Freed before anything is read, so every failure below ends with an empty stream rather than
    // the old vertices.
    vertices_.free();
    uint32_t count = 0;
    int32_t total = read_value(stream, count);
    if (total < 0) return total;
    if (count == 0) return total;
    // Tested before allocating, so a damaged count cannot ask for more memory than the source
    // could fill: 5 vertices of format 0 need 5 x 20 = 100 bytes.
    if (!counted_array_fits(stream, count, kLayout.stride)) return -1;
    if (!vertices_.resize_exact(static_cast<int32_t>(count))) {
        log_error("Can't allocate %u vertices of mesh stream [%s]", count, vertex_format_names[Format]);
        return -1;
    }
    const int32_t bytes = data_size();
    const int32_t got = stream.read(data(), bytes);
    if (got != bytes) {
        vertices_.free();
        // A short read gives a non-negative count, which would look like success to the caller, so
        // it is turned into -1.
        return got < 0 ? got : -1;
    }
    return total + got;
}

template <int32_t Format>
int32_t X4MeshStreamFormat<Format>::write(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(vertices_.count())))) return total;
    // An empty stream stores just its zero count; data() is null then and must not be passed on.
    if (vertices_.count() > 0 && !add_count(total, stream.write(data(), data_size()))) return total;
    return total;
}

// Compiles each class here, where the member definitions are visible; the header's extern
// declarations rely on it.
#define X4_DEFINE_STREAM_FORMAT(N) template class X4MeshStreamFormat<N>;
X4_FOR_EACH_VERTEX_FORMAT(X4_DEFINE_STREAM_FORMAT)
#undef X4_DEFINE_STREAM_FORMAT

namespace {

using StreamMaker = X4MeshStream* (*)(int32_t vertex_count);

// Gives every format a maker of the same signature, so they can share one table. If the object
// itself cannot be allocated the result is null instead of an exception.
template <int32_t Format>
X4MeshStream* make_stream(int32_t vertex_count) {
    return new (std::nothrow) X4MeshStreamFormat<Format>(vertex_count);
}

template <int32_t... Formats>
constexpr std::array<StreamMaker, sizeof...(Formats)> stream_makers(
    std::integer_sequence<int32_t, Formats...>) {
    // The pack expands in sequence order, so entry N makes format N: entry 7 is make_stream<7>.
    return {&make_stream<Formats>...};
}

constexpr auto kStreamMakers = stream_makers(std::make_integer_sequence<int32_t, kVertexFormatCount>());

}  // namespace

std::unique_ptr<X4MeshStream> create_mesh_stream(int32_t vertex_count, int32_t format) {
    // Guards the table index. The caller owns the result and can delete it through the base class
    // because its destructor is virtual.
    if (format < 0 || format >= kVertexFormatCount) return nullptr;
    return std::unique_ptr<X4MeshStream>(kStreamMakers[format](vertex_count));
}
