/*
 * Checks the trail of places to which a companion can be teleported, from leaving a point to
 * saving it. A position is snapped to the centre of a walkable grid cell, added to a
 * TeleportPointList, checked against the main character by an update, and handed out by
 * find_free_point when it is out of view and unblocked. The code under test reaches grid,
 * character, camera and crates through installed service instances, so the fixture installs small
 * doubles. The teleport limits sit in shared character settings, which saving and loading also
 * use, so the fixture resets them before and after a test.
 */
#include "core/character/teleport_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "grid_package/grid_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/tracking_doubles.h"

namespace teleport_points_test {

namespace {

// The floor of the test grids.
constexpr float kFloor = 0.25f;

// The scene's path grid and its ground probe, as the game gives them.
class GroundedScenes : public SceneServices {
public:
    // The result is an untyped pointer to the manager's PathGridRecord. probe_ground_point casts
    // it back, so the two must agree on that type, and a manager has to be installed before this
    // is called.
    void* path_grid_record(const char* scene_name, bool reload) override {
        return PathGridDataManager::instance()->get_grid(scene_name, reload);
    }
    // A record whose grid does not load answers false, the same as a position that cannot be
    // snapped. On success the caller's position is moved to the cell centre.
    bool probe_ground_point(void* grid_record, Vector3& position) override {
        PathGridData* grid = static_cast<PathGridRecord*>(grid_record)->load_grid();
        return grid && snap_to_walkable_block(*grid, position);
    }
};

// The main character and the current camera, set by the test.
class Lookout : public CameraControllerServices {
public:
    ObjectHandle main_character() override { return character; }
    SceneCamera* current_camera() override { return camera; }
    ObjectHandle character;
    // Null means there is no current camera; find_free_point then leaves out the view test.
    SceneCamera* camera = nullptr;
};

// A scene whose only solid things are the test's crates.
class Crates : public CharacterServices {
public:
    // Stops at the first crate that touches the box. Without crates the scene is empty and the
    // answer is false.
    bool intersect_scene(const IntersectionOBBox& box) override {
        for (const IntersectionOBBox& crate : crates)
            if (crate.intersects(box)) return true;
        return false;
    }
    void add(const Vector3& centre) {
        IntersectionOBBox crate;
        crate.set(Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, centre}, Vector3{0.5f, 0.5f, 0.5f});
        crates.push_back(crate);
    }
    std::vector<IntersectionOBBox> crates;
};

// Fields not set here keep their defaults, and tests lean on two of them: distance starts at 0,
// and usable starts nonzero, so find_free_point accepts such a point.
TeleportPoint point_at(const Vector3& position, double time = 0.0) {
    TeleportPoint point;
    point.time = time;
    point.pose.position = position;
    return point;
}

// The value is set on the game clock, which is the one the list's update takes its time from.
CurrentTime at_time(double seconds) {
    CurrentTime time(0.0);
    time.game.time = seconds;
    return time;
}

// A save that fails is reported here, but the text is returned all the same and the caller's own
// checks still run.
std::string saved(const TeleportPointList& list) {
    MemoryStream stream;
    EXPECT_GT(list.save(stream), 0);
    return stream_text(stream);
}

// Passes on load's own result: the number of bytes read, or a negative value when the record is
// refused.
int32_t load(TeleportPointList& list, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return list.load(stream);
}

// Compares with a tolerance because an axis such as (0.6, 0, 0.8) comes from a normalisation and
// need not match to the last bit.
void expect_near(const Vector3& got, const Vector3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// The scene "yard": a 20 x 20 grid of unit cells with its floor at 0.25 and
// one blocked cell at column 10, row 10; the main character "hero" is shown
// in it, and the teleport limits are the defaults.
class TeleportPointsTest : public ResourceContentTest {
protected:
    // The base class goes first, and the grid file must be added before build() packs the content;
    // only then can the manager find "yard".
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_path_grid_services();
        std::vector<std::string> map(20, std::string(20, '.'));
        // Row and column are equal, so the blocked cell stays the same one if the two indices are
        // swapped.
        map[10][10] = '#';
        GridFile grid = grid_from_map(map);
        // Snapped positions take their height from this offset, which is why the tests expect
        // kFloor and not the height they passed in.
        grid.height_offset = kFloor;
        add(".grid", "grid_yard", grid_file_bytes(grid));
        ASSERT_TRUE(build());
        character_settings().companion_teleport = CompanionTeleportSettings();
        // An update needs both flags; with one of them missing it returns false and touches
        // nothing.
        hero.flags |= Model::kShown | Model::kQualityVisible;
        lookout.character = ObjectHandle(static_cast<const GameObject*>(&hero));
    }
    void TearDown() override { character_settings().companion_teleport = CompanionTeleportSettings(); }

    PathGridData& grid() { return *grids.get_grid("yard", false)->load_grid(); }

    LogCapture log;
    // Members are built from top to bottom and destroyed in reverse. The repository is therefore
    // installed before the hero is made and stays installed until the hero is gone; keep this
    // order when adding members.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};
    GroundedScenes scenes;
    ScopedInstance<SceneServices> installed_scenes{&scenes};
    Lookout lookout;
    ScopedInstance<CameraControllerServices> installed_lookout{&lookout};
    Crates crates;
    ScopedInstance<CharacterServices> installed_crates{&crates};
    Scene scene{"yard"};
    TrackingModel hero{"hero", scene, Vector3{5.3f, 0.3f, 5.8f}};
    TeleportPointList list;

private:
    ScopedInstance<GridDataServices> restored_{nullptr};
};

// The hero at (5.3, 0.3, 5.8) is in cell (5, 5), whose centre is (5.5, 0.25, 5.5). The second and
// third updates snap to the same centre, find the first point there and add nothing, yet still
// return true. The point keeps the time 0 of the first visit, and its distance is measured from
// the hero's real position, about 0.36, not from the snapped one.
TEST_F(TeleportPointsTest, AStandingCharacterLeavesOnePointAtTheCellCentreOnItsFloor) {
    for (double t : {0.0, 1.0, 2.0}) EXPECT_TRUE(list.update(at_time(t)));
    ASSERT_EQ(list.count(), 1);
    expect_near(list.points[0].pose.position, Vector3{5.5f, kFloor, 5.5f}, "snapped");
    EXPECT_EQ(list.points[0].time, 0.0);
    EXPECT_EQ(list.points[0].distance,
              vec3_length(vec3_sub(hero.world_matrix.position, list.points[0].pose.position)));
}

TEST_F(TeleportPointsTest, NoShownMainCharacterLeavesTheListAlone) {
    // A point this far away would be dropped by a real update, so its survival with distance 0
    // shows that the list was not even measured.
    list.points.append(point_at(Vector3{100, 0, 0}));
    struct Case {
        const char* what;
        uint64_t flags;
        bool registered;
    };
    const Case cases[] = {
        {"hidden", Model::kQualityVisible, true},
        {"not shown at this quality", Model::kShown, true},
        {"no main character", Model::kShown | Model::kQualityVisible, false},
    };
    for (const Case& c : cases) {
        hero.flags = c.flags;
        lookout.character =
            c.registered ? ObjectHandle(static_cast<const GameObject*>(&hero)) : ObjectHandle();
        EXPECT_FALSE(list.update(at_time(1.0))) << c.what;
        ASSERT_EQ(list.count(), 1) << c.what;
        EXPECT_EQ(list.points[0].distance, 0.0f) << c.what;
    }
}

TEST_F(TeleportPointsTest, APointWithinOneUnitOfTheSnappedPositionBlocksIt) {
    struct Case {
        float gap;
        bool added;
    };
    // A gap of exactly 1 still blocks, and 1.001 does not. The offsets sit on z only, so the gap
    // is the whole distance.
    for (const Case& c : {Case{1.0f, false}, Case{1.001f, true}}) {
        TeleportPointList near;
        // The position given below is about 1.46 from this point when the gap is 1. Comparing
        // before snapping would wrongly find room for a second point.
        near.points.append(point_at(Vector3{5.5f, kFloor, 5.5f + c.gap}));
        // Anywhere in the cell snaps to its centre before the comparison.
        EXPECT_EQ(near.add_point(Vector3{5.9f, 0.3f, 5.1f}, scene, 3.0), c.added) << c.gap;
        EXPECT_EQ(near.count(), c.added ? 2 : 1) << c.gap;
    }
}

TEST_F(TeleportPointsTest, OnlyAPositionInsideASevenBySevenWalkableBlockSnaps) {
    struct Case {
        const char* what;
        int32_t column;
        int32_t row;
        bool snaps;
    };
    // The block reaches three cells to every side of the position's own cell. Column 13 covers 10
    // to 16 and so meets the blocked column 10, while column 14 covers 11 to 17 and misses it.
    // Cell (3, 3) just fits with 0 to 6; column 2 would need column -1, and row 17 would need row
    // 20 of a grid that ends at 19.
    const Case cases[] = {
        {"clear all round", 5, 5, true},
        {"three to the left is the blocked cell", 13, 10, false},
        {"four to the left of it", 14, 10, true},
        {"three rows and columns diagonally from it", 13, 13, false},
        {"one row further", 13, 14, true},
        {"three cells from the edge", 3, 3, true},
        {"two cells from the left edge", 2, 8, false},
        {"two rows from the last row", 8, 17, false},
        {"outside the grid", 30, 5, false},
        {"on the blocked cell", 10, 10, false},
    };
    for (const Case& c : cases) {
        // The offsets 0.2 and 0.7 and the height 0.4 all differ from the snapped values, so both a
        // snap and an untouched position show up.
        const Vector3 given{c.column + 0.2f, 0.4f, c.row + 0.7f};
        Vector3 position = given;
        EXPECT_EQ(snap_to_walkable_block(grid(), position), c.snaps) << c.what;
        // A refused position must come back exactly as it was given, height included.
        const Vector3 want = c.snaps ? Vector3{c.column + 0.5f, kFloor, c.row + 0.5f} : given;
        expect_near(position, want, c.what);
    }
}

TEST_F(TeleportPointsTest, DistanceDecidesUsableAndAgeDropsOnlyFarPoints) {
    struct Case {
        float distance;
        double added;  // seconds before now
        bool dropped;
        bool usable;
    };
    // With the default limits a point is usable from 2 to 10 units, both ends included. Beyond 25
    // it is dropped at any age. At 20 or 24.9 it goes once it is too old: 29 seconds is still
    // kept, 31 is not. At 14.9 even 100 seconds do not drop it.
    const Case cases[] = {
        {2.0f, 0, false, true},    {1.99f, 0, false, false}, {10.0f, 0, false, true},
        {10.01f, 0, false, false}, {20.0f, 29, false, true}, {20.0f, 31, true, true},
        {25.01f, 0, true, true},   {24.9f, 100, true, true}, {14.9f, 100, false, false},
    };
    const double now = 200.0;
    for (const Case& c : cases) {
        TeleportPoint point = point_at(Vector3{0, 0, 0}, now - c.added);
        // Points too far to measure keep what they had.
        point.usable = 1;
        // This differs from the axis a measurement would give, so a kept axis can be told from a
        // new one.
        point.pose.x_axis = Vector3{0, 0, 1};
        point.update(Vector3{c.distance, 0, 0}, now);
        // A negative distance is the mark of a dropped point, which is also why the distance
        // itself is compared only for the others.
        EXPECT_EQ(point.distance < 0.0f, c.dropped) << c.distance << " after " << c.added;
        if (!c.dropped) {
            EXPECT_EQ(point.distance, c.distance);
        }
        EXPECT_EQ(point.usable != 0, c.usable) << c.distance << " after " << c.added;
        // Usable and the axes are worked out only up to 15 units. The point at 20 gets its new
        // distance but keeps usable at 1 from before.
        const bool measured = c.distance <= 15.0f;
        expect_near(point.pose.x_axis, measured ? Vector3{1, 0, 0} : Vector3{0, 0, 1}, "x axis");
    }
}

TEST_F(TeleportPointsTest, AxesFaceTheCharacterAndFallBackToXWhenItIsAboveOrBelow) {
    struct Case {
        const char* what;
        Vector3 character;
        Vector3 x_axis;
        Vector3 z_axis;
    };
    // The x axis is the unit direction to the character: (3, 0, 4) divided by its length 5 gives
    // (0.6, 0, 0.8). The z axis is x cross up, normalised, here (-0.8, 0, 0.6). Near the vertical
    // that product almost vanishes, and on the point itself there is no direction at all, so fixed
    // axes are used. In the climbing case x and y are not at right angles.
    const Case cases[] = {
        {"level", {3, 0, 4}, {0.6f, 0, 0.8f}, {-0.8f, 0, 0.6f}},
        {"straight above", {0.1f, 5, 0}, {1, 0, 0}, {0, 0, 1}},
        {"straight below", {0, -5, 0.1f}, {1, 0, 0}, {0, 0, 1}},
        {"on the point", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        // A tilt below the limit stays, and up stays (0, 1, 0).
        {"climbing", {0, 0.6f, 0.8f}, {0, 0.6f, 0.8f}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        TeleportPoint point = point_at(Vector3{0, 0, 0});
        point.update(c.character, 0.0);
        expect_near(point.pose.x_axis, c.x_axis, c.what);
        expect_near(point.pose.y_axis, Vector3{0, 1, 0}, c.what);
        expect_near(point.pose.z_axis, c.z_axis, c.what);
    }
}

TEST_F(TeleportPointsTest, AnUpdateDropsFarAndOldPointsAndSortsTheRestByDistance) {
    // The hero stands on the cell centre, so its own new point has distance 0. These coordinates
    // are exact in binary, which lets the distances be compared without a tolerance.
    hero.world_matrix.position = Vector3{5.5f, kFloor, 5.5f};
    const Vector3 at = hero.world_matrix.position;
    list.points.append(point_at(Vector3{at.x + 5, at.y, at.z}, 40.0));
    list.points.append(point_at(Vector3{at.x + 25.01f, at.y, at.z}, 40.0));
    list.points.append(point_at(Vector3{at.x, at.y, at.z + 3}, 40.0));
    // This point is within 25 units but 40 seconds old at the time of the update, so it goes
    // because of its age; the one at 25.01 goes because of its distance.
    list.points.append(point_at(Vector3{at.x + 20, at.y, at.z}, 0.0));
    list.points.append(point_at(Vector3{at.x, at.y, at.z - 4}, 40.0));
    ASSERT_TRUE(list.update(at_time(40.0)));
    std::vector<float> distances;
    for (const TeleportPoint& point : list.points) distances.push_back(point.distance);
    // The character's own new point comes first at 0.
    EXPECT_EQ(distances, (std::vector<float>{0, 3, 4, 5}));
}

TEST_F(TeleportPointsTest, AFreePointIsTheNearestUsableOneUnseenAndUnblocked) {
    SceneCamera camera;
    // At (0, 1, 0) looking along -z, 90 degrees both ways.
    const Matrix4x3 eye{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}};
    camera.frustum.set_perspective(90.0f, 90.0f, 0.1f, 100.0f);
    Matrix4x3 view;
    // The frustum takes the camera's pose and its inverse, so the view has to be computed from the
    // same eye.
    matrix4x3_inverse(eye, view);
    camera.frustum.set_view(view, eye);

    // The first point is straight ahead of the camera; the others are 20 units to the side,
    // outside a view of 45 degrees to each side.
    TeleportPoint seen = point_at(Vector3{0, 0, -10});
    TeleportPoint unusable = point_at(Vector3{-20, 0, 0});
    unusable.usable = 0;
    TeleportPoint blocked = point_at(Vector3{20, 0, 1});
    TeleportPoint free = point_at(Vector3{-20, 0, 5});
    // Axes unlike the defaults make it visible that the returned pose is the point's own.
    free.pose.x_axis = Vector3{0, 0, -1};
    free.pose.z_axis = Vector3{1, 0, 0};
    // No update runs in this test, so the distances stay equal and the order of appending decides
    // which point is tried first. In play, update has sorted the list by distance.
    for (const TeleportPoint& point : {seen, unusable, blocked, free}) list.points.append(point);
    // The crate stands on the blocked point, within the standing box raised by 1.
    crates.add(Vector3{20.5f, 1.5f, 1});

    struct Case {
        const char* what;
        SceneCamera* camera;
        bool crate;
        Vector3 found;
    };
    // The case without the crate must stay last, because it clears the crates for good and the
    // cases before it need them.
    const Case cases[] = {
        {"camera and crate", &camera, true, free.pose.position},
        {"no camera (loading)", nullptr, true, seen.pose.position},
        {"no crate", &camera, false, blocked.pose.position},
    };
    for (const Case& c : cases) {
        lookout.camera = c.camera;
        if (!c.crate) crates.crates.clear();
        Matrix4x3 out{};
        ASSERT_TRUE(list.find_free_point(out)) << c.what;
        expect_near(out.position, c.found, c.what);
    }
    lookout.camera = &camera;
    // The last case removed the crate, so it is put back before the remaining checks.
    crates.add(Vector3{20.5f, 1.5f, 1});
    Matrix4x3 out{};
    ASSERT_TRUE(list.find_free_point(out));
    // The pose is the point's own, not the raised box's.
    expect_near(out.position, free.pose.position, "unraised");
    expect_near(out.x_axis, Vector3{0, 0, -1}, "own axes");

    // The free point was appended last and the search does not reorder the list, so this removes
    // exactly that one.
    list.points.remove_at(list.count() - 1);
    EXPECT_FALSE(list.find_free_point(out)) << "only the seen, the unusable and the blocked are left";
}

TEST_F(TeleportPointsTest, SaveLoadSaveGivesTheSameBytesAndTheSavedLimits) {
    // The farther point is stored first, so the checks after loading also show that the order is
    // kept and not sorted again.
    TeleportPoint first = point_at(Vector3{1.5f, 2.5f, -3.5f}, 12.25);
    first.distance = 7.5f;
    first.usable = 1;
    first.pose.x_axis = Vector3{0.6f, 0, 0.8f};
    TeleportPoint second = point_at(Vector3{-4, 0, 9}, 3.0);
    second.distance = 1.0f;
    second.usable = 0;
    list.points.append(first);
    list.points.append(second);
    // The save takes the limits from the shared settings, so they must be set before saved() is
    // called.
    character_settings().companion_teleport.near_teleport_range = 12.0f;
    character_settings().companion_teleport.closest_teleport_limit = 3.0f;
    const std::string bytes = saved(list);
    // Four bytes of count come first, then the points, then eight bytes for the two limits.
    ASSERT_EQ(bytes.size(), 4u + 2u * TeleportPoint::kSavedSize + 8u);

    // Back to the defaults, so that 12 and 3 can only return through the load.
    character_settings().companion_teleport = CompanionTeleportSettings();
    TeleportPointList loaded;
    // Loading replaces the list: this point must be gone, which leaves two points and not three.
    loaded.points.append(point_at(Vector3{50, 0, 0}));
    EXPECT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(loaded.points[0].time, 12.25);
    EXPECT_EQ(loaded.points[1].usable, 0);
    EXPECT_EQ(character_settings().companion_teleport.near_teleport_range, 12.0f);
    EXPECT_EQ(character_settings().companion_teleport.closest_teleport_limit, 3.0f);
    EXPECT_EQ(saved(loaded), bytes);
}

// Limits no distance can meet are not taken from a save: they would switch
// companion teleports off for the rest of the run.
TEST_F(TeleportPointsTest, SavedLimitsThatNoDistanceCanMeetAreNotTaken) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float near_range;
        float closest;
        bool taken;
    };
    // Zero is a valid limit. A NaN, a negative value or an infinite range is refused.
    const Case cases[] = {
        {12.0f, 3.0f, true},  {0.0f, 0.0f, true},    {nan, 2.0f, false},      {10.0f, nan, false},
        {-1.0f, 2.0f, false}, {10.0f, -0.5f, false}, {infinity, 2.0f, false},
    };
    list.points.append(point_at(Vector3{1, 0, 0}));
    for (const Case& c : cases) {
        character_settings().companion_teleport = CompanionTeleportSettings();
        // A reference to the shared settings, so after the reset and the load below it shows what
        // the load left there.
        CompanionTeleportSettings& limits = character_settings().companion_teleport;
        limits.near_teleport_range = c.near_range;
        limits.closest_teleport_limit = c.closest;
        const std::string bytes = saved(list);
        character_settings().companion_teleport = CompanionTeleportSettings();
        // One capture covers all cases, so the lines of each case are counted from here.
        const size_t lines = log.texts().size();

        TeleportPointList loaded;
        // Refused limits do not fail the load: the points are taken and the whole record counts as
        // read.
        EXPECT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()))
            << c.near_range << " " << c.closest;

        EXPECT_EQ(loaded.count(), 1);
        const CompanionTeleportSettings defaults;
        const float near_range = c.taken ? c.near_range : defaults.near_teleport_range;
        const float closest = c.taken ? c.closest : defaults.closest_teleport_limit;
        EXPECT_EQ(limits.near_teleport_range, near_range) << c.near_range << " " << c.closest;
        EXPECT_EQ(limits.closest_teleport_limit, closest) << c.near_range << " " << c.closest;
        EXPECT_EQ(log.texts().size(), lines + (c.taken ? 0 : 1)) << c.near_range << " " << c.closest;
    }
    EXPECT_EQ(log.count("Saved teleport limits [-1, 2] are invalid: kept [10, 2]"), 1u);
}

