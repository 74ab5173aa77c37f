/*
 * Checks the action items a model makes from its resource's action zones: syncing, screen outline,
 * reach, availability, suspending, saving and projection. The tests run on one model whose record
 * holds hand-made zones; set_zones writes the zones, then place_model syncs the items from them,
 * enables them and places them. The camera, the ray and the collision volume come from
 * FakeActionServices, which the fixture installs for the length of a test. Tests change the ray
 * result, the camera or the settings between calls, so the order of those steps decides what is
 * tested.
 */
#include "core/model/model_action_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace {

constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

Matrix4x3 at(float x, float y, float z) {
    Matrix4x3 pose = kIdentity;
    pose.position = {x, y, z};
    return pose;
}

// A camera at the origin looking along -z with a 90 degree view (scales 1),
// near 0.1 and far 100; the ray hits at `hit` (nothing when negative).
class FakeActionServices : public ModelActionServices {
public:
    FakeActionServices() {
        // Points are row vectors: w becomes -z, and depth runs from 0 at the near distance to 1 at
        // the far one. At z = -100 the sum is (-100 * 100 + 10) / -99.9 = 100, and divided by w =
        // 100 that gives 1.
        const float near_distance = 0.1f, far_distance = 100.0f;
        camera.projection.m[0][0] = 1.0f;
        camera.projection.m[1][1] = 1.0f;
        camera.projection.m[2][2] = far_distance / (near_distance - far_distance);
        camera.projection.m[2][3] = -1.0f;
        camera.projection.m[3][2] = near_distance * far_distance / (near_distance - far_distance);
        camera.action_distance = 1.8f;
    }
    bool current_camera(Scene&, ActionCamera& out) override {
        if (!has_camera) return false;
        out = camera;
        return true;
    }
    float raycast(const Vector3&, const Vector3&, float length, uint32_t mask) override {
        masks.push_back(mask);
        // A hit past the ray's end is answered like no hit, with the full length, so a free path
        // reads as a distance equal to the length.
        return hit < 0.0f || hit > length ? length : hit;
    }
    void test_aim_target(Scene&, Model&, int32_t item) override {
        calls.push_back("aim " + std::to_string(item));
    }
    void place_collision_volume(Scene&, float reach) override {
        calls.push_back("place " + std::to_string(reach));
    }
    void refresh_collision_volume(Scene&) override { calls.push_back("refresh"); }

    bool has_camera = true;
    ActionCamera camera;
    float hit = -1.0f;
    std::vector<uint32_t> masks;
    std::vector<std::string> calls;
};

// Restores the configured action settings.
class ScopedActionSettings {
public:
    // The settings are shared by the whole process and tests write to them directly, so the copy
    // taken here must go back however a test ends.
    ScopedActionSettings() : saved_(model_settings().action) {}
    ~ScopedActionSettings() { model_settings().action = saved_; }

private:
    ModelActionSettings saved_;
};

// A model record whose data holds the action zones the test gives (boxes of
// half size 0.5 round their spot at the zone's origin), and a model of it in
// view.
class ModelActionItemsTest : public ::testing::Test {
protected:
    void SetUp() override { set_zones({"lid"}); }

    void set_zones(const std::vector<std::string>& names) {
        // The data is built once and then belongs to the record; the raw pointer stays good
        // because later calls only resize the zones inside it.
        if (!data) {
            auto built = std::make_unique<X4ModelDefault>();
            data = built.get();
            record.entry.data = std::move(built);
            record.entry.flags = kResourceHeaderLoaded;
        }
        // A failed assertion leaves this helper only; the calling test runs on.
        ASSERT_TRUE(data->action_zones.resize_exact(static_cast<int32_t>(names.size())));
        for (size_t i = 0; i < names.size(); ++i) {
            X4ActionZone& zone = data->action_zones[static_cast<int32_t>(i)];
            zone.name.assign(names[i].c_str());
            zone.action2parent = kIdentity;
            zone.size = {0.5f, 0.5f, 0.5f};
            zone.spot2action = {0, 0, 0};
        }
    }

