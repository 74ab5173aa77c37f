/*
 * Describes vertex data to OpenGL and issues the draws. A flexible vertex format code or a vertex
 * declaration becomes a VertexLayout, whose slots are fixed-function ones or a vertex program's
 * input locations; results, failures included, are cached, and layouts with equal attributes share
 * a vertex array object. A draw takes two steps: layout() or shader_layout() picks the entry and
 * remembers it, then draw() finds the vertex array through that memory and points it at buffers.
 * Data from memory passes through two ring buffers. The remembered bindings spare repeated calls
 * and must be dropped with invalidate() when other code changes them.
 */
#include "platform/gfx/gl_vertex_input.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gl_check.h"
#include "platform/gfx/gl_resources.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// Records one attribute and marks its slot and stream in the bit masks: slot 3 on stream 1 sets 8
// in slots and 2 in streams. A slot given twice keeps the later attribute. On failure the layout
// is untouched and error points to a literal, so nobody has to free it.
bool add_attribute(VertexLayout& layout, VertexSlot slot, uint32_t stream, uint32_t offset, GLint size,
                   GLenum type, bool normalized, const char*& error) {
    // The offset is stored in 16 bits, so a larger one would be cut off silently.
    if (offset > 0xFFFF) {
        error = "an element lies beyond 65535 bytes";
        return false;
    }
    VertexAttribute& attribute = layout.attributes[slot];
    attribute.size = size;
    attribute.type = type;
    attribute.offset = static_cast<uint16_t>(offset);
    attribute.stream = static_cast<uint8_t>(stream);
    attribute.normalized = normalized ? 1 : 0;
    layout.slots |= 1u << slot;
    layout.streams |= 1u << stream;
    return true;
}

uint32_t fvf_texcoord_components(uint32_t fvf, uint32_t set) {
    // Indexed by the two size bits of the set, which are not the count itself: 0 means two
    // components, 1 three, 2 four and 3 one.
    static const uint8_t components[4] = {2, 3, 4, 1};
    return components[fvf_texcoord_size_bits(fvf, set)];
}

// How a declaration type reads: GL size, type, normalisation and bytes.
struct DeclTypeForm {
    // 1 to 4, or GL_BGRA, which GL takes in place of a count for four bytes in blue-first order.
    // Anyone who needs a number of components must turn it into 4 first.
    GLint size;
    GLenum type;
    bool normalized;
};

// Returns false, leaving form alone, for a type with no GL equivalent here. Types that are not
// normalised reach the program as their plain value, so a byte of 200 reads 200.0; the normalised
// form reads 200 / 255, about 0.784.
bool decl_type_form(uint8_t type, DeclTypeForm& form) {
    switch (type) {
        case kDeclTypeFloat1:
        case kDeclTypeFloat2:
        case kDeclTypeFloat3:
        case kDeclTypeFloat4:
            // Relies on the four float types having consecutive values: kDeclTypeFloat3 gives 2 +
            // 1 = 3 components.
            form = {type - kDeclTypeFloat1 + 1, GL_FLOAT, false};
            return true;
        case kDeclTypeColor:
            // Bytes B, G, R, A in memory.
            form = {GL_BGRA, GL_UNSIGNED_BYTE, true};
            return true;
        case kDeclTypeUByte4:
            form = {4, GL_UNSIGNED_BYTE, false};
            return true;
        case kDeclTypeUByte4N:
            form = {4, GL_UNSIGNED_BYTE, true};
            return true;
        case kDeclTypeShort2:
            form = {2, GL_SHORT, false};
            return true;
        case kDeclTypeShort4:
            form = {4, GL_SHORT, false};
            return true;
        case kDeclTypeShort2N:
            form = {2, GL_SHORT, true};
            return true;
        case kDeclTypeShort4N:
            form = {4, GL_SHORT, true};
            return true;
        case kDeclTypeUShort2N:
            form = {2, GL_UNSIGNED_SHORT, true};
            return true;
        case kDeclTypeUShort4N:
            form = {4, GL_UNSIGNED_SHORT, true};
            return true;
        case kDeclTypeUDec3:
            // GL accepts the packed 10-10-10-2 types only with four components or GL_BGRA, so the
            // size is 4 here.
            form = {4, GL_UNSIGNED_INT_2_10_10_10_REV, false};
            return true;
        case kDeclTypeDec3N:
            form = {4, GL_INT_2_10_10_10_REV, true};
            return true;
        case kDeclTypeFloat16x2:
            form = {2, GL_HALF_FLOAT, false};
            return true;
        case kDeclTypeFloat16x4:
            form = {4, GL_HALF_FLOAT, false};
            return true;
        default:
            return false;
    }
}