TEST_F(TeleportPointsTest, ACountBeyondTheRecordIsRefusedAndLeavesTheListEmpty) {
    list.points.append(point_at(Vector3{1, 0, 0}));
    list.points.append(point_at(Vector3{2, 0, 0}));
    const std::string bytes = saved(list);
    struct Case {
        const char* what;
        uint32_t count;
        size_t cut;  // bytes kept of the two points
    };
    // A stored point takes 64 bytes, so 96 bytes hold one and a half. With every bit set the count
    // is -1 as a signed number, and multiplied by 64 it overflows 32 bits; it must be refused
    // however it is read.
    const Case cases[] = {
        {"three claimed, two stored", 3, 2 * 64},
        {"every bit set", 0xFFFFFFFFu, 2 * 64},
        {"two claimed, one and a half stored", 2, 96},
    };
    for (const Case& c : cases) {
        // Keeps the count and the wanted part of the points and cuts off the limits; the next line
        // then writes the false count over the real one.
        std::string damaged = bytes.substr(0, 4 + c.cut);
        std::memcpy(&damaged[0], &c.count, 4);
        TeleportPointList loaded;
        // A refused record must clear what was there before and not leave half of either list.
        loaded.points.append(point_at(Vector3{50, 0, 0}));
        EXPECT_LT(load(loaded, damaged), 0) << c.what;
        EXPECT_EQ(loaded.count(), 0) << c.what;
    }
    EXPECT_EQ(log.count("Can't read 3 teleport points: the record holds fewer"), 1u);
}

TEST_F(TeleportPointsTest, AFollowTargetsAimCellIsAddedToTheScenesList) {
    EXPECT_FALSE(add_companion_teleport_point(scene, Vector3{5, 0, 5}, 1.0)) << "a scene without a list";
    scene.teleport_points = &list;
    EXPECT_TRUE(add_companion_teleport_point(scene, Vector3{5, 0, 5}, 1.0));
    // This position snaps to the same centre, (5.5, 0.25, 5.5), so the point already there blocks
    // it.
    EXPECT_FALSE(add_companion_teleport_point(scene, Vector3{5.2f, 0, 5.2f}, 2.0));
    // The list is declared after the scene and destroyed before it, so the scene must not keep
    // this pointer.
    scene.teleport_points = nullptr;
    ASSERT_EQ(list.count(), 1);
    expect_near(list.points[0].pose.position, Vector3{5.5f, kFloor, 5.5f}, "aim cell");
}

}  // namespace

}  // namespace teleport_points_test
