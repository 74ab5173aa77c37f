/*
 * Checks how a physics model is built from rigit descriptions, posed, hidden, saved, loaded,
 * relinked, pushed, rasterized and released. The usual path is add_model() for the descriptions,
 * build() once they are all added, owner_at() for the object that carries the model, and make() to
 * create it in the fixture's scene, named "room" in the log. Results are read back from the
 * model's slots and flags, the poses of the SDK actors, the scene's actor count and the log lines.
 * Two later suites go one level up: the services that carry poses between a model and its owner,
 * and the name a model reports.
 */
#include "core/physics/physics_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/physics/physics_model_services.h"
#include "core/scene/scene_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_role_fixture.h"

namespace phys = platform::phys;

namespace {

// Reads the position from the SDK actor itself, not from anything the model stores, so it shows
// what set_pose or a sync really did. An empty slot records a failure and yields a default vector,
// which lets the test go on without dereferencing null.
Vector3 actor_position(PhysicsModel& model, int32_t element) {
    const phys::Actor* actor = model.slots[element].get_actor(model);
    EXPECT_NE(actor, nullptr);
    if (!actor) return {};
    const phys::Vec3 p = actor->get_global_pose().t;
    return {p.x, p.y, p.z};
}

// Saves into a fresh stream and returns the record as a string, so that tests can compare it,
// measure it, or patch single bytes before loading it again.
std::string saved_bytes(PhysicsModel& model) {
    MemoryStream stream;
    EXPECT_GT(model.save(stream), 0);
    return stream_text(stream);
}

// Every cell of the plane y = 0, one unit wide: row z + 1000, column x + 1000.
class FlatGrid : public PhysicsGridCells {
public:
    // floor() comes before the shift so that negative positions round down: x = -3.5 gives -4 and
    // column 996, where truncation would give -3. One is then added to both halves, so neither
    // half is zero for a position on the grid. Positions must be at least -1000 on both axes,
    // since a negative float has no defined conversion to uint32_t, and row + 1 must fit in 16
    // bits to stay clear of the column.
    uint32_t find_cell(const Vector3& p, bool, float) const override {
        const uint32_t row = static_cast<uint32_t>(std::floor(p.z) + 1000);
        const uint32_t column = static_cast<uint32_t>(std::floor(p.x) + 1000);
        return (row + 1) | ((column + 1) << 16);
    }
    // Undoes the packing of find_cell and returns the centre of the cell: 1001 in the low half
    // gives row 0 and z = 0.5. It accepts whatever cell number it is given, so the caller must
    // pass one that find_cell or cell_at made.
    bool get_cell_position(uint32_t cell, Vector3& p) const override {
        const float row = static_cast<float>((cell & 0xFFFF) - 1) - 1000;
        const float column = static_cast<float>((cell >> 16) - 1) - 1000;
        p = {column + 0.5f, 0.0f, row + 0.5f};
        return true;
    }
    float grid_cell_size() const override { return 1.0f; }

    // Packs whole cell coordinates exactly as find_cell does, z in the low half and x in the high
    // half, so cell_at(2, 3) is 1004 | (1003 << 16). A change to the packing has to be made in all
    // three functions.
    static uint32_t cell_at(int32_t x, int32_t z) {
        return static_cast<uint32_t>(z + 1000 + 1) | (static_cast<uint32_t>(x + 1000 + 1) << 16);
    }
};

class PhysicsModelTest : public PhysicsRoleTest {};

TEST_F(PhysicsModelTest, NameAbsentFromThePackagesMakesNothingAndLogsNothing) {
    ASSERT_TRUE(build());
    // The count is taken after build(), so lines logged while the packages were built do not
    // matter; only make() may not add one.
    const size_t lines = log.texts().size();
    EXPECT_EQ(make("ghost"), nullptr);
    EXPECT_EQ(log.texts().size(), lines);
    EXPECT_EQ(scene->models().count(), 0);
}

TEST_F(PhysicsModelTest, RoleConflictsAreRefusedAndLeaveNoActors) {
    // These lines name the owner, [hero], while the line from the scene further down names the
    // data, c.name. A wrong name in either would fail the match.
    const std::string one_controller =
        " Invalid model [hero]: Required only one model CHARACTER CONTROLLER actor per one physics model";
    const std::string one_master =
        " Invalid model [hero]: Required only one model MASTER actor per one physics model";
    const std::string one_kind =
        " Invalid model [hero]: Physics model can use only (one character) OR (one master) "
        "OR (a number of SLAVE) rigits per model";
    struct Case {
        const char* name;
        std::vector<PhysicsRigitFixture> rigits;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"two_controllers", {role::controller("a"), role::controller("b")}, one_controller},
        {"two_masters", {role::master("a"), role::master("b")}, one_master},
        {"controller_master", {role::controller("a"), role::master("b")}, one_kind},
        {"controller_slave", {role::controller("a"), role::slave("b")}, one_kind},
        {"master_slave", {role::master("a"), role::slave("b")}, one_kind},
    };
    // The packages are all added before the single build(), and only then is each one tried
    // against the same scene. A case that left an actor or a listed model behind would therefore
    // also show up in the cases after it.
    for (const Case& c : cases) add_model(c.name, writer_of(c.rigits));
    ASSERT_TRUE(build());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerModel& hero = owner_at("hero", 0, 2, 0);
        EXPECT_EQ(make(c.name, &hero), nullptr);
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(
            logged(std::string("Cannot initialize physics model [") + c.name + "] in physics scene [room]"));
        // The conflict lies between two rigits that are each valid alone, so nothing may remain of
        // the first one when the second is refused.
        EXPECT_EQ(actor_count(), 0u);
        EXPECT_EQ(scene->models().count(), 0);
    }
}