GLenum primitive_mode(PrimitiveType type) {
    switch (type) {
        case kPrimitivePointList:
            return GL_POINTS;
        case kPrimitiveLineList:
            return GL_LINES;
        case kPrimitiveLineStrip:
            return GL_LINE_STRIP;
        case kPrimitiveTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case kPrimitiveTriangleFan:
            return GL_TRIANGLE_FAN;
        case kPrimitiveTriangleList:
        default:
            return GL_TRIANGLES;
    }
}

}  // namespace

// A buffer that draws from memory append to; when full it is orphaned, so
// GL never waits for draws still reading the old contents.
class GlStreamRing {
public:
    // The buffer is made by the first put(), so a ring that was never used has nothing to delete.
    ~GlStreamRing() {
        if (name_) glDeleteBuffers(1, &name_);
    }

    // The offset the bytes were written at, a multiple of align.
    uint32_t put(const void* data, uint32_t bytes, uint32_t align) {
        if (!name_) glGenBuffers(1, &name_);
        // The copy target is used because it belongs to no vertex array. Binding to
        // GL_ELEMENT_ARRAY_BUFFER here would change the index binding of whichever array is
        // current.
        glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
        // Rounds up by division, since align may be a vertex stride and need not be a power of
        // two: with head_ at 50 and align 24, (50 + 23) / 24 * 24 = 72. align must not be zero.
        uint32_t offset = (head_ + align - 1) / align * align;
        // Too little room behind the head means fresh storage and a start at 0. The size grows
        // only if the data would not fit an empty buffer: 3 MiB takes a 1 MiB ring through 2 to 4
        // MiB. The buffer's name stays, so vertex arrays that point at it remain valid.
        if (capacity_ == 0 || offset + bytes > capacity_) {
            while (capacity_ < bytes) capacity_ = capacity_ ? capacity_ * 2 : kInitialBytes;
            glBufferData(GL_COPY_WRITE_BUFFER, capacity_, nullptr, GL_STREAM_DRAW);
            offset = 0;
        }
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
        GL_CHECK("a draw from memory");
        head_ = offset + bytes;
        return offset;
    }
    GLuint name() const { return name_; }

private:
    // The first allocation, 1 MiB.
    static constexpr uint32_t kInitialBytes = 1u << 20;
    GLuint name_ = 0;
    uint32_t capacity_ = 0;
    uint32_t head_ = 0;
};

// Where one stream's attributes of a vertex array point.
struct GlStreamSource {
    uint64_t resource = 0;  // the buffer resource's id; 0 for the ring
    GLuint buffer = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
    // The resource id is compared along with the name because GL may give a deleted buffer's name
    // to a new buffer, and a vertex array does not follow such a change by itself.
    bool operator==(const GlStreamSource& other) const {
        return resource == other.resource && buffer == other.buffer && offset == other.offset &&
               stride == other.stride;
    }
};

// A GL vertex array object together with what it was last pointed at. GL stores attribute pointers
// and the index binding per array, so the record is kept per array too.
struct GlVertexArray {
    GLuint name = 0;
    std::array<GlStreamSource, kMaxStreams> sources{};
    // All ones means nothing known. 0 could not serve, as it marks the index ring.
    uint64_t index_resource = ~0ull;
    GLuint index_buffer = 0;
};

// A cached answer for one vertex source. array is null when usable is false; otherwise it points
// into Impl::arrays, whose elements an unordered_map does not move on rehash.
struct GlLayoutEntry {
    VertexLayout layout;
    bool usable = false;
    GlVertexArray* array = nullptr;
};

