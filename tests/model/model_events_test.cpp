/*
 * Feeds animation event texts such as "sound=door" to Model::on_animation_event and compares its
 * return value, the calls it makes to recording doubles and the log with expected rows. The first
 * fixture builds a bare model on fake bones, with doubles taking the place of sound, particle,
 * ground, camera and controller services. The second uses a crate scene, where particle events act
 * on real Particle objects. Calls from the event service and from a sound-owning instance land in
 * one shared list, so a row also fixes their order. That list and the log outlive a loop pass and
 * have to be cleared between rows.
 */
#include "core/model/model_events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_settings.h"
#include "core/model/particle.h"
#include "core/model/particle_emitter.h"
#include "core/scene/scene.h"
#include "core/scene/scene_environment.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "support/animation_doubles.h"
#include "support/crate_scene_fixture.h"
#include "support/log_capture.h"
#include "support/scoped_model_settings.h"
#include "support/stub_model_controller.h"
#include "support/variable_records.h"

namespace model_events_test {

namespace {

// %g drops trailing zeros, so a position of 1.5, 1, 3 becomes "(1.5 1 3)" and rows can state
// positions as short text instead of comparing floats.
std::string at(const Vector3& p) {
    char text[64];
    std::snprintf(text, sizeof(text), "(%g %g %g)", p.x, p.y, p.z);
    return text;
}

// The scene's first camera, where the test puts it.
class FirstCamera : public EnvironmentServices {
public:
    // On a refusal out is left unwritten, so the value in camera has no effect while has_camera is
    // false. Only index 0 is answered.
    bool camera_position(Scene&, int32_t index, Vector3& out) override {
        if (!has_camera || index != 0) return false;
        out = camera;
        return true;
    }

    bool has_camera = false;
    Vector3 camera = {0, 0, 0};
};

// Records what the events ask of the game; the ground and the controller
// answer as the test sets them.
class RecordingEvents : public ModelEventServices {
public:
    // With current left null the lookup falls through to the real service; setting it sends the
    // model to another scene.
    Scene* current_scene(Model& model) override {
        return current ? current : ModelEventServices::current_scene(model);
    }
    // The request is recorded before the answer is given, so a refused action still shows up in
    // calls.
    bool controller_action(ModelController&, const char* action) override {
        calls.push_back(std::string("action ") + action);
        return controller_takes;
    }
    // The ray is recorded even when nothing is hit, which lets a test tell "asked and missed" from
    // "never asked". An empty surface means a miss and leaves out untouched.
    bool find_ground_surface(Scene&, const Vector3& point, float distance, Name128& out) override {
        rays.push_back(at(point) + " within " + std::to_string(distance));
        if (surface.empty()) return false;
        out.assign(surface);
        return true;
    }
    void play_global_sound_at(const char* name, const Vector3& position) override {
        calls.push_back(std::string("sound ") + name + " " + at(position));
    }
    void play_particle_3d(const char* name, const Matrix4x3& pose) override {
        calls.push_back(std::string("particle ") + name + " " + at(pose.position));
    }