TEST_F(PhysicsModelTest, RolesSetTheModelFlagsAndTheMainSlot) {
    // The plain box comes first on purpose: the master is element 1, which shows that main_slot is
    // the index of the master and not simply the first slot.
    add_model("linked", writer_of({role::box("loose", 0.2f, 0.2f, 0.2f), role::master("body")}));
    add_model("followers",
              writer_of({role::slave("left", -1), role::slave("right", 1),
                         role::bone_part("hat", "head", true), role::bone_part("tail", "hip", false)}));
    ASSERT_TRUE(build());
    OwnerModel& crate = owner_at("crate", 0, 2, 0);
    PhysicsModel* linked = make("linked", &crate);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->main_slot, 1);
    // The mask 0xF9 leaves out the bits of value 2 and 4 and everything above the low byte, so the
    // comparison is exact for the remaining bits: the master flag and no other role.
    EXPECT_EQ(linked->flags & 0xF9u, PhysicsModel::kMaster);
    EXPECT_TRUE(linked->slots[1].has(PhysicsActor::kMaster));
    EXPECT_TRUE(crate.flags & PhysicsModel::kOwnerFollowsMaster);

    OwnerModel& cart = owner_at("cart", 0, 2, 0);
    PhysicsModel* followers = make("followers", &cart);
    ASSERT_NE(followers, nullptr);
    // Slaves and bone parts can share a model, but none of them leads it, so main_slot stays -1.
    // Code that indexes slots with main_slot has to check for that first.
    EXPECT_EQ(followers->main_slot, -1);
    EXPECT_EQ(followers->flags & 0xF9u,
              PhysicsModel::kSlaves | PhysicsModel::kStaticBoneParts | PhysicsModel::kDynamicBoneParts);
    EXPECT_FALSE(cart.flags & PhysicsModel::kOwnerFollowsMaster);
    EXPECT_TRUE(followers->flags & PhysicsModel::kInitialized);
    EXPECT_FALSE(followers->flags & PhysicsModel::kBusy);
    EXPECT_EQ(scene->models().count(), 2);
}

TEST_F(PhysicsModelTest, ControllerModelGivesItsOwnerTheControllerFlags) {
    add_model("hero", writer_of({role::controller("body")}));
    ASSERT_TRUE(build());
    OwnerModel& hero = owner_at("hero", 0, 1, 0);
    PhysicsModel* model = make("hero", &hero);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->main_slot, 0);
    EXPECT_TRUE(model->flags & PhysicsModel::kCharacterController);
    // Comparing with the whole constant requires each of its bits to be set; EXPECT_TRUE on the
    // masked value would pass with just one of them.
    EXPECT_EQ(hero.flags & PhysicsModel::kOwnerHasController, PhysicsModel::kOwnerHasController);
    // Without an owner there is no model to move: refused.
    EXPECT_EQ(make("hero"), nullptr);
    EXPECT_TRUE(logged("Expected source model for physics model [room]"));
}

TEST_F(PhysicsModelTest, MoveWithoutControllerIsRefusedAndWithOneAddsUp) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f)}));
    add_model("hero", writer_of({role::controller("body")}));
    ASSERT_TRUE(build());
    PhysicsModel* crate = make("crate", &owner_at("crate", 0, 1, 0));
    ASSERT_NE(crate, nullptr);
    EXPECT_FALSE(crate->move({1, 0, 0}));
    EXPECT_TRUE(logged("Fail to move physics model [crate]: Model must be CONTROLLER"));

    PhysicsModel* hero = make("hero", &owner_at("hero", 0, 1, 0));
    ASSERT_NE(hero, nullptr);
    // Clears whatever creation may have left in pending_move, so the sums below start from a known
    // value.
    hero->main_actor()->pending_move = {0, 0, 0};
    // The two calls add up to (1, 0, 2) because no simulation step runs between them. If move()
    // replaced the pending value instead of adding to it, x would read 0 after the second call.
    EXPECT_TRUE(hero->move({1, 0, 0}));
    EXPECT_TRUE(hero->move({0, 0, 2}));
    EXPECT_EQ(hero->main_actor()->pending_move.x, 1.0f);
    EXPECT_EQ(hero->main_actor()->pending_move.z, 2.0f);
}

TEST_F(PhysicsModelTest, SetPoseStopsAtTheFirstSlotNotCreated) {
    // Three static boxes at x = 0, 1 and 2, so that each position read back tells which element it
    // belongs to.
    add_model("row", writer_of({role::box("a", 0.2f, 0.2f, 0.2f, 0, 0, 0, role::kStatic, 0, 0),
                                role::box("b", 0.2f, 0.2f, 0.2f, 1, 0, 0, role::kStatic, 0, 0),
                                role::box("c", 0.2f, 0.2f, 0.2f, 2, 0, 0, role::kStatic, 0, 0)}));
    ASSERT_TRUE(build());
    PhysicsModel* row = make("row", &owner_at("row", 0, 0, 0));
    ASSERT_NE(row, nullptr);
    // Hiding an element releases its actor, which leaves a gap between two slots that are still
    // created.
    ASSERT_TRUE(row->set_visible("b", false));
    EXPECT_FALSE(row->slots[1].created());

    Matrix4x3 pose{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}};
    // set_pose goes through the slots in order and gives up at the first one without an actor.
    // Element 0 has already moved to x = 10 by then, while element 2 keeps x = 2, so a false
    // result can mean a model that is only partly moved.
    EXPECT_FALSE(row->set_pose(pose));
    EXPECT_FLOAT_EQ(actor_position(*row, 0).x, 10.0f);
    EXPECT_FLOAT_EQ(actor_position(*row, 2).x, 2.0f);
}

