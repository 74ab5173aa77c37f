/*
 * Reduces a stream of light-space boxes to a few that still cover them all. Each new box absorbs
 * stored ones while that is cheap; when too many remain, the cheapest pair is merged by force,
 * first to the working limit and at the end to the output limit. Boxes only grow, so nothing
 * gathered is lost.
 */
#include "core/render/shadow/shadow_caster_bounds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Merging adds at most this share of what the two cover.
constexpr float kCheapShare = 0.25f;

float area(const ShadowLightBox& b) {
    return (b.most_x - b.least_x) * (b.most_y - b.least_y);
}

ShadowLightBox around(const ShadowLightBox& a, const ShadowLightBox& b) {
    return {std::min(a.least_x, b.least_x), std::min(a.least_y, b.least_y), std::max(a.most_x, b.most_x),
            std::max(a.most_y, b.most_y), std::min(a.nearest, b.nearest)};
}

// What merging two boxes adds to what they cover, and what they cover.
float merge_cost(const ShadowLightBox& a, const ShadowLightBox& b, float& covered) {
    const float across = std::min(a.most_x, b.most_x) - std::max(a.least_x, b.least_x);
    const float up = std::min(a.most_y, b.most_y) - std::max(a.least_y, b.least_y);
    // Both overlaps are tested because two negative ones, from boxes apart on both axes, would
    // multiply to a positive area.
    const float both = across > 0.0f && up > 0.0f ? across * up : 0.0f;
    covered = area(a) + area(b) - both;
    // Two unit squares 0.5 apart cover 2 and their surrounding box 2.5, so the cost is 0.5, just
    // within the quarter share.
    return area(around(a, b)) - covered;
}

}  // namespace

void ShadowBoundsGather::add(const ShadowLightBox& box) {
    // Negated so that NaN edges are refused along with inverted ones.
    if (!(box.least_x <= box.most_x && box.least_y <= box.most_y)) return;
    if (!std::isfinite(box.least_x) || !std::isfinite(box.most_x) || !std::isfinite(box.least_y) ||
        !std::isfinite(box.most_y) || !std::isfinite(box.nearest))
        return;
    // May briefly fill the array's extra slot, kWorking + 1 in all.
    keep(box);
    while (count_ > kWorking) merge_least();
}

ShadowCasterBounds ShadowBoundsGather::finish() {
    while (count_ > ShadowCasterBounds::kMaxBoxes) merge_least();
    ShadowCasterBounds out;
    out.known = true;
    out.count = count_;
    for (int32_t i = 0; i < count_; ++i) out.boxes[i] = boxes_[i];
    return out;
}

void ShadowBoundsGather::keep(ShadowLightBox box) {
    for (int32_t i = 0; i < count_;) {
        float covered = 0.0f;
        if (!(merge_cost(boxes_[i], box, covered) <= kCheapShare * covered)) {
            ++i;
            continue;
        }
        box = around(box, boxes_[i]);
        remove(i);
        // The grown box may now merge cheaply with boxes already passed over, so the scan
        // restarts.
        i = 0;
    }
    boxes_[count_++] = box;
}

void ShadowBoundsGather::merge_least() {
    int32_t first = 0;
    int32_t second = 1;
    float least = FLT_MAX;
    for (int32_t i = 0; i < count_; ++i)
        for (int32_t j = i + 1; j < count_; ++j) {
            float covered = 0.0f;
            const float cost = merge_cost(boxes_[i], boxes_[j], covered);
            if (cost < least) {
                least = cost;
                first = i;
                second = j;
            }
        }
    const ShadowLightBox merged = around(boxes_[first], boxes_[second]);
    // The higher index goes first, since removing the lower would shift it.
    remove(second);
    remove(first);
    keep(merged);
}

void ShadowBoundsGather::remove(int32_t i) {
    for (int32_t k = i + 1; k < count_; ++k) boxes_[k - 1] = boxes_[k];
    --count_;
}
