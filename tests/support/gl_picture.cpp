/*
 * Copies a rendered frame into plain memory and answers where matching pixels lie in it.
 * Picture::read fills the pixel array, and the queries then scan it without touching the device. A
 * match is a predicate on one pixel, built by near_rgb or not_rgb on the shared rgb_within test.
 * side_camera stands apart: its matrices decide where world coordinates land on the screen.
 */
#include "support/gl_picture.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/gfx/gfx_resources.h"

Picture::Picture(int32_t width, int32_t height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Picture Picture::read(platform::GfxDevice& device, platform::Surface& target) {
    platform::GfxRef<platform::Surface> copy;
    EXPECT_EQ(platform::kOk,
              device.create_offscreen_plain_surface(target.width(), target.height(), target.format(),
                                                    platform::kPoolSystemMem, copy));
    // The expectation above records a failure but does not return, so a missing copy has to be
    // caught before it is dereferenced.
    if (!copy) return {};
    EXPECT_EQ(platform::kOk, device.get_render_target_data(&target, copy.get()));
    const int32_t width = static_cast<int32_t>(copy->width());
    const int32_t height = static_cast<int32_t>(copy->height());
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                copy->read_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return Picture(width, height, std::move(pixels));
}

Picture::Box Picture::box(const Match& match) const {
    return box(match, 0, height_);
}

Picture::Box Picture::box(const Match& match, int32_t top, int32_t bottom) const {
    Box found;
    // Left and top start past the last column and row, right and bottom at -1, so the first match
    // replaces all four. Matches at (3, 5) and (7, 2) give columns 3 to 7, rows 2 to 5 and a count
    // of 2.
    found.left = width_;
    found.top = height_;
    for (int32_t y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if (!match(at(x, y))) continue;
            ++found.count;
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.top = std::min(found.top, y);
            found.bottom = std::max(found.bottom, y);
        }
    }
    // Without a match, left and top would still hold the width and height.
    if (found.count == 0) found = Box();
    return found;
}

// One match in any of the rows marks a column, so shapes above one another that share columns
// merge. Marked columns 2, 3 and 6 give the runs 2 to 3 and 6 to 6.
std::vector<Picture::Run> Picture::column_runs(const Match& match, int32_t top, int32_t bottom) const {
    std::vector<Run> runs;
    bool open = false;
    for (int32_t x = 0; x < width_; ++x) {
        bool any = false;
        for (int32_t y = std::max(top, 0); y < std::min(bottom, height_) && !any; ++y) any = match(at(x, y));
        if (any && !open) runs.push_back({x, x});
        if (any) runs.back().last = x;
        open = any;
    }
    return runs;
}

bool Picture::write_ppm(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", width_, height_);
    for (uint32_t pixel : pixels_) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                      static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

namespace {

bool rgb_within(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

}  // namespace

Picture::Match near_rgb(uint32_t color, int tolerance) {
    return [=](uint32_t pixel) { return rgb_within(pixel, color, tolerance); };
}

Picture::Match not_rgb(uint32_t background, int tolerance) {
    return [=](uint32_t pixel) { return !rgb_within(pixel, background, tolerance); };
}

// The scale sits on the diagonal and the shift in the last row. With left -2 and right 6, x is
// scaled by 0.25 and shifted by -0.5, so -2 lands on -1 and 6 on 1. The bounds of each pair must
// differ, or the divisions are by zero.
PictureCamera side_camera(float left, float right, float bottom, float top, float near_z, float far_z) {
    PictureCamera camera;
    camera.view = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4& p = camera.projection;
    p = Matrix4{};
    p.m[0][0] = 2.0f / (right - left);
    p.m[1][1] = 2.0f / (top - bottom);
    p.m[2][2] = 1.0f / (far_z - near_z);
    p.m[3][0] = -(right + left) / (right - left);
    p.m[3][1] = -(top + bottom) / (top - bottom);
    p.m[3][2] = -near_z / (far_z - near_z);
    p.m[3][3] = 1.0f;
    return camera;
}
