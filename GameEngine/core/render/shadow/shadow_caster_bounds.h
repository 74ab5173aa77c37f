#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

// A box across the light: x and y of the light space the splits share, in
// metres, and how near the light it reaches (its least z along the light).
struct ShadowLightBox {
    float least_x = 0.0f;
    float least_y = 0.0f;
    float most_x = 0.0f;
    float most_y = 0.0f;
    float nearest = 0.0f;
};

// Where the casters' shadows can fall this frame: the boxes of the casters
// drawn into each split, each widened by what a receiver's normal offset and
// the atlas's filter reach in that split, gathered into at most `kMaxBoxes`
// (they may overlap); a shadow falls only beyond a box's nearest point along
// the light. A receiver that meets none of them is drawn without the atlas
// (`ShadowFrame::may_shadow`). Everywhere until known (the splits not
// fitted); nowhere when known with no box.
struct ShadowCasterBounds {
    static constexpr int32_t kMaxBoxes = 4;
    bool known = false;
    int32_t count = 0;
    ShadowLightBox boxes[kMaxBoxes];
};

// Gathers boxes as they come, a few at a time: two are merged into the box
// around both where that adds at most a quarter to what they cover (one
// within another, much overlapping or side by side), and past a handful the
// two whose merge adds the least, so that many casters cost no more.
// Deterministic: the result depends on the boxes and their order.
class ShadowBoundsGather {
public:
    // A box without area (or not finite) is left out.
    void add(const ShadowLightBox& box);
    // The boxes gathered, at most `kMaxBoxes`, as known bounds.
    ShadowCasterBounds finish();

private:
    static constexpr int32_t kWorking = 16;
    void keep(ShadowLightBox box);
    void merge_least();
    void remove(int32_t i);

    ShadowLightBox boxes_[kWorking + 1];
    int32_t count_ = 0;
};