TEST_F(PhysicsModelTest, SetPoseScalesTheRigitFrameByTheModelScale) {
    add_model("row", writer_of({role::box("a", 0.2f, 0.2f, 0.2f, 1, 0, 0, role::kStatic, 0, 0)}));
    ASSERT_TRUE(build());
    PhysicsModel* row = make("row", &owner_at("row", 0, 0, 0));
    ASSERT_NE(row, nullptr);
    // Written straight into the field after creation, so only the use of the scale by set_pose is
    // tested here.
    row->scale = {3, 1, 1};
    // A quarter turn: the model's x axis points along -z.
    Matrix4x3 pose{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 0, 5}};
    EXPECT_TRUE(row->set_pose(pose));
    // The rigit's offset of 1 becomes 3 through the x scale. Along the turned x axis (0, 0, -1)
    // that takes (5, 0, 5) to z = 5 - 3 = 2. Without the scale z would be 4, and without the turn
    // x would be 8.
    const Vector3 at = actor_position(*row, 0);
    EXPECT_NEAR(at.x, 5.0f, 1e-5f);
    EXPECT_NEAR(at.z, 2.0f, 1e-5f);
}

TEST_F(PhysicsModelTest, ControllerPoseReadsBackAboveTheLift) {
    // The settings and the owner's scale are in place before make(), because the controller is
    // created from them.
    physics_settings().controller.chr_skin_width = 0.1f;
    physics_settings().debug.controller_skin_multiplier = 2.0f;
    add_model("hero", writer_of({role::controller("body", 2, 1.0f, 0.3f)}));
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("hero", 0, 0, 0);
    owner.scale = {1, 2, 1};
    PhysicsModel* hero = make("hero", &owner);
    ASSERT_NE(hero, nullptr);
    Matrix4x3 pose{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 4, 5}};
    ASSERT_TRUE(hero->set_pose(pose));
    // Reads the pose of the controller actor itself, which stands above the model's origin. Here
    // the lift is 0.8 * 2 + 2 * 0.1 = 1.8, so a model placed at y = 4 has its controller at 5.8.
    Matrix4x3 controller;
    ASSERT_TRUE(hero->main_actor()->get_pose(*hero, controller));
    // (height / 2 + radius) × scale y + multiplier × skin.
    EXPECT_NEAR(controller.position.y, 4.0f + 0.8f * 2.0f + 0.2f, 1e-4f);
    // The axes hold a turn that the controller does not have. read_controller_pose takes the lift
    // off again, 5.8 - 1.8 = 4, and writes only the position, so the caller's axes must come
    // through unchanged.
    Matrix4x3 read{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}};
    ASSERT_TRUE(hero->read_controller_pose(read));
    EXPECT_NEAR(read.position.x, 3.0f, 1e-4f);
    EXPECT_NEAR(read.position.y, 4.0f, 1e-4f);
    EXPECT_EQ(read.x_axis.z, 1.0f);
}

