/*
 * Checks the two callbacks that receive physics events: trigger contacts, which must reach the
 * recorded handlers as enter and leave, and controller hits, which must push loose bodies or shove
 * the character. All but one of the tests build the contact by hand and call the report directly;
 * the other lets a body fall through the trigger box while the scene is stepped and fetched.
 * Bodies are tied to game objects by the number in their user data, so a test picks what a contact
 * resolves to by picking that link. The second fixture puts a character controller on top of the
 * first and depends on its set-up and tear-down order.
 */
#include "core/physics/physics_reports.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "platform/crash/fault_handlers.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/log_capture.h"
#include "support/physics_trigger_doubles.h"
#include "support/test_objects.h"

namespace physics_reports_test {

namespace phys = platform::phys;

namespace {

using Texts = std::vector<std::string>;

// Unturned axes, then the position: the last row puts the box at y = 3.
const Matrix4x3 kDoorPose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 3, 0}};

phys::Mat34 placed(float x, float y, float z) {
    phys::Mat34 pose;
    pose.t = phys::Vec3{x, y, z};
    return pose;
}

// What the fault filter was handed.
struct SeenFault {
    uint32_t code = 0;
    std::string phase;
};
// Global because the fault filter is a plain function without a context argument. It keeps its
// value between tests, so a test has to reset it before it provokes a fault.
SeenFault g_seen;

// The phase is copied into a string, so the record does not depend on the caller's pointer; a null
// phase becomes empty text. The answer asks for execution to go on, which the test needs to reach
// its checks.
platform::FaultAnswer record_fault(const platform::FaultRecord& fault, const char* phase) {
    g_seen = SeenFault{fault.code, phase ? phase : ""};
    return platform::kFaultContinueExecution;
}

// A physics scene with a floor, the trigger "door" (a unit box around
// y = 3) and the physics model of "hero".
class PhysicsReportsTest : public ::testing::Test {
protected:
    // The scene has to exist first: the model keeps a handle to it and the boxes are made in its
    // SDK scene. The door's box is registered before the trigger is activated, since its pose is
    // given nowhere else.
    void SetUp() override {
        scene = std::make_unique<PhysicsScene>("yard");
        ASSERT_TRUE(scene->create());
        model =
            std::make_unique<PhysicsModel>("hero", nullptr, ObjectHandle(scene.get()), ObjectHandle(&hero));
        // Half height 0.5 centred at y = -0.5 puts the top of the floor at y = 0.
        add_box(0, phys::Vec3{10, 0.5f, 10}, placed(0, -0.5f, 0));
        sources.add(door, kDoorPose, Vector3{1, 1, 1});
        door_trigger = scene->create_trigger(door);
        ASSERT_TRUE(door_trigger->activate());
    }
    // Undoes the set-up from the inside out: the trigger while its scene still stands, then the
    // scene, and the engine with its SDK last.
    void TearDown() override {
        scene->release_trigger(door_trigger);
        scene->release();
        model.reset();
        scene.reset();
        engine.release();
    }

    // A box: static without a mass, dynamic with one, kinematic when asked.
    phys::Actor* add_box(uint16_t group, const phys::Vec3& half, const phys::Mat34& pose, float mass = 0.0f,
                         bool kinematic = false, uint32_t link = 0) {
        phys::BoxShapeDesc shape;
        shape.dimensions = half;
        shape.group = group;
        // The link goes on the shape here and on the actor below, so a report finds the same
        // number whichever of the two it reads.
        shape.user_data = link;
        phys::BodyDesc body;
        body.mass = mass;
        if (kinematic) body.flags |= phys::NX_BF_KINEMATIC;
        phys::ActorDesc actor;
        actor.add_shape(shape);
        // A null body is what makes the actor static. The descriptor is passed by address, so it
        // has to stay in this function's scope until create_actor returns.
        actor.body = mass > 0.0f ? &body : nullptr;
        actor.group = group;
        actor.global_pose = pose;
        actor.user_data = link;
        return scene->sdk_scene()->create_actor(actor);
    }

    // The bare handle value; a test may add bits above it, as the first one does with 0x3000000.
    uint32_t model_link() const { return ObjectHandle(model.get()).index_value(); }

    // Needs an activated trigger, because the shape belongs to the actor that activation makes.
    phys::Shape& door_shape() { return *door_trigger->actor()->get_shapes()[0]; }

