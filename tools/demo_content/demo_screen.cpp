#include <algorithm>
#include <cstdint>

#include "demo_content/demo_content.h"
#include "effect_package/effect_package.h"
#include "model_package/model_package.h"
#include "screen_action_package/screen_action_package.h"
#include "texture_package/texture_package.h"

// The room's sprite screen: its pictures, its model, the smoke effect shown
// with it, and the screen's actions over the box its picture shows.
namespace demo_content {

namespace {

// The room's screen, in pixels of the 1024 x 768 virtual screen: its wall
// down to the floor, and the closed box standing on the floor; its
// pictures hold a texel for every kScreenScale x kScreenScale pixels.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScreenScale = 2;
constexpr int kScreenFloorY = 560;
struct ScreenRect {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr ScreenRect kScreenBox = {384, 400, 640, 640};
// The opened box: the box with its lid swung up behind it.
constexpr ScreenRect kScreenOpenBox = {384, 256, 640, 640};
constexpr ScreenRect kScreenSign = {480, 176, 544, 240};

// Sets the texels under the rectangle of virtual-screen pixels of a picture
// whose top-left texel lies at the origin.
void fill_screen_rect(RgbaPixels& picture, int origin_x, int origin_y, const ScreenRect& rect,
                      uint32_t argb) {
    const int x0 = std::max(0, (rect.left - origin_x) / kScreenScale);
    const int y0 = std::max(0, (rect.top - origin_y) / kScreenScale);
    const int x1 = std::min(static_cast<int>(picture.width), (rect.right - origin_x) / kScreenScale);
    const int y1 = std::min(static_cast<int>(picture.height), (rect.bottom - origin_y) / kScreenScale);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            uint8_t* texel =
                &picture.rgba[(static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)) * 4];
            texel[0] = static_cast<uint8_t>(argb >> 16);
            texel[1] = static_cast<uint8_t>(argb >> 8);
            texel[2] = static_cast<uint8_t>(argb);
            texel[3] = static_cast<uint8_t>(argb >> 24);
        }
    }
}

// A wooden box's front within the rectangle: planks inside a dark frame,
// with two braces across it.
void draw_box_front(RgbaPixels& picture, int origin_x, int origin_y, const ScreenRect& box) {
    constexpr uint32_t kWood = 0xFF9A6430;
    constexpr uint32_t kJoint = 0xFF6A4220;
    constexpr uint32_t kFrame = 0xFF4A2C12;
    constexpr int kFrameWidth = 10;
    fill_screen_rect(picture, origin_x, origin_y, box, kFrame);
    fill_screen_rect(
        picture, origin_x, origin_y,
        {box.left + kFrameWidth, box.top + kFrameWidth, box.right - kFrameWidth, box.bottom - kFrameWidth},
        kWood);
    for (int y = box.top + 56; y < box.bottom - kFrameWidth; y += 48)
        fill_screen_rect(picture, origin_x, origin_y,
                         {box.left + kFrameWidth, y, box.right - kFrameWidth, y + 4}, kJoint);
    // The braces run corner to corner, 12 pixels wide.
    const int width = box.right - box.left - 2 * kFrameWidth;
    const int height = box.bottom - box.top - 2 * kFrameWidth;
    for (int i = 0; i < width; i += kScreenScale) {
        const int down = box.top + kFrameWidth + i * height / width;
        const int up = box.bottom - kFrameWidth - i * height / width;
        const int x = box.left + kFrameWidth + i;
        fill_screen_rect(picture, origin_x, origin_y, {x, down - 6, x + kScreenScale, down + 6}, kFrame);
        fill_screen_rect(picture, origin_x, origin_y, {x, up - 6, x + kScreenScale, up + 6}, kFrame);
    }
}

// The screen's background: the room's sandy wall of staggered tiles, a
// skirting board, the floor's boards, and the closed box with its lid and
// latch standing on the floor in its shadow.
RgbaPixels screen_wall_picture() {
    RgbaPixels picture =
        RgbaPixels::solid(kScreenWidth / kScreenScale, kScreenHeight / kScreenScale, 0xFFB09870);
    constexpr uint32_t kTileJoint = 0xFF605440;
    constexpr int kTile = 128;
    for (int row = 0; row * kTile / 2 < kScreenFloorY; ++row) {
        const int top = row * kTile / 2;
        fill_screen_rect(picture, 0, 0, {0, top, kScreenWidth, top + 4}, kTileJoint);
        for (int x = (row % 2) * kTile / 2; x < kScreenWidth; x += kTile)
            fill_screen_rect(picture, 0, 0, {x, top, x + 4, std::min(top + kTile / 2, kScreenFloorY)},
                             kTileJoint);
    }
    fill_screen_rect(picture, 0, 0, {0, kScreenFloorY, kScreenWidth, kScreenHeight}, 0xFF8C7A5C);
    for (int y = kScreenFloorY + 40; y < kScreenHeight; y += 48)
        fill_screen_rect(picture, 0, 0, {0, y, kScreenWidth, y + 4}, 0xFF6E5E44);
    fill_screen_rect(picture, 0, 0, {0, kScreenFloorY - 16, kScreenWidth, kScreenFloorY}, 0xFF6A5238);
    const ScreenRect& box = kScreenBox;
    fill_screen_rect(picture, 0, 0, {box.left - 16, box.bottom - 12, box.right + 24, box.bottom + 12},
                     0xFF5E5040);
    draw_box_front(picture, 0, 0, box);
    // The lid's rim across the top, and its latch.
    fill_screen_rect(picture, 0, 0, {box.left, box.top, box.right, box.top + 36}, 0xFF4A2C12);
    fill_screen_rect(picture, 0, 0, {box.left + 6, box.top + 6, box.right - 6, box.top + 30}, 0xFFB07840);
    const int middle = (box.left + box.right) / 2;
    fill_screen_rect(picture, 0, 0, {middle - 14, box.top + 24, middle + 14, box.top + 56}, 0xFFC8C8C0);
    return picture;
}

