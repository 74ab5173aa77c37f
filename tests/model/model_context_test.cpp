/*
 * Exercises how instances of one model resource share a context, how that context posts visible
 * meshes to the registry's draw lists, and how those entries reach the drawing callbacks. A
 * typical test calls load, then make_model, adjusts flags or materials, pushes the model onto the
 * record and runs one frame with update. It then reads the posted entries back, or draws them and
 * inspects the calls kept by the recording callback object. A second fixture builds variable files
 * in memory and checks the LOD ranges a resource record reads from them.
 */
#include "core/model/model_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_update.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/model/x4_model.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/log_capture.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace {

// An unrotated, unscaled pose: the diagonal is set to 1 and then the position filled in. It serves
// both as the camera's pose and as the pose of mesh boxes.
Matrix4x3 translation(const Vector3& position) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = position;
    return m;
}

// One recorded callback. Fields that a callback has no argument for hold -1, or 0 for the
// distance, so a 0 distance means something only for the kind "mesh".
struct DrawCall {
    std::string kind;
    const ModelElement* element;
    float distance;
    int32_t sub_mesh;
    int32_t group;
};

// Stands in for real drawing, so tests can check which element, sub-mesh and group were asked for,
// and in which order. The fixture installs it through drawing_.
class RecordingDrawing : public ModelElementDrawing {
public:
    void draw_element_mesh(ModelElement& element, float distance, X4Mesh&, int32_t sub_mesh,
                           int32_t group) override {
        calls.push_back({"mesh", &element, distance, sub_mesh, group});
    }
    void draw_single_mesh_element(ModelElement& element, X4Mesh&) override {
        calls.push_back({"single", &element, 0.0f, -1, -1});
    }
    void draw_element_depth_all(ModelElement& element, X4Mesh&, int32_t group) override {
        calls.push_back({"depth", &element, 0.0f, -1, group});
    }
    void draw_rain_occluder_mesh(ModelElement& element, int32_t sub_mesh, X4Mesh&) override {
        calls.push_back({"rain", &element, 0.0f, sub_mesh, -1});
    }

    std::vector<DrawCall> calls;
};

// A model record whose data has `elements` elements of `sub_meshes` sub-meshes
// in LOD 0, and models of it whose elements are visible at LOD 0 with one
// opaque material (sort key 1, depth write 1) per sub-mesh, each in the
// camera's view, placed at their position with boxes of radius 0.
class ModelContextTest : public ::testing::Test {
protected:
    // Replaces the record's data. Models made from earlier data must be popped and cleared first,
    // because their elements were created from it.
    void load(int32_t elements, int32_t sub_meshes) {
        auto built = std::make_unique<X4ModelDefault>();
        EXPECT_TRUE(built->elements.resize_exact(elements));
        for (X4ModelElement& element : built->elements) {
            element.name = "body";
            EXPECT_TRUE(element.lods[0].sub_meshes.resize_exact(sub_meshes));
        }
        // The raw pointer has to be taken before the move, which leaves built empty. The record
        // owns the data from then on.
        data = built.get();
        record.entry.data = std::move(built);
        // Plain assignment, so a state left by an earlier change to the flags is cleared and the
        // resource counts as ready again.
        record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
    }

    // The model is returned unpushed, so a test can change it before the context sees it. The
    // reference stays valid while more models are made, because the vector holds pointers and not
    // the models themselves.
    Model& make_model(const char* name, const Vector3& position) {
        models.push_back(std::make_unique<Model>(record, scene, name));
        Model& model = *models.back();
        model.create_elements();
        model.flags |= Model::kShown | Model::kQualityVisible | Model::kForceVisible;
        for (ModelElement& element : model.elements) {
            element.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
            element.current_lod = 0;
            ElementLod& lod = element.lods[0];
            // Sized from the loaded data, so each sub-mesh index of the resource has a matching
            // record with a material in the instance.
            EXPECT_TRUE(lod.meshes.resize_exact(data->elements[element.index].lods[0].sub_meshes.count()));
            for (ElementMesh& mesh : lod.meshes) {
                // The array hands out zeroed bytes: records are made in place, as a push makes them.
                new (&mesh) ElementMesh();
                mesh.material = std::make_unique<X4Material>();
                // The bucket key is this value plus the element's sort key: 1 + 0 gives key 1 by
                // default, and an element key of 10 gives key 11.
                mesh.material->sort_key = 1;
                mesh.material->depth_write = 1;
                mesh.box.set(translation(position), Vector3{0, 0, 0});
                mesh.draw_flags = ElementMesh::kMayDraw | ElementMesh::kDrawNow;
            }
        }
        return model;
    }

