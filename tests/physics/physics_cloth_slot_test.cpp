#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/x4_model.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_actor.h"
#include "core/physics/physics_allocator.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_model_services.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "platform/physics/physics_scene.h"
#include "support/mesh_fixture.h"
#include "support/physics_role_fixture.h"

namespace {

// The writer's crate whose one element is the cloth "flag".
ModelFile flag_model() {
    ModelFile file = crate_model();
    file.elements[0].name = "flag";
    return file;
}

// A model resource with the element "flag" owning a physics model of one cloth
// rigit of that name, with the physics services making the elements' cloth records.
class PhysicsClothSlotTest : public PhysicsRoleTest {
protected:
    void SetUp() override {
        PhysicsRoleTest::SetUp();
        record.entry.data = read_model_file(flag_model(), "pole");
        record.entry.flags = kResourceHeaderLoaded;
        owner.create_elements();
        ASSERT_EQ(owner.find_element("flag"), 0);
        add_model("pole", writer_of({role::cloth("flag")}));
        ASSERT_TRUE(build());
    }
    void TearDown() override {
        PhysicsRoleTest::TearDown();
        for (ModelElement& element : owner.elements) owner.release_cloth(element);
    }

    X4MeshCloth*& element_cloth() { return owner.elements[0].lods[0].cloth; }
    X4Mesh& element_mesh() { return owner.default_data()->elements[0].lods[0]; }
    int32_t live_blocks() const { return engine.allocator() ? engine.allocator()->live_blocks() : 0; }

    ScopedInstance<ModelPhysicsServices> installed_services{&physics_model_services()};
    RenderObjectRegistry registry;
    X4ModelData record{"pole", registry};
    Scene game_scene{"room"};
    Model owner{record, game_scene, "pole_1"};
};

TEST_F(PhysicsClothSlotTest, ClothRigitDrawsThroughTheElementAndReleasesItOnce) {
    PhysicsModel* pole = make("pole", &owner);
    ASSERT_NE(pole, nullptr);
    PhysicsActor& slot = pole->slots[0];
    ASSERT_TRUE(slot.is_cloth());
    ASSERT_NE(slot.cloth(), nullptr);
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 1u);

    // The element holds the render data, registered with its mesh, recording the slot's cloth.
    auto* data = dynamic_cast<ClothRenderData*>(element_cloth());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->cloth, slot.cloth());
    EXPECT_TRUE(data->attached());
    ASSERT_EQ(element_mesh().cloth_instances.count(), 1);
    EXPECT_EQ(element_mesh().cloth_instances[0], data);
    // Four cloth vertices and two triangles: room for three times as many.
    EXPECT_EQ(data->render_vertices.count(), 12);
    EXPECT_EQ(data->indices.count(), 6);

    // A step writes the simulated cloth into the element's buffers.
    step(0.05);
    EXPECT_EQ(data->vertex_count, 4u);
    EXPECT_EQ(data->index_count, 6u);
    Matrix4x3 box;
    Vector3 half;
    EXPECT_TRUE(data->get_bounds(box, half));

    ASSERT_TRUE(slot.release(*pole, 0));
    EXPECT_EQ(slot.object, nullptr);
    EXPECT_EQ(element_cloth(), nullptr);
    EXPECT_TRUE(element_mesh().cloth_instances.empty());
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
    EXPECT_EQ(engine.sdk()->get_nb_cloth_meshes(), 0u);
    // Deleted once and detached first: no detach line, no second release.
    for (const std::string& text : log.texts())
        EXPECT_EQ(text.find("Deattach cloth render data"), std::string::npos);
    EXPECT_FALSE(slot.release(*pole, 0));
    EXPECT_TRUE(logged("Can't release physics actor twice"));
}

TEST_F(PhysicsClothSlotTest, APoppedLodStopsItsClothAndAPushedOneStartsItAgainAtRest) {
    ASSERT_NE(make("pole", &owner), nullptr);
    auto* data = dynamic_cast<ClothRenderData*>(element_cloth());
    ASSERT_NE(data, nullptr);
    auto lowest = [&] {
        float y = data->render_vertices[0].position.y;
        for (uint32_t v = 1; v < data->vertex_count; ++v)
            y = std::min(y, data->render_vertices[v].position.y);
        return y;
    };
    auto fall = [&] {
        for (int i = 0; i < 10; ++i) step(0.05);
    };
    const float made = lowest();
    ModelElement& element = owner.elements[0];
    X4ModelDefault& model_data = *owner.default_data();
    auto push = [&] { owner.push_lod(element.lods[0], element, model_data, 0, 0, 0); };
    auto pop = [&] { return owner.pop_lod(0, element.lods[0], element, model_data, 0, true); };

    push();
    fall();
    const float fallen = lowest();
    EXPECT_LT(fallen, made - 0.1f);

    // Hidden: it stays where it was.
    ASSERT_TRUE(pop());
    fall();
    EXPECT_EQ(lowest(), fallen);

    // Shown again: from where it was made, and falling again.
    push();
    EXPECT_EQ(lowest(), made);
    EXPECT_EQ(data->flags & X4MeshCloth::kResetMarks, 0u);
    fall();
    EXPECT_LT(lowest(), made - 0.1f);
    ASSERT_TRUE(pop());
}

