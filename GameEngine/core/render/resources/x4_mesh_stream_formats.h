/*
 * Declares one vertex stream class per format number, all from a single template whose byte layout
 * is worked out at compile time. Callers normally hold the base class and reach these overrides
 * through virtual calls; each one finds its bytes by vertex index plus component offset. The
 * vertices lie in one tightly packed array, which lets the base class and the stream reader treat
 * it as a plain block of bytes. Member bodies outside the class are compiled in one source file,
 * and the extern declarations at the end point other files to them.
 */
#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/render/resources/vertex_format.h"
#include "core/render/resources/x4_mesh_stream.h"

// The stream class of one vertex format. Its layout is a constant of the
// class; the accessors of the components it carries work on the vertex bytes
// at the layout's offsets, the others keep the base behaviour. The 49 classes
// are instantiated in x4_mesh_stream_formats.cpp.
template <int32_t Format>
class X4MeshStreamFormat final : public X4MeshStream {
    // Outside this range the layout function gives stride 0, which would leave a vertex with no
    // bytes.
    static_assert(Format >= 0 && Format < kVertexFormatCount, "vertex format 0 to 48");

public:
    // For format 7: position at 0, normal at 12, colour at 24, uv0 at 28, bone indices at 36, bone
    // weights at 40, stride 56.
    static constexpr VertexFormatLayout kLayout = vertex_format_layout(Format);

    // n zero-filled vertices; the stream stays empty when they cannot be had.
    explicit X4MeshStreamFormat(int32_t vertex_count = 0);
    ~X4MeshStreamFormat() override;

    // Every format carries a position, always at offset 0.
    bool has_position() const override;
    void set_position(int32_t i, const Vector3& value) override;
    void get_position(int32_t i, Vector3& value) const override;
    void* position_ptr(int32_t i) override;
    bool same_position(int32_t i, const Vector3& value) const override;

    bool has_normal() const override;
    void set_normal(int32_t i, const Vector3& value) override;
    void get_normal(int32_t i, Vector3& value) const override;
    void* normal_ptr(int32_t i) override;
    bool same_normal(int32_t i, const Vector3& value) const override;

    // Carried only by the bump formats, and stored after the texture coordinates, not beside the
    // normal: format 8 has its normal at 12, uv0 at 24 and binormal at 32.
    bool has_binormal() const override;
    void set_binormal(int32_t i, const Vector3& value) override;
    void get_binormal(int32_t i, Vector3& value) const override;
    void* binormal_ptr(int32_t i) override;
    bool same_binormal(int32_t i, const Vector3& value) const override;

    bool has_uv0() const override;
    void set_uv0(int32_t i, const Vector2& value) override;
    void get_uv0(int32_t i, Vector2& value) const override;
    void* uv0_ptr(int32_t i) override;
    bool same_uv0(int32_t i, const Vector2& value) const override;

    // Present in formats 12 to 47. In 12 and 24 alike it lies at offset 20, so the layout alone
    // does not tell a lightmap set from the other extra set.
    bool has_uv1() const override;
    void set_uv1(int32_t i, const Vector2& value) override;
    void get_uv1(int32_t i, Vector2& value) const override;
    void* uv1_ptr(int32_t i) override;
    bool same_uv1(int32_t i, const Vector2& value) const override;

    // Present only in formats 36 to 47, which have both extra sets; in format 36 it lies at offset
    // 28.
    bool has_uv2() const override;
    void set_uv2(int32_t i, const Vector2& value) override;
    void get_uv2(int32_t i, Vector2& value) const override;
    void* uv2_ptr(int32_t i) override;
    bool same_uv2(int32_t i, const Vector2& value) const override;

    // Indices and weights come as a pair, in the odd format numbers, and fill the last 20 bytes of
    // the vertex: in format 1 the indices are at 20 and the weights at 24.
    bool has_bone_indices() const override;
    void set_bone_indices(int32_t i, const BoneIndices& value) override;
    void get_bone_indices(int32_t i, BoneIndices& value) const override;
    void* bone_indices_ptr(int32_t i) override;
    bool same_bone_indices(int32_t i, const BoneIndices& value) const override;