TEST_F(PhysicsModelTest, MasterGivesTheOwnerItsPoseThroughParentToRigit) {
    PhysicsRigitFixture body = role::master("body");
    // The two matrices have to stay inverses of each other: one carries the offset of 0.5, the
    // other takes it back with -0.5. Creation uses the first and get_main_actor_pose the second,
    // so the owner gets back the place it was created at; changing only one of them would shift it
    // by 0.5.
    body.rigit2parent[10] = 0.5f;
    body.parent2rigit[10] = -0.5f;
    add_model("crate", writer_of({body}));
    ASSERT_TRUE(build());
    PhysicsModel* crate = make("crate", &owner_at("crate", 1, 2, 3));
    ASSERT_NE(crate, nullptr);
    Matrix4x3 owner_pose;
    ASSERT_TRUE(crate->get_main_actor_pose(owner_pose));
    EXPECT_NEAR(owner_pose.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(owner_pose.position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(owner_pose.position.z, 3.0f, 1e-5f);
}

TEST_F(PhysicsModelTest, StaticBonePartsFollowTheirBonesAndSlavesOnlyWhenAsked) {
    add_model("rig", writer_of({role::bone_part("hat", "head", true), role::slave("plate")}));
    add_model("carried", writer_of({role::slave("plate")}));
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("rig", 0, 0, 0);
    PhysicsModel* rig = make("rig", &owner);
    // A static bone part and a slave in one model is allowed: no master, no controller.
    ASSERT_NE(rig, nullptr);
    // Moving the owner's matrix alone does not touch the actors; they stay where they are until
    // the sync below reads it.
    owner.world_matrix.position = {4, 0, 0};
    rig->sync_actors_to_bones(false);
    // The owner has no bone "head": the hat follows the owner's own matrix.
    EXPECT_FLOAT_EQ(actor_position(*rig, 0).x, 4.0f);
    EXPECT_FLOAT_EQ(actor_position(*rig, 1).x, 0.0f);
    // The argument decides about slaves: with false the plate stayed at x = 0 while the hat had
    // already moved, with true the plate follows to x = 4 as well.
    rig->sync_actors_to_bones(true);
    EXPECT_FLOAT_EQ(actor_position(*rig, 1).x, 4.0f);
}

TEST_F(PhysicsModelTest, FindElementIsExactAndCaseSensitive) {
    // The names differ only in the case of one letter, so a search that ignored case would return
    // element 0 for both.
    add_model("pair", writer_of({role::box("Lid", 0.1f, 0.1f, 0.1f), role::box("lid", 0.1f, 0.1f, 0.1f)}));
    ASSERT_TRUE(build());
    PhysicsModel* pair = make("pair", &owner_at("pair", 0, 0, 0));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->find_element("lid"), 1);
    EXPECT_EQ(pair->find_element("Lid"), 0);
    EXPECT_EQ(pair->find_element("LID"), -1);
    // An unknown name must fail with a log line and change nothing. It must not be taken for a
    // null name, which addresses all the elements.
    EXPECT_FALSE(pair->set_visible("LID", false));
    EXPECT_TRUE(logged("Can't find physics element [LID] in model [pair]"));
}

TEST_F(PhysicsModelTest, VisibilityOfAllElementsDropsAndRebuildsTheActors) {
    add_model("pair", writer_of({role::box("a", 0.1f, 0.1f, 0.1f), role::box("b", 0.1f, 0.1f, 0.1f, 1)}));
    ASSERT_TRUE(build());
    PhysicsModel* pair = make("pair", &owner_at("pair", 0, 0, 0));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(actor_count(), 2u);
    // A null name stands for the whole model. Hiding releases the actors but keeps the slots, so
    // showing the model again can build new actors into the same slots.
    EXPECT_TRUE(pair->set_visible(nullptr, false));
    EXPECT_EQ(actor_count(), 0u);
    EXPECT_TRUE(pair->set_visible(nullptr, true));
    EXPECT_EQ(actor_count(), 2u);
    EXPECT_TRUE(pair->slots[0].created() && pair->slots[1].created());
}

// A link holds the element index in its top eight bits, above the handle of the model, so only
// indices 0 to 255 can be told apart. With 257 rigits the last index, 256, would no longer fit, so
// the model is refused as a whole; 256 rigits are the largest number allowed.
TEST_F(PhysicsModelTest, ModelsOfMoreThan256RigitsAreRefused) {
    std::vector<PhysicsRigitFixture> many;
    for (int i = 0; i < 257; ++i) many.push_back(role::box("b" + std::to_string(i), 0.1f, 0.1f, 0.1f));
    add_model("heap", writer_of(many));
    // Shortens the list only after "heap" has been described with all 257 boxes, so "pile" gets
    // exactly 256.
    many.pop_back();
    add_model("pile", writer_of(many));
    ASSERT_TRUE(build());
    EXPECT_EQ(make("heap", &owner_at("heap", 0, 0, 0)), nullptr);
    EXPECT_EQ(actor_count(), 0u);
    PhysicsModel* pile = make("pile", &owner_at("pile", 0, 0, 0));
    ASSERT_NE(pile, nullptr);
    // The last element's link still names it.
    EXPECT_EQ(pile->slots[255].get_actor(*pile)->get_user_data() >> 24, 255u);
}

TEST_F(PhysicsModelTest, JointThatCannotBeBuiltLeavesItsEntryEmpty) {
    PhysicsModelWriter w = writer_of({role::box("a", 0.1f, 0.1f, 0.1f), role::box("b", 0.1f, 0.1f, 0.1f, 1)});
    PhysicsJointFixture joint;
    joint.type = 4;
    joint.name = "weld";
    joint.actors[0].rigit = 0;
    joint.actors[1].rigit = 2;  // no such element
    w.joints.push_back(joint);
    add_model("welded", w);
    ASSERT_TRUE(build());
    PhysicsModel* welded = make("welded", &owner_at("welded", 0, 0, 0));
    ASSERT_NE(welded, nullptr);
    // The entry is kept although no joint was built: the count is 1 and the pointer null. The
    // model itself still counts as initialized, so code that walks the joints must expect null
    // entries.
    ASSERT_EQ(welded->joints.count(), 1);
    EXPECT_EQ(welded->joints[0], nullptr);
    EXPECT_TRUE(welded->flags & PhysicsModel::kInitialized);
}

TEST_F(PhysicsModelTest, ReleaseModelTakesItOutOfTheSceneAndFreesItsActors) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f)}));
    ASSERT_TRUE(build());
    // No owner is given here. A box model can do without one, whereas a controller model is
    // refused.
    PhysicsModel* crate = make("crate");
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(scene->push());
    EXPECT_EQ(scene->models().count(), 1);
    EXPECT_TRUE(crate->pushed());
    // The model is released while its scene is still on the stack, so it has to leave a pushed
    // scene cleanly; the scene itself is popped only afterwards.
    drop(crate);
    EXPECT_EQ(scene->models().count(), 0);
    EXPECT_EQ(actor_count(), 0u);
    scene->pop();
}

// A model needs its data for as long as it has actors: its owner's pose and
// its release read the rigits. Neither another model of the same data
// released first, nor a saved game loaded after the data was unloaded, may
// leave it without them.
TEST_F(PhysicsModelTest, ModelKeepsItsDataUntilItsLastActorIsReleased) {
    // A crate as the demo packs it: a dynamic master box standing on its origin.
    add_model("crate", writer_of({role::box("body", 0.5f, 0.5f, 0.5f, 0, 0.5f, 0, role::kModelLink, 4, 20)}));
    ASSERT_TRUE(build());
    // Must come before create_model() in the saved case, which gets its model from this factory.
    register_physics_model_factory();
    struct Case {
        const char* name;
        bool from_save;
    };
    for (const Case& c : {Case{"second of a shared data", false}, Case{"loaded from a save", true}}) {
        SCOPED_TRACE(c.name);
        // The log grows over both rounds, so each round looks only at the lines added since this
        // point.
        const size_t lines_before = log.texts().size();
        PhysicsModel* first = make("crate", &owner_at("crate01", 0, 0, 0));
        PhysicsModel* second = make("crate", &owner_at("crate02", 2, 0, 1));
        ASSERT_TRUE(first && second);
        ASSERT_EQ(actor_count(), 2u);
        // Both models use the same data. Releasing the first one must not take the rigits away
        // from the second, whose pose and release still need them.
        drop(first);
        if (c.from_save) {
            // As a restore has it: the saved record loaded into the factory's
            // model once every live model and the data are gone, then its
            // actor given back by the SDK where it stood, and relinked.
            const std::string bytes = saved_bytes(*second);
            // The pose has to be copied now, because drop() below releases the actor it is read
            // from.
            const phys::Mat34 stood = second->slots[0].actor()->get_global_pose();
            drop(second);
            engine.model_data().release_all();
            ASSERT_EQ(actor_count(), 0u);
            X4PhysicsModelData* item = engine.model_data().find_or_create("crate");
            ASSERT_NE(item, nullptr);
            second = item->create_model();
            ASSERT_NE(second, nullptr);
            MemoryStream stream;
            stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
            stream.set_position(0);
            // load() returns the number of bytes it used. Equality with the full size shows that
            // the record was read to its end, with nothing left over.
            ASSERT_EQ(second->load(stream), static_cast<int32_t>(bytes.size()));
            phys::BoxShapeDesc box;
            box.dimensions = phys::Vec3{0.5f, 0.5f, 0.5f};
            phys::ActorDesc restored;
            restored.add_shape(box);
            restored.global_pose = stood;
            phys::Actor* actor = scene->sdk_scene()->create_actor(restored);
            ASSERT_NE(actor, nullptr);
            // The link is the handle of the new model with no bits set in the top eight, so it
            // names element 0.
            ASSERT_TRUE(PhysicsModel::relink_actor(second, actor, ObjectHandle(second).index_value()));
        }
        ASSERT_EQ(actor_count(), 1u);
        Matrix4x3 pose{};
        ASSERT_TRUE(second->get_main_actor_pose(pose));
        // The owner stood at (2, 0, 1) and the box sits 0.5 above its origin, so the actor is at y
        // = 0.5 and the pose must come back as y = 0. That takes the offset stored in the rigit; a
        // model without its data could not work it out.
        EXPECT_NEAR(pose.position.x, 2.0f, 0.01f);
        EXPECT_NEAR(pose.position.y, 0.0f, 0.01f);
        EXPECT_NEAR(pose.position.z, 1.0f, 0.01f);
        if (c.from_save) {
            // Not in this scene's list (a restored scene record would list it): released by hand.
            second->release();
            delete second;
        } else {
            drop(second);
        }
        EXPECT_EQ(actor_count(), 0u);
        const std::vector<std::string> texts = log.texts();
        for (size_t i = lines_before; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].find("not created for model"), std::string::npos) << texts[i];
    }
}

