/*
 * Checks how a scene picks the light set for a point or a volume, and how it refreshes, applies,
 * saves and loads what that choice rests on. A query goes through the areas in list order, each
 * tied to a trigger box or a camera name, and falls back on the default for the time of day.
 * Setters keep the name beside the resolved set, so a refresh can look the names up again after
 * the library has changed. The fixture installs the library and a services double that supplies
 * the camera mode, and scenes are released by hand before they are destroyed.
 */
#include "core/scene/scene_light_sets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/light_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_light.h"
#include "core/scene/x4_pose.h"
#include "support/test_objects.h"

namespace scene_light_sets_test {

namespace {

using Texts = std::vector<std::string>;

// Without rotation or scale the boxes made from it lie along the axes, so their faces can be read
// off position and size.
Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// The camera mode the scene asks for, and the models marked for their first frame.
class LightSetServices : public SceneServices {
public:
    int32_t camera_mode() override { return mode; }
    void mark_first_frame(GameObject& model) override { first_frames.push_back(model.get_name()); }

    // Game mode to begin with, in which an area named like the current screen has no special
    // standing; the screen test changes it.
    int32_t mode = kCameraModeGame;
    Texts first_frames;
};

// A scene with trigger waypoints and a current 2D screen set by the test.
class AreaScene : public Scene {
public:
    // The name returns in what the tests expect: "hall_default" as the required default set and
    // [hall] in the load error.
    AreaScene() : Scene("hall") {}
    // Answers from the test's own triggers. Kind and name must both match, so a camera area, whose
    // name no trigger bears, finds nothing.
    X4Pose* find_waypoint_of_kind(int32_t kind, const char* name, bool /*log*/) override {
        for (auto& trigger : triggers)
            if (trigger->kind == kind && trigger->name == name) return trigger.get();
        return nullptr;
    }
    // Points into `screen`, so the result holds until a test assigns another name.
    const char* current_screen_name() const override { return screen.c_str(); }

    // The returned reference stays valid as more triggers are added: the vector holds pointers, so
    // its growth moves those and not the triggers. One test moves a trigger through it later.
    X4Pose_Trigger& add_trigger(const char* name, const Matrix4x3& pose, const Vector3& size) {
        triggers.push_back(std::make_unique<X4Pose_Trigger>());
        X4Pose_Trigger& trigger = *triggers.back();
        trigger.name.assign(name);
        trigger.pose = pose;
        trigger.size = size;
        return trigger;
    }

    std::vector<std::unique_ptr<X4Pose_Trigger>> triggers;
    std::string screen;
};

// A member that notes its light-set refreshes and answers as told.
class LitMember : public TestObject {
public:
    LitMember(const char* name, GameObjectType type, Texts& calls, bool answer = true)
        : TestObject(name, type), calls_(calls), answer_(answer) {}
    // The call is noted before the answer is given, so a member that fails is listed too.
    bool update_lightset() override {
        calls_.push_back(std::string("update lightset ") + get_name());
        return answer_;
    }

private:
    // Refers to the list of the test, which has to be declared before the members to outlive them.
    Texts& calls_;
    bool answer_;
};

class SceneLightSetsTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        // After this the library knows "default", "selection_default" and "lsdefaultsprite", the
        // sets that the tests use without making them.
        library.initialize();
        scene->sky().time_of_day = SceneSky::kDay;
    }
    void TearDown() override {
        // Models and particles are locals of the test body and are gone by now, so their lists are
        // emptied before the release could go through them. Lights are created on the heap and
        // stay for the release.
        scene->models.free();
        scene->particles.free();
        scene->release();
        scene.reset();
        ObjectRepositoryFixture::TearDown();
    }

    Texts errors() const { return log.texts_with(kSeverityError); }
    // The same name gives the same set, which is why the tests can compare pointers.
    LightSet* set(const char* name) { return library.request(name); }
    SceneLightSets& sets() { return scene->light_sets(); }

