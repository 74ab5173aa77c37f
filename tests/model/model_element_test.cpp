/*
 * Tests how a model's elements are created, pushed, placed, refreshed, hidden, popped and
 * released, on mesh data built in memory. Data travels from make_data into a model record; models
 * made from that record read the same data, which the fixture also reaches through a raw pointer
 * so that a test can edit it. A typical test loads data, creates the model, pushes LODs, calls the
 * operation and checks flags, palettes, boxes or log text. The data has to be in the record before
 * the elements are created, and pushed LODs are popped before their model goes. Later fixtures
 * reuse the builder with a script variable store for wave parameters, and with a render device for
 * skinning on the CPU side.
 */
#include "core/model/model_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "core/model/model_settings.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light_set.h"
#include "core/scene/scene.h"
#include "support/animation_doubles.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace {

Matrix4x3 identity() {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    return m;
}

Matrix4x3 translation(float x, float y, float z) {
    Matrix4x3 m = identity();
    m.position = Vector3{x, y, z};
    return m;
}

// Treats the point as a row vector: each axis of the matrix is a row weighted by one coordinate,
// and the position is added last. With the x axis at (0, 0, -1), the point (1, 0, 0) goes to (0,
// 0, -1) plus the position. Nesting two calls therefore applies the inner matrix first.
Vector3 transformed(const Vector3& p, const Matrix4x3& m) {
    return Vector3{p.x * m.x_axis.x + p.y * m.y_axis.x + p.z * m.z_axis.x + m.position.x,
                   p.x * m.x_axis.y + p.y * m.y_axis.y + p.z * m.z_axis.y + m.position.y,
                   p.x * m.x_axis.z + p.y * m.y_axis.z + p.z * m.z_axis.z + m.position.z};
}

