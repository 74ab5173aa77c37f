/*
 * Builds rigits of the different kinds, turns them into SDK actors, character controllers and
 * cloths, and compares the result with numbers worked out by hand. A shared fixture supplies two
 * named surfaces, a live scene and a link to a model object, and it cuts off the log after set-up
 * so that tests can compare exact lines. The tests cover collision groups, materials, scaling,
 * poses and refusals, and a few step the scene to see bodies rest and cloth fall. Because several
 * count what is left in the SDK, what a case creates is released within it. Render and physics
 * settings are shared state, saved and put back around each test.
 */
#include "core/physics/physics_rigit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_settings.h"
#include "core/physics/physics_surface.h"
#include "core/render/frame/render_core_settings.h"
#include "physics_package/physics_surface_writer.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/log_capture.h"
#include "support/physics_rigit_fixture.h"
#include "support/resource_content.h"
#include "support/test_objects.h"

namespace physics_rigit_test {

namespace phys = platform::phys;

namespace {

// Rebuilds the expected log line. Number 0x1A at (5, 0.7, 1) gives "[0000001A] ... at
// (5.00,0.70,1.00)", so positions are compared to two decimals. Text beyond 159 characters would
// be cut.
std::string controller_line(const char* verb, uint32_t number, const char* owner, const Vector3& at) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s controller [%08X] for [%s] at (%.2f,%.2f,%.2f)", verb, number,
                  owner, at.x, at.y, at.z);
    return text;
}

// A scene of its own over a real SDK, with the surfaces "wood" and "stone"
// in the package database, a repository and a log.
class PhysicsRigitTest : public ResourceContentTest {
protected:
    // The surface files have to be added before build(), and the build must be done before the
    // scene is created and the tests ask it for surfaces by name.
    void SetUp() override {
        ResourceContentTest::SetUp();
        for (const char* surface : {"wood", "stone"}) {
            PhysicsSurfaceFixture f;
            f.name = surface;
            add(".mat", surface, physics_surface_file(f));
        }
        ASSERT_TRUE(build());
        // Taken before a test can change them; the tear-down writes them back.
        saved_render_ = render_settings();
        saved_physics_ = physics_settings();
        scene = std::make_unique<PhysicsScene>("yard");
        ASSERT_TRUE(scene->create());
        model = std::make_unique<TestObject>("crate model");
        // The handle with 3 in the top byte: tests compare the whole number, so losing those bits
        // on the way to an actor or shape shows up.
        link = ObjectHandle(model.get()).index_value() | (3u << 24);
        // Last step on purpose, so that lines logged by the set-up itself are not counted.
        first_log_line_ = log.texts().size();
    }
    // The scene is released before the engine that owns its SDK, and the settings are put back
    // even when the test changed them halfway.
    void TearDown() override {
        scene->release();
        scene.reset();
        engine.release();
        render_settings() = saved_render_;
        physics_settings() = saved_physics_;
        ResourceContentTest::TearDown();
    }

    // Whole seconds through the scene's stepping, each piece fetched.
    void run(double seconds) {
        // The step is 0.02 and each is fetched before the next, so run(0.1) makes about five.
        // Cloth render data is read by the tests after such a fetch.
        for (double t = 0.0; t < seconds; t += 0.02) {
            scene->simulate(CurrentTime(0.02));
            scene->fetch_results();
        }
    }

    // What was logged since the set-up.
    std::vector<std::string> logged() const {
        const std::vector<std::string> texts = log.texts();
        return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(first_log_line_),
                                        texts.end());
    }
    size_t count_logged(const std::string& text) const {
        size_t n = 0;
        // The whole line has to match, blanks at the start included; the comparison adds 1 or 0.
        for (const std::string& line : logged()) n += line == text;
        return n;
    }

    uint16_t material_of(const char* surface) {
        SceneSurface* entry = scene->surfaces().find(surface);
        EXPECT_NE(entry, nullptr) << surface;
        // A missing surface fails the test but does not stop it; 0xFFFF then stands in for the
        // index.
        return entry ? entry->material_index : 0xFFFF;
    }

    // A wrong count is reported and the first shape is returned all the same, so the actor must
    // have at least one.
    phys::Shape& only_shape(phys::Actor& actor) {
        EXPECT_EQ(actor.get_nb_shapes(), 1u);
        return *actor.get_shapes()[0];
    }

    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    // Comes after the engine because it points into it; it is therefore also taken out before the
    // engine is destroyed.
    ScopedInstance<SurfaceDataManager> installed_surfaces{&engine.surfaces()};
    std::unique_ptr<PhysicsScene> scene;
    std::unique_ptr<TestObject> model;
    uint32_t link = 0;

private:
    // Index into the log, not a count of lines that matter.
    size_t first_log_line_ = 0;
    RenderSettings saved_render_;
    PhysicsSettings saved_physics_;
};