    Scene* current = nullptr;
    bool controller_takes = false;
    std::string surface;
    std::vector<std::string> calls;
    std::vector<std::string> rays;
};

// Stands for the instance passed along with an event. It writes to the caller's list by reference,
// so that list must outlive it; the "own sound" prefix tells its sounds from the global "sound"
// ones.
class RecordingInstance : public EventSoundOwner {
public:
    explicit RecordingInstance(std::vector<std::string>& calls) : calls(calls) {}
    void play_event_sound(const char* name, const Vector3& position) override {
        calls.push_back(std::string("own sound ") + name + " " + at(position));
    }
    void stop_event_sounds() override { calls.push_back("stop own sounds"); }
    std::vector<std::string>& calls;
};

// A model without a resource at (1, 2, 3), in view, with one element and the
// feet the test gives its skeleton.
class EventModel : public Model {
public:
    // The caller allocates the animation and hands it to the animator here, keeping only a raw
    // pointer for later changes. The element is constructed in place in the resized array and then
    // linked to its model. The size check is an EXPECT because gtest's fatal ASSERT macros can't
    // be used in a constructor.
    EventModel(Scene& owner, FakeModelAnimation* animation) : Model("crate_1") {
        scene = &owner;
        flags |= kShown | kQualityVisible | kInView;
        world_matrix.position = {1, 2, 3};
        animator.reset(animation);
        EXPECT_TRUE(elements.resize_exact(1));
        ModelElement& element = *new (&elements[0]) ModelElement();
        element.model = this;
    }
};

// The axes are those of the identity, so placing such a bone under the model only adds offsets:
// (0.5, -1, 0) on a model at (1, 2, 3) gives (1.5, 1, 3).
Matrix4x3 translation(float x, float y, float z) {
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// The footstep variables: "mud" sounds as "dirt", "guard" walks as "heavy",
// grass and dirt have particles.
VariableRecord footstep_globals() {
    using R = VariableRecord;
    // The particle table is keyed by the name after remapping: "mud" becomes "dirt", which then
    // finds "fx_dirt". "stone" has no entry in any table, so rows using it expect a sound under
    // its own name and no particle.
    return R::array(
        "root", {R::array("sounds", {R::array("footstep-repository",
                                              {R::array("physics-material-remap", {R::string("mud", "dirt")}),
                                               R::array("object-category", {R::string("guard", "heavy")}),
                                               R::array("particle", {R::string("grass", "fx_grass"),
                                                                     R::string("dirt", "fx_dirt")})})})});
}

// Member order matters. Members are built from top to bottom and destroyed in reverse, so a
// service exists before the ScopedInstance that takes its address and outlasts it, and the model,
// declared last, goes first.
class ModelEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Declared before the stream that wraps its memory, so the bytes are still there for as
        // long as the stream is.
        const std::string bytes = variable_record_bytes(footstep_globals());
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_GT(store.globals().read_single_file(stream, "globals", 0), 0);
        // Only the left foot and the root get bones. The right side is left out on purpose, as one
        // footstep row relies on it being missing.
        animation->bones = {{"bip01 l foot", translation(0.5f, -1, 0)}, {"root", translation(0, 0, 2)}};
    }

    // The defaults mean entering an event with no instance, in which case sounds go to the global
    // service.
    bool fire(const char* text, bool leave = false, EventSoundOwner* instance = nullptr) {
        return model.on_animation_event(instance, text, time, leave);
    }
    // Flattens the queue to "label: text" strings, so one comparison covers the number, order and
    // content of the queued events.
    static std::vector<std::string> queued(ScriptSystem& scripts) {
        std::vector<std::string> texts;
        for (const ScriptEvent& event : scripts.engine().queue())
            texts.push_back(event.label.str() + ": " + event.text_form());
        return texts;
    }