// The checks are non-fatal, so one failure reports all the components that differ, each labelled
// with the caller's text.
void expect_near(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

void expect_matrix_near(const Matrix4x3& actual, const Matrix4x3& expected, const char* what) {
    expect_near(actual.x_axis, expected.x_axis, what);
    expect_near(actual.y_axis, expected.y_axis, what);
    expect_near(actual.z_axis, expected.z_axis, what);
    expect_near(actual.position, expected.position, what);
}

// One opaque sub-mesh of stream 0 whose box sits at `centre` with the half sizes.
void add_sub_mesh(X4Mesh& mesh, const Vector3& centre, const Vector3& half, int32_t bone) {
    int32_t s = mesh.sub_meshes.count();
    // A fatal assertion leaves only this helper, not the calling test, so a failed resize shows up
    // as a failure while the caller carries on with the list as it was.
    ASSERT_TRUE(mesh.sub_meshes.resize_exact(s + 1));
    X4SubMesh& sub = mesh.sub_meshes[s];
    // Only the counts describe a box (12 triangles of 3 indices make 36); no vertex stream is
    // attached here. Tests that read vertices replace this sub-mesh with real geometry.
    sub.vertex_count = 8;
    sub.index_count = 36;
    sub.triangle_count = 12;
    sub.material.params = MaterialParams();
    sub.bounds.half_size = half;
    // The first three points are the unit axes of the box and the fourth is its centre, so the box
    // starts aligned with the mesh and a test moves it by changing points[3] alone.
    sub.bounds.points[0] = Vector3{1, 0, 0};
    sub.bounds.points[1] = Vector3{0, 1, 0};
    sub.bounds.points[2] = Vector3{0, 0, 1};
    sub.bounds.points[3] = centre;
    sub.bounds.bone = bone;
}

void add_bone(X4Mesh& mesh, const char* name, const Matrix4x3& offset) {
    int32_t b = mesh.bones.count();
    ASSERT_TRUE(mesh.bones.resize_exact(b + 1));
    X4MeshBone& bone = mesh.bones[b];
    bone.name = name;
    // The stored word is one above the slot: the first bone added gets 1 and uses palette slot 0,
    // the second gets 2 and uses slot 1.
    bone.word = static_cast<uint32_t>(b + 1);  // palette slot b
    bone.offset = offset;
    bone.reference = identity();
}

// A model record's data built in memory: elements of the given names, each
// with one sub-mesh in LOD 0 (LODs 1 and 2 empty) and `bones` bones in LOD 0.
struct DataDesc {
    std::vector<std::string> names;
    int32_t bones = 0;
    // Given to every element alike; a test that needs elements to differ edits the data after
    // loading and before the elements are created.
    uint32_t element_flags = 0;
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The caller owns the
// result, and names are stored exactly as given, capitals included.
std::unique_ptr<X4ModelDefault> make_data(const DataDesc& desc) {
    auto data = std::make_unique<X4ModelDefault>();
    EXPECT_TRUE(data->elements.resize_exact(static_cast<int32_t>(desc.names.size())));
    for (int32_t i = 0; i < data->elements.count(); ++i) {
        X4ModelElement& element = data->elements[i];
        element.name = desc.names[i].c_str();
        element.flags = desc.element_flags;
        X4Mesh& lod = element.lods[0];
        lod.box_transform = identity();
        lod.pivot_transform = identity();
        lod.bounds.half_size = Vector3{1, 1, 1};
        // Bone -1 ties the box to no bone, so its place follows from the pivot and the world
        // matrix alone.
        lod.bounds.bone = -1;
        add_sub_mesh(lod, Vector3{0, 0, 0}, Vector3{1, 1, 1}, -1);
        // The first bone is called "root" and all later ones share the name "bone". The fake
        // skeletons in these tests hold only "root", so with two bones the second has no partner
        // there.
        for (int32_t b = 0; b < desc.bones; ++b) add_bone(lod, b == 0 ? "root" : "bone", identity());
        // The empty LODs still get identity transforms, since push_all pushes them like the first
        // one.
        for (int32_t k = 1; k < ModelElement::kLodCount; ++k) {
            element.lods[k].box_transform = identity();
            element.lods[k].pivot_transform = identity();
        }
    }
    return data;
}

// A scene, a model record holding the built data, and models of it.
class ModelElementTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the move; moving the owner doesn't move the object, so the
    // pointer stays good while the record holds this data. Loading again replaces the data, so
    // models built on the old data must be popped and destroyed first.
    void load(const DataDesc& desc) {
        auto built = make_data(desc);
        data = built.get();
        record.entry.data = std::move(built);
    }

    // A model of the record with its elements created.
    Model& make_model(const char* name) {
        // Each model has its own allocation, so a reference returned earlier stays valid when a
        // second model makes the vector grow.
        models.push_back(std::make_unique<Model>(record, scene, name));
        Model& model = *models.back();
        model.create_elements();
        return model;
    }

    // Pushes every LOD with the element's own texture set, the empty LODs too. It touches only the
    // LODs: it neither marks the model as pushed nor sets kLodsReady, so tests that depend on
    // those set them themselves.
    void push_all(Model& model) {
        for (ModelElement& element : model.elements) {
            for (int32_t k = 0; k < ModelElement::kLodCount; ++k) {
                model.push_lod(element.lods[k], element, *data, element.index, k, element.texture_set());
            }
        }
    }

    // Also called by hand between the cases of a loop. It empties the model list, so the call the
    // framework makes afterwards finds nothing left to do.
    void TearDown() override {
        for (auto& model : models) {
            for (ModelElement& element : model->elements) {
                for (int32_t k = 0; k < ModelElement::kLodCount; ++k) {
                    // Popping a LOD that isn't pushed is refused and logged, so those a test has
                    // already popped are skipped.
                    if (element.lods[k].flags & ElementLod::kPushed) {
                        model->pop_lod(k, element.lods[k], element, *data, element.index, false);
                    }
                }
            }
        }
        models.clear();
    }

    LogCapture log;
    // Members are destroyed in reverse order, so the models go first, then the scene and the
    // record, and the registry after the record that was built with it. Keep this order when
    // adding members.
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    Scene scene{"room"};
    // Not owned: it points into the data held by the record and stays null until load is called.
    X4ModelDefault* data = nullptr;
    std::vector<std::unique_ptr<Model>> models;
};

TEST_F(ModelElementTest, FindElementLowersTheQueryButNotTheStoredNames) {
    load({{"body", "Lid"}});
    Model& model = make_model("crate_1");
    struct Case {
        const char* query;
        int32_t index;
    };
    // Only the query is lowered. "BODY" becomes "body" and matches element 0, while "Lid" becomes
    // "lid", which differs from the stored "Lid". An element stored with a capital letter can
    // therefore not be found even by its exact name; empty and null queries also give -1.
    const Case cases[] = {{"body", 0}, {"BODY", 0}, {"BoDy", 0},  {"Lid", -1},
                          {"lid", -1}, {"", -1},    {nullptr, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(model.find_element(c.query), c.index) << (c.query ? c.query : "null");
}

// Nothing is loaded, so the record has no data when the elements are created. The lookups must
// cope with the empty list: index 0 is already out of range and is answered with false.
TEST_F(ModelElementTest, WithoutLoadedDataThereAreNoElements) {
    Model& model = make_model("crate_1");
    EXPECT_TRUE(model.elements.empty());
    EXPECT_EQ(model.find_element("body"), -1);
    EXPECT_FALSE(model.set_element_visible(0, true));
}

TEST_F(ModelElementTest, CreatedElementsFollowTheirDataFlagsAndTheTextureSet) {
    load({{"body", "lid"}, 0, kElementHidden | kElementNoRootBone});
    // Clears the flags of "body" only, which leaves "lid" as the one hidden element and shows that
    // the shown flag is decided for each element.
    data->elements[0].flags = 0;
    // Built by hand instead of with make_model, because the texture set has to be in the
    // properties before create_elements copies it into each element.
    models.push_back(std::make_unique<Model>(record, scene, "crate_1"));
    Model& model = *models.back();
    model.properties.texture_set = 7;
    model.create_elements();

    ASSERT_EQ(model.elements.count(), 2);
    EXPECT_TRUE(model.elements[0].flags & ModelElement::kShown);
    EXPECT_FALSE(model.elements[1].flags & ModelElement::kShown);
    // The model counts as animated although its meshes were built with no bones and its first
    // element has no flags.
    EXPECT_TRUE(model.flags & Model::kAnimated);
    for (const ModelElement& element : model.elements) {
        EXPECT_EQ(element.texture_set(), 7);
        EXPECT_EQ(element.model, &model);
        EXPECT_FLOAT_EQ(element.opacity, 1.0f);
        EXPECT_STREQ(element.get_name(), data->elements[element.index].name.c_str());
    }
}

TEST_F(ModelElementTest, PushingALodTwiceAndPoppingAnUnpushedOneAreRefused) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];
    ElementLod& lod = element.lods[0];

    EXPECT_FALSE(model.pop_lod(0, lod, element, *data, 0, false));
    EXPECT_TRUE(log.contains("Can't pop model LOD element: push first"));

    ASSERT_TRUE(model.push_lod(lod, element, *data, 0, 0, 0));
    // Both bits are compared with the whole mask; testing the masked value for truth would pass
    // with only one of them set.
    EXPECT_EQ(lod.flags & (ElementLod::kPushed | ElementLod::kMaterialsAllocated),
              ElementLod::kPushed | ElementLod::kMaterialsAllocated);
    ASSERT_EQ(lod.meshes.count(), 1);
    // Kept to show that the refused second push leaves the existing material in place rather than
    // building a new one.
    const X4Material* material = lod.meshes[0].material.get();
    EXPECT_FALSE(model.push_lod(lod, element, *data, 0, 0, 0));
    EXPECT_TRUE(log.contains("Can't PUSH model element lod: POP first"));
    EXPECT_EQ(lod.meshes[0].material.get(), material);

    EXPECT_TRUE(model.pop_lod(0, lod, element, *data, 0, false));
    EXPECT_TRUE(lod.meshes.empty());
    EXPECT_FALSE(lod.flags & ElementLod::kPushed);
}

TEST_F(ModelElementTest, AFailedMaterialLeavesTheLodPushedButNotReady) {
    load({{"body"}});
    X4SubMesh& sub = data->elements[0].lods[0].sub_meshes[0];
    // Marks a texture slot as used with a name that can't be resolved, which makes the allocation
    // of the sub-mesh's material fail.
    sub.material.slots[0].in_use = 1;
    sub.material.slots[0].name = "missing_texture";
    sub.material.slots[0].base_name = "missing_texture";
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];

    // The result false doesn't mean that the LOD stayed unpushed: kPushed is set and only
    // kMaterialsAllocated is missing. A caller still has to pop the LOD after a failed push, as
    // the last line does.
    EXPECT_FALSE(model.push_lod(element.lods[0], element, *data, 0, 0, 3));
    EXPECT_TRUE(log.contains("Can't allocate material 0 for element [body] texture 3"));
    EXPECT_TRUE(element.lods[0].flags & ElementLod::kPushed);
    EXPECT_FALSE(element.lods[0].flags & ElementLod::kMaterialsAllocated);
    EXPECT_TRUE(model.pop_lod(0, element.lods[0], element, *data, 0, true));
}

