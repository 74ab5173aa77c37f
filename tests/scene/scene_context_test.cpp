/*
 * Checks through the render registry which draw entries a scene's context posts and how long that
 * context lives. A test pushes a scene, runs one registry update, which is when entries are
 * posted, and then reads the buckets or draws a list. The test sky and rain append a text to the
 * timeline, so drawing is compared as a list of strings. Pushes and pops are checked on the
 * record: its context pointer, its reference count and its place in the registry's chain.
 */
#include "core/scene/scene_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/frame/draw_list.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "support/render_device_fixture.h"
#include "support/scene_stack.h"

namespace {

using Texts = std::vector<std::string>;

// Rain with a draw key that notes its drawing.
class NotingRain : public RainState {
public:
    NotingRain(X4RainMapData& entry, Scene& scene, int32_t key, Timeline& timeline)
        : RainState(entry, scene), timeline_(timeline) {
        // The base constructor takes no key, so it is set here, before the scene is pushed; the
        // rain test looks the entry up under this same number.
        draw_key = key;
    }
    // Adds one line per call, so an expected timeline of exactly one text also shows that this ran
    // just once.
    bool update() override {
        timeline_.push_back("rain drawn");
        return true;
    }

private:
    // Held by reference: the timeline has to outlive the rain.
    Timeline& timeline_;
};

// A context that lists no scene, as when its instance list cannot grow.
class FullSceneContext : public SceneContext {
public:
    using SceneContext::SceneContext;

protected:
    bool add_instance(Scene& /*scene*/) override { return false; }
};

class SceneContextTest : public SceneStackTest {
protected:
    // The entries of the list under the key.
    std::vector<DrawEntry> entries(int32_t list, int32_t key) const {
        // Copies the entries, and gives an empty vector both for a missing bucket and for one
        // without entries.
        std::vector<DrawEntry> result;
        if (const DrawBucket* bucket = registry.list(list).find(key)) {
            for (const DrawEntry& entry : bucket->entries) result.push_back(entry);
        }
        return result;
    }
    void next_frame() {
        const Matrix4x3 pose{};
        registry.update_contexts(&pose);
    }
    bool on_stack(const Scene& scene) const { return (scene.scene_flags & Scene::kOnStack) != 0; }
};

TEST_F(SceneContextTest, NextFramePostsTheSkyInListOneUnderKeyZeroAndDrawsIt) {
    Scene& scene = add_scene();
    ASSERT_TRUE(scene.push());
    // The push alone posts nothing; the entry appears with the next update.
    EXPECT_TRUE(entries(1, 0).empty());

    next_frame();
    const std::vector<DrawEntry> sky = entries(1, 0);
    ASSERT_EQ(sky.size(), 1u);
    EXPECT_EQ(sky[0].link, &record.link);
    EXPECT_EQ(sky[0].instance, 0);
    EXPECT_EQ(sky[0].pass, SceneContext::kSkyEntry);
    EXPECT_EQ(sky[0].sort_value, 0.0f);
    EXPECT_TRUE(registry.list(0).buckets().empty());

    timeline.clear();
    registry.draw_lists(1, false);
    EXPECT_EQ(timeline, Texts{"sky drawn"});

    // A hidden sky keeps its entry but is not drawn.
    scene.sky().set_visible(false);
    timeline.clear();
    next_frame();
    registry.draw_lists(1, false);
    // Still one entry after a second update, not two: the entries of the last frame are replaced,
    // not added to.
    EXPECT_EQ(entries(1, 0).size(), 1u);
    EXPECT_TRUE(timeline.empty());
}

TEST_F(SceneContextTest, ScenesOfOneRecordShareAContextTheLastPopDeletesIt) {
    Scene& first = add_scene();
    Scene& second = add_scene();
    ASSERT_TRUE(first.push());
    ASSERT_TRUE(second.push());
    SceneContext* context = SceneContext::of(record);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->instances().count(), 2);
    EXPECT_EQ(std::string(record.link.name()), "room");

    // Only the first instance's entries are posted.
    next_frame();
    EXPECT_EQ(entries(1, 0).size(), 1u);

