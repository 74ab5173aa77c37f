#pragma once

#include <cstdint>

#include "core/render/resources/vertex_format.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/gfx_resources.h"

namespace platform {
class GfxDevice;
}

// The element list of a format's vertices: one element per component at its
// offset in stream 0, then the end marker. Null for a number outside 0 to 48.
const platform::VertexElement* vertex_element_list(int32_t format);

// The render core's vertex declarations, one per format. On a device without
// shaders each format's declaration is made from its substitute's list.
class VertexDeclarationTable {
public:
    VertexDeclarationTable() { init(); }
    ~VertexDeclarationTable() { release_declarations(); }
    VertexDeclarationTable(const VertexDeclarationTable&) = delete;
    VertexDeclarationTable& operator=(const VertexDeclarationTable&) = delete;

    // Points every format at its element list and drops the declarations.
    void init();
    // Releases the old declarations and makes all 49; false without a device
    // or at the first one the device refuses (those made so far are kept).
    bool create_declarations(platform::GfxDevice* device);
    bool release_declarations();

    // The names the mesh loaders use.
    bool create_vertex_declarations(platform::GfxDevice* device) { return create_declarations(device); }
    bool release_vertex_declarations() { return release_declarations(); }

    const platform::VertexElement* element_list(int32_t format) const;
    // Null for 50 (no format), any other number outside 0 to 48, or before
    // the declarations are made.
    platform::VertexDeclaration* declaration(int32_t format) const;

private:
    const platform::VertexElement* element_lists_[kVertexFormatCount] = {};
    platform::GfxRef<platform::VertexDeclaration> declarations_[kVertexFormatCount];
};