    bool has_bone_weights() const override;
    void set_bone_weights(int32_t i, const Vector4& value) override;
    void get_bone_weights(int32_t i, Vector4& value) const override;
    void* bone_weights_ptr(int32_t i) override;
    bool same_bone_weights(int32_t i, const Vector4& value) const override;

    // Stored before uv0, so it shifts all texture coordinates by 4 bytes: uv0 is at 12 in format 0
    // and at 16 in format 2. Format 48 carries it too, outside the usual numbering rule.
    bool has_color() const override;
    void set_color(int32_t i, uint32_t value) override;
    void get_color(int32_t i, uint32_t& value) const override;
    void* color_ptr(int32_t i) override;
    bool same_color(int32_t i, uint32_t value) const override;

    int32_t format() const override { return Format; }
    // Three vertices of format 0 give 3 x 20 = 60 bytes.
    int32_t data_size() const override { return vertices_.count() * kLayout.stride; }
    int32_t vertex_count() const override { return vertices_.count(); }
    int32_t stride() const override { return kLayout.stride; }
    int32_t capacity() const override { return vertices_.capacity(); }
    int32_t add_vertex() override;
    // Leaves the GPU copy and on_gpu alone. With a filled buffer still held, the next upload is
    // refused because the counts differ.
    void clear() override { vertices_.free(); }
    int32_t read(DataStream& stream) override;
    int32_t write(DataStream& stream) override;
    // Null for an empty stream, so check the count before using it. Otherwise vertex i starts i x
    // stride() bytes further on.
    uint8_t* data() override { return vertices_.empty() ? nullptr : vertices_.data()->bytes; }

private:
    // Holding only bytes, it has no padding and its size equals the stride; the block reads,
    // writes and uploads depend on that.
    struct Vertex {
        uint8_t bytes[kLayout.stride];
    };

    // Usable only for components the format has. An absent one has offset -1, which would point
    // before the vertex, so the helpers test kLayout.has(C) at compile time first.
    template <VertexComponent C>
    uint8_t* at(int32_t i) {
        return vertices_[i].bytes + kLayout.offset[C];
    }
    template <VertexComponent C>
    const uint8_t* at(int32_t i) const {
        return vertices_[i].bytes + kLayout.offset[C];
    }
    template <VertexComponent C, class V>
    void put(int32_t i, const V& value);
    template <VertexComponent C, class V>
    void take(int32_t i, V& value) const;
    template <VertexComponent C>
    void* pointer(int32_t i);
    template <VertexComponent C>
    bool same_point(int32_t i, const Vector3& value) const;
    // Takes any stored type and compares sizeof(V) bytes, so V must be exactly the component's
    // type; unlike put and take, no assertion checks the size here.
    template <VertexComponent C, class V>
    bool same_bytes(int32_t i, const V& value) const;

    // Owns the vertices in main memory; an element's position is the vertex index used throughout,
    // and the count here is what upload compares with the buffer.
    DynamicArray<Vertex> vertices_;
};

// Applies M to every format number.
// clang-format off
#define X4_FOR_EACH_VERTEX_FORMAT(M) \
    M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) \
    M(10) M(11) M(12) M(13) M(14) M(15) M(16) M(17) M(18) M(19) \
    M(20) M(21) M(22) M(23) M(24) M(25) M(26) M(27) M(28) M(29) \
    M(30) M(31) M(32) M(33) M(34) M(35) M(36) M(37) M(38) M(39) \
    M(40) M(41) M(42) M(43) M(44) M(45) M(46) M(47) M(48)
// clang-format on

#define X4_DECLARE_STREAM_FORMAT(N) extern template class X4MeshStreamFormat<N>;
// Keeps files that include this header from compiling the classes again. The same list drives the
// definitions in the source file, so a new format needs an entry in the list as well as a higher
// kVertexFormatCount.
X4_FOR_EACH_VERTEX_FORMAT(X4_DECLARE_STREAM_FORMAT)
#undef X4_DECLARE_STREAM_FORMAT