    // The model at the position, its items synced and all enabled.
    void place_model(const Vector3& position) {
        model.world_matrix = at(position.x, position.y, position.z);
        model.flags |= Model::kInView;
        // The sync comes first because it makes the items that the next two steps enable and
        // place. It keeps the ranges while the count is unchanged, so a range set in one table
        // case is still there in the next.
        ASSERT_TRUE(items().sync());
        for (ModelActionItem& item : items().items) item.flags |= ModelActionItem::kEnabled;
        for (int32_t i = 0; i < items().count(); ++i) ASSERT_TRUE(items().place(i));
    }

    ModelActionItems& items() { return model.action_items; }

    std::vector<uint32_t> enabled_bits() {
        std::vector<uint32_t> out;
        // Keeps the two low bits, which hold the enabled state and what a suspend remembers of it.
        for (const ModelActionItem& item : items().items) out.push_back(item.flags & 0x3);
        return out;
    }

    LogCapture log;
    ScopedActionSettings settings;
    FakeActionServices services;
    // Members are destroyed in reverse order, so the model goes first, while the scene, the
    // record, the registry and the installed services still exist.
    ScopedInstance<ModelActionServices> installed_{&services};
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    X4ModelDefault* data = nullptr;
    Scene scene{"room"};
    Model model{record, scene, "crate_1"};
};

TEST_F(ModelActionItemsTest, SyncResetsRangesOnlyWhenTheActionCountChanges) {
    // Set before the sync, so finding 2.5 in the items shows that their ranges start from the
    // configured settings.
    model_settings().action.ranges[ModelActionItemData_max_range_3d] = 2.5f;
    set_zones({"lid", "lock"});
    ASSERT_TRUE(items().sync());
    ASSERT_EQ(items().count(), 2);
    EXPECT_STREQ(items().items[1].name.c_str(), "lock");
    EXPECT_EQ(items().items[1].ranges[ModelActionItemData_max_range_3d], 2.5f);
    EXPECT_EQ(items().items[1].ranges[ModelActionItemData_min_size_2d], 32.0f);
    EXPECT_EQ(model.action_name(1), std::string("lock"));
    EXPECT_EQ(model.action_name(2), nullptr);

    // Same count: the ranges stay, the names follow the resource.
    items().items[0].ranges[ModelActionItemData_max_range_3d] = 7.0f;
    data->action_zones[0].name.assign("hinge");
    ASSERT_TRUE(items().sync());
    EXPECT_EQ(items().items[0].ranges[ModelActionItemData_max_range_3d], 7.0f);
    EXPECT_STREQ(items().items[0].name.c_str(), "hinge");

    // A changed count gives every item the defaults again.
    set_zones({"lid", "lock", "key"});
    ASSERT_TRUE(items().sync());
    EXPECT_EQ(items().items[0].ranges[ModelActionItemData_max_range_3d], 2.5f);
    // Items start with no flags, so an item is disabled until something enables it.
    EXPECT_EQ(items().items[2].flags, 0u);
}

// The ray's distance is compared with the item's: at 10 away, a hit at 9.5 is 0.5 short and
// passes, while 9.49 is 0.51 short and hides the item.
TEST_F(ModelActionItemsTest, OcclusionLetsAnItemLieHalfAUnitBehindTheHit) {
    struct Case {
        const char* what;
        float hit;
        bool passes;
    };
    // The item is 10 straight ahead.
    const std::vector<Case> cases = {
        {"nothing hit", -1.0f, true},
        {"hit 0.5 before", 9.5f, true},
        {"hit 0.51 before", 9.49f, false},
        {"hit halfway", 5.0f, false},
    };
    place_model({0, 0, -10});
    for (const Case& c : cases) {
        services.hit = c.hit;
        std::vector<Vector3> points;
        EXPECT_EQ(items().screen_outline(0, points), c.passes) << c.what;
        if (c.passes) {
            // Fewer than three points would enclose no area on the screen.
            EXPECT_GT(points.size(), 2u) << c.what;
        }
    }
    EXPECT_EQ(services.masks.back(), ModelActionItems::kRayMask);
    // The mask is picked on each call from the current setting, so changing it between two
    // outlines changes the ray that follows.
    model_settings().action.ray_invisible = true;
    std::vector<Vector3> points;
    items().screen_outline(0, points);
    EXPECT_EQ(services.masks.back(), ModelActionItems::kRayMaskInvisible);
}

