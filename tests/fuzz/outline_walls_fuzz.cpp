// Outline walls: any mask bytes at any size and pixel depth. Every wall is
// four points and six indices inside the points, and every point lies within
// the item's rectangle (one pixel of slack) and the wall depth.

#include <cmath>
#include <string>
#include <vector>

#include "core/stillframe/still_frame_outline_walls.h"
#include "fuzz_target.h"

namespace {

constexpr float kItem = 128.0f;
constexpr float kDepth = 1024.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (size < 3) return 0;
    // The first bytes give the width and the depth; the rest are the pixels.
    const int32_t bytes_per_pixel = data[0] % 5;
    const int32_t width = data[1] % 64 + (data[0] >= 128 ? 0 : 1);
    const int32_t pixel_bytes = static_cast<int32_t>(size) - 2;
    const int32_t row = width * (bytes_per_pixel > 0 ? bytes_per_pixel : 1);
    const int32_t height = row > 0 ? pixel_bytes / row : 0;
    OutlineMask mask{data + 2, width, height, bytes_per_pixel};
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
    const bool built = build_outline_walls(indices, points, mask, kItem, kItem, kDepth);
    const bool usable = width > 0 && height > 0 && bytes_per_pixel >= 1;
    if (built != usable) fuzz_fault("a mask's answer disagrees with its size");
    if (points.count() % 4 != 0 || indices.count() != points.count() / 4 * 6)
        fuzz_fault("a wall is not four points and six indices");
    for (uint32_t index : indices)
        if (index >= static_cast<uint32_t>(points.count())) fuzz_fault("an index points past the walls");
    const float slack_x = usable ? kItem / static_cast<float>(width) : 0.0f;
    const float slack_z = usable ? kItem / static_cast<float>(height) : 0.0f;
    for (const OutlineWallPoint& point : points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.z)) fuzz_fault("a wall point is not finite");
        if (std::fabs(point.x) > kItem / 2 + slack_x || std::fabs(point.z) > kItem / 2 + slack_z)
            fuzz_fault("a wall leaves the item");
        if (point.y != 0.0f && point.y != kDepth) fuzz_fault("a wall leaves its depth");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    // A block in a 16-wide one-byte mask, and the same in four bytes a pixel.
    for (int32_t depth : {1, 4}) {
        std::string seed;
        seed += static_cast<char>(depth);
        seed += static_cast<char>(15);
        for (int32_t r = 0; r < 16; ++r) {
            for (int32_t c = 0; c < 16; ++c) {
                const bool solid = r >= 4 && r < 10 && c >= 3 && c < 12 && r - 4 <= c - 3;
                for (int32_t b = 0; b < depth; ++b) seed += static_cast<char>(solid && b == 0 ? 200 : 0);
            }
        }
        seeds.push_back(seed);
    }
    seeds.push_back(std::string("\x01\x00\xff", 3));
    return seeds;
}
