#include "core/stillframe/overlay_owner.h"

void OverlayOwner::update(const CurrentTime& /*time*/) {}

void OverlayOwner::delete_image(OverlayQuad* image) {
    for (int32_t i = 0; i < still_frames.count(); ++i) {
        StillFrameItemImage* item = still_frames.item(i);
        if (item != image) continue;
        still_frames.delete_item(item);
        return;
    }
}
