/*
 * Checks when a model calls on its controller, in what order, and what the model does with the
 * answers. The fixture installs a recording command service and a frame service. Each test then
 * steps a model through simulate, simulate_late, companion_step or a pose query, and compares the
 * recorded call texts and the model's resulting state. The recorder's answer fields are the inputs
 * of a test, and its call list is the main output. That state is shared by the cases of a test, so
 * the looping tests set the answers they depend on and clear the list before the step they check.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "core/model/model_update.h"
#include "core/scene/scene.h"
#include "support/animation_doubles.h"
#include "support/log_capture.h"
#include "support/stub_model_controller.h"

namespace model_controller_calls_test {

namespace {

using Texts = std::vector<std::string>;

// Writes a float in its shortest fixed form, so that expected call texts stay readable: 1.5 goes
// from "1.500000" to "1.5", and 2 from "2.000000" to "2". to_string keeps six decimals, so a
// smaller difference is lost in the text.
std::string text(float value) {
    std::string out = std::to_string(value);
    out.erase(out.find_last_not_of('0') + 1);
    // Zero shows why the point needs its own step: "0.000000" is first cut to "0.", and only then
    // becomes "0".
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Records what the model asks of its controller, in order, and answers as
// the test says; a released controller is deleted as the game does.
class RecordingCommands : public ModelCommandServices {
public:
    int32_t controller_kind(ModelController&) override { return kind; }
    // The reference is dead once this returns, so the model must drop its own pointer; the release
    // test checks that it is null afterwards.
    void release_controller(ModelController& controller) override {
        calls.push_back("release");
        delete &controller;
    }
    void controller_root_motion(ModelController&, const Vector3& d, const Quaternion&) override {
        calls.push_back("root motion " + text(d.x) + " " + text(d.y) + " " + text(d.z));
    }
    bool update_controller(ModelController&, const CurrentTime&) override {
        calls.push_back("update");
        // True only asks for the release. The model has to follow up with release_controller,
        // which is recorded separately and so shows the order.
        return release_on_update;
    }
    Vector3 smooth_controller_position(ModelController&, const Vector3& position,
                                       const CurrentTime&) override {
        calls.push_back("smooth " + text(position.x));
        // Halving x makes a smoothed position differ from a raw one: the physics pose's 4 arrives
        // as 2.
        return Vector3{position.x / 2, position.y, position.z};
    }
    bool physics_controller_pose(Model&, Matrix4x3& out) override {
        if (!has_physics_pose) return false;
        // Only the position is written; the axes stay as the caller passed them in. On false
        // nothing is written at all.
        out.position = Vector3{4, 0, 0};
        return true;
    }
    bool controller_has_target(ModelController&) override { return target; }
    bool controller_follow(ModelController&, const char* object, float distance, float range) override {
        calls.push_back("follow " + std::string(object) + " " + text(distance) + " " + text(range));
        return follow_taken;
    }
    void controller_stop(ModelController&) override { calls.push_back("stop"); }
    void controller_transform_changed(ModelController&) override { calls.push_back("transform changed"); }
    bool controller_eye_pose(ModelController&, Matrix4x3& out) override {
        if (!eye_pose) return false;
        out.position = Vector3{1, 2, 3};
        return true;
    }
    float companion_follow_coefficient() override { return 0.25f; }

    // Holds only the calls that act on the controller. The queries for kind, target, physics pose,
    // eye pose and coefficient leave no entry, so expected lists omit them.
    Texts calls;
    int32_t kind = kControllerCharacter;
    bool release_on_update = false;
    bool has_physics_pose = false;
    bool target = false;
    bool follow_taken = true;
    bool eye_pose = false;
};

class MainCharacterOnly : public ModelFrameServices {
public:
    Model* main_character(Scene&) override { return main; }
    Model* main = nullptr;
};

// A shown model in the room with a stub skeleton and a stub controller the
// model owns.
class ControlledModel : public BareNamedModel {
public:
    ControlledModel(const char* name, Scene& room) : BareNamedModel(name) {
        scene = &room;
        flags |= kShown | kQualityVisible;
        // The raw pointer is taken before the move, because the unique_ptr is null afterwards. The
        // animator owns the double, and animation is just a typed view of it for the tests.
        auto owned = std::make_unique<FakeModelAnimation>();
        animation = owned.get();
        animator = std::move(owned);
        controller = new StubModelController(*this);
        flags |= kControlled;
    }
    // The tests put a made-up number in physics_model. This body runs before the base destructor,
    // which therefore sees 0 and not that number.
    ~ControlledModel() override { physics_model = 0; }

    FakeModelAnimation* animation = nullptr;
};

class ModelControllerCalls : public ::testing::Test {
protected:
    LogCapture log;
    // Links name their target by handle.
    ObjectRepository repository;
    // Members are destroyed in reverse order, so each installed instance goes before the object it
    // points to, and the room goes before all of them.
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    RecordingCommands commands;
    ScopedInstance<ModelCommandServices> installed_commands{&commands};
    MainCharacterOnly frame;
    ScopedInstance<ModelFrameServices> installed_frame{&frame};
    Scene room{"room"};
};

TEST_F(ModelControllerCalls, RootMotionGoesToAControllerWithAPhysicsModelUnlessLinked) {
    struct Case {
        const char* what;
        bool physics;
        bool linked;
        Texts calls;
        bool moved;
    };
    const Case cases[] = {
        {"with a physics model", true, false, {"root motion 0 0 1.5"}, false},
        {"linked", true, true, {}, false},
        // Without a physics model the model moves itself.
        {"without a physics model", false, false, {}, true},
    };
    // Declared outside the loop so that the link target outlives each hero linked to it.
    ControlledModel cart("cart", room);
    for (const Case& c : cases) {
        ControlledModel hero("hero", room);
        if (c.physics) hero.physics_model = 77;
        if (c.linked) {
            ASSERT_TRUE(hero.link().set(&cart, hero.world_matrix, "")) << c.what;
        }
        hero.animation->motion_pending = true;
        hero.animation->motion.displacement = {0, 0, 1.5f};
        hero.animation->motion.rotation = {0, 0, 0, 1};
        // Cleared after the set-up, so the comparison covers simulate alone.
        commands.calls.clear();

        EXPECT_TRUE(hero.simulate(CurrentTime(0.0), 0)) << c.what;

        EXPECT_EQ(commands.calls, c.calls) << c.what;
        EXPECT_EQ(hero.world_matrix.position.z, c.moved ? 1.5f : 0.0f) << c.what;
        // The pending motion is used up in every case. For the linked model that means it is
        // dropped: neither sent to the controller nor applied to the matrix.
        EXPECT_FALSE(hero.animation->motion_pending) << c.what;
    }
}

TEST_F(ModelControllerCalls, AControllerAskingToGoIsReleasedOnlyAfterItsUpdate) {
    struct Case {
        const char* what;
        uint64_t bits;
        bool release;
        Texts calls;
    };
    const Case cases[] = {
        {"staying", Model::kControlled, false, {"update"}},
        {"asking to go", Model::kControlled, true, {"update", "release"}},
        // Neither an animated nor a controlled model nor pending motion: no update.
        {"idle", 0, true, {}},
    };
    for (const Case& c : cases) {
        ControlledModel hero("hero", room);
        // The constructor has set kControlled, so the bits are cleared first and each case adds
        // back just its own. The idle hero still holds a controller pointer, only without the
        // flag.
        hero.flags &= ~(Model::kControlled | Model::kAnimated | Model::kHasSkeleton);
        hero.flags |= c.bits;
        commands.release_on_update = c.release;
        commands.calls.clear();

        EXPECT_TRUE(hero.simulate_late(CurrentTime(0.0), 0)) << c.what;

        EXPECT_EQ(commands.calls, c.calls) << c.what;
        // Two recorded calls occur only in the case that releases, so the size stands for "was
        // released". The idle case keeps its controller although release is true, since no update
        // asks the question.
        EXPECT_EQ(hero.controller == nullptr, c.calls.size() == 2) << c.what;
        EXPECT_EQ((hero.flags & Model::kControlled) != 0, c.bits != 0 && !c.release) << c.what;
    }
}

TEST_F(ModelControllerCalls, ThePhysicsControllersPositionIsSmoothedThroughTheController) {
    struct Case {
        const char* what;
        bool controlled;
        float x;
    };
    const Case cases[] = {{"controlled", true, 2.0f}, {"without a controller", false, 4.0f}};
    for (const Case& c : cases) {
        ControlledModel hero("hero", room);
        hero.flags |= Model::kHasSkeleton;
        hero.physics_model = 77;
        // Leaves no controller to smooth through, so the pose's x of 4 must reach the matrix
        // unchanged. The list is cleared below, after this call.
        if (!c.controlled) hero.release_controller();
        commands.has_physics_pose = true;
        commands.calls.clear();

        EXPECT_TRUE(hero.simulate_late(CurrentTime(0.0), 0)) << c.what;

        EXPECT_EQ(hero.world_matrix.position.x, c.x) << c.what;
        if (c.controlled) {
            // Smoothing receives the raw 4 and comes before the controller's update.
            EXPECT_EQ(commands.calls, (Texts{"smooth 4", "update"})) << c.what;
        }
    }
}

// A follow_distance of -1 afterwards marks the end of following, after a refusal as well as after
// a stop. An existing target or a controller of another kind makes no call and keeps the distance.
// The recorded range of 2 equals the distance 8 times the coefficient 0.25.
TEST_F(ModelControllerCalls, ACompanionFollowsTheMainCharacterOrStopsAtDistanceZero) {
    ControlledModel hero("hero", room);
    hero.flags |= Model::kMainCharacter;
    frame.main = &hero;
    struct Case {
        const char* what;
        float distance;
        int32_t kind;
        bool target;
        bool taken;
        Texts calls;
        float distance_after;
    };
    const Case cases[] = {
        {"following", 8.0f, kControllerCharacter, false, true, {"follow hero 1 2"}, 8.0f},
        {"refused", 8.0f, kControllerCharacter, false, false, {"follow hero 1 2"}, -1.0f},
        {"already walking", 8.0f, kControllerCharacter, true, true, {}, 8.0f},
        {"told to stop", 0.0f, kControllerCharacter, false, true, {"stop"}, -1.0f},
        {"not a character", 8.0f, kControllerNone, false, true, {}, 8.0f},
    };
    for (const Case& c : cases) {
        ControlledModel kate("kate", room);
        kate.follow_distance = c.distance;
        kate.flags |= Model::kInView;
        commands.kind = c.kind;
        commands.target = c.target;
        commands.follow_taken = c.taken;
        commands.calls.clear();

        kate.companion_step();

        EXPECT_EQ(commands.calls, c.calls) << c.what;
        EXPECT_EQ(kate.follow_distance, c.distance_after) << c.what;
    }

    // The main character never follows itself.
    commands.kind = kControllerCharacter;
    commands.calls.clear();
    // The same distance that made kate follow. The kind had to be set back above because the last
    // case left it at kControllerNone, which by itself yields no calls.
    hero.follow_distance = 8.0f;
    hero.companion_step();
    EXPECT_TRUE(commands.calls.empty());
}

TEST_F(ModelControllerCalls, ACharactersHeadHeightIsItsEyeOrHeadBoneJustAboveTheEyes) {
    const Matrix4x3 at_1_6 = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.6f, 0}};
    const Matrix4x3 at_1_4 = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.4f, 0}};
    struct Case {
        const char* what;
        int32_t kind;
        std::vector<FakeModelAnimation::Bone> bones;
        float height;
    };
    const Case cases[] = {
        {"eye bone", kControllerCharacter, {{"bip01 head", at_1_4}, {"eyel", at_1_6}}, 1.6f * 2 + 0.15f},
        {"head bone", kControllerCharacter, {{"bip01 head", at_1_4}}, 1.4f * 2 + 0.15f},
        // Without either bone, or without a character, the resource's box answers: none here.
        {"no head", kControllerCharacter, {{"bip01 pelvis", at_1_4}}, 0.0f},
        {"not a character", kControllerNone, {{"eyel", at_1_6}}, 0.0f},
    };
    for (const Case& c : cases) {
        ControlledModel hero("hero", room);
        hero.scale = {2, 2, 2};
        hero.animation->bones = c.bones;
        commands.kind = c.kind;
        EXPECT_NEAR(hero.get_head_height(false), c.height, 1e-5f) << c.what;
    }
}

TEST_F(ModelControllerCalls, TheControllerHearsOfATransformAndGivesTheLookPoint) {
    ControlledModel hero("hero", room);
    Matrix4x3 unit;
    // The pose has axes of length 2 and no rotation or offset. The call must notify the controller
    // exactly once.
    hero.set_scale_from_pose(Matrix4x3{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}}, unit);
    EXPECT_EQ(commands.calls, Texts{"transform changed"});

    Vector3 look{};
    EXPECT_FALSE(hero.get_look_point(look));
    commands.eye_pose = true;
    ASSERT_TRUE(hero.get_look_point(look));
    // The y that the recorder wrote into its eye pose of (1, 2, 3). Without an eye pose the query
    // above returned false.
    EXPECT_EQ(look.y, 2.0f);
}

}  // namespace

}  // namespace model_controller_calls_test