TEST_F(ModelElementTest, AnOutOfRangeTextureSetIsLoggedAndSetZeroApplied) {
    load({{"body", "lid"}});
    Model& model = make_model("crate_1");
    ASSERT_TRUE(model.set_texture_set(5));
    push_all(model);
    // push_all doesn't set this flag, so it is set here to put the elements in the state of a
    // model whose LODs are ready. The change of texture set has to leave it set.
    for (ModelElement& element : model.elements) element.flags |= ModelElement::kLodsReady;

    // The result is true even though 100 was replaced by 0, so the return value can't tell a
    // caller about the replacement; the log and the property do. Pushed meshes keep the set they
    // were pushed with, which is why the LODs have to be pushed again.
    EXPECT_TRUE(model.set_texture_set(100));
    EXPECT_TRUE(log.contains("Invalid texture set [100] for model [crate_1]: Choice default value"));
    EXPECT_EQ(model.properties.texture_set, 0u);
    for (const ModelElement& element : model.elements) {
        EXPECT_EQ(element.texture_set(), 0);
        ASSERT_EQ(element.lods[0].meshes.count(), 1);
        EXPECT_EQ(element.lods[0].meshes[0].texture_set, 0) << "pushed again with the new set";
        EXPECT_TRUE(element.flags & ModelElement::kLodsReady);
    }
}

TEST_F(ModelElementTest, TheCurrentTextureSetIsAppliedAgainOnlyWhilePending) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    model.flags &= ~Model::kTextureSetPending;
    // Written straight into the element so that it disagrees with the model's property. If the
    // call for set 0 does any work, the 9 turns into 0, which makes the early return visible.
    model.elements[0].set_texture_set_byte(9);  // differs from the property set's 0

    EXPECT_TRUE(model.set_texture_set(0));
    EXPECT_EQ(model.elements[0].texture_set(), 9) << "same value, nothing pending: nothing happens";

    // With the pending flag set, an unchanged value is still handed to the elements, and the flag
    // is cleared so that the next equal call does nothing again.
    model.flags |= Model::kTextureSetPending;
    EXPECT_TRUE(model.set_texture_set(0));
    EXPECT_EQ(model.elements[0].texture_set(), 0);
    EXPECT_FALSE(model.flags & Model::kTextureSetPending);
}

TEST_F(ModelElementTest, ShowingAndHidingAnElementOfAVisibleModelPushesAndPopsItsLods) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];
    push_all(model);
    // Registered, as the model's push registers it.
    model.set_pushed(true);
    element.flags |= ModelElement::kLodsReady;
    // Cleared first, so that finding all four set after the element is shown proves that showing
    // it set them.
    model.flags &=
        ~(Model::kElementsDirty | Model::kFirstFrame | Model::kLightsDirty | Model::kLightsetDirty);

    EXPECT_TRUE(model.set_element_visible(0, false));
    EXPECT_TRUE(log.contains("Hide object element [crate_1.body] (crate)"));
    // Hiding has to pop every LOD, not just the current one, and kLodsReady has to go with them,
    // otherwise the element would claim LODs that are no longer there.
    for (const ElementLod& lod : element.lods) {
        EXPECT_FALSE(lod.flags & ElementLod::kPushed);
        EXPECT_TRUE(lod.meshes.empty());
    }
    EXPECT_FALSE(element.flags & (ModelElement::kShown | ModelElement::kLodsReady));

    EXPECT_TRUE(model.set_element_visible(0, true));
    EXPECT_TRUE(log.contains("Show object element [crate_1.body] (crate)"));
    for (const ElementLod& lod : element.lods) EXPECT_TRUE(lod.flags & ElementLod::kPushed);
    EXPECT_TRUE(element.flags & ModelElement::kLodsReady);
    const uint64_t refresh =
        Model::kElementsDirty | Model::kFirstFrame | Model::kLightsDirty | Model::kLightsetDirty;
    EXPECT_EQ(model.flags & refresh, refresh);

    // Asking for the state an element already has counts as success. With a single element, 1 and
    // -1 are both out of range and give false.
    EXPECT_TRUE(model.set_element_visible(0, true)) << "no change";
    EXPECT_FALSE(model.set_element_visible(1, true));
    EXPECT_FALSE(model.set_element_visible(-1, true));
    // Takes back the registration made above before TearDown pops the LODs and destroys the model.
    model.set_pushed(false);
}