    // Null when no instance is pushed. The cast is unchecked; the first test confirms the
    // context's type.
    ModelContext* context() const { return static_cast<ModelContext*>(record.link.context()); }

    // One frame's posting with the camera at the origin.
    void update() {
        const Matrix4x3 camera = translation(Vector3{0, 0, 0});
        registry.update_contexts(&camera);
    }

    // Flattens one list, bucket by bucket, into decoded entries. The bucket keys are lost, so
    // tests that care about a key look it up with find.
    std::vector<ModelDrawEntry> entries(int32_t list) const {
        std::vector<ModelDrawEntry> out;
        for (const DrawBucket& bucket : registry.list(list).buckets())
            for (const DrawEntry& entry : bucket.entries) out.push_back(ModelDrawEntry::from(entry));
        return out;
    }

    // The context keeps pointers to pushed instances, so they are popped before the models are
    // destroyed. Tests that already popped a model are covered by the pushed check.
    void TearDown() override {
        for (auto& model : models)
            if (model->pushed()) record.pop_instance(*model);
        // Groups are allocated with new by the tests and owned here. Their member lists point at
        // models, so they go before the models do.
        for (X4MeshInstance* group : groups) {
            group->members.free();
            delete group;
        }
        models.clear();
    }

    LogCapture log;
    RecordingDrawing drawing;
    // Declared before the record, which is built with a reference to it, so the registry also
    // outlives the record on destruction.
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    Scene scene{"room"};
    // Not owned: points into the record's entry and changes with each load.
    X4ModelDefault* data = nullptr;
    std::vector<std::unique_ptr<Model>> models;
    std::vector<X4MeshInstance*> groups;

private:
    // These two come last, so they are constructed after the drawing object they point to and
    // destroyed before it.
    ScopedInstance<ModelContextHook> hook_{&model_context_hook()};
    ScopedInstance<ModelElementDrawing> drawing_{&drawing};
};

TEST_F(ModelContextTest, FirstPushMakesTheContextAndTheLastPopDeletesIt) {
    load(1, 1);
    Model& a = make_model("crate_a", Vector3{0, 0, 2});
    Model& b = make_model("crate_b", Vector3{0, 0, 3});
    Model& c = make_model("crate_c", Vector3{0, 0, 4});

    // The first push creates the context; the two pushes below must reuse it, which the pointer
    // comparison verifies.
    ASSERT_TRUE(record.push_instance(a));
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(context()->type(), ObjectContext::kModelContext);
    EXPECT_TRUE(record.link.chained());
    const ModelContext* first = context();
    ASSERT_TRUE(record.push_instance(b));
    ASSERT_TRUE(record.push_instance(c));
    EXPECT_EQ(context(), first);

    // A pop moves the last instance into the freed place.
    ASSERT_TRUE(record.pop_instance(a));
    ASSERT_EQ(context()->instances().count(), 2);
    // From [a, b, c], popping a puts c in slot 0 and leaves b at 1. Instance order is therefore
    // not push order after a pop, and entry codes that index this list shift with it.
    EXPECT_EQ(context()->instances()[0], &c);
    EXPECT_EQ(context()->instances()[1], &b);
    // With two instances left the check returns false and logs each one by its index, hence c at
    // 0.
    EXPECT_FALSE(context()->check_released());
    EXPECT_TRUE(log.contains("Not all model references release for model [crate]"));
    EXPECT_TRUE(log.contains(" 0) crate_c"));

    ASSERT_TRUE(record.pop_instance(c));
    ASSERT_TRUE(record.pop_instance(b));
    EXPECT_EQ(context(), nullptr);
    EXPECT_FALSE(record.link.chained());

    // A record whose context was deleted can be pushed to again and gets a new context with just
    // this instance.
    ASSERT_TRUE(record.push_instance(a));
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(context()->instances().count(), 1);
}

