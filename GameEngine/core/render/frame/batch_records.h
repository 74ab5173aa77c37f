#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/render/resources/font_text.h"

class TextureRef;

// What the dynamic batch draws, in records of its own: the particle code
// hands it billboards, the still frames their overlay images.

// The textures and sampling of a 2D overlay item, as the batch draws them.
struct BatchTextureState {
    // Flag bits of the two flag words.
    static constexpr uint32_t kAddressU = 0x1;  // the texture's U address selector
    static constexpr uint32_t kAddressV = 0x2;  // its V address selector
    // First word only: bits 2 and 3 are cleared and bit 12 set on the render
    // core's own full-screen items; 0x400 blends additively.
    static constexpr uint32_t kBit2 = 0x4;
    static constexpr uint32_t kBit3 = 0x8;
    static constexpr uint32_t kAdditive = 0x400;
    static constexpr uint32_t kBit12 = 0x1000;
    // The render core's combined effect item: colours premultiplied by alpha
    // (one plus the picture under it by one minus alpha), no alpha test.
    static constexpr uint32_t kPremultiplied = 0x2000;

    // Fixed function; modes 1 and 2 draw through the overlay pixel shaders.
    static constexpr int32_t kModeFixed = 0;

    TextureRef* first = nullptr;   // held by the item
    TextureRef* second = nullptr;  // a mask, held by the item; may be out of use
    uint32_t first_flags = 0;
    uint32_t second_flags = 0;
    int32_t mode = kModeFixed;
    float parameter = 0.0f;  // the shader modes' parameter constant
    // False draws the quad opaque: no blending and no alpha test.
    bool blended = true;
};

// One particle of a layer as the particle code leaves it for drawing.
struct ParticleBillboard {
    uint8_t live = 0;  // non-zero while the particle is drawn
    Vector3 center = {0.0f, 0.0f, 0.0f};
    float width = 0.0f;
    float length = 0.0f;
    Vector3 direction = {0.0f, 0.0f, 0.0f};
    Vector3 velocity = {0.0f, 0.0f, 0.0f};
    Vector3 color = {1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    Vector2 texture_scale = {1.0f, 1.0f};
    Vector2 texture_offset = {0.0f, 0.0f};
};

// One frame of an overlay image: a corner rectangle of the image and the part
// of the texture it shows, each as (left, top, right, bottom).
struct OverlayQuadFrame {
    Vector4 rect = {0.0f, 0.0f, 1.0f, 1.0f};
    Vector4 texture_rect = {0.0f, 0.0f, 1.0f, 1.0f};
};

// An image of the overlay, in the 1024 x 768 virtual screen: the still frames'
// image items are these.
struct OverlayQuad {
    Vector2 position = {0.0f, 0.0f};
    Vector2 size = {1.0f, 1.0f};
    float angle = 0.0f;  // degrees about z
    Vector2 pivot = {0.0f, 0.0f};
    Vector3 color = {1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    // Carries the scaled rectangle's corners: p x (x_row, y_row) + offset.
    Vector2 transform_x = {1.0f, 0.0f};
    Vector2 transform_y = {0.0f, 1.0f};
    Vector2 offset = {0.0f, 0.0f};
    DynamicArray<OverlayQuadFrame> frames;
    // Kept as placed on any screen shape; otherwise widened on wide screens.
    bool screen_fixed = false;
    BatchTextureState texture_state;
    // The image's name in the overlay, and the texture it shows by resource
    // name, resolved by the overlay when it draws the image.
    Name128 name;
    Name128 texture_name;
    // The overlay draws its images by ascending order.
    int32_t order = 0;
};

// One still-frame quad or text run, copied by value into a batch. The
// texture state is what batching compares: both textures, both image flag
// words, the post effect as the mode (0 none, 1 black and white, 2 sepia)
// and its power as the parameter.
struct StillFrameDrawEntry {
    // The top-left corner and the size on the 1024 x 768 virtual screen.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // Degrees about the pivot, which lies (rx, ry) from the centre.
    float angle = 0.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    // Halved (0.5 is full intensity); the alpha as drawn.
    float red = 0.5f;
    float green = 0.5f;
    float blue = 0.5f;
    float alpha = 1.0f;
    // Main image and mask: a quad point (s, t) in 0..1 samples
    // (position.x + s * x_axis.x, position.y + t * y_axis.y).
    Matrix4x3 texture_transform[2] = {
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    int32_t order = 0;
    int32_t background = 0;
    BatchTextureState state;
    // Laid-out characters drawn instead of the whole quad; shared with the item.
    std::shared_ptr<const TextElementList> text;
};

// Entries drawn in order; emptied when drawn.
using StillFrameBatch = std::vector<StillFrameDrawEntry>;

// The texture transform that shows the rectangle (u, v, du, dv).
Matrix4x3 still_frame_texture_transform(float u, float v, float du, float dv);

// The overlay's transforms: its world matrix and the view and projection of
// the virtual screen (x right, y down, 1024 x 768).
struct OverlayTransforms {
    Matrix4 world;
    Matrix4 view;
    Matrix4 projection;
};

const OverlayTransforms& overlay_transforms();
