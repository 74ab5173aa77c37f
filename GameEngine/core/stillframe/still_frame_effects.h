#pragma once

#include <cstdint>
#include <vector>

class CurrentTime;
class StillFrameScriptDataItem;

// The timed effects of a still-frame item, by value; bit k of an effect mask
// stands for value k.
enum STILLFRAME_EFFECT : int32_t {
    kEffectNone = 0,
    kEffectShow = 1,
    kEffectHide = 2,
    kEffectMove = 3,
    kEffectTrace = 4,
    kEffectSize = 5,
    kEffectRotate = 6,
    kEffectAnimate = 7,
    kEffectTextureAnimate = 8,
    kEffectShowPostProcess = 9,
    kEffectHidePostProcess = 10,
    kEffectScrollMove = 11,
};
constexpr int32_t kStillFrameEffectCount = 12;

// The item's working geometry during its update, which effects and particles
// move before it is written back.
struct StillFrameGeometry {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;
};

// One extra copy of an item drawn for its blur: the offset and the factor
// its alpha is scaled by.
struct StillFrameBlurCopy {
    float dx = 0.0f;
    float dy = 0.0f;
    float alpha = 1.0f;
};
using StillFrameBlurCopies = std::vector<StillFrameBlurCopy>;

// The effects record of a still-frame item: the running effects, their
// targets, the post effect and the blur.
struct StillFrameEffects {
    StillFrameEffects() = default;
    explicit StillFrameEffects(StillFrameScriptDataItem* item) : owner(item) {}

    // Every field but the owner to 0.
    void reset();
    // One frame of the running effects on the working geometry.
    void update(const CurrentTime& time, StillFrameGeometry& geometry);
    // The effects that ended this frame are finished (their events sent).
    void finish_done();
    // The blur rings' copies of the item at the time, innermost ring first;
    // none while blur is 0. The draw pass draws each one.
    void draw_blur(const CurrentTime& time, StillFrameBlurCopies& copies) const;

    StillFrameScriptDataItem* owner = nullptr;
    uint32_t done_mask = 0;
    int32_t post_effect = 0;
    float power = 0.0f;
    float start[kStillFrameEffectCount] = {};
    float rate[kStillFrameEffectCount] = {};
    uint32_t active_mask = 0;
    int32_t blur = 0;
    float blur_speed = 0.0f;
    float blur_power = 0.0f;
    float mx = 0.0f;
    float my = 0.0f;
    float move_delta[2] = {};
    float sx = 0.0f;
    float sy = 0.0f;
    float size_delta[2] = {};
    float av = 0.0f;
    float rotate_delta = 0.0f;
    float mScrollX = 0.0f;
    float mScrollY = 0.0f;
    float scroll_delta[2] = {};
};