// Adding or removing instances while the registry is locked must fail, log the reason and leave
// both the instance list and the model's pushed state as they were.
TEST_F(ModelContextTest, PushAndPopAreRefusedWhileTheRegistryIsLocked) {
    load(1, 1);
    Model& a = make_model("crate_a", Vector3{0, 0, 2});
    Model& b = make_model("crate_b", Vector3{0, 0, 2});
    ASSERT_TRUE(record.push_instance(a));
    {
        // Held until the end of the block; the same pop that fails inside it succeeds afterwards.
        RenderRegistryLock lock(registry);
        EXPECT_FALSE(record.push_instance(b));
        EXPECT_TRUE(log.contains("Can't push model [crate_b] (crate): render context locked"));
        EXPECT_FALSE(record.pop_instance(a));
        EXPECT_TRUE(log.contains("Can't pop model [crate_a] (crate): render context locked"));
    }
    EXPECT_FALSE(b.pushed());
    EXPECT_EQ(context()->instances().count(), 1);
    EXPECT_TRUE(record.pop_instance(a));
    EXPECT_EQ(context(), nullptr);
}

TEST_F(ModelContextTest, EachVisibleSubMeshPostsOneEntryWithTheNearestDistanceOfItsKind) {
    load(1, 2);
    Model& near = make_model("crate_near", Vector3{0, 0, 2});
    // Distances are squared: 0 + 9 + 16 = 25 here, against 4 for the near model.
    Model& far = make_model("crate_far", Vector3{0, 3, 4});
    far.elements[0].lods[0].meshes[1].material->depth_write = 0;
    near.elements[0].lods[0].meshes[1].material->depth_write = 0;
    near.elements[0].sort_key = 10;
    far.elements[0].sort_key = 10;
    ASSERT_TRUE(record.push_instance(near));
    ASSERT_TRUE(record.push_instance(far));
    update();

    // Sub-mesh 0 writes depth (list 1), sub-mesh 1 does not (list 0); both keys 1 + 10.
    for (int32_t list = 0; list < 2; ++list) {
        const std::vector<ModelDrawEntry> posted = entries(list);
        ASSERT_EQ(posted.size(), 2u) << list;
        ASSERT_NE(registry.list(list).find(11), nullptr) << list;
        for (const ModelDrawEntry& entry : posted) {
            EXPECT_EQ(entry.sub_mesh, list == 1 ? 0 : 1);
            EXPECT_EQ(entry.element, 0);
            EXPECT_EQ(entry.lod, 0);
            // Both entries carry the smaller of 4 and 25 for sorting, while own_distance keeps
            // each instance's value. The code is the instance's index in push order, so 0 is the
            // near model.
            EXPECT_FLOAT_EQ(entry.sort_distance, 4.0f);
            EXPECT_FLOAT_EQ(entry.own_distance, entry.code == 0 ? 4.0f : 25.0f);
        }
    }

    // Draws list 1 alone, so the two entries for sub-mesh 1 in list 0 cause no calls. The callback
    // gets the instance's own distance, not the shared one.
    registry.draw_lists(1, false);
    ASSERT_EQ(drawing.calls.size(), 2u);
    for (const DrawCall& call : drawing.calls) {
        EXPECT_EQ(call.kind, "mesh");
        EXPECT_EQ(call.group, -1);
        EXPECT_EQ(call.sub_mesh, 0);
        EXPECT_FLOAT_EQ(call.distance, call.element == &near.elements[0] ? 4.0f : 25.0f);
    }
}