TEST_F(PhysicsRigitTest, EffectiveGroupDecidesTheActorsGroupOrRefusesIt) {
    struct Case {
        int32_t type;
        int32_t stored;
        int32_t group;  // -1: refused
    };
    // Only a mesh stored as static is moved to another group, the one for static meshes; a box
    // stored as static keeps its group. 8 and -1 are refused for meshes and for boxes, and -1 for
    // a capsule as well.
    const Case cases[] = {
        {kRigitTypeMesh, kGroupStatic, kGroupStaticMesh},
        {kRigitTypeMesh, kGroupNpc, kGroupNpc},
        {kRigitTypeBox, kGroupStatic, kGroupStatic},
        {kRigitTypeBox, kGroupStaticMesh, kGroupStaticMesh},
        {kRigitTypeBox, 8, -1},
        {kRigitTypeBox, -1, -1},
        {kRigitTypeMesh, 8, -1},
        {kRigitTypeCapsule, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rigit_type_name(c.type)) + " stored in " + std::to_string(c.stored));
        std::unique_ptr<X4PhysicsRigit> made;
        if (c.type == kRigitTypeMesh) {
            made = floor_rigit("piece", 1.0f, 0.0f, c.stored);
        } else if (c.type == kRigitTypeBox) {
            made = box_rigit("piece", {0.5f, 0.5f, 0.5f}, c.stored);
        } else {
            auto capsule = rigit<X4PhysicsRigit_CAPSULE>("piece", c.stored);
            capsule->radius = 0.3f;
            capsule->height = 1.0f;
            made = std::move(capsule);
        }
        // The refused cases share the name "piece" and so the same line. Taking the count
        // beforehand makes each case prove that it logged one more.
        const size_t refusals = count_logged("Physic rigit [piece] has INVALID collision group");
        phys::Actor* actor = made->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "crate");
        if (c.group < 0) {
            EXPECT_EQ(actor, nullptr);
            EXPECT_EQ(count_logged("Physic rigit [piece] has INVALID collision group"), refusals + 1);
            // A refused rigit made no actor, so there is nothing to release.
            continue;
        }
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->get_group(), c.group);
        // The shape must agree with its actor, since both carry a group of their own.
        EXPECT_EQ(only_shape(*actor).get_group(), c.group);
        release_physics_actor(actor, scene.get());
    }
}

TEST_F(PhysicsRigitTest, ShapesCarryTheRigitsSurfaceNameAndLink) {
    auto box = box_rigit("lid", {0.5f, 0.5f, 0.5f});
    add_materials(*box, {"stone"});
    phys::Actor* actor = box->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "crate");
    ASSERT_NE(actor, nullptr);
    phys::Shape& shape = only_shape(*actor);
    EXPECT_EQ(shape.get_material(), material_of("stone"));
    // The shape is named after the rigit, while the actor below takes its name from the linked
    // object; the "crate" passed in appears in neither.
    EXPECT_STREQ(shape.get_name(), "lid");
    EXPECT_EQ(shape.get_user_data(), link);
    EXPECT_EQ(actor->get_user_data(), link);
    // The actor is named after the object its link designates.
    EXPECT_STREQ(actor->get_name(), "crate model");
    // An ordinary box with one surface needs neither triangle indices nor protection from rays.
    EXPECT_EQ(shape.get_flags() & (phys::NX_SF_FEATURE_INDICES | phys::NX_SF_DISABLE_RAYCASTING), 0u);

    // A trigger rigit's shape reports entering and leaving and is not hit by rays.
    auto trigger = box_rigit("door sensor", {0.5f, 0.5f, 0.5f});
    trigger->flags = kRigitTrigger;
    add_materials(*trigger, {"stone"});
    phys::Actor* sensor = trigger->create_actor(link, *scene, placed(3, 0, 0), kUnitScale, "crate");
    ASSERT_NE(sensor, nullptr);
    // The mask asks for the three bits together and ignores whatever other flags the shape has.
    EXPECT_EQ(only_shape(*sensor).get_flags() & 0x43u, 0x43u);
}

TEST_F(PhysicsRigitTest, RigitWithoutMaterialsTakesTheDefaultSurfaceOncePerShape) {
    const std::string line =
        " Required physics material assign for rigit [default] in element [plank] for physics model [crate]. "
        "Now assigned 'default' physics material";
    // No materials are added, which is what forces the default surface.
    auto plank = box_rigit("plank", {1.0f, 0.1f, 0.2f});
    phys::Actor* first = plank->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "crate");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count_logged(line), 1u);
    phys::Actor* second = plank->create_actor(link, *scene, placed(0, 2, 0), kUnitScale, "crate");
    ASSERT_NE(second, nullptr);
    // The warning comes again for the second actor of the same rigit: it belongs to the building
    // of a shape and is not remembered by the rigit.
    EXPECT_EQ(count_logged(line), 2u);
    EXPECT_EQ(only_shape(*first).get_material(), material_of("default"));
}

