#pragma once

#include <cstdint>

// The 49 vertex formats the engine draws with. A format's number encodes what
// its vertices carry: w + 2c + 4k + 12m + 24s, with w skinning (bone indices
// and weights), c a colour, k 0 plain / 1 normal / 2 normal and binormal, m a
// lightmap coordinate set and s one more coordinate set. The 1 + m + s
// texture-coordinate sets are named by their place in the vertex: uv0, uv1,
// uv2 (so formats 24-35 have the layouts of 12-23). Number 48 is the
// temporary format (position, colour, uv0).
//
// The layouts below are worked out from that number, so the strides, offsets,
// declarations and fixed-function substitutes cannot drift apart.

constexpr int32_t kVertexFormatCount = 49;
constexpr int32_t kTempVertexFormat = 48;
// The declaration index meaning "no format".
constexpr int32_t kNoVertexFormat = 50;

// The components a vertex may carry; the numbering is the order of their
// accessor groups, not their order in the vertex.
enum VertexComponent : int32_t {
    kComponentPosition = 0,
    kComponentNormal = 1,
    kComponentBinormal = 2,
    kComponentUv0 = 3,
    kComponentUv1 = 4,
    kComponentUv2 = 5,
    kComponentBoneIndices = 6,
    kComponentBoneWeights = 7,
    kComponentColor = 8,
};
constexpr int32_t kVertexComponentCount = 9;

// Components in the order they follow each other inside a vertex.
constexpr VertexComponent kVertexLayoutOrder[kVertexComponentCount] = {
    kComponentPosition, kComponentNormal,   kComponentColor,       kComponentUv0,         kComponentUv1,
    kComponentUv2,      kComponentBinormal, kComponentBoneIndices, kComponentBoneWeights,
};

constexpr int32_t vertex_component_size(VertexComponent component) {
    switch (component) {
        case kComponentPosition:
        case kComponentNormal:
        case kComponentBinormal:
            return 12;
        case kComponentUv0:
        case kComponentUv1:
        case kComponentUv2:
            return 8;
        case kComponentBoneIndices:
        case kComponentColor:
            return 4;
        case kComponentBoneWeights:
            return 16;
    }
    return 0;
}

struct VertexFormatLayout {
    int32_t stride;
    // Byte offset of each component inside the vertex, -1 when absent.
    int32_t offset[kVertexComponentCount];
    // The format drawn instead on a device without shaders: no skinning data
    // and no binormal; its layout is a prefix of this one.
    int32_t substitute;

    constexpr bool has(VertexComponent component) const { return offset[component] >= 0; }
};

namespace vertex_format_detail {

constexpr bool format_has(int32_t format, VertexComponent component) {
    if (format == kTempVertexFormat) {
        return component == kComponentPosition || component == kComponentColor || component == kComponentUv0;
    }
    const int32_t s = format / 24;
    const int32_t m = format % 24 / 12;
    const int32_t k = format % 12 / 4;
    const int32_t c = format % 4 / 2;
    const int32_t w = format % 2;
    switch (component) {
        case kComponentPosition:
        case kComponentUv0:
            return true;
        case kComponentNormal:
            return k >= 1;
        case kComponentBinormal:
            return k == 2;
        case kComponentColor:
            return c == 1;
        case kComponentUv1:
            return m + s >= 1;
        case kComponentUv2:
            return m + s == 2;
        case kComponentBoneIndices:
        case kComponentBoneWeights:
            return w == 1;
    }
    return false;
}

constexpr int32_t substitute_of(int32_t format) {
    if (format == kTempVertexFormat) return format;
    int32_t substitute = format - format % 2;       // no skinning
    if (substitute % 12 / 4 == 2) substitute -= 4;  // bump becomes normal
    return substitute;
}

}  // namespace vertex_format_detail

// The layout of a format from 0 to 48; any other number gives stride 0, no
// components and the substitute "none".
constexpr VertexFormatLayout vertex_format_layout(int32_t format) {
    VertexFormatLayout layout{0, {-1, -1, -1, -1, -1, -1, -1, -1, -1}, kNoVertexFormat};
    if (format < 0 || format >= kVertexFormatCount) return layout;
    for (VertexComponent component : kVertexLayoutOrder) {
        if (!vertex_format_detail::format_has(format, component)) continue;
        layout.offset[component] = layout.stride;
        layout.stride += vertex_component_size(component);
    }
    layout.substitute = vertex_format_detail::substitute_of(format);
    return layout;
}

constexpr int32_t vertex_format_stride(int32_t format) {
    return vertex_format_layout(format).stride;
}

// Display names by format number ("D" ... "2+LMC+Bump+Weights", "TEMP").
extern const char* const vertex_format_names[kVertexFormatCount];

// The name of a format, or "" for a number outside 0 to 48.
const char* vertex_format_name(int32_t format);