namespace {

// Only the attributes and the slot mask tell vertex arrays apart. Layouts that differ in anything
// else, such as fvf_stride, share one, since GL is not told about those fields.
std::string layout_key(const VertexLayout& layout) {
    std::string key(reinterpret_cast<const char*>(layout.attributes.data()),
                    sizeof(VertexAttribute) * layout.attributes.size());
    key.append(reinterpret_cast<const char*>(&layout.slots), sizeof(layout.slots));
    return key;
}

}  // namespace

// The format code fixes the order of the fields in the vertex, so offset grows as each present
// field is added, all on stream 0. Position, normal and one two-component texture set land at 0,
// 12 and 24, with a stride of 32. The results of add_attribute() can be ignored: even the largest
// format stays far below its offset limit.
bool layout_from_fvf(uint32_t fvf, VertexLayout& layout, const char*& error) {
    layout = VertexLayout();
    uint32_t offset = 0;
    uint32_t position = fvf & kFvfPositionMask;
    switch (position) {
        case kFvfXyz:
            add_attribute(layout, kSlotPosition, 0, 0, 3, GL_FLOAT, false, error);
            offset = 12;
            break;
        case kFvfXyzRhw:
        case kFvfXyzW:
            add_attribute(layout, kSlotPosition, 0, 0, 4, GL_FLOAT, false, error);
            // Both kinds have four floats, but only kFvfXyzRhw holds positions that are already
            // transformed.
            layout.pretransformed = position == kFvfXyzRhw;
            offset = 16;
            break;
        case kFvfXyzB1:
        case kFvfXyzB2:
        case kFvfXyzB3:
        case kFvfXyzB4:
        case kFvfXyzB5: {
            add_attribute(layout, kSlotPosition, 0, 0, 3, GL_FLOAT, false, error);
            offset = 12;
            // The blend formats lie two apart, so kFvfXyzB3 gives 4 / 2 + 1 = 3 betas.
            uint32_t betas = (position - kFvfXyzB1) / 2 + 1;
            bool indices = (fvf & (kFvfLastBetaUByte4 | kFvfLastBetaColor)) != 0;
            // The last beta may hold packed indices instead of a weight. kFvfXyzB3 with indices
            // has two weights at 12 and the indices at 20, and the next field starts at 24.
            // kFvfXyzB1 with indices has no weights, and kFvfXyzB5 is accepted only with indices.
            uint32_t weights = indices ? betas - 1 : betas;
            if (weights > 4) {
                error = "more than four blend weights";
                return false;
            }
            if (weights > 0) {
                add_attribute(layout, kSlotBlendWeight, 0, offset, static_cast<GLint>(weights), GL_FLOAT,
                              false, error);
                layout.blend_weights = static_cast<uint8_t>(weights);
            }
            offset += weights * 4;
            if (indices) {
                bool color = (fvf & kFvfLastBetaColor) != 0;
                // GL allows GL_BGRA only for normalised attributes, so indices stored as a colour
                // arrive as 0 to 1, and those stored as bytes as 0 to 255.
                add_attribute(layout, kSlotBlendIndices, 0, offset, color ? GL_BGRA : 4, GL_UNSIGNED_BYTE,
                              color, error);
                offset += 4;
            }
            break;
        }
        default:
            error = "no position of a known kind";
            return false;
    }
    if (fvf & kFvfNormal) {
        add_attribute(layout, kSlotNormal, 0, offset, 3, GL_FLOAT, false, error);
        offset += 12;
    }
    if (fvf & kFvfPSize) {
        add_attribute(layout, kSlotPointSize, 0, offset, 1, GL_FLOAT, false, error);
        offset += 4;
    }
    if (fvf & kFvfDiffuse) {
        add_attribute(layout, kSlotDiffuse, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true, error);
        offset += 4;
    }
    if (fvf & kFvfSpecular) {
        add_attribute(layout, kSlotSpecular, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true, error);
        offset += 4;
    }
    uint32_t sets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    // Checked before the loop, which would otherwise write past texcoord_sizes and the texture
    // slots.
    if (sets > kMaxTexCoordSets) {
        error = "more than eight texture coordinate sets";
        return false;
    }
    for (uint32_t set = 0; set < sets; ++set) {
        uint32_t components = fvf_texcoord_components(fvf, set);
        add_attribute(layout, static_cast<VertexSlot>(kSlotTexCoord0 + set), 0, offset,
                      static_cast<GLint>(components), GL_FLOAT, false, error);
        // The component count is also kept outside the attribute, indexed by set.
        layout.texcoord_sizes[set] = static_cast<uint8_t>(components);
        offset += components * 4;
    }
    layout.fvf_stride = offset;
    return true;
}