TEST_F(PhysicsRigitTest, OnlyMeshesOfTwoOrMoreSurfacesGetMaterialsPerTriangle) {
    struct Case {
        std::vector<const char*> surfaces;
        int32_t slot0;
        int32_t slot1;
        std::vector<const char*> expected;  // per triangle; empty: none
    };
    // The slots belong to the floor's two triangles and index the surface list. With one surface
    // no table is cooked; 5 and -1 both fall back to index 0, "wood".
    const Case cases[] = {
        {{"wood"}, 0, 0, {}},
        {{"wood", "stone"}, 0, 1, {"wood", "stone"}},
        {{"wood", "stone"}, 1, 1, {"stone", "stone"}},
        // A slot outside the list counts as the first.
        {{"wood", "stone"}, 5, -1, {"wood", "wood"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.surfaces.size()) + " surfaces, slots " + std::to_string(c.slot0) + " " +
                     std::to_string(c.slot1));
        auto mesh = floor_rigit("floor", 2.0f, 0.0f, kGroupStatic, c.slot0, c.slot1);
        add_materials(*mesh, c.surfaces);
        phys::Actor* actor = mesh->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "yard");
        ASSERT_NE(actor, nullptr);
        phys::Shape& shape = only_shape(*actor);
        phys::TriangleMesh* cooked = shape.get_triangle_mesh();
        ASSERT_NE(cooked, nullptr);
        // The shape as a whole takes the first surface, even where both triangles use the second.
        EXPECT_EQ(shape.get_material(), material_of(c.surfaces[0]));
        EXPECT_EQ((shape.get_flags() & phys::NX_SF_FEATURE_INDICES) != 0, !c.expected.empty());
        for (uint32_t t = 0; t < 2; ++t) {
            // Without a table the cooked mesh answers 0 for each triangle, which here means no
            // material of its own.
            const uint16_t expected = c.expected.empty() ? 0 : material_of(c.expected[t]);
            EXPECT_EQ(cooked->get_triangle_material(t), expected) << "triangle " << t;
        }
        // Has to happen in each case, otherwise the mesh count at the end would not be zero.
        release_physics_actor(actor, scene.get());
    }
    // Each actor's mesh went with it.
    EXPECT_EQ(engine.sdk()->get_nb_triangle_meshes(), 0u);
}

TEST_F(PhysicsRigitTest, ScaleSizesShapesAndLiftsScaledMeshes) {
    // Set to a value well above the 0.05 tolerance of the checks, so a missing or extra lift
    // cannot hide in it.
    render_settings().core.shadow_offset = 0.25f;
    struct Case {
        Vector3 scale;
        Vector3 box_half;      // box of half sizes (1, 0.5, 2)
        float capsule_radius;  // capsule of radius 0.5, height 2
        float capsule_height;
        float floor_top;  // the floor square at height 1
    };
    // Second row: the box gives 1 × 2, 0.5 × 3 and 2 × 0.5. The capsule radius is 0.5 × 0.5 =
    // 0.25, taking the smallest factor, and its height 2 × 3 = 6. The floor goes to 1 × 3 + 0.25 =
    // 3.25. At scale 1 the floor stays at 1, without the offset.
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 2.0f}, 0.5f, 2.0f, 1.0f},
        {{2.0f, 3.0f, 0.5f}, {2.0f, 1.5f, 1.0f}, 0.25f, 6.0f, 3.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale.x) + " " + std::to_string(c.scale.y) + " " +
                     std::to_string(c.scale.z));
        auto box = box_rigit("box", {1.0f, 0.5f, 2.0f}, kGroupStatic);
        box->flags = kRigitStatic;
        phys::Actor* box_actor = box->create_actor(link, *scene, placed(0, 0, 0), c.scale, "crate");
        ASSERT_NE(box_actor, nullptr);
        const phys::Bounds3 box_bounds = only_shape(*box_actor).get_world_bounds();
        EXPECT_NEAR(box_bounds.max.x, c.box_half.x, 0.05f);
        // 1.5 at the larger scale, not 1.75: boxes are scaled but not lifted.
        EXPECT_NEAR(box_bounds.max.y, c.box_half.y, 0.05f);
        EXPECT_NEAR(box_bounds.max.z, c.box_half.z, 0.05f);

        auto capsule = rigit<X4PhysicsRigit_CAPSULE>("capsule", kGroupStatic);
        capsule->flags = kRigitStatic;
        capsule->radius = 0.5f;
        capsule->height = 2.0f;
        phys::Actor* capsule_actor = capsule->create_actor(link, *scene, placed(10, 0, 0), c.scale, "crate");
        ASSERT_NE(capsule_actor, nullptr);
        const phys::Bounds3 capsule_bounds = only_shape(*capsule_actor).get_world_bounds();
        EXPECT_NEAR(capsule_bounds.max.x - 10.0f, c.capsule_radius, 0.05f);
        // The height leaves out the round caps, so the top is half of it plus the radius: 6 / 2 +
        // 0.25 = 3.25.
        EXPECT_NEAR(capsule_bounds.max.y, c.capsule_height * 0.5f + c.capsule_radius, 0.05f);

        auto floor = floor_rigit("floor", 1.0f, 1.0f, kGroupStatic);
        phys::Actor* floor_actor = floor->create_actor(link, *scene, placed(-10, 0, 0), c.scale, "yard");
        ASSERT_NE(floor_actor, nullptr);
        EXPECT_NEAR(only_shape(*floor_actor).get_world_bounds().max.y, c.floor_top, 0.05f);

        // Cleared so that the next scale starts with none of these shapes in the scene.
        for (phys::Actor* actor : {box_actor, capsule_actor, floor_actor})
            release_physics_actor(actor, scene.get());
    }
}

