/*
 * Calls the operations that scripts use on a model and checks their answers, their log lines and
 * the state they leave. The fixture builds a model with two elements and four action zones
 * straight from a written model file, without going through a loader. The services behind the
 * operations are doubles that return what a test sets and note what they were asked. Many checks
 * concern bad input: names that don't exist, indices outside the arrays and models without a
 * loaded resource. Names of elements and controller kinds match in any case, while action names do
 * not.
 */
#include "core/model/model_script_ops.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_attachments.h"
#include "core/model/model_commands.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/animation_doubles.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/stub_model_controller.h"

namespace {

// Objects by name, a path grid answering the test's probe, a camera area
// answer, and the rules maps selected.
class ScriptServices : public ModelScriptServices {
public:
    // Answers null for an unknown name, which is how the link test gets a missing parent.
    GameObject* find_object(const char* name) override {
        auto found = objects.find(name);
        return found == objects.end() ? nullptr : found->second;
    }
    // Fills in the height whatever the answer is, so a test can offer a good height together with
    // a missing cell or grid.
    GridProbe probe_path_grid(Scene&, const Vector3& position, float& cell_height) override {
        probes.push_back(position);
        cell_height = grid_height;
        return grid;
    }
    bool in_camera_area(Scene&, const Matrix4x3& world) override {
        area_tests.push_back(world.position);
        return in_area;
    }
    void select_rules_map(ModelController&, const char* name) override { rules_maps.push_back(name); }

    std::map<std::string, GameObject*> objects;
    GridProbe grid = GridProbe::kNoGrid;
    float grid_height = 0;
    std::vector<Vector3> probes;
    bool in_area = false;
    std::vector<Vector3> area_tests;
    std::vector<std::string> rules_maps;
};

// Notes the controller kinds asked for; makes none.
class ControllerKinds : public ModelCommandServices {
public:
    // The null result is deliberate: the test is about which kind is asked for, and add_control
    // has to answer true for a known kind even so.
    ModelController* create_controller(int32_t kind, Model&) override {
        kinds.push_back(kind);
        return nullptr;
    }
    std::vector<int32_t> kinds;
};

// Physics models whose flags the test sets; notes their release.
class PhysicsFlags : public ModelPhysicsServices {
public:
    // The handle is 7 every time, so a test can recognise a model that was attached through here.
    int32_t create_model_for(PhysicsScene&, const char*, Model&) override { return 7; }
    uint32_t model_flags(int32_t) override { return flags; }
    void release_model(PhysicsScene&, int32_t handle) override { released.push_back(handle); }
    uint32_t flags = 0;
    std::vector<int32_t> released;
};

// A scene with one sprite, "title", and a physics scene that the model only
// hands on to the physics services.
class SpriteScene : public Scene {
public:
    SpriteScene() : Scene("room") {}
    Sprite* find_sprite(const char* name) override { return std::string(name) == "title" ? &title : nullptr; }
    // Only an address that is not null. The physics double ignores the scene it is given, so
    // nothing reads through the pointer.
    PhysicsScene* physics_scene() override { return reinterpret_cast<PhysicsScene*>(&token); }
    Sprite title{"title"};
    int token = 0;
};

// The writer's crate with a second element "lid" and four action zones.
ModelFile crate_with_lid() {
    // Both new zones are copies of the first one under other names. They are appended out of
    // order, and the writer sorts them.
    ModelFile file = crate_model();
    ModelFileElement lid = file.elements[0];
    lid.name = "lid";
    file.elements.push_back(lid);
    ModelFileZone handle = file.zones[0];
    handle.name = "handle";
    ModelFileZone lock = file.zones[0];
    lock.name = "lock";
    file.zones.push_back(handle);
    file.zones.push_back(lock);
    return file;
}

class ModelScriptOpsTest : public ::testing::Test {
protected:
    // The record gets its data and its loaded flag by hand. That has to come before
    // create_elements and sync, which size their arrays from the data.
    void SetUp() override {
        record.entry.data = read_model_file(crate_with_lid(), "crate");
        record.entry.flags = kResourceHeaderLoaded;
        model.create_elements();
        ASSERT_EQ(model.elements.count(), 2);
        ASSERT_TRUE(model.action_items.sync());
        ASSERT_EQ(model.action_items.count(), 4);
    }
    // Levels still pushed are popped while the record and the registry exist. The controller
    // pointer is only cleared, because it points to a local of the test body that is gone by now.
    void TearDown() override {
        X4ModelDefault* data = model.default_data();
        for (ModelElement& element : model.elements)
            for (int32_t k = 0; k < ModelElement::kLodCount; ++k)
                if (element.lods[k].flags & ElementLod::kPushed)
                    model.pop_lod(k, element.lods[k], element, *data, element.index, false);
        model.controller = nullptr;
    }