// The scene's own caches stay after the first round; every further round gives back all it took.
TEST_F(PhysicsClothSlotTest, ModelReleaseFreesTheClothAndTheElementCanMakeItAgain) {
    int32_t blocks_after_first = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PhysicsModel* pole = make("pole", &owner);
        ASSERT_NE(pole, nullptr);
        ASSERT_NE(dynamic_cast<ClothRenderData*>(element_cloth()), nullptr);
        step(0.05);
        drop(pole);
        EXPECT_EQ(element_cloth(), nullptr);
        EXPECT_TRUE(element_mesh().cloth_instances.empty());
        EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
        if (round == 0)
            blocks_after_first = live_blocks();
        else
            EXPECT_EQ(live_blocks(), blocks_after_first);
    }
    EXPECT_FALSE(logged("Can't create cloth for model [pole_1]: release first"));
}

// The game's scene services: a scene's physics scene is the object its handle names.
class PhysicsSceneServices : public SceneServices {
public:
    PhysicsScene* as_physics_scene(GameObject* physics) override {
        return dynamic_cast<PhysicsScene*>(physics);
    }
};

TEST_F(PhysicsClothSlotTest, ReleasingTheModelReleasesItsClothRenderDataWithTheCloth) {
    PhysicsSceneServices services;
    ScopedInstance<SceneServices> installed{&services};
    game_scene.physics_scene_handle = ObjectHandle(scene.get());
    ASSERT_TRUE(owner.attach_physics());
    ASSERT_NE(owner.physics_model, 0);
    ASSERT_NE(dynamic_cast<ClothRenderData*>(element_cloth()), nullptr);
    step(0.05);

    // The element data goes first, then the physics model with its cloth:
    // the cloth is its owner's to release, so nothing is reported left behind.
    EXPECT_TRUE(owner.release());
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
    EXPECT_TRUE(element_mesh().cloth_instances.empty());
    EXPECT_EQ(owner.physics_model, 0);
    for (const std::string& text : log.texts()) {
        EXPECT_EQ(text.find("Deattach cloth render data"), std::string::npos);
        EXPECT_EQ(text.find("Model lod cloth not deallocated"), std::string::npos);
    }
}

// A cloth record no physics model owns is left behind by the release, and said so.
TEST_F(PhysicsClothSlotTest, ReleasingAModelWithAClothNoPhysicsModelOwnsReportsIt) {
    X4MeshCloth* left = owner.create_cloth(owner.elements[0]);
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(owner.physics_model, 0);

    EXPECT_TRUE(owner.release());
    EXPECT_TRUE(logged("Model lod cloth not deallocated"));
    element_mesh().remove_cloth(left);
    delete left;
}

TEST_F(PhysicsClothSlotTest, ARestoredClothWritesIntoNewRenderDataOfItsElement) {
    PhysicsModel* pole = make("pole", &owner);
    ASSERT_NE(pole, nullptr);
    step(0.05);
    MemoryStream saved;
    ASSERT_GT(engine.save(saved), 4);
    MemoryStream record;
    ASSERT_GT(pole->save(record), 0);

    // The game's load: the old world goes, the physics model comes back from
    // its record without SDK objects, then the SDK state is restored.
    drop(pole);
    ASSERT_EQ(element_cloth(), nullptr);
    PhysicsModel* loaded = engine.model_data().find_or_create("pole")->create_model();
    ASSERT_NE(loaded, nullptr);
    record.set_position(0);
    ASSERT_GT(loaded->load(record), 0);
    ASSERT_TRUE(scene->release());
    ASSERT_TRUE(engine.release());
    saved.set_position(0);
    ASSERT_GT(engine.load(saved), 4);

    ASSERT_NE(loaded->slots[0].cloth(), nullptr);
    auto* data = dynamic_cast<ClothRenderData*>(element_cloth());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->cloth, loaded->slots[0].cloth());
    EXPECT_TRUE(data->attached());
    ASSERT_EQ(element_mesh().cloth_instances.count(), 1);
    EXPECT_EQ(element_mesh().cloth_instances[0], data);
    // The restored cloth's state is there at once, before any step.
    EXPECT_EQ(data->vertex_count, 4u);
    EXPECT_EQ(data->index_count, 6u);

    // This scene's list never held it (a loaded scene record would): released by hand.
    EXPECT_TRUE(loaded->release());
    delete loaded;
    EXPECT_EQ(element_cloth(), nullptr);
    EXPECT_TRUE(element_mesh().cloth_instances.empty());
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
}

