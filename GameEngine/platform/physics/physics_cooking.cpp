/*
 * Turns triangle and cloth mesh descriptors into checksummed streams and turns such streams back
 * into mesh objects. Cooking checks the descriptor, then writes a header, points, indices and
 * optional per-element data through one writer, which closes with its hash and an end mark.
 * Reading repeats the same calls in the same order through a reader that builds the same hash, so
 * any change to one side needs its twin on the other. A triangle mesh that passes gets one Bullet
 * tree and edge map, which every shape made from it shares.
 */
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <cmath>
#include <cstring>

#include "platform/physics/physics_bullet.h"

// Cooked meshes: the descriptor's arrays in a format of this layer. Every
// value goes through the stream's word operations; a checksum over them and
// an end mark let the reader refuse truncated or damaged data, and counts
// are bounded before anything is allocated.
namespace platform::phys {

namespace {

constexpr uint32_t kTriangleMeshMagic = 0x4d545850;  // "PXTM"
constexpr uint32_t kClothMeshMagic = 0x4d435850;     // "PXCM"
constexpr uint32_t kFormatVersion = 1;
// A cloth mesh cooked with vertex flags is of version 2: its arrays end with
// the vertex count again and one flag word per vertex. Without them it stays
// version 1, as cloth meshes were first written.
constexpr uint32_t kClothFlagsVersion = 2;
constexpr uint32_t kCookedEndMark = 0x21444e45;  // "END!"
// The reader applies these limits before sizing its vectors, so a damaged count cannot ask for
// more than 3 * 1,048,576 floats and 3 * 2,097,152 indices. The cooking side refuses larger meshes
// too, so what it writes stays within what can be read.
constexpr uint32_t kMaxVertices = 1u << 20;
constexpr uint32_t kMaxTriangles = 1u << 21;
constexpr uint32_t kHasMaterials = 1u << 0;

// FNV-1a over the 32-bit words written.
class CookingWriter {
public:
    explicit CookingWriter(Stream& stream) : stream_(stream) {}
    void dword(uint32_t value) {
        stream_.store_dword(value);
        mix(value);
    }
    // Hashes the bit pattern, not the numeric value, so 0.0 and -0.0 give different checksums
    // although they compare equal.
    void real(float value) {
        stream_.store_float(value);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        mix(bits);
    }
    // The value is widened and mixed as one 32-bit word, while the stream receives only 16 bits.
    // The reader must fetch it with word() as well, or it loses its place in the stream.
    void word(uint16_t value) {
        stream_.store_word(value);
        mix(value);
    }
    // Must come last and once: the hash covers everything mixed so far, and neither the hash nor
    // the end mark is mixed in itself.
    void finish() {
        stream_.store_dword(hash_);
        stream_.store_dword(kCookedEndMark);
    }

private:
    // Unsigned overflow wraps, which the hash relies on. Each step depends on the previous one, so
    // swapped values change the result as well as altered ones.
    void mix(uint32_t value) { hash_ = (hash_ ^ value) * 16777619u; }
    Stream& stream_;
    uint32_t hash_ = 2166136261u;
};

class CookingReader {
public:
    explicit CookingReader(const Stream& stream) : stream_(stream) {}
    uint32_t dword() {
        const uint32_t value = stream_.read_dword();
        mix(value);
        return value;
    }
    float real() {
        const float value = stream_.read_float();
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        mix(bits);
        return value;
    }
    uint16_t word() {
        const uint16_t value = stream_.read_word();
        mix(value);
        return value;
    }
    // Call only after reading exactly what the writer wrote, since one value more or fewer changes
    // the hash. When the checksum differs, the end mark is not read.
    bool finish() {
        const uint32_t stored = stream_.read_dword();
        return stored == hash_ && stream_.read_dword() == kCookedEndMark;
    }

private:
    void mix(uint32_t value) { hash_ = (hash_ ^ value) * 16777619u; }
    const Stream& stream_;
    // Start value and multiplier must equal the writer's, otherwise all cooked data is refused.
    uint32_t hash_ = 2166136261u;
};

// Finds the triangle's record by its stride, then the corner by the index width: with 16-bit
// indices, stride 6, triangle 2 and corner 1, it reads bytes 14 and 15. memcpy keeps this valid
// for records that are not aligned for their type.
uint32_t index_at(const void* triangles, uint32_t stride, uint32_t triangle, int corner, bool small) {
    const auto* record = static_cast<const uint8_t*>(triangles) + size_t(triangle) * stride;
    if (small) {
        uint16_t value;
        std::memcpy(&value, record + corner * 2, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, record + corner * 4, 4);
    return value;
}

void write_arrays(CookingWriter& out, uint32_t vertices, uint32_t triangles, const void* points,
                  uint32_t point_stride, const void* indices, uint32_t index_stride, bool small_indices) {
    for (uint32_t v = 0; v < vertices; ++v) {
        float point[3];
        // The stride may exceed twelve bytes when points sit inside larger vertices: with a stride
        // of 20, vertex 3 starts at byte 60. Only the three floats are copied.
        std::memcpy(point, static_cast<const uint8_t*>(points) + size_t(v) * point_stride, sizeof(point));
        out.real(point[0]);
        out.real(point[1]);
        out.real(point[2]);
    }
    for (uint32_t t = 0; t < triangles; ++t) {
        for (int corner = 0; corner < 3; ++corner) {
            // Indices are stored as 32-bit words whatever their source width, so reading needs no
            // width flag.
            out.dword(index_at(indices, index_stride, t, corner, small_indices));
        }
    }
}

// Reads the points and triangles; false when a value is out of range.
bool read_arrays(CookingReader& in, uint32_t vertices, uint32_t triangles, std::vector<float>& points,
                 std::vector<int>& indices) {
    points.resize(size_t(vertices) * 3);
    for (float& value : points) {
        value = in.real();
        if (!std::isfinite(value)) return false;
    }
    indices.resize(size_t(triangles) * 3);
    for (int& index : indices) {
        const uint32_t value = in.dword();
        // Compared while still unsigned, so 0xffffffff is refused here and cannot become -1 in the
        // cast. With 4 vertices, 3 passes and 4 fails.
        if (value >= vertices) return false;
        index = int(value);
    }
    return true;
}

}  // namespace

bool cook_triangle_mesh(const TriangleMeshDesc& desc, Stream& stream) {
    PHYS_CALL("cook_triangle_mesh %u %u", desc.num_vertices, desc.num_triangles);
    if (!cooking_ready()) {
        report(NXE_INVALID_OPERATION, "cook_triangle_mesh: cooking not initialised");
        return false;
    }
    // All checks come before the writer is made, so a refused descriptor leaves the stream
    // untouched.
    if (!desc.is_valid() || desc.num_vertices > kMaxVertices || desc.num_triangles > kMaxTriangles) {
        report(NXE_INVALID_PARAMETER, "cook_triangle_mesh: invalid triangle mesh descriptor");
        return false;
    }
    const bool materials = desc.material_indices != nullptr;
    CookingWriter out(stream);
    out.dword(kTriangleMeshMagic);
    out.dword(kFormatVersion);
    out.dword(desc.num_vertices);
    out.dword(desc.num_triangles);
    // Only the presence of materials is recorded, not the descriptor's own flags. Four vertices
    // and two triangles without materials make 5 header words, 12 floats, 6 indices and 2 closing
    // words.
    out.dword(materials ? kHasMaterials : 0);
    write_arrays(out, desc.num_vertices, desc.num_triangles, desc.points, desc.point_stride_bytes,
                 desc.triangles, desc.triangle_stride_bytes, (desc.flags & NX_MF_16_BIT_INDICES) != 0);
    if (materials) {
        for (uint32_t t = 0; t < desc.num_triangles; ++t) {
            uint16_t material;
            std::memcpy(
                &material,
                static_cast<const uint8_t*>(desc.material_indices) + size_t(t) * desc.material_index_stride,
                2);
            out.word(material);
        }
    }
    out.finish();
    return true;
}

bool cook_cloth_mesh(const ClothMeshDesc& desc, Stream& stream) {
    PHYS_CALL("cook_cloth_mesh %u %u", desc.num_vertices, desc.num_triangles);
    if (!cooking_ready()) {
        report(NXE_INVALID_OPERATION, "cook_cloth_mesh: cooking not initialised");
        return false;
    }
    if (!desc.is_valid() || desc.num_vertices > kMaxVertices || desc.num_triangles > kMaxTriangles) {
        report(NXE_INVALID_PARAMETER, "cook_cloth_mesh: invalid cloth mesh descriptor");
        return false;
    }
    CookingWriter out(stream);
    out.dword(kClothMeshMagic);
    out.dword(desc.vertex_flags ? kClothFlagsVersion : kFormatVersion);
    out.dword(desc.num_vertices);
    out.dword(desc.num_triangles);
    // The descriptor's flags are kept whole, including the 16-bit index bit, although the indices
    // are widened. The reader hands them to the mesh and does not use them to decode the arrays.
    out.dword(desc.flags);
    write_arrays(out, desc.num_vertices, desc.num_triangles, desc.points, desc.point_stride_bytes,
                 desc.triangles, desc.triangle_stride_bytes, (desc.flags & NX_MF_16_BIT_INDICES) != 0);
    if (desc.vertex_flags) {
        out.dword(desc.num_vertices);
        for (uint32_t v = 0; v < desc.num_vertices; ++v) {
            uint32_t flags;
            std::memcpy(
                &flags,
                static_cast<const uint8_t*>(desc.vertex_flags) + size_t(v) * desc.vertex_flag_stride_bytes,
                4);
            out.dword(flags);
        }
    }
    out.finish();
    return true;
}

std::unique_ptr<TriangleMeshImpl> read_cooked_triangle_mesh(const Stream& stream) {
    CookingReader in(stream);
    if (in.dword() != kTriangleMeshMagic || in.dword() != kFormatVersion) return nullptr;
    const uint32_t vertices = in.dword();
    const uint32_t triangles = in.dword();
    const uint32_t flags = in.dword();
    if (vertices < 3 || vertices > kMaxVertices || triangles < 1 || triangles > kMaxTriangles) return nullptr;
    // An unknown bit could announce data this reader cannot place, so it is refused: flags of 3
    // leave 2 after masking.
    if (flags & ~kHasMaterials) return nullptr;
    std::vector<float> points;
    std::vector<int> indices;
    if (!read_arrays(in, vertices, triangles, points, indices)) return nullptr;
    std::vector<uint16_t> materials;
    if (flags & kHasMaterials) {
        materials.resize(triangles);
        for (uint16_t& material : materials) material = in.word();
    }
    // The mesh is built only after the checksum matches, so no Bullet tree is made from damaged
    // arrays.
    if (!in.finish()) return nullptr;
    return std::make_unique<TriangleMeshImpl>(std::move(points), std::move(indices), std::move(materials));
}

std::unique_ptr<ClothMeshImpl> read_cooked_cloth_mesh(const Stream& stream) {
    CookingReader in(stream);
    if (in.dword() != kClothMeshMagic) return nullptr;
    const uint32_t version = in.dword();
    if (version != kFormatVersion && version != kClothFlagsVersion) return nullptr;
    const uint32_t vertices = in.dword();
    const uint32_t triangles = in.dword();
    const uint32_t flags = in.dword();
    if (vertices < 3 || vertices > kMaxVertices || triangles < 1 || triangles > kMaxTriangles) return nullptr;
    std::vector<float> points;
    std::vector<int> indices;
    if (!read_arrays(in, vertices, triangles, points, indices)) return nullptr;
    std::vector<uint32_t> vertex_flags;
    if (version == kClothFlagsVersion) {
        // The repeated count must agree with the header before the flag array is sized and read.
        // Version 1 data skips this block and leaves the flags empty.
        if (in.dword() != vertices) return nullptr;
        vertex_flags.resize(vertices);
        for (uint32_t& value : vertex_flags) value = in.dword();
    }
    if (!in.finish()) return nullptr;
    return std::make_unique<ClothMeshImpl>(std::move(points), std::move(indices), flags,
                                           std::move(vertex_flags));
}

TriangleMeshImpl::TriangleMeshImpl(std::vector<float> points, std::vector<int> indices,
                                   std::vector<uint16_t> materials)
    : points_(std::move(points)), indices_(std::move(indices)), materials_(std::move(materials)) {
    // Bullet keeps pointers into both vectors instead of copying them, so neither may be resized
    // or reassigned while the array or a shape using it lives.
    array_ = new btTriangleIndexVertexArray(int(indices_.size() / 3), indices_.data(), 3 * sizeof(int),
                                            int(points_.size() / 3), points_.data(), 3 * sizeof(float));
    tree_owner_ = new btBvhTriangleMeshShape(array_, true, true);
    // Edge data, so that bodies sliding across inner edges of the mesh do not catch on them.
    edges_ = new btTriangleInfoMap();
    // Walks the finished tree to find neighbouring triangles, so the shape must already have been
    // built.
    btGenerateInternalEdgeInfo(tree_owner_, edges_);
}

TriangleMeshImpl::~TriangleMeshImpl() {
    // The shape goes first because it refers to the other two. It owns the tree it built, so
    // shapes from make_shape must be gone before the mesh is.
    delete tree_owner_;
    delete edges_;
    delete array_;
}

uint16_t TriangleMeshImpl::get_triangle_material(uint32_t triangle_index) const {
    // A mesh without materials has an empty vector, so each index takes the fallback, as does an
    // index past the last triangle.
    return triangle_index < materials_.size() ? materials_[triangle_index] : 0;
}

btBvhTriangleMeshShape* TriangleMeshImpl::make_shape() {
    // The last argument skips building a tree; the shared one is set on the next line and is not
    // owned by the new shape. The mesh keeps no pointer to the result, so deleting it falls to the
    // caller.
    auto* shape = new btBvhTriangleMeshShape(array_, true, false);
    shape->setOptimizedBvh(tree_owner_->getOptimizedBvh());
    shape->setTriangleInfoMap(edges_);
    return shape;
}

ClothMeshImpl::ClothMeshImpl(std::vector<float> points, std::vector<int> indices, uint32_t flags,
                             std::vector<uint32_t> vertex_flags)
    : points_(std::move(points)),
      indices_(std::move(indices)),
      flags_(flags),
      vertex_flags_(std::move(vertex_flags)) {}

}  // namespace platform::phys
