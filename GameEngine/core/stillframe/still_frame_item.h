#pragma once

#include "core/render/frame/batch_records.h"
#include "core/render/resources/texture_ref.h"

// An image of the overlay, in the 1024 x 768 virtual screen: the record the
// dynamic batch draws it from. It holds the texture reference its image is
// drawn with and releases it when it goes.
struct StillFrameItemImage : OverlayQuad {
    StillFrameItemImage() { texture_state.first = &texture; }
    ~StillFrameItemImage() { texture.release(false); }
    StillFrameItemImage(const StillFrameItemImage&) = delete;
    StillFrameItemImage& operator=(const StillFrameItemImage&) = delete;

    // Binds the texture of that resource name to the item: the reference is
    // released first and the image rectangle and colour are reset. False for
    // an empty name, which changes nothing.
    static bool set_texture(StillFrameItemImage& item, const char* name);

    TextureRef texture;
};
