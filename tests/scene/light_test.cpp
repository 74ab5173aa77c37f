/*
 * Checks a light through its life: creation from a resource record, naming, placement, derived
 * data, pushing and popping, the choice of its light set, its colours per pass, and its saved
 * record. set_placement and show mark the light dirty; update_derived or simulate then rebuilds
 * bounds, inverse range and light space and clears the mark. push lists the light in its
 * X4LightData and allocates the resource, and pop undoes that. The fixture installs a repository,
 * a light set library and camera services that the lights reach as global instances. Most refusals
 * are checked by their exact log lines.
 */
#include "core/scene/light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_light_state.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "core/scene/x4_light.h"
#include "support/log_capture.h"
#include "support/test_objects.h"

namespace light_test {

namespace {

using Texts = std::vector<std::string>;

Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

void expect_vector(const Vector3& v, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// A camera the hollywood passes turn about; none while `has_camera` is off.
class CameraServices : public LightServices {
public:
    // Writes the position even when it returns false, so only the return value tells whether there
    // is a camera.
    bool camera_position(Vector3& out) override {
        out = camera;
        return has_camera;
    }
    // The model is recognised by its address; any other object gives null, which stands for not
    // being a model.
    const char* model_light_set(GameObject& target) override {
        return &target == model ? model_set : nullptr;
    }

    Vector3 camera = {0.0f, 0.0f, 0.0f};
    bool has_camera = true;
    GameObject* model = nullptr;
    const char* model_set = nullptr;
};

class LightTest : public ::testing::Test {
protected:
    // The built-in sets must exist before a light looks for "default", and a fixed time of day
    // settles which of the resource's light sets is used.
    void SetUp() override {
        library.initialize();
        scene->sky().time_of_day = SceneSky::kDay;
    }
    void TearDown() override {
        // The scene's list holds handles to the lights, so it is emptied before the lights are
        // deleted.
        scene->lights.free();
        lights.clear();
    }

    // Loads a resource of the type into the record: white, lighting both
    // kinds of surroundings, every light set "default".
    X4Light& load(int32_t type, X4LightData& into) {
        // The type must fit the class the callers cast the result to; nothing here checks it.
        into.entry.data = X4Light::create(type);
        // With this flag the entry counts as loaded, and no file is read.
        into.entry.flags |= kResourceHeaderLoaded;
        X4Light& light = static_cast<X4Light&>(*into.entry.data);
        light.color = {1.0f, 1.0f, 1.0f};
        for (Name128& set : light.light_sets) set.assign("default");
        return light;
    }
    X4Light_POINT& load_point(float radius, X4LightData& into) {
        auto& light = static_cast<X4Light_POINT&>(load(X4Light::kPoint, into));
        light.set_pose(placed_at(0.0f, 0.0f, 0.0f), radius);
        return light;
    }
    X4Light_POINT& load_point(float radius) { return load_point(radius, record); }
    X4Light_DIRECT& load_direct(float radius, float distance) {
        auto& light = static_cast<X4Light_DIRECT&>(load(X4Light::kDirect, record));
        light.radius = radius;
        light.distance = distance;
        light.pose = placed_at(0.0f, 0.0f, 0.0f);
        return light;
    }

    // The vector owns the lights through pointers, so a reference returned here stays valid when
    // later calls make the vector grow.
    Light& make(const char* name, X4LightData& from) {
        lights.emplace_back(Light::create(&from, scene.get(), name, false));
        return *lights.back();
    }
    Light& make(const char* name) { return make(name, record); }

    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    LightSetLibrary library;
    ScopedInstance<LightSetLibrary> installed_library{&library};
    CameraServices services;
    ScopedInstance<LightServices> installed_services{&services};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("hall");
    X4LightData record{"hall.lamp"};
    std::vector<std::unique_ptr<Light>> lights;
};

// A time word in a light's name limits the light to that time, and a name without one is active at
// all four. Two different words exclude each other, so "morning_lamp_day" is never active.
TEST_F(LightTest, TimeOfDayWordsOfTheNameGateTheLight) {
    load_point(1.0f);
    struct Case {
        const char* name;
        bool active[4];  // morning, day, evening, night
    };
    const Case cases[] = {
        {"lamp", {true, true, true, true}},        {"night_lamp", {false, false, false, true}},
        {"daylight", {false, true, false, false}}, {"morning_lamp_day", {false, false, false, false}},
        {"Night_lamp", {true, true, true, true}},  // the words are matched case-sensitively
    };
    for (const Case& c : cases) {
        Light& light = make(c.name);
        for (int32_t time = 0; time < 4; ++time) {
            // The times 0 to 3 are the columns of the table: morning, day, evening, night.
            scene->sky().time_of_day = time;
            EXPECT_EQ(light.is_active_now(), c.active[time]) << c.name << " at " << time;
        }
    }
}

TEST_F(LightTest, ConstructionTakesPoseAndVisibilityFromTheResource) {
    X4Light_POINT& resource = load_point(1.0f);
    Matrix4x3 pose = placed_at(3.0f, 4.0f, 5.0f);
    // An axis of length 2, to show that the light takes over unit axes and not the resource's
    // scale.
    pose.x_axis = {2.0f, 0.0f, 0.0f};
    resource.set_pose(pose, 1.0f);
    Light& shown = make("lamp");
    EXPECT_EQ(shown.flags & Light::kOn, Light::kOn);
    expect_vector(shown.world.x_axis, 1.0f, 0.0f, 0.0f, "unit axis");
    expect_vector(shown.world.position, 3.0f, 4.0f, 5.0f, "position");
    EXPECT_STREQ(shown.get_name(), "lamp");
    // name() gives the name of the resource record, while get_name() gives that of the light
    // itself.
    EXPECT_STREQ(shown.name().c_str(), "hall.lamp");
    EXPECT_EQ(shown.get_type(), kObjectLight);

    // Set after the first light was made. Visibility is read at construction, so only the second
    // light starts hidden.
    resource.flags |= X4Light::kInitiallyHidden;
    Light& hidden = make("hidden");
    // kOn covers more than one bit: a hidden light keeps kEnabled and lacks the shown bit.
    EXPECT_EQ(hidden.flags & Light::kOn, Light::kEnabled);

    // Without its resource yet, a light starts on; a failed entry makes none.
    X4LightData empty("hall.empty");
    // With true as the last argument the given name is not taken over and the light starts
    // unnamed, as it does before load fills it from a saved record.
    Light* bare = Light::create(&empty, scene.get(), "bare", true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->flags, Light::kOn);
    EXPECT_STREQ(bare->get_name(), "");
    // This light was not handed to the fixture's vector, so the test deletes it itself.
    delete bare;
    empty.entry.flags |= kResourceUnavailable;
    EXPECT_EQ(Light::create(&empty, scene.get(), "bare", false), nullptr);
}

TEST_F(LightTest, SetNameRefusesTheNameOfAnotherLight) {
    load_point(1.0f);
    Light& first = make("first");
    Light& second = make("second");
    // The lights are entered in the scene's list so that set_name can find the other holder of a
    // name.
    scene->lights.append(ObjectHandle(&first));
    scene->lights.append(ObjectHandle(&second));

    // Setting its own name again is no clash: a light does not collide with itself.
    EXPECT_TRUE(second.set_name("second"));
    EXPECT_FALSE(second.set_name("first"));
    EXPECT_EQ(log.texts(), Texts{"Light with name [first] already exist in this scene"});
    EXPECT_STREQ(second.get_name(), "second");
    EXPECT_TRUE(second.set_name("third"));
    EXPECT_STREQ(second.get_name(), "third");
    // A name holds 127 characters; a longer one is cut without being refused.
    EXPECT_TRUE(second.set_name(std::string(200, 'x').c_str()));
    EXPECT_EQ(std::string(second.get_name()), std::string(127, 'x'));
}

// The bounds stay a sphere under uneven scaling, so the largest factor decides: 4 x 3 = 12 with
// scales of 1, 2 and 3.
TEST_F(LightTest, PointLightBoundsGrowWithTheLargestScale) {
    load_point(4.0f);
    Light& light = make("lamp");
    Matrix4x3 placement = placed_at(5.0f, 6.0f, 7.0f);
    placement.y_axis = {0.0f, 2.0f, 0.0f};
    placement.z_axis = {0.0f, 0.0f, 3.0f};
    light.set_placement(placement);
    expect_vector(light.scale, 1.0f, 2.0f, 3.0f, "scale");
    // set_placement splits the matrix: the axis lengths go into scale, and world keeps unit axes.
    expect_vector(light.world.z_axis, 0.0f, 0.0f, 1.0f, "unit axis");
    EXPECT_NE(light.flags & Light::kDirty, 0u);
    // Placing the light has already settled its light set, before update_derived runs.
    EXPECT_EQ(light.light_set, library.request("default"));

    light.update_derived();
    EXPECT_EQ(light.flags & Light::kDirty, 0u);
    ASSERT_NE(light.bounds, nullptr);
    ASSERT_EQ(light.bounds->get_type(), Intersection::kSphere);
    EXPECT_FLOAT_EQ(light.bounds->get_radius(), 12.0f);
    expect_vector(light.bounds->get_pose().position, 5.0f, 6.0f, 7.0f, "centre");
    EXPECT_FLOAT_EQ(light.inverse_range, 1.0f / 12.0f);
    // Light space is the inverse of the world pose.
    expect_vector(light.light_space.position, -5.0f, -6.0f, -7.0f, "inverse");
}

// The box starts at the light and reaches forward along its z axis instead of surrounding it.
TEST_F(LightTest, DirectionalBoxReachesAlongTheLightAxis) {
    load_direct(2.0f, 10.0f);
    Light& light = make("sun");
    Matrix4x3 placement = placed_at(1.0f, 0.0f, 0.0f);
    placement.z_axis = {0.0f, 0.0f, 2.0f};
    light.set_placement(placement);
    light.update_derived();
    ASSERT_NE(light.bounds, nullptr);
    ASSERT_EQ(light.bounds->get_type(), Intersection::kBox);
    const auto& box = static_cast<const IntersectionOBBox&>(*light.bounds);
    expect_vector(box.half_sizes, 2.0f, 2.0f, 10.0f, "half sizes");
    // The centre lies one half size, 10, ahead of the light, so the box spans z from 0 to 20 and,
    // with the light at x = 1, x from -1 to 3.
    expect_vector(box.pose.position, 1.0f, 0.0f, 10.0f, "box centre");
    EXPECT_FLOAT_EQ(light.inverse_range, 0.1f);
    expect_vector(light.light_space.x_axis, 0.25f, 0.0f, 0.0f, "x");
    expect_vector(light.light_space.y_axis, 0.0f, 0.25f, 0.0f, "y");
    expect_vector(light.light_space.z_axis, 0.0f, 0.0f, 0.1f, "z");
    expect_vector(light.light_space.position, 0.5f, 0.5f, 0.0f, "offset");
}

// The first update_derived translates the resource's flags, material, mode, colour and textures
// into bits of the light and sets kDerived; later calls keep those bits.
TEST_F(LightTest, DerivedBitsFollowTheResourceOnce) {
    struct Case {
        int32_t type;
        uint32_t resource_flags;
        int32_t material;
        int32_t mode;
        Vector3 color;
        int32_t texture;  // the texture index put in use; -1 none
        uint32_t bits;
    };
    const Case cases[] = {
        {X4Light::kPoint,
         X4Light::kAttenuated | X4Light::kFill,
         X4Light::kExterior,
         X4Light::kModeNone,
         {1.0f, 1.0f, 1.0f},
         -1,
         Light::kAttenuated | Light::kFill | Light::kPoint | Light::kLightsExterior},
        {X4Light::kDirect,
         X4Light::kShadow | X4Light::kShadowForced,
         X4Light::kInterior,
         X4Light::kModeAdd,
         {0.0f, 0.0f, 0.0f},
         1,
         Light::kDirectional | Light::kShadow | Light::kShadowForced | Light::kBlack |
             Light::kLightsInterior | Light::kHasTexture1},
        // A point light has one texture for every index; a colour below one step packs to black.
        {X4Light::kPoint,
         0,
         X4Light::kBothMaterials,
         X4Light::kModeHollywood,
         {0.003f, 0.0f, 0.0f},
         0,
         Light::kPoint | Light::kHollywood | Light::kBlack | Light::kLightsExterior | Light::kLightsInterior |
             Light::kHasTexture0 | Light::kHasTexture1},
    };
    for (const Case& c : cases) {
        // Lives only for this case, so the light made from it has to be gone before the loop body
        // ends.
        X4LightData entry("hall.case");
        X4Light& resource = load(c.type, entry);
        resource.flags = c.resource_flags;
        resource.material = c.material;
        resource.mode = c.mode;
        resource.color = c.color;
        if (c.texture >= 0) resource.get_texture(c.texture)->set(0, "glow", 0, 0, 0);
        Light& light = make("lamp", entry);
        light.update_derived();
        // The mask leaves out state bits such as kOn or kDirty, which do not come from this
        // translation.
        EXPECT_EQ(light.flags & Light::kResourceBits, c.bits) << c.bits;
        EXPECT_NE(light.flags & Light::kDerived, 0u);
        // Later changes of the resource are not taken up.
        resource.flags ^= X4Light::kFill;
        light.update_derived();
        EXPECT_EQ(light.flags & Light::kResourceBits, c.bits) << c.bits;
        // Destroys the light while its entry still exists.
        lights.clear();
    }
}

TEST_F(LightTest, PushListsTheLightOnceAndPopTakesItOut) {
    load_point(1.0f);
    Light& light = make("lamp");
    ASSERT_TRUE(light.push());
    // A push sets all three bits; the dirty mark makes the next update rebuild the derived data.
    EXPECT_EQ(light.flags & (Light::kPushed | Light::kAllocated | Light::kDirty),
              Light::kPushed | Light::kAllocated | Light::kDirty);
    EXPECT_TRUE(record.entry.has(kResourceAllocated));
    ASSERT_EQ(record.instances.count(), 1);

    // The refused second push must leave the list as it was: one entry, not two.
    EXPECT_FALSE(light.push());
    EXPECT_EQ(log.texts(), Texts{"Can't push light [lamp] twice"});
    EXPECT_EQ(record.instances.count(), 1);

    EXPECT_TRUE(light.pop());
    EXPECT_EQ(record.instances.count(), 0);
    EXPECT_EQ(light.flags & (Light::kPushed | Light::kAllocated), 0u);
    // pop needs a light that is pushed. The second call fails with a message and changes nothing.
    EXPECT_FALSE(light.pop());
    EXPECT_EQ(log.texts().back(), "Can't pop light [lamp]: push first");
}

// Removal fills the gap with the last entry, so [first, second, third] becomes [third, second]. An
// instance's index is therefore not stable across pops.
TEST_F(LightTest, PopMovesTheLastInstanceIntoThePlace) {
    load_point(1.0f);
    Light& first = make("first");
    Light& second = make("second");
    Light& third = make("third");
    ASSERT_TRUE(first.push() && second.push() && third.push());
    ASSERT_TRUE(first.pop());
    ASSERT_EQ(record.instances.count(), 2);
    EXPECT_EQ(record.instances[0], &third);
    EXPECT_EQ(record.instances[1], &second);
    // The record refuses what it does not list.
    EXPECT_FALSE(record.pop_instance(first));
    first.set_pushed(true);
    EXPECT_FALSE(record.pop_instance(first));
    // The mark is taken back, as a light destroyed while marked pushed would try to pop itself.
    first.set_pushed(false);
    EXPECT_EQ(log.texts(), (Texts{"Can't pop X4Light [first]: push first",
                                  "Can't pop X4Light [first] instance from repository"}));
}

TEST_F(LightTest, RecordRefusesASecondListingOfOneLight) {
    load_point(1.0f);
    Light& light = make("lamp");
    ASSERT_TRUE(record.push_instance(light));
    EXPECT_FALSE(record.push_instance(light));
    // With the mark cleared, only the search of the list can still catch the second listing.
    light.set_pushed(false);
    EXPECT_FALSE(record.push_instance(light));
    EXPECT_EQ(record.instances.count(), 1);
    EXPECT_EQ(log.texts(),
              (Texts{"Can't push X4Light [lamp] twice", "Can't push X4Light [lamp] instance to repository"}));
    // pop_instance refuses a light without the mark, so it is put back before the light is taken
    // out.
    light.set_pushed(true);
    EXPECT_TRUE(record.pop_instance(light));
}

TEST_F(LightTest, FailedAllocationLeavesTheLightListedButNotAllocated) {
    X4Light_DIRECT& resource = load_direct(1.0f, 5.0f);
    // No texture manager: the texture cannot be had.
    resource.textures[0].set(0, "missing", 0, 0, 0);
    Light& light = make("sun");
    EXPECT_FALSE(light.push());
    EXPECT_TRUE(log.contains("X4Light[hall.lamp]: Allocation failed"));
    EXPECT_EQ(log.texts().back(), "Can't push light [sun]: Load light data first");
    // The light is listed before the resource is allocated. When the allocation fails, kPushed
    // stays set and kAllocated does not, so a caller that gets false here still has a light to
    // pop.
    EXPECT_EQ(light.flags & (Light::kPushed | Light::kAllocated), Light::kPushed);
    EXPECT_EQ(record.instances.count(), 1);
    EXPECT_FALSE(record.entry.has(kResourceAllocated));
    // The push can be undone.
    EXPECT_TRUE(light.pop());
    EXPECT_EQ(record.instances.count(), 0);
}

// Unlike a failed allocation, a missing resource is noticed before the light is listed, so there
// is nothing to undo.
TEST_F(LightTest, PushWithoutALoadedResourceIsRefused) {
    Light& light = make("lamp");
    EXPECT_FALSE(light.push());
    EXPECT_EQ(log.texts(), Texts{"X4Light[hall.lamp]: Can't push: Light resource NOT loaded at this time"});
    EXPECT_EQ(record.instances.count(), 0);
    EXPECT_EQ(light.flags & Light::kPushed, 0u);
}

// The table and value come to the light with the push; before it the table pointer is null. The
// five different numbers show that the order is kept.
TEST_F(LightTest, DirectionalPushCopiesTheShadowValues) {
    X4Light_DIRECT& resource = load_direct(1.0f, 5.0f);
    const float table[5] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    std::copy(table, table + 5, resource.extra_table);
    resource.extra_value = 6.5f;
    Light& light = make("sun");
    EXPECT_EQ(light.shadow_table, nullptr);
    ASSERT_TRUE(light.push());
    ASSERT_NE(light.shadow_table, nullptr);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(light.shadow_table[i], table[i]) << i;
    EXPECT_EQ(light.shadow_value, 6.5f);
}

// The record lists plain addresses of its lights, so a light that went away without popping would
// leave one that leads nowhere.
TEST_F(LightTest, DestroyingAPushedLightPopsIt) {
    load_point(1.0f);
    Light& light = make("lamp");
    ASSERT_TRUE(light.push());
    lights.clear();
    EXPECT_EQ(record.instances.count(), 0);
    EXPECT_TRUE(log.contains("Light [lamp] is deallocated"));
}

// Three things must hold at once: the light is pushed, the volume has the light's own light set,
// and the bounds touch the volume.
TEST_F(LightTest, AffectsOnlyVolumesOfItsLightSetWithinItsBounds) {
    load_point(1.0f);
    Light& light = make("lamp");
    ASSERT_TRUE(light.push());
    // Builds the sphere of radius 1 that the volumes are tested against.
    light.update_derived();
    LightSet* own = library.request("default");
    LightSet* other = library.request("selection_default");
    ASSERT_EQ(light.light_set, own);
    IntersectionSphere near_volume;
    // Centres 1.5 apart with radii 1 + 1 = 2 overlap; the far volume is 5 away and does not.
    near_volume.set_center(Vector3{1.5f, 0.0f, 0.0f}, 1.0f);
    IntersectionSphere far_volume;
    far_volume.set_center(Vector3{5.0f, 0.0f, 0.0f}, 1.0f);

    struct Case {
        const LightSet* set;
        const Intersection* volume;
        bool affects;
    };
    const Case cases[] = {
        {own, &near_volume, true},
        {own, &far_volume, false},
        {other, &near_volume, false},
        {nullptr, &near_volume, false},
    };
    for (const Case& c : cases) EXPECT_EQ(light.affects(c.set, *c.volume), c.affects);

    // A directional light reaches every volume of its set.
    light.flags |= Light::kDirectional;
    EXPECT_TRUE(light.affects(own, far_volume));
    light.flags &= ~Light::kDirectional;
    // A light not pushed lights nothing.
    ASSERT_TRUE(light.pop());
    EXPECT_FALSE(light.affects(own, near_volume));
}

TEST_F(LightTest, LightSetFollowsTheTimeOfDayOrTheLinkedModel) {
    X4Light_POINT& resource = load_point(1.0f);
    // The resource names one light set per time of day, indexed by the scene's current time.
    resource.light_sets[SceneSky::kEvening].assign("selection_default");
    resource.light_sets[SceneSky::kNight].assign("nosuch");
    Light& light = make("lamp");

    scene->sky().time_of_day = SceneSky::kEvening;
    light.resolve_light_set();
    EXPECT_EQ(light.light_set, library.request("selection_default"));
    EXPECT_TRUE(log.texts().empty());

    scene->sky().time_of_day = SceneSky::kNight;
    light.resolve_light_set();
    // An unknown name leaves the light without a set instead of keeping the previous one.
    EXPECT_EQ(light.light_set, nullptr);
    EXPECT_TRUE(log.contains("Invalid lightset [nosuch] in light [lamp]"));

    // Linked: the target's set when it is a model, else none.
    TestObject ship("ship");
    TestObject crate("crate");
    services.model = &ship;
    services.model_set = "lsdefaultsprite";
    // The link takes precedence over the time of day: it is still night, for which the resource
    // names the unknown set.
    light.link().set(&ship, placed_at(0.0f, 0.0f, 0.0f), "");
    light.resolve_light_set();
    EXPECT_EQ(light.light_set, library.request("lsdefaultsprite"));
    // A target that is no model gives null, and the light does not fall back on the resource's own
    // sets.
    light.link().set(&crate, placed_at(0.0f, 0.0f, 0.0f), "");
    light.resolve_light_set();
    EXPECT_EQ(light.light_set, nullptr);
    // The targets are locals of this test, while the light lives until TearDown; the link must not
    // outlast them.
    light.link().clear();
}

TEST_F(LightTest, ShowMarksForAnUpdateAndHideNever) {
    load_point(2.0f);
    Light& light = make("lamp");
    // Cleared so that each later check shows which call sets the mark.
    light.flags &= ~Light::kDirty;
    light.hide();
    EXPECT_EQ(light.flags & (Light::kShown | Light::kDirty), 0u);
    // Moving a hidden light marks nothing; show sets the mark, and the move is then caught up
    // with.
    light.set_world_matrix(placed_at(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(light.flags & Light::kDirty, 0u);
    light.show();
    EXPECT_EQ(light.flags & (Light::kShown | Light::kDirty), Light::kShown | Light::kDirty);

    // The next simulate refreshes the derived data once.
    const CurrentTime time(0.0);
    EXPECT_FALSE(light.simulate(time, 0));
    EXPECT_EQ(light.flags & Light::kDirty, 0u);
    ASSERT_NE(light.bounds, nullptr);
    // The move made while the light was hidden is now in the bounds.
    expect_vector(light.bounds->get_pose().position, 1.0f, 0.0f, 0.0f, "refreshed");
    EXPECT_TRUE(light.update_lightset());
    // Settling the light set again marks the light as well, so another update is due.
    EXPECT_NE(light.flags & Light::kDirty, 0u);
}

// The link offset is placed into the carrier's space: (10, 0, 0) plus (0, 2, 0) gives (10, 2, 0).
TEST_F(LightTest, SimulateFollowsTheLinkTarget) {
    load_point(1.0f);
    Light& light = make("lamp");
    TestObject carrier("carrier");
    carrier.link_target = true;
    carrier.world = std::make_unique<Matrix4x3>(placed_at(10.0f, 0.0f, 0.0f));
    light.link().set(&carrier, placed_at(0.0f, 2.0f, 0.0f), "");
    // Starting unmarked shows that it is the move itself that brings the refresh.
    light.flags &= ~Light::kDirty;

    const CurrentTime time(0.0);
    light.simulate(time, 0);
    expect_vector(light.world.position, 10.0f, 2.0f, 0.0f, "linked");
    // Moved while on, the light refreshed its bounds at once.
    EXPECT_EQ(light.flags & Light::kDirty, 0u);
    ASSERT_NE(light.bounds, nullptr);
    expect_vector(light.bounds->get_pose().position, 10.0f, 2.0f, 0.0f, "bounds");
    // The carrier is destroyed at the end of this test, before the light.
    light.link().clear();
}

TEST_F(LightTest, ResourceLightsOnlyItsKindOfSurroundings) {
    struct Case {
        int32_t material;
        int32_t environment;
        bool lit;
    };
    const Case cases[] = {
        {X4Light::kInterior, RenderLightState::kExterior, false},
        {X4Light::kInterior, RenderLightState::kInterior, true},
        {X4Light::kExterior, RenderLightState::kInterior, false},
        {X4Light::kBothMaterials, RenderLightState::kExterior, true},
        {X4Light::kBothMaterials, RenderLightState::kInterior, true},
    };
    X4Light_POINT& resource = load_point(1.0f);
    Light& light = make("lamp");
    for (const Case& c : cases) {
        resource.material = c.material;
        // A fresh state for each case: its fill colour starts at zero, so a value above zero comes
        // from this light.
        RenderLightState state;
        state.pass_environment = c.environment;
        // add_fill must follow the same rule as resolve_resource: a resource that does not fit the
        // surroundings adds nothing.
        EXPECT_EQ(light.resolve_resource(state) == &resource, c.lit) << c.material << " " << c.environment;
        light.add_fill(state);
        EXPECT_EQ(state.fill_color[0] > 0.0f, c.lit) << c.material << " " << c.environment;
    }
}

TEST_F(LightTest, MissingResourceFailsTheEntryOnce) {
    Light& light = make("lamp");
    RenderLightState state;
    // The first call marks the entry unavailable and logs. The second finds that mark and returns
    // null silently, which keeps a light drawn every frame from filling the log.
    EXPECT_EQ(light.resolve_resource(state), nullptr);
    EXPECT_TRUE(record.entry.has(kResourceUnavailable));
    EXPECT_EQ(light.resolve_resource(state), nullptr);
    EXPECT_EQ(log.texts(),
              Texts{"X4Light[hall.lamp]: Can't validate light: resource not loaded at this time"});
}

// Before dimming, diffuse is (0.5, 1, 1) x 2 x (1, 0.5, 1) = (1, 1, 2) and specular is (0.5, 1, 1)
// x 4 x (1, 1, 0.25) = (2, 4, 1). Each pass then scales all channels by its factor.
TEST_F(LightTest, HollywoodPassesDimTheColours) {
    X4Light_POINT& resource = load_point(1.0f);
    resource.color = {0.5f, 1.0f, 1.0f};
    Light& light = make("lamp");
    light.diffuse_mult = 2.0f;
    light.specular_mult = 4.0f;
    RenderLightState state;
    state.light_set_diffuse[1] = 0.5f;
    state.light_set_specular[2] = 0.25f;
    struct Case {
        int32_t mode;
        int32_t pass;
        float factor;
    };
    // The passes 0, 1 and 2 dim by 0.7, 0.4 and 0.2; outside hollywood mode the pass number has no
    // effect.
    const Case cases[] = {
        {X4Light::kModeHollywood, 0, 0.7f},
        {X4Light::kModeHollywood, 1, 0.4f},
        {X4Light::kModeHollywood, 2, 0.2f},
        {X4Light::kModeNone, 2, 1.0f},
    };
    for (const Case& c : cases) {
        resource.mode = c.mode;
        const std::string what = std::to_string(c.mode) + " pass " + std::to_string(c.pass);
        expect_vector(light.pass_diffuse(state, c.pass), 1.0f * c.factor, 1.0f * c.factor, 2.0f * c.factor,
                      what);
        expect_vector(light.pass_specular(state, c.pass), 2.0f * c.factor, 4.0f * c.factor, 1.0f * c.factor,
                      what);
    }
}

// Only the position turns, about the vertical axis through the camera; the light's own axes stay
// as they are.
TEST_F(LightTest, HollywoodPassesTurnTheLightAboutTheCamera) {
    X4Light_POINT& resource = load_point(1.0f);
    resource.mode = X4Light::kModeHollywood;
    resource.set_pose(placed_at(6.0f, 6.0f, 3.0f), 1.0f);
    Light& light = make("lamp");
    services.camera = {1.0f, 2.0f, 3.0f};
    Matrix4x3 out;

    // The offset (5, 4, 0) turns by a third of a circle per pass.
    light.placement_for_pass(out, 0);
    expect_vector(out.position, 6.0f, 6.0f, 3.0f, "pass 0");
    light.placement_for_pass(out, 1);
    // cos 120 degrees is -0.5, so x becomes 5 x -0.5 = -2.5, and sin 120 degrees x 5 = 4.33 goes
    // into z. The height of 4 shrinks to a fifth, 0.8.
    expect_vector(out.position, 1.0f - 2.5f, 2.0f + 0.8f, 3.0f - 4.3301270f, "pass 1");
    light.placement_for_pass(out, 2);
    // The next third of the circle mirrors z, and the height offset is now zero.
    expect_vector(out.position, 1.0f - 2.5f, 2.0f, 3.0f + 4.3301270f, "pass 2: camera height");
    expect_vector(out.z_axis, 0.0f, 0.0f, 1.0f, "axes kept");

    // Without a camera there is no centre to turn about, so the light keeps its own placement in
    // every pass.
    services.has_camera = false;
    light.placement_for_pass(out, 1);
    expect_vector(out.position, 6.0f, 6.0f, 3.0f, "no camera");
    services.has_camera = true;
    resource.mode = X4Light::kModeNone;
    light.placement_for_pass(out, 2);
    expect_vector(out.position, 6.0f, 6.0f, 3.0f, "not hollywood");
}

TEST_F(LightTest, FillAddsThePassZeroColourTimesTheFillMultiplier) {
    LightDebugSettings& settings = scene_settings().light_debug;
    // The settings are shared by the whole program, so the old value is kept and put back before
    // the checks below.
    const float kept = settings.fill_color_diffuse_mult;
    settings.fill_color_diffuse_mult = 0.25f;
    X4Light_POINT& resource = load_point(1.0f);
    resource.color = {0.4f, 0.8f, 1.0f};
    resource.mode = X4Light::kModeHollywood;
    Light& light = make("fill_lamp");
    light.diffuse_mult = 2.0f;
    RenderLightState state;
    // Before dimming the colour is (0.4 x 2, 0.8 x 2 x 0.5, 1 x 2) = (0.8, 0.8, 2.0).
    state.light_set_diffuse[1] = 0.5f;
    light.add_fill(state);
    // The second call shows that the fill colour is summed and not overwritten, as several fill
    // lights share one state.
    light.add_fill(state);
    settings.fill_color_diffuse_mult = kept;
    // Twice 0.7 x (0.8, 0.8, 2.0) x 0.25.
    EXPECT_NEAR(state.fill_color[0], 0.28f, 1e-6f);
    EXPECT_NEAR(state.fill_color[1], 0.28f, 1e-6f);
    EXPECT_NEAR(state.fill_color[2], 0.7f, 1e-6f);
}

TEST_F(LightTest, ValidateWantsANameAndTheSceneGivesTheHandle) {
    load_point(1.0f);
    Light& named = make("lamp");
    EXPECT_TRUE(named.validate());
    EXPECT_EQ(named.get_scene_handle(), ObjectHandle(static_cast<const GameObject*>(scene.get())));
    Light& unnamed = make("");
    EXPECT_FALSE(unnamed.validate());
    // A light without a scene must give an empty handle instead of reading through the null
    // pointer.
    unnamed.scene = nullptr;
    EXPECT_TRUE(unnamed.get_scene_handle().empty());
    EXPECT_EQ(log.texts().front(), "Fail to validate light: Light must have a name");
    EXPECT_EQ(log.texts().size(), 2u);
}

// ---- the saved record

std::string saved(Light& light) {
    // save reports the bytes it wrote; the check ties that number to what really reached the
    // stream.
    MemoryStream stream;
    const int32_t written = light.save(stream);
    EXPECT_EQ(written, stream.size());
    return std::string(reinterpret_cast<const char*>(stream.buffer()), stream.size());
}

// Uses values that differ from a new light's, so a field missing from the record would be noticed
// after loading.
TEST_F(LightTest, RecordKeepsEveryField) {
    load_point(2.0f);
    Light& light = make("lamp");
    Matrix4x3 placement = placed_at(1.0f, 2.0f, 3.0f);
    placement.x_axis = {3.0f, 0.0f, 0.0f};
    light.set_placement(placement);
    light.diffuse_mult = 0.5f;
    light.specular_mult = 0.25f;
    ASSERT_TRUE(light.push());
    light.update_derived();
    const std::string bytes = saved(light);

    // Created unnamed; load fills in the name and the rest. The fixture's vector takes ownership
    // on the next line.
    Light& loaded = *Light::create(&record, scene.get(), "", true);
    lights.emplace_back(&loaded);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(loaded.load(stream), static_cast<int32_t>(bytes.size()));
    // A loaded light is not pushed.
    EXPECT_EQ(loaded.flags, light.flags & ~(Light::kPushed | Light::kAllocated));
    EXPECT_STREQ(loaded.get_name(), "lamp");
    expect_vector(loaded.scale, 3.0f, 1.0f, 1.0f, "scale");
    EXPECT_EQ(std::memcmp(&loaded.world, &light.world, sizeof(Matrix4x3)), 0);
    EXPECT_EQ(std::memcmp(&loaded.light_space, &light.light_space, sizeof(Matrix4x3)), 0);
    EXPECT_EQ(loaded.diffuse_mult, 0.5f);
    EXPECT_EQ(loaded.specular_mult, 0.25f);
    EXPECT_EQ(loaded.inverse_range, light.inverse_range);
    ASSERT_NE(loaded.bounds, nullptr);
    // The radius of 2 times the largest scale of 3.
    EXPECT_EQ(loaded.bounds->get_radius(), 6.0f);
    EXPECT_EQ(loaded.light_set, library.request("default"));
    // Written again, it differs only in the pushed bits of the flags.
    EXPECT_EQ(saved(loaded).substr(4), bytes.substr(4));
}

// A light that is loaded and then pushed has the pushed bits again, so this time the whole record
// must match, flags included.
TEST_F(LightTest, RecordSavedAfterALoadAndAPushIsTheRecordItCameFrom) {
    load_point(2.0f);
    Light& light = make("lamp");
    ASSERT_TRUE(light.push());
    // As a frame leaves a light pushed while on: its derived data up to date.
    light.update_derived();
    ASSERT_EQ(light.flags & Light::kDirty, 0u);
    const std::string bytes = saved(light);

    Light& loaded = *Light::create(&record, scene.get(), "", true);
    lights.emplace_back(&loaded);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(loaded.load(stream), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(loaded.push());
    ASSERT_NE(loaded.flags & Light::kDirty, 0u) << "a light pushed while on is marked";
    // The loaded light carries the dirty mark and the first one did not, yet the bytes agree
    // because save leaves the mark out.
    EXPECT_EQ(saved(loaded), bytes);
    // Saved while marked, the light's record is the same: the mark is not kept.
    light.flags |= Light::kDirty;
    EXPECT_EQ(saved(light), bytes);
}

TEST_F(LightTest, DamagedRecordIsAFormatErrorWithoutReadingPast) {
    load_point(2.0f);
    Light& light = make("lamp");
    light.update_derived();
    const std::string bytes = saved(light);
    Light& loaded = *Light::create(&record, scene.get(), "", true);
    lights.emplace_back(&loaded);

    // Every record cut short fails.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(cut));
        EXPECT_LT(loaded.load(stream), 0) << cut;
        // The stream must not be moved past the bytes it was given.
        EXPECT_LE(stream.tell(), static_cast<int32_t>(cut));
    }
    // A name longer than a light holds stops at its length field.
    std::string long_name = bytes;
    // Behind the four flag bytes comes a two-byte name length, whose low byte is raised here from
    // 4 to 200.
    long_name[4] = static_cast<char>(200);
    // The name starts at byte 6, so the 196 letters go in behind "lamp" and 200 characters are
    // really there. The load must then fail on the limit of 127 and not for lack of data.
    long_name.insert(6 + 4, 196, 'x');
    // Drops the messages of the cut records, so that the exact comparison below sees only this
    // one.
    log.logger().clear();
    MemoryStream stream;
    stream.wrap(long_name.data(), static_cast<int32_t>(long_name.size()));
    EXPECT_LT(loaded.load(stream), 0);
    // 4 bytes of flags plus 2 of length: reading stopped before the name itself.
    EXPECT_EQ(stream.tell(), 6);
    EXPECT_EQ(log.texts(), Texts{"Light record: name length 200 is above 127"});
}

}  // namespace

}  // namespace light_test
