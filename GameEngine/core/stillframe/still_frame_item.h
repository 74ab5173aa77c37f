#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/batch_renderer.h"

// One frame of an image item: a corner rectangle of the item and the part of
// the texture it shows, each as (left, top, right, bottom).
struct StillFrameImageFrame {
    Vector4 rect = {0.0f, 0.0f, 1.0f, 1.0f};
    Vector4 texture_rect = {0.0f, 0.0f, 1.0f, 1.0f};
};

// An image of the overlay, in the 1024 x 768 virtual screen.
struct StillFrameItemImage {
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
    DynamicArray<StillFrameImageFrame> frames;
    // Kept as placed on any screen shape; otherwise widened on wide screens.
    bool screen_fixed = false;
    BatchTextureState texture_state;
    // The item's name in the still-frame data, and the texture it shows by
    // resource name, resolved when the item is drawn.
    Name128 name;
    Name128 texture_name;
    // Items draw by ascending order.
    int32_t order = 0;
};

// The overlay's transforms: its world matrix and the view and projection of
// the virtual screen (x right, y down, 1024 x 768).
struct OverlayTransforms {
    Matrix4 world;
    Matrix4 view;
    Matrix4 projection;
};

const OverlayTransforms& overlay_transforms();