    ASSERT_TRUE(first.pop());
    ASSERT_EQ(SceneContext::of(record), context);
    ASSERT_EQ(context->instances().count(), 1);
    // The remaining scene moves from index 1 to 0, the index whose entries are posted.
    EXPECT_EQ(context->instances()[0], &second);
    EXPECT_TRUE(record.link.chained());

    ASSERT_TRUE(second.pop());
    EXPECT_EQ(SceneContext::of(record), nullptr);
    EXPECT_FALSE(record.link.chained());
    EXPECT_EQ(registry.first_link(), nullptr);

    // The record can be used again after its context is gone: a push makes a new one.
    ASSERT_TRUE(second.push());
    EXPECT_NE(SceneContext::of(record), nullptr);
    EXPECT_TRUE(record.link.chained());
}

// Fault: a scene its context could not list used to stay on stack, unlisted,
// so that its pop failed and the context was never deleted.
TEST_F(SceneContextTest, SceneTheContextCannotListFailsItsPush) {
    Scene& scene = add_scene();
    // Put on the link before the push, so that the push meets this context instead of making its
    // own.
    std::unique_ptr<ObjectContext> full = std::make_unique<FullSceneContext>(record.link, record);
    ASSERT_TRUE(record.link.create(full));
    LogCapture lines;

    EXPECT_FALSE(scene.push());
    EXPECT_TRUE(lines.contains("Can't push scene [room] (room): render context full"));
    EXPECT_FALSE(on_stack(scene));
    // The failed push takes everything back: the reference, the context, which has no scene left,
    // and the link's place in the chain.
    EXPECT_EQ(record.references.count(), 0);
    EXPECT_EQ(record.link.context(), nullptr);
    EXPECT_FALSE(record.link.chained());
}

// The rain goes into list 0 under its own key, unless its key is negative or
// the device draws without shaders.
class SceneContextRain : public RenderDeviceTest {};

TEST_F(SceneContextRain, RainEntryNeedsAShaderDeviceAndAKey) {
    const struct {
        const char* what;
        bool fixed_function;
        int32_t key;
        size_t rain_entries;
    } cases[] = {
        {"shaders", false, 7, 1},
        {"fixed function", true, 7, 0},
        {"negative key", false, -1, 0},
    };
    for (const auto& c : cases) {
        RenderDevice& made = make_initialized_device(
            {c.fixed_function ? fixed_function_adapter("Test Adapter") : adapter("Test Adapter")});
        ASSERT_TRUE(made.initialize_video_device()) << c.what;
        ObjectRepository repository;
        ScopedInstance<ObjectRepository> installed{&repository};
        Timeline timeline;
        RenderObjectRegistry registry;
        X4SceneDataInstance record("room", registry);
        record.entry.flags = kResourceUsableWithoutFiles;
        Scene scene(&record, new NotingSky(timeline));
        scene.set_name(record.name());
        X4RainMapData rain_entry("room");
        scene.rain = new NotingRain(rain_entry, scene, c.key, timeline);
        ASSERT_TRUE(scene.push()) << c.what;

        const Matrix4x3 pose{};
        registry.update_contexts(&pose);
        const DrawBucket* rain = registry.list(0).find(c.key);
        EXPECT_EQ(rain ? static_cast<size_t>(rain->entries.count()) : 0u, c.rain_entries) << c.what;
        // The sky is posted in every case, so a missing rain entry can't come from a context that
        // posted nothing.
        EXPECT_EQ(registry.list(1).find(0)->entries.count(), 1) << c.what;
        if (c.rain_entries) {
            EXPECT_EQ(rain->entries[0].pass, SceneContext::kRainEntry);
            // Draws list 0 alone; the sky sits in list 1 and leaves no line in the timeline.
            registry.draw_lists(0, false);
            EXPECT_EQ(timeline, Texts{"rain drawn"}) << c.what;
        }
        // The scene's pop hides its rain, which takes the rain state away.
        scene.pop();
        EXPECT_EQ(scene.rain, nullptr) << c.what;
        scene.release();
    }
}

}  // namespace