TEST_F(PhysicsRigitTest, StaticRigitsStayStaticUnlessTheyFollowABoneOrTheirModel) {
    struct Case {
        uint32_t flags;
        const char* bone;
        bool dynamic;
        bool kinematic;
    };
    // A static rigit that must follow a bone or its model has to move, so it becomes a kinematic
    // body. Without the static flag a bone makes no difference: the body stays one that is pushed.
    const Case cases[] = {
        {kRigitStatic, "", false, false},
        {kRigitStatic, "hand", true, true},
        {kRigitStatic | kRigitModelLink, "", true, true},
        {0, "", true, false},
        {0, "hand", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " bone [" + c.bone + "]");
        // Mass 0 is given on purpose; the check further down shows that it does not make the body
        // static.
        auto box = box_rigit("part", {0.5f, 0.5f, 0.5f}, kGroupDynamic, 0.0f);
        box->flags = c.flags;
        box->bone.assign(c.bone);
        phys::Actor* actor = box->create_actor(link, *scene, placed(0, 5, 0), kUnitScale, "crate");
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->is_dynamic(), c.dynamic);
        if (c.dynamic) {
            EXPECT_EQ(actor->read_body_flag(phys::NX_BF_KINEMATIC), c.kinematic);
            // Gravity is off exactly for the bodies that are kinematic.
            EXPECT_EQ(actor->read_body_flag(phys::NX_BF_DISABLE_GRAVITY), c.kinematic);
        }
        // Without a mass of its own a pushed body weighs its shapes at the default density.
        if (c.dynamic && !c.kinematic) {
            EXPECT_GT(actor->get_mass(), 0.0f);
        }
        release_physics_actor(actor, scene.get());
    }
}

// The offset (1, 2, 0) goes through the parent's axes: 1 × (0, 0, -1) + 2 × (0, 1, 0) = (0, 2,
// -1). Adding the parent's position (10, 0, 5) gives (10, 2, 4), the values checked below. Without
// the turn x would be 11 and z 5.
TEST_F(PhysicsRigitTest, ActorsStandAtTheirFrameInTheParentPose) {
    auto box = box_rigit("arm", {0.5f, 0.5f, 0.5f});
    box->rigit2parent = placed(1.0f, 2.0f, 0.0f);
    // The parent turned a quarter about y (its x axis now along -z) and moved.
    Matrix4x3 parent = placed(10.0f, 0.0f, 5.0f);
    parent.x_axis = {0.0f, 0.0f, -1.0f};
    parent.z_axis = {1.0f, 0.0f, 0.0f};
    phys::Actor* actor = box->create_actor(link, *scene, parent, kUnitScale, "crate");
    ASSERT_NE(actor, nullptr);
    const phys::Mat34 pose = actor->get_global_pose();
    EXPECT_NEAR(pose.t.x, 10.0f, 1e-5f);
    EXPECT_NEAR(pose.t.y, 2.0f, 1e-5f);
    EXPECT_NEAR(pose.t.z, 4.0f, 1e-5f);
    // The actor's own x axis (the first column) follows the parent's.
    EXPECT_NEAR(pose.m.m[2][0], -1.0f, 1e-5f);
}

TEST_F(PhysicsRigitTest, MeshesThatCannotBeCookedBuildNoActor) {
    const std::string no_actor = " Can't create rigit [rubble]. Allocate triangle mesh first";
    struct Case {
        const char* what;
        bool triangles;
        uint32_t last_index;
        bool engine;
        std::vector<std::string> lines;
    };
    // Each failure logs its own cause first and then the line saying that no actor can be made.
    // The index of 2 in the last case is valid, so there the missing engine is the sole cause.
    const Case cases[] = {
        {"no triangles",
         false,
         0,
         true,
         {"Can't allocate triangle mesh [rubble]. Data source is empty", no_actor}},
        {"index past the vertices",
         true,
         4,
         true,
         {"triangle mesh [rubble] descriptor is invalid ", no_actor}},
        {"no engine",
         true,
         2,
         false,
         {" Physics SDK not INITIALIZIZED", "Can't allocate triangle mesh [rubble]. SDK not opened",
          no_actor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = floor_rigit("rubble", 1.0f, 0.0f, kGroupStatic);
        if (!c.triangles) mesh->triangles.free();
        // Spoils one corner of the second triangle; the first stays whole, so a single bad index
        // must be enough to refuse the mesh.
        if (c.triangles) mesh->triangles[1].indices[2] = c.last_index;
        // Hides the engine from the code under test for this round only; the fixture's own engine
        // and scene live on and are back in place for the next case.
        ScopedInstance<PhysicsEngine> engine_in_place{c.engine ? &engine : nullptr};
        const size_t before = logged().size();
        EXPECT_EQ(mesh->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "yard"), nullptr);
        const std::vector<std::string> lines = logged();
        // Compares everything logged since the call, so an extra line fails the test as well as a
        // missing one.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  c.lines);
    }
    // Failed attempts must not leave a half-made mesh behind in the SDK.
    EXPECT_EQ(engine.sdk()->get_nb_triangle_meshes(), 0u);
    // Convex and cloth rigits build no actor at all.
    EXPECT_EQ(
        rigit<X4PhysicsRigit_CONVEX>("hull")->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "yard"),
        nullptr);
    EXPECT_EQ(cloth_rigit("flag", 2, 2, 1)->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "yard"),
              nullptr);
}

