#include "core/scene/shadow_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "support/byte_writer.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/render_core_fixture.h"
#include "support/render_device_fixture.h"
#include "support/stream_bytes.h"
#include "support/texture_doubles.h"

namespace shadow_manager_test {

namespace {

// Casters by handle: whether they take part, where they are and their boxes;
// the split passes it was asked for.
class FakeCasterSource : public ShadowCasterSource {
public:
    struct Caster {
        bool enabled = true;
        ShadowCasterState state;
        std::vector<std::vector<Vector3>> boxes;
    };
    struct SplitCall {
        int32_t split;
        TextureRef* target;
    };

    bool caster_state(int32_t handle, ShadowCasterState& out) override {
        auto found = casters.find(handle);
        if (found == casters.end() || !found->second.enabled) return false;
        out = found->second.state;
        return true;
    }
    void visit_caster_boxes(int32_t handle, ShadowBoxVisitor& visitor) override {
        auto found = casters.find(handle);
        if (found == casters.end()) return;
        for (const std::vector<Vector3>& box : found->second.boxes) {
            Vector3 corners[8];
            for (int32_t i = 0; i < 8; ++i) corners[i] = box[i];
            visitor.box(corners);
        }
    }
    bool render_split(Scene& scene, TextureRef& target, int32_t split) override {
        EXPECT_EQ(RenderCore::instance()->shadow_frame().current_split, split);
        calls.push_back({split, &target});
        return calls.size() != static_cast<size_t>(refuse_call);
    }

    std::map<int32_t, Caster> casters;
    std::vector<SplitCall> calls;
    int32_t refuse_call = -1;  // 1-based index of the split pass that cannot start
};

// The eight corners of the axis box between two points.
std::vector<Vector3> box_between(const Vector3& a, const Vector3& b) {
    std::vector<Vector3> corners;
    for (int32_t i = 0; i < 8; ++i)
        corners.push_back({(i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z});
    return corners;
}

class ShadowManagerTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        device = make_device();
        render_settings().shadow_splits = ShadowSplitSettings();
        scene_settings().shadow = ShadowSettings();
        // A camera at the origin looking along +z with a 90 degree view.
        cameras.camera.pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
        cameras.mode = kCameraModeObserver;
        // The light shines straight down; its second axis runs along +z.
        light.world = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}};
    }
    void TearDown() override {
        for (int32_t k = 0; k < ShadowFrame::kSplitCount; ++k)
            render.texture_set()[RenderTextureSet::kShadowSplitFirst + k].handler = nullptr;
        // The settings are the process's: the next test finds the defaults.
        render_settings().shadow_splits = ShadowSplitSettings();
        scene_settings().shadow = ShadowSettings();
        GfxDeviceTest::TearDown();
    }

    // Gives split target k a handler with a texture.
    void give_split_texture(int32_t k) {
        auto handler = std::make_unique<FakeTextureHandler>("procshadow", device.get());
        ASSERT_TRUE(handler->allocate());
        render.texture_set()[RenderTextureSet::kShadowSplitFirst + k].handler = handler.get();
        handlers.push_back(std::move(handler));
    }

    ShadowManager& shadows() { return *scene.shadow_manager; }
    ShadowFrame& frame() { return render.shadow_frame(); }

    // Whether a box of the casters' bounds holds the world point across the light.
    bool bounds_hold(const Vector3& p) {
        const Matrix4x3& m = frame().world_to_light;
        const float x = p.x * m.x_axis.x + p.y * m.y_axis.x + p.z * m.z_axis.x + m.position.x;
        const float y = p.x * m.x_axis.y + p.y * m.y_axis.y + p.z * m.z_axis.y + m.position.y;
        const ShadowCasterBounds& bounds = frame().bounds;
        int32_t held = 0;
        for (int32_t i = 0; i < bounds.count; ++i) {
            const ShadowLightBox& b = bounds.boxes[i];
            if (x >= b.least_x && x <= b.most_x && y >= b.least_y && y <= b.most_y) ++held;
        }
        return held > 0;
    }

    // The shadow light set, and a 90 degree perspective along +z from the
    // origin, near 0.5, far 100.
    void look_along_z() {
        shadows().set_light(&light);
        render_settings().shadow_splits.cutscene = {0.1f, 0.3f, 0.6f, 0.5f, 50.0f};
        const float n = 0.5f, f = 100.0f;
        const Matrix4 projection = {
            {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}}};
        cameras.camera.projection_matrix = projection;
        cameras.camera.view_projection_matrix = projection;
    }

    platform::GfxRef<platform::GfxDevice> device;
    std::vector<std::unique_ptr<FakeTextureHandler>> handlers;
    RenderCore render;
    ScopedInstance<RenderCore> installed_render{&render};
    TestCameraSource cameras;
    ScopedInstance<RenderCameraSource> installed_cameras{&cameras};
    FakeCasterSource source;
    ScopedInstance<ShadowCasterSource> installed_source{&source};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    Scene scene{"room"};
    Light light{nullptr, &scene, "shadow_sun"};
};