    LogCapture log;
    ScopedModelSettings settings;
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    RecordingEvents events;
    ScopedInstance<ModelEventServices> installed_events{&events};
    FirstCamera first_camera;
    ScopedInstance<EnvironmentServices> installed_camera{&first_camera};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    CurrentTime time{0.0};
    Scene scene{"room"};
    FakeModelAnimation* animation = new FakeModelAnimation();
    EventModel model{scene, animation};
};

TEST_F(ModelEventsTest, TextsSplitAtTheFirstEqualsAndUnknownKeysAreRefused) {
    struct Case {
        std::string text;
        bool leave;
        bool with_instance;
        bool result;
        std::vector<std::string> calls;
        std::string error;  // empty: nothing logged
    };
    // Longer than the event text can hold: of "sound=" plus 200 letters, 121 letters come through,
    // which makes 6 + 121 = 127 characters in total.
    const std::string long_name(200, 'a');
    // Only the first equals sign splits, so "sound=a=b" plays "a=b". One in first place does not
    // split at all: "=sound=x" is reported whole as the code, with an empty argument. Keys are
    // case-sensitive. Leaving a known event is handled without doing anything, so "footstep=up" is
    // an error on entering but true on leaving, while an unknown key is refused either way.
    const std::vector<Case> cases = {
        {"sound=door", false, false, true, {"sound door (1 2 3)"}, ""},
        {"sound", false, false, true, {"sound  (1 2 3)"}, ""},
        {"sound=a=b", false, false, true, {"sound a=b (1 2 3)"}, ""},
        {"sound=door", true, false, true, {}, ""},
        {"sound=door", false, true, true, {"own sound door (1 2 3)"}, ""},
        {"sound=" + long_name, false, false, true, {"sound " + std::string(121, 'a') + " (1 2 3)"}, ""},
        {"release_sounds", false, true, true, {"stop own sounds"}, ""},
        {"release_sounds", true, true, true, {}, ""},
        {"release_sounds", false, false, true, {}, ""},
        {"=x", false, false, false, {}, "Invalid animation event code [=x] with arg []"},
        {"=sound=x", false, false, false, {}, "Invalid animation event code [=sound=x] with arg []"},
        {"Sound=x", false, false, false, {}, "Invalid animation event code [Sound] with arg [x]"},
        {"jump=high", true, false, false, {}, "Invalid animation event code [jump] with arg [high]"},
        {"", false, false, false, {}, "Invalid animation event code [] with arg []"},
        {"footstep=up", false, false, false, {}, "Invalid animation footstep type [up]"},
        {"footstep=up", true, false, true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.leave ? " (leave)" : ""));
        // Built for every row, but passed on only when with_instance is set; otherwise the model
        // gets null.
        RecordingInstance instance(events.calls);
        events.calls.clear();
        log.logger().clear();

        EXPECT_EQ(fire(c.text.c_str(), c.leave, c.with_instance ? &instance : nullptr), c.result);

        EXPECT_EQ(events.calls, c.calls);
        if (c.error.empty())
            EXPECT_TRUE(log.texts().empty());
        else
            EXPECT_EQ(log.texts(), std::vector<std::string>{c.error});
    }
}

