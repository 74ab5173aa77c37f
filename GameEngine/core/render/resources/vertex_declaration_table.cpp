/*
 * Turns each vertex format's layout into an element list and creates the device's vertex
 * declarations from those lists. The lists are built once, on the first request, and shared by
 * every table, which stores only pointers to them. init sets those pointers and must precede
 * create_declarations; the constructor sees to that. Declarations belong to one device and can be
 * released and made again without touching the lists.
 */
#include "core/render/resources/vertex_declaration_table.h"

#include <array>

#include "core/foundation/logger.h"
#include "core/render/device/gpu_device_mode.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Nine components at most, then the end marker.
using ElementList = std::array<platform::VertexElement, kVertexComponentCount + 1>;

platform::VertexElement element_of(VertexComponent component, const VertexFormatLayout& layout) {
    platform::VertexElement element;
    element.stream = 0;
    // Offsets are narrowed to 16 bits, so a component must start below byte 65536 of the vertex.
    element.offset = static_cast<uint16_t>(layout.offset[component]);
    element.method = platform::kDeclMethodDefault;
    element.usage_index = 0;
    switch (component) {
        case kComponentPosition:
            element.type = platform::kDeclTypeFloat3;
            element.usage = platform::kDeclUsagePosition;
            break;
        case kComponentNormal:
            element.type = platform::kDeclTypeFloat3;
            element.usage = platform::kDeclUsageNormal;
            break;
        case kComponentBinormal:
            element.type = platform::kDeclTypeFloat3;
            element.usage = platform::kDeclUsageBinormal;
            break;
        case kComponentColor:
            element.type = platform::kDeclTypeColor;
            element.usage = platform::kDeclUsageColor;
            break;
        case kComponentUv0:
        case kComponentUv1:
        case kComponentUv2:
            element.type = platform::kDeclTypeFloat2;
            element.usage = platform::kDeclUsageTexCoord;
            // Relies on the three texture coordinate components having consecutive values:
            // kComponentUv2 gives usage index 2.
            element.usage_index = static_cast<uint8_t>(component - kComponentUv0);
            break;
        case kComponentBoneIndices:
            element.type = platform::kDeclTypeUByte4;
            element.usage = platform::kDeclUsageBlendIndices;
            break;
        case kComponentBoneWeights:
            element.type = platform::kDeclTypeFloat4;
            element.usage = platform::kDeclUsageBlendWeight;
            break;
    }
    return element;
}

// Every list follows its own format's layout, the temporary format's too, so
// that a declaration never describes more bytes than the vertices hold.
std::array<ElementList, kVertexFormatCount> make_element_lists() {
    std::array<ElementList, kVertexFormatCount> lists;
    for (int32_t format = 0; format < kVertexFormatCount; ++format) {
        const VertexFormatLayout layout = vertex_format_layout(format);
        size_t n = 0;
        for (VertexComponent component : kVertexLayoutOrder) {
            if (layout.has(component)) lists[format][n++] = element_of(component, layout);
        }
        while (n < lists[format].size()) lists[format][n++] = platform::VertexElement::end_element();
    }
    return lists;
}

}  // namespace

const platform::VertexElement* vertex_element_list(int32_t format) {
    // Being static, the lists outlive the call, so the returned pointers stay usable in the tables
    // that store them.
    static const std::array<ElementList, kVertexFormatCount> lists = make_element_lists();
    if (format < 0 || format >= kVertexFormatCount) return nullptr;
    return lists[format].data();
}

void VertexDeclarationTable::init() {
    for (int32_t format = 0; format < kVertexFormatCount; ++format) {
        element_lists_[format] = vertex_element_list(format);
        declarations_[format].reset();
    }
}

bool VertexDeclarationTable::create_declarations(platform::GfxDevice* device) {
    // The old declarations go first, so a call without a device leaves the table empty.
    release_declarations();
    if (!device) return false;
    const bool fixed_function = is_fixed_function_device(*device);
    for (int32_t format = 0; format < kVertexFormatCount; ++format) {
        // The substitute only decides which list is used; the result is stored under the original
        // format, so lookups keep using the format's own number.
        const int32_t chosen = fixed_function ? vertex_format_layout(format).substitute : format;
        // A substitute out of range leaves that format's declaration null and does not make the
        // call fail.
        if (chosen < 0 || chosen >= kVertexFormatCount) continue;
        const platform::Result result =
            device->create_vertex_declaration(element_lists_[chosen], declarations_[format]);
        if (platform::failed(result)) return log_error("Failed to create vertex declaration [%i]", format);
    }
    return true;
}

bool VertexDeclarationTable::release_declarations() {
    for (platform::GfxRef<platform::VertexDeclaration>& declaration : declarations_) declaration.reset();
    return true;
}

const platform::VertexElement* VertexDeclarationTable::element_list(int32_t format) const {
    if (format < 0 || format >= kVertexFormatCount) return nullptr;
    return element_lists_[format];
}

platform::VertexDeclaration* VertexDeclarationTable::declaration(int32_t format) const {
    if (format < 0 || format >= kVertexFormatCount) return nullptr;
    // The table keeps its reference; releasing or recreating the declarations drops it, so look
    // the pointer up again afterwards.
    return declarations_[format].get();
}