    // Fixed steps of 0.02, so run(2.0) makes about 100. Each step is fetched before the next one
    // starts; the trigger handlers run during that fetch.
    void run(double seconds) {
        for (double t = 0.0; t < seconds; t += 0.02) {
            scene->simulate(CurrentTime(0.02));
            scene->fetch_results();
        }
    }

    // Members are destroyed from the bottom up, so each installed instance is taken out before the
    // object it points to goes away.
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    RecordingTriggerSources sources;
    ScopedInstance<PhysicsTriggerSources> installed_sources{&sources};
    TestObject hero{"hero"};
    TestObject door{"door", kObjectTrigger};
    std::unique_ptr<PhysicsScene> scene;
    std::unique_ptr<PhysicsModel> model;
    PhysicsTrigger* door_trigger = nullptr;
    PhysicsReportsTrigger trigger_report;
};

// Nothing is stepped and the body stands away from the door, so the recorded calls come from the
// two direct reports alone. The second report has a leave without a new enter and is still passed
// on: the report does not pair the events. The 0x3000000 in the link must not keep the model from
// being found.
TEST_F(PhysicsReportsTest, OneCallWithBothFlagsRaisesEnterBeforeLeaveForTheModelsOwner) {
    phys::Actor* body =
        add_box(4, phys::Vec3{0.2f, 0.2f, 0.2f}, placed(5, 1, 5), 1.0f, false, model_link() | 0x3000000);
    phys::Shape& other = *body->get_shapes()[0];
    trigger_report.on_trigger(door_shape(), other, phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE);
    trigger_report.on_trigger(door_shape(), other, phys::NX_TRIGGER_ON_LEAVE);
    EXPECT_EQ(sources.calls, (Texts{"enter hero door", "leave hero door", "leave hero door"}));
}

TEST_F(PhysicsReportsTest, ContactsWithoutAnEnteringObjectOrALiveSourceRaiseNothing) {
    PhysicsModel orphan("orphan", nullptr, ObjectHandle(scene.get()), ObjectHandle());
    struct Case {
        const char* what;
        uint32_t link;
    };
    // Link 0 names nothing, the second names a model whose owner handle is empty, and the third
    // names a live object of the wrong kind.
    const std::vector<Case> cases = {
        {"no physics model", 0},
        {"a model without owner", ObjectHandle(&orphan).index_value()},
        {"a trigger, not a model", ObjectHandle(door_trigger).index_value()},
    };
    for (const Case& c : cases) {
        phys::Actor* body = add_box(4, phys::Vec3{0.2f, 0.2f, 0.2f}, placed(5, 1, 5), 1.0f, false, c.link);
        trigger_report.on_trigger(door_shape(), *body->get_shapes()[0], phys::NX_TRIGGER_ON_ENTER);
        EXPECT_TRUE(sources.calls.empty()) << c.what;
    }
    // The source gone: the physics trigger is broken and raises nothing either.
    phys::Actor* body = add_box(4, phys::Vec3{0.2f, 0.2f, 0.2f}, placed(5, 1, 5), 1.0f, false, model_link());
    // This body has a valid model link, so the missing trigger source is the one reason left for
    // silence.
    sources.boxes.clear();
    // Made on the heap so that it can be deleted while its physics trigger and shape live on.
    TestObject* gate = new TestObject("gate", kObjectTrigger);
    sources.add(*gate, kDoorPose, Vector3{1, 1, 1});
    PhysicsTrigger* gate_trigger = scene->create_trigger(*gate);
    ASSERT_TRUE(gate_trigger->activate());
    // Taken before the source is deleted; the report is then called with a shape that still exists
    // but whose trigger has lost its object.
    phys::Shape& gate_shape = *gate_trigger->actor()->get_shapes()[0];
    delete gate;
    trigger_report.on_trigger(gate_shape, *body->get_shapes()[0], phys::NX_TRIGGER_ON_ENTER);
    EXPECT_TRUE(sources.calls.empty());
    scene->release_trigger(gate_trigger);
}