TEST_F(PhysicsRigitTest, ADynamicBoxComesToRestOnATwoSurfaceMesh) {
    auto floor = floor_rigit("ground", 5.0f, 0.0f, kGroupStatic);
    add_materials(*floor, {"wood", "stone"});
    auto box = box_rigit("crate", {0.5f, 0.5f, 0.5f}, kGroupDynamic, 10.0f);
    add_materials(*box, {"wood"});
    phys::Actor* ground = floor->create_actor(link, *scene, placed(0, 0, 0), kUnitScale, "yard");
    // The centre starts at 2.0 with a half size of 0.5, so the box falls 1.5 before it touches the
    // ground at 0.
    phys::Actor* crate = box->create_actor(link, *scene, placed(0.5f, 2.0f, 0.5f), kUnitScale, "crate");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(crate, nullptr);
    // Stored as static, but a mesh, so it ends up in the group for static meshes.
    EXPECT_EQ(ground->get_group(), kGroupStaticMesh);
    run(1.0);
    const phys::Vec3 at = crate->get_global_position();
    // At rest the centre is one half size above the floor.
    EXPECT_NEAR(at.y, 0.5f, 0.05f);
    EXPECT_NEAR(at.x, 0.5f, 0.05f);
    const phys::Vec3 velocity = crate->get_linear_velocity();
    EXPECT_LT(std::fabs(velocity.y), 0.1f);
    // Both rigits name their surfaces, so no line may mention the default one.
    for (const std::string& line : logged()) EXPECT_EQ(line.find("default"), std::string::npos) << line;
    // Each triangle answers its own surface.
    const SceneSurface* under_first = scene->find_ground_surface({2.0f, 0.0f, -2.0f}, 1.0f);
    const SceneSurface* under_second = scene->find_ground_surface({-2.0f, 0.0f, 2.0f}, 1.0f);
    ASSERT_NE(under_first, nullptr);
    ASSERT_NE(under_second, nullptr);
    EXPECT_STREQ(under_first->name.c_str(), "wood");
    EXPECT_STREQ(under_second->name.c_str(), "stone");
}

TEST_F(PhysicsRigitTest, ControllersStandOnTheirLiftAndAreNamedByNumber) {
    // Skin 0.1 × multiplier 2 = 0.2, the share of the lift that both shapes have in common.
    physics_settings().controller.chr_skin_width = 0.1f;
    physics_settings().debug.controller_skin_multiplier = 2.0f;
    auto box = box_rigit("body", {0.4f, 1.0f, 0.4f}, kGroupNpc);
    // The 7 must vanish from the result while the z of 1 stays, which shows that only the height
    // of the frame is replaced.
    box->rigit2parent = placed(0.0f, 7.0f, 1.0f);
    auto capsule = rigit<X4PhysicsRigit_CAPSULE>("body", kGroupMainCharacter);
    capsule->radius = 0.3f;
    capsule->height = 1.2f;
    struct Case {
        const X4PhysicsRigit* rigit;
        bool final_pose;
        Vector3 at;
        int32_t group;
    };
    // Box: 0.2 + 0.5 × 1.0 = 0.7. Capsule: 0.5 × 1.2 + 0.3 + 0.2 = 1.1. With a final pose the
    // capsule stays at y = 0.
    const Case cases[] = {
        // Lift: skin × multiplier + half the box height; the frame's own height is replaced.
        {box.get(), false, {5.0f, 0.7f, 1.0f}, kGroupNpc},
        // Lift: half the height + radius + skin × multiplier.
        {capsule.get(), false, {5.0f, 1.1f, 0.0f}, kGroupMainCharacter},
        // A final pose is taken as it is.
        {capsule.get(), true, {5.0f, 0.0f, 0.0f}, kGroupMainCharacter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rigit_type_name(c.rigit->type())) + (c.final_pose ? " final" : ""));
        phys::Controller* controller =
            c.rigit->create_controller(link, *scene, placed(5.0f, 0.0f, 0.0f), c.final_pose, "Guard");
        ASSERT_NE(controller, nullptr);
        const phys::ExtendedVec3& position = controller->get_position();
        EXPECT_NEAR(position.x, c.at.x, 1e-4);
        EXPECT_NEAR(position.y, c.at.y, 1e-4);
        EXPECT_NEAR(position.z, c.at.z, 1e-4);
        EXPECT_EQ(controller->get_user_data(), link);
        phys::Actor* actor = controller->get_actor();
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->get_group(), c.group);
        EXPECT_STREQ(actor->get_name(), "crate model");

        // The creation line and the release line name the controller by the same number.
        const std::string created = logged().back();
        unsigned number = 0;
        // The number cannot be known beforehand, so it is parsed from the line and then used to
        // rebuild that line in full and the release line after it.
        ASSERT_EQ(std::sscanf(created.c_str(), "Create controller [%8X]", &number), 1) << created;
        EXPECT_NE(number, 0u);
        EXPECT_EQ(created, controller_line("Create", number, "Guard", c.at));
        // Released in each case; this lets the manager be checked for zero controllers at the end.
        EXPECT_TRUE(release_physics_controller(scene.get(), controller, "Guard"));
        char released[80];
        std::snprintf(released, sizeof(released), "Release controller [%08X] for [Guard]", number);
        EXPECT_EQ(logged().back(), released);
    }
    EXPECT_EQ(scene->controller_manager()->get_nb_controllers(), 0u);
}

