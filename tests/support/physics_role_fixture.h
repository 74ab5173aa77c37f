#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_settings.h"
#include "core/physics/physics_surface.h"
#include "physics_package/physics_model_writer.h"
#include "platform/physics/physics_scene.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/test_objects.h"

// Rigits of the roles a physics model checks, as its ".fh4" gives them.
namespace role {

constexpr uint32_t kStatic = 0x1;
constexpr uint32_t kController = 0x4;
constexpr uint32_t kModelLink = 0x10;
constexpr uint32_t kLockPathfind = 0x40;
constexpr uint32_t kOverwritePathfind = 0x80;
constexpr uint32_t kCloth = 0x100;

// A box of the half sizes with its frame at (x, y, z) of its parent.
inline PhysicsRigitFixture box(const std::string& name, float hx, float hy, float hz, float x = 0,
                               float y = 0, float z = 0, uint32_t flags = 0, int32_t group = 4,
                               float mass = 1.0f) {
    PhysicsRigitFixture r;
    r.type = 0;
    r.name = name;
    r.flags = flags;
    r.group = group;
    r.mass = mass;
    r.kind_fields = {hx, hy, hz};
    r.rigit2parent[9] = x;
    r.rigit2parent[10] = y;
    r.rigit2parent[11] = z;
    r.parent2rigit[9] = -x;
    r.parent2rigit[10] = -y;
    r.parent2rigit[11] = -z;
    return r;
}

// A capsule character controller of the group (2 main character, 3 NPC).
inline PhysicsRigitFixture controller(const std::string& name, int32_t group = 2, float height = 1.0f,
                                      float radius = 0.3f) {
    PhysicsRigitFixture r;
    r.type = 1;
    r.name = name;
    r.flags = kController;
    r.group = group;
    r.mass = 1.0f;
    r.kind_fields = {height, radius};
    return r;
}

// A dynamic "modelLink" box: the owner follows it.
inline PhysicsRigitFixture master(const std::string& name) {
    return box(name, 0.5f, 0.5f, 0.5f, 0, 0, 0, kModelLink);
}

// A static "modelLink" box: it follows the owner.
inline PhysicsRigitFixture slave(const std::string& name, float x = 0) {
    return box(name, 0.5f, 0.5f, 0.5f, x, 0, 0, kStatic | kModelLink, 0, 0.0f);
}

// A box hanging on the owner's bone; static ones follow the bone.
inline PhysicsRigitFixture bone_part(const std::string& name, const std::string& bone, bool is_static,
                                     float mass = 0.0f) {
    PhysicsRigitFixture r = box(name, 0.1f, 0.1f, 0.1f, 0, 0, 0, is_static ? kStatic : 0, is_static ? 0 : 4,
                                is_static ? mass : 1.0f);
    r.bone = bone;
    return r;
}

// A 2 × 2 cloth; the owner model needs an element of its name.
inline PhysicsRigitFixture cloth(const std::string& name) {
    PhysicsRigitFixture r;
    r.type = 5;
    r.name = name;
    r.flags = kCloth;
    r.group = 0;
    r.cloth_vertices = {{0, 0, 0, {0, 0, 0, 0}, 0},
                        {1, 0, 0, {0, 0, 0, 0}, 0},
                        {0, 0, 1, {0, 0, 0, 0}, 0},
                        {1, 0, 1, {0, 0, 0, 0}, 0}};
    r.cloth_triangles = {{0, 2, 1}, {1, 2, 3}};
    return r;
}

// A static floor box of group 0, its top at height 0.
inline PhysicsRigitFixture floor(float half = 20.0f) {
    return box("floor", half, 0.5f, half, 0, -0.5f, 0, kStatic, 0, 0.0f);
}

}  // namespace role

// A model without resource standing as the owner of physics models.
class OwnerModel : public Model {
public:
    explicit OwnerModel(const char* name) : Model(name) {}
};

// A real SDK with a physics scene (created, not pushed) of the game scene
// "room" at the origin, the physics
// model repository, and the models' files in the package database.
class PhysicsRoleTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        saved_settings_ = physics_settings();
        room.world = std::make_unique<Matrix4x3>(Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
        scene = std::make_unique<PhysicsScene>("yard", ObjectHandle(&room));
        ASSERT_TRUE(scene->create());
    }
    void TearDown() override {
        for (PhysicsModel* model : made_) scene->release_model(model);
        made_.clear();
        owners_.clear();
        scene->release();
        scene.reset();
        engine.model_data().clear();
        engine.release();
        physics_settings() = saved_settings_;
        ResourceContentTest::TearDown();
    }

    // The files of the model; call build() once all are added.
    void add_model(const std::string& name, const PhysicsModelWriter& model) {
        add(".fh4", name, model.header());
        add(".fx4", name, model.data());
    }
    static PhysicsModelWriter writer_of(const std::vector<PhysicsRigitFixture>& rigits) {
        PhysicsModelWriter w;
        w.rigits = rigits;
        return w;
    }

    // An owner model at the position, kept for the test.
    OwnerModel& owner_at(const char* name, float x, float y, float z) {
        owners_.push_back(std::make_unique<OwnerModel>(name));
        OwnerModel& made = *owners_.back();
        made.world_matrix.position = {x, y, z};
        return made;
    }

    // The model made for the owner (the scene's own without one); released at the end.
    PhysicsModel* make(const char* name, GameObject* owner = nullptr) {
        PhysicsModel* made = owner ? scene->create_model_for(name, *owner) : scene->create_model(name);
        if (made) made_.push_back(made);
        return made;
    }
    // Releases it now rather than at the end.
    void drop(PhysicsModel* model) {
        for (size_t i = 0; i < made_.size(); ++i) {
            if (made_[i] == model) made_.erase(made_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        scene->release_model(model);
    }

    uint32_t actor_count() { return scene->sdk_scene()->get_nb_actors(); }

    // One game step of the scene.
    void step(double seconds = 0.02) {
        scene->simulate(CurrentTime(seconds));
        scene->fetch_results();
    }

    bool logged(const std::string& line) const {
        for (const std::string& text : log.texts()) {
            if (text == line) return true;
        }
        return false;
    }

    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    ScopedInstance<SurfaceDataManager> installed_surfaces{&engine.surfaces()};
    ScopedInstance<PhysicsModelDataManager> installed_models{&engine.model_data()};
    // The game scene the physics scene belongs to.
    TestObject room{"room", kObjectScene};
    std::unique_ptr<PhysicsScene> scene;

private:
    PhysicsSettings saved_settings_;
    std::vector<PhysicsModel*> made_;
    std::vector<std::unique_ptr<OwnerModel>> owners_;
};
