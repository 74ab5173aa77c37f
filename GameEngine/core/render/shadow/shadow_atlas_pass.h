#pragma once

#include <cstdint>

#include "platform/gfx/gfx_records.h"

class TextureRef;

// The shadow splits share one texture (the atlas), two tiles across and two
// down, each tile of the split size: split k lies in tile k, left to right,
// then top to bottom.
constexpr int32_t kShadowAtlasColumns = 2;
constexpr int32_t kShadowAtlasRows = 2;
// Split k's tile of an atlas of the given size, in texels.
platform::Viewport shadow_split_tile(int32_t split, int32_t atlas_width, int32_t atlas_height);

// A shadow split drawn by the caller's caster drawing into its tile of the
// atlas: the split samplers' settings applied again, then the tile cleared
// and the casters drawn between begin_render and end_render, with the colour
// writes off (the receivers read the atlas's depth only) and the colour
// write state put back and sent to the device after them. False when the
// reference holds no target with a texture, there is no device, or drawing
// into it is refused.
bool render_shadow_split(TextureRef& target, int32_t split, bool (*draw_casters)(void* user), void* user);

// The render core's shadow atlas (the first split slot's target) when it
// holds a texture; none without a render core.
TextureRef* shadow_atlas_target();
