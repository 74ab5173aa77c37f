/*
 * Points the item's texture state at its own reference, then binds the named texture.
 */
#include "core/stillframe/still_frame_item.h"

#include "core/render/frame/overlay_texture.h"

bool StillFrameItemImage::set_texture(StillFrameItemImage& item, const char* name) {
    item.texture_state.first = &item.texture;
    return set_overlay_texture(item, name);
}