// Gives 0 for a format that layout_from_fvf() rejects, so callers must not divide by the result
// unchecked.
uint32_t fvf_vertex_size(uint32_t fvf) {
    VertexLayout layout;
    const char* error = nullptr;
    return layout_from_fvf(fvf, layout, error) ? layout.fvf_stride : 0;
}

// Maps each element by usage and index to its fixed-function slot. Elements without a slot are
// passed over, but their stream and type are checked first, so an unreadable type rejects the
// declaration even on an element that nothing would use. A position is required.
bool layout_from_declaration(const std::vector<VertexElement>& elements, VertexLayout& layout,
                             const char*& error) {
    layout = VertexLayout();
    for (const VertexElement& element : elements) {
        if (element.is_end()) break;
        if (element.stream >= kMaxStreams) {
            error = "an element reads a stream beyond 15";
            return false;
        }
        DeclTypeForm form{};
        if (!decl_type_form(element.type, form)) {
            error = "an element type GL cannot read";
            return false;
        }
        // Stays negative for an element that the fixed-function side has no slot for.
        int slot = -1;
        switch (element.usage) {
            case kDeclUsagePosition:
            case kDeclUsagePositionT:
                if (element.usage_index == 0) {
                    slot = kSlotPosition;
                    layout.pretransformed = element.usage == kDeclUsagePositionT;
                }
                break;
            case kDeclUsageBlendWeight:
                if (element.usage_index == 0) {
                    slot = kSlotBlendWeight;
                    // GL_BGRA is an enum value far above 4, so it must not be stored as a count.
                    layout.blend_weights = static_cast<uint8_t>(form.size == GL_BGRA ? 4 : form.size);
                }
                break;
            case kDeclUsageBlendIndices:
                if (element.usage_index == 0) slot = kSlotBlendIndices;
                break;
            case kDeclUsageNormal:
                if (element.usage_index == 0) slot = kSlotNormal;
                break;
            case kDeclUsagePSize:
                if (element.usage_index == 0) slot = kSlotPointSize;
                break;
            case kDeclUsageColor:
                // Colour 0 is diffuse and colour 1 specular; the slots must stay neighbours in
                // that order.
                if (element.usage_index < 2) slot = kSlotDiffuse + element.usage_index;
                break;
            case kDeclUsageTexCoord:
                if (element.usage_index < kMaxTexCoordSets) {
                    slot = kSlotTexCoord0 + element.usage_index;
                    layout.texcoord_sizes[element.usage_index] =
                        static_cast<uint8_t>(form.size == GL_BGRA ? 4 : form.size);
                }
                break;
            case kDeclUsageTangent:
                if (element.usage_index == 0) slot = kSlotTangent;
                break;
            default:
                // Binormals, fog and the rest feed only shaders.
                break;
        }
        if (slot < 0) continue;
        if (!add_attribute(layout, static_cast<VertexSlot>(slot), element.stream, element.offset, form.size,
                           form.type, form.normalized, error)) {
            return false;
        }
    }
    // Checked after the loop because a declaration may list its elements in any order.
    if (!layout.has(kSlotPosition)) {
        error = "no position element";
        return false;
    }
    return true;
}

