#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

using ShaderName = FixedText<256>;

constexpr int32_t kVertexShaderSlots = 32;
constexpr int32_t kPixelShaderSlots = 39;
constexpr int32_t kVertexProfileCount = 3;
constexpr int32_t kPixelProfileCount = 4;

// The profile texts that start a shader's key in the package; null out of range.
const char* vertex_profile_name(int32_t index);
const char* pixel_profile_name(int32_t index);

// Names the fixed shader slots (entry name, effect source and, for pixel
// shaders, the profile) and lists the effect source files by resource id.
class EffectSourceRegistry {
public:
    struct VertexSlot {
        ShaderName name;
        int32_t source = -1;  // -1: empty slot
    };
    struct PixelSlot {
        ShaderName name;
        int32_t profile = 0;
        int32_t source = -1;
    };
    struct SourceFile {
        int32_t resource_id = 0;
        Name128 file_name;  // lower-cased
    };

    EffectSourceRegistry();

    // Empty slots for a slot out of range.
    const VertexSlot& vertex_slot(int32_t slot) const;
    const PixelSlot& pixel_slot(int32_t slot) const;
    int32_t source_count() const { return sources_.count(); }
    const SourceFile& source(int32_t index) const { return sources_[index]; }

private:
    void add_vertex(int32_t slot, const char* name, int32_t source);
    void add_pixel(int32_t slot, const char* name, int32_t profile, int32_t source);
    void add_source(int32_t resource_id, const char* file_name);

    VertexSlot vertex_[kVertexShaderSlots];
    PixelSlot pixel_[kPixelShaderSlots];
    VertexSlot no_vertex_;
    PixelSlot no_pixel_;
    DynamicArray<SourceFile> sources_;
};