TEST_F(PhysicsRigitTest, RescaledControllersTakeTheScaledSize) {
    auto box = box_rigit("body", {0.4f, 1.0f, 0.4f}, kGroupNpc);
    auto capsule = rigit<X4PhysicsRigit_CAPSULE>("body", kGroupNpc);
    capsule->radius = 0.3f;
    capsule->height = 1.2f;
    phys::Controller* box_controller = box->create_controller(link, *scene, placed(0, 0, 0), false, "Guard");
    phys::Controller* capsule_controller =
        capsule->create_controller(link, *scene, placed(5, 0, 0), false, "Guard");
    ASSERT_NE(box_controller, nullptr);
    ASSERT_NE(capsule_controller, nullptr);
    // Three different factors, so that a mixed-up axis shows. The box becomes 0.4 × 2, 1 × 3 and
    // 0.4 × 0.5; the capsule takes 0.3 × 0.5 for its radius and 1.2 × 3 for its height.
    const Vector3 scale{2.0f, 3.0f, 0.5f};
    box->rescale_controller(scale, box_controller);
    capsule->rescale_controller(scale, capsule_controller);
    // The cast holds because a box rigit made this controller; the capsule's cast below rests on
    // the same ground.
    const phys::Vec3& extents = static_cast<phys::BoxController*>(box_controller)->get_extents();
    EXPECT_FLOAT_EQ(extents.x, 0.8f);
    EXPECT_FLOAT_EQ(extents.y, 3.0f);
    EXPECT_FLOAT_EQ(extents.z, 0.2f);
    auto* scaled_capsule = static_cast<phys::CapsuleController*>(capsule_controller);
    EXPECT_FLOAT_EQ(scaled_capsule->get_radius(), 0.15f);
    EXPECT_FLOAT_EQ(scaled_capsule->get_height(), 3.6f);
    EXPECT_TRUE(release_physics_controller(scene.get(), box_controller, "Guard"));
    EXPECT_TRUE(release_physics_controller(scene.get(), capsule_controller, "Guard"));
}

TEST_F(PhysicsRigitTest, OnlyBoxesAndCapsulesBecomeControllers) {
    // Sphere, convex, mesh and cloth share one name, so the lines differ only in the kind that was
    // refused.
    std::vector<std::unique_ptr<X4PhysicsRigit>> refused;
    refused.push_back(rigit<X4PhysicsRigit_SPHERE>("ball"));
    refused.push_back(rigit<X4PhysicsRigit_CONVEX>("ball"));
    refused.push_back(floor_rigit("ball", 1.0f, 0.0f, kGroupStatic));
    refused.push_back(cloth_rigit("ball", 2, 2, 1));
    for (const auto& r : refused) {
        const std::string kind = rigit_type_name(r->type());
        EXPECT_EQ(r->create_controller(link, *scene, placed(0, 0, 0), false, "Guard"), nullptr) << kind;
        EXPECT_EQ(logged().back(),
                  " Rigit [ball] (" + kind + ") is not supported by character controller [Guard]");
    }
    // The manager may not exist at all when no controller was ever made, and that counts as zero.
    EXPECT_EQ(scene->controller_manager() ? scene->controller_manager()->get_nb_controllers() : 0u, 0u);
}