namespace {

// The usage and index a flexible vertex format field stands for.
bool slot_semantic(uint32_t slot, uint8_t& usage, uint8_t& index) {
    index = 0;
    // Texture slots are consecutive, so kSlotTexCoord0 + 3 becomes texture coordinate index 3.
    if (slot >= kSlotTexCoord0 && slot < kSlotTexCoord0 + kMaxTexCoordSets) {
        usage = kDeclUsageTexCoord;
        index = static_cast<uint8_t>(slot - kSlotTexCoord0);
        return true;
    }
    switch (slot) {
        case kSlotPosition:
            usage = kDeclUsagePosition;
            return true;
        case kSlotBlendWeight:
            usage = kDeclUsageBlendWeight;
            return true;
        case kSlotBlendIndices:
            usage = kDeclUsageBlendIndices;
            return true;
        case kSlotNormal:
            usage = kDeclUsageNormal;
            return true;
        case kSlotPointSize:
            usage = kDeclUsagePSize;
            return true;
        case kSlotDiffuse:
            usage = kDeclUsageColor;
            return true;
        case kSlotSpecular:
            usage = kDeclUsageColor;
            // Specular shares its usage with diffuse and differs only by the index.
            index = 1;
            return true;
        case kSlotTangent:
            usage = kDeclUsageTangent;
            return true;
        default:
            return false;
    }
}

// Returns the first input with this usage and index, or null when the program does not read it.
// The pointer reaches into attributes and lives no longer than that vector.
const ShaderAttribute* find_input(const std::vector<ShaderAttribute>& attributes, uint32_t usage,
                                  uint32_t index) {
    // Pretransformed positions feed a program's position input.
    if (usage == kDeclUsagePositionT) usage = kDeclUsagePosition;
    for (const ShaderAttribute& attribute : attributes) {
        if (attribute.usage == usage && attribute.usage_index == index) return &attribute;
    }
    return nullptr;
}

}  // namespace

// Slots mean the program's input locations here, not fixed-function slots. Data the program does
// not read is left out, and an input that the vertices lack gets no array, so it reads GL's
// constant attribute value. Unlike the fixed-function case, a missing position is no error.
bool layout_for_shader(const std::vector<VertexElement>* elements, uint32_t fvf,
                       const std::vector<ShaderAttribute>& attributes, VertexLayout& layout,
                       const char*& error) {
    layout = VertexLayout();
    if (!elements) {
        // A format code is first decoded into fixed slots, then each slot is translated to a usage
        // and looked up among the inputs. If diffuse sits at offset 12 and the program reads
        // colour 0 at location 1, slot 1 gets offset 12.
        VertexLayout fixed;
        if (!layout_from_fvf(fvf, fixed, error)) return false;
        layout.fvf_stride = fixed.fvf_stride;
        for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
            uint8_t usage = 0, index = 0;
            if (!fixed.has(static_cast<VertexSlot>(slot)) || !slot_semantic(slot, usage, index)) continue;
            const ShaderAttribute* input = find_input(attributes, usage, index);
            if (!input || input->location >= kSlotCount) continue;
            const VertexAttribute& a = fixed.attributes[slot];
            add_attribute(layout, static_cast<VertexSlot>(input->location), a.stream, a.offset, a.size,
                          a.type, a.normalized != 0, error);
        }
        return true;
    }
    for (const VertexElement& element : *elements) {
        if (element.is_end()) break;
        if (element.stream >= kMaxStreams) {
            error = "an element reads a stream beyond 15";
            return false;
        }
        const ShaderAttribute* input = find_input(attributes, element.usage, element.usage_index);
        // This comes before the type check, so an element the program ignores may have a type GL
        // cannot read.
        if (!input || input->location >= kSlotCount) continue;
        DeclTypeForm form{};
        if (!decl_type_form(element.type, form)) {
            error = "an element type GL cannot read";
            return false;
        }
        if (!add_attribute(layout, static_cast<VertexSlot>(input->location), element.stream, element.offset,
                           form.size, form.type, form.normalized, error)) {
            return false;
        }
    }
    return true;
}

struct GlVertexInput::Impl {
    explicit Impl(GlResources& resources) : resources(resources) {}

    ~Impl() {
        for (auto& entry : arrays) glDeleteVertexArrays(1, &entry.second.name);
    }