TEST_F(PhysicsReportsTest, AnExceptionInAHandlerGoesToTheFatalReportAndTheCallReturns) {
    phys::Actor* body = add_box(4, phys::Vec3{0.2f, 0.2f, 0.2f}, placed(5, 1, 5), 1.0f, false, model_link());
    sources.during_call = [] { throw std::runtime_error("broken handler"); };
    ASSERT_TRUE(platform::install_fault_handlers(&record_fault));
    // Cleared after the filter is installed, so that what is checked below can only come from the
    // call that follows.
    g_seen = SeenFault{};
    EXPECT_NO_THROW(
        trigger_report.on_trigger(door_shape(), *body->get_shapes()[0], phys::NX_TRIGGER_ON_ENTER));
    // Taken out before the checks so that later tests do not run with this filter.
    platform::install_fault_handlers(nullptr);
    EXPECT_EQ(g_seen.code, uint32_t(platform::kFaultCppException));
    EXPECT_EQ(g_seen.phase, "Exception at physics onTrigger");
    // The guard around the handler must have removed itself although the handler was left by an
    // exception.
    EXPECT_EQ(platform::FaultGuard::innermost(), nullptr);
}

TEST_F(PhysicsReportsTest, ABodyFallingThroughTheDoorEntersThenLeavesAndTheHandlerCannotMakeActors) {
    // Starts above the door box at y = 3 and ends on the floor, so it has to pass right through
    // within the two seconds.
    add_box(4, phys::Vec3{0.25f, 0.25f, 0.25f}, placed(0, 6, 0), 20.0f, false, model_link());
    std::vector<bool> activated;
    // Runs once per event, hence two answers below: one from the enter and one from the leave.
    sources.during_call = [&] { activated.push_back(door_trigger->activate()); };
    run(2.0);
    EXPECT_EQ(sources.calls, (Texts{"enter hero door", "leave hero door"}));
    // Inside the fetch the scene still simulates: both requests are refused.
    EXPECT_EQ(activated, (std::vector<bool>{false, false}));
    EXPECT_EQ(
        log.count("PANIC: Try to create physics trigger(activate) from onEnter|Leave trigger event handler. "
                  "use delayed creation instead"),
        2u);
}

// The controller of "hero" (its actor linked to the model) meeting bodies.
class ControllerHitTest : public PhysicsReportsTest {
protected:
    // The base set-up comes first because it makes the scene and the model that the controller is
    // linked to.
    void SetUp() override {
        PhysicsReportsTest::SetUp();
        phys::CapsuleControllerDesc desc;
        desc.position = phys::ExtendedVec3{0.0, 1.0, 0.0};
        desc.radius = 0.3f;
        desc.height = 1.0f;
        controller = scene->create_controller(desc);
        ASSERT_NE(controller, nullptr);
        controller->get_actor()->set_user_data(model_link());
        // The model moves through its controller slot.
        PhysicsActor slot;
        // The slot is filled by hand, so the report finds the controller through the model's main
        // slot, index 0, and leaves its shove there.
        slot.flags = PhysicsActor::kController | PhysicsActor::kCreated;
        slot.object = controller;
        model->slots.append(slot);
        model->main_slot = 0;
        model->flags |= PhysicsModel::kCharacterController;
    }
    void TearDown() override {
        // The slot still points at the controller, so it is dropped first; the controller then
        // goes while its scene and manager exist.
        model->slots.free();
        scene->controller_manager()->release_controller(*controller);
        PhysicsReportsTest::TearDown();
    }

    // Builds the hit as a controller would hand it over, without moving anything. The default
    // normal faces back along x, against a walk in the direction of the cases.
    phys::ControllerShapeHit hit_on(phys::Actor& body, const phys::Vec3& dir, float length,
                                    const phys::Vec3& normal = phys::Vec3{-1, 0, 0}) {
        phys::ControllerShapeHit hit;
        hit.controller = controller;
        hit.shape = body.get_shapes()[0];
        hit.world_normal = normal;
        hit.dir = dir;
        hit.length = length;
        return hit;
    }

    Vector3 pending() const { return model->slots[0].pending_move; }

    PhysicsReportsController report;
    phys::Controller* controller = nullptr;
};