TEST_F(ModelActionItemsTest, OutlineNeedsAViewableItemOnScreen) {
    struct Case {
        const char* what;
        Vector3 position;
        float max_2d;
        float min_2d;
        bool in_view;
        bool has_camera;
        bool passes;
    };
    // With scales of 1 the left edge of the view at depth 10 is x = -10. The box at -10.2 reaches
    // from -10.7 to -9.7, so its centre is off the screen but its far right corners are still on
    // it. A 2D range of 0 sets no limit: the item at distance 10 passes with both at 0.
    const std::vector<Case> cases = {
        {"ahead", {0, 0, -10}, 0, 0, true, true, true},
        {"behind", {0, 0, 10}, 0, 0, true, true, false},
        {"wholly left of the screen", {-100, 0, -10}, 0, 0, true, true, false},
        {"wholly below the screen", {0, -100, -10}, 0, 0, true, true, false},
        {"partly on screen", {-10.2f, 0, -10}, 0, 0, true, true, true},
        {"beyond the 2D maximum", {0, 0, -10}, 9.0f, 0, true, true, false},
        {"within the 2D maximum", {0, 0, -10}, 11.0f, 0, true, true, true},
        {"nearer than the 2D minimum", {0, 0, -10}, 0, 11.0f, true, true, false},
        {"not in view this frame", {0, 0, -10}, 0, 0, false, true, false},
        {"no camera", {0, 0, -10}, 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        place_model(c.position);
        // place_model sets the flag again for the next case, so clearing it here does not carry
        // over.
        if (!c.in_view) model.flags &= ~Model::kInView;
        services.has_camera = c.has_camera;
        // Both ranges are written for every case, because the sync in place_model keeps whatever
        // the last case left.
        items().items[0].ranges[ModelActionItemData_max_range_2d] = c.max_2d;
        items().items[0].ranges[ModelActionItemData_min_range_2d] = c.min_2d;
        std::vector<Vector3> points;
        EXPECT_EQ(items().screen_outline(0, points), c.passes) << c.what;
    }
}

TEST_F(ModelActionItemsTest, PruningKeepsOnlyTheHullOfTheOutline) {
    // A small box far ahead: its corners fall inside the 32-pixel square.
    place_model({0, 0, -90});
    std::vector<Vector3> points;
    ASSERT_TRUE(items().screen_outline(0, points));
    // The nearest corners project only 0.5 / 89.5 * 512, about 3 pixels, from the centre. The
    // square of the least 2D size, 16 pixels to each side of (512, 384), encloses them all, so its
    // four corners are the whole hull.
    ASSERT_EQ(points.size(), 4u);
    for (const Vector3& point : points) {
        EXPECT_NEAR(std::fabs(point.x - 512.0f), 16.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(point.y - 384.0f), 16.0f, 1e-3f);
    }
}

TEST_F(ModelActionItemsTest, UpdateOffersItemsWithinReachOrUnderTheCursor) {
    struct Case {
        const char* what;
        Vector3 position;
        bool cursor;
        Vector3 cursor_point;
        std::vector<std::string> calls;
    };
    // The action distance is 1.8, so the item at 1.2 is in reach and gets its collision volume
    // placed before the aim test and refreshed after it. At 10 it is out of reach, and only a
    // cursor inside its outline gets it offered, without the volume calls. The cursor at (515,
    // 386) is 3 and 2 pixels from the centre of that outline.
    const std::vector<Case> cases = {
        {"within reach", {0, 0, -1.2f}, false, {}, {"place 1.000000", "aim 0", "refresh"}},
        {"out of reach", {0, 0, -10}, false, {}, {}},
        {"cursor on it", {0, 0, -10}, true, {515, 386, 0}, {"aim 0"}},
        {"cursor beside it", {0, 0, -10}, true, {100, 100, 0}, {}},
    };
    for (const Case& c : cases) {
        place_model(c.position);
        services.calls.clear();
        services.camera.has_cursor = c.cursor;
        services.camera.cursor = c.cursor_point;
        items().update();
        EXPECT_EQ(services.calls, c.calls) << c.what;
    }
    // A disabled item is not offered.
    place_model({0, 0, -1.2f});
    items().items[0].flags = 0;
    services.calls.clear();
    // The last case left the cursor on. Without it the item is in reach at 1.2, so only its
    // missing enabled flag can keep it from being offered.
    services.camera.has_cursor = false;
    items().update();
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(ModelActionItemsTest, AvailabilityTestsASphereAgainstTheView) {
    struct Case {
        const char* what;
        Vector3 position;
        bool mode;
        bool available;
    };
    // The right side plane of the view passes through x = 10 at depth 10.
    const std::vector<Case> cases = {
        {"centre, inside", {0, 0, -10}, false, true},
        {"centre, touching", {0, 0, -10}, true, true},
        {"near the edge, inside", {9.95f, 0, -10}, false, false},
        {"near the edge, touching", {9.95f, 0, -10}, true, true},
        {"past the edge, touching", {10.2f, 0, -10}, true, false},
        {"beyond the far distance", {0, 0, -100.5f}, true, false},
    };
    for (const Case& c : cases) {
        place_model(c.position);
        EXPECT_EQ(items().is_available(0, c.mode), c.available) << c.what;
    }
    services.has_camera = false;
    EXPECT_FALSE(items().is_available(0, true));
}

TEST_F(ModelActionItemsTest, SuspendThenResumeRestoresExactlyTheEnabledItems) {
    set_zones({"a", "b", "c"});
    place_model({0, 0, -10});
    // One item is disabled beforehand, to show that resume does not enable everything it finds.
    items().items[1].flags = 0;
    const std::vector<uint32_t> before = enabled_bits();

    // Resume without suspend changes nothing.
    items().resume();
    EXPECT_EQ(enabled_bits(), before);

    items().suspend();
    // The 2 left in the first and third items is what resume restores them from; the second was
    // disabled and has nothing to remember.
    EXPECT_EQ(enabled_bits(), (std::vector<uint32_t>{2, 0, 2}));
    items().resume();
    EXPECT_EQ(enabled_bits(), before);
}

// The model's update suspends every frame it is hidden and resumes every frame it is shown.
TEST_F(ModelActionItemsTest, SuspendingFrameAfterFrameKeepsTheItemsAndAResumedDisableHolds) {
    set_zones({"a", "b"});
    place_model({0, 0, -10});
    const std::vector<uint32_t> before = enabled_bits();
    items().suspend();
    // The second suspend finds the items already disabled and must not take that for their state,
    // or the resume below would leave them off.
    items().suspend();
    items().resume();
    EXPECT_EQ(enabled_bits(), before);

    // Disabled after the resume. The next resume must leave it so, which works because the first
    // one used up the remembered bit.
    items().items[0].flags &= ~ModelActionItem::kEnabled;
    items().resume();
    EXPECT_EQ(enabled_bits()[0], 0u);
}

TEST_F(ModelActionItemsTest, SavedItemsLoadAndSaveAgainByteForByte) {
    set_zones({"a", "b"});
    place_model({0, 0, -10});
    items().items[0].ranges[ModelActionItemData_min_range_3d] = 0.25f;
    items().items[1].flags = ModelActionItem::kWasEnabled;
    MemoryStream first;
    // The record is a 4-byte count followed by 24 bytes for each item: 4 of flags and five 4-byte
    // ranges. The names are not in it; a sync takes them from the resource.
    ASSERT_EQ(items().save(first), 4 + 2 * 24);

    ModelActionItems other(model);
    // Saving leaves the stream at its end, so it has to be rewound before it is read.
    first.set_position(0);
    ASSERT_EQ(other.load(first), 4 + 2 * 24);
    MemoryStream second;
    ASSERT_EQ(other.save(second), 4 + 2 * 24);
    EXPECT_EQ(bytes_of(first), bytes_of(second));

    // A shorter record keeps the first items and drops the rest.
    MemoryStream one;
    write_value(one, uint32_t{1});
    write_value(one, uint32_t{ModelActionItem::kEnabled});
    for (int32_t r = 0; r < kModelActionRangeCount; ++r) write_value(one, 3.0f);
    one.set_position(0);
    ASSERT_EQ(other.load(one), 28);
    ASSERT_EQ(other.count(), 1);
    EXPECT_EQ(other.items[0].ranges[ModelActionItemData_min_size_2d], 3.0f);
}

TEST_F(ModelActionItemsTest, LoadRefusesACountTheRecordCannotHold) {
    struct Case {
        const char* what;
        uint32_t count;
        int32_t item_bytes;
    };
    // The count has to be checked against the bytes that remain before room is made for it. In
    // signed 32-bit arithmetic 0xffffffff times 24 wraps to -24, which a plain size check would
    // let through. Two items need 48 bytes where 24 follow, and one needs 24 where 10 follow.
    const std::vector<Case> cases = {
        {"huge count", 0xffffffffu, 24},
        {"one item short", 2, 24},
        {"item cut short", 1, 10},
    };
    set_zones({"a"});
    place_model({0, 0, -10});
    for (const Case& c : cases) {
        MemoryStream bytes;
        write_value(bytes, c.count);
        for (int32_t i = 0; i < c.item_bytes; ++i) write_value(bytes, uint8_t{0});
        bytes.set_position(0);
        EXPECT_LT(items().load(bytes), 0) << c.what;
        // A refused load leaves the one item made by place_model in place.
        EXPECT_EQ(items().count(), 1) << c.what;
        EXPECT_TRUE(
            log.contains("Action item count [" + std::to_string(c.count) + "] is more than the record holds"))
            << c.what;
    }
}

TEST_F(ModelActionItemsTest, ProjectionRefusesIndicesOutsideTheItems) {
    float x = -1, y = -1;
    // No items yet: the model's name is logged.
    EXPECT_FALSE(model.project_object_to_screen(0, x, y));
    EXPECT_TRUE(log.contains("Model name: [crate_1]"));
    EXPECT_EQ(x, -1);

    place_model({1, 2, -10});
    // With one item the only valid index is 0; these are its nearest neighbours on both sides.
    for (int32_t index : {-1, 1}) {
        EXPECT_FALSE(model.project_object_to_screen(index, x, y)) << index;
        EXPECT_EQ(x, -1) << index;
    }
    ASSERT_TRUE(model.project_object_to_screen(0, x, y));
    // At depth 10 the position (1, 2) becomes 0.1 and 0.2 of the half screen, so x is 512 + 51.2 =
    // 563.2. Screen y grows downwards, so y is 384 - 76.8 = 307.2.
    EXPECT_NEAR(x, 512.0f + 512.0f * 0.1f, 1e-3f);
    EXPECT_NEAR(y, 384.0f - 384.0f * 0.2f, 1e-3f);

    services.has_camera = false;
    // Without a camera the call still succeeds, but hands back the item's world x and y
    // unprojected.
    ASSERT_TRUE(model.project_object_to_screen(0, x, y));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
}

}  // namespace
