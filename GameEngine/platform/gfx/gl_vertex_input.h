#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/shader_translator.h"

// Vertex input of the OpenGL backend's draws, for its own sources.
namespace platform {

struct DeviceState;
struct DrawCall;
class GlResources;

// Attribute locations the generated programs read.
enum VertexSlot : uint8_t {
    kSlotPosition = 0,
    kSlotBlendWeight = 1,
    kSlotBlendIndices = 2,
    kSlotNormal = 3,
    kSlotPointSize = 4,
    kSlotDiffuse = 5,
    kSlotSpecular = 6,
    kSlotTexCoord0 = 7,  // ..14 for sets 0..7
    kSlotTangent = 15,
    kSlotCount = 16,
};

constexpr uint32_t kMaxTexCoordSets = 8;

// One attribute as glVertexAttribPointer takes it.
struct VertexAttribute {
    GLint size = 0;  // components, or GL_BGRA for the byte colours
    GLenum type = GL_FLOAT;
    uint16_t offset = 0;
    uint8_t stream = 0;
    uint8_t normalized = 0;
};

// Where a draw's vertex attributes come from, and what the fixed-function
// programs may read.
struct VertexLayout {
    std::array<VertexAttribute, kSlotCount> attributes{};
    uint32_t slots = 0;    // bit per VertexSlot present
    uint32_t streams = 0;  // bit per stream read
    // The vertex size a flexible vertex format implies (0 for declarations).
    uint32_t fvf_stride = 0;
    bool pretransformed = false;
    uint8_t blend_weights = 0;
    // Components of each texture coordinate set; 0 where the vertex has none.
    std::array<uint8_t, kMaxTexCoordSets> texcoord_sizes{};

    bool has(VertexSlot slot) const { return (slots >> slot) & 1u; }
};

// False, with the reason in error, for a format GL cannot read.
bool layout_from_fvf(uint32_t fvf, VertexLayout& layout, const char*& error);
bool layout_from_declaration(const std::vector<VertexElement>& elements, VertexLayout& layout,
                             const char*& error);
// The layout a vertex program reads: attributes indexed by the program's
// attribute locations, each fed by the declaration element (or flexible
// vertex format field) of its usage and usage index. elements null reads fvf.
// An input the vertex has no element for is left disabled.
bool layout_for_shader(const std::vector<VertexElement>* elements, uint32_t fvf,
                       const std::vector<ShaderAttribute>& attributes, VertexLayout& layout,
                       const char*& error);
// Bytes of one vertex of the flexible vertex format.
uint32_t fvf_vertex_size(uint32_t fvf);

// Turns the device's vertex state into vertex arrays and makes the draw calls: one
// vertex array object per layout, buffer draws read the streams' buffer
// objects, draws from memory stream through a ring of buffers that are
// orphaned when full.
class GlVertexInput {
public:
    explicit GlVertexInput(GlResources& resources);
    ~GlVertexInput();
    GlVertexInput(const GlVertexInput&) = delete;
    GlVertexInput& operator=(const GlVertexInput&) = delete;

    // The layout of the state's declaration or flexible vertex format; null
    // (logged once per format) when GL cannot read it.
    const VertexLayout* layout(const DeviceState& state);
    // The layout of the state's vertices as the vertex program `shader` (a
    // resource id) reads them; null (logged once) when GL cannot read it.
    const VertexLayout* shader_layout(const DeviceState& state, uint64_t shader,
                                      const std::vector<ShaderAttribute>& attributes);
    // Binds the vertex arrays of the layout and draws.
    void draw(const DeviceState& state, const VertexLayout& layout, const DrawCall& call);
    // Forgets which buffers the vertex arrays point at.
    void invalidate();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
