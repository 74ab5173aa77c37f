/*
 * Checks which rooms and portals a camera sees when it looks from room to room through doorways,
 * and how that state is saved and loaded. The fixture builds a row of box rooms joined by portals,
 * and an Eye supplies the pose, frustum and sphere for one walk. An update writes its answer into
 * the walker's published result and its per-portal entries, which the tests read afterwards. The
 * walker keeps state between updates, so the order of walks within a test matters. Two plain tests
 * check the geometry of a single opening without any rooms.
 */
#include "core/character/camera/camera_visibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/scene/intersection.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace {

// The first three rows are the unrotated axes and the last is the position.
Matrix4x3 placed_at(const Vector3& at) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, at};
}

IntersectionOBBox box_at(const Vector3& at, const Vector3& half) {
    IntersectionOBBox box;
    box.set(placed_at(at), half);
    return box;
}

// A camera at the point looking along +x or -x, with a 90 x 70 degree view.
struct Eye {
    // The third row points against the view: looking along +x it is (-1, 0, 0). The inverse has to
    // be taken before set_view, which needs both matrices.
    Eye(const Vector3& at, bool toward_plus_x) {
        const float s = toward_plus_x ? 1.0f : -1.0f;
        pose = Matrix4x3{{0, 0, s}, {0, 1, 0}, {-s, 0, 0}, at};
        Matrix4x3 view;
        matrix4x3_inverse(pose, view);
        frustum.set_perspective(90, 70, 0.1f, 500);
        frustum.set_view(view, pose);
        sphere.set_center(at, CameraPvsWalk::kViewSphereRadius);
    }
    // Points into this Eye, so the view must not be used after the Eye is gone. A temporary passed
    // to walk lives until that call returns.
    PvsWalkView view() const { return PvsWalkView{pose, &frustum}; }

    Matrix4x3 pose;
    IntersectionFrustum frustum;
    IntersectionSphere sphere;
};

// Rooms along x, each 10 wide, 10 high and 40 deep: room i spans x from
// 10 i - 5 to 10 i + 5.
class CameraVisibilityTest : public ::testing::Test {
protected:
    // The index also decides the place, so rooms must be added in order along x. Each room is a
    // single box that touches its neighbours at x = 10 i + 5.
    int32_t add_room() {
        const auto index = static_cast<int32_t>(sets.areas.size());
        sets.areas.push_back(std::make_unique<PvsArea>(&sets));
        sets.areas.back()->volumes = {box_at({10.0f * index, 0, 0}, {5, 5, 20})};
        return index;
    }
    // A doorless portal between two rooms, its box as given.
    int32_t add_portal(int32_t from, int32_t to, const Vector3& at, const Vector3& half) {
        // The rooms must exist first, because the portal's index is entered in the list of both.
        // Despite its name, linked_areas receives portal indices here. A negative area is skipped,
        // which allows a portal with only one room.
        const auto index = static_cast<int32_t>(sets.portals.size());
        sets.portals.push_back(std::make_unique<PvsPortal>(&sets));
        PvsPortal& portal = *sets.portals.back();
        portal.box = box_at(at, half);
        portal.pairs[0].value = from;
        portal.pairs[1].value = to;
        for (int32_t area : {from, to})
            if (area >= 0) sets.areas[static_cast<size_t>(area)]->linked_areas.push_back(index);
        return index;
    }
    // Uses the same walker every time, so areas remembered from one call are still there in the
    // next.
    void walk(const Eye& eye) { camera_walk.update(sets, eye.view(), eye.sphere); }
    std::vector<uint8_t> seen_areas() const { return camera_walk.published.visible_areas; }

    PvsSystem sets;
    CameraPvsWalk camera_walk;
};