    // Layouts with equal keys get the same vertex array, even when one came from a format code and
    // another from a declaration. An unusable layout gets no array.
    GlLayoutEntry make_entry(bool usable, const VertexLayout& layout) {
        GlLayoutEntry entry;
        entry.layout = layout;
        entry.usable = usable;
        if (!usable) return entry;
        auto found = arrays.emplace(layout_key(layout), GlVertexArray());
        if (found.second) glGenVertexArrays(1, &found.first->second.name);
        entry.array = &found.first->second;
        return entry;
    }

    const GlLayoutEntry& fvf_entry(uint32_t fvf) {
        auto found = fvf_layouts.find(fvf);
        if (found != fvf_layouts.end()) return found->second;
        VertexLayout layout;
        const char* error = "";
        // A failed format is cached like a good one, so it is logged once rather than on every
        // draw.
        bool usable = layout_from_fvf(fvf, layout, error);
        if (!usable) layer_log("OpenGL: vertex format 0x%X is not drawn: %s", fvf, error);
        return fvf_layouts.emplace(fvf, make_entry(usable, layout)).first->second;
    }

    const GlLayoutEntry& declaration_entry(const VertexDeclaration& declaration) {
        // Keyed by the id and not the address, which a later declaration could reuse.
        auto found = declaration_layouts.find(declaration.id());
        if (found != declaration_layouts.end()) return found->second;
        VertexLayout layout;
        const char* error = "";
        bool usable = layout_from_declaration(declaration.elements(), layout, error);
        if (!usable) {
            layer_log("OpenGL: vertex declaration #%llu is not drawn: %s",
                      static_cast<unsigned long long>(declaration.id()), error);
        }
        return declaration_layouts.emplace(declaration.id(), make_entry(usable, layout)).first->second;
    }

    // The other two helpers write into whichever vertex array is bound, so this must come before
    // them.
    void bind_array(GlVertexArray& array) {
        if (bound_array == array.name) return;
        glBindVertexArray(array.name);
        bound_array = array.name;
    }

    void point_stream(GlVertexArray& array, const VertexLayout& layout, uint32_t stream,
                      const GlStreamSource& source) {
        // The pointers are stored in the vertex array, so an unchanged source needs no calls. This
        // is what makes repeated draws from one buffer cheap.
        if (array.sources[stream] == source) return;
        array.sources[stream] = source;
        // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at the time of the
        // call, so the binding has to precede the loop.
        glBindBuffer(GL_ARRAY_BUFFER, source.buffer);
        for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
            if (!layout.has(static_cast<VertexSlot>(slot))) continue;
            const VertexAttribute& attribute = layout.attributes[slot];
            if (attribute.stream != stream) continue;
            // With a buffer bound, the pointer argument is a byte offset into it: a stream offset
            // of 256 and an attribute offset of 12 give 268.
            const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(source.offset) +
                                                                static_cast<uintptr_t>(attribute.offset));
            glVertexAttribPointer(slot, attribute.size, attribute.type,
                                  attribute.normalized ? GL_TRUE : GL_FALSE,
                                  static_cast<GLsizei>(source.stride), pointer);
            glEnableVertexAttribArray(slot);
        }
        GL_CHECK("a draw's vertex streams");
    }

    void point_indices(GlVertexArray& array, uint64_t resource, GLuint buffer) {
        if (array.index_resource == resource && array.index_buffer == buffer) return;
        array.index_resource = resource;
        array.index_buffer = buffer;
        // This binding belongs to the vertex array, so it stays with it when another array is
        // bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    }

    const GlLayoutEntry& shader_entry(const DeviceState& state,
                                      const std::vector<ShaderAttribute>& attributes) {
        const VertexDeclaration* declaration = state.declaration.get();
        // The leading letter keeps a declaration's id apart from a format code of the same number.
        // Eight bytes of source and three per input follow, so two inputs make a key of 15 bytes.
        // Programs with identical inputs share the entry.
        std::string key(1, declaration ? 'd' : 'f');
        uint64_t source = declaration ? declaration->id() : state.fvf;
        key.append(reinterpret_cast<const char*>(&source), sizeof(source));
        for (const ShaderAttribute& a : attributes) {
            key.push_back(static_cast<char>(a.usage));
            key.push_back(static_cast<char>(a.usage_index));
            key.push_back(static_cast<char>(a.location));
        }
        auto found = shader_layouts.find(key);
        if (found != shader_layouts.end()) return found->second;
        VertexLayout layout;
        const char* error = "";
        bool usable = layout_for_shader(declaration ? &declaration->elements() : nullptr, state.fvf,
                                        attributes, layout, error);
        if (!usable) layer_log("OpenGL: vertices are not drawn with a vertex shader: %s", error);
        return shader_layouts.emplace(key, make_entry(usable, layout)).first->second;
    }

    GlResources& resources;
    // Vertex program layouts by source and program inputs.
    std::unordered_map<std::string, GlLayoutEntry> shader_layouts;
    // The last answer of shader_entry() and, below, what it was asked with. Entries are not erased
    // while the object lives, so the pointer stays good.
    const GlLayoutEntry* last_shader_entry = nullptr;
    uint64_t last_shader = 0;
    uint64_t last_shader_declaration = 0;
    uint32_t last_shader_fvf = 0;
    std::unordered_map<uint32_t, GlLayoutEntry> fvf_layouts;
    std::unordered_map<uint64_t, GlLayoutEntry> declaration_layouts;
    std::unordered_map<std::string, GlVertexArray> arrays;
    // The last answer, so a run of draws with one format looks nothing up.
    const GlLayoutEntry* last_entry = nullptr;
    // 0 after a format code, and all ones after shader_layout(), which makes the next layout()
    // look its answer up again.
    uint64_t last_declaration = 0;
    uint32_t last_fvf = 0;
    GLuint bound_array = 0;
    GlStreamRing vertex_ring;
    GlStreamRing index_ring;
    // Buffer names, made current before the vertex array is bound: uploads
    // must not touch the array's index binding.
    std::array<GLuint, kMaxStreams> stream_buffers{};
};