    // A pushed point light of radius 1 at the position, lighting the "default" set.
    Light& add_light(const char* name, const Vector3& at) {
        // The record is filled at the first call and shared by the lights made later, which differ
        // in name and position. Its set names all read "default", so a light belongs to that set
        // until a test changes its `light_set`.
        if (!lamp.entry.data) {
            lamp.entry.data = X4Light::create(X4Light::kPoint);
            lamp.entry.flags |= kResourceHeaderLoaded;
            auto& resource = static_cast<X4Light_POINT&>(*lamp.entry.data);
            resource.color = {1.0f, 1.0f, 1.0f};
            for (Name128& name_of_set : resource.light_sets) name_of_set.assign("default");
            resource.set_pose(placed_at(0.0f, 0.0f, 0.0f), 1.0f);
        }
        Light* light = Light::create(&lamp, scene.get(), name, false);
        light->set_placement(placed_at(at.x, at.y, at.z));
        EXPECT_TRUE(light->push());
        light->update_derived();
        scene->lights.append(ObjectHandle(light));
        return *light;
    }

    // The library and the services are declared before the scene, so they are in place when it is
    // made and outlive it.
    LightSetLibrary library;
    ScopedInstance<LightSetLibrary> installed_library{&library};
    LightSetServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    std::unique_ptr<AreaScene> scene = std::make_unique<AreaScene>();
    X4LightData lamp{"hall.lamp"};
};

// Setting "cam_a" again finds its area and fills the night entry, so three calls leave two areas,
// in order of first use, and the day entry stays. Camera areas are parked near x = -100000; the
// last point tried comes within 1000 of that and must still get the default.
TEST_F(SceneLightSetsTest, CameraAreasAreOnePerCameraAndNeverContainAPoint) {
    EXPECT_TRUE(scene->set_camera_light_set("cam_a", "default", SceneSky::kDay));
    EXPECT_TRUE(scene->set_camera_light_set("cam_b", "default", SceneSky::kDay));
    EXPECT_TRUE(scene->set_camera_light_set("cam_a", "lsdefaultsprite", SceneSky::kNight));
    ASSERT_TRUE(scene->set_default_light_set("selection_default", SceneSky::kDay));

    ASSERT_EQ(sets().area_count(), 2);
    EXPECT_STREQ(sets().area(0)->name.c_str(), "cam_a");
    EXPECT_EQ(sets().area(0)->sets[SceneSky::kNight], set("lsdefaultsprite"));
    EXPECT_EQ(sets().area(0)->sets[SceneSky::kDay], set("default"));
    EXPECT_STREQ(sets().area(1)->name.c_str(), "cam_b");

    // Wherever an object stands, the camera areas leave it to the default.
    for (const Vector3& at :
         {Vector3{0.0f, 0.0f, 0.0f}, Vector3{500.0f, -20.0f, 3.0f}, Vector3{-99000.0f, -99000.0f, -99000.0f}})
        EXPECT_EQ(scene->get_light_set_at(at, SceneSky::kDay), set("selection_default")) << at.x;
    EXPECT_TRUE(errors().empty());
}