TEST_F(ModelElementTest, AnElementOfAHiddenModelChangesOnlyItsFlagsUntilTheModelIsVisible) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];
    // Walks through three states: the model hidden, shown but not pushed, then shown and pushed.
    // Only in the last may the element's LODs be pushed or popped; in the others the call succeeds
    // and changes just the element's flag.
    model.flags &= ~Model::kShown;

    EXPECT_TRUE(model.set_element_visible(0, false));
    EXPECT_FALSE(element.flags & ModelElement::kShown);
    EXPECT_TRUE(model.set_element_visible(0, true));
    EXPECT_TRUE(element.flags & ModelElement::kShown);
    for (const ElementLod& lod : element.lods) EXPECT_FALSE(lod.flags & ElementLod::kPushed);

    // Visible but not yet pushed (its scene is away): still only the flags.
    model.flags |= Model::kShown;
    EXPECT_TRUE(model.set_element_visible(0, false));
    EXPECT_TRUE(model.set_element_visible(0, true));
    for (const ElementLod& lod : element.lods) EXPECT_FALSE(lod.flags & ElementLod::kPushed);

    // Pushed, hidden and shown again: the LODs go and come with the element.
    push_all(model);
    // Matches the model's state to the LODs that push_all has just pushed; from here on, hiding
    // the element pops them.
    model.set_pushed(true);
    EXPECT_TRUE(model.set_element_visible(0, false));
    for (const ElementLod& lod : element.lods) EXPECT_FALSE(lod.flags & ElementLod::kPushed);
    EXPECT_TRUE(model.set_element_visible(0, true));
    for (const ElementLod& lod : element.lods) EXPECT_TRUE(lod.flags & ElementLod::kPushed);
    model.set_pushed(false);
}

TEST_F(ModelElementTest, LodsWithoutBonesAskForAnInstanceGroupAndSkinnedOnesDoNot) {
    struct Case {
        int32_t bones;
        bool grouped;
    };
    for (const Case c : {Case{0, true}, Case{2, false}}) {
        // Destroys the models of the previous case before load replaces the data they refer to.
        TearDown();
        load({{"body"}, c.bones});
        // With a minimum of 2, the first model's push leaves one request waiting on the mesh, and
        // the second model's push completes a group of two. The first element becomes a static
        // instance at that point too, without being pushed again.
        model_settings().min_instances_per_group = 2;
        Model& first = make_model("crate_1");
        Model& second = make_model("crate_2");
        X4Mesh& mesh = data->elements[0].lods[0];
        push_all(first);
        EXPECT_EQ(mesh.requests.count(), c.grouped ? 1 : 0) << c.bones;
        push_all(second);
        ASSERT_EQ(mesh.instance_groups.count(), c.grouped ? 1 : 0) << c.bones;
        if (c.grouped) {
            EXPECT_EQ(mesh.instance_groups[0]->members.count(), 2);
            EXPECT_TRUE(first.elements[0].flags & ModelElement::kStaticInstance);
        }
        // Popping LOD 0 has to clear the instance flag and withdraw both the request and the group
        // membership, so the mesh ends with neither. The other LODs stay pushed until TearDown.
        for (Model* model : {&first, &second}) {
            ModelElement& element = model->elements[0];
            EXPECT_TRUE(model->pop_lod(0, element.lods[0], element, *data, 0, false));
            EXPECT_FALSE(element.flags & ModelElement::kStaticInstance);
        }
        EXPECT_TRUE(mesh.requests.empty());
        EXPECT_TRUE(mesh.instance_groups.empty());
    }
}

TEST_F(ModelElementTest, APushedSkinnedLodAddsItsBonesToTheAnimatorAndPopRemovesThem) {
    // Has to exist before the model is made; the assertion below checks that creating the model
    // asked it for an animation, which is then reachable through last.
    FakeAnimationServices services;
    load({{"body"}, 2});
    Model& model = make_model("npc_1");
    ASSERT_NE(services.last, nullptr);
    FakeModelAnimation& animator = *services.last;
    ModelElement& element = model.elements[0];
    const X4Mesh* lod0 = &data->elements[0].lods[0];

    push_all(model);
    // Three LODs are pushed but only LOD 0 has bones, so its mesh alone is registered. The palette
    // gets one matrix for each of the two bones.
    ASSERT_EQ(animator.added.size(), 1u) << "LODs without bones add none";
    EXPECT_EQ(animator.added[0], lod0);
    EXPECT_EQ(element.lods[0].palette.count(), 2);

    EXPECT_TRUE(model.pop_lod(0, element.lods[0], element, *data, 0, false));
    ASSERT_EQ(animator.removed.size(), 1u);
    EXPECT_EQ(animator.removed[0], lod0);
    EXPECT_TRUE(element.lods[0].palette.empty());
}