// The opened box over the closed one: its lid swung up behind it, showing
// its inside, and a gold ball in it; clear around.
RgbaPixels screen_open_box_picture() {
    const ScreenRect& area = kScreenOpenBox;
    RgbaPixels picture =
        RgbaPixels::solid(static_cast<uint32_t>(area.right - area.left) / kScreenScale,
                          static_cast<uint32_t>(area.bottom - area.top) / kScreenScale, 0x00000000);
    const ScreenRect& box = kScreenBox;
    const ScreenRect lid = {box.left + 8, area.top + 40, box.right - 8, box.top + 8};
    fill_screen_rect(picture, area.left, area.top, lid, 0xFF4A2C12);
    fill_screen_rect(picture, area.left, area.top, {lid.left + 8, lid.top + 8, lid.right - 8, lid.bottom},
                     0xFF7A4E26);
    draw_box_front(picture, area.left, area.top, box);
    fill_screen_rect(picture, area.left, area.top,
                     {box.left + 10, box.top + 10, box.right - 10, box.top + 48}, 0xFF281408);
    const int middle = (box.left + box.right) / 2;
    fill_screen_rect(picture, area.left, area.top, {middle - 24, box.top + 14, middle + 24, box.top + 46},
                     0xFFE0B040);
    fill_screen_rect(picture, area.left, area.top, {middle - 12, box.top + 18, middle + 4, box.top + 26},
                     0xFFFFF0B0);
    return picture;
}

// A sprite item over the rectangle of virtual-screen pixels.
ModelFileSpriteItem screen_item(const char* id, const char* texture, const ScreenRect& rect, float depth,
                                uint32_t flags) {
    ModelFileSpriteItem item;
    item.id = id;
    item.texture = texture;
    item.x = static_cast<int16_t>(rect.left);
    item.y = static_cast<int16_t>(rect.top);
    item.dx = static_cast<int16_t>(rect.right - rect.left);
    item.dy = static_cast<int16_t>(rect.bottom - rect.top);
    item.depth = depth;
    item.flags = flags;
    return item;
}

// The room's screen: the wall with the closed box filling the screen in the
// background ("bg-" items start shown), a sign on the wall above the box the
// scripts show and hide, and the opened box they show once it is opened.
ModelFile room_screen_model() {
    constexpr uint32_t kHasAlpha = 0x2;
    ModelFile file;
    file.kind = 1;
    file.sprite_items = {screen_item("bg-wall", "screen_wall", {0, 0, kScreenWidth, kScreenHeight}, 1.0f, 0),
                         screen_item("sign", "screen_sign", kScreenSign, 0.5f, kHasAlpha),
                         screen_item("box_open", "screen_box_open", kScreenOpenBox, 0.5f, kHasAlpha)};
    return file;
}

}  // namespace

bool write_screen_and_smoke(const fs::path& dir) {
    return write_file(dir / "room_screen.sprite", model_header_bytes(room_screen_model())) &&
           write_file(dir / "screen_wall.dds", write_dds(screen_wall_picture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "screen_box_open.dds",
                      write_dds(screen_open_box_picture(), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "screen_sign.dds", write_dds(badge(64, 0xFFE0C040), DdsStorage::kDxt5, 1)) &&
           write_file(dir / "smoke.effect", effect_file_bytes(smoke_effect())) &&
           write_file(dir / "smoke.dds", write_dds(badge(32, 0xFFC0C0C0), DdsStorage::kDxt5, 1));
}

ScreenActionFile demo_screen_actions() {
    constexpr int kCell = 4;
    const ScreenRect& at = kScreenBox;
    ScreenActionFileAction box = screen_action("box", 1, (at.left + at.right) / 2, at.top);
    box.fill(at.left / kCell, at.top / kCell, (at.right - at.left) / kCell, (at.bottom - at.top) / kCell);
    return screen_action_file({screen_action_screen("screen01", {box})});
}

}  // namespace demo_content