// The game's services with render data that counts how many of it are alive.
class CountingClothServices : public PhysicsModelServices {
public:
    struct Counted : ClothRenderData {
        explicit Counted(int32_t& live) : live_(live) { ++live_; }
        ~Counted() override { --live_; }
        int32_t& live_;
    };
    std::unique_ptr<X4MeshCloth> create_cloth_record(X4Mesh& mesh) override {
        auto made = std::make_unique<Counted>(live);
        made->mesh = &mesh;
        return made;
    }
    int32_t live = 0;
};

// Leaving a scene releases the element data, and then the model data its
// popped models no longer use; entering it again reads that data anew. The
// cloth's render data, listed by neither any more, goes with the cloth.
class PhysicsClothReadAgainTest : public PhysicsClothSlotTest {
protected:
    void read_again() {
        owner.release_element_data();
        record.entry.data = read_model_file(flag_model(), "pole");
        EXPECT_TRUE(element_mesh().cloth_instances.empty());
    }
    void expect_all_freed() {
        EXPECT_EQ(counting.live, 0);
        EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
        for (const std::string& text : log.texts())
            EXPECT_EQ(text.find("Deattach cloth render data"), std::string::npos);
    }

    CountingClothServices counting;
    ScopedInstance<ModelPhysicsServices> installed_counting{&counting};
};

TEST_F(PhysicsClothReadAgainTest, RenderDataBuiltWithTheClothIsFreedOnce) {
    PhysicsSceneServices services;
    ScopedInstance<SceneServices> scene_services{&services};
    game_scene.physics_scene_handle = ObjectHandle(scene.get());
    ASSERT_TRUE(owner.attach_physics());
    ASSERT_EQ(counting.live, 1);
    step(0.05);

    read_again();
    owner.remove_physics();
    expect_all_freed();
}

TEST_F(PhysicsClothReadAgainTest, RenderDataMadeForARestoredClothIsFreedOnce) {
    PhysicsModel* pole = make("pole", &owner);
    ASSERT_NE(pole, nullptr);
    MemoryStream saved;
    ASSERT_GT(engine.save(saved), 4);
    MemoryStream stored;
    ASSERT_GT(pole->save(stored), 0);
    drop(pole);
    ASSERT_EQ(counting.live, 0);
    PhysicsModel* loaded = engine.model_data().find_or_create("pole")->create_model();
    ASSERT_NE(loaded, nullptr);
    stored.set_position(0);
    ASSERT_GT(loaded->load(stored), 0);
    ASSERT_TRUE(scene->release());
    ASSERT_TRUE(engine.release());
    saved.set_position(0);
    ASSERT_GT(engine.load(saved), 4);
    ASSERT_EQ(counting.live, 1);

    read_again();
    // This scene's list never held it (a loaded scene record would): released by hand.
    EXPECT_TRUE(loaded->release());
    delete loaded;
    expect_all_freed();
}

TEST_F(PhysicsClothSlotTest, WithoutRenderDataTheClothIsNotCreatedAndTheRecordIsFreed) {
    // The mesh's own plain record carries no receive buffers.
    ScopedInstance<ModelPhysicsServices> plain{nullptr};
    EXPECT_EQ(make("pole", &owner), nullptr);
    EXPECT_TRUE(logged("Can't create cloth: render data NOT created [pole]"));
    EXPECT_TRUE(logged("Can't create physics cloth [flag]"));
    EXPECT_EQ(element_cloth(), nullptr);
    EXPECT_TRUE(element_mesh().cloth_instances.empty());
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
}

TEST_F(PhysicsClothSlotTest, OwnerWithoutTheElementIsRefusedWithTheMapLine) {
    OwnerModel& bare = owner_at("bare", 0, 0, 0);
    EXPECT_EQ(make("pole", &bare), nullptr);
    EXPECT_TRUE(logged("Can't map physics models [pole] cloth [flag] to model [bare]"));
    EXPECT_EQ(element_cloth(), nullptr);
}

}  // namespace
