#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/particle_emitter.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "effect_package/effect_package.h"
#include "support/gl_frame_fixture.h"
#include "support/particle_render_fixture.h"
#include "texture_package/texture_package.h"

namespace {

// Effects "directed" and "facing" of one white layer each, with the
// orientation of their name, drawn by the render core on OpenGL.
class ParticlePictureTest : public GlFrameTest {
protected:
    void SetUp() override {
        GlFrameTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        for (const auto& [name, orientation] :
             {std::pair<const char*, int32_t>{"directed", DynamicBatch::kOrientDirected},
              std::pair<const char*, int32_t>{"facing", DynamicBatch::kOrientFacing}}) {
            EffectFile effect = smoke_effect();
            effect.name = name;
            effect.layers[0].material.slots[0].name = "white";
            effect.layers[0].set_i32(28336, orientation);
            add(".effect", name, effect_file_bytes(effect));
        }
        add(".dds", "white", write_dds(RgbaPixels::solid(4, 4, 0xFFFFFFFFu), DdsStorage::kA8R8G8B8));
        ASSERT_TRUE(build_content());
        // As once the game's data is allocated: textures load as they are attached.
        core().texture_manager().set_allocated(true);
    }
    void TearDown() override {
        for (std::unique_ptr<Particle>& particle : particles_)
            if (particle->pushed()) particle->data()->pop_instance(*particle);
        particles_.clear();
        core().particle_data().clear();
        GlFrameTest::TearDown();
    }

    // A shown particle of the effect, pushed into the scene's render data,
    // whose one emitter holds one visible point of half width and half length
    // 1 at `at`, turned upright in the camera's plane.
    Particle& particle(const char* effect, const Vector3& at) {
        X4ParticleData& data = *core().particle_data().find_or_create(effect);
        if (!data.entry.has(kResourceHeaderLoaded)) {
            EXPECT_TRUE(data.load_header());
        }
        particles_.push_back(std::make_unique<Particle>(data, &scene, effect));
        Particle& made = *particles_.back();
        made.flags = Particle::kShown | Particle::kPlaced;
        made.world.position = at;
        made.emitters.clear();
        auto emitter = std::make_unique<ParticleEmitter>();
        emitter->owner = &made;
        emitter->layer = 0;
        emitter->flags = ParticleEmitter::kEnabled;
        ParticlePoint point = drawn_point(at, true, 1.0f, 1.0f);
        point.rotation = {0.0f, 1.0f, 0.0f};
        emitter->points.append(point);
        made.emitters.push_back(std::move(emitter));
        EXPECT_TRUE(made.emitters[0]->setup_material(made.block()->layers[0]));
        EXPECT_TRUE(data.push_instance(made));
        return made;
    }

    static bool lit(uint32_t pixel) {
        return ((pixel >> 16) & 0xFF) > 128 && ((pixel >> 8) & 0xFF) > 128 && (pixel & 0xFF) > 128;
    }

    ParticleViewServices services;
    Scene scene{"room"};

private:
    ScopedInstance<ParticleDataReader> installed_reader_{&particle_data_reader()};
    ScopedInstance<ParticleServices> installed_services_{&services};
    std::vector<std::unique_ptr<Particle>> particles_;
};

}  // namespace

// A billboard faces the camera from wherever it looks: seen from the front,
// the side, above and at a slant, its square of 2 x 2 covers the pixels of
// the square across the camera's right and up at its centre, and nothing
// else is drawn.
TEST_F(ParticlePictureTest, ABillboardFacesTheCameraFromEveryDirection) {
    const Vector3 centre = {1.0f, 0.5f, -2.0f};
    const Vector3 eyes[] = {
        {1.0f, 0.5f, 8.0f}, {11.0f, 0.5f, -2.0f}, {1.0f, 10.5f, -2.5f}, {-5.0f, 6.5f, 4.0f}};
    for (const char* effect : {"directed", "facing"}) {
        Particle& shown = particle(effect, centre);
        for (const Vector3& eye : eyes) {
            SCOPED_TRACE(testing::Message()
                         << effect << " seen from " << eye.x << ", " << eye.y << ", " << eye.z);
            look_from(eye, centre);
            services.camera = eye;
            const FramePicture picture = draw_frame();
            ASSERT_GT(picture.width, 0);
            const RenderView& view = cameras.camera;
            const Vector2 middle = screen_of(picture, centre);
            const Vector2 right = screen_of(picture, vec3_add(centre, view.pose.x_axis));
            const Vector2 up = screen_of(picture, vec3_add(centre, view.pose.y_axis));
            const float half_width = right.x - middle.x;
            const float half_height = middle.y - up.y;
            ASSERT_GT(half_width, 10.0f);

            const FramePicture::Region drawn = picture.region(lit);
            EXPECT_NEAR(drawn.center_x(), middle.x, 1.5f);
            EXPECT_NEAR(drawn.center_y(), middle.y, 1.5f);
            EXPECT_NEAR(drawn.width(), 2.0f * half_width, 3.0f);
            EXPECT_NEAR(drawn.height(), 2.0f * half_height, 3.0f);
            // A filled square, not an edge or a sliver.
            EXPECT_GT(drawn.count, 0.9f * 4.0f * half_width * half_height);
        }
        ASSERT_TRUE(shown.data()->pop_instance(shown));
    }
}