TEST_F(ModelContextTest, MeshesThatMayNotDrawPostNothing) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, which keeps the table a
        // simple array.
        void (*spoil)(ElementMesh&, ModelElement&, Model&);
    };
    // Each row breaks one condition for posting. The key -2 added to the material's 1 gives -1,
    // and a negative key posts nothing. A static instance does not post by itself; it is drawn
    // through an instance group, and this mesh has none.
    const Case cases[] = {
        {"stored opacity 0", [](ElementMesh& m, ModelElement&, Model&) { m.material->opacity_value = 0.0f; }},
        {"no 0x100", [](ElementMesh& m, ModelElement&, Model&) { m.material->flags &= ~0x100u; }},
        {"no 0x200", [](ElementMesh& m, ModelElement&, Model&) { m.material->flags &= ~0x200u; }},
        {"negative key", [](ElementMesh&, ModelElement& e, Model&) { e.sort_key = -2; }},
        {"element at another LOD", [](ElementMesh&, ModelElement& e, Model&) { e.current_lod = 1; }},
        {"LODs not ready",
         [](ElementMesh&, ModelElement& e, Model&) { e.flags &= ~ModelElement::kLodsReady; }},
        {"static instance",
         [](ElementMesh&, ModelElement& e, Model&) { e.flags |= ModelElement::kStaticInstance; }},
        {"model hidden", [](ElementMesh&, ModelElement&, Model& model) { model.flags &= ~Model::kShown; }},
    };
    load(1, 1);
    for (const Case& c : cases) {
        Model& model = make_model(c.what, Vector3{0, 0, 2});
        ModelElement& element = model.elements[0];
        c.spoil(element.lods[0].meshes[0], element, model);
        ASSERT_TRUE(record.push_instance(model));
        update();
        // Both lists are checked, since a mesh could land in either one depending on its depth
        // write.
        EXPECT_TRUE(entries(0).empty() && entries(1).empty()) << c.what;
        ASSERT_TRUE(record.pop_instance(model));
    }
    // The unspoilt model posts, so each case above failed for its reason.
    Model& model = make_model("plain", Vector3{0, 0, 2});
    ASSERT_TRUE(record.push_instance(model));
    update();
    EXPECT_EQ(entries(1).size(), 1u);
}

// A camera at the origin that sees the boxes in front of it (z > 0).
class FrontOnlyCamera : public ModelFrameServices {
public:
    bool camera_position(const Scene&, Vector3& out) override {
        out = {0, 0, 0};
        return true;
    }
    // The comparison is strict, so a box exactly at z = 0 counts as out of view.
    bool camera_sees(const Scene&, const IntersectionOBBox& box) override {
        return box.pose.position.z > 0.0f;
    }
};

// The frame's visibility pass marks each sub-mesh in the camera's view; one
// out of it posts nothing while the other, in view, posts its entry.
TEST_F(ModelContextTest, ASubMeshOutOfTheCamerasViewPostsNothing) {
    FrontOnlyCamera camera;
    // Declared after the camera, so it is destroyed first and never refers to a dead object.
    ScopedInstance<ModelFrameServices> installed{&camera};
    load(1, 2);
    Model& model = make_model("room", Vector3{0, 0, 2});
    // make_model forces visibility; with the flag cleared, the camera's answer for each box
    // decides.
    model.flags &= ~Model::kForceVisible;
    // Sub-mesh 0 stays at z = 2 in front of the camera, while sub-mesh 1 moves behind it.
    model.elements[0].lods[0].meshes[1].box.set(translation(Vector3{0, 0, -2}), Vector3{0, 0, 0});
    ASSERT_TRUE(record.push_instance(model));
    update();
    const std::vector<ModelDrawEntry> posted = entries(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].sub_mesh, 0);

    // Turned the other way, the camera sees the second and not the first.
    model.elements[0].lods[0].meshes[0].box.set(translation(Vector3{0, 0, -2}), Vector3{0, 0, 0});
    model.elements[0].lods[0].meshes[1].box.set(translation(Vector3{0, 0, 2}), Vector3{0, 0, 0});
    // Drops the first frame's entries, so the count below reflects the second frame alone.
    registry.free_lists();
    update();
    const std::vector<ModelDrawEntry> again = entries(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].sub_mesh, 1);
}