TEST_F(PhysicsRigitTest, ReleasesNeedAPhysicsSceneWithItsSdkScene) {
    ClothRenderData* no_render_data = nullptr;
    // Has no SDK scene, since create() is not called. This separates the two complaints: no scene
    // given, and a scene that is not ready.
    PhysicsScene bare("bare");
    release_physics_actor(nullptr, nullptr);
    release_physics_actor(nullptr, &bare);
    EXPECT_FALSE(release_physics_controller(nullptr, nullptr, "Guard"));
    EXPECT_FALSE(release_physics_cloth(nullptr, no_render_data, nullptr));
    EXPECT_FALSE(release_physics_cloth(&bare, no_render_data, nullptr));
    // Releasing a null controller logs a complaint but still answers true. Unlike actors and
    // cloths it needs no SDK scene, and it writes two lines, the last two of the list.
    EXPECT_TRUE(release_physics_controller(&bare, nullptr, "Guard"));
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            " Can't release physics actor: scene not found",
                            " Can't release physics actor: Model physics scene not initialized",
                            " Can't release physics controller: Model physics scene not found",
                            " Can't release physics cloth: scene not found",
                            " Can't release physics cloth: Model physics scene not initialized",
                            "Can't release physics controller: Creation not called",
                            "Release controller [00000000] for [Guard]",
                        }));
}

TEST_F(PhysicsRigitTest, AClothFillsItsRenderDataAfterEachStep) {
    // 5 rows of 20 vertices; 75 of the 76 cells give 150 triangles, with every vertex in one.
    auto cloth = cloth_rigit("banner", 5, 20, 76, 20);
    ASSERT_EQ(cloth->cloth_vertices.count(), 100);
    ASSERT_EQ(cloth->cloth_triangles.count(), 150);
    // Not deleted by the test: the release below takes the pointer by reference and leaves it
    // null.
    ClothRenderData* holder = new ClothRenderData();
    phys::Cloth* made =
        create_physics_cloth(*cloth, "flag pole", link, holder, *scene, placed(0, 3, 0), kUnitScale);
    ASSERT_NE(made, nullptr);
    // Creation fills the buffers but leaves this to the caller; the holder has to know its cloth
    // before the scene is stepped.
    holder->cloth = made;
    EXPECT_TRUE(holder->attached());
    // Room for three times the 100 vertices; the indices are the 150 triangles times three.
    EXPECT_EQ(holder->render_vertices.count(), 300);
    EXPECT_EQ(holder->indices.count(), 450);
    EXPECT_EQ(holder->parent_indices.count(), 300);
    EXPECT_EQ(made->get_group(), kGroupDynamic);
    EXPECT_EQ(made->get_user_data(), link);
    EXPECT_STREQ(made->get_name(), "banner");
    EXPECT_EQ(made->get_flags(), 0x11E0u);

    run(0.1);
    // Of the 300 places reserved, 100 are in use after the steps, so readers have to go by this
    // count and not by the size of the buffer.
    EXPECT_EQ(holder->vertex_count, 100u);
    EXPECT_EQ(holder->index_count, 450u);
    // The cloth hangs from where it was put and falls.
    EXPECT_LT(holder->render_vertices[0].position.y, 3.0f);
    EXPECT_GT(holder->render_vertices[0].position.y, 2.0f);
    // Vertex 7 carries its own index here.
    EXPECT_EQ(holder->render_vertices[7].extra[0], 7.0f);
    Matrix4x3 box_pose{};
    Vector3 half{};
    ASSERT_TRUE(holder->get_bounds(box_pose, half));
    // Twenty vertices one apart span 0 to 19, so the middle is at 9.5; five rows span 0 to 4, with
    // the middle at 2. The half size in x must reach at least from the middle to the edge.
    EXPECT_NEAR(box_pose.position.x, 9.5f, 0.01f);
    EXPECT_NEAR(box_pose.position.z, 2.0f, 0.01f);
    EXPECT_GE(half.x, 9.5f);

    EXPECT_TRUE(release_physics_cloth(scene.get(), holder, made));
    // The pointer must be cleared, and the cloth and its cooked mesh must both be gone from the
    // SDK.
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
    EXPECT_EQ(engine.sdk()->get_nb_cloth_meshes(), 0u);
    for (const std::string& line : logged()) EXPECT_EQ(line.find("Deattach"), std::string::npos) << line;
}