// `size` is half the box in each direction: around (10, 0, 0) with size (2, 1, 3) the box runs
// from 8 to 12 in x, -1 to 1 in y and -3 to 3 in z. Apart from the centre and the origin, the
// points lie 0.1 to one side or the other of a face.
TEST_F(SceneLightSetsTest, TriggerAreaAnswersInsideItsBoxOnly) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(10.0f, 0.0f, 0.0f), Vector3{2.0f, 1.0f, 3.0f});
    ASSERT_TRUE(scene->set_default_light_set("default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_area_light_set(porch, "lsdefaultsprite", SceneSky::kDay));

    const struct {
        Vector3 at;
        bool inside;
    } cases[] = {
        {{10.0f, 0.0f, 0.0f}, true},  {{11.9f, 0.9f, 2.9f}, true},  {{8.1f, -0.9f, -2.9f}, true},
        {{12.1f, 0.0f, 0.0f}, false}, {{10.0f, 1.1f, 0.0f}, false}, {{10.0f, 0.0f, -3.1f}, false},
        {{0.0f, 0.0f, 0.0f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene->get_light_set_at(c.at, SceneSky::kDay),
                  c.inside ? set("lsdefaultsprite") : set("default"))
            << c.at.x << "," << c.at.y << "," << c.at.z;

    // A probe volume answers when it reaches into the box.
    IntersectionSphere probe;
    // The sphere reaches back to 13.5 - 2 = 11.5, inside the face at 12. With radius 1 it ends at
    // 12.5 and misses.
    probe.set_center(Vector3{13.5f, 0.0f, 0.0f}, 2.0f);
    EXPECT_EQ(scene->get_light_set_at(probe, SceneSky::kDay), set("lsdefaultsprite"));
    probe.set_center(Vector3{13.5f, 0.0f, 0.0f}, 1.0f);
    EXPECT_EQ(scene->get_light_set_at(probe, SceneSky::kDay), set("default"));
}

// Both boxes contain the origin. The area made first answers, and a tighter box made later doesn't
// outrank it.
TEST_F(SceneLightSetsTest, FirstAreaInListOrderWinsAndAnEmptyEntryGivesNone) {
    X4Pose_Trigger& big = scene->add_trigger("big", placed_at(0.0f, 0.0f, 0.0f), Vector3{5.0f, 5.0f, 5.0f});
    X4Pose_Trigger& small =
        scene->add_trigger("small", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scene->set_default_light_set("default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_area_light_set(big, "selection_default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_area_light_set(small, "lsdefaultsprite", SceneSky::kDay));

    EXPECT_EQ(scene->get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, SceneSky::kDay), set("selection_default"));
    // The area has no evening entry: it answers none rather than the default.
    EXPECT_EQ(scene->get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, SceneSky::kEvening), nullptr);
}

// kCurrentTimeOfDay stands for the time the sky has at the moment of the call, in setters and
// getters alike. The area takes the names in reverse, so at time 1 the default is
// "selection_default" and the area has "lsdefaultsprite"; a mix-up of the two shows at times 1 and
// 2.
TEST_F(SceneLightSetsTest, ModeFiveFollowsTheSkyAndOtherModesOutsideTheDayAreRefused) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    const char* const by_time[] = {"default", "selection_default", "lsdefaultsprite", "default"};
    for (int32_t time = 0; time < 4; ++time) {
        scene->sky().time_of_day = time;
        ASSERT_TRUE(scene->set_default_light_set(by_time[time], SceneLightSets::kCurrentTimeOfDay));
        ASSERT_TRUE(scene->set_area_light_set(porch, by_time[3 - time], SceneLightSets::kCurrentTimeOfDay));
    }
    // Reading starts once the four times are written, so a setter that hit a wrong slot would have
    // spoilt a name checked here.
    for (int32_t time = 0; time < 4; ++time) {
        EXPECT_STREQ(sets().default_name(time), by_time[time]) << time;
        EXPECT_STREQ(sets().area(0)->names[time].c_str(), by_time[3 - time]) << time;
        scene->sky().time_of_day = time;
        EXPECT_EQ(scene->get_default_light_set(SceneLightSets::kCurrentTimeOfDay), set(by_time[time]))
            << time;
        EXPECT_EQ(scene->get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, SceneLightSets::kCurrentTimeOfDay),
                  set(by_time[3 - time]))
            << time;
    }

    const struct {
        const char* operation;
        std::function<bool(int32_t)> run;
        std::string refusal;
    } cases[] = {
        {"default", [&](int32_t m) { return scene->set_default_light_set("default", m); },
         "Can't set default lightset [default]: mode out of bounds"},
        {"trigger", [&](int32_t m) { return scene->set_area_light_set(porch, "default", m); },
         "Can't set lightset [default] on trigger [porch]: mode out of bounds"},
        {"camera", [&](int32_t m) { return scene->set_camera_light_set("cam", "default", m); },
         "Can't set lightset [default] on camera [cam]: mode out of bounds"},
        {"get default", [&](int32_t m) { return scene->get_default_light_set(m) != nullptr; },
         "Can't get default lightset: mode out of bounds"},
        {"get in area",
         [&](int32_t m) {
             // The origin lies in the porch box, so an area is found before the mode is refused,
             // and the message names its trigger.
             return scene->get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, m) != nullptr;
         },
         "Can't get lightset from trigger [porch]: mode out of bounds"},
    };
    // 4 is just past the last time of day, -1 just below the first, and 6 just past the special
    // mode 5.
    for (int32_t mode : {4, -1, 6}) {
        for (const auto& c : cases) {
            const size_t before = errors().size();
            EXPECT_FALSE(c.run(mode)) << c.operation << " " << mode;
            // errors() returns a new vector with each call, and both iterators below must come
            // from the same one. What was added since `before` has to be exactly one refusal.
            const Texts all = errors();
            EXPECT_EQ(Texts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), Texts{c.refusal})
                << c.operation << " " << mode;
        }
    }
    // The refused entries kept their names.
    for (int32_t time = 0; time < 4; ++time) EXPECT_STREQ(sets().default_name(time), by_time[time]);
}