TEST_F(ShadowManagerTest, ReceiversRefuseTwinsAndLeaveByTheLastTakingTheirPlace) {
    LogCapture log;
    for (int32_t handle : {11, 12, 13}) ASSERT_TRUE(shadows().add_receiver(handle));
    EXPECT_FALSE(shadows().add_receiver(12));
    EXPECT_TRUE(
        log.contains("Shadow: Can't add shadow receiver object [null] to scene [room]: Already registered"));

    EXPECT_TRUE(shadows().remove_receiver(11));
    EXPECT_EQ(std::vector<int32_t>(shadows().receivers.begin(), shadows().receivers.end()),
              (std::vector<int32_t>{13, 12}));
    EXPECT_FALSE(shadows().remove_receiver(0x2A));
    EXPECT_TRUE(log.contains("Can't delete shadow receive [0000002A]"));

    ASSERT_TRUE(shadows().add_caster(5));
    ASSERT_TRUE(shadows().slots.append(ShadowSlot{}));
    shadows().clear();
    EXPECT_EQ(shadows().receivers.count(), 0);
    EXPECT_EQ(shadows().casters.count(), 0);
    EXPECT_EQ(shadows().slots.count(), 0);
}

// Handles that differ only above the object index name one object: a second
// caster for it is refused, so a saved list reads back in its written order.
TEST_F(ShadowManagerTest, CastersSharingAnObjectIndexAreRefusedAndTheListSavesAndLoadsAsItWas) {
    LogCapture log;
    ASSERT_TRUE(shadows().add_caster(0x00000007));
    ASSERT_TRUE(shadows().add_caster(0x00000005));

    EXPECT_FALSE(shadows().add_caster(0x01000007));

    EXPECT_TRUE(
        log.contains("Shadow: Can't add shadow caster object [null] to scene [room]: Already registered"));
    ASSERT_EQ(shadows().casters.count(), 2);
    EXPECT_EQ(shadows().find_caster(0x01000007), -1);
    MemoryStream first;
    ASSERT_GT(shadows().save(first), 0);
    const std::string written = bytes_of(first);
    MemoryStream reading;
    reading.wrap(written.data(), static_cast<int32_t>(written.size()));
    ASSERT_EQ(shadows().load(reading), static_cast<int32_t>(written.size()));
    MemoryStream second;
    ASSERT_GT(shadows().save(second), 0);
    EXPECT_EQ(bytes_of(second), written);

    // A record that lists two casters of one object is refused.
    const std::string twins = ByteWriter().u32(2).u32(0x00000007).u32(0).u32(0x01000007).u32(0).u32(0).str();
    MemoryStream damaged;
    damaged.wrap(twins.data(), static_cast<int32_t>(twins.size()));
    EXPECT_LT(shadows().load(damaged), 0);
}

TEST_F(ShadowManagerTest, SlotsGoNearestFirstAndSmallOrHiddenCastersWait) {
    give_split_texture(0);
    cameras.camera.pose.position = {0, 0, 0};
    struct Setup {
        int32_t handle;
        float distance;
        float diagonal_squared;
        bool enabled;
    };
    // Handles 2 and 3 stand at the same distance: the later one goes first.
    // Handle 5 is nearest but small (below both sizes), handle 4 is hidden.
    const Setup setups[] = {{1, 5.0f, 4.0f, true},  {2, 2.0f, 4.0f, true}, {3, 2.0f, 4.0f, true},
                            {4, 0.5f, 4.0f, false}, {5, 1.0f, 0.1f, true}, {6, 900.0f, 4.0f, true}};
    for (const Setup& s : setups) {
        ASSERT_TRUE(shadows().add_caster(s.handle));
        FakeCasterSource::Caster& caster = source.casters[s.handle];
        caster.enabled = s.enabled;
        caster.state.position = {s.distance, 0, 0};
        caster.state.diagonal_squared = s.diagonal_squared;
        ShadowItem item;
        item.slot = 7;
        item.x = 9;
        item.y = 9;
        ASSERT_TRUE(shadows().casters[shadows().find_caster(s.handle)].items.append(item));
    }
    // A 256 x 256 atlas: a split's 128 x 128 tile holds four 64-texel slots.
    handlers.back()->width = 256;
    handlers.back()->height = 256;
    auto item_of = [this](int32_t handle) {
        return shadows().casters[shadows().find_caster(handle)].items[0];
    };

    // Twice: the slots of one step are free again at the next.
    for (int32_t step = 0; step < 2; ++step) {
        shadows().assign_slots();
        EXPECT_EQ(item_of(3).slot, 0);
        EXPECT_EQ(item_of(3).x, 0);
        EXPECT_EQ(item_of(3).y, 0);
        EXPECT_EQ(item_of(2).slot, 1);
        EXPECT_EQ(item_of(2).x, 64);
        EXPECT_EQ(item_of(1).slot, 2);
        EXPECT_EQ(item_of(1).y, 64);
        EXPECT_EQ(item_of(1).region[3], 128);
        EXPECT_EQ(item_of(6).slot, 3);
        // No slot left for the small one.
        EXPECT_EQ(item_of(5).slot, -1);
        EXPECT_EQ(item_of(5).x, 0);
        // The hidden caster's item keeps what it had.
        EXPECT_EQ(item_of(4).slot, 7);
        EXPECT_EQ(item_of(4).x, 9);
        EXPECT_EQ(shadows().casters[shadows().find_caster(4)].enabled, 0);
    }

    // Without a size rule the small caster is the nearest.
    scene_settings().shadow.shadow_min_item_size2 = 0.0f;
    shadows().assign_slots();
    EXPECT_EQ(item_of(5).slot, 0);

    // Without the split texture nothing is handed out.
    render.texture_set()[RenderTextureSet::kShadowSplitFirst].handler = nullptr;
    source.casters[5].state.position = {1000, 0, 0};
    shadows().assign_slots();
    EXPECT_EQ(item_of(5).slot, 0);
}

