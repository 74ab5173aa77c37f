#include <gtest/gtest.h>

#include "core/render/frame/batch_renderer.h"
#include "platform/gfx/gl_resources.h"
#include "support/gl_picture.h"

namespace {

// The dynamic batch on OpenGL: runs that follow one another in its buffer,
// frame after frame.
class BatchPictureTest : public GlPictureTest {
protected:
    void SetUp() override {
        GlPictureTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        set_camera(side_camera(-4.0f, 4.0f, -2.0f, 2.0f, 0.0f, 10.0f));
    }

    // A plain square from x0 to x0 + 2, y -1 to 1, in a run of its own.
    void square(float x0, uint32_t argb) {
        const float x1 = x0 + 2.0f;
        const Vector3 triangles[6] = {{x0, -1, 5}, {x1, -1, 5}, {x0, 1, 5},
                                      {x0, 1, 5},  {x1, -1, 5}, {x1, 1, 5}};
        DynamicBatch& batch = core().dynamic_batch();
        ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, triangles, 6, &argb, 1, nullptr, nullptr));
        ASSERT_TRUE(batch.request_flush());
    }
};

TEST_F(BatchPictureTest, RunsAfterTheFirstDrawFromTheBufferTheyFollowAndItKeepsItsStorage) {
    constexpr uint32_t kRed = 0xFFFF0000u;
    constexpr uint32_t kGreen = 0xFF00FF00u;
    int32_t second_run_start = 0;
    auto frame = [&] {
        return draw_frame(0xFF000000u, [&] {
            square(-3.0f, kRed);
            square(1.0f, kGreen);
            second_run_start = core().dynamic_batch().start - 6;
        });
    };
    ASSERT_FALSE(frame().empty());
    const uint64_t allocated = platform::gl_allocated_buffer_bytes();
    Picture picture;
    for (int i = 0; i < 3; ++i) picture = frame();
    ASSERT_FALSE(picture.empty());
    // The second run was written after the first, and later frames after those.
    EXPECT_GT(second_run_start, 6);
    EXPECT_EQ(allocated, platform::gl_allocated_buffer_bytes());

    const Picture::Box red = picture.box(near_rgb(kRed));
    const Picture::Box green = picture.box(near_rgb(kGreen));
    ASSERT_GT(red.count, 0);
    ASSERT_GT(green.count, 0);
    // Each a quarter of the width wide, in the middle half of the height.
    const float w = static_cast<float>(picture.width());
    const float h = static_cast<float>(picture.height());
    EXPECT_NEAR(red.centre_x(), w * 0.25f, 2.0f);
    EXPECT_NEAR(green.centre_x(), w * 0.75f, 2.0f);
    EXPECT_NEAR(green.centre_y(), h * 0.5f, 2.0f);
    EXPECT_NEAR(static_cast<float>(green.right - green.left + 1), w * 0.25f, 2.0f);
    EXPECT_NEAR(static_cast<float>(green.bottom - green.top + 1), h * 0.5f, 2.0f);
    EXPECT_EQ(red.count, green.count);
}

}  // namespace
