/*
 * Registers models and particles with a PvsSystem and checks which area each of their parts is
 * bound to. The fixture builds one area with a box around the origin, so a box placed at x 0 or 3
 * meets it and one placed at x 40 does not. Each binding test registers an object, reads the areas
 * of its parts, moves a box or changes the level of detail, and reads the areas again after
 * refresh_object. The last test leaves the areas alone and follows a door model's animation
 * through a portal.
 */
#include "core/model/model_pvs.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/particle.h"
#include "core/scene/pvs_system.h"
#include "support/animation_doubles.h"
#include "support/test_objects.h"

namespace {

// An unrotated, unscaled pose, so the tests place boxes by position alone.
Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// A model without a resource whose elements' LOD boxes the test places.
class BoxedModel : public Model {
public:
    BoxedModel(const char* name, int32_t element_count) : Model(name) {
        EXPECT_TRUE(elements.resize_exact(element_count));
        for (int32_t i = 0; i < element_count; ++i) {
            // The element is constructed in place in the array slot, and the reference then fills
            // in what ties it to this model: the back pointer and its own index.
            ModelElement& element = *new (&elements[i]) ModelElement();
            element.model = this;
            element.index = i;
        }
    }
    // Moves the box of a single level of detail, so the levels of one element can lie in different
    // places.
    void place_lod(int32_t element, int32_t lod, float x) {
        elements[element].lods[lod].box.set(placed_at(x, 0, 0), Vector3{1, 1, 1});
    }
};

// A particle that does nothing but stand in the scene.
class StillParticle : public Particle {
public:
    explicit StillParticle(const char* name) : Particle(name) {}
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(); }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream&) override { return 0; }
    int32_t load(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool simulate(const CurrentTime&, uint32_t) override { return true; }
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }
};

class MovingAnimation : public FakeModelAnimation {
public:
    bool is_playing() const override { return playing; }
    bool playing = false;
};

class ModelPvsTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        install_model_pvs_parts();
        // The area is given the address of pvs, a member of the fixture, and is itself owned by
        // the system's list.
        pvs.areas.push_back(std::make_unique<PvsArea>(&pvs));
        IntersectionOBBox room;
        room.set(placed_at(0, 0, 0), Vector3{5, 5, 5});
        pvs.areas[0]->volumes = {room};
    }
    void TearDown() override {
        // The PvsObjectParts instance is global, so it is cleared here and does not carry over
        // into the next test.
        PvsObjectParts::set_instance(nullptr);
        ObjectRepositoryFixture::TearDown();
    }

    PvsSystem pvs;
};

TEST_F(ModelPvsTest, ModelElementsArePartsBoundByTheirCurrentLevelOfDetail) {
    BoxedModel crate("crate", 2);
    for (int32_t lod = 0; lod < ModelElement::kLodCount; ++lod) {
        crate.place_lod(0, lod, 0);
        crate.place_lod(1, lod, 40);
    }
    // Element 1 now has level 2 at x 3, inside the room, and its other levels at x 40. Its part is
    // unbound at first because level 2 is not its current one.
    crate.place_lod(1, 2, 3);
    ASSERT_TRUE(pvs.register_object(crate));
    EXPECT_EQ(crate.pvs_index, 0);
    ASSERT_EQ(pvs.objects[0]->parts.size(), 2u);
    EXPECT_EQ(pvs.objects[0]->parts[0].areas, std::vector<int32_t>{0});
    EXPECT_TRUE(pvs.objects[0]->parts[1].areas.empty());

    // Nothing moves here: only the choice of level changes, and refresh_object has to take the box
    // of level 2 instead.
    crate.elements[1].current_lod = 2;
    pvs.refresh_object(crate.pvs_index, false);
    EXPECT_EQ(pvs.objects[0]->parts[1].areas, std::vector<int32_t>{0});

    pvs.unregister_object(crate);
    EXPECT_EQ(crate.pvs_index, -1);
}

TEST_F(ModelPvsTest, ParticlesRegisterAndOtherKindsAreRefused) {
    StillParticle smoke("smoke");
    ASSERT_TRUE(pvs.register_object(smoke));
    EXPECT_EQ(smoke.pvs_index, 0);
    // Reports the model kind without being a Model, so a check of the reported kind alone would
    // accept it.
    TestObject stand_in("stand_in", kObjectModel);
    EXPECT_FALSE(pvs.register_object(stand_in));
    EXPECT_TRUE(log.contains("Invalid object type for PVS: [model(stand_in)]"));
    pvs.unregister_object(smoke);
    EXPECT_EQ(smoke.pvs_index, -1);
}

TEST_F(ModelPvsTest, ParticleLayersArePartsBoundByTheirEmittersBoxes) {
    StillParticle smoke("smoke");
    // One emitter inside the room and one far outside it, so the two parts must come out with
    // different areas.
    for (float x : {0.0f, 40.0f}) {
        smoke.emitters.push_back(std::make_unique<ParticleEmitter>());
        smoke.emitters.back()->box.set(placed_at(x, 0, 0), Vector3{1, 1, 1});
    }
    ASSERT_TRUE(pvs.register_object(smoke));
    ASSERT_EQ(pvs.objects[0]->parts.size(), 2u);
    EXPECT_EQ(pvs.objects[0]->parts[0].areas, std::vector<int32_t>{0});
    EXPECT_TRUE(pvs.objects[0]->parts[1].areas.empty());

    // The box changes on the emitter itself, and the registered part follows with the refresh.
    smoke.emitters[1]->box.set(placed_at(3, 0, 0), Vector3{1, 1, 1});
    pvs.refresh_object(smoke.pvs_index, false);
    EXPECT_EQ(pvs.objects[0]->parts[1].areas, std::vector<int32_t>{0});
    pvs.unregister_object(smoke);
}

TEST_F(ModelPvsTest, DoorPortalFollowsTheModelsAnimation) {
    BoxedModel door("door", 1);
    auto animation = std::make_unique<MovingAnimation>();
    // Taken before the move: the door owns the animation afterwards, and the test still needs to
    // switch playing on.
    MovingAnimation& moving = *animation;
    door.animator = std::move(animation);
    pvs.portals.push_back(std::make_unique<PvsPortal>(&pvs));
    // The portal finds its door by name, so this text has to equal the name given to the model
    // above.
    pvs.portals[0]->door.name.assign("door");
    ASSERT_TRUE(pvs.register_object(door));
    EXPECT_FALSE(pvs.is_portal_open(0));
    moving.playing = true;
    EXPECT_TRUE(pvs.is_portal_open(0));
}

}  // namespace
