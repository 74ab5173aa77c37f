#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/particle_emitter.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "effect_package/effect_package.h"
#include "support/image_fixtures.h"
#include "support/texture_handler_fixture.h"

// The game's side of particle visibility, set by the test: the 3D-view flag,
// the current camera, what its view volume meets (every sphere asked about
// is recorded) and the particle the screen sprite hides.
class ParticleViewServices : public ParticleServices {
public:
    bool view_3d() override { return three_d; }
    bool camera_position(Vector3& out) override {
        if (!has_camera) return false;
        out = camera;
        return true;
    }
    bool camera_sees(const IntersectionOBBox& /*box*/) override { return box_seen; }
    bool camera_sees(const Vector3& centre, float radius) override {
        spheres.push_back(radius);
        return sees_sphere ? sees_sphere(centre, radius) : true;
    }
    bool hidden_by_screen(const Particle& particle) override { return &particle == hidden; }

    bool three_d = true;
    bool has_camera = true;
    Vector3 camera = {0.0f, 0.0f, 0.0f};
    bool box_seen = true;
    std::function<bool(const Vector3&, float)> sees_sphere;
    const Particle* hidden = nullptr;
    std::vector<float> spheres;
};

// A point as the emitters leave it for drawing.
inline ParticlePoint drawn_point(const Vector3& at, bool visible, float width = 0.5f, float height = 0.5f) {
    ParticlePoint point;
    point.visible = visible ? 1 : 0;
    point.world_position_copy = at;
    point.width = width;
    point.height = height;
    point.u_size = 1.0f;
    point.v_size = 1.0f;
    for (float& channel : point.color) channel = 1.0f;
    return point;
}

// Particles of effects in a package the test fills, on an in-memory device
// with a render core, the particle reader (and so the particle render
// context) and the visibility services installed. Effect "fire" has two
// layers with render keys 10 and 20, "source" one layer whose material
// takes its particle's source texture; the texture "smoke" exists. The
// first layer of "fire" stores the render values 5, 2 and 6.
class ParticleRenderTest : public TextureHandlerTest {
protected:
    static constexpr int32_t kFirstKey = 10;
    static constexpr int32_t kSecondKey = 20;

    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        // The batch makes its buffer on the cache's device.
        core_->state_cache().set_device(gfx_device());

        EffectFile fire = smoke_effect();
        fire.name = "fire";
        fire.layers.push_back(fire.layers[0]);
        fire.layers[0].set_i32(28264, kFirstKey);
        fire.layers[1].set_i32(28264, kSecondKey);
        fire.layers[0].render_values = {{5, 2, 6}};
        add(".effect", "fire", effect_file_bytes(fire));
        EffectFile source = smoke_effect();
        source.name = "source";
        source.layers[0].material.slots[0].name = "$source$";
        add(".effect", "source", effect_file_bytes(source));
        add_texture(".png", "smoke", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
        ASSERT_TRUE(build());
    }
    void TearDown() override {
        // Particles a test marked pushed by hand are only unmarked.
        for (std::unique_ptr<Particle>& particle : particles_) {
            if (particle->pushed() && !particle->data()->pop_instance(*particle)) particle->set_pushed(false);
        }
        particles_.clear();
        core_->particle_data().clear();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    RenderCore& core() { return *core_; }
    RenderObjectRegistry& registry() { return core_->registry(); }
    X4ParticleData& record(const char* name = "fire") {
        X4ParticleData& made = *core_->particle_data().find_or_create(name);
        if (!made.entry.has(kResourceHeaderLoaded) && !made.entry.has(kResourceUnavailable))
            made.load_header();
        return made;
    }

    // A shown, placed particle of the effect at the position, owned by the
    // test, with one enabled emitter per layer holding these points.
    Particle& particle(const char* name, const Vector3& at = {0.0f, 0.0f, 0.0f}, const char* effect = "fire",
                       const std::vector<ParticlePoint>& points = {}) {
        X4ParticleData& data = record(effect);
        particles_.push_back(std::make_unique<Particle>(data, &scene, name));
        Particle& made = *particles_.back();
        made.flags = Particle::kShown | Particle::kPlaced;
        made.world.position = at;
        made.emitters.clear();
        const ParticleDataBlock* block = made.block();
        for (int32_t j = 0; block && j < block->layers.count(); ++j) {
            auto emitter = std::make_unique<ParticleEmitter>();
            emitter->owner = &made;
            emitter->layer = j;
            emitter->flags = ParticleEmitter::kEnabled;
            for (const ParticlePoint& point : points) emitter->points.append(point);
            made.emitters.push_back(std::move(emitter));
        }
        return made;
    }

    ParticleViewServices services;
    Scene scene{"room"};

private:
    ScopedInstance<ParticleDataReader> installed_reader_{&particle_data_reader()};
    ScopedInstance<ParticleServices> installed_services_{&services};
    std::unique_ptr<RenderCore> core_;
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::vector<std::unique_ptr<Particle>> particles_;
};
