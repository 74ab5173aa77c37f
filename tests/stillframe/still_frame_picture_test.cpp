/*
 * Draws still frames through OpenGL, reads the frame back and checks which pixels were lit. A test
 * places items in the 1024 x 768 virtual screen, draw_picture() turns the frame into a
 * FramePicture, and pixel_box() converts an item's rectangle into pixels of that picture's
 * viewport. Regions found by the colour predicates are then compared with those boxes. The boxes
 * carry a margin of a pixel, because rounding at an edge may fall to either side.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/render/resources/dx_texture_handler.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "support/font_screen_fixture.h"
#include "support/gl_frame_picture.h"

namespace {

// The procedural white map is mid grey: the image shows half its colour's red.
bool red(uint32_t pixel) {
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in the lowest 8. The low bounds on
    // green and blue keep white text from counting as image.
    return ((pixel >> 16) & 0xFF) > 100 && ((pixel >> 8) & 0xFF) < 40 && (pixel & 0xFF) < 40;
}
bool white(uint32_t pixel) {
    // Faint pixels at the edges of glyphs fall below 100 and are not counted as text.
    return ((pixel >> 16) & 0xFF) > 100 && ((pixel >> 8) & 0xFF) > 100 && (pixel & 0xFF) > 100;
}
bool not_black(uint32_t pixel) {
    // The top byte is masked off, so alpha alone does not make a pixel count as drawn.
    return (pixel & 0xFFFFFF) != 0;
}

// The pixels of a virtual-screen rectangle, rounded outwards by `margin`.
struct PixelBox {
    // `right` and `bottom` are exclusive: the area is (right - left) * (bottom - top).
    int32_t left, top, right, bottom;
};
PixelBox pixel_box(const FramePicture& picture, float x, float y, float width, float height, int32_t margin) {
    const platform::Viewport& v = picture.viewport;
    // Example: in a viewport of 512 x 384 at the origin both factors are 0.5, and x 64 with width
    // 256 covers pixels 32 to 160. Margin 1 widens that to 31 to 161, margin -1 narrows it to 33
    // to 159.
    const float per_x = static_cast<float>(v.width) / 1024.0f;
    const float per_y = static_cast<float>(v.height) / 768.0f;
    return {static_cast<int32_t>(std::floor(static_cast<float>(v.x) + x * per_x)) - margin,
            static_cast<int32_t>(std::floor(static_cast<float>(v.y) + y * per_y)) - margin,
            static_cast<int32_t>(std::ceil(static_cast<float>(v.x) + (x + width) * per_x)) + margin,
            static_cast<int32_t>(std::ceil(static_cast<float>(v.y) + (y + height) * per_y)) + margin};
}

// Still frames on OpenGL, each frame read back as a picture.
class StillFramePictureTest : public FontScreenTest {
protected:
    FramePicture draw_picture() {
        const Frame frame = draw_frame();
        FramePicture picture;
        picture.viewport = frame.viewport;
        // Without a read-back the picture keeps no pixels, and the caller's check of the width
        // stops the test.
        if (!frame.pixels) return picture;
        picture.width = static_cast<int32_t>(frame.pixels->width());
        picture.height = static_cast<int32_t>(frame.pixels->height());
        // Pixels are appended row by row, so (x, y) lies at y * width + x.
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x)
                picture.pixels.push_back(
                    frame.pixels->read_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        return picture;
    }
};

}  // namespace

// A red image covers its rectangle of the virtual screen and a line of white
// text lights pixels only inside its item's box; nothing else of the screen
// is drawn. Moved, both are drawn at their new places.
TEST_F(StillFramePictureTest, AnImageFillsItsRectangleAndTextStaysInItsBox) {
    StillFrameScriptDataItem* panel = owner.still_frames.create("panel");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->image.set_texture(*panel, "ProcWhiteMap"));
    DXTextureHandler* handler = panel->image.slot.current_handler();
    // The texture is allocated up front if it is not there yet, so that the first frame already
    // shows the image.
    ASSERT_TRUE(handler && (handler->texture() || handler->allocate()));
    panel->color = {0.5f, 0.0f, 0.0f, 1.0f};
    panel->width = 256.0f;
    panel->height = 128.0f;
    StillFrameScriptDataItem* label = owner.still_frames.create("label");
    ASSERT_NE(label, nullptr);
    label->width = 400.0f;
    ASSERT_TRUE(label->text.set_text(nullptr, "Picture 42", 2.0f, "console"));

    const struct Place {
        // In both places the panel and the label share no column (64 to 320 beside 500 to 900,
        // then 600 to 856 beside 40 to 440). The final sum relies on that, as a shared pixel would
        // count twice.
        float panel_x, panel_y, label_x, label_y;
    } places[] = {{64.0f, 96.0f, 500.0f, 400.0f}, {600.0f, 500.0f, 40.0f, 300.0f}};
    for (const Place& place : places) {
        SCOPED_TRACE(testing::Message() << "panel at " << place.panel_x << ", " << place.panel_y);
        panel->x = place.panel_x;
        panel->y = place.panel_y;
        label->x = place.label_x;
        label->y = place.label_y;
        const FramePicture picture = draw_picture();
        ASSERT_GT(picture.width, 0);

        const PixelBox inner = pixel_box(picture, panel->x, panel->y, panel->width, panel->height, -1);
        const PixelBox outer = pixel_box(picture, panel->x, panel->y, panel->width, panel->height, 1);
        const FramePicture::Region image = picture.region(red);
        ASSERT_FALSE(image.empty());
        // Each edge of the red region has to fall between the outer and the inner box, which holds
        // the image to its place within the rounding.
        EXPECT_GE(image.left, outer.left);
        EXPECT_LE(image.left, inner.left);
        EXPECT_GE(image.top, outer.top);
        EXPECT_LE(image.top, inner.top);
        EXPECT_LE(image.right, outer.right);
        EXPECT_GE(image.right, inner.right);
        EXPECT_LE(image.bottom, outer.bottom);
        EXPECT_GE(image.bottom, inner.bottom);
        // Filled: every pixel of the inner box is red.
        const int32_t inner_area = (inner.right - inner.left) * (inner.bottom - inner.top);
        EXPECT_EQ(picture.region(red, inner.left, inner.top, inner.right, inner.bottom).count, inner_area);

        const PixelBox text_box = pixel_box(picture, label->x, label->y, label->width, label->height, 1);
        const FramePicture::Region text = picture.region(white);
        // A minimum of lit pixels, so that a few stray ones cannot pass for a line of text.
        ASSERT_GT(text.count, 50);
        EXPECT_GE(text.left, text_box.left);
        EXPECT_GE(text.top, text_box.top);
        EXPECT_LE(text.right, text_box.right);
        EXPECT_LE(text.bottom, text_box.bottom);

        // Everything drawn lies in one of the two boxes.
        const FramePicture::Region drawn = picture.region(not_black);
        const int32_t in_panel =
            picture.region(not_black, outer.left, outer.top, outer.right, outer.bottom).count;
        const int32_t in_text =
            picture.region(not_black, text_box.left, text_box.top, text_box.right, text_box.bottom).count;
        // Any pixel outside both boxes raises the total above the sum. In the second round this
        // also catches remains at the old places.
        EXPECT_EQ(drawn.count, in_panel + in_text);
    }
}
