/*
 * Builds a crate resource in a test package and makes models from it in one scene, with real
 * lights and particles but a fake animator. Set-up makes the device and the render core, installs
 * the core and the services, writes the package and fills two particle records with the same smoke
 * data. A test then calls create() for a model, or placed() for one that is also set up at a pose.
 * The fixture owns these models and destroys them before the core whose records they were made
 * from.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "effect_package/effect_package.h"
#include "model_package/model_package.h"
#include "support/animation_doubles.h"
#include "support/image_fixtures.h"
#include "support/light_records.h"
#include "support/texture_handler_fixture.h"

// Header only: the support library does not link the model code.

// The smoke effect's data read into the render core's effect of the name.
inline void load_smoke_effect(RenderCore& core, const char* name) {
    X4ParticleData* data = core.particle_data().find_or_create(name);
    MemoryStream stream;
    const std::string bytes = effect_file_bytes(smoke_effect());
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position behind the last byte, so the reader needs it back at the start.
    stream.set_position(0);
    std::unique_ptr<ParticleDataBlock> block;
    // A failed assertion leaves only this function: the record keeps its old data and flags, and
    // the caller carries on.
    ASSERT_GT(read_particle_data(stream, name, block), 0);
    data->entry.data = std::move(block);
    // The block was put in by hand and not by the record's own loading, so the flag is set by hand
    // too. The assignment replaces whatever flags were there.
    data->entry.flags = kResourceHeaderLoaded;
}

// The render core's model of the name, its header loaded.
inline X4ModelData& model_record_with_header(RenderCore& core, const std::string& name) {
    X4ModelData& made = *core.model_data().find_or_create(name.c_str());
    made.load_header();
    return made;
}

// Real particles made in the scene, as the game makes them.
class ParticleSceneServices : public SceneServices {
public:
    GameObject* new_particle(Scene& scene, X4ParticleData& record, const char* instance) override {
        return ::create_particle(record, &scene, instance, false);
    }
    bool setup_particle(GameObject& particle, const Matrix4x3& placement, const Vector3& scale) override {
        Particle& made = static_cast<Particle&>(particle);
        // The scale is given before setup() runs, and also recorded, so a test can check what the
        // scene asked for even when setup() fails.
        made.set_scale(scale);
        scales.push_back(scale);
        return made.setup(placement, false);
    }
    uint32_t particle_flags(GameObject& particle) override { return static_cast<Particle&>(particle).flags; }
    Particle* as_particle(GameObject* object) override {
        // The type is checked before the cast, so null and objects of other types both give null.
        // The two methods above cast unchecked and must be given a particle.
        return object && object->get_type() == kObjectParticle ? static_cast<Particle*>(object) : nullptr;
    }
    GameObject* particle_object(Particle* particle) override { return particle; }

    std::vector<Vector3> scales;
};

// A scene whose physics scene is a token the physics double receives back.
class PhysicalScene : public Scene {
public:
    PhysicalScene() : Scene("room") {}
    PhysicsScene* physics_scene() override {
        // The address serves only as a non-null identity to compare. No PhysicsScene lives there,
        // so nothing may read through it.
        return with_physics ? reinterpret_cast<PhysicsScene*>(&token) : nullptr;
    }
    bool with_physics = false;

private:
    int32_t token = 0;
};

// The crate with a light "lamp" on the resource's own bone, a particle
// "smoke" and a particle "bg_glow", models made in a scene with real lights
// and particles.
class CrateSceneTest : public TextureHandlerTest {
protected:
    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        // The core must exist before its pointer can be installed, which is why the installers are
        // optionals filled here and not plain members.
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        installed_light_sets_.emplace(&light_sets);
        installed_scene_services_.emplace(&scene_services_);
        add_model("crate", crate_with_attachments());
        // The pixel data is 4 * 4 * 3 = 48 bytes, three for each pixel, all of the same value.
        add_texture(".png", "crate", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
        ASSERT_TRUE(build());
        load_effect("smoke");
        load_effect("glow");
    }
    void TearDown() override {
        // The models go first, while the scene, the services and the records they were made from
        // still exist. The core's records are then cleared while it is still installed, and it is
        // uninstalled before it is destroyed, so the installed pointer never dangles.
        models_.clear();
        scene.particles.free();
        installed_scene_services_.reset();
        installed_light_sets_.reset();
        core_->model_data().clear();
        core_->particle_data().clear();
        core_->light_data().clear();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    static ModelFile crate_with_attachments() {
        ModelFile file = crate_model();
        LightRecordFields lamp;
        lamp.name = "lamp";
        lamp.bone = "crate";
        lamp.bone_matrix[9] = 0.5f;
        file.lights = {LightRecordWriter::write(lamp)};
        ModelFileParticle smoke;
        smoke.name = "smoke";
        smoke.particle = "smoke";
        smoke.bone = "crate";
        smoke.local = model_file_translation(0, 1, 0);
        smoke.size = {{2.0f, 3.0f, 4.0f}};
        // This particle names no bone, placement or size, so it keeps the defaults of
        // ModelFileParticle, unlike the smoke above.
        ModelFileParticle glow;
        glow.name = "bg_glow";
        glow.particle = "glow";
        file.particles = {smoke, glow};
        return file;
    }

    void add_model(const std::string& name, const ModelFile& file) {
        add(".mh4", name, model_header_bytes(file));
        add(".mx4", name, model_data_bytes(file));
    }
    void load_effect(const char* name) { load_smoke_effect(*core_, name); }
    X4ModelData& record(const std::string& name) { return model_record_with_header(*core_, name); }
    Model* create(const char* name, const char* resource = "crate") {
        Model* made = create_model(record(resource), scene, name, false);
        // The fixture takes ownership, so the returned pointer is good until TearDown and must not
        // be deleted by the test. A failed creation stores nothing and returns null.
        if (made) models_.emplace_back(made);
        return made;
    }
    Model* placed(const char* name, const char* resource = "crate", const Matrix4x3& pose = kIdentityPose) {
        Model* made = create(name, resource);
        // The && keeps setup() from being called on null. The failure is only recorded, so a
        // caller may still get null or a model that was not set up.
        EXPECT_TRUE(made && made->setup(pose, 0));
        return made;
    }
    int32_t handle_of(const GameObject* object) { return static_cast<int32_t>(ObjectHandle(object).value); }
    int32_t count_lines(const std::string& text) {
        int32_t n = 0;
        // Lines are counted, not occurrences: a line holding the text twice adds one, and an empty
        // text matches every line.
        for (const std::string& line : log.texts())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    // Scene members are found through their handles.
    ObjectRepository repository;
    // Declared before the scene, so the repository is installed when the scene is built and
    // outlasts it, as members are destroyed in reverse order.
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    FakeAnimationServices animation;
    PhysicalScene scene;
    LightSetLibrary light_sets;
    ParticleSceneServices scene_services_;
    std::unique_ptr<RenderCore> core_;

private:
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::optional<ScopedInstance<LightSetLibrary>> installed_light_sets_;
    std::optional<ScopedInstance<SceneServices>> installed_scene_services_;
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
    std::vector<std::unique_ptr<Model>> models_;
};