TEST_F(ModelElementTest, PlacedBoxesCarryTheMeshBoxesThroughThePivotAndTheScaledWorld) {
    load({{"body"}});
    X4Mesh& mesh = data->elements[0].lods[0];
    mesh.box_transform = translation(0, 1, 0);
    mesh.bounds.half_size = Vector3{1, 2, 3};
    mesh.pivot_transform = translation(1, 0, 0);
    mesh.sub_meshes[0].bounds.points[3] = Vector3{0, 0, 1};
    mesh.sub_meshes[0].bounds.half_size = Vector3{0.5f, 0.5f, 0.5f};
    Model& model = make_model("crate_1");
    // A quarter turn about y (x goes to -z), at (10, 0, 0), scaled by 2.
    model.world_matrix = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}};
    model.scale = Vector3{2, 2, 2};
    ModelElement& element = model.elements[0];
    ASSERT_TRUE(model.push_lod(element.lods[0], element, *data, 0, 0, 0));

    struct Case {
        uint64_t flags;
        float margin;
    };
    for (const Case c : {Case{0, 0.0f}, Case{Model::kPhysicsMargin, 0.5f}}) {
        // The margin bit is cleared before the case's own bit is added, so the first case really
        // runs without it.
        model.flags = (model.flags & ~Model::kPhysicsMargin) | c.flags;
        model.place_lod(element.lods[0], element, *data, 0, 0);
        const IntersectionOBBox& box = element.lods[0].box;
        // (0, 1, 0) + pivot (1, 0, 0) = (1, 1, 0); scaled (2, 2, 0); turned (0, 2, -2); moved (10, 2, -2).
        expect_near(box.pose.position, Vector3{10, 2, -2}, "LOD box centre");
        // The margin is added before the scale: a half size of 1 with margin 0.5 and scale 2 gives
        // 3, not 2.5. The full box goes from (2, 4, 6) to (3, 5, 7), and the mesh box from 1 to 2
        // on each axis.
        expect_near(box.half_sizes, Vector3{2 * (1 + c.margin), 2 * (2 + c.margin), 2 * (3 + c.margin)},
                    "LOD box half sizes");
        const IntersectionOBBox& sub = element.lods[0].meshes[0].box;
        // (0, 0, 1) + (1, 0, 0) = (1, 0, 1); scaled (2, 0, 2); turned (2, 0, -2); moved (12, 0, -2).
        expect_near(sub.pose.position, Vector3{12, 0, -2}, "mesh box centre");
        expect_near(sub.half_sizes,
                    Vector3{2 * (0.5f + c.margin), 2 * (0.5f + c.margin), 2 * (0.5f + c.margin)},
                    "mesh box half sizes");
    }

    // Grid debugging overrides the computed box: the pivot, the scale and the world position at x
    // = 10 no longer count, and the box is centred on the origin. The last loop case set
    // kPhysicsMargin and nothing here clears it.
    model.flags |= Model::kGridDebug;
    model.place_lod(element.lods[0], element, *data, 0, 0);
    expect_near(element.lods[0].box.pose.position, Vector3{0, 0, 0}, "grid box centre");
    expect_near(element.lods[0].box.half_sizes, Vector3{1000.5f, 1000.5f, 1000.5f}, "grid box half sizes");
}

TEST_F(ModelElementTest, ABoxThatFollowsABoneMovesWithItsPalette) {
    load({{"body"}, 2});
    X4Mesh& mesh = data->elements[0].lods[0];
    mesh.bounds.bone = 1;
    // Set before the push; the assertion on skin_mark then confirms that the LOD was taken as
    // skinned, without which this test would say nothing about following a bone.
    mesh.sub_meshes[0].material.params.dynamic_stream = 1;  // skinned
    Model& model = make_model("npc_1");
    ModelElement& element = model.elements[0];
    ASSERT_TRUE(model.push_lod(element.lods[0], element, *data, 0, 0, 0));
    ASSERT_EQ(element.lods[0].skin_mark, 1);
    // The pivot and the world are identity here, so the box centre must equal the bone's
    // translation, (0, 0, 4).
    element.lods[0].palette[1] = translation(0, 0, 4);

    model.place_lod(element.lods[0], element, *data, 0, 0);
    expect_near(element.lods[0].box.pose.position, Vector3{0, 0, 4}, "box of bone 1");

    // The palette has slots 0 and 1, so 5 must not be used as an index. The mesh is changed after
    // the push and the box still reacts, because placing reads the bone from the data each time.
    mesh.bounds.bone = 5;  // outside the palette: the box stays with the element
    model.place_lod(element.lods[0], element, *data, 0, 0);
    expect_near(element.lods[0].box.pose.position, Vector3{0, 0, 0}, "box outside the palette");
}

TEST_F(ModelElementTest, BakedFramesBlendByTheLodPhase) {
    struct Case {
        int32_t frames;
        float phase;
        float x;  // frame f sits at x = 2 f; the blend wraps to frame 0 after the last
    };
    // The expected values fit a position of phase times (frames - 1). Two frames at 0.25 give
    // 0.25, so x is 0.5; three frames at 0.5 land exactly on frame 1, x = 2; at 0.75 the position
    // is 1.5, halfway between x = 2 and x = 4. A single frame ignores the phase.
    const Case cases[] = {
        {1, 0.0f, 0.0f}, {1, 0.7f, 0.0f}, {2, 0.25f, 0.5f}, {3, 0.5f, 2.0f}, {3, 0.75f, 3.0f}};
    for (const Case& c : cases) {
        TearDown();
        load({{"body"}, 2});
        X4Mesh& mesh = data->elements[0].lods[0];
        mesh.mesh_flags |= X4Mesh::kMeshSkinned;
        float speed = 0.0f;  // no clock in the test: the phase alone decides
        // The speed is kept in this field as the raw bits of a float, so it is copied byte by
        // byte; a plain assignment could convert the number instead.
        std::memcpy(&mesh.bind_word_a, &speed, sizeof(speed));
        // Matrices are stored frame by frame with two bones in each, so bone b of frame f is at f
        // * 2 + b. Bone 1 sits at y = 5 to make a mix-up between bones and frames visible.
        ASSERT_TRUE(mesh.bind_matrices.resize_exact(c.frames * 2));
        for (int32_t f = 0; f < c.frames; ++f) {
            mesh.bind_matrices[f * 2] = translation(2.0f * f, 0, 0);
            mesh.bind_matrices[f * 2 + 1] = translation(2.0f * f, 5, 0);
        }
        Model& model = make_model("door_1");
        ModelElement& element = model.elements[0];
        ElementLod& lod = element.lods[0];
        ASSERT_TRUE(model.push_lod(lod, element, *data, 0, 0, 0));
        lod.phase = c.phase;
        // Cleared so that kLodChanged at the end can only come from the refresh, which has to
        // report the new palette.
        element.flags &= ~(ModelElement::kLodChanged | ModelElement::kPushedMark);

        EXPECT_TRUE(model.refresh_lod(lod, element, 0, 0, 0));
        std::string what = std::to_string(c.frames) + " frames at " + std::to_string(c.phase);
        expect_near(lod.palette[0].position, Vector3{c.x, 0, 0}, what.c_str());
        expect_near(lod.palette[1].position, Vector3{c.x, 5, 0}, what.c_str());
        EXPECT_TRUE(element.flags & ModelElement::kLodChanged);
    }
}