GlVertexInput::GlVertexInput(GlResources& resources) : impl_(std::make_unique<Impl>(resources)) {}

GlVertexInput::~GlVertexInput() = default;

// Returns null for vertices that cannot be drawn. The pointer leads into the cache, and draw()
// recognises the layout by that address, so a copy will not do.
const VertexLayout* GlVertexInput::layout(const DeviceState& state) {
    Impl& d = *impl_;
    const VertexDeclaration* declaration = state.declaration.get();
    if (declaration) {
        if (!d.last_entry || d.last_declaration != declaration->id()) {
            d.last_entry = &d.declaration_entry(*declaration);
            d.last_declaration = declaration->id();
        }
    } else if (!d.last_entry || d.last_declaration != 0 || d.last_fvf != state.fvf) {
        d.last_entry = &d.fvf_entry(state.fvf);
        d.last_declaration = 0;
        d.last_fvf = state.fvf;
    }
    return d.last_entry->usable ? &d.last_entry->layout : nullptr;
}

const VertexLayout* GlVertexInput::shader_layout(const DeviceState& state, uint64_t shader,
                                                 const std::vector<ShaderAttribute>& attributes) {
    Impl& d = *impl_;
    const VertexDeclaration* declaration = state.declaration.get();
    uint64_t declaration_id = declaration ? declaration->id() : 0;
    // The shader's id stands for its attributes, which are read only on a miss. The format code
    // counts only when no declaration is bound.
    if (!d.last_shader_entry || d.last_shader != shader || d.last_shader_declaration != declaration_id ||
        (!declaration && d.last_shader_fvf != state.fvf)) {
        d.last_shader_entry = &d.shader_entry(state, attributes);
        d.last_shader = shader;
        d.last_shader_declaration = declaration_id;
        d.last_shader_fvf = state.fvf;
    }
    // draw() finds the vertex array through the last answer; the next
    // fixed-function draw looks its own layout up again.
    d.last_entry = d.last_shader_entry;
    d.last_declaration = ~0ull;
    return d.last_entry->usable ? &d.last_entry->layout : nullptr;
}

