#include "core/render/shadow/shadow_caster_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/render/shadow/shadow_constants.h"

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

// Whether the program's test of the bounds constant holds a point: inside a
// lane's box on every side.
bool constant_holds(const Matrix4& m, float x, float y) {
    using namespace shadow_slots;
    for (const auto& lane : m.m) {
        const float inside = std::min(std::min(x - lane[kBoundLeastX], lane[kBoundMostX] - x),
                                      std::min(y - lane[kBoundLeastY], lane[kBoundMostY] - y));
        if (inside >= 0.0f) return true;
    }
    return false;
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

// As the receivers' program reads it, the constant holds the points of the
// gathered boxes and no other; unknown bounds hold every point, known ones
// without a box none.
TEST(ShadowBoundsConstant, HoldsThePointsOfTheBoxesOnly) {
    const ShadowCasterBounds two = gather({{-3, -3, -1, -1}, {2, 1, 4, 2}});
    const struct {
        const char* what;
        ShadowCasterBounds bounds;
        float x, y;
        bool held;
    } cases[] = {
        {"in the first box", two, -2, -2, true},
        {"on the first box's corner", two, -1, -1, true},
        {"in the second box", two, 3, 1.5f, true},
        {"between them", two, 0, 0, false},
        {"beside the second across", two, 4.5f, 1.5f, false},
        {"beside the second up", two, 3, 0.5f, false},
        {"far away, unknown bounds", ShadowCasterBounds(), 1e6f, -1e6f, true},
        {"no box", gather({}), 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(constant_holds(shadow_bounds_constant(c.bounds), c.x, c.y), c.held);
    }
}

}  // namespace shadow_caster_bounds_test
