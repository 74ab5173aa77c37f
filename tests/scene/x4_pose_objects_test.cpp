/*
 * Exercises waypoints that stand for scene objects: how models, action triggers, particles and
 * lights are created, placed, relinked by name, refreshed and released. The scene is a recording
 * double reached through the installed PoseObjectServices; it holds objects by handle and a list
 * of call texts. A typical test sets up variants or refusals on the double, drives one waypoint,
 * then compares its handle, the object, the calls and the captured log. Table tests that need an
 * empty scene install a second double inside the loop. A waypoint holding an object has to be
 * released before it is destroyed, because destruction otherwise logs an error text and releases
 * the object itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/scene/pose_object_services.h"
#include "core/scene/x4_pose.h"
#include "support/log_capture.h"
#include "support/pose_object_doubles.h"
#include "support/test_objects.h"

namespace x4_pose_objects_test {

namespace {

using Texts = std::vector<std::string>;

// The variant the randomiser hands out in these tests.
NpcVariant villager_variant() {
    // The values are picked to tell conversions apart. A texture set of -2.75 must arrive as -2,
    // which only truncation towards zero gives; rounding or flooring would give -3. The face is
    // already bracketed and must pass unchanged, while the plain body "walk" must be played as
    // "[x* walk]".
    NpcVariant variant;
    variant.model_name.assign("villager");
    variant.body.assign("walk");
    variant.face.assign("[smile]");
    variant.texture_set = -2.75f;
    return variant;
}

// The rows are unit axes, so any other length seen in a result comes from the waypoint's scale and
// not from this input.
Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// Googletest builds a new fixture for each test, so handles, recorded calls, refusals and log
// texts don't carry over from one test to the next.
class X4PoseObjectsTest : public ::testing::Test {
protected:
    // A model waypoint named `name` at (1, 2, 3) with the model name.
    static std::unique_ptr<X4Pose_Model> model_waypoint(const char* name, const char* model_name) {
        auto waypoint = std::make_unique<X4Pose_Model>();
        waypoint->name.assign(name);
        waypoint->model_name.assign(model_name);
        // Only the pose is filled in. The current transform keeps its default, which counts as not
        // placed, so creation falls back to (1, 2, 3) unless a test sets the transform itself.
        waypoint->pose = at(1, 2, 3);
        return waypoint;
    }
    // Serves the waypoint types that keep their data name in `resource_name`, here particles and
    // lights; models use `model_name` and have their own helper. The position differs from the
    // model one, so a mixed-up pose would show.
    template <class T>
    static std::unique_ptr<T> resource_waypoint(const char* name, const char* resource) {
        auto waypoint = std::make_unique<T>();
        waypoint->name.assign(name);
        waypoint->resource_name.assign(resource);
        waypoint->pose = at(4, 5, 6);
        return waypoint;
    }
    bool logged(const std::string& text) const { return log.contains(text); }
    Texts errors() const { return log.texts_with(kSeverityError); }

    LogCapture log;
    RecordingPoseServices world;
    // Declared after `world` because members are destroyed in reverse order: the installation ends
    // while the double it points to still exists.
    ScopedInstance<PoseObjectServices> installed{&world};
};

// --- Model waypoints --------------------------------------------------------

TEST_F(X4PoseObjectsTest, AModelIsMadeAtTheScaledPoseNamedAfterTheWaypointAndApplied) {
    auto waypoint = model_waypoint("guard_1", "soldier");
    waypoint->scale = {2, 3, 4};
    waypoint->texture_set = 3;
    waypoint->animation.assign("idle");

    ASSERT_TRUE(waypoint->create());
    const int32_t handle = waypoint->instance_handle;
    const PoseWorldObject* made = world.get(handle);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->data_name, "soldier");
    EXPECT_EQ(made->name, "guard_1");
    EXPECT_FALSE(made->hidden);
    // Placed first with scaled rows, then applied with the unscaled transform and the scale.
    EXPECT_EQ(made->world.position.x, 1.0f);
    // The x scale is 2, yet the axis length is 1: after the apply the object holds the unscaled
    // transform and carries the scale separately, so scaling must not be counted twice.
    EXPECT_EQ(made->world.x_axis.x, 1.0f);
    EXPECT_EQ(made->scale.y, 3.0f);
    EXPECT_EQ(made->texture_set, 3);
    EXPECT_EQ(waypoint->current_transform.position.z, 3.0f);
    // The whole list is compared, so order and absence both count. No face call appears because no
    // face animation was set, and nothing follows a path because the trajectory is empty.
    EXPECT_EQ(world.calls, (Texts{"create model soldier guard_1", "place guard_1", "body [x* idle]",
                                  "simulate late guard_1", "quest states guard_1 guard_1"}));

    waypoint->release();
    auto hidden = model_waypoint("guard_2", "soldier");
    ASSERT_TRUE(hidden->create(X4Pose_Model::kCreateHidden));
    EXPECT_TRUE(world.get(hidden->instance_handle)->hidden);
    hidden->release();
}

TEST_F(X4PoseObjectsTest, TheCreatePlacementScalesEachRowOfTheCurrentTransform) {
    // Notes the placement on its way into the creation call. The apply that follows overwrites the
    // object's world transform with the unscaled one, so the scaled rows can't be read from the
    // object afterwards.
    struct ScaledPlacement : RecordingPoseServices {
        int32_t create_model(const char* data, const char* instance, const Matrix4x3& placement,
                             bool hidden) override {
            seen = placement;
            return RecordingPoseServices::create_model(data, instance, placement, hidden);
        }
        Matrix4x3 seen = {};
    } scaled;
    ScopedInstance<PoseObjectServices> use{&scaled};
    auto waypoint = model_waypoint("crate_7", "crate");
    waypoint->scale = {2, 3, 4};
    // The x and y axes are swapped to tell row scaling from column scaling. Scaling rows by (2, 3,
    // 4) turns (0, 1, 0) into (0, 2, 0) and (1, 0, 0) into (3, 0, 0); scaling columns would give 3
    // and 2 in those places instead. The position must stay unscaled at 9.
    waypoint->current_transform = Matrix4x3{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {9, 8, 7}};

    ASSERT_TRUE(waypoint->create());
    EXPECT_EQ(scaled.seen.x_axis.y, 2.0f);
    EXPECT_EQ(scaled.seen.y_axis.x, 3.0f);
    EXPECT_EQ(scaled.seen.z_axis.z, 4.0f);
    EXPECT_EQ(scaled.seen.position.x, 9.0f);
    // A placed transform is kept over the waypoint's pose.
    EXPECT_EQ(waypoint->current_transform.position.x, 9.0f);
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, ModelCreationOutcomesByModelName) {
    const NpcVariant variant = villager_variant();
    // `result` and `made` are separate because success doesn't imply an object: an empty name or a
    // group without a variant leaves nothing to make and still answers true. Only the cases with
    // an error text answer false.
    struct Case {
        const char* what;
        const char* model_name;
        bool with_variant;
        bool with_trajectory;
        bool refused;
        bool result;
        bool made;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no model name", "", false, false, false, true, false, nullptr},
        {"a group without variant", "$town", false, false, false, true, false, nullptr},
        {"a plain name with a trajectory", "soldier", false, true, false, false, false,
         "Trajectory support only randomized NPC: fix this for [wp]"},
        {"a creation the scene refuses", "soldier", false, false, true, false, false,
         "Can't create model [soldier] instance [wp]"},
        {"a group with a trajectory and a variant", "$town", true, true, false, true, true, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets its own scene and log, so a refusal or error from one row can't satisfy
        // or spoil the next. The waypoint is declared last and so is destroyed while the case's
        // double is still installed.
        RecordingPoseServices fresh;
        ScopedInstance<PoseObjectServices> use{&fresh};
        if (c.with_variant) fresh.variant = variant;
        if (c.refused) fresh.refused_creations.insert("wp");
        LogCapture captured;
        auto waypoint = model_waypoint("wp", c.model_name);
        if (c.with_trajectory) waypoint->trajectory.append(Vector3{1, 0, 0});

        EXPECT_EQ(waypoint->create(), c.result) << c.what;
        EXPECT_EQ(waypoint->instance_handle != 0, c.made) << c.what;
        EXPECT_EQ(fresh.objects.size(), c.made ? 1u : 0u) << c.what;
        if (c.error) {
            EXPECT_TRUE(captured.contains(c.error)) << c.what;
        } else {
            EXPECT_TRUE(captured.texts_with(kSeverityError).empty()) << c.what;
        }
        // Runs for the rows that made nothing as well, so release has to cope with a zero handle.
        waypoint->release();
    }
}

TEST_F(X4PoseObjectsTest, ARandomisedWaypointTakesTheVariantsModelSequencesAndTextureSet) {
    world.variant = villager_variant();
    // The "$" marks a group and is dropped before the randomiser is asked, hence "pick for pose
    // town". The trajectory that gets a plain name refused is accepted here.
    auto waypoint = model_waypoint("npc_1", "$town");
    waypoint->trajectory.append(Vector3{1, 0, 0});

    ASSERT_TRUE(waypoint->create());
    EXPECT_EQ(world.get(waypoint->instance_handle)->data_name, "villager");
    EXPECT_STREQ(waypoint->get_animation(), "walk");
    EXPECT_STREQ(waypoint->get_face_animation(), "[smile]");
    EXPECT_EQ(waypoint->texture_set, -2);
    // The pick comes first because the model to create is known only from the variant. The flags
    // are set before placing, and the path is followed only after the face and body sequences have
    // been started.
    EXPECT_EQ(world.calls, (Texts{"pick for pose town", "create model villager npc_1", "npc flags npc_1",
                                  "place npc_1", "face [smile]", "body [x* walk]", "follow npc_1 npc_1",
                                  "simulate late npc_1", "quest states npc_1 npc_1"}));
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, AnActionModelWaypointMakesItsModelTrigger) {
    auto waypoint = model_waypoint("door", "^");
    ASSERT_TRUE(waypoint->create());
    const PoseWorldObject* trigger = world.get(waypoint->instance_handle);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->kind, kObjectTrigger);
    // The trigger's name is the "^" mark followed by the waypoint's name, so "door" gives "^door".
    // Pushing later looks for the same combined name.
    EXPECT_EQ(trigger->name, "^door");

    waypoint->release();
    EXPECT_EQ(waypoint->instance_handle, 0);
    EXPECT_TRUE(world.objects.empty());

    // The refusal is keyed by the trigger's full name; "door" alone would not match and the
    // creation would succeed.
    world.refused_creations.insert("^door");
    EXPECT_FALSE(waypoint->create());
}

TEST_F(X4PoseObjectsTest, CreatingAgainWhileTheModelExistsIsRefused) {
    auto waypoint = model_waypoint("guard", "soldier");
    ASSERT_TRUE(waypoint->create());
    const int32_t first = waypoint->instance_handle;
    // The refusal must leave the first model alone: same handle, still one object, and nothing
    // created beside it.
    EXPECT_FALSE(waypoint->create());
    EXPECT_TRUE(logged("Model [guard]>[soldier] already exist"));
    EXPECT_EQ(waypoint->instance_handle, first);
    EXPECT_EQ(world.objects.size(), 1u);

    // A handle whose object is gone is dropped and a new model made.
    world.objects.clear();
    // The handle is still nonzero here, so creation has to look the object up instead of testing
    // the handle alone.
    EXPECT_TRUE(waypoint->create());
    EXPECT_NE(waypoint->instance_handle, first);
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, SequencesAreWrappedUnlessTheyAreSequencesAlready) {
    struct Case {
        const char* animation;
        const char* face;
        Texts played;
    };
    // A plain name is wrapped, so "idle" becomes "[x* idle]". Text that starts with "$" or
    // contains a bracket goes through as written, even when the bracket is not at the start, as in
    // "walk [x2 run]". Empty text plays nothing. Face comes before body when both are set.
    const std::vector<Case> cases = {
        {"idle", "smile", {"face [x* smile]", "body [x* idle]"}},
        {"$group", "[x1 blink]", {"face [x1 blink]", "body $group"}},
        {"walk [x2 run]", "", {"body walk [x2 run]"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        auto waypoint = model_waypoint("actor", "man");
        waypoint->animation.assign(c.animation);
        waypoint->face_animation.assign(c.face);
        ASSERT_TRUE(waypoint->create());
        // Creation has already played the sequences once, so its calls are cleared to leave only
        // what the explicit apply does.
        world.calls.clear();
        waypoint->apply(true);
        Texts played;
        // An apply also places the object and makes other calls; only those with a "face " or
        // "body " prefix matter here. `rfind` with position 0 is a starts-with test.
        for (const std::string& call : world.calls)
            if (call.rfind("face ", 0) == 0 || call.rfind("body ", 0) == 0) played.push_back(call);
        EXPECT_EQ(played, c.played) << c.animation << " / " << c.face;

        // A later apply only places.
        world.calls.clear();
        // With false the sequences are left running: restarting them on each placement would show
        // up here as extra face or body calls.
        waypoint->apply(false);
        EXPECT_EQ(world.calls, (Texts{"place actor"}));
        waypoint->release();
    }
}

TEST_F(X4PoseObjectsTest, ApplyRenamesPlacesAndResetsAnUnplacedTransform) {
    auto waypoint = model_waypoint("guard", "soldier");
    ASSERT_TRUE(waypoint->create());
    const int32_t handle = waypoint->instance_handle;
    world.get(handle)->name = "other";
    // A default transform counts as not placed, so the apply takes the pose again and y comes out
    // as 2 in both the waypoint and the object.
    waypoint->current_transform = Matrix4x3{};

    waypoint->apply(false);
    EXPECT_EQ(world.get(handle)->name, "guard");
    EXPECT_EQ(waypoint->current_transform.position.y, 2.0f);
    EXPECT_EQ(world.get(handle)->world.position.y, 2.0f);

    // Refused renames are keyed by handle, whereas refused creations are keyed by instance name.
    world.refused_renames.insert(handle);
    world.get(handle)->name = "taken";
    waypoint->apply(false);
    EXPECT_TRUE(logged("Can't rename model [taken] to [guard]"));
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, ReleaseKeepsTheLastWorldPoseSoANewModelStandsThere) {
    auto waypoint = model_waypoint("crate_1", "crate");
    ASSERT_TRUE(waypoint->create());
    // Moves the object behind the waypoint's back, as the running scene might. The waypoint still
    // holds its old transform until release reads this one back.
    world.get(waypoint->instance_handle)->world = at(7, 0, -2);

    // The world transform must be read before the object is removed. It then counts as a placed
    // transform, so the next creation uses (7, 0, -2) and not the pose (1, 2, 3).
    waypoint->release();
    EXPECT_EQ(waypoint->instance_handle, 0);
    EXPECT_TRUE(world.objects.empty());
    EXPECT_EQ(waypoint->current_transform.position.x, 7.0f);

    ASSERT_TRUE(waypoint->create());
    EXPECT_EQ(world.get(waypoint->instance_handle)->world.position.x, 7.0f);
    EXPECT_EQ(world.get(waypoint->instance_handle)->world.position.z, -2.0f);
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, RefusedReleasesAreLoggedAndTheHandleDropped) {
    auto model = model_waypoint("crate_1", "crate");
    ASSERT_TRUE(model->create());
    // The removal is refused, yet the handle still goes to 0: after this the waypoint no longer
    // refers to the object, and the log entry is the only sign of the failure.
    world.refused_removals.insert(model->instance_handle);
    model->release();
    EXPECT_EQ(model->instance_handle, 0);
    EXPECT_TRUE(logged("Fail to release WP model objectcrate_1"));

    auto action = model_waypoint("door", "^");
    ASSERT_TRUE(action->create());
    world.refused_removals.insert(action->instance_handle);
    action->release();
    EXPECT_TRUE(logged("Fail to release WP model trigger door"));

    X4Pose_Trigger trigger;
    trigger.name.assign("gate");
    ASSERT_TRUE(trigger.create());
    world.refused_removals.insert(trigger.trigger_handle);
    trigger.release();
    EXPECT_TRUE(logged("Fail to release trigger gate"));
    EXPECT_EQ(trigger.trigger_handle, 0);

    // A trigger handle that no longer resolves is kept.
    trigger.trigger_handle = 99;
    trigger.release();
    // Contrast with the refused removal above, which clears the handle: when the lookup finds no
    // object, release leaves the number as it was.
    EXPECT_EQ(trigger.trigger_handle, 99);
    trigger.forget();
}

TEST_F(X4PoseObjectsTest, RefreshAfterAModelNameChangeReplacesTheInstanceWhereTheOldOneStood) {
    auto waypoint = model_waypoint("guard", "soldier");
    ASSERT_TRUE(waypoint->create());
    const int32_t old = waypoint->instance_handle;
    world.get(old)->world = at(5, 0, 5);

    // Passing true refreshes at once. The held object's data "soldier" no longer matches "knight",
    // so it is released, which saves its position (5, 0, 5), and the new model is created from
    // that saved transform.
    ASSERT_TRUE(waypoint->set_resource_name("knight", true));
    EXPECT_EQ(world.get(old), nullptr);
    ASSERT_NE(waypoint->instance_handle, 0);
    const PoseWorldObject* made = world.get(waypoint->instance_handle);
    EXPECT_EQ(made->data_name, "knight");
    EXPECT_EQ(made->world.position.x, 5.0f);

    // The same data keeps the instance.
    const int32_t kept = waypoint->instance_handle;
    EXPECT_TRUE(waypoint->refresh());
    EXPECT_EQ(waypoint->instance_handle, kept);

    // An instance that is gone is made again.
    world.objects.clear();
    // Refresh also covers a handle that no longer resolves: it creates a model and does not report
    // failure.
    EXPECT_TRUE(waypoint->refresh());
    ASSERT_NE(world.get(waypoint->instance_handle), nullptr);
    EXPECT_EQ(world.get(waypoint->instance_handle)->data_name, "knight");
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, RefreshKeepsOnlyTheObjectsTheModelNameStandsFor) {
    struct Case {
        const char* what;
        const char* model_name;
        int32_t held_kind;
        const char* held_data;
        bool kept;
    };
    // What counts as a match depends on the name. A "$" group accepts any model, since its data
    // came from a variant and never equals the group name; a plain name needs equal data; "^"
    // needs a trigger. An object that is neither model nor trigger is left in place.
    const std::vector<Case> cases = {
        {"a randomised model of other data", "$town", kObjectModel, "villager", true},
        {"a model of its data", "crate", kObjectModel, "crate", true},
        {"a model of other data", "crate", kObjectModel, "barrel", false},
        {"a trigger for an action name", "^", kObjectTrigger, "", true},
        {"a trigger for a model name", "crate", kObjectTrigger, "", false},
        {"another kind", "crate", kObjectParticle, "", true},
    };
    for (const Case& c : cases) {
        RecordingPoseServices fresh;
        ScopedInstance<PoseObjectServices> use{&fresh};
        auto waypoint = model_waypoint("wp", c.model_name);
        // The object is put straight into the scene and its handle assigned by hand, which allows
        // pairings that creation would not produce, such as a particle held by a model waypoint.
        const int32_t held = fresh.add(c.held_kind, "wp", c.held_data);
        waypoint->instance_handle = held;
        EXPECT_TRUE(waypoint->refresh()) << c.what;
        EXPECT_EQ(fresh.get(held) != nullptr, c.kept) << c.what;
        EXPECT_EQ(waypoint->instance_handle == held, c.kept) << c.what;
        waypoint->release();
        waypoint->forget();
    }
}

TEST_F(X4PoseObjectsTest, PushRelinksByNameAndLogsWhatIsMissing) {
    struct Case {
        const char* what;
        const char* model_name;
        int32_t kind;
        const char* object_name;
        const char* error;
    };
    // Push answers true in each row, so a missing object shows only in the log. A group stays
    // silent because creating one without a variant legitimately makes no model. A kind of -1
    // means that no object is added.
    const std::vector<Case> cases = {
        {"a model of the name", "crate", kObjectModel, "wp", nullptr},
        {"no model", "crate", -1, "",
         "Can't push WP object [wp] (model [crate]): Model NOT created. Waypoints changes after this save???"},
        {"no randomised model", "$town", -1, "", nullptr},
        {"an action trigger", "^", kObjectTrigger, "^wp", nullptr},
        {"no action trigger", "^", -1, "",
         "Can't push WP action model trigger [wp] (trigger[^]): Model NOT created. Waypoints changes after this save???"},
    };
    for (const Case& c : cases) {
        RecordingPoseServices fresh;
        ScopedInstance<PoseObjectServices> use{&fresh};
        LogCapture captured;
        // Zero stands for no object, so the same value serves as the expected handle whether or
        // not the relink finds something.
        const int32_t present = c.kind >= 0 ? fresh.add(c.kind, c.object_name) : 0;
        auto waypoint = model_waypoint("wp", c.model_name);
        EXPECT_TRUE(waypoint->push()) << c.what;
        EXPECT_EQ(waypoint->instance_handle, present) << c.what;
        if (c.error) {
            EXPECT_TRUE(captured.contains(c.error)) << c.what;
        } else {
            EXPECT_TRUE(captured.texts_with(kSeverityError).empty()) << c.what;
        }
        waypoint->forget();
    }

    // A held handle that resolves is left as it is.
    auto waypoint = model_waypoint("wp", "crate");
    // Both candidates exist: the held "elsewhere" and another model carrying the waypoint's own
    // name. Looking up by name without checking the handle first would switch to the second.
    waypoint->instance_handle = world.add(kObjectModel, "elsewhere");
    world.add(kObjectModel, "wp");
    EXPECT_TRUE(waypoint->push());
    EXPECT_EQ(world.get(waypoint->instance_handle)->name, "elsewhere");
    waypoint->forget();
}

TEST_F(X4PoseObjectsTest, TriggerWaypointsPushCreateAndRelease) {
    X4Pose_Trigger trigger;
    trigger.name.assign("gate");
    // A missing trigger is logged but push still succeeds, unlike a light waypoint, whose push
    // answers false.
    EXPECT_TRUE(trigger.push());
    EXPECT_EQ(trigger.trigger_handle, 0);
    EXPECT_TRUE(logged("Can't push WP trigger [gate]: Trigger NOT created. Waypoints data changed??"));

    const int32_t existing = world.add(kObjectTrigger, "gate");
    EXPECT_TRUE(trigger.push());
    EXPECT_EQ(trigger.trigger_handle, existing);
    // Pop gives up the handle and leaves the object in the scene, whereas release removes the
    // object too.
    trigger.pop();
    EXPECT_EQ(trigger.trigger_handle, 0);
    EXPECT_NE(world.get(existing), nullptr);

    world.objects.clear();
    ASSERT_TRUE(trigger.create());
    EXPECT_EQ(world.get(trigger.trigger_handle)->name, "gate");
    trigger.release();
    EXPECT_TRUE(world.objects.empty());
    world.refused_creations.insert("gate");
    EXPECT_FALSE(trigger.create());
}

TEST_F(X4PoseObjectsTest, AWaypointDeletedWhileHoldingItsObjectLogsAndReleasesIt) {
    // Holding the base type means each deletion below goes through an X4Pose pointer, so the
    // logging and cleanup must be reached through a virtual destructor.
    struct Case {
        std::unique_ptr<X4Pose> waypoint;
        const char* message;
    };
    auto model = model_waypoint("guard", "soldier");
    auto particle = resource_waypoint<X4Pose_Particle>("fx", "smoke");
    auto light = resource_waypoint<X4Pose_Light>("lamp_1", "lamp");
    std::vector<Case> cases;
    // The cases are pushed one by one because a `unique_ptr` can't be copied out of an initializer
    // list, which is how the other tables fill their vectors.
    cases.push_back(
        {std::move(model), "Expected waypoint [guard] model [soldier] release call before delete"});
    cases.push_back(
        {std::move(particle), "Expected waypoint [fx] particle [smoke] release call before delete"});
    cases.push_back({std::move(light), "Expected waypoint [lamp_1] light [lamp] release call before delete"});
    for (Case& c : cases) {
        ASSERT_TRUE(c.waypoint->create()) << c.message;
        ASSERT_EQ(world.objects.size(), 1u) << c.message;
        // Deletes without the required release on purpose. The destructor has to log the names and
        // also remove the object, so the scene ends up empty.
        c.waypoint.reset();
        EXPECT_TRUE(logged(c.message));
        EXPECT_TRUE(world.objects.empty()) << c.message;
    }
}

TEST_F(X4PoseObjectsTest, ModelNameSetterTakesACharactersStandingAnimationAndDropsARandomisedOne) {
    // For "chr_guard" the prefix is dropped and "guard" is looked up. The face entry is passed
    // over although it ends in "stay", and "guard.speak" loses to "guard.stay_idle" although it
    // comes earlier in the list.
    world.animations = {"guard.face.stay", "guard.speak", "guard.stay_idle", "guard.walk", "woman.stay"};
    auto waypoint = model_waypoint("hero", "");
    EXPECT_TRUE(waypoint->set_resource_name("chr_guard", false));
    EXPECT_STREQ(waypoint->get_animation(), "guard.stay_idle");

    // An animation already chosen stays.
    EXPECT_TRUE(waypoint->set_resource_name("chr_woman", false));
    EXPECT_STREQ(waypoint->get_animation(), "guard.stay_idle");

    ASSERT_TRUE(waypoint->set_resource_name("man", true));
    ASSERT_NE(waypoint->instance_handle, 0);
    // Passing false skips the refresh, yet switching to a group name still releases the existing
    // model immediately.
    EXPECT_TRUE(waypoint->set_resource_name("$town", false));
    EXPECT_EQ(waypoint->instance_handle, 0);
    EXPECT_TRUE(world.objects.empty());
}

TEST_F(X4PoseObjectsTest, AnimationSettersRefreshAndPlayAtOnce) {
    auto waypoint = model_waypoint("hero", "man");
    ASSERT_TRUE(waypoint->create());
    world.calls.clear();
    // The first "place" starts nothing; the second belongs to the apply that plays the new
    // sequence. The instance itself is kept, so no create call appears between them.
    EXPECT_TRUE(waypoint->set_animation("wave", true));
    EXPECT_EQ(world.calls, (Texts{"place hero", "place hero", "body [x* wave]", "simulate late hero"}));

    world.calls.clear();
    // With false the new face is only stored; the scene hears nothing until a later apply.
    EXPECT_TRUE(waypoint->set_face_animation("grin", false));
    EXPECT_TRUE(world.calls.empty());
    // Takes no refresh flag: the new size reaches the live object straight away.
    EXPECT_TRUE(waypoint->set_size({2, 2, 2}));
    EXPECT_EQ(world.get(waypoint->instance_handle)->scale.x, 2.0f);
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, DefaultCharacterAnimationShortensTheKeyFromBothEnds) {
    struct Case {
        const char* base;
        Texts names;
        const char* expected;
    };
    // The key starts as the base plus a dot and loses characters from its end first, then from its
    // start. "xsoldier." shrinks without a match, then "soldier." finds "soldier.stay". "abc." has
    // four characters and is too short to try, while "abcd." has five and is found. A "stay" name
    // beats a "speak" name, and names with ".face." don't count.
    const std::vector<Case> cases = {
        {"guard", {"guard.walk", "guard.stay"}, "guard.stay"},
        {"guard", {"guard.face.stay", "guard.speak"}, "guard.speak"},
        {"guard", {"guard.face.stay", "guard.face.speak"}, ""},
        // "oldman." is not held; "oldman" is.
        {"oldman", {"oldman_a.stay"}, "oldman_a.stay"},
        // No shortening of "xsoldier." is held, so the key loses its first character.
        {"xsoldier", {"soldier.stay"}, "soldier.stay"},
        // A key of four characters is never looked for.
        {"abc", {"abc.stay"}, ""},
        {"abcd", {"abcd.stay"}, "abcd.stay"},
        {"hero", {}, ""},
        // Names hold the key anywhere; the first in list order wins.
        {"guard", {"blackguard.stay_b", "guard.stay_a"}, "blackguard.stay_b"},
    };
    for (const Case& c : cases) {
        world.animations = c.names;
        // Starts with old text so that the rows expecting an empty result prove the output is
        // cleared when nothing is found.
        Name128 out("stale");
        default_character_animation(c.base, out);
        EXPECT_STREQ(out.c_str(), c.expected) << c.base;
    }
}

TEST_F(X4PoseObjectsTest, NpcTestAsksTheRandomiserForTheEnteringModel) {
    // Set up ahead of the entering object, so the repository is in place when that object is built
    // and outlives it.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    TestObject entering("walker", kObjectModel);
    NpcVariant variant;
    variant.body.assign("sit");
    variant.face.assign("yawn");

    // "^" alone doesn't ask for randomising: without the "$" the test answers false and the
    // randomiser isn't called at all.
    auto waypoint = model_waypoint("bench", "^town");
    EXPECT_FALSE(model_waypoint_npc_test(*waypoint, entering, true));
    EXPECT_TRUE(world.calls.empty());

    waypoint->model_name.assign("^$town");
    // Now the randomiser is asked, and its having no variant is what gives false. This attempt
    // still leaves the first entry in the call list checked at the end.
    EXPECT_FALSE(model_waypoint_npc_test(*waypoint, entering, true));
    world.variant = variant;
    // With false the question is only a test: the answer is true but the waypoint's animations
    // stay empty, and the recorded call ends in "test". The next call, with true, takes over body
    // and face.
    EXPECT_TRUE(model_waypoint_npc_test(*waypoint, entering, false));
    EXPECT_STREQ(waypoint->get_animation(), "");
    EXPECT_TRUE(model_waypoint_npc_test(*waypoint, entering, true));
    EXPECT_STREQ(waypoint->get_animation(), "sit");
    EXPECT_STREQ(waypoint->get_face_animation(), "yawn");
    EXPECT_EQ(world.calls, (Texts{"pick for model town walker", "pick for model town walker test",
                                  "pick for model town walker"}));
}

// --- Particle waypoints -----------------------------------------------------

TEST_F(X4PoseObjectsTest, AParticleNameLinksTheEffectToABoneOfAModel) {
    struct Case {
        const char* waypoint;
        const char* resource;
        bool door_exists;
        const char* name;
        bool linked;
        const char* bone;
        bool hidden;
    };
    // "--" separates the effect's name from its link, and the first dot after it separates the
    // model from the bone, so "hinge.left" stays whole. A leading "-" on the resource hides the
    // effect and is not part of the data name. If the model is missing, the effect is still made
    // under its short name, unlinked.
    const std::vector<Case> cases = {
        {"fx--door.hinge", "smoke", true, "fx", true, "hinge", false},
        {"fx--door", "smoke", true, "fx", true, "", false},
        {"fx--door.hinge", "smoke", false, "fx", false, "", false},
        {"fx", "-smoke", true, "fx", false, "", true},
        {"fx--door.hinge.left", "-smoke", true, "fx", true, "hinge.left", true},
    };
    for (const Case& c : cases) {
        RecordingPoseServices fresh;
        ScopedInstance<PoseObjectServices> use{&fresh};
        // The model has to exist before the waypoint is created, because the link target is looked
        // up during creation.
        const int32_t door = c.door_exists ? fresh.add(kObjectModel, "door") : 0;
        auto waypoint = resource_waypoint<X4Pose_Particle>(c.waypoint, c.resource);
        waypoint->size = {2, 2, 2};

        ASSERT_TRUE(waypoint->create()) << c.waypoint;
        const PoseWorldObject* effect = fresh.get(waypoint->handle);
        ASSERT_NE(effect, nullptr) << c.waypoint;
        EXPECT_EQ(effect->data_name, "smoke") << c.waypoint;
        EXPECT_EQ(effect->name, c.name) << c.waypoint;
        EXPECT_EQ(effect->link_target, c.linked ? door : 0) << c.waypoint;
        EXPECT_EQ(effect->bone, c.bone) << c.waypoint;
        EXPECT_EQ(effect->hidden, c.hidden) << c.waypoint;
        EXPECT_EQ(effect->scale.x, 2.0f) << c.waypoint;
        EXPECT_EQ(effect->world.position.x, 4.0f) << c.waypoint;
        waypoint->release();
    }
}

TEST_F(X4PoseObjectsTest, AFailingParticleLinkOrRenameIsLogged) {
    world.add(kObjectModel, "door");
    // Refused links are keyed by bone name. The effect survives a failed link and creation still
    // answers true, so the log is the only report.
    world.refused_links.insert("hinge");
    auto waypoint = resource_waypoint<X4Pose_Particle>("fx--door.hinge", "smoke");
    ASSERT_TRUE(waypoint->create());
    EXPECT_TRUE(logged("Fail load particle [fx] (fx--door.hinge)"));

    world.refused_renames.insert(waypoint->handle);
    world.get(waypoint->handle)->name = "other";
    waypoint->apply(false);
    EXPECT_TRUE(logged("Can't rename particle [other] to [fx]"));
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, ALinkMarkAtTheEndOfTheLongestNameStillSplitsIt) {
    // 125 letters plus the two dashes make 127 characters, the most a 128 character buffer holds
    // with its terminator. The mark is the very last thing in the name: it must still be cut off,
    // and the empty target after it must not produce a link.
    const std::string name = std::string(125, 'f') + "--";
    auto waypoint = resource_waypoint<X4Pose_Particle>(name.c_str(), "smoke");
    ASSERT_TRUE(waypoint->create());
    EXPECT_EQ(world.get(waypoint->handle)->name, std::string(125, 'f'));
    EXPECT_EQ(world.get(waypoint->handle)->link_target, 0);
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, ParticleWaypointsCreatePushAndRelease) {
    auto empty = resource_waypoint<X4Pose_Particle>("fx", "");
    EXPECT_TRUE(empty->create());
    EXPECT_TRUE(world.objects.empty());

    auto waypoint = resource_waypoint<X4Pose_Particle>("fx", "smoke");
    // A refused particle is not an error to the caller: creation answers true and the handle stays
    // 0. Model and light waypoints answer false in the same situation.
    world.refused_creations.insert("fx");
    EXPECT_TRUE(waypoint->create());
    EXPECT_EQ(waypoint->handle, 0);
    world.refused_creations.clear();
    ASSERT_TRUE(waypoint->create());
    EXPECT_FALSE(waypoint->create());
    EXPECT_TRUE(logged("Particle [fx]>[smoke] already exist"));

    const int32_t held = waypoint->handle;
    // The effect stays in the scene after the pop, so the push finds it by name and returns to the
    // same handle.
    waypoint->pop();
    EXPECT_EQ(waypoint->handle, 0);
    EXPECT_TRUE(waypoint->push());
    EXPECT_EQ(waypoint->handle, held);
    waypoint->release();
    EXPECT_TRUE(world.objects.empty());
    EXPECT_TRUE(waypoint->push());
    // Compares the whole list, so exactly one warning is allowed: the earlier push, which found
    // its effect, must not have logged one.
    EXPECT_TRUE(log.texts_with(kSeverityWarning) ==
                Texts{"Can't push WP particle [fx]: Particle NOT created"});
}

TEST_F(X4PoseObjectsTest, ParticleRefreshReplacesAnEffectOfOtherDataOrNotLive) {
    struct Case {
        const char* what;
        const char* held_data;
        uint32_t flags;
        bool kept;
    };
    // Matching data is not enough: the flags must be complete too. 0x2001 lacks the 0x4000 bit of
    // 0x6001 and 0x6000 lacks the 0x1 bit, and either gap has the effect replaced.
    const std::vector<Case> cases = {
        {"the same data, live", "smoke", 0x6001, true},
        {"other data", "steam", 0x6001, false},
        {"not placed", "smoke", 0x2001, false},
        {"not enabled", "smoke", 0x6000, false},
    };
    for (const Case& c : cases) {
        RecordingPoseServices fresh;
        ScopedInstance<PoseObjectServices> use{&fresh};
        // The leading "-" must be left out when comparing with the held data; otherwise "-smoke"
        // would never equal "smoke" and the first row would be replaced as well.
        auto waypoint = resource_waypoint<X4Pose_Particle>("fx", "-smoke");
        const int32_t held = fresh.add(kObjectParticle, "fx", c.held_data);
        fresh.get(held)->flags = c.flags;
        waypoint->handle = held;
        EXPECT_TRUE(waypoint->refresh()) << c.what;
        EXPECT_EQ(waypoint->handle == held, c.kept) << c.what;
        ASSERT_NE(fresh.get(waypoint->handle), nullptr) << c.what;
        EXPECT_EQ(fresh.get(waypoint->handle)->data_name, "smoke") << c.what;
        // One object in total shows that a replaced effect was removed and not left beside its
        // successor.
        EXPECT_EQ(fresh.objects.size(), 1u) << c.what;
        waypoint->release();
    }

    // A name the scene cannot make leaves nothing, and the refresh fails only
    // when the creation does.
    auto waypoint = resource_waypoint<X4Pose_Particle>("fx", "smoke");
    world.refused_creations.insert("fx");
    EXPECT_TRUE(waypoint->refresh());
    EXPECT_EQ(waypoint->handle, 0);
}

// --- Light waypoints --------------------------------------------------------

TEST_F(X4PoseObjectsTest, ALightWaypointNamedLikeASceneLightTakesItOver) {
    // This light exists before the waypoint does. Creation finds it by name, takes its handle, and
    // fills the empty resource name from its data instead of making a second light.
    const int32_t scene_light = world.add(kObjectLight, "lamp_1", "street_lamp");
    auto waypoint = resource_waypoint<X4Pose_Light>("lamp_1", "");
    waypoint->size = {3, 3, 3};

    ASSERT_TRUE(waypoint->create());
    EXPECT_EQ(waypoint->handle, scene_light);
    EXPECT_STREQ(waypoint->get_resource_name(), "street_lamp");
    EXPECT_TRUE(logged("Import scene light [lamp_1] to waypoint light"));
    EXPECT_EQ(world.objects.size(), 1u);
    EXPECT_EQ(world.get(scene_light)->scale.x, 3.0f);
    EXPECT_EQ(world.get(scene_light)->world.position.z, 6.0f);
    // Taking over brings ownership with it: release removes the light even though the waypoint
    // never created it.
    waypoint->release();
    EXPECT_TRUE(world.objects.empty());
}

TEST_F(X4PoseObjectsTest, LightCreationOutcomes) {
    // An empty resource name with no scene light of that name leaves nothing to take over or
    // create, which counts as success.
    auto empty = resource_waypoint<X4Pose_Light>("lamp_1", "");
    EXPECT_TRUE(empty->create());
    EXPECT_TRUE(world.objects.empty());

    auto waypoint = resource_waypoint<X4Pose_Light>("lamp_1", "lamp");
    world.refused_creations.insert("lamp_1");
    EXPECT_FALSE(waypoint->create());
    EXPECT_TRUE(logged("Can't create light [lamp] instance [lamp_1]"));

    world.refused_creations.clear();
    ASSERT_TRUE(waypoint->create());
    EXPECT_EQ(world.get(waypoint->handle)->data_name, "lamp");
    EXPECT_FALSE(waypoint->create());
    EXPECT_TRUE(logged("Light [lamp_1]>[lamp] already exist"));
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, AnOnLightIsMarkedChangedWhenApplied) {
    struct Case {
        uint32_t flags;
        uint32_t after;
    };
    // The 0x20000 bit is added only when 0x1 and 0x2 are both set; either one alone leaves the
    // flags as they were. Unrelated bits survive, so 0x1003 becomes 0x21003.
    const std::vector<Case> cases = {{0x3, 0x20003}, {0x1, 0x1}, {0x2, 0x2}, {0x1003, 0x21003}};
    for (const Case& c : cases) {
        RecordingPoseServices fresh;
        ScopedInstance<PoseObjectServices> use{&fresh};
        auto waypoint = resource_waypoint<X4Pose_Light>("lamp_1", "lamp");
        // Added under another name so that the same apply also has to rename the light to
        // "lamp_1".
        waypoint->handle = fresh.add(kObjectLight, "old", "lamp");
        fresh.get(waypoint->handle)->flags = c.flags;
        waypoint->apply(false);
        EXPECT_EQ(fresh.get(waypoint->handle)->flags, c.after) << c.flags;
        EXPECT_EQ(fresh.get(waypoint->handle)->name, "lamp_1");
        waypoint->release();
    }
}

TEST_F(X4PoseObjectsTest, LightPushFailsWithoutALightAndRefreshFollowsTheResourceName) {
    auto waypoint = resource_waypoint<X4Pose_Light>("lamp_1", "lamp");
    // Among the waypoints tested here, only the light reports a missing object through push's
    // result as well as the log.
    EXPECT_FALSE(waypoint->push());
    EXPECT_TRUE(logged("Can't push WP light [lamp_1]: Light NOT created"));

    const int32_t present = world.add(kObjectLight, "lamp_1", "lamp");
    EXPECT_TRUE(waypoint->push());
    EXPECT_EQ(waypoint->handle, present);

    EXPECT_TRUE(waypoint->refresh());
    EXPECT_EQ(waypoint->handle, present);
    // The refresh just before kept the light because its data matched. After this change "lamp"
    // differs from "torch", so the old light is removed and a new one made.
    ASSERT_TRUE(waypoint->set_resource_name("torch", true));
    EXPECT_EQ(world.get(present), nullptr);
    EXPECT_EQ(world.get(waypoint->handle)->data_name, "torch");
    waypoint->release();
}

TEST_F(X4PoseObjectsTest, PosesWithoutObjectsAnswerTrueAndMakeNothing) {
    // These types own no scene object, so each step has to succeed as a no-op. The call list is
    // checked after the loop, which means release must stay silent too.
    for (int32_t type : {X4Pose::kPoint, X4Pose::kCamera, X4Pose::kVolume}) {
        std::unique_ptr<X4Pose> pose = create_pose(type);
        EXPECT_TRUE(pose->create()) << type;
        EXPECT_TRUE(pose->push()) << type;
        EXPECT_TRUE(pose->refresh()) << type;
        pose->release();
    }
    EXPECT_TRUE(world.calls.empty());
}

}  // namespace

}  // namespace x4_pose_objects_test