TEST_F(ModelContextTest, AnElementPastAnInstancesElementsSkipsOnlyThatInstance) {
    load(2, 1);
    Model& whole = make_model("crate_whole", Vector3{0, 0, 2});
    Model& short_one = make_model("crate_short", Vector3{0, 0, 2});
    // The resource still has two elements but this instance has one, so index 1 is past its end.
    // The message prints the index and then the instance's element count.
    short_one.elements.remove_at(1);
    ASSERT_TRUE(record.push_instance(whole));
    ASSERT_TRUE(record.push_instance(short_one));
    update();
    EXPECT_TRUE(log.contains(
        "Model: [crate_short], Animation: [INVALID]. Model element index [1] is out of range [1]"));
    int32_t by_element[2] = {0, 0};
    for (const ModelDrawEntry& entry : entries(1)) ++by_element[entry.element];
    // Element 0 posts for both instances; element 1 posts for the complete one alone. The error
    // must not stop the other instance from posting.
    EXPECT_EQ(by_element[0], 2);
    EXPECT_EQ(by_element[1], 1);
}

TEST_F(ModelContextTest, ElementBeyondItsTextureLodRangePostsOneWholeEntryInListOneKeyZero) {
    load(1, 2);
    Model& model = make_model("crate_a", Vector3{0, 0, 3});
    model.elements[0].flags |= ModelElement::kBeyondTextureLodRange;
    ASSERT_TRUE(record.push_instance(model));
    update();
    EXPECT_TRUE(entries(0).empty());
    const std::vector<ModelDrawEntry> posted = entries(1);
    ASSERT_EQ(posted.size(), 1u);
    // -1 marks an entry for the whole element instead of one sub-mesh. It replaces the two
    // per-part entries and goes under key 0, although the materials' keys are 1.
    EXPECT_EQ(posted[0].sub_mesh, -1);
    EXPECT_FLOAT_EQ(posted[0].own_distance, 9.0f);
    ASSERT_NE(registry.list(1).find(0), nullptr);

    registry.draw_lists(1, false);
    ASSERT_EQ(drawing.calls.size(), 1u);
    // The sub-mesh of -1 leads to the single-mesh callback instead of the per-sub-mesh one.
    EXPECT_EQ(drawing.calls[0].kind, "single");
}

TEST_F(ModelContextTest, AnInstanceGroupPostsOnceAndDrawsWithItsFirstMember) {
    load(1, 1);
    Model& a = make_model("crate_a", Vector3{0, 0, 5});
    Model& b = make_model("crate_b", Vector3{0, 0, 2});
    // Keeps the two models from posting individually, so the one entry expected below can come
    // only from the group.
    for (Model* model : {&a, &b}) model->elements[0].flags |= ModelElement::kStaticInstance;
    X4Mesh& mesh = data->elements[0].lods[0];
    auto* group = new X4MeshInstance(&mesh, InstancingKey{}, 0);
    groups.push_back(group);
    ASSERT_TRUE(group->members.append(&a));
    ASSERT_TRUE(group->members.append(&b));
    // An empty slot ahead of the group shows that null groups are skipped and that the group's
    // index, 1, counts them.
    ASSERT_TRUE(mesh.instance_groups.append(nullptr));
    ASSERT_TRUE(mesh.instance_groups.append(group));
    ASSERT_TRUE(record.push_instance(a));
    ASSERT_TRUE(record.push_instance(b));
    update();

    const std::vector<ModelDrawEntry> posted = entries(1);
    ASSERT_EQ(posted.size(), 1u);
    // Codes of 0 and up are instance indexes; a group is stored as the complement of its index.
    // Group 1 becomes ~1 = -2, and applying ~ again gives 1, the group passed to the callback.
    EXPECT_EQ(posted[0].code, ~1);
    // The first member's distance, 5 squared, even though the second member is nearer at 4.
    EXPECT_FLOAT_EQ(posted[0].own_distance, 25.0f);

    registry.draw_lists(1, false);
    ASSERT_EQ(drawing.calls.size(), 1u);
    EXPECT_EQ(drawing.calls[0].element, &a.elements[0]);
    EXPECT_EQ(drawing.calls[0].group, 1);
    // A group's draw receives 0, not the 25 held in its entry.
    EXPECT_FLOAT_EQ(drawing.calls[0].distance, 0.0f);
    // The mesh belongs to the record's data, which outlives TearDown, where the group is deleted.
    // Emptying the list here keeps it from holding a dangling pointer.
    mesh.instance_groups.free();
}