TEST_F(CameraVisibilityTest, FacingTheDoorwaySeesBothRoomsAndFacingAwayOnlyItsOwn) {
    add_room();
    add_room();
    add_portal(0, 1, {5, 0, 0}, {0.1f, 2, 1});
    // The expected areas hold one byte per room, in room order. One walker runs through all the
    // cases, so a room seen in one case must be cleared again in the next: facing away after
    // facing the doorway expects {1, 0}.
    struct Case {
        const char* what;
        Vector3 at;
        bool toward_plus_x;
        std::vector<uint8_t> areas;
        uint8_t doorway;
    } const cases[] = {
        {"in the first room, facing the doorway", {0, 0, 0}, true, {1, 1}, 1},
        {"in the first room, facing away", {0, 0, 0}, false, {1, 0}, 0},
        {"in the second room, facing the doorway", {12, 0, 0}, false, {1, 1}, 1},
        {"in the second room, facing away", {12, 0, 0}, true, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        walk(Eye(c.at, c.toward_plus_x));
        EXPECT_EQ(seen_areas(), c.areas) << c.what;
        EXPECT_EQ(camera_walk.portal_entries[0].visible, c.doorway) << c.what;
        EXPECT_FALSE(camera_walk.published.outside_areas) << c.what;
        // The update also hangs its result into the scene as a pointer to the walker's own member,
        // so the walker has to outlive that use.
        EXPECT_EQ(sets.camera_walk, &camera_walk.published) << c.what;
    }
}

// Three rooms in a row; the camera in the first looks through a 2 x 2
// doorway, which at the far wall (x = 15) lets it see z from -3 to 3.
TEST_F(CameraVisibilityTest, APortalOutsideTheViewThroughTheDoorwayIsNotEntered) {
    // The far portal at z = 2 with half width 1 spans 1 to 3 and fits the view; at z = 8 it starts
    // at 7 and does not. The edge-on one reaches from x = 14 to 16, where the view ends at 2.8 to
    // 3.2, short of its near side at 3.45.
    struct Case {
        const char* what;
        Vector3 far_at, far_half;
        std::vector<int32_t> doorway_hides_areas, doorway_hides_portals;
        std::vector<uint8_t> areas;
    } const cases[] = {
        {"in the view", {15, 0, 2}, {0.1f, 1, 1}, {}, {}, {1, 1, 1}},
        {"beside the view", {15, 0, 8}, {0.1f, 1, 1}, {}, {}, {1, 1, 0}},
        {"edge-on beyond the view's edge", {15, 0, 3.5f}, {1, 1, 0.05f}, {}, {}, {1, 1, 0}},
        {"in the view, its room hidden from the doorway", {15, 0, 2}, {0.1f, 1, 1}, {2}, {}, {1, 1, 0}},
        {"in the view, hidden from the doorway", {15, 0, 2}, {0.1f, 1, 1}, {}, {1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        // Empties the scene so the indices start at 0 again; the lists below and the expected
        // bytes rely on them.
        sets.areas.clear();
        sets.portals.clear();
        for (int i = 0; i < 3; ++i) add_room();
        add_portal(0, 1, {5, 0, 0}, {0.1f, 1, 1});
        add_portal(1, 2, c.far_at, c.far_half);
        // The lists of the first doorway hold what cannot be seen from it, areas in one and
        // portals in the other. Either entry is enough to close off the third room, even with the
        // far portal in plain view.
        sets.portals[0]->first_list = c.doorway_hides_areas;
        sets.portals[0]->second_list = c.doorway_hides_portals;
        walk(Eye({0, 0, 0}, true));
        EXPECT_EQ(seen_areas(), c.areas) << c.what;
        // The third room has no other way in, so its byte is also the expected state of the far
        // portal.
        EXPECT_EQ(camera_walk.portal_entries[1].visible, c.areas[2]) << c.what;
    }
}

TEST_F(CameraVisibilityTest, APortalSeenThroughTwoDoorwaysRecordsBoth) {
    for (int i = 0; i < 3; ++i) add_room();
    // The doorways cover z from 0.2 to 1.8 and from -1.8 to -0.2. Seen from the origin they widen
    // threefold at x = 15, to 0.6 to 5.4 and its mirror image, so each shows part of the far
    // portal, which spans -3 to 3.
    add_portal(0, 1, {5, 0, 1}, {0.1f, 1, 0.8f});
    add_portal(0, 1, {5, 0, -1}, {0.1f, 1, 0.8f});
    add_portal(1, 2, {15, 0, 0}, {0.1f, 1, 3});
    walk(Eye({0, 0, 0}, true));
    EXPECT_EQ(seen_areas(), (std::vector<uint8_t>{1, 1, 1}));
    // Holds indices of portals, not rooms. Both ways in must be kept, not just the first one
    // found.
    EXPECT_EQ(camera_walk.portal_entries[2].reached_from, (std::vector<int32_t>{0, 1}));
}

TEST_F(CameraVisibilityTest, TwoPortalsLeadingToEachOtherAreWalkedOncePerPath) {
    add_room();
    add_room();
    // The same opening twice: through either the other is in view.
    add_portal(0, 1, {5, 0, 0}, {0.1f, 2, 3});
    add_portal(1, 0, {5, 0, 0}, {0.1f, 2, 3});
    walk(Eye({0, 0, 0}, true));
    EXPECT_EQ(seen_areas(), (std::vector<uint8_t>{1, 1}));
    // Each portal names the other exactly once, so the walk neither goes round in circles nor
    // records the same step twice.
    EXPECT_EQ(camera_walk.portal_entries[0].reached_from, std::vector<int32_t>{1});
    EXPECT_EQ(camera_walk.portal_entries[1].reached_from, std::vector<int32_t>{0});
}

TEST_F(CameraVisibilityTest, BetweenAreasTheLastAreasHoldAndWithoutAnyEverythingIsSeen) {
    add_room();
    add_room();
    add_portal(0, 1, {5, 0, 0}, {0.1f, 2, 1});
    // Never in an area yet: everything is visible.
    walk(Eye({0, 50, 0}, true));
    EXPECT_TRUE(camera_walk.published.outside_areas);
    EXPECT_EQ(seen_areas(), (std::vector<uint8_t>{1, 1}));
    EXPECT_TRUE(camera_walk.current_areas.empty());

    // Gives the walker its last known area, room 1, which spans x from 5 to 15.
    walk(Eye({12, 0, 0}, true));
    // Stepped out of the rooms facing away from the doorway: still in the second room.
    walk(Eye({12, 50, 0}, true));
    EXPECT_FALSE(camera_walk.published.outside_areas);
    EXPECT_EQ(camera_walk.published.camera_areas, std::vector<int32_t>{1});
    EXPECT_EQ(seen_areas(), (std::vector<uint8_t>{0, 1}));
}

TEST_F(CameraVisibilityTest, ASceneWithoutAreasIsSeenWhole) {
    PvsObject record;
    record.parts.resize(2);
    // The part names area 0 although the scene has no areas at all.
    record.parts[1].areas = {0};
    sets.objects.push_back(std::make_unique<PvsObject>(record));
    walk(Eye({0, 0, 0}, true));
    EXPECT_TRUE(camera_walk.all_visible);
    EXPECT_TRUE(camera_walk.published.outside_areas);
    EXPECT_EQ(sets.objects[0]->parts[0].visible, 1);
}

// The opening in the x-y plane, 4 wide and 2 high, the camera 5 in front.
TEST(CameraVisibility, ThePortalPlanesBoundTheViewThroughTheOpening) {
    const IntersectionOBBox opening = box_at({0, 0, 0}, {2, 1, 0.1f});
    const Vector3 camera{0, 0, -5};
    const PvsPortalFrame frame = CameraPvsWalk::portal_frame(opening, camera);
    // The camera is on the negative z side, so the normal points away from it, into the space
    // behind the opening.
    EXPECT_FLOAT_EQ(frame.normal.z, 1.0f);
    std::vector<PvsClipPlane> planes;
    CameraPvsWalk::add_portal_planes(frame, camera, planes);
    // Four planes run through the camera and one edge each; the fifth is that of the opening
    // itself and keeps out what lies in front of it.
    ASSERT_EQ(planes.size(), 5u);
    // This plane holds the camera at z = -5 and the right edge at x = 2. Its inward normal is (-5,
    // 0, 2) divided by the root of 29, about (-0.928, 0, 0.371).
    EXPECT_NEAR(planes[1].normal.x, -0.928f, 1e-3f);
    EXPECT_NEAR(planes[1].normal.y, 0.0f, 1e-6f);
    EXPECT_NEAR(planes[1].normal.z, 0.371f, 1e-3f);
    EXPECT_FLOAT_EQ(planes[1].point.x, 2.0f);

    // At z = 5 the points are 10 from the camera, twice as far as the opening, so the visible half
    // width grows from 2 to 4 and the half height from 1 to 2. The cases sit just within and just
    // beyond those limits.
    struct Case {
        const char* what;
        Vector3 point;
        bool inside;
    } const cases[] = {
        {"straight through", {0, 0, 5}, true},          {"through a corner", {3.8f, 1.8f, 5}, true},
        {"beyond the right edge", {4.2f, 0, 5}, false}, {"beyond the top edge", {0, 2.2f, 5}, false},
        {"in front of the opening", {0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        bool inside = true;
        for (const PvsClipPlane& plane : planes) {
            const Vector3 d{c.point.x - plane.point.x, c.point.y - plane.point.y, c.point.z - plane.point.z};
            // A point has to be strictly on the positive side of every plane; one lying on a plane
            // counts as outside.
            inside = inside && plane.normal.x * d.x + plane.normal.y * d.y + plane.normal.z * d.z > 0;
        }
        EXPECT_EQ(inside, c.inside) << c.what;
    }
}

TEST(CameraVisibility, TheOpeningIsTheLargestFaceWithTiesToTheXyFace) {
    // Half sizes 0.1, 2 and 1 give the x face 2 x 1, larger than the other two at 0.1 x 1 and 0.1
    // x 2, so the normal is along x. In the cube all faces tie and z wins.
    struct Case {
        Vector3 half;
        Vector3 normal;
    } const cases[] = {
        {{0.1f, 2, 1}, {1, 0, 0}},
        {{2, 0.1f, 1}, {0, 1, 0}},
        {{2, 1, 0.1f}, {0, 0, 1}},
        {{1, 1, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The camera behind every face's negative side: each normal stays as the box has it.
        const PvsPortalFrame frame = CameraPvsWalk::portal_frame(box_at({0, 0, 0}, c.half), {-9, -9, -9});
        EXPECT_FLOAT_EQ(frame.normal.x, c.normal.x);
        EXPECT_FLOAT_EQ(frame.normal.y, c.normal.y);
        EXPECT_FLOAT_EQ(frame.normal.z, c.normal.z);
    }
}

class CameraVisibilitySaveTest : public CameraVisibilityTest {
protected:
    // Runs before each test, so every one starts from a finished walk in which portal 2 was
    // reached through both doorways.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) add_room();
        add_portal(0, 1, {5, 0, 1}, {0.1f, 1, 0.8f});
        add_portal(0, 1, {5, 0, -1}, {0.1f, 1, 0.8f});
        add_portal(1, 2, {15, 0, 0}, {0.1f, 1, 3});
        camera_walk.resize(sets);
        walk(Eye({0, 0, 0}, true));
    }
    // EXPECT rather than ASSERT, because the ASSERT macros can only be used in functions that
    // return nothing.
    std::string saved(const CameraPvsWalk& from) {
        MemoryStream stream;
        EXPECT_GT(from.save(stream), 0);
        return bytes_of(stream);
    }
    // Hands back the loader's answer: the number of bytes read on success, a negative value on
    // refusal.
    int32_t load(CameraPvsWalk& into, const std::string& bytes) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return into.load(stream);
    }
};

TEST_F(CameraVisibilitySaveTest, ASavedWalkLoadsAndSavesToTheSameBytes) {
    const std::string bytes = saved(camera_walk);
    CameraPvsWalk loaded;
    ASSERT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(loaded.sized);
    EXPECT_EQ(loaded.portal_entries[2].reached_from, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(loaded.current_areas, std::vector<int32_t>{0});
    // Saving again and comparing bytes also covers the saved fields not checked one by one above.
    EXPECT_EQ(saved(loaded), bytes);
}

TEST_F(CameraVisibilitySaveTest, DamagedCountsAreRefusedAndLeaveTheWalkAsItWas) {
    const std::string good = saved(camera_walk);
    // Flags, then the area count; the first area entry's list count follows its flag.
    const size_t area_count_at = 2;
    // Two flag bytes, four bytes of area count and the entry's own flag byte put the first list
    // count at offset 7.
    const size_t first_list_at = 2 + 4 + 1;
    // Works on a copy, so each case carries just one damaged count and the good bytes stay intact
    // for the next.
    auto with_count = [&](size_t at, int32_t count) {
        std::string bytes = good;
        bytes.replace(at, 4, reinterpret_cast<const char*>(&count), 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"negative area count", with_count(area_count_at, -1)},
        {"area count beyond the data", with_count(area_count_at, 1 << 28)},
        {"negative list count", with_count(first_list_at, -5)},
        {"list count beyond the data", with_count(first_list_at, 1 << 20)},
        {"cut short", good.substr(0, good.size() - 2)},
    };
    CameraPvsWalk target;
    // Seven entries fit no saved walk here, so they show whether a refused load touched the
    // target. It is shared by all cases and must come through each unchanged.
    target.area_entries.resize(7);
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_LT(load(target, c.bytes), 0) << c.what;
        EXPECT_EQ(target.area_entries.size(), 7u) << c.what;
        EXPECT_FALSE(target.sized) << c.what;
        EXPECT_FALSE(log.texts().empty()) << c.what;
    }
}

TEST_F(CameraVisibilitySaveTest, AWalkLoadedFromAnotherSceneIsFittedBeforeItWalks) {
    CameraPvsWalk other;
    other.area_entries.resize(1);
    other.portal_entries.resize(1);
    // Area 7 does not exist in the scene of three rooms, so the loaded walk carries an index
    // beyond its areas as well as lists that are too short.
    other.current_areas = {7};
    // Set by hand because this walker was never resized for a scene. The load must still not make
    // the next walk trust the sizes it brought along.
    other.sized = true;
    ASSERT_GT(load(camera_walk, saved(other)), 0);

    walk(Eye({0, 0, 0}, true));
    EXPECT_EQ(camera_walk.area_entries.size(), 3u);
    EXPECT_EQ(camera_walk.portal_entries.size(), 3u);
    EXPECT_EQ(seen_areas(), (std::vector<uint8_t>{1, 1, 1}));
    // After fitting, the result is the same as for a walker that never loaded anything.
    EXPECT_EQ(camera_walk.portal_entries[2].reached_from, (std::vector<int32_t>{0, 1}));
}

}  // namespace
