#include "core/stillframe/still_frame_item.h"

namespace {

OverlayTransforms make_overlay_transforms() {
    const Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    OverlayTransforms transforms = {identity, identity, identity};
    Matrix4& p = transforms.projection;
    p.m[0][0] = 2.0f / 1024.0f;
    p.m[1][1] = -2.0f / 768.0f;
    p.m[3][0] = -1.0f;
    p.m[3][1] = 1.0f;
    return transforms;
}

}  // namespace

const OverlayTransforms& overlay_transforms() {
    static const OverlayTransforms transforms = make_overlay_transforms();
    return transforms;
}
