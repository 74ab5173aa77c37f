#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/batch_renderer.h"
#include "core/scene/scene_context.h"
#include "core/scene/scene_settings.h"
#include "core/scene/scene_sky.h"
#include "core/scene/sky.h"
#include "core/scene/sky_data_manager.h"
#include "support/gl_frame_fixture.h"
#include "texture_package/texture_package.h"

namespace sky_picture_test {

namespace {

// The clear day's sky colour, also its horizon (fog) colour.
constexpr float kSky[3] = {0.25f, 0.5f, 0.75f};
constexpr uint32_t kSkyRgb = 0x4080BF;

// The default dome under a clear day of one colour on a white main layer,
// drawn where the scene posts it (its list and key), with the camera looking
// 35 degrees up from head height.
class SkyPictureTest : public GlFrameTest {
protected:
    void SetUp() override {
        GlFrameTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        add(".dds", "sky_main", write_dds(RgbaPixels::solid(4, 4, 0xFFFFFFFFu), DdsStorage::kA8R8G8B8));
        ASSERT_TRUE(build_content());
        core().texture_manager().set_allocated(true);
        ASSERT_TRUE(dome_.build(SkySettings()));
        SkyColorTable table;
        SkyColors& day = table.records[SkyColorTable::index(SceneSky::kDay, SceneSky::kClear)];
        for (int i = 0; i < 3; ++i) {
            day.values[SkyColors::kSkyColor + i] = kSky[i];
            day.values[SkyColors::kHorizonColor + i] = kSky[i];
            day.values[SkyColors::kStarsColor + i] = 0.0f;
        }
        MemoryStream stream;
        ASSERT_GT(write_sky_data(table, stream), 0);
        stream.set_position(0);
        ASSERT_GT(load_sky_data(record_, "day", stream), 0);
        record_.entry.flags |= kResourceHeaderLoaded;
        sky_->weather = SceneSky::kClear;
        sky_->time_of_day = SceneSky::kDay;
    }
    void TearDown() override {
        sky_.reset();
        dome_.release_buffers();
        GlFrameTest::TearDown();
    }

    // A square of half side 1, drawn as plain coloured geometry (depth tested
    // and written) in the list under the key and sort value, where `place`
    // last put it.
    struct Square {
        Vector3 corners[4];
    };
    Square& add_square(uint32_t argb, int32_t list, int32_t key, float sort_value) {
        squares_.push_back(std::make_unique<Square>());
        Square* square = squares_.back().get();
        add_drawing(
            list, key,
            [this, square, argb] {
                const Vector3 triangles[6] = {square->corners[0], square->corners[1], square->corners[2],
                                              square->corners[2], square->corners[1], square->corners[3]};
                DynamicBatch& batch = core().dynamic_batch();
                batch.add_triangles(nullptr, nullptr, triangles, 6, &argb, 1, nullptr, nullptr);
                batch.request_flush();
                // The batch's plain colour keeps the depth buffer as it is; drawn once
                // more with depth writes, the square stands in the depth buffer as an
                // opaque model does.
                RenderStateCache& cache = core().state_cache();
                cache.set_render_state(kStateZWriteEnable, 1);
                cache.commit();
                EXPECT_EQ(device().device()->draw_primitive(platform::kPrimitiveTriangleList,
                                                            static_cast<uint32_t>(batch.start - 6), 2),
                          platform::kOk);
            },
            sort_value);
        return *square;
    }
    // The square across the current view at `distance` ahead, moved `aside`
    // to the camera's right.
    void place(Square& square, float distance, float aside) const {
        const Matrix4x3& pose = cameras.camera.pose;
        const Vector3 ahead = vec3_scaled(pose.z_axis, -distance);
        const Vector3 centre = vec3_add(vec3_add(kEye, ahead), vec3_scaled(pose.x_axis, aside));
        const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            square.corners[i] = vec3_add(centre, vec3_add(vec3_scaled(pose.x_axis, signs[i][0]),
                                                          vec3_scaled(pose.y_axis, signs[i][1])));
    }
    void add_sky() {
        add_drawing(SceneContext::kSkyList, SceneContext::kSkyKey, [this] { EXPECT_TRUE(sky_->draw()); });
    }

    static constexpr Vector3 kEye = {3.0f, 1.7f, -4.0f};

private:
    Sky dome_;
    ScopedInstance<Sky> installed_dome_{&dome_};
    X4SkyDataInstance record_{"day"};
    // Released before the render core, with the layers its draws allocated.
    std::unique_ptr<SceneSky> sky_ = std::make_unique<SceneSky>(&record_);
    std::vector<std::unique_ptr<Square>> squares_;
};

void expect_box(const FramePicture::Region& got, const FramePicture::Region& want) {
    ASSERT_FALSE(got.empty());
    EXPECT_NEAR(got.left, want.left, 1);
    EXPECT_NEAR(got.top, want.top, 1);
    EXPECT_NEAR(got.right, want.right, 1);
    EXPECT_NEAR(got.bottom, want.bottom, 1);
    EXPECT_NEAR(got.count, want.count, 2 * (want.width() + want.height()));
}

}  // namespace

// The sky fills every pixel above the horizon that no geometry covers, and
// geometry in front of it shows whole, whether drawn before the sky (a
// nearer entry of its bucket, as a model round the camera can be) or after
// it (a later key of its list). Seen steeply up, and nearly level, where the
// dome is farthest.
TEST_F(SkyPictureTest, TheSkyFillsWhereNoGeometryIsAndNotOverGeometryInFront) {
    Square& before = add_square(0xFF00FF00u, SceneContext::kSkyList, SceneContext::kSkyKey, -1.0f);
    add_sky();
    Square& after = add_square(0xFFFF0000u, SceneContext::kSkyList, SceneContext::kSkyKey + 5, 0.0f);
    for (const float pitch : {35.0f, 10.0f}) {
        SCOPED_TRACE(testing::Message() << "looking " << pitch << " degrees up");
        const float radians = pitch * 3.14159265f / 180.0f;
        look_from(kEye, vec3_add(kEye, {0.0f, std::sin(radians), -std::cos(radians)}));
        place(before, 6.0f, -1.5f);
        place(after, 9.0f, 2.0f);
        const FramePicture picture = draw_frame();
        ASSERT_GT(picture.width, 0);

        const FramePicture::Region green = picture.region(colour_of(0x00FF00));
        const FramePicture::Region red = picture.region(colour_of(0xFF0000));
        expect_box(green, box_of(picture, before.corners));
        expect_box(red, box_of(picture, after.corners));

        // Above the horizon (the dome is a cap over the eye), less a row for its rim.
        const platform::Viewport& v = picture.viewport;
        const int32_t right = static_cast<int32_t>(v.x + v.width);
        const float horizon = screen_of(picture, vec3_add(kEye, {0.0f, 0.0f, -100.0f})).y;
        const int32_t bottom =
            std::min(static_cast<int32_t>(v.y + v.height), static_cast<int32_t>(std::floor(horizon)) - 1);
        const int32_t area = (right - v.x) * (bottom - v.y);
        const int32_t sky = picture.region(colour_of(kSkyRgb, 16), v.x, v.y, right, bottom).count;
        const int32_t edges = 2 * (green.width() + green.height() + red.width() + red.height());
        EXPECT_NEAR(sky + green.count + red.count, area, edges);
        const FramePicture::Region unfilled =
            picture.region([](uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; }, v.x, v.y, right, bottom);
        EXPECT_EQ(unfilled.count, 0) << "rows " << unfilled.top << " to " << unfilled.bottom << " of "
                                     << bottom;
    }
}

}  // namespace sky_picture_test
