#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"

struct StillFramePhysicsBody;

// One point of an outline wall, in the body's frame: x to the right, y out of
// the screen, z up the screen.
struct OutlineWallPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A mask as the walls read it: width x height pixels of bytes_per_pixel bytes
// (1 to 4), rows of width x bytes_per_pixel bytes without padding, row 0 first.
struct OutlineMask {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;
};

// Raises a vertical wall (two triangles, from y 0 to depth) along every run of
// edge pixels of the mask's solid area (pixel value above 0), scaled so that
// the mask covers item_width x item_height around the origin. Appends four
// points and six indices a wall. False (logged) only for a mask of no pixels
// or an unknown pixel size; a mask without edges gives true and no wall.
bool build_outline_walls(DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points,
                         const OutlineMask& mask, float item_width, float item_height, float depth);

// The same from the mask of the body's physics image, over the owner item's
// size and `actor_depth`. False (logged) when the image or its mask cannot be
// had.
bool build_outline_walls(DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points,
                         StillFramePhysicsBody& body);
