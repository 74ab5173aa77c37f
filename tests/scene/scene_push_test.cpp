/*
 * Drives Scene::push and Scene::pop and compares what they did with a list of expected texts. The
 * fixture's members, physics scene, sky and progress calls add a line to one shared timeline, so a
 * comparison covers both which steps ran and their order. Refusals and faults are read from a
 * LogCapture, and the lasting effects from the on-stack flag, the members' payload bits and the
 * SceneContext tied to the record. Where only one call matters, the timeline is cleared or the
 * capture opened just before it, so that the setup's steps stay out of the comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/scene/scene.h"
#include "core/scene/scene_context.h"
#include "support/main_store.h"
#include "support/scene_stack.h"

namespace {

using Texts = std::vector<std::string>;

// Pushed bits, handed to add_to as its last argument: the push leaves that bit in the member's
// payload. Tests read it back to tell a pushed member from one passed over, as with chair and wind
// below.
constexpr uint32_t kModelPushed = 0x2000;
// This bit has to be in a particle's payload before the push. Below, smoke has it and is pushed,
// while steam lacks it and is passed over.
constexpr uint32_t kParticleEnabled = 0x1;
constexpr uint32_t kParticlePushed = 0x2000;
constexpr uint32_t kSoundOnStack = 0x4;
constexpr uint32_t kDialogPushed = 0x1;

class ScenePush : public SceneStackTest {
protected:
    bool on_stack(const Scene& scene) const { return (scene.scene_flags & Scene::kOnStack) != 0; }
};

// The push takes sounds, physics, models, sprites, particles, dialogs and then the sky. The pop is
// not the exact reverse: models to dialogs leave in the order they came, then physics and the sky,
// and the sounds go last.
TEST_F(ScenePush, PushesMembersInOrderWithProgressAndPopUndoesThem) {
    Scene& scene = add_scene();
    add_to(scene.sound_rows[2], "wind", kObjectSound, kSoundOnStack);
    Light& lamp = add_light(scene, "lamp");
    add_to(scene.models, "table", kObjectModel, kModelPushed);
    add_to(scene.models, "ghost", kObjectModel, kModelPushed).hidden = true;
    add_to(scene.sprites, "icon", kObjectSprite, 0);
    add_to(scene.sprites, "badge", kObjectSprite, 0).hidden = true;
    add_to(scene.particles, "smoke", kObjectParticle, kParticlePushed).payload = kParticleEnabled;
    add_to(scene.particles, "steam", kObjectParticle, kParticlePushed);
    add_to(scene.dialogs, "talk", kObjectDialog, kDialogPushed);

    ASSERT_TRUE(scene.push());
    // The fraction rises by 0.125 per member list: 0.5 before the models, 0.625 before the
    // sprites, 0.75 before the particles and 0.875 before the dialogs. The hidden ghost and badge
    // and the disabled steam leave no line here, nor in the pop's timeline.
    EXPECT_EQ(timeline, (Texts{"progress 16 0",    "progress 16 0",  "progress 16 0",    "progress 16 0",
                               "push wind",        "progress 16 0",  "push physics",     "progress 16 0",
                               "progress 16 0",    "progress 16 0",  "progress 1 0.5",   "push table",
                               "progress 1 0.625", "push icon",      "progress 16 0",    "progress 1 0.75",
                               "push smoke",       "progress 16 0",  "progress 1 0.875", "push talk",
                               "progress 16 0",    "sky registered", "progress 16 0",    "progress 16 0"}));
    EXPECT_TRUE(on_stack(scene));
    EXPECT_EQ(light_record.instances.count(), 1);
    EXPECT_NE(lamp.flags & Light::kPushed, 0u);

    timeline.clear();
    // Cleared first, so that finding the flag set after the pop shows that the pop raised it and
    // that it was not left from earlier.
    scene.scene_flags &= ~Scene::kTimeOfDayChanged;
    EXPECT_TRUE(scene.pop(true));
    // Pushed models and particles go with the release flag; every sound is popped.
    EXPECT_EQ(timeline,
              (Texts{"pop table release", "progress 16 0", "pop icon", "progress 16 0", "pop smoke release",
                     "pop talk", "pop physics", "sky unregistered", "pop wind"}));
    EXPECT_FALSE(on_stack(scene));
    EXPECT_EQ(light_record.instances.count(), 0);
    EXPECT_EQ(lamp.flags & Light::kPushed, 0u);
    EXPECT_EQ(scene.scene_flags & Scene::kTimeOfDayChanged, Scene::kTimeOfDayChanged);
}

// Each case brings the scene or the registry into a state where the call must be refused, takes a
// snapshot, makes the call, and compares the flag, the reference count and the context with that
// snapshot.
TEST_F(ScenePush, RefusalsLogTheirLineAndChangeNothing) {
    const struct {
        const char* what;
        // ASSERT_TRUE needs a function returning void, and on failure it leaves just the lambda,
        // so the loop would still go on to the call.
        std::function<void(Scene&, RenderObjectRegistry&)> before;
        std::function<bool(Scene&)> call;
        bool on_stack_after;
        Texts errors;
    } cases[] = {
        {"push twice",
         [](Scene& scene, RenderObjectRegistry&) { ASSERT_TRUE(scene.push()); },
         [](Scene& scene) { return scene.push(); },
         true,
         {"Can't push scene [room]: Already on stack"}},
        {"pop unpushed",
         [](Scene&, RenderObjectRegistry&) {},
         [](Scene& scene) { return scene.pop(); },
         false,
         {"Can't pop scene [room]: push first"}},
        {"push locked",
         [](Scene&, RenderObjectRegistry& registry) { registry.lock(); },
         [](Scene& scene) { return scene.push(); },
         false,
         {"Can't push scene [room] (room): render context locked", "Can't push scene data [room]"}},
        {"pop locked",
         [](Scene& scene, RenderObjectRegistry& registry) {
             ASSERT_TRUE(scene.push());
             // The lock has to follow the push, because a push under the lock is itself refused,
             // as in the case before.
             registry.lock();
         },
         [](Scene& scene) { return scene.pop(); },
         true,
         {"Can't pop scene [room] (room): render context locked", "Can't pop scene data [room]"}},
    };
    for (const auto& c : cases) {
        // A record per case keeps the reference count and context of one case out of the next.
        X4SceneDataInstance& own = add_record("room");
        Scene& scene = add_scene(own);
        add_to(scene.models, "table", kObjectModel, kModelPushed);
        c.before(scene, registry);
        // Taken after the setup step, since a push made there has already changed what the record
        // holds. The call under test must then leave these values as they are.
        const int32_t references = own.references.count();
        SceneContext* context = SceneContext::of(own);
        timeline.clear();
        LogCapture lines;

        EXPECT_FALSE(c.call(scene)) << c.what;
        EXPECT_EQ(lines.texts_with(kSeverityError), c.errors) << c.what;
        EXPECT_TRUE(timeline.empty()) << c.what;
        EXPECT_EQ(on_stack(scene), c.on_stack_after) << c.what;
        EXPECT_EQ(own.references.count(), references) << c.what;
        EXPECT_EQ(SceneContext::of(own), context) << c.what;
        // The unlock must come before the cleanup pop: under the lock that pop would be refused
        // and the scene would stay on stack.
        registry.unlock();
        if (on_stack(scene)) scene.pop();
    }
}

// A light that refuses is logged but the push still returns true, while a model that dangles,
// refuses or throws makes it return false. In all of these cases the scene stays on stack and the
// remaining models are still pushed.
TEST_F(ScenePush, OnlyModelAndLaterFailuresFailThePushAndTheWalkGoesOn) {
    const struct {
        const char* what;
        std::function<void(Scene&, SceneMember& table)> fault;
        // False makes the lamp refuse its push. The light case needs nothing else, so its fault
        // function is empty.
        bool lamp_loaded;
        bool result;
        Texts errors;
    } cases[] = {
        {"model handle dangles",
         [](Scene& scene, SceneMember&) { scene.models[0] = ObjectHandle(0x7777u); },
         true,
         false,
         {"OUT OF OBJECT ACCESS index [30583]", " Model 0 in scene [room] has NULL ptr",
          "Can't push scene models"}},
        {"light refuses",
         [](Scene&, SceneMember&) {},
         false,
         true,
         {"Can't push light [lamp] to scene [room]", "Can't right push scene lights"}},
        {"model refuses",
         [](Scene&, SceneMember& table) { table.fail_push = true; },
         true,
         false,
         {" Cannot push model [table] to scene [room]", "Can't push scene models"}},
        {"model throws",
         [](Scene&, SceneMember& table) { table.throw_on_push = true; },
         true,
         false,
         {"Exception Cannot push model [table] to scene [room]", "Can't push scene models"}},
    };
    for (const auto& c : cases) {
        X4SceneDataInstance& own = add_record("room");
        Scene& scene = add_scene(own);
        add_light(scene, "lamp", c.lamp_loaded);
        SceneMember& table = add_to(scene.models, "table", kObjectModel, kModelPushed);
        SceneMember& chair = add_to(scene.models, "chair", kObjectModel, kModelPushed);
        // Runs after both models are listed, because the dangling case overwrites slot 0, which is
        // the table's. The handle 0x7777 put there is the 30583 in the expected log line.
        c.fault(scene, table);
        LogCapture lines;

        EXPECT_EQ(scene.push(), c.result) << c.what;
        EXPECT_EQ(lines.texts_with(kSeverityError), c.errors) << c.what;
        // The chair stands behind the table in the list, so its pushed bit shows that the walk
        // went past the faulty entry.
        EXPECT_EQ(chair.payload, kModelPushed) << c.what;
        EXPECT_TRUE(on_stack(scene)) << c.what;
        scene.pop();
    }
}

// The light limits come from the render keys at every push, 3 for a missing key.
TEST_F(ScenePush, LightLimitsAreReadFromTheRenderKeys) {
    MainStore settings;
    // Gives a value for index 1 alone, so indices 0 and 2 have to fall back to 3.
    settings.parse("[render]\nlodLightsLimits[1] = 5\n");
    Scene& scene = add_scene();
    // 9 is neither the default nor a configured value, so reading 3 afterwards shows that the push
    // replaced what the scene held.
    scene.light_limits[0] = 9;

    ASSERT_TRUE(scene.push());
    EXPECT_EQ(scene.light_limits[0], 3);
    EXPECT_EQ(scene.light_limits[1], 5);
    EXPECT_EQ(scene.light_limits[2], 3);
}

// A sound that holds its buffer on stack, or is held, is left alone; one on
// stack without its buffer is pushed again.
TEST_F(ScenePush, SoundsAlreadyAllocatedAreSkippedWithASystemError) {
    Scene& scene = add_scene();
    // Held by bit 0x8 alone: neither the on-stack bit nor a buffer is set, and the sound is still
    // skipped.
    add_to(scene.sound_rows[0], "wind", kObjectSound, kSoundOnStack).payload = 0x8;
    SceneMember& rain = add_to(scene.sound_rows[1], "rain", kObjectSound, kSoundOnStack);
    rain.payload = kSoundOnStack;
    rain.has_buffer = true;
    add_to(scene.sound_rows[4], "bird", kObjectSound, kSoundOnStack).payload = kSoundOnStack;
    LogCapture lines;

    EXPECT_TRUE(scene.push());
    EXPECT_EQ(lines.texts_with(kSeveritySystemError),
              (Texts{"Sound [wind] already allocated and on stack. The sound cannot be pushed",
                     "Sound [rain] already allocated and on stack. The sound cannot be pushed"}));
    Texts pushes;
    for (const std::string& step : timeline) {
        // Searching backwards from position 0 can match only at the start of the text, so "push
        // physics" is kept while "progress 16 0" and "sky registered" drop out.
        if (step.rfind("push ", 0) == 0) pushes.push_back(step);
    }
    EXPECT_EQ(pushes, (Texts{"push bird", "push physics"}));
}

// A push that fails after the context push leaves the scene on stack with
// what it pushed; the caller's pop then takes all of it down with the context.
TEST_F(ScenePush, FailedPushStaysOnStackUntilTheCallersPop) {
    Scene& scene = add_scene();
    SceneMember& wind = add_to(scene.sound_rows[0], "wind", kObjectSound, kSoundOnStack);
    // Physics comes after the sounds, so wind is already pushed when the null handle stops the
    // push.
    scene.physics_scene_handle = ObjectHandle();
    LogCapture lines;

    EXPECT_FALSE(scene.push());
    EXPECT_TRUE(lines.contains(" Physics has NULL ptr in scene [room]"));
    EXPECT_TRUE(on_stack(scene));
    EXPECT_EQ(wind.payload, kSoundOnStack);
    ASSERT_NE(SceneContext::of(record), nullptr);

    timeline.clear();
    scene.pop();
    EXPECT_FALSE(on_stack(scene));
    // There is no "pop physics" line, since the scene has no physics handle to pop.
    EXPECT_EQ(timeline, (Texts{"sky unregistered", "pop wind"}));
    // With its one scene gone, the record loses its context and the reference count returns to 0.
    EXPECT_EQ(SceneContext::of(record), nullptr);
    EXPECT_EQ(record.references.count(), 0);
}

TEST_F(ScenePush, DebugSceneRegistersOnlyItsContext) {
    // The second flag is what lets this push through. With kResourceUnavailable alone the push is
    // refused, as the last test shows.
    record.entry.flags = kResourceUnavailable | kResourceUsableWithoutFiles;
    Scene& scene = add_scene();
    add_to(scene.models, "table", kObjectModel, kModelPushed);
    Light& lamp = add_light(scene, "lamp");

    EXPECT_TRUE(scene.push());
    EXPECT_EQ(timeline, Texts{"progress 16 0"});
    EXPECT_EQ(lamp.flags & Light::kPushed, 0u);
    SceneContext* context = SceneContext::of(record);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->instances().count(), 1);
    EXPECT_EQ(context->instances()[0], &scene);

    // Its pop leaves alone what the push never reached: the physics scene,
    // the sky and the members not pushed. A member made while the scene was on
    // stack pushed itself, and leaves with it.
    add_to(scene.models, "chair", kObjectModel, kModelPushed).payload = kModelPushed;
    LogCapture lines;
    timeline.clear();
    EXPECT_TRUE(scene.pop(false));
    // The table's payload lacks the pushed bit, so the pop passes it over. The chair goes without
    // the "release" suffix because the pop was called with false.
    EXPECT_EQ(timeline, (Texts{"pop chair", "progress 16 0"}));
    EXPECT_FALSE(on_stack(scene));
    EXPECT_EQ(lines.texts_with(kSeverityError), Texts{});
}

// The refusal comes before the scene is marked on stack, so unlike a push that fails later, this
// one leaves no context and nothing for the caller to pop.
TEST_F(ScenePush, InvalidRecordIsRefusedAtTheContext) {
    record.entry.flags = kResourceUnavailable;
    Scene& scene = add_scene();
    LogCapture lines;

    EXPECT_FALSE(scene.push());
    EXPECT_EQ(lines.texts_with(kSeverityError),
              (Texts{"Can't push scene data instance to scene resource repository",
                     "Can't push scene data [room]"}));
    EXPECT_FALSE(on_stack(scene));
    EXPECT_EQ(SceneContext::of(record), nullptr);
}

}  // namespace
