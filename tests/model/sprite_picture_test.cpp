#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "model_package/model_package.h"
#include "support/gl_frame_fixture.h"
#include "texture_package/texture_package.h"

namespace {

ModelFileSpriteItem screen_item(const char* id, const char* texture, int16_t x, int16_t y, int16_t dx,
                                int16_t dy, float depth) {
    ModelFileSpriteItem made;
    made.id = id;
    made.texture = texture;
    made.x = x;
    made.y = y;
    made.dx = dx;
    made.dy = dy;
    made.depth = depth;
    return made;
}

// The screen camera, the one kind in which sprite screens are drawn.
class ScreenCamera : public SpriteCameraSource {
public:
    int32_t camera_kind() override { return CAMERA_KIND_SCREEN; }
};

// A sprite screen of a blue wall over the whole virtual screen, a red door
// in front of it and a green sign in front of the door, overlapping its top
// right corner; the sign is listed first, so only the depths give the order.
class SpritePictureTest : public GlFrameTest {
protected:
    void SetUp() override {
        GlFrameTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The room is entered: what it shows is pushed at once.
        scene_.set_pushed(true);
        ModelFile file;
        file.kind = 1;
        file.sprite_items = {
            screen_item("sign", "green", 400, 200, 200, 100, 0.2f),
            screen_item("bg-wall", "blue", 0, 0, 1024, 768, 0.9f),
            screen_item("door", "red", 300, 250, 200, 300, 0.5f),
        };
        add(".sprite", "screen", model_header_bytes(file));
        add(".dds", "blue", write_dds(RgbaPixels::solid(4, 4, 0xFF0000FFu), DdsStorage::kA8R8G8B8));
        add(".dds", "red", write_dds(RgbaPixels::solid(4, 4, 0xFFFF0000u), DdsStorage::kA8R8G8B8));
        add(".dds", "green", write_dds(RgbaPixels::solid(4, 4, 0xFF00FF00u), DdsStorage::kA8R8G8B8));
        ASSERT_TRUE(build_content());
        // As once the game's data is allocated: textures load as they are attached.
        core().texture_manager().set_allocated(true);
        install_sprite_data_hook();
        sprite_.reset(
            create_sprite(*core().sprite_data().find_or_create("screen"), &scene_, "screen", false));
        ASSERT_NE(sprite_, nullptr);
        const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        ASSERT_TRUE(sprite_->setup(axes));
        ASSERT_TRUE(sprite_->change_visible(true));
        for (const char* element : {"door", "sign"})
            ASSERT_TRUE(sprite_->set_element_visible(sprite_->find_element(element), true)) << element;
    }
    void TearDown() override {
        if (sprite_ && sprite_->shown()) sprite_->change_visible(false);
        sprite_.reset();
        core().dynamic_batch().release();
        core().sprite_data().clear();
        SpriteDataHook::set_instance(nullptr);
        GlFrameTest::TearDown();
    }

    // The virtual-screen rectangle as a pixel region of the picture.
    static FramePicture::Region expected(const FramePicture& picture, float left, float top, float right,
                                         float bottom) {
        const Vector2 a = screen_of_virtual(picture, left, top);
        const Vector2 b = screen_of_virtual(picture, right, bottom);
        FramePicture::Region region;
        region.left = static_cast<int32_t>(std::lround(a.x));
        region.top = static_cast<int32_t>(std::lround(a.y));
        region.right = static_cast<int32_t>(std::lround(b.x)) - 1;
        region.bottom = static_cast<int32_t>(std::lround(b.y)) - 1;
        region.count = (region.right - region.left + 1) * (region.bottom - region.top + 1);
        return region;
    }

    Sprite& sprite() { return *sprite_; }

private:
    ScreenCamera screen_camera_;
    ScopedInstance<SpriteCameraSource> installed_screen_camera_{&screen_camera_};
    Scene scene_{"room"};
    std::unique_ptr<Sprite> sprite_;
};

void expect_box(const FramePicture::Region& got, const FramePicture::Region& want) {
    EXPECT_NEAR(got.left, want.left, 1);
    EXPECT_NEAR(got.top, want.top, 1);
    EXPECT_NEAR(got.right, want.right, 1);
    EXPECT_NEAR(got.bottom, want.bottom, 1);
}

}  // namespace

// In the screen camera the screen lies flat on the view whichever way the camera looks: each
// element covers its rectangle of the virtual screen, nearer elements over
// farther ones, and the wall fills everything else.
TEST_F(SpritePictureTest, ElementsCoverTheirRectanglesNearestInFrontWhereverTheCameraLooks) {
    const Vector3 eyes[] = {{0.0f, 0.0f, 10.0f}, {-7.0f, 3.0f, -2.0f}};
    for (const Vector3& eye : eyes) {
        SCOPED_TRACE(testing::Message() << "camera at " << eye.x << ", " << eye.y << ", " << eye.z);
        look_from(eye, {0.0f, 0.0f, 0.0f});
        cameras.camera.camera_kind = CAMERA_KIND_SCREEN;
        const FramePicture picture = draw_frame();
        ASSERT_GT(picture.width, 0);
        const platform::Viewport& v = picture.viewport;
        const int32_t right = static_cast<int32_t>(v.x + v.width);
        const int32_t bottom = static_cast<int32_t>(v.y + v.height);

        const FramePicture::Region sign = picture.region(colour_of(0x00FF00));
        expect_box(sign, expected(picture, 400, 200, 600, 300));
        EXPECT_GE(sign.count, sign.width() * sign.height() - 2 * (sign.width() + sign.height()));
        // The door less the corner the sign covers.
        const FramePicture::Region door = picture.region(colour_of(0xFF0000));
        expect_box(door, expected(picture, 300, 250, 500, 550));
        const FramePicture::Region corner = expected(picture, 400, 250, 500, 300);
        EXPECT_EQ(
            picture.region(colour_of(0xFF0000), corner.left + 1, corner.top + 1, corner.right, corner.bottom)
                .count,
            0);
        EXPECT_NEAR(door.count, expected(picture, 300, 250, 500, 550).count - corner.count,
                    2 * (door.width() + door.height()));
        // The wall everywhere else of the viewport.
        const int32_t wall = picture.region(colour_of(0x0000FF), v.x, v.y, right, bottom).count;
        EXPECT_NEAR(wall + door.count + sign.count, static_cast<int32_t>(v.width * v.height),
                    2 * (door.width() + door.height() + sign.width() + sign.height()));
    }
}