// layout must be the one returned by the latest layout() or shader_layout() call; with any other,
// array stays null and nothing is drawn.
void GlVertexInput::draw(const DeviceState& state, const VertexLayout& layout, const DrawCall& call) {
    Impl& d = *impl_;
    GlVertexArray* array = nullptr;
    if (d.last_entry && &d.last_entry->layout == &layout) array = d.last_entry->array;
    if (!array) return;
    GLenum mode = primitive_mode(call.type);
    GLsizei count = static_cast<GLsizei>(call.element_count);

    if (call.vertices) {
        // From memory: one stream, written into the ring at a multiple of the
        // stride so the draw's first vertex says where it starts.
        uint32_t vertices = call.indexed ? call.min_vertex_index + call.num_vertices : call.element_count;
        uint32_t bytes = vertices * call.stride;
        uint32_t offset = d.vertex_ring.put(call.vertices, bytes, call.stride);
        // Exact, as put() aligned the offset to the stride: 720 bytes at a stride of 24 is vertex
        // 30.
        GLint first = static_cast<GLint>(offset / call.stride);
        uint32_t index_offset = 0;
        uint32_t index_size = call.index_format == kFormatIndex32 ? 4 : 2;
        // An alignment of 4 suits both index sizes.
        if (call.indexed) index_offset = d.index_ring.put(call.indices, call.element_count * index_size, 4);
        d.bind_array(*array);
        // The stream's offset is left at 0 and the place in the ring is given by first. The source
        // therefore stays equal from draw to draw, and only a change of stride points the stream
        // again.
        d.point_stream(*array, layout, 0, GlStreamSource{0, d.vertex_ring.name(), 0, call.stride});
        if (call.indexed) {
            d.point_indices(*array, 0, d.index_ring.name());
            // first is added to each index, which moves the caller's indices to where the vertices
            // landed in the ring.
            glDrawElementsBaseVertex(mode, count, index_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(static_cast<uintptr_t>(index_offset)),
                                     first);
        } else {
            glDrawArrays(mode, first, count);
        }
        GL_CHECK("draw_primitive_up");
        return;
    }

    // Two passes over the streams: all buffers are fetched before the vertex array is bound, then
    // pointed. A stream the layout uses but that has no buffer drops the whole draw before any
    // array state changes.
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        if (!((layout.streams >> stream) & 1u)) continue;
        VertexBuffer* buffer = state.streams[stream].get();
        d.stream_buffers[stream] = buffer ? d.resources.buffer(*buffer) : 0;
        if (!d.stream_buffers[stream]) return;
    }
    GLuint index_buffer = 0;
    IndexBuffer* indices = call.indexed ? state.indices.get() : nullptr;
    if (call.indexed) {
        index_buffer = indices ? d.resources.buffer(*indices) : 0;
        // An indexed draw without an index buffer is skipped as well.
        if (!index_buffer) return;
    }
    d.bind_array(*array);
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        if (!((layout.streams >> stream) & 1u)) continue;
        d.point_stream(*array, layout, stream,
                       GlStreamSource{state.streams[stream].get()->id(), d.stream_buffers[stream],
                                      state.stream_offsets[stream], state.stream_strides[stream]});
    }
    if (call.indexed) {
        d.point_indices(*array, indices->id(), index_buffer);
        uint32_t index_size = call.index_format == kFormatIndex32 ? 4 : 2;
        // The start is given in bytes: index 300 of 16 bits is byte 600. The cast comes before the
        // multiplication, so the product has the width of a pointer.
        glDrawElementsBaseVertex(
            mode, count, index_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(static_cast<uintptr_t>(call.start_index) * index_size),
            call.base_vertex_index);
        GL_CHECK("draw_indexed_primitive");
    } else {
        glDrawArrays(mode, static_cast<GLint>(call.start_vertex), count);
        GL_CHECK("draw_primitive");
    }
}

// Makes the next draw bind its array and set its streams and indices again. 0 is not a name that
// glGenVertexArrays hands out, so the reset bound_array matches no array. The arrays themselves
// and the cached layouts are kept.
void GlVertexInput::invalidate() {
    Impl& d = *impl_;
    d.bound_array = 0;
    for (auto& entry : d.arrays) {
        entry.second.sources.fill(GlStreamSource());
        entry.second.index_resource = ~0ull;
        entry.second.index_buffer = 0;
    }
}

}  // namespace platform