// A setter that can't find the set returns false but has still stored the name, left the entry
// null and raised kTimeOfDayChanged. The areas are made as well, which is why there are two at the
// end, the trigger's first.
TEST_F(SceneLightSetsTest, MissingSetLeavesTheNameAndAnEmptyEntry) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    const struct {
        const char* operation;
        std::function<bool()> run;
        std::string line;
    } cases[] = {
        {"default", [&] { return scene->set_default_light_set("nosuch", 0); },
         "Can't set default scene lightset to [nosuch]: LightSet not found"},
        {"trigger", [&] { return scene->set_area_light_set(porch, "nosuch", 0); },
         "Can't set area scene lightset to [nosuch]: LightSet not found"},
        {"camera", [&] { return scene->set_camera_light_set("cam", "nosuch", 0); },
         "Can't set camera [cam] scene lightset to [nosuch]: LightSet not found"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the flag seen afterwards was raised by that case.
        scene->scene_flags = 0;
        EXPECT_FALSE(c.run()) << c.operation;
        EXPECT_EQ(errors().back(), c.line) << c.operation;
        EXPECT_EQ(scene->scene_flags, Scene::kTimeOfDayChanged) << c.operation;
    }
    EXPECT_STREQ(sets().default_name(0), "nosuch");
    EXPECT_EQ(scene->get_default_light_set(0), nullptr);
    ASSERT_EQ(sets().area_count(), 2);
    EXPECT_STREQ(sets().area(0)->names[0].c_str(), "nosuch");
    EXPECT_EQ(sets().area(0)->sets[0], nullptr);
}

// In the 2D mode the area named like the current screen answers before position counts: "map"
// comes after "porch" in the list, yet its set is given at the origin too. With another screen or
// mode the boxes decide, so the origin gets the porch's set and x = 50 the default.
TEST_F(SceneLightSetsTest, ScreenAreaAnswersEverywhereOnlyInTheTwoDimensionalMode) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scene->set_default_light_set("default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_area_light_set(porch, "selection_default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_camera_light_set("map", "lsdefaultsprite", SceneSky::kDay));
    scene->screen = "map";

    const struct {
        int32_t mode;
        const char* screen;
        const char* at_porch;
        const char* far_off;
    } cases[] = {
        {kCameraMode2d, "map", "lsdefaultsprite", "lsdefaultsprite"},
        {kCameraMode2d, "other", "selection_default", "default"},
        {kCameraMode2d, "", "selection_default", "default"},
        {kCameraStackMode, "map", "selection_default", "default"},
        {kCameraModeGame, "map", "selection_default", "default"},
    };
    for (const auto& c : cases) {
        services.mode = c.mode;
        scene->screen = c.screen;
        EXPECT_EQ(scene->get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, SceneSky::kDay), set(c.at_porch))
            << c.mode << " " << c.screen;
        EXPECT_EQ(scene->get_light_set_at(Vector3{50.0f, 0.0f, 0.0f}, SceneSky::kDay), set(c.far_off))
            << c.mode << " " << c.screen;
    }
}

// An area keeps its own copy of the waypoint's box. Moving the waypoint changes no answer until
// refresh_area_volumes copies the box again, which also raises kTimeOfDayChanged so that the
// lighting follows.
TEST_F(SceneLightSetsTest, AreaVolumesFollowTheirWaypointsOnRefresh) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scene->set_default_light_set("default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_area_light_set(porch, "lsdefaultsprite", SceneSky::kDay));
    ASSERT_TRUE(scene->set_camera_light_set("cam", "selection_default", SceneSky::kDay));
    porch.pose = placed_at(20.0f, 0.0f, 0.0f);
    porch.size = Vector3{2.0f, 2.0f, 2.0f};
    // The point tests position and size together: the moved box with the old size would end at 21,
    // with the new size it ends at 22.
    const Vector3 moved_edge = {21.5f, 0.0f, 0.0f};
    EXPECT_EQ(scene->get_light_set_at(moved_edge, SceneSky::kDay), set("default"));

    scene->scene_flags = 0;
    scene->refresh_area_volumes();

    EXPECT_EQ(scene->scene_flags, Scene::kTimeOfDayChanged);
    EXPECT_EQ(scene->get_light_set_at(moved_edge, SceneSky::kDay), set("lsdefaultsprite"));
    EXPECT_EQ(scene->get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, SceneSky::kDay), set("default"));
    // The camera area, with no waypoint of its name, keeps its far-away box.
    EXPECT_EQ(sets().area(1)->volume.pose.position.x, -100000.0f);
}