    // Pushes every level of each element with the element's own texture set and marks the levels
    // ready, as the set_element_texture test needs them.
    void push_all() {
        X4ModelDefault* data = model.default_data();
        for (ModelElement& element : model.elements) {
            for (int32_t k = 0; k < ModelElement::kLodCount; ++k)
                model.push_lod(element.lods[k], element, *data, element.index, k, element.texture_set());
            element.flags |= ModelElement::kLodsReady;
        }
    }

    LogCapture log;
    ScriptServices services;
    ScopedInstance<ModelScriptServices> services_installed{&services};
    RenderObjectRegistry registry;
    // The order of these members counts: the record uses the registry, and the model uses the
    // record and the scene. Being last, the model is destroyed first.
    X4ModelData record{"crate", registry};
    SpriteScene scene;
    Model model{record, scene, "crate_1"};
};

// Indices from just below to far past the two elements are tried. Those outside get a fixed text
// or 0 and must not reach the array.
TEST_F(ModelScriptOpsTest, ElementQueriesAnswerTheResourceAndRefuseIndicesOutsideIt) {
    push_all();
    // The counts follow the current level. At level 1 the lid keeps its name but has no triangles
    // or materials, while the crate at level 0 has 36 / 3 = 12 triangles.
    model.elements[1].current_lod = 1;
    struct Case {
        int32_t index;
        const char* name;
        int32_t triangles;
        int32_t materials;
    };
    // LOD 0 holds the 36 indices of one sub-mesh, LOD 1 nothing.
    const Case cases[] = {
        {-1, "NOT LOADED", 0, 0}, {0, "crate", 12, 1},           {1, "lid", 0, 0},
        {2, "NOT LOADED", 0, 0},  {1000000, "NOT LOADED", 0, 0},
    };
    EXPECT_EQ(model.element_count(), 2);
    for (const Case& c : cases) {
        EXPECT_STREQ(model.element_name(c.index), c.name) << c.index;
        EXPECT_EQ(model.element_triangles(c.index), c.triangles) << c.index;
        EXPECT_EQ(model.element_materials(c.index), c.materials) << c.index;
    }

    // Without a loaded resource.
    X4ModelData missing{"missing", registry};
    // Its record was given no data and create_elements is not called, so even index 0 is outside.
    Model bare{missing, scene, "bare_1"};
    EXPECT_EQ(bare.element_count(), 0);
    EXPECT_STREQ(bare.element_name(0), "NOT LOADED");
    EXPECT_EQ(bare.element_triangles(0), 0);
    EXPECT_EQ(bare.element_materials(0), 0);
}

// The cases build on one another: the lid is hidden, shown and hidden again, and the two calls for
// a missing door must leave it hidden. The order can't be changed without changing the expected
// values.
TEST_F(ModelScriptOpsTest, ElementsShownAndHiddenByNameAnswerTrueEvenWhenMissing) {
    struct Case {
        const char* element;
        bool visible;
        const char* logged;
        bool lid_shown;
    };
    const Case cases[] = {
        {"LID", false, "Script call: Hide element [LID] for model [crate_1]", false},
        {"lid", true, "Script call: Show element [lid] for model [crate_1]", true},
        {"Lid", false, "Script call: Hide element [Lid] for model [crate_1]", false},
        {"door", true, "ELEMENT_SHOW: Can't find element with name [door] in model [crate_1]", false},
        {"door", false, "ELEMENT_HIDE: Can't find element with name [door] in model [crate_1]", false},
    };
    for (const Case& c : cases) {
        // True is expected for the missing door as well; only the log tells the difference.
        EXPECT_TRUE(model.show_element(c.element, c.visible)) << c.element;
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_EQ(model.element_shown("lid"), c.lid_shown) << c.element;
    }
    EXPECT_TRUE(model.element_shown("CRATE"));
    EXPECT_FALSE(model.element_shown("door"));
    EXPECT_TRUE(log.contains("ELEMENT_VISIBLE: Can't find element with name [door] in model [crate_1]"));
}

TEST_F(ModelScriptOpsTest, HighlightMarksEveryElement) {
    model.set_highlight(true);
    for (const ModelElement& element : model.elements)
        EXPECT_TRUE(element.flags & ModelElement::kHighlighted);
    model.set_highlight(false);
    for (const ModelElement& element : model.elements)
        EXPECT_FALSE(element.flags & ModelElement::kHighlighted);
    // Switching the highlight off must clear its own bit and not the whole word.
    EXPECT_TRUE(model.elements[0].flags & ModelElement::kShown) << "other flags stay";
}

// Changing the texture set of a shown element renews its pushed levels, since the set is stored in
// their meshes. For a hidden element just the number on the element changes.
TEST_F(ModelScriptOpsTest, AnElementTextureSetPushesItsLodsAgainOnlyWhenTheyWerePushed) {
    push_all();
    // Hidden after the push, so its levels are still pushed and any change to them can be seen.
    model.elements[1].flags &= ~ModelElement::kShown;
    EXPECT_TRUE(model.set_element_texture("CRATE", 3));
    const ModelElement& crate = model.elements[0];
    EXPECT_EQ(crate.texture_set(), 3);
    for (const ElementLod& lod : crate.lods) EXPECT_TRUE(lod.flags & ElementLod::kPushed);
    ASSERT_EQ(crate.lods[0].meshes.count(), 1);
    EXPECT_EQ(crate.lods[0].meshes[0].texture_set, 3) << "pushed with the new set";

    // A hidden element only takes the number; its LODs stay as they were.
    const ElementLod& lid_lod = model.elements[1].lods[0];
    // The plain pointer serves only for comparison: the same address afterwards means that the
    // material was not replaced.
    const X4Material* lid_material = lid_lod.meshes[0].material.get();
    EXPECT_TRUE(model.set_element_texture("lid", 5));
    EXPECT_EQ(model.elements[1].texture_set(), 5);
    EXPECT_EQ(lid_lod.meshes[0].material.get(), lid_material);
    EXPECT_EQ(lid_lod.meshes[0].texture_set, 0);

    EXPECT_FALSE(model.set_element_texture("door", 1));
    EXPECT_TRUE(log.contains("Can't find element with name [door] in model [crate_1]"));
}

// A missing name gives minus the place where it would be inserted, minus 1. For "j" that place is
// 2, before "lock", so the answer is -3; "zzz" would go to place 4 and gives -5. The extra 1 keeps
// a miss at place 0 apart from a hit at index 0, so callers have to test for a negative number and
// not for -1.
TEST_F(ModelScriptOpsTest, ActionIndexBisectsAndAnswersWhereAMissingNameWouldSort) {
    // The writer keeps the zones sorted: handle, inspect, lock, open.
    struct Case {
        const char* name;
        int32_t index;
    };
    // "Open" gives -1 and not 3 because the comparison respects case, and capitals sort before
    // small letters.
    const Case cases[] = {
        {"handle", 0}, {"inspect", 1}, {"lock", 2}, {"open", 3}, {"aaa", -1},
        {"", -1},      {"j", -3},      {"m", -4},   {"zzz", -5}, {"Open", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(model.action_index(c.name), c.index) << c.name;
    EXPECT_TRUE(log.contains("Can't find model [crate_1] actions with name [zzz]"));
    // A name that is found must not leave the message behind.
    EXPECT_EQ(log.count("Can't find model [crate_1] actions with name [open]"), 0u);
}

TEST_F(ModelScriptOpsTest, ActionRangesOutsideTheItemsAnswerTheDefaultsAndIgnoreWrites) {
    // The settings are shared by the whole program, so they are kept here and put back at the end
    // of the test.
    const ModelActionSettings saved = model_settings().action;
    // Five different numbers, so that an answer taken from the wrong range can't pass.
    const float defaults[kModelActionRangeCount] = {3.0f, 0.5f, 40.0f, 2.0f, 24.0f};
    for (int32_t r = 0; r < kModelActionRangeCount; ++r) model_settings().action.ranges[r] = defaults[r];
    X4ModelData missing{"missing", registry};
    Model bare{missing, scene, "bare_1"};

    for (int32_t r = 0; r < kModelActionRangeCount; ++r) {
        // Of these writes only the first one counts. Index 4 is one past the last item, -1 lies
        // before the first, and the bare model has no items at all.
        model.set_action_range(1, r, 100.0f + r);
        model.set_action_range(4, r, 7.0f);
        model.set_action_range(-1, r, 7.0f);
        bare.set_action_range(0, r, 7.0f);
        EXPECT_EQ(model.action_range(1, r), 100.0f + r) << r;
        EXPECT_EQ(model.action_range(4, r), defaults[r]) << r;
        EXPECT_EQ(model.action_range(-1, r), defaults[r]) << r;
        EXPECT_EQ(bare.action_range(0, r), defaults[r]) << r;
    }
    // The ignored write did not add an item either.
    EXPECT_EQ(bare.action_items.count(), 0);
    model_settings().action = saved;
}

TEST_F(ModelScriptOpsTest, AddControlMapsTheKindNamesInAnyCase) {
    ControllerKinds commands;
    ScopedInstance<ModelCommandServices> installed{&commands};
    struct Case {
        const char* kind;
        bool result;
        std::vector<int32_t> made;  // controller kinds asked for
        const char* invalid;        // null: not logged
        bool unsupported;
    };
    const std::vector<Case> cases = {
        {"NONE", true, {}, nullptr, false},
        {"Character", true, {1}, nullptr, false},
        {"boat", true, {2}, nullptr, false},
        {"POSITION", true, {3}, nullptr, false},
        {"", false, {}, nullptr, true},
        {"plane", false, {}, "Invalid ModelControllerType map name [plane]", true},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so the number of lines checked below belongs to this call
        // alone.
        LogCapture calls;
        commands.kinds.clear();
        // Set without a real controller, just to see whether the call clears it. The flag is only
        // checked for accepted kinds.
        model.flags |= Model::kControlled;
        EXPECT_EQ(model.add_control(c.kind), c.result) << c.kind;
        EXPECT_EQ(commands.kinds, c.made) << c.kind;
        if (c.result) {
            EXPECT_FALSE(model.flags & Model::kControlled) << c.kind << ": the old controller is released";
        }
        if (c.invalid) {
            EXPECT_TRUE(calls.contains(c.invalid)) << c.kind;
        }
        const std::string unsupported =
            std::string("Unsupported controller type [") + c.kind + "] for object [crate_1]";
        EXPECT_EQ(calls.contains(unsupported), c.unsupported) << c.kind;
        // The exact number of lines rules out extra messages: none for a known kind, one for the
        // empty name and two for "plane", which is reported as an unknown name and as an
        // unsupported type.
        EXPECT_EQ(calls.texts().size(), (c.invalid ? 1u : 0u) + (c.unsupported ? 1u : 0u)) << c.kind;
    }
}

// Hiding twice keeps one entry but logs both calls. Showing twice answers true both times and logs
// only the call that removed the entry.
TEST_F(ModelScriptOpsTest, HidingInASpriteListsTheHandleOnceAndShowingLogsOnlyWhatItTookOut) {
    Sprite& sprite = scene.title;
    EXPECT_TRUE(model.hide_in_sprite("title"));
    EXPECT_TRUE(model.hide_in_sprite("title"));
    ASSERT_EQ(sprite.hidden_objects.count(), 1);
    EXPECT_EQ(sprite.hidden_objects[0], ObjectHandle(&model));
    EXPECT_EQ(log.count("Script call: Hide object [crate_1] for sprite [title]"), 2u);

    EXPECT_TRUE(model.show_in_sprite("title"));
    EXPECT_TRUE(model.show_in_sprite("title"));
    EXPECT_EQ(sprite.hidden_objects.count(), 0);
    EXPECT_EQ(log.count("Script call: Show object [crate_1] for sprite [title]"), 1u);

    EXPECT_FALSE(model.hide_in_sprite("menu"));
    EXPECT_FALSE(model.show_in_sprite("menu"));
    EXPECT_TRUE(log.contains("Can't hide object [crate_1] for sprite [menu]: Sprite NOT found"));
    EXPECT_TRUE(log.contains("Can't show object [crate_1] for sprite [menu]: Sprite NOT found"));
}

// Goes through linking step by step on one model, so each part starts from the link that the part
// before it left.
TEST_F(ModelScriptOpsTest, LinkingFindsTheParentAndTakesTheOwnRootBoneForAnEmptyOne) {
    auto* animation = new FakeModelAnimation();
    animation->bones = {{"bip01", {}}, {"hand", {}}};
    // Set so that the test can see the rebuild happen; with an old skeleton the root bone could be
    // the wrong one.
    animation->rebuild_marked = true;
    model.animator.reset(animation);
    X4ModelData door_record{"door_res", registry};
    Model door{door_record, scene, "door"};
    auto* door_bones = new FakeModelAnimation();
    door_bones->bones = {{"hinge", {}}};
    door.animator.reset(door_bones);
    // The services keep a plain pointer to a local, which is enough because the lookups all happen
    // within this test.
    services.objects["door"] = &door;

    EXPECT_FALSE(model.link_object("gate", "hinge"));
    EXPECT_TRUE(log.contains("Object  [crate_1] link: Can't find parent object [gate] to link"));
    EXPECT_TRUE(model.link().target().empty());

    // The parent has no bone of that name: it is followed itself.
    EXPECT_TRUE(model.link_object("door", nullptr));
    EXPECT_FALSE(animation->rebuild_marked) << "the skeleton is rebuilt before its first bone is read";
    EXPECT_EQ(model.link().target(), ObjectHandle(&door));
    EXPECT_STREQ(model.link().bone().c_str(), "");
    // Now the parent does have a bone with the name of the model's own root, so the empty name
    // resolves to it and no longer to the parent itself.
    door_bones->bones.push_back({"bip01", {}});
    EXPECT_TRUE(model.link_object("door", ""));
    EXPECT_STREQ(model.link().bone().c_str(), "bip01");
    EXPECT_TRUE(services.rules_maps.empty()) << "no controller";

    StubModelController controller;
    // Rules maps are selected only through a controller, which is why none was noted until now.
    model.controller = &controller;
    EXPECT_TRUE(model.link_object("door", "hinge"));
    EXPECT_STREQ(model.link().bone().c_str(), "hinge");
    // The name joins the model's own resource and the parent's with "&"; it uses the resource
    // "door_res" and not the object name "door".
    EXPECT_EQ(services.rules_maps, std::vector<std::string>{"crate&door_res"});

    // A bone the parent lacks refuses the link and keeps the one made before.
    EXPECT_FALSE(model.link_object("door", "nosuch"));
    EXPECT_TRUE(log.contains("Object [crate_1] link: Fail link to [door] bone [nosuch]"));
    EXPECT_EQ(model.link().target(), ObjectHandle(&door));
    EXPECT_STREQ(model.link().bone().c_str(), "hinge");
    // The refused link did not select another map.
    EXPECT_EQ(services.rules_maps.size(), 1u);

    EXPECT_TRUE(model.unlink());
    EXPECT_TRUE(model.link().target().empty());
    EXPECT_STREQ(model.link().bone().c_str(), "");
    // Without a parent the map goes back to the model's own resource.
    EXPECT_EQ(services.rules_maps.back(), "crate");
}

// The flags of the physics model decide: it is given up on linking only when it is moved by a
// character controller, and its handle is then 0.
TEST_F(ModelScriptOpsTest, LinkingDropsAPhysicsModelMovedByACharacterControllerAndUnlinkingAttachesOne) {
    PhysicsFlags physics;
    ScopedInstance<ModelPhysicsServices> installed{&physics};
    X4ModelData door_record{"door_res", registry};
    Model door{door_record, scene, "door"};
    auto* door_bones = new FakeModelAnimation();
    door_bones->bones = {{"hinge", {}}};
    door.animator.reset(door_bones);
    services.objects["door"] = &door;
    struct Case {
        uint32_t flags;
        bool dropped;
    };
    const Case cases[] = {{0, false},
                          {ModelPhysicsServices::kMargin, false},
                          {ModelPhysicsServices::kCharacterController, true}};
    for (const Case& c : cases) {
        physics.flags = c.flags;
        physics.released.clear();
        // Set again in each round, since a dropped model leaves 0 behind.
        model.physics_model = 7;
        EXPECT_TRUE(model.link_object("door", "hinge"));
        EXPECT_EQ(model.physics_model, c.dropped ? 0 : 7) << c.flags;
        EXPECT_EQ(physics.released.size(), c.dropped ? 1u : 0u) << c.flags;
    }
    // The last case dropped the physics model, so there is none when the link ends and a new one
    // is made. With another case last, this check would prove nothing.
    EXPECT_TRUE(model.unlink());
    EXPECT_EQ(model.physics_model, 7) << "attached again";
}

// The probe starts half a unit above the model, at 1 + 0.5 = 1.5. A cell counts up to and
// including that height and down to, but not including, 2 below it. So -0.49 is on the grid, while
// -0.5 and 1.6 are not.
TEST_F(ModelScriptOpsTest, PathGridNeedsACellWithinTwoBelowHalfAUnitAboveTheModel) {
    model.world_matrix.position = {4, 1, -2};
    using Probe = ModelScriptServices::GridProbe;
    struct Case {
        Probe probe;
        float cell_height;
        bool on_grid;
    };
    // The probe point is at height 1.5.
    const Case cases[] = {
        {Probe::kCell, 1.5f, true},   {Probe::kCell, 1.6f, false},   {Probe::kCell, -0.49f, true},
        {Probe::kCell, -0.5f, false}, {Probe::kNoCell, 1.0f, false}, {Probe::kNoGrid, 1.0f, false},
    };
    for (const Case& c : cases) {
        services.grid = c.probe;
        // The cases without a cell or a grid get the height 1.0, which would be in range, so their
        // refusal rests on the probe's answer alone.
        services.grid_height = c.cell_height;
        EXPECT_EQ(model.is_on_path_grid(), c.on_grid) << c.cell_height;
    }
    ASSERT_FALSE(services.probes.empty());
    EXPECT_EQ(services.probes[0].x, 4.0f);
    EXPECT_EQ(services.probes[0].y, 1.5f);
    EXPECT_EQ(services.probes[0].z, -2.0f);
    // Just one of the six cases has no grid. A missing cell in an existing grid is not logged.
    EXPECT_EQ(log.count("Can't find grid [crate]"), 1u);
}

TEST_F(ModelScriptOpsTest, CameraAreaIsTheServicesAnswerForTheWorldPosition) {
    model.world_matrix.position = {4, 1, -2};
    for (bool in_area : {true, false}) {
        services.in_area = in_area;
        EXPECT_EQ(model.is_in_camera_area(), in_area);
    }
    // Two calls and two questions: the answer is asked for anew each time and not remembered.
    ASSERT_EQ(services.area_tests.size(), 2u);
    EXPECT_EQ(services.area_tests[0].x, 4.0f);
    EXPECT_EQ(services.area_tests[0].z, -2.0f);
}

}  // namespace