TEST_F(ModelElementTest, DirtyBonesPutSkinnedVerticesAtTheirBonesCurrentPose) {
    FakeAnimationServices services;
    load({{"body"}, 2});
    X4Mesh& mesh = data->elements[0].lods[0];
    // The pivot is applied again when the mesh is placed, so the palette has to cancel it. A
    // translation that does so for bone 0 is (3, 0, -5): the rest vertex (0, 1, 0) goes to (3, 1,
    // -5), and the pivot brings it to (3, 1, 0).
    mesh.pivot_transform = translation(0, 0, 5);
    // Bone 0 rests at (0, 1, 0), bone 1 is not in the skeleton.
    mesh.bones[0].offset = translation(0, -1, 0);
    mesh.bones[1].offset = translation(7, 0, 0);
    Model& model = make_model("npc_1");
    FakeModelAnimation& animator = *services.last;
    animator.bones.push_back({"root", translation(3, 1, 0)});
    ModelElement& element = model.elements[0];
    ElementLod& lod = element.lods[0];
    ASSERT_TRUE(model.push_lod(lod, element, *data, 0, 0, 0));
    ASSERT_TRUE(lod.bone_map.resize_exact(2));
    // The map leads from a mesh bone to a bone of the animator: mesh bone 0 uses animator bone 0,
    // and -1 means that there is no counterpart.
    lod.bone_map[0] = 0;
    lod.bone_map[1] = -1;

    // The last argument says whether the bones are dirty. With 0 the palette must keep its
    // identity matrices from the push, although the skeleton is already in another pose.
    EXPECT_TRUE(model.refresh_lod(lod, element, 0, 0, 0));
    expect_matrix_near(lod.palette[0], identity(), "bones not dirty: the palette stays");

    EXPECT_TRUE(model.refresh_lod(lod, element, 0, 0, 1));
    EXPECT_TRUE(lod.flags & ElementLod::kBonesDirty);
    // The vertex at the bone's rest place, skinned and then placed by the
    // pivot, lands where the bone is now.
    Vector3 skinned = transformed(transformed(Vector3{0, 1, 0}, lod.palette[0]), mesh.pivot_transform);
    expect_near(skinned, Vector3{3, 1, 0}, "mapped bone");
    expect_matrix_near(lod.palette[1], translation(7, 0, 0), "unmapped bone keeps its offset");
}

TEST_F(ModelElementTest, InstancingKeyNamesTheTextureSetAndTheLightSet) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];
    element.set_texture_set_byte(12);
    InstancingKey key;
    // An element without a light set gets the fixed name "UNDEFINED" instead of an empty one. The
    // same key object is filled again below, so a second call must replace the old name.
    model.get_instancing_key(element, key);
    EXPECT_EQ(key.texture_set, 12);
    EXPECT_EQ(key.area, -1);
    EXPECT_STREQ(key.light_set.c_str(), "UNDEFINED");

    LightSet evening("evening");
    element.light_set = &evening;
    model.get_instancing_key(element, key);
    EXPECT_STREQ(key.light_set.c_str(), "evening");
}

TEST_F(ModelElementTest, LodDataIsTheCurrentLodOfAShownElement) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];
    // LOD 2 has no sub-meshes and nothing is pushed, yet its mesh is returned: the lookup depends
    // on the current LOD and the shown flag, not on the push state.
    element.current_lod = 2;
    const X4Mesh* mesh = nullptr;
    EXPECT_TRUE(model.get_lod_data(element, mesh));
    EXPECT_EQ(mesh, &data->elements[0].lods[2]);
    element.flags &= ~ModelElement::kShown;
    EXPECT_FALSE(model.get_lod_data(element, mesh));
}

TEST_F(ModelElementTest, ReleasingReportsWhatTheElementStillHolds) {
    load({{"body"}});
    Model& model = make_model("crate_1");
    ModelElement& element = model.elements[0];
    ASSERT_TRUE(model.push_lod(element.lods[0], element, *data, 0, 0, 0));
    // Set by hand to provoke the first message. The push alone has already left the mesh with a
    // waiting instance request, because it has no bones.
    element.flags |= ModelElement::kStaticInstance;

    // Each leftover is logged, but the release still goes through and returns true. Popping the
    // LOD matters most: otherwise the shared mesh data would keep a request for a model that has
    // let it go.
    EXPECT_TRUE(model.release_element_data());
    EXPECT_TRUE(log.contains("Can't release model [crate_1] element [body]: Release static instance first"));
    EXPECT_TRUE(log.contains("Pop model element lod before releasing"));
    EXPECT_TRUE(log.contains("Model lod materials not deallocated"));
    EXPECT_FALSE(element.flags & ModelElement::kShown);
    // Still pushed, the LOD is popped: the mesh no longer lists the model.
    EXPECT_TRUE(element.lods[0].meshes.empty());
    EXPECT_FALSE(element.lods[0].flags & ElementLod::kPushed);
    EXPECT_TRUE(data->elements[0].lods[0].requests.empty());
}

TEST_F(ModelElementTest, DestroyingAShownElementIsReported) {
    FakeAnimationServices services;
    load({{"body"}});
    Model& model = make_model("crate_1");
    // The element is still shown because nothing released it. That is logged, but the elements are
    // removed all the same and the model's animation is released exactly once.
    EXPECT_TRUE(model.destroy_elements());
    EXPECT_TRUE(log.contains(" Can't right delete model [crate_1] element: Release first"));
    EXPECT_TRUE(model.elements.empty());
    EXPECT_EQ(services.last->releases, 1);
}

TEST_F(ModelElementTest, ElementWorldMatrixIsThePivotInTheScaledWorld) {
    load({{"body"}});
    data->elements[0].lods[0].pivot_transform = translation(1, 2, 3);
    Model& model = make_model("crate_1");
    model.world_matrix = translation(10, 0, 0);
    model.scale = Vector3{2, 1, 1};
    Matrix4x3 out;
    ASSERT_TRUE(model.element_world_matrix(0, out));
    // The pivot position is scaled first and then moved: (1, 2, 3) becomes (2, 2, 3) and, with the
    // world at x = 10, (12, 2, 3). The scale also stretches the x axis to 2. The model has one
    // element, so index 3 gives false.
    expect_matrix_near(out, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {12, 2, 3}}, "element world");
    EXPECT_FALSE(model.element_world_matrix(3, out));
}

