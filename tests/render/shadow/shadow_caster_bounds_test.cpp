#include "core/render/shadow/shadow_caster_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/render/shadow/shadow_frame.h"

namespace shadow_caster_bounds_test {

namespace {

std::array<float, 4> key(const ShadowLightBox& b) {
    return {b.least_x, b.least_y, b.most_x, b.most_y};
}

ShadowCasterBounds gather(const std::vector<ShadowLightBox>& boxes) {
    ShadowBoundsGather gather;
    for (const ShadowLightBox& box : boxes) gather.add(box);
    return gather.finish();
}

}  // namespace

// Boxes are merged where that adds little to what they cover (also when a
// merge makes it so), and past the limit the pairs whose merge adds least.
TEST(ShadowBoundsGather, MergesWhatCostsLittleAndKeepsToTheLimit) {
    using B = ShadowLightBox;
    struct Case {
        const char* what;
        std::vector<B> boxes;
        std::vector<B> expected;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{-0.5f, -0.5f, 0.0f, 0.0f}}, {{-0.5f, -0.5f, 0.0f, 0.0f}}},
        {"one turned inside out", {{0.5f, -0.5f, 0.0f, 0.0f}}, {}},
        {"one not finite", {{-INFINITY, -0.5f, 0.0f, 0.0f}}, {}},
        {"two apart",
         {{-0.9f, -0.9f, -0.7f, -0.7f}, {0.7f, 0.7f, 0.9f, 0.9f}},
         {{-0.9f, -0.9f, -0.7f, -0.7f}, {0.7f, 0.7f, 0.9f, 0.9f}}},
        {"one within another",
         {{-0.2f, -0.2f, 0.1f, 0.1f}, {-0.5f, -0.5f, 0.5f, 0.5f}},
         {{-0.5f, -0.5f, 0.5f, 0.5f}}},
        {"two much overlapping",
         {{-0.5f, -0.5f, 0.1f, 0.5f}, {0.0f, -0.4f, 0.5f, 0.5f}},
         {{-0.5f, -0.5f, 0.5f, 0.5f}}},
        {"two close side by side",
         {{-0.5f, -0.5f, 0.0f, 0.5f}, {0.02f, -0.5f, 0.5f, 0.5f}},
         {{-0.5f, -0.5f, 0.5f, 0.5f}}},
        // Their corners overlap, but the box around both would cover much
        // where neither reaches.
        {"two overlapping at a corner",
         {{-0.6f, -0.1f, 0.05f, 0.6f}, {0.0f, -0.6f, 0.6f, 0.0f}},
         {{-0.6f, -0.1f, 0.05f, 0.6f}, {0.0f, -0.6f, 0.6f, 0.0f}}},
        // The last joins the first, and then the two join the second.
        {"three in a row, the middle last",
         {{-0.6f, -0.5f, -0.2f, 0.5f}, {0.2f, -0.5f, 0.6f, 0.5f}, {-0.2f, -0.5f, 0.2f, 0.5f}},
         {{-0.6f, -0.5f, 0.6f, 0.5f}}},
        // Three pairs apart: the two nearer pairs merge, the farther stays two.
        {"six past the limit",
         {{-0.9f, -0.9f, -0.8f, -0.8f},
          {0.8f, -0.9f, 0.9f, -0.8f},
          {-0.2f, 0.8f, -0.1f, 0.9f},
          {-0.9f, -0.6f, -0.8f, -0.5f},
          {0.8f, -0.6f, 0.9f, -0.5f},
          {0.2f, 0.8f, 0.3f, 0.9f}},
         {{-0.9f, -0.9f, -0.8f, -0.5f},
          {0.8f, -0.9f, 0.9f, -0.5f},
          {-0.2f, 0.8f, -0.1f, 0.9f},
          {0.2f, 0.8f, 0.3f, 0.9f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ShadowCasterBounds bounds = gather(c.boxes);
        EXPECT_TRUE(bounds.known);
        ASSERT_LE(bounds.count, ShadowCasterBounds::kMaxBoxes);
        std::vector<std::array<float, 4>> got;
        std::vector<std::array<float, 4>> expected;
        for (int32_t i = 0; i < bounds.count; ++i) got.push_back(key(bounds.boxes[i]));
        for (const B& b : c.expected) expected.push_back(key(b));
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
    // A merged box reaches as near the light as the nearer of the two.
    const ShadowCasterBounds merged =
        gather({{-0.5f, -0.5f, 0.1f, 0.5f, 3.0f}, {0.0f, -0.4f, 0.5f, 0.5f, 1.0f}});
    ASSERT_EQ(merged.count, 1);
    EXPECT_EQ(merged.boxes[0].nearest, 1.0f);
    // A hundred casters along two rows far apart, one after the other row's:
    // a box along each row, each caster within it.
    std::vector<B> many;
    for (int32_t i = 0; i < 100; ++i) {
        const float x = -0.99f + 0.0198f * static_cast<float>(i);
        const float y = (i % 2 == 0 ? -0.99f : 0.9f) + 0.0005f * static_cast<float>(i % 7);
        many.push_back({x, y, x + 0.005f, y + 0.005f});
    }
    const ShadowCasterBounds bounds = gather(many);
    EXPECT_EQ(bounds.count, 2);
    for (const B& b : many) {
        int32_t within = 0;
        for (int32_t i = 0; i < bounds.count; ++i) {
            const B& k = bounds.boxes[i];
            if (b.least_x >= k.least_x && b.most_x <= k.most_x && b.least_y >= k.least_y &&
                b.most_y <= k.most_y)
                ++within;
        }
        EXPECT_GE(within, 1) << b.least_x << " " << b.least_y;
    }
}

// A receiver is drawn with the atlas when its box meets a caster's bounds
// across the light and reaches past the caster's nearest point along it;
// unknown bounds take every receiver, known ones without a box none. The
// frame's light space is the world's here: x and y across, z along the light.
TEST(ShadowFrameMayShadow, TakesTheReceiversWhoseBoxesMeetTheCastersBounds) {
    ShadowCasterBounds two = gather({{-3, -3, -1, -1}, {2, 1, 4, 2}});
    two.boxes[0].nearest = 5.0f;
    two.boxes[1].nearest = 5.0f;
    const auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        ShadowBox b;
        for (int i = 0; i < 8; ++i) b.corners[i] = {(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0};
        return b;
    };
    const struct {
        const char* what;
        ShadowCasterBounds bounds;
        ShadowBox receiver;
        bool taken;
    } cases[] = {
        {"under the first box", two, box(-2.5f, -2.5f, 6, -2, -2, 7), true},
        {"over both boxes", two, box(-10, -10, 0, 10, 10, 20), true},
        {"touching the first box's corner", two, box(-1, -1, 6, 0, 0, 7), true},
        {"between them", two, box(-0.5f, -0.5f, 6, 1.5f, 0.5f, 7), false},
        {"beside the second", two, box(4.5f, 1, 6, 5, 2, 7), false},
        {"under the second, all of it nearer the light", two, box(2, 1, 0, 4, 2, 4.9f), false},
        {"under the second, reaching its nearest point", two, box(2, 1, 0, 4, 2, 5), true},
        {"far away, bounds not known", ShadowCasterBounds(), box(1e6f, 1e6f, 0, 1e6f, 1e6f, 1), true},
        {"no caster", gather({}), box(-10, -10, 0, 10, 10, 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShadowFrame frame;
        frame.bounds = c.bounds;
        EXPECT_EQ(frame.may_shadow(c.receiver), c.taken);
    }
}

}  // namespace shadow_caster_bounds_test