TEST_F(SceneLightSetsTest, RefreshRequestsEveryNameAndFailsOnAnyMissing) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    for (int32_t time = 0; time < 4; ++time) {
        ASSERT_TRUE(scene->set_default_light_set("default", time));
        ASSERT_TRUE(scene->set_area_light_set(porch, "selection_default", time));
    }
    EXPECT_TRUE(scene->refresh_light_sets());

    // A forgotten name makes the refresh fail, yet every other entry is resolved again.
    scene->set_default_light_set("nosuch", SceneSky::kMorning);
    // Rebuilding the library puts the stored set pointers out of date, so the right ones below
    // must come from the refresh.
    library.destroy();
    library.initialize();
    // The missing name is in the morning entry, slot 0. The three later defaults and the area's
    // four entries are resolved all the same, so a failure doesn't end the refresh.
    EXPECT_FALSE(scene->refresh_light_sets());
    for (int32_t time = 0; time < 4; ++time) {
        EXPECT_EQ(sets().area(0)->sets[time], set("selection_default")) << time;
        EXPECT_EQ(scene->get_default_light_set(time), time == 0 ? nullptr : set("default")) << time;
    }
}

// The required name is the scene's name followed by "_default". It is stored for the four times of
// day even though the set is missing, and the lack is reported once, not four times.
TEST_F(SceneLightSetsTest, InitRequiresTheScenesDefaultSetForEveryTimeOfDay) {
    EXPECT_FALSE(sets().init_default_light_sets());
    EXPECT_EQ(errors(), (Texts{"--------------------- CRITICAL -----------------",
                               "Required default lightset [hall_default]"}));
    for (int32_t time = 0; time < 4; ++time) EXPECT_STREQ(sets().default_name(time), "hall_default");
}