TEST_F(PhysicsRigitTest, AClothHangsFromItsAttachedVerticesAndItsDrawnVerticesMove) {
    // A 4 × 4 sheet held level at height 3, its first row attached.
    auto cloth = cloth_rigit("banner", 5, 5, 16);
    // Set before the cloth is made, since the flags are part of the source that the cloth is built
    // from.
    for (int32_t i = 0; i < 5; ++i) cloth->cloth_vertices[i].flags = phys::NX_CLOTH_VERTEX_ATTACHED;
    ClothRenderData* holder = new ClothRenderData();
    phys::Cloth* made =
        create_physics_cloth(*cloth, "flag pole", link, holder, *scene, placed(0, 3, 0), kUnitScale);
    ASSERT_NE(made, nullptr);
    holder->cloth = made;
    std::vector<Vector3> frames[2];
    // Two snapshots half a second apart: the attached row must be the same in both, and the rest
    // must differ.
    for (std::vector<Vector3>& frame : frames) {
        run(0.5);
        ASSERT_EQ(holder->vertex_count, 25u);
        for (uint32_t i = 0; i < holder->vertex_count; ++i)
            frame.push_back(holder->render_vertices[i].position);
    }
    for (const std::vector<Vector3>& frame : frames) {
        for (int32_t column = 0; column < 5; ++column) {
            SCOPED_TRACE(column);
            EXPECT_NEAR(frame[column].x, static_cast<float>(column), 1e-4f);
            EXPECT_NEAR(frame[column].y, 3.0f, 1e-4f);
            EXPECT_NEAR(frame[column].z, 0.0f, 1e-4f);
            // The free edge hangs below, no further than the sheet is long.
            EXPECT_LT(frame[20 + column].y, 2.0f);
            EXPECT_GT(frame[20 + column].y, 3.0f - 4.5f);
        }
    }
    float moved = 0.0f;
    // Starts at 5 to skip the attached row. The largest movement counts, so one vertex that moved
    // is enough to show that the drawn data is refreshed.
    for (size_t i = 5; i < frames[0].size(); ++i)
        moved = std::max(moved, vec3_length(vec3_sub(frames[1][i], frames[0][i])));
    EXPECT_GT(moved, 0.01f);
    EXPECT_TRUE(release_physics_cloth(scene.get(), holder, made));
}

TEST_F(PhysicsRigitTest, ScaledClothIsLiftedLikeScaledMeshes) {
    render_settings().core.shadow_offset = 0.5f;
    // The bounds' centre of the flat 3 × 3 sheet placed at height 3.
    struct Case {
        Vector3 scale;
        float height;
        float middle;
    };
    // Doubling x widens the sheet from 3 to 6, so its middle goes from 1.5 to 3. The height gains
    // the offset, 3 + 0.5 = 3.5, although the y factor is 1: a scale on one axis is enough for the
    // lift.
    for (const Case& c : {Case{{1.0f, 1.0f, 1.0f}, 3.0f, 1.5f}, Case{{2.0f, 1.0f, 1.0f}, 3.5f, 3.0f}}) {
        SCOPED_TRACE("scale x " + std::to_string(c.scale.x));
        auto cloth = cloth_rigit("sheet", 4, 4, 9);
        ClothRenderData* holder = new ClothRenderData();
        phys::Cloth* made =
            create_physics_cloth(*cloth, "bed", link, holder, *scene, placed(0, 3, 0), c.scale);
        ASSERT_NE(made, nullptr);
        // Read without a step in between, while the sheet is still flat and has not begun to fall.
        const phys::Bounds3 bounds = made->get_world_bounds();
        EXPECT_NEAR((bounds.min.y + bounds.max.y) * 0.5f, c.height, 1e-4f);
        EXPECT_NEAR((bounds.min.x + bounds.max.x) * 0.5f, c.middle, 1e-4f);
        EXPECT_TRUE(release_physics_cloth(scene.get(), holder, made));
    }
}

TEST_F(PhysicsRigitTest, ClothNeedsRenderDataAClothSourceAndTheClothKind) {
    // A named pointer rather than a literal null, because the function takes the render data by
    // reference.
    ClothRenderData* none = nullptr;
    auto cloth = cloth_rigit("sail", 3, 3, 4);
    EXPECT_EQ(create_physics_cloth(*cloth, "boat", link, none, *scene, placed(0, 0, 0), kUnitScale), nullptr);
    EXPECT_EQ(logged().back(), "Can't create cloth: render data NOT created [boat]");

    auto empty = cloth_rigit("sail", 1, 1, 0);
    // Held by a smart pointer because create_cloth gets only the bare pointer here, and no release
    // follows that would clear it.
    auto holder = std::make_unique<ClothRenderData>();
    EXPECT_EQ(empty->create_cloth(link, holder.get(), *scene, placed(0, 0, 0), kUnitScale, "boat"), nullptr);
    const std::vector<std::string> lines = logged();
    // The refusal leaves two lines, the cause and then its result; earlier lines in the log are
    // skipped.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Can't allocate cloth mesh [sail]. Cloth source is empty",
                                        " Can't create cloth [sail]. Allocate cloth mesh first"}));
    // The holder must come out of a failed attempt unbound, so that it can be handed to the next
    // one.
    EXPECT_FALSE(holder->attached());

    auto box = box_rigit("sail", {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(box->create_cloth(link, holder.get(), *scene, placed(0, 0, 0), kUnitScale, "boat"), nullptr);
    EXPECT_EQ(logged().back(), " Rigit [sail] (box) is not supported cloth creation");
    // Counts over the whole test: none of the three refusals may leave a cloth in the scene.
    EXPECT_EQ(scene->sdk_scene()->get_nb_cloths(), 0u);
}

}  // namespace

}  // namespace physics_rigit_test