// Models whose wave parameters come from the script variables of the scene
// "room": the texts of "wave1_x" name the instance and, after a colon, an element.
class ModelWaveTest : public VariableStoreTest {
protected:
    void load_variables(const std::vector<std::string>& entries) {
        using R = VariableRecord;
        std::vector<R> texts;
        // Each text is stored under its position as the key: "0", "1" and so on.
        for (const std::string& entry : entries)
            texts.push_back(R::string(std::to_string(texts.size()), entry));
        std::vector<R> wave = {R::array("wave1_x", texts)};
        const char* names[] = {"offset_x",    "offset_y",    "offset_z",   "wave1_y",  "wave1_z",
                               "wave1_scale", "wave1_freq",  "wave1_amp",  "wave2_x",  "wave2_y",
                               "wave2_z",     "wave2_scale", "wave2_freq", "wave2_amp"};
        for (const char* name : names) {
            // Only wave1_y is different from zero, so a 1 read back from a mesh shows that the
            // parameters arrived and landed in the right place.
            wave.push_back(R::number_value(name, std::string(name) == "wave1_y" ? 1.0f : 0.0f));
        }
        // The path to the parameters is materials, then "mat_" followed by the scene's name, then
        // wave. Renaming the scene of this fixture without changing "mat_room" would break the
        // lookup.
        R globals =
            R::array("root", {R::array("materials", {R::array("mat_room", {R::array("wave", wave)})})});
        add_variable_files(globals, R::array("root"));
        ASSERT_TRUE(initialize_variables());
    }

    Model& make_model() {
        auto built = make_data({{"body", "lid"}});
        data = built.get();
        record.entry.data = std::move(built);
        model = std::make_unique<Model>(record, scene, "crate_1");
        model->create_elements();
        for (ModelElement& element : model->elements) {
            // Wave parameters are written into the pushed meshes, so LOD 0 has to be pushed before
            // apply_wave_parameters has anything to fill. TearDown pops the same single LOD.
            model->push_lod(element.lods[0], element, *data, element.index, 0, 0);
        }
        return *model;
    }

    void TearDown() override {
        // A test that stops before make_model, for example when the variables fail to load, has
        // nothing to pop.
        if (!model) return;
        for (ModelElement& element : model->elements) {
            model->pop_lod(0, element.lods[0], element, *data, element.index, false);
        }
        model.reset();
    }

    static float wave_y(const ModelElement& element) { return element.lods[0].meshes[0].wave.rows[0][1]; }

    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    Scene scene{"room"};
    X4ModelDefault* data = nullptr;
    std::unique_ptr<Model> model;
};

TEST_F(ModelWaveTest, ParametersFoundForTheSecondElementReachOnlyItAndAreCopiedAgainLater) {
    // The part after the colon limits the parameters to "lid", the second element, so the first
    // must keep a wave count of 0.
    load_variables({"crate_1:lid"});
    Model& crate = make_model();

    EXPECT_TRUE(crate.apply_wave_parameters());
    EXPECT_EQ(crate.elements[0].lods[0].meshes[0].wave.count, 0);
    EXPECT_EQ(crate.elements[1].lods[0].meshes[0].wave.count, 1);
    EXPECT_FLOAT_EQ(wave_y(crate.elements[1]), 1.0f);
    EXPECT_FALSE(crate.flags & Model::kNoWaveParameters) << "found: looked up again after a LOD change";

    // Wipes the copy, as if the mesh had been pushed afresh. The second call has to fill it again,
    // which it could not do if the first had marked the model as having no parameters.
    crate.elements[1].lods[0].meshes[0].wave = MaterialWave();
    EXPECT_TRUE(crate.apply_wave_parameters());
    EXPECT_EQ(crate.elements[1].lods[0].meshes[0].wave.count, 1);
}

TEST_F(ModelWaveTest, ParametersOfTheWholeModelReachEveryElement) {
    // A text without a colon names the whole model, so both elements get the same values.
    load_variables({"crate_1"});
    Model& crate = make_model();
    EXPECT_TRUE(crate.apply_wave_parameters());
    for (const ModelElement& element : crate.elements) EXPECT_FLOAT_EQ(wave_y(element), 1.0f);
}

TEST_F(ModelWaveTest, AModelWithoutParametersIsNotLookedUpAgain) {
    // The only entry names another model. The failed lookup still returns true, and it is
    // remembered in kNoWaveParameters to spare later searches.
    load_variables({"barrel_1"});
    Model& crate = make_model();
    EXPECT_TRUE(crate.apply_wave_parameters());
    EXPECT_TRUE(crate.flags & Model::kNoWaveParameters);
    for (const ModelElement& element : crate.elements) EXPECT_EQ(element.lods[0].meshes[0].wave.count, 0);
}