TEST_F(PhysicsModelTest, SavedModelLoadsIntoTheFactoryModelAndSavesTheSameBytes) {
    PhysicsModelWriter w = writer_of({role::box("a", 0.1f, 0.1f, 0.1f), role::box("b", 0.1f, 0.1f, 0.1f, 1)});
    PhysicsJointFixture joint;
    joint.type = 4;
    joint.actors[1].rigit = 1;
    w.joints.push_back(joint);
    add_model("pair", w);
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("pair", 0, 0, 0);
    PhysicsModel* pair = make("pair", &owner);
    ASSERT_NE(pair, nullptr);
    // Three different values, so that swapped or repeated components would show in the saved
    // bytes.
    pair->scale = {1, 2, 3};
    const std::string bytes = saved_bytes(*pair);
    // 28 bytes and a 4-byte slot count make 32, then come 52 bytes for each of the two slots, the
    // 4-byte joint count and 4 bytes for the one joint: 144 in all.
    // LoadRefusesCountsBeyondWhatRemains relies on the same layout for its offsets.
    EXPECT_EQ(bytes.size(), 32u + 2u * 52u + 4u + 4u);

    register_physics_model_factory();
    PhysicsModel* loaded = engine.model_data().find("pair")->create_model();
    ASSERT_NE(loaded, nullptr);
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
    EXPECT_EQ(loaded->load(stream), static_cast<int32_t>(bytes.size()));
    // Saving again without any actors must give the same record, so the slots have to keep what
    // they loaded even while their objects are missing.
    EXPECT_EQ(saved_bytes(*loaded), bytes);
    EXPECT_EQ(loaded->owner, ObjectHandle(&owner));
    // Loading brings back the records but no SDK objects: slot objects and joint entries stay null
    // until they are relinked, although the model already counts as initialized.
    EXPECT_EQ(loaded->slots[1].object, nullptr);
    EXPECT_EQ(loaded->joints.count(), 1);
    EXPECT_EQ(loaded->joints[0], nullptr);
    EXPECT_TRUE(loaded->flags & PhysicsModel::kInitialized);
    // This model was never listed in the scene and holds no SDK objects, so it is emptied by hand
    // and its flags are cleared before it is deleted.
    loaded->slots.free();
    loaded->joints.free();
    loaded->flags = 0;
    delete loaded;
}

TEST_F(PhysicsModelTest, LoadRefusesCountsBeyondWhatRemains) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f)}));
    ASSERT_TRUE(build());
    PhysicsModel* crate = make("crate", &owner_at("crate", 0, 0, 0));
    ASSERT_NE(crate, nullptr);
    const std::string bytes = saved_bytes(*crate);
    struct Case {
        const char* what;
        size_t offset;  // of an i32 or u32 count
        uint32_t value;
    };
    // With one slot and no joints the record has 28 + 4 + 52 + 4 = 88 bytes, with the slot count
    // at 28 and the joint count at 84. Two slots would need 104 bytes where only 56 follow the
    // count, and one joint needs 4 where none are left. The large values test the arithmetic:
    // 0x40000000 joints of 4 bytes each wrap to 0 in 32 bits, so a check on the wrapped product
    // would let them pass.
    const Case cases[] = {{"slots", 28, 2},
                          {"slots", 28, 0x7FFFFFFF},
                          {"negative slots", 28, 0xFFFFFFFF},
                          {"joints", 28 + 4 + 52, 1},
                          {"joints", 28 + 4 + 52, 0x40000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        // Overwrites just the count in a copy of the good record, so the bad count is the only
        // possible reason for load() to fail.
        std::memcpy(&damaged[c.offset], &c.value, 4);
        PhysicsModel loaded("crate");
        MemoryStream stream;
        stream.write(damaged.data(), static_cast<int32_t>(damaged.size()));
        stream.set_position(0);
        EXPECT_LT(loaded.load(stream), 0);
        loaded.slots.free();
        loaded.joints.free();
        loaded.flags = 0;
    }
}