TEST_F(ModelEventsTest, FootstepsSoundByGroundCategoryAndSideAtTheFoot) {
    struct Case {
        const char* what;
        const char* side;
        std::string surface;  // empty: nothing hit
        const char* object;
        uint64_t flags;
        bool result;
        std::vector<std::string> calls;
        std::string foot;  // where the ground is asked for; empty: not asked
    };
    const uint64_t in_view = Model::kInView;
    // The expected sound is "fs_" + ground + "(" + category + ")" + first letter of the side +
    // "_##". A left step on "mud" by an object without a category thus gives "fs_dirt(male)l_##",
    // and a miss uses "default" as the ground. "turn" sounds at the root bone, (1, 2, 3) + (0, 0,
    // 2) = (1, 2, 5); a side without its bone falls back to the model's own position.
    const std::vector<Case> cases = {
        {"left foot on grass",
         "left",
         "grass",
         "crate_1",
         in_view,
         true,
         {"sound fs_grass(male)l_## (1.5 1 3)", "particle fx_grass (1.5 1 3)"},
         "(1.5 1 3)"},
        {"nothing hit",
         "left",
         "",
         "crate_1",
         in_view,
         true,
         {"sound fs_default(male)l_## (1.5 1 3)"},
         "(1.5 1 3)"},
        {"remapped surface",
         "left",
         "mud",
         "crate_1",
         in_view,
         true,
         {"sound fs_dirt(male)l_## (1.5 1 3)", "particle fx_dirt (1.5 1 3)"},
         "(1.5 1 3)"},
        {"object category",
         "turn",
         "stone",
         "guard",
         in_view,
         true,
         {"sound fs_stone(heavy)t_## (1 2 5)"},
         "(1 2 5)"},
        {"side without its bone",
         "right",
         "stone",
         "crate_1",
         in_view,
         true,
         {"sound fs_stone(male)r_## (1 2 3)"},
         "(1 2 3)"},
        {"main character out of view",
         "left",
         "stone",
         "crate_1",
         Model::kMainCharacter,
         true,
         {"sound fs_stone(male)l_## (1.5 1 3)"},
         "(1.5 1 3)"},
        {"out of view", "left", "grass", "crate_1", 0, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.calls.clear();
        events.rays.clear();
        events.surface = c.surface;
        model.own_name.assign(c.object);
        // Both view flags are cleared before the row's are set, so nothing carries over from the
        // previous row, while the other flags stay. With neither set the event returns false
        // before the ground is even asked for.
        model.flags = (model.flags & ~(Model::kInView | Model::kMainCharacter)) | c.flags;

        EXPECT_EQ(fire((std::string("footstep=") + c.side).c_str()), c.result);

        EXPECT_EQ(events.calls, c.calls);
        // std::to_string prints six decimals, so the search distance of 3 reads "3.000000".
        const std::vector<std::string> rays = c.foot.empty()
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.foot + " within 3.000000"};
        EXPECT_EQ(events.rays, rays);
        // A played footstep is logged with its sound, the text of its call.
        std::vector<std::string> logged;
        if (!c.calls.empty()) {
            const std::string& call = c.calls[0];
            // Skips the six characters of "sound " and stops at the " (" before the position. The
            // bracket in "(male)" has no space in front of it, so "sound fs_grass(male)l_## (1.5 1
            // 3)" yields "fs_grass(male)l_##".
            logged.push_back(std::string("Object [") + c.object + "] footstep [" +
                             call.substr(6, call.find(" (") - 6) + "]");
        }
        EXPECT_EQ(log.texts(), logged);
        // Cleared at the end of the pass rather than the start, so the first row also requires
        // that the setup logged nothing.
        log.logger().clear();
    }
    // Leaving a footstep's span plays nothing.
    events.calls.clear();
    // The last row took the model out of view. Without putting the flag back, an empty call list
    // would say nothing about leaving.
    model.flags |= Model::kInView;
    EXPECT_TRUE(fire("footstep=left", true));
    EXPECT_TRUE(events.calls.empty());
}

TEST_F(ModelEventsTest, FootstepParticlesPlayOnlyNearerThanTheDistanceToTheFirstCamera) {
    struct Case {
        const char* what;
        bool has_camera;
        Vector3 camera;
        float max_distance;
        bool particle;
    };
    // The left foot stands at (1.5, 1, 3).
    const std::vector<Case> cases = {
        {"camera near", true, {1.5f, 1, 13}, 30, true},
        {"camera at the distance", true, {1.5f, 1, 33}, 30, false},
        {"camera beyond", true, {1.5f, 1, 40}, 30, false},
        {"no camera: distance 0", false, {100, 100, 100}, 0.5f, true},
        {"no camera, no distance allowed", false, {0, 0, 0}, 0, false},
    };
    // Grass has a particle entry, so a missing particle below can only come from the distance.
    events.surface = "grass";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.calls.clear();
        first_camera.has_camera = c.has_camera;
        first_camera.camera = c.camera;
        model_settings().model.max_footsteps_particles_distance = c.max_distance;

        EXPECT_TRUE(fire("footstep=left"));

        // The sound is expected in every row: the distance limits the particle alone. The
        // comparison is strict, as a camera at z 33 is exactly 30 from the foot at z 3 and gets
        // none, while one at z 13 is 10 away and does. For the same reason distance 0 passes a
        // limit of 0.5 but not a limit of 0.
        std::vector<std::string> expected = {"sound fs_grass(male)l_## (1.5 1 3)"};
        if (c.particle) expected.push_back("particle fx_grass (1.5 1 3)");
        EXPECT_EQ(events.calls, expected);
    }
}