TEST_F(ControllerHitTest, WalkingIntoACratePushesItWithACappedImpulse) {
    struct Case {
        const char* what;
        phys::Vec3 dir;
        float length;
        float speed;  // the crate's speed afterwards: coefficient / mass 20
    };
    // Speed is coefficient over mass: 2 / 20 = 0.1 and 5 / 20 = 0.25. In the third case the
    // direction is almost level, yet its small y part is enough to stop the push.
    const std::vector<Case> cases = {
        {"0.02 along the ground: coefficient 2", {1, 0, 0}, 0.02f, 0.1f},
        {"0.3 counts as 0.1: coefficient capped at 5", {1, 0, 0}, 0.3f, 0.25f},
        {"any vertical part pushes nothing", {0.995f, 0.0999f, 0}, 0.02f, 0.0f},
        {"landing on it pushes nothing", {0, -1, 0}, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new crate for each case, since the push shows at once in the velocity and would carry
        // over into the next.
        phys::Actor* crate = add_box(4, phys::Vec3{0.5f, 0.5f, 0.5f}, placed(2, 0.5f, 0), 20.0f);
        ASSERT_NE(crate, nullptr);
        EXPECT_EQ(report.on_shape_hit(hit_on(*crate, c.dir, c.length)), phys::NX_ACTION_NONE);
        const phys::Vec3 velocity = crate->get_linear_velocity();
        EXPECT_NEAR(velocity.x, c.speed * c.dir.x, 1e-4f) << c.what;
        EXPECT_NEAR(velocity.y, 0.0f, 1e-4f) << c.what;
        scene->sdk_scene()->release_actor(*crate);
    }
    // Pushing a crate must leave no move waiting for the character itself.
    EXPECT_EQ(pending().x, 0.0f);
}

TEST_F(ControllerHitTest, StaticBodiesAndControllersOfNoModelAreLeftAlone) {
    phys::Actor* wall = add_box(0, phys::Vec3{0.5f, 2, 0.5f}, placed(2, 2, 0));
    EXPECT_EQ(report.on_shape_hit(hit_on(*wall, phys::Vec3{1, 0, 0}, 0.05f)), phys::NX_ACTION_NONE);
    phys::Actor* crate = add_box(4, phys::Vec3{0.5f, 0.5f, 0.5f}, placed(2, 0.5f, 0), 20.0f);
    // The same kind of hit pushes a crate when the controller has its link; clearing the link is
    // what makes this one do nothing.
    controller->get_actor()->set_user_data(0);
    report.on_shape_hit(hit_on(*crate, phys::Vec3{1, 0, 0}, 0.05f));
    EXPECT_NEAR(crate->get_linear_velocity().x, 0.0f, 1e-6f);
}

// The layer keeps kinematic bodies awake, so a sleeping platform cannot be set up here.
TEST_F(ControllerHitTest, AMovingPlatformShovesTheCharactersModel) {
    struct Case {
        const char* what;
        phys::Vec3 dir;
        phys::Vec3 normal;
        Vector3 shove;
    };
    // With a length of 0.2 the first gives 0.1 × (0.6, -0.8) = (0.06, -0.08), and the downward
    // part is dropped. The second gives 0.1 × (-0.6, 0.8) in full. The third gives 0.2 × 0.8 =
    // 0.16 straight up, with no sideways part.
    const std::vector<Case> cases = {
        {"moving down: half the length along the normal, its downward part dropped",
         {0, -1, 0},
         {0.6f, -0.8f, 0},
         {0.06f, 0, 0}},
        {"moving sideways into a rising slope", {1, 0, 0}, {-0.6f, 0.8f, 0}, {-0.06f, 0.08f, 0}},
        {"rising into it: the length times the normal's height, straight up",
         {0, 1, 0},
         {0.6f, 0.8f, 0},
         {0, 0.16f, 0}},
    };
    for (const Case& c : cases) {
        phys::Actor* platform = add_box(4, phys::Vec3{1, 0.1f, 1}, placed(0, 2, 0), 5.0f, true);
        ASSERT_NE(platform, nullptr);
        // Emptied so that each case reads its own shove and nothing left by the one before.
        model->slots[0].pending_move = Vector3{0, 0, 0};
        report.on_shape_hit(hit_on(*platform, c.dir, 0.2f, c.normal));
        EXPECT_NEAR(pending().x, c.shove.x, 1e-5f) << c.what;
        EXPECT_NEAR(pending().y, c.shove.y, 1e-5f) << c.what;
        EXPECT_NEAR(pending().z, c.shove.z, 1e-5f) << c.what;
        scene->sdk_scene()->release_actor(*platform);
    }
}

}  // namespace

}  // namespace physics_reports_test
