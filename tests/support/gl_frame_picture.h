#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/gfx_records.h"

// A frame as the player sees it: the back buffer read back after the render
// core drew it, with the viewport the scene drew into. Tests ask where pixels
// of a kind are, never for exact bytes.
struct FramePicture {
    // The pixels a test looks for: their count and bounding box (inclusive).
    struct Region {
        int32_t count = 0;
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = -1;
        int32_t bottom = -1;

        bool empty() const { return count == 0; }
        int32_t width() const { return count ? right - left + 1 : 0; }
        int32_t height() const { return count ? bottom - top + 1 : 0; }
        float center_x() const { return 0.5f * static_cast<float>(left + right); }
        float center_y() const { return 0.5f * static_cast<float>(top + bottom); }
    };

    int32_t width = 0;
    int32_t height = 0;
    // 0xAARRGGBB, row by row from the top.
    std::vector<uint32_t> pixels;
    platform::Viewport viewport;

    uint32_t at(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    // The pixels inside [left, right) x [top, bottom) for which `match` holds.
    Region region(const std::function<bool(uint32_t)>& match, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) const {
        Region found;
        for (int32_t y = std::max(0, top); y < std::min(height, bottom); ++y) {
            for (int32_t x = std::max(0, left); x < std::min(width, right); ++x) {
                if (!match(at(x, y))) continue;
                if (found.count == 0) {
                    found.left = found.right = x;
                    found.top = found.bottom = y;
                }
                found.left = std::min(found.left, x);
                found.right = std::max(found.right, x);
                found.top = std::min(found.top, y);
                found.bottom = std::max(found.bottom, y);
                ++found.count;
            }
        }
        return found;
    }
    Region region(const std::function<bool(uint32_t)>& match) const {
        return region(match, 0, 0, width, height);
    }
};

// Whether each of the red, green and blue channels is within tolerance of the colour's.
inline bool rgb_near(uint32_t pixel, uint32_t rgb, int32_t tolerance = 24) {
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const int32_t a = static_cast<int32_t>((pixel >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// The matcher of a colour, for FramePicture::region.
inline std::function<bool(uint32_t)> colour_of(uint32_t rgb, int32_t tolerance = 24) {
    return [rgb, tolerance](uint32_t pixel) { return rgb_near(pixel, rgb, tolerance); };
}