TEST_F(PhysicsModelTest, RelinkChecksTheModelTheHandleAndTheIndex) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f)}));
    ASSERT_TRUE(build());
    PhysicsModel* crate = make("crate", &owner_at("crate", 0, 0, 0));
    ASSERT_NE(crate, nullptr);
    // The plain handle value doubles as the link to element 0; setting bit 24 turns it into the
    // link to element 1.
    const uint32_t handle = ObjectHandle(crate).index_value();
    phys::Actor* actor = crate->slots[0].actor();
    char line[200];

    EXPECT_FALSE(PhysicsModel::relink_actor(nullptr, actor, handle));
    EXPECT_TRUE(logged("Game object error [NULL]: Memory broken in GameObject index access"));

    // The model is valid but the link names a different object, so the two do not belong together
    // and the link is refused before its element matters.
    EXPECT_FALSE(PhysicsModel::relink_actor(crate, actor, handle + 1));
    std::snprintf(line, sizeof(line),
                  " Can't re-link physics model actor [crate] with link %08X. Invalid pointers", handle + 1);
    EXPECT_TRUE(logged(line));

    // The model has a single slot, so element 1 is the first index out of bounds.
    EXPECT_FALSE(PhysicsModel::relink_cloth(crate, nullptr, handle | (1u << 24)));
    std::snprintf(line, sizeof(line),
                  " Can't relink element 1 for cloth [crate] with link %08X. Element out of bounds",
                  handle | (1u << 24));
    EXPECT_TRUE(logged(line));

    // Joints are counted apart from the slots: element 0 exists as a slot, but this model has no
    // joints, so the same index is out of bounds here.
    EXPECT_FALSE(PhysicsModel::relink_joint(crate, nullptr, handle));
    std::snprintf(line, sizeof(line),
                  " Can't relink element 0 for joint [crate] with link %08X. Element out of bounds", handle);
    EXPECT_TRUE(logged(line));

    // The slot holds its actor: a second link is refused, an empty slot takes it.
    EXPECT_FALSE(PhysicsModel::relink_actor(crate, actor, handle));
    EXPECT_TRUE(logged(" Cannot relink physics actor: Actor already has a link"));
    // Empties the slot without releasing the actor, which lives on in the SDK scene and is still
    // reachable through the local pointer. The relink below puts it back, so the model owns it
    // again when it is released.
    crate->slots[0].object = nullptr;
    EXPECT_FALSE(PhysicsModel::relink_actor(crate, nullptr, handle));
    EXPECT_TRUE(logged(" Cannot relink physics actor: Actor link is NULL"));
    EXPECT_TRUE(PhysicsModel::relink_actor(crate, actor, handle));
    EXPECT_EQ(crate->slots[0].actor(), actor);
    // The element is in bounds this time, so the refusal comes from a later check than the one for
    // element 1 above.
    EXPECT_FALSE(PhysicsModel::relink_cloth(crate, nullptr, handle));
    EXPECT_TRUE(logged(" Cannot relink cloth: Requested cloth"));
}

TEST_F(PhysicsModelTest, RestoredControllerModelRebuildsOnceAndReleasesItsLaterActors) {
    add_model("hero", writer_of({role::controller("body"), role::bone_part("bag", "hip", false)}));
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("hero", 2, 0, 0);
    PhysicsModel* hero = make("hero", &owner);
    ASSERT_NE(hero, nullptr);
    // The number of actors a complete model has. It is compared at the end, when neither of the
    // two restored actors may remain beside the rebuilt ones.
    const uint32_t built = actor_count();
    const std::string bytes = saved_bytes(*hero);
    const uint32_t handle = ObjectHandle(hero).index_value();
    // The saved game is loaded into the live model, as a restore finds it once
    // its objects are gone; the SDK's own restore gives back two actors.
    for (int32_t i = 0; i < hero->slots.count(); ++i) ASSERT_TRUE(hero->slots[i].release(*hero, i));
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
    ASSERT_EQ(hero->load(stream), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(actor_count(), 0u);

    // Both restored actors are made from the bag's rigit, at y = 5 and away from the saved place.
    // One carries the link of element 0 and the other that of element 1, so each slot gets one
    // actor offered to it.
    const X4PhysicsRigit& bag = *hero->rigit(1);
    Matrix4x3 at{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 5, 0}};
    phys::Actor* first = bag.create_actor(handle, *scene, at, {1, 1, 1}, "hero");
    phys::Actor* second = bag.create_actor(handle | (1u << 24), *scene, at, {1, 1, 1}, "hero");
    ASSERT_TRUE(first && second);

    // Relinking the controller's element does not keep the given actor. The model rebuilds itself
    // from the saved record, so slot 0 gets a real controller and slot 1 is filled too, before its
    // own restored actor has been offered.
    EXPECT_TRUE(PhysicsModel::relink_actor(hero, first, handle));
    ASSERT_TRUE(hero->slots[0].controller());
    phys::Actor* rebuilt_bag = hero->slots[1].actor();
    ASSERT_NE(rebuilt_bag, nullptr);
    // The controller stands where it was saved.
    Matrix4x3 pose;
    ASSERT_TRUE(hero->slots[0].get_pose(*hero, pose));
    EXPECT_NEAR(pose.position.x, 2.0f, 0.01f);

    // Slot 1 is already filled by the rebuild. Unlike an ordinary model, which refuses a second
    // link, this one reports success, keeps the actor it built and releases the one it is given.
    EXPECT_TRUE(PhysicsModel::relink_actor(hero, second, handle | (1u << 24)));
    EXPECT_EQ(hero->slots[1].actor(), rebuilt_bag);
    // What the model builds, and no restored actor.
    EXPECT_EQ(actor_count(), built);
}