TEST_F(ModelEventsTest, LevelOfDetailGatesSoundsParticlesAndFootsteps) {
    struct Case {
        int32_t lod;
        const char* text;
        bool leave;
        bool result;
    };
    // Default settings: LOD 1 keeps footsteps only, LOD 2 none of the three.
    // A particle's leave is never gated; it is missing here, which counts as handled.
    const std::vector<Case> cases = {
        {0, "sound=a", false, true},        {0, "particle=p", false, true},
        {0, "footstep=left", false, true},  {1, "sound=a", false, false},
        {1, "particle=p", false, false},    {1, "footstep=left", false, true},
        {2, "sound=a", false, false},       {2, "particle=p", false, false},
        {2, "footstep=left", false, false}, {1, "sound=a", true, false},
        {2, "footstep=left", true, false},  {2, "particle=p", true, true},
        {2, "release_sounds", false, true}, {2, "action=open", false, true},
    };
    // The gate comes before the check for leaving: leaving "sound=a" is false at LOD 1, although
    // leaving a sound counts as handled when the gate is open. "release_sounds" and "action" are
    // not gated even at LOD 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at LOD " + std::to_string(c.lod) + (c.leave ? " (leave)" : ""));
        events.calls.clear();
        model.elements[0].current_lod = c.lod;
        EXPECT_EQ(fire(c.text, c.leave), c.result);
        // A gated event must have no side effect either. What the handled ones play is left to the
        // other tests.
        if (!c.result) {
            EXPECT_TRUE(events.calls.empty());
        }
    }

    // The switches open their gates; a model without elements is never gated.
    model_settings().model.enable_lod2_sounds = true;
    model.elements[0].current_lod = 2;
    EXPECT_TRUE(fire("sound=a"));
    // Closed again so that the sound that follows passes because the elements are gone, not
    // because of the switch.
    model_settings().model.enable_lod2_sounds = false;
    model.destroy_elements();
    ASSERT_TRUE(model.elements.empty());
    EXPECT_TRUE(fire("sound=a"));
    EXPECT_TRUE(fire("footstep=left"));
}

TEST_F(ModelEventsTest, ActionsGoToTheControllerElseToTheQueuedLuaCallback) {
    struct Case {
        const char* what;
        bool controller;
        bool takes;
        bool leave;
        std::vector<std::string> asked;
        std::vector<std::string> queued;
    };
    // The part before the first colon is the event's label, joined on by queued(); the rest is the
    // Lua call with the model's name and the action as arguments.
    const std::string callback = "Animation callback: callback_animation_enter('crate_1', 'open');";
    const std::vector<Case> cases = {
        {"no controller", false, false, false, {}, {callback}},
        {"controller takes it", true, true, false, {"action open"}, {}},
        {"controller refuses it", true, false, false, {"action open"}, {callback}},
        {"leaving", true, true, true, {}, {}},
    };
    StubModelController controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new script system per row starts with an empty queue, so a callback from an earlier
        // row can't satisfy this one.
        ScriptSystem fresh;
        ScopedInstance<ScriptSystem> installed(&fresh);
        events.calls.clear();
        model.controller = c.controller ? &controller : nullptr;
        events.controller_takes = c.takes;

        EXPECT_TRUE(fire("action=open", c.leave));

        // The refused row shows the order of the two routes: the controller is asked first, and
        // only its refusal queues the callback. Leaving does neither, even with a willing
        // controller.
        EXPECT_EQ(events.calls, c.asked);
        EXPECT_EQ(queued(fresh), c.queued);
    }
    // The controller is a local and dies with the test body, while the model belongs to the
    // fixture and lives on until teardown, so the pointer must not stay behind.
    model.controller = nullptr;
}

