/*
 * Runs still-frame items as rigid bodies in a real physics scene and checks both directions of the
 * link: items place their actors, and simulated actors move their items. A test makes an item,
 * describes its body with create_body, builds the actor with enable(true) and then advances the
 * owner frame by frame. Results are read from the item, the actor, the log, the script's globals
 * or the recorded SDK calls. The engine owns the scene, while the owner's physics part steps it,
 * loads the surfaces and hands trigger reports to the script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/still_frame_physics_scene.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/script_content.h"

namespace phys = platform::phys;

namespace {

// The still frames' scripts over an overlay owner and a physics engine with
// a real SDK; "sf_surface.ini" lies in the content folder.
class StillFramePhysicsTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        // The settings are shared by the whole process, so defaults are restored here lest a
        // change outlive its test.
        stillframe_settings().stillframe = StillFrameCoreSettings();
        paths().set(GamePaths::kSfSurfaceIni, engine_path("sf_surface.ini").c_str());
        // Added ahead of start(), so that the engine comes up with the `stillframe` object that
        // the handler and the tests call.
        add_still_frame_script_registration();
        ASSERT_TRUE(start(
            "calls = ''\n"
            "function on_enter(a, b) calls = calls .. a .. '+' .. b .. ';' stillframe:delete(b) end\n"));
    }
    void TearDown() override {
        // Items are cleared first because they hold actors in the scene; the physics part lets go
        // next, and the script engine closes last.
        owner.still_frames.clear();
        owner.physics.release();
        ScriptContentTest::TearDown();
    }

    // An item with a body of that kind, its actor built.
    StillFrameScriptDataItem& body_item(const char* name, const char* kind, float mass, float x = 100.0f,
                                        float y = 100.0f, float width = 40.0f, float height = 40.0f) {
        StillFrameScriptDataItem* item = owner.still_frames.create(name);
        item->x = x;
        item->y = y;
        item->width = width;
        item->height = height;
        // This describes the body; tests call enable(true) before they read body->actor. Switches
        // such as gravity or trigger may be set in between.
        EXPECT_TRUE(item->physics.create_body(kind, mass, "default", ""));
        return *item;
    }
    void frames(int count, double seconds = 1.0 / 60.0) {
        // The argument is the length of one frame, not a running clock, so thirty default frames
        // make half a second.
        for (int i = 0; i < count; ++i) owner.update(CurrentTime(seconds));
    }
    phys::Scene* scene() { return engine.still_frame_scene(); }

    // The order of the members matters: they are destroyed from the bottom up, so an installed
    // pointer is withdrawn before its object dies, and the owner goes before the engine whose
    // scene it uses.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    OverlayOwner owner;
    ScopedInstance<RenderOverlay> installed_owner{&owner};
};

TEST_F(StillFramePhysicsTest, FramesRunWholeStepsAndCarryTheRest) {
    StillFrameScriptDataItem& box = body_item("box", "box", 2.0f);
    ASSERT_TRUE(box.physics.enable(true));
    phys::ScopedCallLog calls;
    // The step is 0.0125 s. Two frames add up to 0.010, too little for a step; the third makes
    // 0.015, which runs one step and leaves 0.0025.
    frames(2, 0.005);
    EXPECT_TRUE(phys::CallLog::instance().lines_of("simulate").empty());
    frames(1, 0.005);
    EXPECT_EQ(phys::CallLog::instance().lines_of("simulate"), std::vector<std::string>{"simulate 0 0.0125"});
    EXPECT_NEAR(owner.physics.accumulated_time(), 0.0025, 1e-9);

    phys::CallLog::instance().clear();
    // A frame of a whole second runs just 5 steps, 5 * 0.0125 = 0.0625, and the remainder is
    // dropped. Without that cap a long stall would be followed by a burst of catching up.
    frames(1, 1.0);
    EXPECT_EQ(phys::CallLog::instance().lines_of("simulate"), std::vector<std::string>{"simulate 0 0.0625"});
    EXPECT_EQ(owner.physics.accumulated_time(), 0.0);
    float step = 0.0f;
    uint32_t most = 0;
    uint32_t ran = 0;
    phys::TimeStepMethod method;
    scene()->get_timing(step, most, method, &ran);
    EXPECT_EQ(ran, 5u);
    EXPECT_FLOAT_EQ(step, 0.0125f);
    // This is the scene's own limit on substeps, well above the 5 that a frame asks for.
    EXPECT_EQ(most, 32u);
}

TEST_F(StillFramePhysicsTest, AnItemsRectangleIsItsActorsPoseInTheScreensPlane) {
    StillFrameScriptDataItem& item = body_item("panel", "box", 2.0f, 10.0f, 20.0f, 100.0f, 50.0f);
    ASSERT_TRUE(item.physics.enable(true));
    const phys::Vec3 at = item.physics.body->actor->get_global_position();
    // Bodies are measured in pixels: the centre is (10 + 50, 20 + 25) = (60, 45). Screen x stays
    // x, the depth y is 0, and z points up, so z = 768 - 45 = 723.
    EXPECT_NEAR(at.x, 60.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.0f, 1e-4f);
    EXPECT_NEAR(at.z, 723.0f, 1e-4f);
    EXPECT_STREQ(item.physics.body->actor->get_name(), "panel");
}

TEST_F(StillFramePhysicsTest, KindNamesAndMassesMakeTheirBodies) {
    // One row per kind and mass: whether a body is made, the mass it keeps, whether its actor is
    // kinematic, and the exact errors in order. An unknown name logs two errors, an empty one just
    // the second.
    struct Case {
        const char* kind;
        float mass;
        bool made;
        float kept_mass;
        bool kinematic;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"BOX", 2.0f, true, 2.0f, false, {}},
        {"box", 0.0f, true, 0.0f, true, {}},
        {"Sphere", -3.0f, true, 0.0f, true, {}},
        {"plane",
         1.0f,
         false,
         0.0f,
         false,
         {"Invalid StillFramePhysicsActorType map name [plane]",
          "Can't create physics for stillframe [thing]: rigit type is invalid [plane]"}},
        {"",
         1.0f,
         false,
         0.0f,
         false,
         {"Can't create physics for stillframe [thing]: rigit type is invalid []"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Cleared per case, since the whole list of errors is compared below.
        log.logger().clear();
        StillFrameScriptDataItem* item = owner.still_frames.create("thing");
        EXPECT_EQ(item->physics.create_body(c.kind, c.mass, "default", ""), c.made);
        EXPECT_EQ(log.texts_with(kSeverityError), c.errors);
        if (c.made) {
            // A negative mass is kept as 0, and a mass of 0 makes the body kinematic: -3 ends up
            // the same as 0.
            EXPECT_EQ(item->physics.body->mass, c.kept_mass);
            ASSERT_TRUE(item->physics.enable(true));
            EXPECT_EQ(item->physics.body->actor->read_body_flag(phys::NX_BF_KINEMATIC), c.kinematic);
            EXPECT_EQ(item->physics.dynamic(), !c.kinematic);
        }
        owner.still_frames.delete_by_name("thing");
    }
}

TEST_F(StillFramePhysicsTest, PulledAnglesLieBetweenMinus90And270) {
    StillFrameScriptDataItem& item = body_item("wheel", "box", 2.0f);
    ASSERT_TRUE(item.physics.enable(true));
    const struct {
        float turned;
        float pulled;
    } cases[] = {{0.0f, 0.0f},     {90.0f, 90.0f},   {180.0f, 180.0f},
                 {-90.0f, -90.0f}, {250.0f, 250.0f}, {300.0f, -60.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turned);
        // The probe exists just to turn a wanted rectangle and angle into a pose; it belongs to no
        // list and has no body of its own.
        StillFrameScriptDataItem probe("probe");
        probe.x = 300.0f;
        probe.y = 200.0f;
        probe.width = item.width;
        probe.height = item.height;
        probe.angle = c.turned;
        item.physics.body->actor->set_global_pose(StillFramePhysicsBody::item_pose(probe));
        // Here sync copies the actor's pose into the item. It has to undo the centre offset, so x
        // comes back as 300 although the actor sits at 320, and an angle of 300 comes back as the
        // equal turn 300 - 360 = -60.
        item.physics.body->sync(item, true);
        EXPECT_NEAR(item.angle, c.pulled, 0.05f);
        EXPECT_NEAR(item.x, 300.0f, 1e-3f);
        EXPECT_NEAR(item.y, 200.0f, 1e-3f);
    }
}

TEST_F(StillFramePhysicsTest, SurfacesComeFromTheIniByLowerCasedNames) {
    // Written before the first body exists: the surfaces are read after this point, not in SetUp.
    write_file("sf_surface.ini",
               "[Default]\ndynamicFriction = 0.5\n[Metal]\nstaticFriction = 0.25\nrestitution = 0.75\n");
    StillFrameScriptDataItem* plate = owner.still_frames.create("plate");
    ASSERT_TRUE(plate->physics.create_body("box", 1.0f, "METAL", ""));
    StillFrameScriptDataItem* ball = owner.still_frames.create("ball");
    ASSERT_TRUE(ball->physics.create_body("sphere", 1.0f, "rubber", ""));
    ASSERT_TRUE(plate->physics.enable(true));
    ASSERT_TRUE(ball->physics.enable(true));

    // [Default] takes index 0 and [Metal] index 1. "rubber" has no section, so it is not found.
    EXPECT_EQ(owner.physics.find_surface("metal"), 1);
    EXPECT_EQ(owner.physics.find_surface("Rubber"), -1);
    EXPECT_EQ(plate->physics.body->actor->get_shapes()[0]->get_material(), 1);
    // An unknown surface still gets a body: the missing index -1 becomes 65535 in the shape's
    // 16-bit material number.
    EXPECT_EQ(ball->physics.body->actor->get_shapes()[0]->get_material(), 65535);
    // The three numbers are dynamic friction, static friction and restitution; keys absent from a
    // section read as 0.
    EXPECT_TRUE(log.contains("Load SF surface [default] (0.500000,0.000000,0.000000)"));
    EXPECT_TRUE(log.contains("Load SF surface [metal] (0.000000,0.250000,0.750000)"));
    phys::MaterialDesc metal;
    scene()->get_material_from_index(1)->save_to_desc(metal);
    EXPECT_EQ(metal.restitution, 0.75f);
}

TEST_F(StillFramePhysicsTest, WithoutTheSurfaceFileOnlyTheDefaultSurfaceIsThere) {
    // A missing file is logged but does not stop the body, which uses the default surface.
    StillFrameScriptDataItem& box = body_item("box", "box", 1.0f);
    ASSERT_TRUE(box.physics.enable(true));
    ASSERT_EQ(owner.physics.surfaces().size(), 1u);
    EXPECT_STREQ(owner.physics.surfaces()[0].c_str(), "default");
    EXPECT_TRUE(log.contains("Can't read SF surfaces INI file [" + engine_path("sf_surface.ini") + "]"));
}

TEST_F(StillFramePhysicsTest, SetGravityPullsADynamicBoxDownTheScreen) {
    // Before any body the call changes nothing, and the new scene takes the default.
    ASSERT_TRUE(run("stillframe:setGravity(0, -500)"));
    StillFrameScriptDataItem& box = body_item("crate", "box", 2.0f);
    box.physics.set_gravity(true);
    ASSERT_TRUE(box.physics.enable(true));
    const phys::Vec3 pull = scene()->get_gravity();
    // The scene's default pull points along y, the depth axis on which bodies are held, so the box
    // stays put although its gravity is on.
    EXPECT_EQ(pull.y, -500.0f);
    EXPECT_EQ(pull.z, 0.0f);

    // The default pull lies along the frozen axis.
    frames(30);
    EXPECT_NEAR(box.y, 100.0f, 1e-3f);

    log.logger().clear();
    // The script's second value lands in the scene's z. Since z points up and the item's y points
    // down, -500 makes box.y grow.
    ASSERT_TRUE(run("stillframe:setGravity(0, -500)"));
    EXPECT_TRUE(log.contains("Set SF gravity vector to [0.000000, -500.000000]"));
    EXPECT_EQ(scene()->get_gravity().z, -500.0f);
    frames(30);
    // Half a second of 500 px/s^2, less the damping.
    EXPECT_GT(box.y, 130.0f);
    EXPECT_NEAR(box.x, 100.0f, 1e-2f);
}

TEST_F(StillFramePhysicsTest, ATriggerReportReachesTheScriptOnceAfterTheFetch) {
    ASSERT_TRUE(run("stillframe.onTriggerEnter = 'on_enter'"));
    StillFrameScriptDataItem& gate = body_item("gate", "box", 0.0f, 100.0f, 100.0f);
    gate.physics.set_trigger(true);
    ASSERT_TRUE(gate.physics.enable(true));
    // The gate covers 100 to 140 on both axes and the coin starts at (120, 110), so they overlap
    // from the first step. Ten frames with the overlap still give a single call, because the
    // report is for entering.
    StillFrameScriptDataItem& coin = body_item("coin", "box", 0.0f, 120.0f, 110.0f);
    ASSERT_TRUE(coin.physics.enable(true));

    phys::ScopedCallLog calls;
    frames(10);
    // The handler deleted the other item: its actor went once the fetch was over.
    EXPECT_EQ(global("calls"), "gate+coin;");
    EXPECT_EQ(owner.still_frames.find("coin"), nullptr);
    const std::vector<std::string>& lines = calls.lines();
    const auto fetched = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("fetch_results", 0) == 0;
    });
    const auto released = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("release_actor", 0) == 0;
    });
    ASSERT_NE(released, lines.end());
    // The actor may not be released while the scene is simulating, so the handler's delete has to
    // wait for the results. If no fetch was recorded, `fetched` is the end iterator and this fails
    // too.
    EXPECT_LT(fetched, released);
}

TEST_F(StillFramePhysicsTest, ALoadedGameHandsOverItsSceneWithoutTheOldActors) {
    StillFrameScriptDataItem& box = body_item("crate", "box", 2.0f);
    box.physics.set_gravity(true);
    ASSERT_TRUE(box.physics.enable(true));
    owner.physics.set_gravity({0.0f, 0.0f, -500.0f});
    frames(10);
    EXPECT_GT(box.y, 100.0f);

    MemoryStream saved;
    // Saved while the crate's actor is still in the scene, so the stream describes an actor whose
    // item will be gone after the load.
    ASSERT_GT(engine.save(saved), 0);
    // A game load: the items go, then the SDK with every scene.
    owner.still_frames.clear();
    engine.release();
    // The owner must forget its scene as well, otherwise it would keep a pointer into the released
    // SDK.
    owner.physics.release();
    EXPECT_EQ(scene(), nullptr);

    saved.set_position(0);
    ASSERT_GT(engine.load(saved), 0);
    phys::Scene* restored = scene();
    ASSERT_NE(restored, nullptr);
    // The owner adopts the loaded scene instead of making one. The gravity of the save survives,
    // while the old actor does not, as no item would own it.
    EXPECT_EQ(owner.physics.scene(), restored);
    EXPECT_EQ(restored->get_nb_actors(), 0u);
    EXPECT_EQ(restored->get_gravity().z, -500.0f);

    StillFrameScriptDataItem& again = body_item("crate", "box", 2.0f);
    again.physics.set_gravity(true);
    ASSERT_TRUE(again.physics.enable(true));
    // The new body joins the restored scene, and it falls without gravity being set again.
    EXPECT_EQ(scene(), restored);
    frames(10);
    EXPECT_GT(again.y, 100.0f);
}

TEST_F(StillFramePhysicsTest, SwitchesReachTheLiveActorAtTheNextUpdate) {
    StillFrameScriptDataItem& box = body_item("crate", "box", 0.0f);
    ASSERT_TRUE(box.physics.enable(true));
    // Kept across the switches below to show that the same actor is changed in place, not rebuilt.
    phys::Actor* actor = box.physics.body->actor;
    EXPECT_TRUE(actor->read_body_flag(phys::NX_BF_KINEMATIC));
    EXPECT_TRUE(actor->read_body_flag(phys::NX_BF_DISABLE_GRAVITY));

    // A mass of 0 made the body kinematic; this switch overrides that, and the flags are written
    // to the actor during the following update.
    box.physics.set_dynamic(true);
    box.physics.set_gravity(true);
    owner.physics.set_gravity({0.0f, 0.0f, -500.0f});
    frames(10);
    EXPECT_FALSE(actor->read_body_flag(phys::NX_BF_KINEMATIC));
    EXPECT_FALSE(actor->read_body_flag(phys::NX_BF_DISABLE_GRAVITY));
    EXPECT_NEAR(actor->get_linear_damping(), 0.25f, 1e-6f);
    EXPECT_NEAR(actor->get_angular_damping(), 0.5f, 1e-6f);
    EXPECT_GT(box.y, 100.0f);

    // A kinematic body follows its item.
    box.physics.set_trigger(true);
    box.x = 500.0f;
    box.y = 300.0f;
    frames(2);
    EXPECT_TRUE(actor->read_body_flag(phys::NX_BF_KINEMATIC));
    EXPECT_TRUE(actor->get_shapes()[0]->get_flag(phys::NX_TRIGGER_ON_ENTER));
    const phys::Vec3 at = actor->get_global_position();
    // Turning into a trigger made the body kinematic again, so the item now leads: the centre is
    // 500 + 20 = 520 across and 300 + 20 = 320 down, which is z = 768 - 320.
    EXPECT_NEAR(at.x, 520.0f, 1e-3f);
    EXPECT_NEAR(at.z, 768.0f - 320.0f, 1e-3f);

    EXPECT_TRUE(box.physics.enable(false));
    EXPECT_FALSE(box.physics.enabled());
    // Disabling takes the actor out of the scene, so `actor` must not be read past this point.
    EXPECT_EQ(scene()->get_nb_actors(), 0u);
}

}  // namespace