TEST_F(PhysicsModelTest, RasterizingMarksTheCellsUnderTheCrate) {
    // The small box covers 0.1 to 0.9 on both axes and so only cell (0, 0). The long one covers x
    // from 2.1 to 3.9 and z from 3.1 to 3.9, which gives cells (2, 3) and (3, 3). The plate is
    // static and would cover (-4, -4); it is missing from the expected cells because static actors
    // do not block.
    add_model("crates",
              writer_of({role::box("small", 0.4f, 0.4f, 0.4f, 0.5f, 0.4f, 0.5f),
                         role::box("long", 0.9f, 0.4f, 0.4f, 3.0f, 0.4f, 3.5f),
                         role::box("plate", 0.4f, 0.4f, 0.4f, -3.5f, 0.4f, -3.5f, role::kStatic, 0, 0)}));
    ASSERT_TRUE(build());
    PhysicsModel* crates = make("crates");
    ASSERT_NE(crates, nullptr);
    // The setting is shared with other code, so the old value is put back right after the call.
    // There is no ASSERT in between that could leave the test early and skip that.
    const float saved = scene_settings().general.grid_collision_mult_offset;
    scene_settings().general.grid_collision_mult_offset = 1.0f;
    FlatGrid grid;
    DynamicArray<uint32_t> blocked;
    DynamicArray<uint32_t> touched;
    EXPECT_TRUE(scene->rasterize_into_grid(grid, blocked, &touched));
    scene_settings().general.grid_collision_mult_offset = saved;

    std::vector<uint32_t> cells(blocked.begin(), blocked.end());
    // The order in which cells are reported is not part of the rule, so both lists are sorted
    // before they are compared.
    std::sort(cells.begin(), cells.end());
    std::vector<uint32_t> expected = {FlatGrid::cell_at(0, 0), FlatGrid::cell_at(2, 3),
                                      FlatGrid::cell_at(3, 3)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cells, expected);
    // Three columns and rows around the small crate, four by three around the long one.
    EXPECT_EQ(touched.count(), 9 + 12);
}

}  // namespace

namespace {

// Leaving a scene releases the data its models no longer reference; a model
// placed or scaled meanwhile (by a script) reads its rigits again: the
// controller stands its lift above the pose, the crate's box its own offset.
TEST_F(PhysicsModelTest, PlacedOrScaledWhileItsSceneIsAwayTheActorsKeepTheirOffsets) {
    physics_settings().controller.chr_skin_width = 0.1f;
    physics_settings().debug.controller_skin_multiplier = 0.5f;
    add_model("hero", writer_of({role::controller("body", 2, 1.0f, 0.3f)}));
    add_model("crate", writer_of({role::box("body", 0.5f, 0.5f, 0.5f, 0, 0.5f, 0, role::kModelLink, 4, 20)}));
    ASSERT_TRUE(build());
    PhysicsModel* hero = make("hero", &owner_at("hero01", 0, 0, 0));
    PhysicsModel* crate = make("crate", &owner_at("crate01", 0, 0, 0));
    ASSERT_TRUE(hero && crate);
    // Gives the height of the main actor itself, with the controller's lift or the box's offset
    // included, rather than the height of the model's origin.
    const auto main_y = [](PhysicsModel& model) {
        Matrix4x3 pose{};
        EXPECT_TRUE(model.main_actor()->get_pose(model, pose));
        return pose.position.y;
    };
    struct Case {
        const char* what;
        Vector3 scale;
        float hero_y;
        float crate_y;
    };
    // Lift: (height / 2 + radius) x scale y + multiplier x skin.
    const Case cases[] = {
        {"placed", {1, 1, 1}, 4.0f + 0.8f + 0.05f, 4.5f},
        {"scaled", {1, 2, 1}, 4.0f + 1.6f + 0.05f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A push followed by a pop leaves the scene off the stack, and release_unreferenced() can
        // then drop the data. The two asserts after it make sure that it is really gone; otherwise
        // the rest would pass without reading the rigits again.
        ASSERT_TRUE(scene->push());
        ASSERT_TRUE(scene->pop());
        engine.model_data().release_unreferenced();
        ASSERT_FALSE(hero->data->entry.has(kResourceHeaderLoaded));
        ASSERT_FALSE(crate->data->entry.has(kResourceHeaderLoaded));
        const Matrix4x3 pose{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 4, 5}};
        // The scale is set first, because set_pose multiplies the rigit's offset by the scale the
        // model has at that moment.
        for (PhysicsModel* model : {hero, crate}) {
            EXPECT_TRUE(model->set_scale(c.scale));
            EXPECT_TRUE(model->set_pose(pose));
        }
        EXPECT_NEAR(main_y(*hero), c.hero_y, 1e-4f);
        EXPECT_NEAR(main_y(*crate), c.crate_y, 1e-4f);
        // Back on stack, the owner reads its place from the controller.
        ASSERT_TRUE(scene->push());
        Matrix4x3 read = pose;
        ASSERT_TRUE(hero->read_controller_pose(read));
        EXPECT_NEAR(read.position.y, 4.0f, 1e-4f);
        // Takes the scene off the stack again, since the next round starts with a push of its own.
        ASSERT_TRUE(scene->pop());
    }
}

// A model its scene lists unpushed (its own push failed) is passed by the
// scene's pop, so that the scene goes on stack again, the second time too.
TEST_F(PhysicsModelTest, TheScenePopPassesAModelNotPushedAndTheScenePushesAgain) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f)}));
    ASSERT_TRUE(build());
    PhysicsModel* first = make("crate", &owner_at("crate01", 0, 0, 0));
    PhysicsModel* second = make("crate", &owner_at("crate02", 2, 0, 0));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(scene->push());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Popping one model directly leaves it unpushed in a pushed scene, the same state a failed
        // push would leave. The scene's pop must skip it and still pop the second model, and the
        // next push must bring back both.
        ASSERT_TRUE(first->pop());
        EXPECT_TRUE(scene->pop());
        EXPECT_FALSE(second->pushed());
        EXPECT_TRUE(scene->push());
        EXPECT_TRUE(first->pushed());
        EXPECT_TRUE(second->pushed());
    }
    // The return values alone would not show a model pushed or popped out of turn, so the error
    // lines are searched for those complaints as well.
    for (const std::string& text : log.texts_with(kSeverityError)) {
        EXPECT_EQ(text.find("twice"), std::string::npos) << text;
        EXPECT_EQ(text.find("Cannot pop"), std::string::npos) << text;
        EXPECT_EQ(text.find("push first"), std::string::npos) << text;
    }
    EXPECT_TRUE(scene->pop());
}