// A model on a device of the fixed-function kind (or, for the second
// fixture, with shaders), whose element's LOD 0 is a triangle of stream 0 in a
// weighted format, every vertex following the mesh bone "root" alone.
class FixedFunctionElementTest : public MeshRuntimeTest {
protected:
    void SetUp() override {
        MeshRuntimeTest::SetUp();
        auto built = make_data({{"body"}, 2});
        data = built.get();
        X4Mesh& mesh = data->elements[0].lods[0];
        std::vector<std::unique_ptr<X4MeshStream>> streams;
        streams.push_back(make_positions_stream(5, {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}}));
        ASSERT_TRUE(streams[0]->has_bone_weights());
        // All the weight is on bone index 0, so each vertex moves rigidly with "root" and the
        // expected positions are simple sums.
        for (int32_t v = 0; v < 3; ++v) {
            streams[0]->set_bone_weights(v, Vector4{1, 0, 0, 0});
            streams[0]->set_bone_indices(v, BoneIndices{{0, 0, 0, 0}});
        }
        // Drops the sub-mesh that make_data created, which has counts but no vertices, so that
        // fill_mesh supplies the only one, with real geometry.
        ASSERT_TRUE(mesh.sub_meshes.resize_exact(0));
        fill_mesh(mesh, std::move(streams), {0, 1, 2}, {{0, 3, 0, 3}});
        mesh.sub_meshes[0].material.params = MaterialParams();
        record.entry.data = std::move(built);
        model = std::make_unique<Model>(record, scene, "npc_1");
        model->create_elements();
        ASSERT_NE(services.last, nullptr);
        // The mesh bone has an identity offset and the skeleton bone stands at (3, 0, 0), so
        // skinning shifts each vertex by 3 along x.
        services.last->bones.push_back({"root", translation(3, 0, 0)});
    }

    void TearDown() override {
        ModelElement& element = model->elements[0];
        // The order matters: LODs are popped while the model and the data exist, then the model
        // goes, then the data, and the base class tears down last what its SetUp created first.
        for (int32_t k = 0; k < ModelElement::kLodCount; ++k) {
            if (element.lods[k].flags & ElementLod::kPushed) {
                model->pop_lod(k, element.lods[k], element, *data, 0, true);
            }
        }
        model.reset();
        record.entry.data.reset();
        MeshRuntimeTest::TearDown();
    }

    // Picks the kind of device from the shaders member, which has to be set before SetUp runs; the
    // derived fixture does so in its constructor.
    platform::AdapterDescription core_adapter() override {
        return shaders ? adapter("Test Adapter") : fixed_function_adapter("Fixed Adapter");
    }

    // Pushes LOD 0 with the skeleton bone mapped and the element and model in view.
    ElementLod& push_in_view() {
        // Can be called again within a test once the LOD has been popped, since a second push
        // would be refused. The bone map is written after the push and maps "root" only; the
        // second mesh bone has no counterpart.
        ModelElement& element = model->elements[0];
        ElementLod& lod = element.lods[0];
        EXPECT_TRUE(model->push_lod(lod, element, *data, 0, 0, 0));
        EXPECT_TRUE(lod.bone_map.resize_exact(2));
        lod.bone_map[0] = 0;
        lod.bone_map[1] = -1;
        element.flags |= ModelElement::kInView;
        model->flags |= Model::kInView;
        return lod;
    }

    bool shaders = false;
    FakeAnimationServices services;
    RenderObjectRegistry registry;
    X4ModelData record{"npc", registry};
    Scene scene{"room"};
    X4ModelDefault* data = nullptr;
    std::unique_ptr<Model> model;
};

class ShaderElementTest : public FixedFunctionElementTest {
protected:
    ShaderElementTest() { shaders = true; }
};

TEST_F(FixedFunctionElementTest, AWeightedSubMeshGetsAnAnimInstanceThatFollowsTheSkeleton) {
    ElementLod& lod = push_in_view();
    X4Mesh& mesh = data->elements[0].lods[0];
    ASSERT_EQ(mesh.anim_instances.count(), 1);
    X4MeshAnimInstance* anim = lod.meshes[0].anim_instance;
    // The mesh owns the list of animated copies and the LOD's mesh entry points to the one made
    // for it. Such a LOD joins no instance group, because its vertices are its own.
    ASSERT_EQ(anim, mesh.anim_instances[0]);
    EXPECT_TRUE(lod.group == nullptr);

    EXPECT_TRUE(model->refresh_lod(lod, model->elements[0], 0, 0, 1));
    // The refresh with dirty bones writes the skinned vertices into the copy's own stream: (0, 1,
    // 0) becomes (3, 1, 0) and (0, 0, 0) becomes (3, 0, 0).
    ASSERT_EQ(anim->streams.count(), 1);
    ASSERT_TRUE(anim->streams[0]);
    Vector3 p;
    anim->streams[0]->get_position(0, p);
    expect_near(p, Vector3{3, 1, 0}, "skinned vertex 0");
    anim->streams[0]->get_position(2, p);
    expect_near(p, Vector3{3, 0, 0}, "skinned vertex 2");

    EXPECT_TRUE(model->pop_lod(0, lod, model->elements[0], *data, 0, true));
    EXPECT_TRUE(mesh.anim_instances.empty());
}

TEST_F(FixedFunctionElementTest, ThrottledUpdatesRunEveryPeriodFrames) {
    struct Case {
        bool throttled;
        int32_t period;
        bool updated;
    };
    // A period below 1 counts as 1; the counter never reaches 1000.
    const Case cases[] = {{false, 1000, true}, {true, 0, true}, {true, 1, true}, {true, 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.throttled) + " period " + std::to_string(c.period));
        model_settings().model.enable_ffp_animation_lod_update = c.throttled;
        model_settings().model.ffp_animation_lod_update_period[0] = c.period;
        ElementLod& lod = push_in_view();
        EXPECT_TRUE(model->refresh_lod(lod, model->elements[0], 0, 0, 1));
        X4MeshAnimInstance* anim = lod.meshes[0].anim_instance;
        ASSERT_NE(anim, nullptr);
        // kAllocated shows whether an update ran. Each case pushes the LOD anew and pops it at the
        // end, so a flag from an earlier case can't carry over.
        EXPECT_EQ((anim->anim_flags & X4MeshAnimInstance::kAllocated) != 0, c.updated);
        EXPECT_TRUE(model->pop_lod(0, lod, model->elements[0], *data, 0, true));
    }
}

// Uses the same weighted mesh and the same push as the fixed-function tests; only the adapter
// differs, so the missing animated copy is due to the device having shaders.
TEST_F(ShaderElementTest, SkinnedMeshesGetNoAnimInstances) {
    ElementLod& lod = push_in_view();
    EXPECT_EQ(lod.meshes[0].anim_instance, nullptr);
    EXPECT_TRUE(data->elements[0].lods[0].anim_instances.empty());
}

}  // namespace
