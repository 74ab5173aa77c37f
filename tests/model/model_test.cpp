/*
 * Runs model objects through creation, placement, push, pop and release, and checks their flags,
 * matrices, reference counts and log texts. The fixture packs a valid and a broken model, a
 * texture and a light set, then installs the core, the light set library and the model reader that
 * the models work with. A test usually creates a model, sets it up with a pose and then pushes it;
 * properties and animation services have to be in place before the setup that uses them. The fakes
 * supply a skeleton or answer name lookups with models chosen by the test.
 */
#include "core/model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "light_set_package/light_set_package.h"
#include "model_package/model_package.h"
#include "support/image_fixtures.h"
#include "support/texture_handler_fixture.h"

namespace model_test {

namespace {

using Texts = std::vector<std::string>;

// Rows are the x, y and z axes followed by the position, so a pose is a row-vector transform: the
// axis rows weighted by a point's coordinates, plus the position.
constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

Matrix4x3 at(float x, float y, float z) {
    Matrix4x3 pose = kIdentity;
    pose.position = {x, y, z};
    return pose;
}

// Absolute tolerance per component, because the compared axes come out of normalisation and matrix
// products.
void expect_near(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// The parent is an index into the same bone list, with -1 for a root. In {bip01, hand}, a parent
// of 0 on hand means bip01.
struct FakeBone {
    std::string name;
    Matrix4x3 matrix;
    int16_t parent;
};

// A skeleton of fixed bones, kept sorted by name as the animator keeps its own.
class FakeAnimation : public ModelAnimation {
public:
    // The list is stored in the order given and is not sorted here, so a test must list its bones
    // by name itself.
    explicit FakeAnimation(std::vector<FakeBone> bones) : bones_(std::move(bones)) {}

    bool add_mesh_bones(const X4Mesh&, const X4ModelElement&) override { return true; }
    void remove_mesh_bones(const X4Mesh&, const X4ModelElement&) override {}
    int32_t find_bone(const char* name) const override {
        // A linear search that returns the first match. A null name matches no bone and ends at
        // -1, as an unknown name does.
        for (size_t i = 0; i < bones_.size(); ++i)
            if (name && bones_[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t bone_count() const override { return static_cast<int32_t>(bones_.size()); }
    const char* bone_name(int32_t bone) const override {
        return inside(bone) ? bones_[bone].name.c_str() : nullptr;
    }
    const Matrix4x3* bone_matrix(int32_t bone) const override {
        return inside(bone) ? &bones_[bone].matrix : nullptr;
    }
    // The rest pose equals the current pose, since these bones do not move.
    const Matrix4x3* bone_rest_matrix(int32_t bone) const override { return bone_matrix(bone); }
    int16_t bone_parent(int32_t bone) const override { return inside(bone) ? bones_[bone].parent : -1; }
    int32_t first_bone_in_order() const override { return bones_.empty() ? -1 : 0; }
    // From here on the methods do no work. Those that report a result claim success, and the state
    // queries say that nothing is playing or waiting, so a model can go through push and pop
    // without real animation.
    bool update(const CurrentTime&, bool) override { return true; }
    bool evaluate_skeleton(const CurrentTime&, bool, bool) override { return true; }
    void update_tracking(const CurrentTime&, bool) override {}
    bool root_motion_pending() const override { return false; }
    bool push_animations() override { return true; }
    bool pop_all() override { return true; }
    void release() override {}
    bool is_playing() const override { return false; }
    void mark_rebuild() override {}
    bool rebuild_pending() const override { return false; }
    void rebuild() override {}
    bool build_mesh_remap(const X4Mesh&, DynamicArray<int32_t>&) const override { return true; }

private:
    // Lets the bone queries accept the -1 that find_bone gives for a missing bone: they answer
    // null or -1 instead of indexing outside the list.
    bool inside(int32_t bone) const { return bone >= 0 && bone < bone_count(); }
    std::vector<FakeBone> bones_;
};

// While installed, gives models a skeleton made from the bones the test lists. Fill the list
// before placing a model, because an animator does not see later changes to it.
class FakeAnimationServices : public AnimationServices {
public:
    std::unique_ptr<ModelAnimation> create_animator(Model&) override {
        // The animator gets its own copy of the bones. It can therefore outlive this object, which
        // matters because fixture models are destroyed in TearDown, after a test's local services
        // are gone.
        return std::make_unique<FakeAnimation>(bones);
    }
    std::vector<FakeBone> bones;
};

// A scene whose model lookup answers with the models the test names.
class NamedModelsScene : public Scene {
public:
    NamedModelsScene() : Scene("room") {}
    Model* find_model(const char* name) override {
        // Returns the first match in list order. With an empty list no name is taken, so tests
        // that do not fill it see no clashes.
        for (Model* model : named)
            if (model->own_name == name) return model;
        return nullptr;
    }
    // Plain pointers without ownership; the fixture's model list owns the objects.
    std::vector<Model*> named;
};

// Models of the crate fixture (and whatever the test adds) in a scene, on an
// in-memory device with a render core and the model readers installed.
class ModelObjectTest : public TextureHandlerTest {
protected:
    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        // The core has to exist before its pointer can be installed, which is why the installed
        // instances are optionals filled here and not members initialised at construction.
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        installed_light_sets_.emplace(&light_sets);
        add_model("crate", crate_model());
        // Same content as the crate except for the zeroed magic, so a failure to load it comes
        // from the header check alone.
        ModelFile broken = crate_model();
        broken.magic = 0;
        add_model("broken", broken);
        // Three bytes for each of the 4 x 4 pixels, 48 in total, all the same grey.
        add_texture(".png", "crate", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
        LightSetFile day;
        day.name = "day_light";
        add(".ls", "day_light", light_set_file_bytes(day));
        // The package contents are complete only after the adds above, so the build comes last. A
        // failed build stops the setup here.
        ASSERT_TRUE(build());
    }
    void TearDown() override {
        // Models go first, while the core and its model records still exist. The records are
        // cleared before the core is uninstalled, and the pointer is uninstalled before the core
        // is destroyed, so no installed pointer is left dangling.
        models_.clear();
        installed_light_sets_.reset();
        core_->model_data().clear();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    // Header and data are stored under the same name with different extensions; a model needs both
    // to load.
    void add_model(const std::string& name, const ModelFile& file) {
        add(".mh4", name, model_header_bytes(file));
        add(".mx4", name, model_data_bytes(file));
    }
    // Asks for the record by name, so repeated calls reach the same one and its reference count
    // can be compared across steps. It also reads the header, so a test about late header loading
    // must go to the core directly.
    X4ModelData& record(const std::string& name) {
        X4ModelData& made = *core_->model_data().find_or_create(name.c_str());
        made.load_header();
        return made;
    }
    // A model of the resource, only constructed; owned by the test.
    Model* create(const char* name, const char* resource = "crate") {
        Model* made = create_model(record(resource), scene, name, false);
        // A refused creation is passed on as null and not stored, so the caller has to check the
        // result.
        if (made) models_.emplace_back(made);
        return made;
    }
    // Constructed and placed.
    Model* placed(const char* name, const Matrix4x3& pose = kIdentity, uint32_t options = 0) {
        Model* made = create(name);
        // A null model fails this expectation without being dereferenced, but the null is still
        // returned to the caller.
        EXPECT_TRUE(made && made->setup(pose, options));
        return made;
    }
    int32_t references(const char* resource = "crate") { return record(resource).references.count(); }
    void set_details(int32_t details) { RenderDevice::instance()->current_mode().details = details; }

    NamedModelsScene scene;
    LightSetLibrary light_sets;
    std::unique_ptr<RenderCore> core_;

private:
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::optional<ScopedInstance<LightSetLibrary>> installed_light_sets_;
    // Installed as the fixture is constructed, hence before SetUp runs, and kept until after
    // TearDown.
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
    std::vector<std::unique_ptr<Model>> models_;
};

TEST_F(ModelObjectTest, ConstructionKeepsTheNameAndDerivesItsBits) {
    const std::string long_name(200, 'a');
    struct Case {
        std::string name;
        std::string stored;
        bool grid;
        bool no_pvs;
    };
    // Names are cut to 127 characters: 127 pass whole, 200 lose 73. The PVS bit needs nopvs at the
    // end of the name, so door_nopvs has it while nopvs_door does not; opvs is one letter too
    // short.
    const std::vector<Case> cases = {
        {std::string(127, 'b'), std::string(127, 'b'), false, false},
        {long_name, long_name.substr(0, 127), false, false},
        {"nopvs", "nopvs", false, true},
        {"door_nopvs", "door_nopvs", false, true},
        {"opvs", "opvs", false, false},
        {"nopvs_door", "nopvs_door", false, false},
        {"grid_hall", "grid_hall", true, false},
    };
    for (const Case& c : cases) {
        Model* model = create(c.name.c_str());
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_EQ(model->get_name(), c.stored) << c.name;
        EXPECT_STREQ(model->resource_name(), "crate");
        EXPECT_EQ((model->flags & Model::kGridDebug) != 0, c.grid) << c.name;
        EXPECT_EQ((model->flags & Model::kNoPvs) != 0, c.no_pvs) << c.name;
        const uint64_t set = Model::kShown | Model::kPvsVisible | Model::kQualityVisible |
                             Model::kLightsetDirty | Model::kPvsDirty | Model::kLightsDirty;
        // With the two bits that depend on the name masked out, the rest must match exactly, so an
        // additional default bit fails this check too.
        EXPECT_EQ(model->flags & ~(Model::kGridDebug | Model::kNoPvs), set) << c.name;
        EXPECT_EQ(model->pvs_index, -1);
        EXPECT_EQ(model->follow_distance, -1.0f);
        EXPECT_EQ(model->fade_deadline, -1.0);
        EXPECT_EQ(model->interest_distance, 4.0f);
    }
    EXPECT_TRUE(log.contains("Registered path finding grid debug render object [grid_hall] in scene"));
}

TEST_F(ModelObjectTest, CreationRefusesAnInvalidResourceAndMakesUnnamedModelsForLoading) {
    // With the last argument true the given name is dropped and the model starts unnamed, though
    // it is already tied to its scene.
    Model* unnamed = create_model(record("crate"), scene, "ignored", true);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->get_name(), "");
    EXPECT_EQ(unnamed->scene, &scene);
    // This model bypassed the fixture's create and is not in its list, so it is deleted by hand.
    delete unnamed;

    // The record is shared by name, so marking it here affects the next creation from the same
    // resource. The bit is cleared again at the end.
    record("crate").entry.flags |= kResourceUnavailable;
    EXPECT_EQ(create_model(record("crate"), scene, "crate_1", false), nullptr);
    EXPECT_TRUE(log.contains("Resource for model [crate] is invalid"));
    record("crate").entry.flags &= ~kResourceUnavailable;
}

TEST_F(ModelObjectTest, NonPlayerModelsOfTheSecondKindHideBelowHighDetails) {
    struct Case {
        const char* name;
        int32_t details;
        bool registered;
        const char* logged;
    };
    // Names with npc2_ or pb_npc2_ are held back at minimum and normal details and registered at
    // high. The npc_ name is registered even at minimum.
    const std::vector<Case> cases = {
        {"npc2_guard", VideoSettings::kDetailsMinimum, false, "NPC optimization: Hide object [npc2_guard]"},
        {"pb_npc2_guard", VideoSettings::kDetailsNormal, false,
         "NPC optimization: Hide object [pb_npc2_guard]"},
        {"npc2_smith", VideoSettings::kDetailsHigh, true, nullptr},
        {"npc_baker", VideoSettings::kDetailsMinimum, true, nullptr},
    };
    for (const Case& c : cases) {
        set_details(c.details);
        Model* model = placed(c.name);
        // Taken after placement, so that texts logged by the setup do not count as output of the
        // push.
        const size_t before = log.texts().size();
        // Hiding for quality is not a failure: push returns true although the model stays
        // unregistered. Callers have to ask pushed() to learn the outcome.
        EXPECT_TRUE(model->push()) << c.name;
        EXPECT_EQ(model->pushed(), c.registered) << c.name;
        EXPECT_EQ((model->flags & Model::kQualityVisible) != 0, c.registered) << c.name;
        const Texts logged = logged_since(before);
        if (c.logged)
            EXPECT_EQ(logged, Texts{c.logged}) << c.name;
        else
            EXPECT_EQ(logged, Texts{}) << c.name;
        // A hidden model was not registered, and popping it would fail and log an error.
        if (model->pushed()) model->pop();
    }
}

TEST_F(ModelObjectTest, NonPlayerModelsOfTheFirstKindAreRestoredAtAnyQuality) {
    set_details(VideoSettings::kDetailsMinimum);
    Model* model = placed("npc_baker");
    // Cleared by hand to imitate a model hidden earlier; without this the push would have nothing
    // to restore.
    model->flags &= ~Model::kQualityVisible;

    EXPECT_TRUE(model->push());

    EXPECT_TRUE(model->pushed());
    EXPECT_NE(model->flags & Model::kQualityVisible, 0u);
    EXPECT_TRUE(log.contains("NPC optimization: Restore object [npc_baker]"));
    model->pop();
}

TEST_F(ModelObjectTest, PushRegistersOnceAndPopUndoesIt) {
    Model* model = placed("crate_1");
    // Popping before a push is refused with a log text and must leave the model able to be pushed
    // normally.
    EXPECT_FALSE(model->pop());
    EXPECT_TRUE(log.contains("Can't pop object [crate_1]: push first"));

    EXPECT_TRUE(model->push());
    EXPECT_TRUE(model->pushed());
    // Registration takes one reference on the resource. The refused second push below must leave
    // the count at 1, or the single pop could not bring it back to 0.
    EXPECT_EQ(references(), 1);
    const uint64_t after_push = Model::kPushComplete | Model::kFirstFrame | Model::kPvsVisible;
    EXPECT_EQ(model->flags & after_push, after_push);
    ASSERT_EQ(model->elements.count(), 1);
    const ModelElement& element = model->elements[0];
    EXPECT_NE(element.flags & ModelElement::kLodsReady, 0u);
    EXPECT_NE(element.lods[0].flags & ElementLod::kPushed, 0u);

    EXPECT_FALSE(model->push());
    EXPECT_TRUE(log.contains("Can't push object [crate_1] twice"));
    EXPECT_TRUE(model->pushed());
    EXPECT_EQ(references(), 1);

    // Raised by hand so that the check after the pop proves they are cleared, and not merely that
    // they were unset.
    model->flags |= Model::kInView | Model::kNpcUnseen;
    EXPECT_TRUE(model->pop());
    EXPECT_FALSE(model->pushed());
    EXPECT_EQ(references(), 0);
    EXPECT_EQ(model->flags & (Model::kPvsVisible | Model::kInView | Model::kNpcUnseen | Model::kPushComplete),
              0u);
    // The element itself survives the pop, and just its LOD state is undone. That is why the
    // reference taken before can still be used here.
    EXPECT_EQ(element.flags & ModelElement::kLodsReady, 0u);
    for (const ElementLod& lod : element.lods) EXPECT_EQ(lod.flags & ElementLod::kPushed, 0u);
}

TEST_F(ModelObjectTest, AHiddenModelIsPushedOnlyWhenShown) {
    // Its room is entered.
    scene.set_pushed(true);
    Model* model = placed("crate_1", kIdentity, Model::kSetupHidden);
    EXPECT_TRUE(model->is_hidden());
    // A direct push of a hidden model is refused; show is the way in, and with the scene on the
    // stack it does the push itself.
    EXPECT_FALSE(model->push());
    EXPECT_TRUE(log.contains("Can't push invisible model: push only at visible phase"));

    const size_t before = log.texts().size();
    EXPECT_TRUE(model->show(true, 0));
    EXPECT_TRUE(model->pushed());
    // Showing a shown model succeeds without doing anything: the log below holds one Show and one
    // Hide text for three calls.
    EXPECT_TRUE(model->show(true, 0));
    EXPECT_TRUE(model->show(false, 0));
    EXPECT_FALSE(model->pushed());
    EXPECT_EQ(logged_since(before), (Texts{"Show object crate_1", "Hide object crate_1"}));
    EXPECT_EQ(references(), 0);
}

// Shown, hidden or with an element shown while its scene is away (loaded,
// not on stack), a model stays unpushed, so its scene's push pushes it whole.
TEST_F(ModelObjectTest, AModelOfASceneThatIsAwayIsPushedOnlyWithItsScene) {
    Model* model = placed("crate_1", kIdentity, Model::kSetupHidden);
    const ModelElement& element = model->elements[0];
    // Counts pushed LODs straight from the element, because an element could have its LODs pushed
    // while the model itself still reports unpushed.
    const auto lods_pushed = [&element] {
        int pushed = 0;
        for (const ElementLod& lod : element.lods) pushed += (lod.flags & ElementLod::kPushed) ? 1 : 0;
        return pushed;
    };
    EXPECT_TRUE(model->show(true, 0));
    // Toggling an element is a second route by which LODs could be pushed. While the scene is away
    // it must leave them alone, so that the scene's later push finds nothing done already.
    EXPECT_TRUE(model->set_element_visible(0, false));
    EXPECT_TRUE(model->set_element_visible(0, true));
    EXPECT_FALSE(model->pushed());
    EXPECT_EQ(lods_pushed(), 0);
    EXPECT_EQ(references(), 0);

    // Entered: the scene pushes its shown models.
    scene.set_pushed(true);
    EXPECT_TRUE(model->push());
    // The full count shows that the push took the whole element, including the one toggled while
    // the scene was away.
    EXPECT_EQ(lods_pushed(), ModelElement::kLodCount);

    // Left: popped with the scene, then hidden and shown again.
    scene.set_pushed(false);
    EXPECT_TRUE(model->pop(true));
    EXPECT_TRUE(model->show(false, 0));
    EXPECT_TRUE(model->show(true, 0));
    EXPECT_FALSE(model->pushed());
    EXPECT_EQ(references(), 0);

    scene.set_pushed(true);
    EXPECT_TRUE(model->push());
    EXPECT_TRUE(model->pop(true));
    // The sequence must leave no error text containing PUSH, which would point to a push done
    // twice or left out.
    for (const std::string& text : log.texts_with(kSeverityError))
        EXPECT_EQ(text.find("PUSH"), std::string::npos) << text;
}

TEST_F(ModelObjectTest, ValidationWantsAnElementAValidLodAndAName) {
    Model* model = placed("crate_1");
    ASSERT_EQ(model->elements.count(), 1);
    struct Case {
        int32_t lod;
        bool valid;
    };
    // Valid LOD indices run from 0 to 2, so 3 and -1 are the nearest values outside on either
    // side.
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{-1, false}}) {
        model->elements[0].current_lod = c.lod;
        const size_t before = log.texts().size();
        EXPECT_EQ(model->validate(), c.valid) << c.lod;
        EXPECT_EQ(logged_since(before), c.valid ? Texts{} : Texts{"Object element lod index is invalid"})
            << c.lod;
    }
    model->elements[0].current_lod = 0;

    // Created but not set up, this model has neither elements nor a name. Both texts are expected,
    // so validation goes on after the first failure.
    Model* unnamed = create_model(record("crate"), scene, nullptr, true);
    std::unique_ptr<Model> owned(unnamed);
    const size_t before = log.texts().size();
    EXPECT_FALSE(unnamed->validate());
    EXPECT_EQ(logged_since(before), (Texts{"Fail to validate object: Object must has at least 1 element",
                                           "Fail to validate object: Object must have a name"}));
}

TEST_F(ModelObjectTest, AModelWithoutItsLoadedResourceKeepsNoElements) {
    // Its header is read, and fails, only when the model first needs it.
    std::unique_ptr<Model> owned(
        create_model(*core_->model_data().find_or_create("broken"), scene, "broken_1", false));
    Model* model = owned.get();
    ASSERT_NE(model, nullptr);
    // Setup reports success even though the resource failed to load. The failure shows in the log,
    // in the empty element list and in validate, so the return value alone is not enough to go by.
    EXPECT_TRUE(model->setup(kIdentity, 0));
    EXPECT_TRUE(log.contains("Can't create model [broken]: resource not found"));
    EXPECT_TRUE(model->elements.empty());
    EXPECT_FALSE(model->validate());
    // Queries on a model without elements give fixed fallbacks instead of reading the absent data.
    EXPECT_EQ(model->find_element("crate"), -1);
    EXPECT_STREQ(model->element_name(0), "NOT LOADED");
    EXPECT_EQ(model->get_head_height(false), 0.0f);
}

TEST_F(ModelObjectTest, RenameRefusesAnotherModelsName) {
    Model* first = create("crate_1");
    Model* second = create("crate_2");
    scene.named = {first, second};

    // The scene lookup finds this same model under its current name, and that does not count as a
    // clash.
    EXPECT_TRUE(first->rename("crate_1"));
    EXPECT_FALSE(first->rename("crate_2"));
    EXPECT_TRUE(log.contains("Model with name [crate_1] already exist in this scene"));
    EXPECT_STREQ(first->get_name(), "crate_1");

    // Rename cuts to 127 characters just as construction does, here from 130.
    EXPECT_TRUE(first->rename(std::string(130, 'c').c_str()));
    EXPECT_EQ(first->get_name(), std::string(127, 'c'));
}

TEST_F(ModelObjectTest, PlacementTakesTheScaleFromThePoseRows) {
    Matrix4x3 pose = at(5, 1, -2);
    pose.x_axis = {2, 0, 0};
    pose.y_axis = {0, 3, 0};
    pose.z_axis = {0, 0, 4};
    Model* model = placed("crate_1", pose);

    // The scale is the length of each axis row, and the world matrix keeps the unit axes. The
    // inverse is taken without scale too: its position is -5, -1, 2, where a scaled inverse would
    // start with -2.5.
    expect_near(model->scale, {2, 3, 4});
    expect_near(model->world_matrix.x_axis, {1, 0, 0});
    expect_near(model->world_matrix.z_axis, {0, 0, 1});
    expect_near(model->world_matrix.position, {5, 1, -2});
    expect_near(model->inverse_world_matrix.position, {-5, -1, 2});
}

TEST_F(ModelObjectTest, AWorldMatrixCountsAsChangedAboveAThousandth) {
    Model* model = placed("crate_1", at(1, 0, 0));
    // Setup may have left these bits raised; clearing them ties what is seen below to the calls
    // being tested.
    model->flags &= ~(Model::kMoved | Model::kLightsDirty);

    // A shift of 0.0005 lies under the threshold of 0.001, so no change is reported and no bit
    // raised. The new matrix is stored all the same.
    EXPECT_FALSE(model->set_world_matrix(at(1.0005f, 0, 0)));
    EXPECT_EQ(model->flags & (Model::kMoved | Model::kLightsDirty), 0u);
    EXPECT_NEAR(model->world_matrix.position.x, 1.0005f, 1e-6f);

    EXPECT_TRUE(model->set_world_matrix(at(3, 0, 0)));
    EXPECT_EQ(model->flags & (Model::kMoved | Model::kLightsDirty), Model::kMoved | Model::kLightsDirty);
    expect_near(model->inverse_world_matrix.position, {-3, 0, 0});
}

TEST_F(ModelObjectTest, FacingADirectionTurnsTheModelUpright) {
    Model* model = placed("crate_1", at(1, 2, 3));
    // The argument is a direction, not a target point: the position (1, 2, 3) plays no part.
    // Height is dropped, leaving (3, 0, 4) of length 5, so the x axis becomes (0.6, 0, 0.8). Up
    // stays (0, 1, 0), and z is the cross product of x and y.
    EXPECT_TRUE(model->face_direction({3, 5, 4}));
    expect_near(model->world_matrix.x_axis, {0.6f, 0, 0.8f});
    expect_near(model->world_matrix.y_axis, {0, 1, 0});
    expect_near(model->world_matrix.z_axis, {-0.8f, 0, 0.6f});
    expect_near(model->world_matrix.position, {1, 2, 3});
}

TEST_F(ModelObjectTest, HeadHeightWithoutControllerIsTheDataBoxHeight) {
    FakeAnimationServices services;
    services.bones = {{"bip01 head", at(0, 7, 0), -1}};
    ScopedInstance<AnimationServices> installed(&services);
    Model* model = placed("crate_1");
    // Makes sure the head bone at height 7 is really found; otherwise the height of 1 below could
    // simply mean that there was no bone to use.
    ASSERT_GE(model->find_bone("bip01 head"), 0);

    EXPECT_FLOAT_EQ(model->get_head_height(false), 1.0f);
    EXPECT_FLOAT_EQ(model->get_head_height(true), 1.0f);
}

TEST_F(ModelObjectTest, BoneMatricesAreCarriedIntoTheWorld) {
    FakeAnimationServices services;
    Matrix4x3 hand = at(1, 2, 3);
    hand.x_axis = {0, 1, 0};
    hand.y_axis = {-1, 0, 0};
    services.bones = {{"bip01", kIdentity, -1}, {"hand", hand, 0}};
    ScopedInstance<AnimationServices> installed(&services);
    // A quarter turn about y (x row becomes -z), scale 2, at (10, 0, 0).
    Matrix4x3 pose = at(10, 0, 0);
    pose.x_axis = {0, 0, -2};
    pose.y_axis = {0, 2, 0};
    pose.z_axis = {2, 0, 0};
    Model* model = placed("crate_1", pose);

    EXPECT_LT(model->find_bone(""), 0);
    EXPECT_LT(model->find_bone(nullptr), 0);
    EXPECT_LT(model->find_bone("foot"), 0);
    Matrix4x3 out = kIdentity;
    // An index of -1, as returned for an unknown bone, is refused, so a failed search can be
    // passed straight on.
    EXPECT_FALSE(model->get_bone_world_matrix(out, -1, 0));

    ASSERT_TRUE(model->get_bone_world_matrix(out, model->find_bone("hand"), 1));
    // The point (1, 2, 3) goes through the scaled rows: 1 * (0, 0, -2) + 2 * (0, 2, 0) + 3 * (2,
    // 0, 0) = (6, 4, -2), plus the position (10, 0, 0).
    expect_near(out.position, {10 + 2 * 3, 4, -2});
    // Axes are turned but stay at unit length, so the scale of 2 affects the position alone.
    expect_near(out.x_axis, {0, 1, 0});
    expect_near(out.y_axis, {0, 0, 1});

    ASSERT_TRUE(model->get_linked_bone_matrix(out, model->find_bone("hand")));
    // The expected place is that of bip01, the parent of hand, whose identity matrix lands on the
    // model's position. A root has no parent, so the call on bip01 fails.
    expect_near(out.position, {10, 0, 0});
    EXPECT_FALSE(model->get_linked_bone_matrix(out, model->find_bone("bip01")));

    // This skeleton has no head bone, and the result equals the model's own pose with the scale
    // removed: the x row (0, 0, -2) comes out as (0, 0, -1).
    model->get_head_matrix(out);
    expect_near(out.position, {10, 0, 0});
    expect_near(out.x_axis, {0, 0, -1});
}

TEST_F(ModelObjectTest, ASkeletonWithTheMainBoneMarksStoryCharacters) {
    FakeAnimationServices services;
    services.bones = {{"bip01", kIdentity, -1}};
    ScopedInstance<AnimationServices> installed(&services);
    struct Case {
        const char* name;
        bool story;
    };
    // The three models share a skeleton, so the name decides: the npc_ and pb_npc2_ names are
    // excluded from story characters but still get the skeleton bit.
    for (const Case& c : {Case{"hero", true}, Case{"npc_baker", false}, Case{"pb_npc2_smith", false}}) {
        Model* model = placed(c.name);
        EXPECT_TRUE(model->push()) << c.name;
        EXPECT_NE(model->flags & Model::kHasSkeleton, 0u) << c.name;
        EXPECT_EQ((model->flags & Model::kStoryCharacter) != 0, c.story) << c.name;
        model->pop();
    }
}

TEST_F(ModelObjectTest, ReleasingARegisteredModelPopsItFirst) {
    Model* model = placed("crate_1");
    ASSERT_TRUE(model->push());

    // Release on a pushed model does the pop itself and logs it, so the resource reference is
    // returned. The object is not deleted; the fixture still owns it.
    EXPECT_TRUE(model->release());

    EXPECT_TRUE(log.contains("Model Destructor: Object [crate_1] is registered: Unregister before release"));
    EXPECT_FALSE(model->pushed());
    EXPECT_EQ(references(), 0);
    EXPECT_TRUE(model->elements.empty());
}

TEST_F(ModelObjectTest, TheLightRuleOfTheSkysTimeOfDayNamesTheLightSet) {
    scene.sky().time_of_day = SceneSky::kEvening;
    Model* lit = create("crate_1");
    // The day rule is a decoy: with the sky at evening, its entry must not be used.
    lit->properties.light_rules[SceneSky::kDay] = "night";
    // The rules are set between create and setup because setup resolves the light set. The mixed
    // case checks that the name is lowered before the lookup.
    lit->properties.light_rules[SceneSky::kEvening] = "Day_Light";
    ASSERT_TRUE(lit->setup(kIdentity, 0));
    EXPECT_STREQ(lit->light_set.c_str(), "day_light");
    EXPECT_EQ(lit->elements[0].light_set, light_sets.request("day_light"));
    EXPECT_EQ((lit->flags & Model::kLightsetDirty), 0u);

    Model* unknown = create("crate_2");
    unknown->properties.light_rules[SceneSky::kEvening] = "Dusk";
    // An unknown light set does not fail the setup; it is logged under its lowered name and the
    // element is left with none.
    ASSERT_TRUE(unknown->setup(kIdentity, 0));
    EXPECT_TRUE(log.contains("Cannot find lightset with name [dusk] for object [crate_2] (model [crate])"));
    EXPECT_EQ(unknown->elements[0].light_set, nullptr);

    // Without a rule the scene's light areas answer; this scene has none.
    placed("crate_3");
    EXPECT_TRUE(log.contains("Can't setup dynamic lightset for model [crate_3]"));
}

TEST_F(ModelObjectTest, VisibilityFollowsTheElementMarksAndTheForceBit) {
    Model* model = placed("crate_1");
    ModelElement& element = model->elements[0];
    // Element marks and the animation force bit are cleared by hand, so that nothing but the bits
    // set below can make the model visible.
    element.flags &= ~(ModelElement::kPvsVisible | ModelElement::kInView);
    model->flags &= ~Model::kForceAnimationUpdate;

    EXPECT_FALSE(model->update_visibility());
    EXPECT_EQ(model->flags & (Model::kPvsVisible | Model::kInView), 0u);

    model->flags |= Model::kForceVisible;
    // Forcing also marks the elements as in view. These marks outlast the force bit, which is why
    // the model is still visible after the frame update below.
    EXPECT_TRUE(model->update_visibility());
    EXPECT_EQ(model->flags & (Model::kPvsVisible | Model::kInView), Model::kPvsVisible | Model::kInView);
    EXPECT_NE(element.flags & ModelElement::kInView, 0u);

    // A frame clears the force bit; the elements keep their marks without a camera.
    model->update_frame(CurrentTime(0.0), 0);
    EXPECT_TRUE(model->update_visibility());

    // Hiding outweighs the element marks, which were enough for visibility a moment ago.
    model->show(false, 0);
    EXPECT_FALSE(model->update_visibility());
    EXPECT_EQ(model->flags & (Model::kPvsVisible | Model::kInView), 0u);
}

TEST_F(ModelObjectTest, ElementsAreFoundByNameAndReportTheirState) {
    Model* model = placed("crate_1");
    // The search ignores case. An index past the end gives the placeholder name, and a negative
    // one counts as not visible.
    EXPECT_EQ(model->find_element("CRATE"), 0);
    EXPECT_STREQ(model->element_name(0), "crate");
    EXPECT_STREQ(model->element_name(1), "NOT LOADED");
    EXPECT_TRUE(model->element_visible(0));
    EXPECT_FALSE(model->element_visible(-1));
}

}  // namespace

}  // namespace model_test