// The format classes by their names.
using X4MeshStream_X4MS_D = X4MeshStreamFormat<0>;
using X4MeshStream_X4MS_W_D = X4MeshStreamFormat<1>;
using X4MeshStream_X4MS_DC = X4MeshStreamFormat<2>;
using X4MeshStream_X4MS_W_DC = X4MeshStreamFormat<3>;
using X4MeshStream_X4MS_D_N = X4MeshStreamFormat<4>;
using X4MeshStream_X4MS_W_D_N = X4MeshStreamFormat<5>;
using X4MeshStream_X4MS_DC_N = X4MeshStreamFormat<6>;
using X4MeshStream_X4MS_W_DC_N = X4MeshStreamFormat<7>;
using X4MeshStream_X4MS_D_BUMP = X4MeshStreamFormat<8>;
using X4MeshStream_X4MS_W_D_BUMP = X4MeshStreamFormat<9>;
using X4MeshStream_X4MS_DC_BUMP = X4MeshStreamFormat<10>;
using X4MeshStream_X4MS_W_DC_BUMP = X4MeshStreamFormat<11>;
using X4MeshStream_X4MS_LM = X4MeshStreamFormat<12>;
using X4MeshStream_X4MS_W_LM = X4MeshStreamFormat<13>;
using X4MeshStream_X4MS_LMC = X4MeshStreamFormat<14>;
using X4MeshStream_X4MS_W_LMC = X4MeshStreamFormat<15>;
using X4MeshStream_X4MS_LM_N = X4MeshStreamFormat<16>;
using X4MeshStream_X4MS_W_LM_N = X4MeshStreamFormat<17>;
using X4MeshStream_X4MS_LMC_N = X4MeshStreamFormat<18>;
using X4MeshStream_X4MS_W_LMC_N = X4MeshStreamFormat<19>;
using X4MeshStream_X4MS_LM_BUMP = X4MeshStreamFormat<20>;
using X4MeshStream_X4MS_W_LM_BUMP = X4MeshStreamFormat<21>;
using X4MeshStream_X4MS_LMC_BUMP = X4MeshStreamFormat<22>;
using X4MeshStream_X4MS_W_LMC_BUMP = X4MeshStreamFormat<23>;
using X4MeshStream_X4MS2_D = X4MeshStreamFormat<24>;
using X4MeshStream_X4MS2_W_D = X4MeshStreamFormat<25>;
using X4MeshStream_X4MS2_DC = X4MeshStreamFormat<26>;
using X4MeshStream_X4MS2_W_DC = X4MeshStreamFormat<27>;
using X4MeshStream_X4MS2_D_N = X4MeshStreamFormat<28>;
using X4MeshStream_X4MS2_W_D_N = X4MeshStreamFormat<29>;
using X4MeshStream_X4MS2_DC_N = X4MeshStreamFormat<30>;
using X4MeshStream_X4MS2_W_DC_N = X4MeshStreamFormat<31>;
using X4MeshStream_X4MS2_D_BUMP = X4MeshStreamFormat<32>;
using X4MeshStream_X4MS2_W_D_BUMP = X4MeshStreamFormat<33>;
using X4MeshStream_X4MS2_DC_BUMP = X4MeshStreamFormat<34>;
using X4MeshStream_X4MS2_W_DC_BUMP = X4MeshStreamFormat<35>;
using X4MeshStream_X4MS2_LM = X4MeshStreamFormat<36>;
using X4MeshStream_X4MS2_W_LM = X4MeshStreamFormat<37>;
using X4MeshStream_X4MS2_LMC = X4MeshStreamFormat<38>;
using X4MeshStream_X4MS2_W_LMC = X4MeshStreamFormat<39>;
using X4MeshStream_X4MS2_LM_N = X4MeshStreamFormat<40>;
using X4MeshStream_X4MS2_W_LM_N = X4MeshStreamFormat<41>;
using X4MeshStream_X4MS2_LMC_N = X4MeshStreamFormat<42>;
using X4MeshStream_X4MS2_W_LMC_N = X4MeshStreamFormat<43>;
using X4MeshStream_X4MS2_LM_BUMP = X4MeshStreamFormat<44>;
using X4MeshStream_X4MS2_W_LM_BUMP = X4MeshStreamFormat<45>;
using X4MeshStream_X4MS2_LMC_BUMP = X4MeshStreamFormat<46>;
using X4MeshStream_X4MS2_W_LMC_BUMP = X4MeshStreamFormat<47>;
using X4MeshStream_X4MS_TEMP = X4MeshStreamFormat<48>;