// The update has two steps, each asked for by its own flag: the request step looks up the names
// and touches no member, the apply step goes through models, particles and lights. A member that
// fails makes the result false but doesn't stop the walk, so "smoke" is still called after
// "broken".
TEST_F(SceneLightSetsTest, UpdateLightsetRequestsThenAppliesToTheMembers) {
    Texts calls;
    LitMember crate("crate", kObjectModel, calls);
    LitMember broken("broken", kObjectModel, calls, false);
    // A sprite standing in the model list, which the apply step must pass over: it is in neither
    // the calls nor the first frames.
    LitMember sign("sign", kObjectSprite, calls);
    LitMember smoke("smoke", kObjectParticle, calls);
    for (GameObject* model : {static_cast<GameObject*>(&crate), static_cast<GameObject*>(&broken),
                              static_cast<GameObject*>(&sign)})
        scene->models.append(ObjectHandle(model));
    scene->particles.append(ObjectHandle(&smoke));
    Light& lamp_light = add_light("lamp", Vector3{0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(scene->set_default_light_set("default", SceneSky::kDay));

    const struct {
        const char* what;
        uint32_t flags;
        bool result;
        Texts calls;
        Texts first_frames;
        bool lights_dirty;
    } cases[] = {
        {"nothing asked", 0, true, {}, {}, false},
        {"request only", Scene::kLightSetsRequest, true, {}, {}, false},
        {"apply",
         Scene::kLightSetsApply,
         false,
         {"update lightset crate", "update lightset broken", "update lightset smoke"},
         {"crate", "broken"},
         true},
    };
    for (const auto& c : cases) {
        calls.clear();
        services.first_frames.clear();
        // Cleared first, so that a dirty bit seen afterwards comes from the update and not from
        // the making of the light.
        lamp_light.flags &= ~Light::kDirty;
        // 0x100000 is a bit that the update must leave alone. Exactly that value has to remain,
        // which also shows that the two request bits are used up.
        scene->scene_flags = c.flags | 0x100000;
        EXPECT_EQ(scene->update_lightset(), c.result) << c.what;
        EXPECT_EQ(scene->scene_flags, 0x100000u) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(services.first_frames, c.first_frames) << c.what;
        EXPECT_EQ((lamp_light.flags & Light::kDirty) != 0, c.lights_dirty) << c.what;
    }

    // A set the library no longer has fails the request step.
    scene->set_default_light_set("nosuch", SceneSky::kNight);
    // Assigned, not added, because the setter above has raised a flag of its own. The sky is at
    // day, yet the missing night set fails the step, so the lookup isn't limited to the current
    // time.
    scene->scene_flags = Scene::kLightSetsRequest;
    EXPECT_FALSE(scene->update_lightset());
}

TEST_F(SceneLightSetsTest, UpdateLightsetMarksTheRainMaterials) {
    X4RainMapData entry("hall");
    scene->rain = new RainState(entry, *scene);
    EXPECT_TRUE(scene->update_lightset());
    // An equality, not a bit test: the update must leave no other rain flag set.
    EXPECT_EQ(scene->rain->flags, RainState::kMaterialsPending);
}

// Collecting ends at 2 * limit + 1 lights, and the call returns true once that number is reached.
// For limit 3 that is 7: ten lights give 7, exactly seven count as stopped too, and six don't.
// Even a limit of 0 lets one light in.
TEST_F(SceneLightSetsTest, CollectedLightsStopAtTwiceTheLimitPlusOne) {
    IntersectionSphere volume;
    volume.set_center(Vector3{0.0f, 0.0f, 0.0f}, 1.0f);
    const LightSet* lit = set("default");
    const struct {
        int32_t limit;
        int32_t lights;
        int32_t collected;
        bool stopped;
    } cases[] = {
        {3, 10, 7, true}, {3, 7, 7, true}, {3, 6, 6, false}, {0, 4, 1, true}, {1, 0, 0, false},
    };
    for (const auto& c : cases) {
        // Lights of the case before have to go, or they would be counted with the new ones.
        scene->release_lights();
        scene->light_limits[0] = c.limit;
        for (int32_t i = 0; i < c.lights; ++i) add_light(("lamp" + std::to_string(i)).c_str(), Vector3{});
        DynamicArray<int32_t> out;
        // A leftover value that must be gone afterwards: the call empties the list before it fills
        // it.
        out.append(12345);
        EXPECT_EQ(scene->collect_object_lights(out, volume, lit), c.stopped) << c.limit << "/" << c.lights;
        ASSERT_EQ(out.count(), c.collected) << c.limit << "/" << c.lights;
        // Entries are handle values as plain integers, in the order of the scene's list, so the
        // lights kept at a cut are the first ones.
        for (int32_t i = 0; i < out.count(); ++i)
            EXPECT_EQ(out[i], static_cast<int32_t>(scene->lights[i].value)) << i;
    }
}

// Two of the six lights qualify. "near" is 1.5 away, less than the two radii of 1 together, while
// "far" is 9 away. Either shadow flag rules a light out even at the centre, and so does another
// light set.
TEST_F(SceneLightSetsTest, CollectedLightsLeaveOutShadowsOtherSetsAndFarLights) {
    IntersectionSphere volume;
    volume.set_center(Vector3{0.0f, 0.0f, 0.0f}, 1.0f);
    Light& near_lamp = add_light("near", Vector3{1.5f, 0.0f, 0.0f});
    add_light("far", Vector3{9.0f, 0.0f, 0.0f});
    add_light("shadow", Vector3{}).flags |= Light::kShadow;
    add_light("forced", Vector3{}).flags |= Light::kShadowForced;
    Light& other = add_light("other", Vector3{});
    other.light_set = set("selection_default");
    // An empty handle in the middle of the list is skipped; "last" stands behind it to show that
    // the walk goes on.
    scene->lights.append(ObjectHandle());
    Light& last = add_light("last", Vector3{});

    DynamicArray<int32_t> out;
    EXPECT_FALSE(scene->collect_object_lights(out, volume, set("default")));
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(light_from_handle(out[0]), &near_lamp);
    EXPECT_EQ(light_from_handle(out[1]), &last);
}

// Release drops the areas and the resolved defaults but keeps the default names, so one refresh
// brings the defaults back. That refresh succeeds with a single time of day named: entries that
// were not set don't count as missing.
TEST_F(SceneLightSetsTest, ReleaseDeletesTheAreasAndKeepsTheDefaultNames) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scene->set_default_light_set("default", SceneSky::kDay));
    ASSERT_TRUE(scene->set_area_light_set(porch, "selection_default", SceneSky::kDay));

    sets().release();

    EXPECT_EQ(sets().area_count(), 0);
    EXPECT_EQ(scene->get_default_light_set(SceneSky::kDay), nullptr);
    EXPECT_STREQ(sets().default_name(SceneSky::kDay), "default");
    EXPECT_TRUE(scene->refresh_light_sets());
    EXPECT_EQ(scene->get_default_light_set(SceneSky::kDay), set("default"));
}