// Another scene's model is not this scene's to delete.
TEST_F(PhysicsModelTest, ReleasingAModelTheSceneDoesNotListIsRefusedAndKeepsIt) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f)}));
    ASSERT_TRUE(build());
    // Declared before the hall, so that the object its handle refers to outlives the physics
    // scene.
    TestObject hall_scene{"hall", kObjectScene};
    PhysicsScene hall("hall", ObjectHandle(&hall_scene));
    ASSERT_TRUE(hall.create());
    PhysicsModel* crate = hall.create_model_for("crate", owner_at("crate01", 0, 0, 0));
    ASSERT_NE(crate, nullptr);
    // A handle is kept beside the pointer so that the test can ask whether the model still exists
    // after the refusal without touching an object that may have been deleted.
    const ObjectHandle handle(crate);

    EXPECT_FALSE(scene->release_model(crate));
    EXPECT_TRUE(logged("Can't find physics model object [crate01] in physics scene [room]"));
    EXPECT_EQ(object_from_handle(handle), crate);
    EXPECT_EQ(hall.models().count(), 1);
    // actor_count() covers the fixture's own scene only. The crate's actor is in the hall, so the
    // count is 0 here and 1 there.
    EXPECT_EQ(actor_count(), 0u);
    EXPECT_EQ(hall.sdk_scene()->get_nb_actors(), 1u);

    // The scene that lists the model can release it. The hall is then released by the test itself,
    // before it and its scene object go out of scope.
    EXPECT_TRUE(hall.release_model(crate));
    EXPECT_EQ(hall.models().count(), 0);
    EXPECT_TRUE(hall.release());
}

class PhysicsModelServicesTest : public PhysicsRoleTest {
protected:
    // Held as a member, so the services are installed before the test body runs and stay so until
    // the fixture object is destroyed.
    ScopedInstance<ModelPhysicsServices> installed_services{&physics_model_services()};
};

TEST_F(PhysicsModelServicesTest, PlacedCharacterHoldsAndItsModelStandsOnTheController) {
    add_model("hero", writer_of({role::controller("body")}));
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("hero", 0, 0, 0);
    PhysicsModel* hero = make("hero", &owner);
    ASSERT_NE(hero, nullptr);
    // The services find the model through this field of the owner, which the test fills in itself
    // after make().
    owner.physics_model = static_cast<int32_t>(ObjectHandle(hero).value);

    const Matrix4x3 pose{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 2, 1}};
    place_physics_model(owner, pose);
    EXPECT_TRUE(hero->flags & PhysicsModel::kHold);
    step();
    // Wipes the owner's position after the simulation step, so the values checked below can only
    // have been written by the services from the controller.
    owner.world_matrix.position = {0, 0, 0};
    physics_model_services().step(owner, CurrentTime(0.5));
    // Held: the controller does not fall, and the model stands where it was placed.
    EXPECT_NEAR(owner.world_matrix.position.x, 3.0f, 0.01f);
    EXPECT_NEAR(owner.world_matrix.position.y, 2.0f, 0.01f);
    EXPECT_NEAR(owner.world_matrix.position.z, 1.0f, 0.01f);
    EXPECT_TRUE(hero->flags & PhysicsModel::kHold);
    // The two flags have different lifetimes: the mark of being placed is used up by the step,
    // while the hold stays on.
    EXPECT_FALSE(hero->flags & PhysicsModel::kPlaced);
}

TEST_F(PhysicsModelServicesTest, MasterDrivesItsModel) {
    add_model("crate", writer_of({role::master("body")}));
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("crate", 0, 0, 0);
    PhysicsModel* crate = make("crate", &owner);
    ASSERT_NE(crate, nullptr);
    owner.physics_model = static_cast<int32_t>(ObjectHandle(crate).value);
    EXPECT_TRUE(physics_drives_pose(owner));
    // Moves the master's actor directly, as the simulation would. The owner's matrix still says x
    // = 0 until the services' step copies the actor's pose to it.
    phys::Mat34 moved;
    moved.t = {5, 0, 0};
    crate->slots[0].actor()->set_global_pose(moved);
    physics_model_services().step(owner, CurrentTime(0.0));
    EXPECT_NEAR(owner.world_matrix.position.x, 5.0f, 1e-4f);
}

}  // namespace

namespace {

TEST_F(PhysicsModelTest, NameComesFromTheOwnerElseTheSceneAndNamesLoops) {
    ASSERT_TRUE(build());
    OwnerModel& owner = owner_at("kate", 0, 0, 0);
    PhysicsModel model("data");
    // Filled inside the block below with the handle of an object destroyed at its end, so it
    // becomes a handle that is set but no longer leads to anything.
    ObjectHandle gone;
    {
        TestObject passing("passing");
        gone = ObjectHandle(&passing);
    }
    const ObjectHandle self(&model);
    const ObjectHandle physics(scene.get());
    struct Case {
        ObjectHandle owner;
        ObjectHandle scene;
        const char* name;
    };
    // An owner that is set decides alone: a dead one gives "Unlinked physics model" even though
    // the scene could supply a name. Only an empty owner handle falls through to the scene, and
    // without either the same default text is used. A model linked to itself gets a fixed text,
    // since asking the link for its name would call get_name() on the same model without end.
    const Case cases[] = {
        {ObjectHandle(&owner), physics, "kate"},   {self, physics, "LOOP OBJ LINK"},
        {gone, physics, "Unlinked physics model"}, {ObjectHandle(), physics, "room"},
        {ObjectHandle(), self, "LOOP SCENE LINK"}, {ObjectHandle(), ObjectHandle(), "Unlinked physics model"},
    };
    for (const Case& c : cases) {
        // The same model takes each pair of links in turn. The last case empties both, so the
        // model is destroyed without a link to itself or to the scene.
        model.owner = c.owner;
        model.physics_scene = c.scene;
        EXPECT_STREQ(model.get_name(), c.name);
    }
}

}  // namespace
