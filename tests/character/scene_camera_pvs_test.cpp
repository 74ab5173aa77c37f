/*
 * Checks how a scene camera's walk through areas and portals decides which model elements are
 * shown. A camera's update or the fixture's see() fills the walk, notify_pvs_objects hands it to
 * the scene's visibility sets, and a model's update_visibility turns it into element and model
 * flags. The fixture starts each test with two rooms and one current camera, and areas are
 * referred to by index, 0 for room_a and 1 for room_b. Names in hiding lists and portal doors are
 * put in place before a model's setup, which gives them the model's object index.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/character/camera/scene_camera.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_pvs.h"
#include "core/model/model_update.h"
#include "core/scene/pvs_system.h"
#include "core/scene/scene.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace scene_camera_pvs_test {

namespace {

// The first three rows are the unrotated axes and the fourth is the position, so boxes placed with
// this matrix stay aligned with the axes.
Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
    return m;
}

// half is the half extent on each axis: cube_at(5, 5) reaches from 0 to 10 along x, and cube_at(2,
// 1) from 1 to 3.
IntersectionOBBox cube_at(float x, float half) {
    IntersectionOBBox box;
    box.set(placed_at(x, 0, 0), Vector3{half, half, half});
    return box;
}

// A camera that sees every box.
class SeeingServices : public ModelFrameServices {
public:
    bool camera_position(const Scene&, Vector3& out) override {
        out = {0, 0, 0};
        return true;
    }
};

// A model without a resource whose elements sit where the test says: each
// element's boxes (all three levels of detail) lie at its x, relative to the
// model's position.
class PlacedModel : public Model {
public:
    // The elements are constructed in place after the resize and then get their owner and index.
    // x_ must be filled before place(0), which reads one offset per element.
    PlacedModel(const char* name, Scene& owner, const std::vector<float>& element_x) : Model(name) {
        scene = &owner;
        flags |= kShown | kQualityVisible;
        EXPECT_TRUE(elements.resize_exact(static_cast<int32_t>(element_x.size())));
        for (int32_t i = 0; i < elements.count(); ++i) {
            ModelElement& element = *new (&elements[i]) ModelElement();
            element.model = this;
            element.index = i;
            element.flags = ModelElement::kShown;
            x_.push_back(element_x[static_cast<size_t>(i)]);
        }
        place(0);
    }
    // Runs before the base destructor, so ~Model meets elements that no longer carry kShown.
    ~PlacedModel() override {
        for (ModelElement& element : elements) element.flags &= ~ModelElement::kShown;
    }
    // Moves the model along x: its element boxes follow and its areas are due again.
    void place(float x) {
        // Offsets are added to the model's x: with element_x {2, 100}, place(25) centres the boxes
        // at 27 and 125. The matrix is set last, so the boxes are already in their new place when
        // the model is marked dirty.
        for (int32_t i = 0; i < elements.count(); ++i)
            for (ElementLod& lod : elements[i].lods) lod.box = cube_at(x + x_[static_cast<size_t>(i)], 1);
        set_world_matrix(placed_at(x, 0, 0));
    }
    bool element_seen(int32_t element) const {
        return (elements[element].flags & ModelElement::kPvsVisible) != 0;
    }

private:
    std::vector<float> x_;
};

// A scene of two rooms along x (room_a 0..10, room_b 20..30), seen through
// its one camera, with the models' view of the visible sets installed.
class SceneCameraPvsTest : public ObjectRepositoryFixture {
protected:
    // The order of the two areas fixes their indexes, which the tests use in seen and inside. The
    // camera has to be the scene's current one, or notify_pvs_objects answers false and see()
    // fails.
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        install_model_pvs_parts();
        add_area("room_a", 5);
        add_area("room_b", 25);
        scene.cameras.append(camera.get());
        scene.current_camera = 0;
    }
    // The scene's list is emptied before the camera it points to is destroyed, and the camera goes
    // before the scene it was built with.
    void TearDown() override {
        scene.cameras.free();
        camera.reset();
        owned_scene.reset();
        PvsObjectParts::set_instance(nullptr);
        ObjectRepositoryFixture::TearDown();
    }

    // An area's index is its position in sets.areas. The returned reference stays valid when more
    // areas are added, as the vector holds pointers and the area itself does not move.
    PvsArea& add_area(const char* name, float x) {
        PvsSystem& sets = scene.visibility;
        sets.areas.push_back(std::make_unique<PvsArea>(&sets));
        PvsArea& area = *sets.areas.back();
        area.name.assign(name);
        area.volumes = {cube_at(x, 5)};
        return area;
    }
    // A doorless portal from room_a to room_b, 6 x 6, at x = 12.
    void add_doorway() {
        // The box reaches from 11.9 to 12.1 along x, in the gap between the rooms. pairs holds
        // area indexes, so both rooms must exist by now, while linked_areas receives the index of
        // the portal.
        PvsSystem& sets = scene.visibility;
        sets.portals.push_back(std::make_unique<PvsPortal>(&sets));
        PvsPortal& doorway = *sets.portals.back();
        doorway.box.set(placed_at(12, 0, 0), Vector3{0.1f, 3, 3});
        doorway.pairs[0].value = 0;
        doorway.pairs[1].value = 1;
        const auto index = static_cast<int32_t>(sets.portals.size()) - 1;
        for (auto& area : sets.areas) area->linked_areas.push_back(index);
    }
    // The camera's walk as given, handed to the objects, then one model frame.
    void see(PlacedModel& model, bool outside, std::vector<uint8_t> seen, std::vector<int32_t> inside) {
        // seen has one entry per area, inside lists the areas the camera stands in, and outside
        // says that it stands in none. The walk must be handed over before update_visibility, or
        // the model would be decided by an earlier one.
        CameraPvsWalk& walk = camera->pvs_walk;
        walk.all_visible = outside;
        walk.area_entries.assign(seen.size(), PvsWalkEntry{});
        for (size_t a = 0; a < seen.size(); ++a) walk.area_entries[a].visible = seen[a];
        walk.current_areas = std::move(inside);
        EXPECT_TRUE(camera->notify_pvs_objects());
        model.update_visibility();
    }

    SeeingServices services;
    // Declared after services, so it is destroyed first and the installed pointer does not outlive
    // its object.
    ScopedInstance<ModelFrameServices> installed_services{&services};
    // Gone before the repository lets go of what is left.
    std::unique_ptr<Scene> owned_scene = std::make_unique<Scene>("hall");
    Scene& scene = *owned_scene;
    std::unique_ptr<SceneCamera> camera = std::make_unique<SceneCamera>(&scene, "eye");
};

// Element 0 covers x from 1 to 3 and follows room_a's entry in seen. Element 1 covers 99 to 101
// and is shown when the camera is outside the areas: the second case gives false for both, the
// third false and true. One visible element is enough to set the model's own flag.
TEST_F(SceneCameraPvsTest, ElementsFollowTheWalkAndAPartInNoAreaOnlyAnOutsideCamera) {
    // Element 0 stands in room_a, element 1 far from both rooms.
    PlacedModel crate("crate", scene, {2, 100});
    crate.setup(placed_at(0, 0, 0), 0);
    ASSERT_EQ(crate.pvs_index, 0);
    struct Case {
        const char* what;
        bool outside;
        std::vector<uint8_t> seen;
        std::vector<int32_t> inside;
        bool first, second;
    } const cases[] = {
        {"in room_a, seeing it", false, {1, 0}, {0}, true, false},
        {"in room_b, seeing only it", false, {0, 1}, {1}, false, false},
        {"in no area, the walk marks no room", true, {0, 0}, {}, false, true},
        {"in no area, seeing everything", true, {1, 1}, {}, true, true},
    };
    for (const Case& c : cases) {
        see(crate, c.outside, c.seen, c.inside);
        EXPECT_EQ(crate.element_seen(0), c.first) << c.what;
        EXPECT_EQ(crate.element_seen(1), c.second) << c.what;
        EXPECT_EQ((crate.flags & Model::kPvsVisible) != 0, c.first || c.second) << c.what;
    }
}

// The stored visible is 0 and the box at 100 lies in no area, yet the element is seen. Before a
// walk is handed over that 0 means undecided, and obeying it would hide the model.
TEST_F(SceneCameraPvsTest, BeforeAnyCameraWalkedTheSetsDecideNothing) {
    PlacedModel crate("crate", scene, {100});
    crate.setup(placed_at(0, 0, 0), 0);
    ASSERT_EQ(crate.pvs_index, 0);
    ASSERT_EQ(scene.visibility.objects[0]->parts[0].visible, 0);
    crate.update_visibility();
    EXPECT_TRUE(crate.element_seen(0));
}

// The entry starts with a name alone and gets its index from the crate's setup. Both rooms are
// seen in both calls, so inside alone decides: {1} hides both elements, {0} brings element 0 back.
TEST_F(SceneCameraPvsTest, AHidingAreaHidesTheWholeModelWhereverItsPartsLie) {
    PvsObjectEntry hidden;
    hidden.name.assign("crate");
    scene.visibility.areas[1]->hiding_objects.push_back(hidden);
    PlacedModel crate("crate", scene, {2, 100});
    crate.setup(placed_at(0, 0, 0), 0);
    EXPECT_EQ(scene.visibility.areas[1]->hiding_objects[0].index, crate.pvs_index);

    see(crate, false, {1, 1}, {1});
    EXPECT_FALSE(crate.element_seen(0));
    EXPECT_FALSE(crate.element_seen(1));
    EXPECT_EQ(crate.flags & Model::kPvsVisible, 0u);
    see(crate, false, {1, 1}, {0});
    EXPECT_TRUE(crate.element_seen(0));
}

// The box moves from -1..1, which touches room_a, to 24..26 in room_b. The walk still marks room_a
// alone, so the new area list {1} hides the element without another notify.
TEST_F(SceneCameraPvsTest, AMovedModelTakesItsNewAreasWithoutWaitingForTheCamera) {
    PlacedModel crate("crate", scene, {0});
    crate.setup(placed_at(2, 0, 0), 0);
    see(crate, false, {1, 0}, {0});
    ASSERT_TRUE(crate.element_seen(0));

    crate.place(25);
    ASSERT_NE(crate.flags & Model::kPvsDirty, 0u);
    crate.update_visibility();
    EXPECT_EQ(crate.flags & Model::kPvsDirty, 0u);
    EXPECT_EQ(scene.visibility.objects[0]->parts[0].areas, std::vector<int32_t>{1});
    EXPECT_FALSE(crate.element_seen(0));
}

TEST_F(SceneCameraPvsTest, SetupRegistersOnceAndReleaseLeavesAnEmptySlot) {
    PlacedModel crate("crate", scene, {2});
    PlacedModel barrel("barrel", scene, {3});
    crate.setup(placed_at(0, 0, 0), 0);
    barrel.setup(placed_at(0, 0, 0), 0);
    ASSERT_EQ(barrel.pvs_index, 1);

    // A second setup asks for a second record of the same model.
    crate.setup(placed_at(0, 0, 0), 0);
    EXPECT_TRUE(log.contains("Can't register object [crate] in PVS: already exist"));
    EXPECT_EQ(scene.visibility.objects.size(), 2u);

    barrel.release();
    EXPECT_EQ(barrel.pvs_index, -1);
    EXPECT_EQ(scene.visibility.object_record(1), nullptr);
    MemoryStream stream;
    ASSERT_GT(scene.visibility.write_objects(stream), 0);
    const std::string bytes = bytes_of(stream);
    // Two slots; the second is one 0 and ends the records.
    EXPECT_EQ(value_at<int32_t>(bytes, 0), 2);
    // Read from the end, so the check need not know how long the first record is.
    EXPECT_EQ(value_at<int32_t>(bytes, bytes.size() - 4), 0);

    PlacedModel lamp("lamp", scene, {2});
    lamp.setup(placed_at(0, 0, 0), 0);
    // Slot 1 is free, yet the new model gets 2: the released index is not reused, so an old index
    // does not come to mean another model.
    EXPECT_EQ(lamp.pvs_index, 2);
}

// The two flags differ: kGridDebug keeps the model out of the sets, while kNoPvs lets it register
// but ignores their verdict. With no room seen and its box in no area, the crate would otherwise
// be hidden.
TEST_F(SceneCameraPvsTest, AModelOutOfTheSetsIsNeitherRegisteredNorDecidedByThem) {
    PlacedModel grid("grid_floor", scene, {100});
    grid.flags |= Model::kGridDebug;
    grid.setup(placed_at(0, 0, 0), 0);
    EXPECT_EQ(grid.pvs_index, -1);
    PlacedModel free_crate("crate_nopvs", scene, {100});
    free_crate.flags |= Model::kNoPvs;
    free_crate.setup(placed_at(0, 0, 0), 0);
    ASSERT_EQ(free_crate.pvs_index, 0);
    see(free_crate, false, {0, 0}, {0});
    EXPECT_TRUE(free_crate.element_seen(0));
}

// The portals exist before the crate, so its setup finds the door by name. Release puts the door
// index back to -1, which opens the portal again.
TEST_F(SceneCameraPvsTest, ACrateDoorClosesItsPortalAndADoorlessPortalIsOpen) {
    PvsSystem& sets = scene.visibility;
    for (const char* door : {"crate", ""}) {
        sets.portals.push_back(std::make_unique<PvsPortal>(&sets));
        sets.portals.back()->door.name.assign(door);
    }
    PlacedModel crate("crate", scene, {2});
    crate.setup(placed_at(0, 0, 0), 0);
    EXPECT_EQ(sets.portals[0]->door.index, crate.pvs_index);
    EXPECT_FALSE(sets.is_portal_open(0));
    EXPECT_TRUE(sets.is_portal_open(1));
    crate.release();
    EXPECT_EQ(sets.portals[0]->door.index, -1);
    EXPECT_TRUE(sets.is_portal_open(0));
}

// The second camera is not in the scene's list, so neither its notify nor its update may replace
// the published walk or change the crate's visible state.
TEST_F(SceneCameraPvsTest, OnlyTheCurrentCameraHandsOnItsWalk) {
    PlacedModel crate("crate", scene, {2});
    crate.setup(placed_at(0, 0, 0), 0);
    see(crate, false, {1, 0}, {0});
    EXPECT_EQ(scene.visibility.camera_walk, &camera->pvs_walk.published);

    SceneCamera other(&scene, "other");
    other.pvs_walk.area_entries.resize(2);
    EXPECT_FALSE(other.notify_pvs_objects());
    other.update(CurrentTime(0.0));
    EXPECT_EQ(scene.visibility.camera_walk, &camera->pvs_walk.published);
    EXPECT_EQ(scene.visibility.objects[0]->parts[0].visible, 1);

    // The sets hold a pointer into the camera, so its destruction has to clear camera_walk.
    camera.reset();
    EXPECT_EQ(scene.visibility.camera_walk, nullptr);
    scene.cameras.free();
}

// The camera looks along +x; the rooms are joined by a doorway at x = 12
// only when the case says so.
TEST_F(SceneCameraPvsTest, TheCameraWalksFromItsAreaThroughTheDoorwayItFaces) {
    struct Case {
        const char* what;
        float x;
        bool doorway;
        std::vector<int32_t> inside;
        std::vector<uint8_t> seen;
    } const cases[] = {
        {"in room_a, no doorway", 5, false, {0}, {1, 0}},
        {"in room_a, facing the doorway", 5, true, {0}, {1, 1}},
        {"in room_b, the doorway behind", 28, true, {1}, {0, 1}},
        {"between the rooms, still in room_b", 19, true, {1}, {0, 1}},
    };
    // The cases share one camera and their order matters. At x = 19 it stands in the gap between
    // 10 and 20, and it counts as in room_b because the case before left it there.
    for (const Case& c : cases) {
        PvsSystem& sets = scene.visibility;
        sets.portals.clear();
        // These lists hold portal indexes, which would point past the end once the portals are
        // cleared.
        for (auto& area : sets.areas) area->linked_areas.clear();
        if (c.doorway) add_doorway();
        camera->pose.position = {c.x, 0, 0};
        ASSERT_TRUE(camera->update(CurrentTime(0.0))) << c.what;
        EXPECT_EQ(camera->pvs_walk.published.camera_areas, c.inside) << c.what;
        EXPECT_FALSE(camera->pvs_walk.published.outside_areas) << c.what;
        EXPECT_EQ(camera->pvs_walk.published.visible_areas, c.seen) << c.what;
    }
    // With no areas left there is no last room to keep, so the camera counts as outside.
    scene.visibility.areas.clear();
    scene.visibility.portals.clear();
    camera->update(CurrentTime(0.0));
    EXPECT_TRUE(camera->pvs_walk.published.outside_areas);
    EXPECT_TRUE(camera->pvs_walk.published.visible_areas.empty());
}

// The barrel stands at x = 25 just like the crate's element 0, so the hiding entry of room_a,
// where the camera is, makes the whole difference between them.
TEST_F(SceneCameraPvsTest, ACameraFrameShowsModelsThroughTheDoorwayButNotThoseItsAreaHides) {
    add_doorway();
    PvsObjectEntry hidden;
    hidden.name.assign("barrel");
    scene.visibility.areas[0]->hiding_objects.push_back(hidden);
    PlacedModel crate("crate", scene, {25, 100});
    PlacedModel barrel("barrel", scene, {25});
    crate.setup(placed_at(0, 0, 0), 0);
    barrel.setup(placed_at(0, 0, 0), 0);
    camera->pose.position = {5, 0, 0};
    camera->update(CurrentTime(0.0));
    crate.update_visibility();
    barrel.update_visibility();
    // Element 1 lies in no area while the camera stands in one.
    EXPECT_TRUE(crate.element_seen(0));
    EXPECT_FALSE(crate.element_seen(1));
    EXPECT_FALSE(barrel.element_seen(0));
}

}  // namespace

}  // namespace scene_camera_pvs_test