TEST_F(ModelContextTest, RainOccludersAreTheShownElementsWithAlpha) {
    load(1, 2);
    Model& model = make_model("crate_a", Vector3{0, 0, 3});
    model.elements[0].lods[0].meshes[0].material->colors[0].w = 1.0f;
    model.elements[0].lods[0].meshes[1].material->colors[0].w = 0.0f;
    ASSERT_TRUE(record.push_instance(model));
    // Called with no update first: this pass walks the instances directly and does not rely on
    // posted entries. Sub-mesh 1 is left out because its first colour has alpha 0.
    EXPECT_TRUE(context()->target_pass(0, 0, 0));
    ASSERT_EQ(drawing.calls.size(), 1u);
    EXPECT_EQ(drawing.calls[0].kind, "rain");
    EXPECT_EQ(drawing.calls[0].sub_mesh, 0);

    record.entry.flags &= ~kResourceHeaderLoaded;
    record.entry.flags |= kResourceUnavailable;
    // An unavailable resource makes the pass return false.
    EXPECT_FALSE(context()->target_pass(0, 0, 0));
}

TEST_F(ModelContextTest, DepthPassDrawsVisibleNonReflectingElementsThenEachGroupOnce) {
    load(1, 1);
    Model& a = make_model("crate_a", Vector3{0, 0, 2});
    Model& mirror = make_model("crate_mirror", Vector3{0, 0, 2});
    // Not flagged as a static instance, unlike the members in the group test above, so it is drawn
    // once as an instance and once more through its group.
    Model& member = make_model("crate_member", Vector3{0, 0, 2});
    mirror.elements[0].flags |= ModelElement::kReflecting;
    X4Mesh& mesh = data->elements[0].lods[0];
    auto* group = new X4MeshInstance(&mesh, InstancingKey{}, 0);
    groups.push_back(group);
    ASSERT_TRUE(group->members.append(&member));
    ASSERT_TRUE(mesh.instance_groups.append(group));
    for (Model* model : {&a, &mirror, &member}) ASSERT_TRUE(record.push_instance(*model));
    update();
    // Leaves only the calls made by draw_all to be counted.
    drawing.calls.clear();

    context()->draw_all();
    // Three calls: a, then member, then the group. The reflecting model gives none.
    ASSERT_EQ(drawing.calls.size(), 3u);
    EXPECT_EQ(drawing.calls[0].element, &a.elements[0]);
    EXPECT_EQ(drawing.calls[0].group, -1);
    // The group's member also passes as an instance; the group draws after them.
    EXPECT_EQ(drawing.calls[1].element, &member.elements[0]);
    EXPECT_EQ(drawing.calls[1].group, -1);
    EXPECT_EQ(drawing.calls[2].element, &member.elements[0]);
    EXPECT_EQ(drawing.calls[2].group, 0);
    for (const DrawCall& call : drawing.calls) EXPECT_EQ(call.kind, "depth");
    mesh.instance_groups.free();
}

TEST_F(ModelContextTest, ARunOfAResourceThatIsNotReadyIsSkippedWhole) {
    load(1, 1);
    Model& a = make_model("crate_a", Vector3{0, 0, 2});
    Model& b = make_model("crate_b", Vector3{0, 0, 3});
    ASSERT_TRUE(record.push_instance(a));
    ASSERT_TRUE(record.push_instance(b));
    update();
    const DrawBucket* bucket = registry.list(1).find(1);
    ASSERT_NE(bucket, nullptr);
    ASSERT_EQ(bucket->entries.count(), 2);

    // Overwrites the flags, so the loaded and allocated bits go too. The entries were posted while
    // the resource was ready, and drawing has to cope with the change.
    record.entry.flags = kResourceUnavailable;
    // The result is the index just beyond the run in the direction walked. Going up from 0 over
    // two entries gives 2; going down from 1 gives -1. A caller can continue from there without
    // visiting the skipped entries.
    EXPECT_EQ(context()->draw(bucket->entries, 0, 1), 2);
    EXPECT_EQ(context()->draw(bucket->entries, 1, -1), -1);
    EXPECT_TRUE(drawing.calls.empty());
}