TEST_F(ModelEventsTest, AStackRunningDryReachesTheControllersActionEntryWithTheModelsName) {
    // Without a controller the notification does nothing. Running this first also shows that the
    // later call comes from the controller being set.
    model.notify_sequence_finished();
    EXPECT_EQ(events.calls, std::vector<std::string>{}) << "no controller";

    StubModelController controller;
    model.controller = &controller;
    model.notify_sequence_finished();
    EXPECT_EQ(events.calls, std::vector<std::string>{"action crate_1"});
    model.controller = nullptr;
}

// The real crate and its paused particle "crate_1.smoke".
class ModelParticleEventsTest : public CrateSceneTest {
protected:
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    CurrentTime time{0.0};
};

TEST_F(ModelParticleEventsTest, EnteringRestartsTheModelParticleAndLeavingPausesIt) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    Particle* smoke = scene.find_particle("crate_1.smoke");
    ASSERT_NE(smoke, nullptr);
    ASSERT_TRUE(smoke->flags & Particle::kPaused);
    ASSERT_FALSE(smoke->emitters.empty());
    // Clears the sound flag and stops the first emitter's cycle, so finding both set afterwards
    // proves that the event restarted the particle and did not merely lift the pause.
    smoke->flags &= ~Particle::kStartSound;
    smoke->emitters[0]->cycle.active = 0;
    log.logger().clear();

    EXPECT_TRUE(crate->on_animation_event(nullptr, "particle=smoke", time, false));
    EXPECT_FALSE(smoke->flags & Particle::kPaused);
    EXPECT_TRUE(smoke->flags & Particle::kStartSound);
    EXPECT_EQ(smoke->emitters[0]->cycle.active, 1);

    // Entering has set this flag; it is cleared again to show that leaving pauses without asking
    // for a start sound.
    smoke->flags &= ~Particle::kStartSound;
    EXPECT_TRUE(crate->on_animation_event(nullptr, "particle=smoke", time, true));
    EXPECT_TRUE(smoke->flags & Particle::kPaused);
    EXPECT_FALSE(smoke->flags & Particle::kStartSound);
    // Nothing is logged: the pause flag is set directly.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ModelParticleEventsTest, AMissingParticleIsLoggedAndCountsAsHandled) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    // A particle whose name merely ends in "glow". The event looks for "crate_1.glow", and this
    // near match must not be picked up instead.
    Particle* glow = scene.find_particle("crate_1.bg_glow");
    ASSERT_NE(glow, nullptr);
    glow->flags &= ~Particle::kStartSound;
    log.logger().clear();

    // Entering and leaving both log the missing particle, hence the count of two, and both still
    // return true.
    for (bool leave : {false, true}) {
        EXPECT_TRUE(crate->on_animation_event(nullptr, "particle=glow", time, leave));
    }
    EXPECT_EQ(log.count("Can't play object [crate_1] animation event: particle [crate_1.glow] NOT found."),
              2u);
    EXPECT_FALSE(glow->flags & Particle::kStartSound);
    EXPECT_FALSE(glow->flags & Particle::kPaused);
}

TEST_F(ModelParticleEventsTest, ParticlesAreLookedUpInTheCurrentScene) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    Scene elsewhere("hall");
    RecordingEvents events;
    ScopedInstance<ModelEventServices> installed(&events);
    // The crate stays in the fixture's scene while the service names an empty one as current, so
    // the two possible places to look give different results.
    events.current = &elsewhere;
    log.logger().clear();

    EXPECT_TRUE(crate->on_animation_event(nullptr, "particle=smoke", time, false));

    // Still paused: the particle exists in the crate's own scene, but the event neither found nor
    // restarted it there.
    EXPECT_TRUE(scene.find_particle("crate_1.smoke")->flags & Particle::kPaused);
    EXPECT_TRUE(
        log.contains("Can't play object [crate_1] animation event: particle [crate_1.smoke] NOT found."));
}

}  // namespace

}  // namespace model_events_test