TEST_F(ShadowManagerTest, SlotsTileTheTextureRowByRowInItemSquares) {
    struct Case {
        const char* what;
        int32_t width, height, item;
        int32_t count;
        // The last slot's bounds.
        int32_t last[4];
        const char* logged;
    };
    const Case cases[] = {
        {"defaults", 2048, 2048, 64, 1024, {1984, 1984, 2048, 2048}, nullptr},
        {"a wide texture keeps its last column", 200, 64, 64, 3, {128, 0, 192, 64}, nullptr},
        {"items grow to stay within the slot limit", 2048, 1024, 16, 2048, {2016, 992, 2048, 1024}, nullptr},
        {"an item larger than the texture shrinks", 100, 40, 64, 2, {40, 0, 80, 40}, nullptr},
        {"an item size below one",
         128,
         64,
         0,
         2,
         {64, 0, 128, 64},
         "Shadow: [shadow] shadow_texture_min_item 0 is not a size, 64 taken"},
        {"a texture without texels",
         0,
         64,
         64,
         0,
         {},
         "Shadow: Can't lay out shadow slots in a 0x64 texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        scene_settings().shadow.shadow_texture_min_item = c.item;
        EXPECT_EQ(shadows().lay_out_slots(c.width, c.height), c.count > 0);
        ASSERT_EQ(shadows().slots.count(), c.count);
        EXPECT_LE(shadows().slots.count(), ShadowManager::kMaxSlots);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        if (c.count == 0) continue;
        const ShadowSlot& first = shadows().slots[0];
        EXPECT_EQ(first.x, 0);
        EXPECT_EQ(first.y, 0);
        const ShadowSlot& last = shadows().slots[c.count - 1];
        EXPECT_EQ(last.x, c.last[0]);
        EXPECT_EQ(last.y, c.last[1]);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(last.region[i], c.last[i]) << i;
        // No two slots overlap: each starts where the one before it ends, or
        // on a new row.
        for (int32_t k = 1; k < c.count; ++k) {
            const ShadowSlot& a = shadows().slots[k - 1];
            const ShadowSlot& b = shadows().slots[k];
            EXPECT_TRUE((b.y == a.y && b.x == a.region[2]) || (b.x == 0 && b.y == a.region[3])) << k;
        }
    }
}

TEST_F(ShadowManagerTest, SlotsAreLaidOutAgainForANewTextureSizeAndAfterBeingEmptied) {
    // The slots tile a split's 64 x 64 tile of the atlas.
    give_split_texture(0);
    handlers.back()->width = 128;
    handlers.back()->height = 128;
    ASSERT_TRUE(shadows().add_caster(1));
    source.casters[1].state.diagonal_squared = 4.0f;
    ASSERT_TRUE(shadows().casters[0].items.append(ShadowItem{}));
    ASSERT_TRUE(shadows().casters[0].items.append(ShadowItem{}));

    shadows().assign_slots();
    EXPECT_EQ(shadows().slots.count(), 1);
    EXPECT_EQ(shadows().casters[0].items[0].slot, 0);
    EXPECT_EQ(shadows().casters[0].items[1].slot, -1);

    // The render target came back smaller after a failed creation, then larger.
    handlers.back()->width = 64;
    handlers.back()->height = 64;
    shadows().assign_slots();
    EXPECT_EQ(shadows().slots[0].region[2], 32);
    handlers.back()->width = 128;
    shadows().assign_slots();
    EXPECT_EQ(shadows().slots.count(), 2);
    EXPECT_EQ(shadows().casters[0].items[1].x, 32);

    // A scene pop empties the list; the next step fills it again.
    shadows().clear_slots();
    EXPECT_EQ(shadows().slots.count(), 0);
    shadows().assign_slots();
    EXPECT_EQ(shadows().slots.count(), 2);
}

TEST_F(ShadowManagerTest, SplitTextureSideIsTheLimitButNeverBelowTheSmallestTextureNorAboveTheLargest) {
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        int32_t limit;
        int32_t min_size;
        int32_t largest;
        int32_t side;
        const char* warned;
    };
    const Case cases[] = {
        {"the limit", 2048, 64, 4096, 2048, nullptr},
        {"never below the smallest texture", 16, 64, 4096, 64, nullptr},
        {"a limit that is not positive", 0, 64, 4096, ShadowManager::kDefaultTextureSide, nullptr},
        {"a negative one", -5, 4096, 8192, 4096, nullptr},
        {"the largest itself", 4096, 64, 4096, 4096, nullptr},
        {"above the largest", kHuge, 64, 4096, 4096,
         "Setting [shadow] shadow_texture_max_width = 2147483647 is outside its range 1..4096: 4096 is used"},
        {"a smallest texture above the largest", 512, kHuge, 4096, 4096,
         "Setting [shadow] shadow_texture_min_size = 2147483647 is outside its range 1..4096: 4096 is used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene_settings().shadow.shadow_texture_min_size = c.min_size;
        LogCapture log;
        EXPECT_EQ(ShadowManager::split_texture_side(c.limit, "shadow_texture_max_width", c.largest), c.side);
        const std::string logged = "Shadow: [shadow] shadow_texture_max_width " + std::to_string(c.limit) +
                                   " is not a texture size, 2048 taken";
        EXPECT_EQ(log.contains(logged), c.limit < 1);
        EXPECT_EQ(log.texts_with(kSeverityWarning),
                  c.warned ? std::vector<std::string>{c.warned} : std::vector<std::string>{});
    }

    // A scene made under these settings sizes the render core's splits: the
    // atlas holds two of them across and two down.
    scene_settings().shadow.shadow_texture_min_size = 64;
    scene_settings().shadow.shadow_texture_max_width = 512;
    scene_settings().shadow.shadow_texture_max_height = 0;
    Scene other{"hall"};
    ProcHDR split("procshadow1");
    render.setup_shadow_split_target(split);
    EXPECT_EQ(split.width, 2 * 512);
    EXPECT_EQ(split.height, 2 * ShadowManager::kDefaultTextureSide);

    // Without a device the sizes are still held at the largest split side.
    scene_settings().shadow.shadow_texture_max_width = kHuge;
    scene_settings().shadow.shadow_texture_max_height = kHuge;
    Scene third{"cellar"};
    render.setup_shadow_split_target(split);
    EXPECT_EQ(split.width, 2 * kMaxShadowSettingSide);
    EXPECT_EQ(split.height, 2 * kMaxShadowSettingSide);
}

TEST_F(ShadowManagerTest, WithoutAShadowLightTheSplitsStay) {
    ASSERT_TRUE(shadows().add_caster(1));
    source.casters[1].boxes.push_back(box_between({0, 0, 5}, {1, 2, 6}));
    shadows().fit_splits(current_render_view());
    const float expected[] = {0.5f, 2.5f, 14.0f, 30.0f, 50.0f};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(frame().split_distances[i], expected[i]);
    EXPECT_EQ(frame().split_depth_bias[0], 0.0f);
    EXPECT_EQ(frame().splits[0].view_projection.m[3][2], 0.0f);
}

// The splits divide the view depth range of the camera situation by its
// percentages (receivers pick their split by their depth in the view); the
// casters the light frustum meets are marked visible.
TEST_F(ShadowManagerTest, SplitDistancesDivideTheSituationsViewRangeAndCastersInViewAreSeen) {
    shadows().set_light(&light);
    ASSERT_TRUE(shadows().add_caster(1));
    ASSERT_TRUE(shadows().add_caster(2));
    // Caster 1 stands 1..2 above the ground in view; caster 2 far off to the side.
    source.casters[1].boxes.push_back(box_between({0, 1, 5}, {1, 2, 6}));
    source.casters[2].boxes.push_back(box_between({500, 1, 5}, {501, 2, 6}));
    ShadowSplitSettings& sets = render_settings().shadow_splits;
    sets.cutscene = {0.1f, 0.3f, 0.6f, 0.5f, 50.0f};
    sets.first_person = {0.2f, 0.4f, 0.6f, 0.1f, 20.0f};
    sets.third_person = {0.3f, 0.6f, 0.8f, 1.0f, 30.0f};
    struct Case {
        int32_t mode;
        const ShadowSplitRange& range;
    };
    const Case cases[] = {
        {kCameraModeObserver, sets.cutscene}, {kCameraStackMode, sets.cutscene},
        {kCameraModeGame, sets.first_person}, {kCameraModeDialog, sets.first_person},
        {kCameraModeGta, sets.third_person},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        cameras.mode = c.mode;
        shadows().fit_splits(current_render_view());
        const float min = c.range.z_min;
        const float span = c.range.z_max - min;
        EXPECT_FLOAT_EQ(frame().split_distances[0], min);
        EXPECT_FLOAT_EQ(frame().split_distances[1], min + span * c.range.split1_percent);
        EXPECT_FLOAT_EQ(frame().split_distances[2], min + span * c.range.split2_percent);
        EXPECT_FLOAT_EQ(frame().split_distances[3], min + span * c.range.split3_percent);
        EXPECT_FLOAT_EQ(frame().split_distances[4], c.range.z_max);
        EXPECT_TRUE(shadows().caster_visible(0));
        EXPECT_FALSE(shadows().caster_visible(1));
        for (float bias : frame().split_depth_bias) EXPECT_EQ(bias, ShadowFrame::kSplitDepthBias);
    }

    // An extra offset deepens each split's bias by as much.
    scene_settings().shadow.shadow_extra_offset = 0.001f;
    shadows().fit_splits(current_render_view());
    for (float bias : frame().split_depth_bias) EXPECT_FLOAT_EQ(bias, ShadowFrame::kSplitDepthBias + 0.001f);
    scene_settings().shadow.shadow_extra_offset = 0.0f;

    // A caster behind the camera is not seen: the view looks along its z axis.
    source.casters[1].boxes.clear();
    source.casters[1].boxes.push_back(box_between({0, 1, -6}, {1, 2, -5}));
    cameras.mode = kCameraModeObserver;
    shadows().fit_splits(current_render_view());
    EXPECT_FALSE(shadows().caster_visible(0));
}

// The splits divide the view depths the scene's shown models take in the
// view (their boxes clipped to the view's near plane and sides), within the
// situation's range: a model behind the camera, beside the view or hidden
// counts for nothing, and without any model in view the situation's range
// holds.
TEST_F(ShadowManagerTest, SplitsDivideTheDepthsTheShownModelsTakeInTheView) {
    shadows().set_light(&light);
    ShadowSplitSettings& sets = render_settings().shadow_splits;
    sets.cutscene = {0.1f, 0.3f, 0.6f, 0.5f, 50.0f};
    // The camera looks along +z with a 90 degree view: at depth d the view
    // spans -d..d across and up.
    const std::vector<Vector3> floor = box_between({-40, -1, 2}, {40, 0, 20});
    const std::vector<Vector3> behind = box_between({-1, 0, -10}, {1, 1, -5});
    const std::vector<Vector3> beside = box_between({100, 0, 30}, {101, 1, 31});
    const std::vector<Vector3> far_off = box_between({-1, 0, 60}, {1, 1, 70});
    // Corners past the sides: clipped, its far face is seen up to depth 8.
    const std::vector<Vector3> wall = box_between({4, -1, 1}, {30, 1, 8});
    struct Case {
        const char* what;
        std::vector<std::vector<Vector3>> shown;
        std::vector<Vector3> hidden;
        float nearest;
        float farthest;
    };
    const Case cases[] = {
        {"a floor", {floor}, {}, 2.0f, 20.0f},
        {"a floor and what is not in view", {floor, behind, beside}, far_off, 2.0f, 20.0f},
        {"past the situation's far depth", {floor, far_off}, {}, 2.0f, 50.0f},
        {"a wall beside the view's edge", {wall}, {}, 4.0f, 8.0f},
        {"nothing in view", {behind, beside}, floor, 0.5f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.models.free();
        source.casters.clear();
        int32_t handle = 100;
        for (const std::vector<Vector3>& box : c.shown) {
            source.casters[handle].boxes.push_back(box);
            ASSERT_TRUE(scene.models.append(ObjectHandle(handle++)));
        }
        if (!c.hidden.empty()) {
            source.casters[handle].enabled = false;
            source.casters[handle].boxes.push_back(c.hidden);
            ASSERT_TRUE(scene.models.append(ObjectHandle(handle++)));
        }
        shadows().fit_splits(current_render_view());
        const float span = c.farthest - c.nearest;
        EXPECT_NEAR(frame().split_distances[0], c.nearest, 1e-4f);
        EXPECT_NEAR(frame().split_distances[1], c.nearest + 0.1f * span, 1e-4f);
        EXPECT_NEAR(frame().split_distances[2], c.nearest + 0.3f * span, 1e-4f);
        EXPECT_NEAR(frame().split_distances[3], c.nearest + 0.6f * span, 1e-4f);
        EXPECT_NEAR(frame().split_distances[4], c.farthest, 1e-4f);
    }
    scene.models.free();
}

// Every point of the view within a split's depths lands in the split's
// tile, far enough from its edges for the receiver's normal offset and the
// texels the filter reads beside it; the light space and each split's scale
// and offset put it where the split's world-to-split transform does.
TEST_F(ShadowManagerTest, EveryPointOfTheViewLandsInItsSplitsTileWithRoomForTheFilter) {
    // A slanting sun: the splits' footprints are not squares.
    light.world = {{0.8f, 0.0f, -0.6f}, {0.36f, 0.8f, 0.48f}, {0.48f, -0.6f, 0.64f}, {0, 0, 0}};
    shadows().set_light(&light);
    render_settings().shadow_splits.cutscene = {0.2f, 0.4f, 0.7f, 0.5f, 30.0f};
    shadows().fit_splits(current_render_view());
    const float texel = 1.0f / (2.0f * 2048.0f);
    for (int32_t i = 0; i < ShadowFrame::kSplitCount; ++i) {
        SCOPED_TRACE(i);
        const ShadowSplit& split = frame().splits[i];
        // The normal offset across and up, and the filter's texel beside it.
        const float room_u = split.normal_offset * std::fabs(split.light_to_tile.x) + texel;
        const float room_v = split.normal_offset * std::fabs(split.light_to_tile.y) + texel;
        for (float t : {0.0f, 0.5f, 1.0f}) {
            const float depth = frame().split_distances[i] +
                                t * (frame().split_distances[i + 1] - frame().split_distances[i]);
            for (const float sx : {-1.0f, 0.0f, 1.0f}) {
                for (const float sy : {-1.0f, 0.0f, 1.0f}) {
                    const Vector3 p = {sx * depth, sy * depth, depth};
                    const Matrix4x3& l = frame().world_to_light;
                    const float lx = p.x * l.x_axis.x + p.y * l.y_axis.x + p.z * l.z_axis.x + l.position.x;
                    const float ly = p.x * l.x_axis.y + p.y * l.y_axis.y + p.z * l.z_axis.y + l.position.y;
                    const float u = lx * split.light_to_tile.x + split.light_to_tile.z;
                    const float v = ly * split.light_to_tile.y + split.light_to_tile.w;
                    EXPECT_GE(u, split.tile_u + room_u);
                    EXPECT_LE(u, split.tile_u + 0.5f - room_u);
                    EXPECT_GE(v, split.tile_v + room_v);
                    EXPECT_LE(v, split.tile_v + 0.5f - room_v);
                    const Matrix4x3& w = split.world_to_split;
                    EXPECT_NEAR(u, p.x * w.x_axis.x + p.y * w.y_axis.x + p.z * w.z_axis.x + w.position.x,
                                1e-4f);
                    EXPECT_NEAR(v, p.x * w.x_axis.y + p.y * w.y_axis.y + p.z * w.z_axis.y + w.position.y,
                                1e-4f);
                }
            }
        }
    }
}

// A caster is drawn only into the splits whose frusta its boxes meet: one
// near the camera into the first, a long one farther off into the two it
// spans, and one out of view into none.
TEST_F(ShadowManagerTest, EachCasterIsMarkedForTheSplitsItMeets) {
    shadows().set_light(&light);
    render_settings().shadow_splits.cutscene = {0.1f, 0.3f, 0.6f, 0.5f, 50.0f};
    for (int32_t handle : {1, 2, 3}) ASSERT_TRUE(shadows().add_caster(handle));
    // Split depths 0.5, 5.45, 15.35, 30.2, 50; the light shines straight
    // down, so a split holds the ground between its depths.
    source.casters[1].boxes.push_back(box_between({0, 0, 1}, {0.5f, 2, 2}));
    source.casters[2].boxes.push_back(box_between({0, 0, 8}, {0.5f, 2, 20}));
    source.casters[3].boxes.push_back(box_between({500, 0, 8}, {501, 2, 9}));
    shadows().fit_splits(current_render_view());
    const uint8_t expected[] = {0x1, 0x6, 0x0};
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(frame().caster_splits[k], expected[k]);
        EXPECT_EQ(shadows().caster_visible(k), expected[k] != 0);
        for (int32_t split = 0; split < ShadowFrame::kSplitCount; ++split) {
            frame().current_split = split;
            EXPECT_EQ(shadows().caster_in_current_split(k), (expected[k] >> split & 1) != 0) << split;
        }
    }
}

TEST_F(ShadowManagerTest, EachSplitFrustumHoldsItsShareOfTheView) {
    shadows().set_light(&light);
    shadows().fit_splits(current_render_view());
    for (int32_t i = 0; i < ShadowFrame::kSplitCount; ++i) {
        SCOPED_TRACE(i);
        const ShadowSplit& split = frame().splits[i];
        const float near_depth = frame().split_distances[i];
        const float far_depth = frame().split_distances[i + 1];
        // The view's centre line and far corners of the split land inside
        // the split's clip box, the far corners on its edge.
        for (float depth : {near_depth, 0.5f * (near_depth + far_depth), far_depth}) {
            Vector4 clip;
            vec4_transform_matrix4(clip, split.view_projection, 0.0f, 0.0f, depth, 1.0f);
            EXPECT_GE(clip.x, -1.0001f);
            EXPECT_LE(clip.x, 1.0001f);
            EXPECT_GE(clip.y, -1.0001f);
            EXPECT_LE(clip.y, 1.0001f);
            EXPECT_GT(clip.z, 0.0f);
            EXPECT_LT(clip.z, 1.0f);
        }
        // The far corner lands the margin's texels (of the render core's
        // split size, 2048) inside the split's clip box.
        constexpr float kMargin = ShadowFrame::kTileMarginTexels / 2048.0f;
        Vector4 corner;
        vec4_transform_matrix4(corner, split.view_projection, far_depth, 0.0f, far_depth, 1.0f);
        EXPECT_NEAR(corner.x, 1.0f - 2.0f * kMargin, 0.0001f);
        // In the atlas the corner lands as far from the right edge of the
        // split's tile: split i is tile i, two across and two down.
        EXPECT_FLOAT_EQ(split.tile_u, 0.5f * static_cast<float>(i % 2));
        EXPECT_FLOAT_EQ(split.tile_v, 0.5f * static_cast<float>(i / 2));
        Vector3 texel;
        const Matrix4x3& to_texture = split.world_to_split;
        texel.x = far_depth * to_texture.x_axis.x + far_depth * to_texture.z_axis.x + to_texture.position.x;
        EXPECT_NEAR(texel.x, split.tile_u + 0.5f - 0.5f * kMargin, 0.0001f);
        // The receivers' offset is two texels and a half of the split's tile
        // (the render core's split size, 2048 texels), in world units.
        const float width = 2.0f / split.light_projection.m[0][0];
        const float height = 2.0f / split.light_projection.m[1][1];
        EXPECT_FLOAT_EQ(split.normal_offset,
                        ShadowFrame::kNormalOffsetTexels * std::max(width, height) / 2048.0f);
    }
    // Farther splits cover more of the world with their texels.
    EXPECT_GT(frame().splits[3].normal_offset, frame().splits[0].normal_offset);
}

TEST_F(ShadowManagerTest, EveryCasterPastFiveHundredTwelveKeepsItsOwnVisibleMark) {
    shadows().set_light(&light);
    constexpr int32_t kCasters = 600;
    for (int32_t handle = 1; handle <= kCasters; ++handle) {
        ASSERT_TRUE(shadows().add_caster(handle));
        const float x = handle % 2 ? 0.0f : 500.0f;
        source.casters[handle].boxes.push_back(box_between({x, 1, 5}, {x + 1, 2, 6}));
    }
    shadows().fit_splits(current_render_view());
    for (int32_t k = 0; k < kCasters; ++k) EXPECT_EQ(shadows().caster_visible(k), k % 2 == 0) << k;
}

// The casters' bounds hold where a caster's shadow can fall across the
// light (the floor under it and the caster itself) and not the floor beside
// it; moved, they follow it; with no caster in a split's frustum they hold
// nothing, without a camera they are not known.
TEST_F(ShadowManagerTest, TheCastersBoundsHoldWhereTheirShadowsCanFallAndFollowThem) {
    look_along_z();
    // The floor's top at y -2, from depth 2 to 40.
    source.casters[100].boxes.push_back(box_between({-40, -3, 2}, {40, -2, 40}));
    ASSERT_TRUE(scene.models.append(ObjectHandle(100)));
    ASSERT_TRUE(shadows().add_caster(1));
    ASSERT_TRUE(scene.models.append(ObjectHandle(1)));
    for (const float x : {0.0f, 3.0f}) {
        SCOPED_TRACE(x);
        source.casters[1].boxes = {box_between({x - 0.5f, 1, 9.5f}, {x + 0.5f, 2, 10.5f})};
        shadows().fit_splits(current_render_view());
        ASSERT_TRUE(frame().bounds.known);
        ASSERT_GT(frame().bounds.count, 0);
        for (float dx = -0.5f; dx <= 0.5f; dx += 0.25f) {
            for (float z = 9.5f; z <= 10.5f; z += 0.25f) {
                EXPECT_TRUE(bounds_hold({x + dx, -2, z})) << dx << " " << z;
                EXPECT_TRUE(bounds_hold({x + dx, 1.5f, z})) << dx << " " << z;
            }
        }
        for (const float beside : {-2.0f, 2.0f}) EXPECT_FALSE(bounds_hold({x + beside, -2, 10})) << beside;
        EXPECT_FALSE(bounds_hold({x, -2, 5}));
    }
    // Behind the camera: it meets no split's frustum.
    source.casters[1].boxes = {box_between({-0.5f, 1, -10.5f}, {0.5f, 2, -9.5f})};
    shadows().fit_splits(current_render_view());
    EXPECT_TRUE(frame().bounds.known);
    EXPECT_EQ(frame().bounds.count, 0);
    cameras.has_camera = false;
    shadows().fit_splits(current_render_view());
    EXPECT_FALSE(frame().bounds.known);
    scene.models.free();
}

// A pole on the floor under a slanting sun (shining down and toward +x): its
// shadow runs along the floor toward +x, and the bounds hold it and the
// pole, but not the floor on the pole's sunny side.
TEST_F(ShadowManagerTest, UnderASlantingSunTheBoundsHoldThePolesShadowAndNotTheFloorTowardTheSun) {
    look_along_z();
    light.world = {{0.8f, 0.6f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.6f, -0.8f, 0.0f}, {0, 0, 0}};
    shadows().set_light(&light);
    source.casters[100].boxes.push_back(box_between({-40, -3, 2}, {40, -2, 40}));
    ASSERT_TRUE(scene.models.append(ObjectHandle(100)));
    ASSERT_TRUE(shadows().add_caster(1));
    ASSERT_TRUE(scene.models.append(ObjectHandle(1)));
    source.casters[1].boxes = {box_between({-0.25f, -2, 9.75f}, {0.25f, 2, 10.25f})};
    shadows().fit_splits(current_render_view());
    ASSERT_TRUE(frame().bounds.known);
    // The pole's top falls on the floor 3 m along +x from its foot.
    for (float x = -0.25f; x <= 3.25f; x += 0.25f)
        for (float z = 9.75f; z <= 10.25f; z += 0.25f) EXPECT_TRUE(bounds_hold({x, -2, z})) << x << " " << z;
    for (float y = -2.0f; y <= 2.0f; y += 0.5f) EXPECT_TRUE(bounds_hold({0, y, 10})) << y;
    EXPECT_FALSE(bounds_hold({-1.5f, -2, 10}));
    EXPECT_FALSE(bounds_hold({1, -2, 12}));
    scene.models.free();
}

// Two casters far apart: each one's shadow in a box of its own, the floor
// between them in neither; a third caster beside the first joins its box.
TEST_F(ShadowManagerTest, CastersFarApartTakeABoxEach) {
    look_along_z();
    const auto holding = [&](const Vector3& p) {
        int32_t held = 0;
        const ShadowCasterBounds& bounds = frame().bounds;
        // The light shines straight down: across it lie the world's x and z.
        for (int32_t i = 0; i < bounds.count; ++i) {
            const ShadowLightBox& b = bounds.boxes[i];
            if (p.x >= b.least_x && p.x <= b.most_x && p.z >= b.least_y && p.z <= b.most_y) ++held;
        }
        return held;
    };
    source.casters[100].boxes.push_back(box_between({-40, -3, 2}, {40, -2, 40}));
    ASSERT_TRUE(scene.models.append(ObjectHandle(100)));
    for (const int32_t handle : {1, 2}) {
        ASSERT_TRUE(shadows().add_caster(handle));
        ASSERT_TRUE(scene.models.append(ObjectHandle(handle)));
        const float x = handle == 1 ? -6.0f : 6.0f;
        source.casters[handle].boxes.push_back(box_between({x - 0.5f, 1, 9.5f}, {x + 0.5f, 2, 10.5f}));
    }
    shadows().fit_splits(current_render_view());
    EXPECT_EQ(frame().bounds.count, 2);
    for (const float x : {-6.0f, 6.0f}) EXPECT_EQ(holding({x, -2, 10}), 1) << x;
    EXPECT_EQ(holding({0, -2, 10}), 0);

    ASSERT_TRUE(shadows().add_caster(3));
    ASSERT_TRUE(scene.models.append(ObjectHandle(3)));
    source.casters[3].boxes.push_back(box_between({-5.0f, 1, 9.5f}, {-4.0f, 2, 10.5f}));
    shadows().fit_splits(current_render_view());
    EXPECT_EQ(frame().bounds.count, 2);
    EXPECT_EQ(holding({-4.5f, -2, 10}), 1);
    EXPECT_EQ(holding({0, -2, 10}), 0);
    scene.models.free();
}

TEST_F(ShadowManagerTest, RenderDrawsEverySplitIntoTheAtlas) {
    LogCapture log;
    shadows().set_light(&light);
    // Without the atlas (the first split slot's target) nothing is drawn.
    give_split_texture(1);
    shadows().render(current_render_view());
    EXPECT_TRUE(source.calls.empty());
    EXPECT_EQ(frame().split_targets[1], nullptr);

    give_split_texture(0);
    TextureRef* atlas = &render.texture_set()[RenderTextureSet::kShadowSplitFirst];
    shadows().render(current_render_view());
    ASSERT_EQ(source.calls.size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(source.calls[i].split, i);
        EXPECT_EQ(source.calls[i].target, atlas);
        EXPECT_EQ(frame().split_targets[i], atlas);
    }
    // The splits were fitted first.
    EXPECT_FLOAT_EQ(frame().split_distances[0], render_settings().shadow_splits.cutscene.z_min);

    // A split whose drawing cannot start gives the atlas back; no split is read.
    source.calls.clear();
    source.refuse_call = 2;
    shadows().render(current_render_view());
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(atlas->handler, nullptr);
    for (TextureRef* target : frame().split_targets) EXPECT_EQ(target, nullptr);
}

TEST_F(ShadowManagerTest, ShadowsSwitchedOffInTheVideoModeDrawNoSplit) {
    RenderDevice device;
    ScopedInstance<RenderDevice> installed_device(&device);
    shadows().set_light(&light);
    give_split_texture(0);
    device.current_mode().shadows = VideoSettings::kNo;
    shadows().render(current_render_view());
    EXPECT_TRUE(source.calls.empty());
    for (TextureRef* target : frame().split_targets) EXPECT_EQ(target, nullptr);

    device.current_mode().shadows = VideoSettings::kYes;
    shadows().render(current_render_view());
    EXPECT_EQ(source.calls.size(), 4u);
}

// The largest split side is the device's largest texture over the atlas's
// splits, across and down; a huge [shadow] size is held to it.
class ShadowSplitDeviceTest : public RenderDeviceTest {};

TEST_F(ShadowSplitDeviceTest, TheLargestSplitSideComesFromTheDevicesLargestTexture) {
    platform::AdapterDescription described = adapter("Test Adapter");
    platform::DeviceCaps& caps = described.device_type(platform::kDeviceTypeHal).caps;
    caps.max_texture_width = 4096;
    caps.max_texture_height = 1024;
    RenderDevice& made = make_initialized_device({described});
    ASSERT_TRUE(made.initialize_video_device());
    EXPECT_EQ(ShadowManager::largest_split_side(false), 4096 / kShadowAtlasColumns);
    EXPECT_EQ(ShadowManager::largest_split_side(true), 1024 / kShadowAtlasRows);
    scene_settings().shadow = ShadowSettings();
    EXPECT_EQ(
        ShadowManager::split_texture_side(std::numeric_limits<int32_t>::max(), "shadow_texture_max_height",
                                          ShadowManager::largest_split_side(true)),
        512);
}

}  // namespace

}  // namespace shadow_manager_test