TEST_F(ModelContextTest, EachInstancePostsIntoTheBucketOfItsOwnListAndKey) {
    load(1, 1);
    // Element sort keys and depth writes alternate along the instance list.
    const int32_t sort_keys[] = {0, 0, 7, 0, 7};
    // Together with the keys above: instances 0 and 1 go to list 1 key 1, instances 2 and 4 to
    // list 1 key 8, and instance 3 to list 0 key 1.
    const int32_t depth_writes[] = {1, 1, 1, 0, 1};
    for (int32_t i = 0; i < 5; ++i) {
        Model& model = make_model(("crate_" + std::to_string(i)).c_str(), Vector3{0, 0, 2.0f + i});
        model.elements[0].sort_key = sort_keys[i];
        model.elements[0].lods[0].meshes[0].material->depth_write = depth_writes[i];
        ASSERT_TRUE(record.push_instance(model));
    }
    update();

    auto codes = [&](int32_t list, int32_t key) {
        std::vector<int32_t> out;
        const DrawBucket* bucket = registry.list(list).find(key);
        // A missing bucket yields an empty result, so the comparison fails with a readable message
        // instead of a null access.
        if (!bucket) return out;
        for (const DrawEntry& entry : bucket->entries) {
            const ModelDrawEntry words = ModelDrawEntry::from(entry);
            // The nearest instance, at z = 2, sets 4 for all buckets of the sub-mesh, even for
            // list 0, whose single entry is at z = 5.
            EXPECT_FLOAT_EQ(words.sort_distance, 4.0f);
            out.push_back(words.code);
        }
        return out;
    };
    // Equal sort distances: a later entry goes before the one the search meets.
    EXPECT_EQ(codes(1, 1), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(codes(1, 8), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(codes(0, 1), (std::vector<int32_t>{3}));
    // Three list and key pairs, so three buckets: instances sharing a pair share the bucket even
    // when they are not neighbours in the instance list.
    EXPECT_EQ(registry.list(0).buckets().count() + registry.list(1).buckets().count(), 3);
}

TEST_F(ModelContextTest, WholeElementEntriesAndRangeErrorsComeWhateverTheOtherInstances) {
    struct Case {
        const char* what;
        std::vector<const char*> models;  // in push order
        int32_t whole_entries;
        int32_t range_errors;  // per frame: one per sub-mesh and one for the whole element
    };
    // Mixes ordinary, beyond-range and short instances in different orders, to show that one kind
    // neither hides nor duplicates the results of another. A short model gives 3 errors: two
    // sub-meshes plus the whole-element check of element 1.
    const Case cases[] = {
        {"ordinary ones only", {"plain", "plain"}, 0, 0},
        {"beyond the range first", {"beyond", "plain"}, 1, 0},
        {"beyond the range last", {"plain", "plain", "beyond"}, 1, 0},
        {"out of range among ordinary ones", {"plain", "short", "plain"}, 0, 3},
        {"both", {"short", "beyond"}, 1, 3},
    };
    const std::string range_error =
        "Model: [short], Animation: [INVALID]. Model element index [1] is out of range [1]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Order matters: instances leave the context, then the models are destroyed, and only then
        // does load replace the data they were made from.
        for (auto& model : models) record.pop_instance(*model);
        models.clear();
        load(2, 2);
        for (const char* name : c.models) {
            Model& model = make_model(name, Vector3{0, 0, 3});
            if (std::string(name) == "beyond")
                model.elements[0].flags |= ModelElement::kBeyondTextureLodRange;
            if (std::string(name) == "short") model.elements.remove_at(1);
            ASSERT_TRUE(record.push_instance(model));
        }
        // The log keeps growing across cases, so messages from this point on are the ones counted
        // for this case.
        const size_t logged = log.texts().size();
        update();

        // List 1 is enough here: the materials all write depth, and whole-element entries go there
        // too.
        int32_t whole = 0;
        int32_t by_sub_mesh = 0;
        for (const ModelDrawEntry& entry : entries(1)) ++(entry.sub_mesh == -1 ? whole : by_sub_mesh);
        EXPECT_EQ(whole, c.whole_entries);
        // Two sub-meshes for each element shown by parts.
        EXPECT_EQ(by_sub_mesh, 4 * static_cast<int32_t>(c.models.size()) - 2 * c.whole_entries -
                                   2 * (c.range_errors > 0 ? 1 : 0));
        // Kept in a named vector, so that the begin and end iterators below belong to the same
        // container.
        const std::vector<std::string> texts = log.texts();
        EXPECT_EQ(std::count(texts.begin() + static_cast<std::ptrdiff_t>(logged), texts.end(), range_error),
                  c.range_errors);
    }
}

// Ranges under "levelofdetails.<child>.range.<key>.<resource>".
class LodRangeTest : public VariableStoreTest {
protected:
    using R = VariableRecord;

    using Keys = std::vector<std::pair<const char*, float>>;

    // Builds one child whose keys each hold a single value, filed under the resource's name. A
    // resource with another name finds nothing in it.
    static R child(const std::string& name, const Keys& keys, const std::string& resource = "crate") {
        std::vector<R> ranges;
        for (const auto& key : keys)
            ranges.push_back(R::array(key.first, {R::number_value(resource, key.second)}));
        return R::array(name, {R::array("range", ranges)});
    }

    // Supplies two files, with the settings all in the first and an empty root in the second, then
    // initializes the variables. It has to run before read_lod_ranges.
    void load_variables(std::vector<R> children) {
        add_variable_files(R::array("root", {R::array("levelofdetails", std::move(children))}),
                           R::array("root"));
        ASSERT_TRUE(initialize_variables());
    }

    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
};

TEST_F(LodRangeTest, RangesAreSquaredFromTheFirstChildNamingLod1) {
    load_variables({child("other", {{"hide", 3.0f}}),
                    child("interior", {{"lod1", 5.0f}, {"hide", 10.0f}, {"no_light", -2.0f}}),
                    child("late", {{"lod1", 7.0f}})});
    record.read_lod_ranges();
    // "other" is passed over for lack of lod1, so hide is 10 squared = 100 and not 9; "late" comes
    // too late to replace 25. The negative -2 is kept as it is, not squared to 4, and keys that
    // are not set read -1.
    const float expected[X4ModelData::kLodRangeCount] = {25.0f, -1.0f, 100.0f, -1.0f, -2.0f, -1.0f};
    for (int32_t k = 0; k < X4ModelData::kLodRangeCount; ++k)
        EXPECT_FLOAT_EQ(record.lod_ranges[k], expected[k]) << k;
    EXPECT_TRUE(record.has_lod_ranges);
}

TEST_F(LodRangeTest, WhichSettingsMakeRanges) {
    struct Case {
        const char* what;
        Keys keys;
        bool has_ranges;
        float texture_lod;
    };
    // A child without lod1 is ignored, so its texture_lod of 2 is not read and stays -1. A lod1 of
    // 0 alone does not count as having ranges, but it does once texture_lod is set, even to 0, or
    // lod2 is given.
    const Case cases[] = {
        {"no lod1 key", {{"hide", 10.0f}, {"texture_lod", 2.0f}}, false, -1.0f},
        {"lod1 0 and texture_lod 0", {{"lod1", 0.0f}, {"texture_lod", 0.0f}}, true, 0.0f},
        {"lod1 0 alone", {{"lod1", 0.0f}}, false, -1.0f},
        {"lod2 only beside lod1 0", {{"lod1", 0.0f}, {"lod2", 4.0f}}, true, -1.0f},
    };
    // One child per case, each for its own resource.
    std::vector<R> children;
    // Distinct resource names let one set of variables serve all the cases: the search for
    // "crate1" matches only the child made for case 1.
    for (size_t i = 0; i < std::size(cases); ++i)
        children.push_back(child("c" + std::to_string(i), cases[i].keys, "crate" + std::to_string(i)));
    load_variables(children);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        X4ModelData resource(("crate" + std::to_string(i)).c_str(), registry);
        resource.read_lod_ranges();
        EXPECT_EQ(resource.has_lod_ranges, cases[i].has_ranges);
        EXPECT_FLOAT_EQ(resource.lod_ranges[X4ModelData::kTextureLod], cases[i].texture_lod);
    }
}

}  // namespace