// save() returns the number of bytes written and load() the number it took, so equal numbers mean
// that the whole record was used. The refresh that follows turns the loaded names into sets.
TEST_F(SceneLightSetsTest, SavedAreasComeBackWithTheirNamesAndBoxes) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(10.0f, 0.0f, 0.0f), Vector3{2.0f, 1.0f, 1.0f});
    for (int32_t time = 0; time < 4; ++time) ASSERT_TRUE(scene->set_default_light_set("default", time));
    ASSERT_TRUE(scene->set_area_light_set(porch, "lsdefaultsprite", SceneSky::kDay));
    ASSERT_TRUE(scene->set_camera_light_set("cam", "selection_default", SceneSky::kNight));
    MemoryStream stream;
    const int32_t written = sets().save(stream);
    ASSERT_GT(written, 0);

    // This scene has no triggers, so the porch box can only come from the record.
    AreaScene loaded;
    stream.set_position(0);
    EXPECT_EQ(loaded.light_sets().load(stream), written);
    EXPECT_TRUE(loaded.refresh_light_sets());

    ASSERT_EQ(loaded.light_sets().area_count(), 2);
    EXPECT_STREQ(loaded.light_sets().area(0)->name.c_str(), "porch");
    EXPECT_STREQ(loaded.light_sets().area(1)->name.c_str(), "cam");
    EXPECT_STREQ(loaded.light_sets().area(1)->names[SceneSky::kNight].c_str(), "selection_default");
    // The saved porch runs from 8 to 12 in x, which puts 11.5 inside and 12.5 outside. The night
    // query at the origin gets the default, so the loaded camera area still stays out of the way.
    EXPECT_EQ(loaded.get_light_set_at(Vector3{11.5f, 0.0f, 0.0f}, SceneSky::kDay), set("lsdefaultsprite"));
    EXPECT_EQ(loaded.get_light_set_at(Vector3{12.5f, 0.0f, 0.0f}, SceneSky::kDay), set("default"));
    EXPECT_EQ(loaded.get_light_set_at(Vector3{0.0f, 0.0f, 0.0f}, SceneSky::kNight), set("default"));
    // TearDown releases the fixture's scene and doesn't know this one.
    loaded.release();
}

// The record is tried at each length from 0 to one byte short of the whole, so the cuts fall
// inside fields as well as between them. A negative result stands for failure.
TEST_F(SceneLightSetsTest, DamagedRecordsAreRefusedWithoutReadingPast) {
    X4Pose_Trigger& porch =
        scene->add_trigger("porch", placed_at(0.0f, 0.0f, 0.0f), Vector3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scene->set_area_light_set(porch, "default", SceneSky::kDay));
    MemoryStream whole;
    const int32_t written = sets().save(whole);
    ASSERT_GT(written, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(written));
    whole.set_position(0);
    ASSERT_EQ(whole.read(bytes.data(), written), written);

    // Every cut of the record fails; a huge area count fails before reading areas.
    for (int32_t cut = 0; cut < written; ++cut) {
        MemoryStream stream;
        stream.write(bytes.data(), cut);
        stream.set_position(0);
        // A new scene for each cut, so that nothing read in one attempt is carried into the next.
        AreaScene loaded;
        EXPECT_LT(loaded.light_sets().load(stream), 0) << cut;
        loaded.release();
    }
    std::vector<uint8_t> huge = bytes;
    // An empty name takes two bytes in the record, so the area count starts at offset 8.
    const size_t count_at = 4 * 2;  // four empty default names
    // The true count of 1 is stored as 01 00 00 00. Setting the low three bytes and leaving the
    // top one at 0 gives 0x00ffffff = 16777215, a huge but positive count; with the fourth byte
    // set too it would be negative as a signed number.
    huge[count_at] = huge[count_at + 1] = huge[count_at + 2] = 0xff;
    MemoryStream stream;
    stream.write(huge.data(), static_cast<int32_t>(huge.size()));
    stream.set_position(0);
    AreaScene loaded;
    EXPECT_LT(loaded.light_sets().load(stream), 0);
    // The failed load must not leave areas behind.
    EXPECT_EQ(loaded.light_sets().area_count(), 0);
    EXPECT_TRUE(log.contains("Can't read 16777215 lightset areas of scene [hall]: record too short"));
    loaded.release();
}

}  // namespace

}  // namespace scene_light_sets_test
