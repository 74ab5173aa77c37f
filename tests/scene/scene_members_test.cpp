/*
 * Checks how a scene takes in, refuses, removes and releases its members, and how a scene is
 * created from scene data and sky records. Fake services hand the scene members that write their
 * pushes, pops and releases into one shared text list, so call order is compared as plain text.
 * The tests around them compare the names left in each list and the lines that reached the log. A
 * scene that still holds members must be released before it is destroyed, because its destructor
 * logs a system error for what is left. The second fixture works on records marked valid or
 * invalid and follows creation into initialization.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"
#include "core/scene/sky_data_manager.h"
#include "support/test_objects.h"

namespace scene_members_test {

namespace {

using Texts = std::vector<std::string>;

// A member made by the services below: it notes its pops and releases and
// carries the flag word the scene reads.
class Member : public TestObject {
public:
    // The list is held by reference, so it must outlive the member.
    Member(const char* name, GameObjectType type, Texts& calls) : TestObject(name, type), calls_(calls) {}
    bool push() override {
        calls_.push_back("push " + name_text());
        return true;
    }
    bool pop() override {
        calls_.push_back("pop " + name_text());
        return true;
    }
    bool release() override {
        calls_.push_back("release " + name_text());
        return true;
    }
    // Removal reads this to decide on the pop: a hidden member is released without being popped.
    bool is_excluded() const override { return hidden; }

    // Handed to the scene through model_flags and particle_flags. Sprites have no such call in
    // these services.
    uint32_t flags = 0;
    bool hidden = false;

private:
    std::string name_text() const { return name().c_str(); }
    Texts& calls_;
};

// Makes members of every kind; a name in fail_setup fails its set-up.
class MemberServices : public SceneServices {
public:
    GameObject* new_model(Scene&, X4ModelData&, const char* instance) override {
        return make(instance, kObjectModel);
    }
    bool setup_model(GameObject& model, const Matrix4x3&, uint32_t) override { return setup(model); }
    // The cast is unchecked. It holds because the models and particles the scene gets from these
    // services come from make, which builds a Member.
    uint64_t model_flags(GameObject& model) override { return static_cast<Member&>(model).flags; }
    GameObject* new_sprite(Scene&, X4SpriteData&, const char* instance) override {
        return make(instance, kObjectSprite);
    }
    bool setup_sprite(GameObject& sprite, const float*) override { return setup(sprite); }
    GameObject* new_particle(Scene&, X4ParticleData&, const char* instance) override {
        return make(instance ? instance : "unnamed", kObjectParticle);
    }
    bool setup_particle(GameObject& particle, const Matrix4x3&, const Vector3&) override {
        return setup(particle);
    }
    uint32_t particle_flags(GameObject& particle) override { return static_cast<Member&>(particle).flags; }
    GameObject* new_physics_scene(Scene&) override {
        // Null plays the case where no physics scene can be had, which makes initialize return
        // false without an error line.
        return with_physics ? make("physics", kObjectPhysicsScene) : nullptr;
    }
    bool create_physics_scene(GameObject&) override { return physics_created; }
    void* path_grid_record(const char* scene_name, bool reload) override {
        // The reload flag becomes part of the text, so a plain request reads "hall" and a
        // reloading one "hall reload".
        grid_calls.push_back(std::string(scene_name) + (reload ? " reload" : ""));
        return &grid_record;
    }

    // The services keep no pointer to what they make, so the caller must put it in a scene or hold
    // it. start_flags is copied here, so a later change reaches only members made afterwards.
    Member* make(const char* name, GameObjectType type) {
        Member* member = new Member(name, type, calls);
        member->flags = start_flags;
        return member;
    }
    // Set-up runs on a member that already exists, so a failure here makes the scene undo a
    // finished object rather than skip a missing one.
    bool setup(GameObject& object) { return fail_setup.count(object.get_name()) == 0; }

    // Every member made here writes into this list. Tests clear it just before the step they
    // examine, to drop the calls made while preparing.
    Texts calls;
    std::set<std::string> fail_setup;
    uint32_t start_flags = 0;
    bool with_physics = true;
    bool physics_created = true;
    Texts grid_calls;
    // Only its address matters: the test compares it with the pointer the scene returns.
    int grid_record = 0;
};

// Holds one empty scene named "hall" with the fake services and a render core installed around it.
class SceneMembersTest : public ObjectRepositoryFixture {
protected:
    Texts names(int32_t kind) {
        Texts out;
        // An empty slot becomes an empty text, so a hole in the list shows up as a mismatch
        // instead of a null dereference.
        for (GameObject* object : *scene->object_list(kind)) out.push_back(object ? object->get_name() : "");
        return out;
    }
    Texts errors() const { return log.texts_with(kSeverityError); }
    Texts system_errors() const { return log.texts_with(kSeveritySystemError); }
    // Releases before destroying, so the destructor finds nothing to complain about. The null
    // check serves tests that destroyed the scene themselves. Some tests have already released it,
    // so release must bear a second call.
    void TearDown() override {
        if (scene) scene->release();
        scene.reset();
        ObjectRepositoryFixture::TearDown();
    }

    // Order matters from here down: fields are built top to bottom and destroyed in reverse, so
    // services and render core are installed before the scene is built and outlast it.
    MemberServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    RenderCore render;
    ScopedInstance<RenderCore> installed_render{&render};
    Matrix4x3 pose = {};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("hall");
};

// Each round creates "a", "a" and "b". The list must end as a, b, and the refusal must be the
// single error line, so creating "b" after a refusal has to work without logging.
TEST_F(SceneMembersTest, DuplicateNamesAreRefusedPerKindWithTheirLines) {
    const struct {
        const char* kind;
        int32_t list;
        std::function<void(Scene&, const char*)> create;
        std::string refusal;
    } cases[] = {
        {"model", kObjectModel, [&](Scene& s, const char* n) { s.create_model("m", n, pose, nullptr, 0); },
         "Object with name [a] already exist in scene [hall]"},
        {"sprite", kObjectSprite, [&](Scene& s, const char* n) { s.create_sprite("sp", n, nullptr); },
         "Sprite with name [a] already exist in scene [hall]"},
        {"particle", kObjectParticle,
         [&](Scene& s, const char* n) {
             s.create_particle("fire", n, Vector3{1, 1, 1}, pose);
         },
         "Particle with name [a] already exist: Name can't be duplicated"},
        {"light", kObjectLight, [&](Scene& s, const char* n) { s.add_light("hall.lamp", n, pose); },
         "Can't add light [a] to scene [hall]: Name already used"},
    };
    for (const auto& c : cases) {
        // Assigning destroys the previous scene, which was released at the end of its round. The
        // new one starts with empty lists, so "a" is free again.
        scene = std::make_unique<Scene>("hall");
        c.create(*scene, "a");
        // The log keeps growing over the rounds. Remembering its length lets the check look only
        // at lines added after the first "a".
        const size_t before = errors().size();
        c.create(*scene, "a");
        c.create(*scene, "b");

        EXPECT_EQ(names(c.list), (Texts{"a", "b"})) << c.kind;
        const Texts all = errors();
        const Texts after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(after, (Texts{c.refusal})) << c.kind;
        scene->release();
    }
}

TEST_F(SceneMembersTest, ALongNameIsKeptCutAndFoundAndRefusedAsItIsKept) {
    // 200 characters, and one that differs only past the 127 a name keeps.
    const std::string name = std::string(150, 'n') + std::string(50, 'a');
    // Cut to 127 characters, both names become the same run of 127 n's, since they first differ at
    // character 151. The second create is therefore a duplicate.
    const std::string same = std::string(150, 'n') + std::string(50, 'b');
    const struct {
        const char* kind;
        int32_t list;
        std::function<void(const char*)> create;
        // A reference to the scene's own list, so the lookups below see what was added after this
        // table was built.
        const DynamicArray<ObjectHandle>& members;
    } cases[] = {
        {"model", kObjectModel, [&](const char* n) { scene->create_model("m", n, pose, nullptr, 0); },
         scene->models},
        {"sprite", kObjectSprite, [&](const char* n) { scene->create_sprite("sp", n, nullptr); },
         scene->sprites},
        {"particle", kObjectParticle,
         [&](const char* n) {
             scene->create_particle("fire", n, Vector3{1, 1, 1}, pose);
         },
         scene->particles},
    };
    for (const auto& c : cases) {
        c.create(name.c_str());
        const size_t before = errors().size();
        c.create(same.c_str());
        EXPECT_EQ(errors().size(), before + 1) << c.kind;
        EXPECT_EQ(names(c.list), Texts{std::string(127, 'n')}) << c.kind;
        // The search text is the full 200 characters, so the lookup has to cut it the same way as
        // the stored name to find a match.
        EXPECT_NE(find_named(c.members, same.c_str()), nullptr) << c.kind;
        // One character short of the kept name: a mere prefix must not match.
        EXPECT_EQ(find_named(c.members, std::string(126, 'n').c_str()), nullptr) << c.kind;
    }
}

// Names are compared within one kind, so a model and a light can both be "a". A null name is not
// checked for duplicates, which lets both particles in.
TEST_F(SceneMembersTest, OneNameMayServeDifferentKindsAndUnnamedParticlesNeverClash) {
    scene->create_model("m", "a", pose, nullptr, 0);
    scene->add_light("hall.lamp", "a", pose);
    scene->create_particle("fire", nullptr, Vector3{1, 1, 1}, pose);
    scene->create_particle("fire", nullptr, Vector3{1, 1, 1}, pose);

    EXPECT_EQ(names(kObjectModel), (Texts{"a"}));
    EXPECT_EQ(names(kObjectLight), (Texts{"a"}));
    EXPECT_EQ(names(kObjectParticle), (Texts{"unnamed", "unnamed"}));
    EXPECT_EQ(errors(), Texts{});
}

TEST_F(SceneMembersTest, AddedLightIsMadeOnItsRecordWithThePlacement) {
    Matrix4x3 placement = {};
    // An x axis of length 2 must be split: the light gets scale.x 2 and a world x axis brought
    // back to length 1.
    placement.x_axis = {2.0f, 0.0f, 0.0f};
    placement.y_axis = {0.0f, 1.0f, 0.0f};
    placement.z_axis = {0.0f, 0.0f, 1.0f};
    placement.position = {4.0f, 5.0f, 6.0f};
    Light* light = scene->add_light("hall.lamp", "lamp", placement);
    ASSERT_NE(light, nullptr);
    // Asking for the same name again gives the existing record, so equal pointers show that the
    // light was built on it.
    EXPECT_EQ(light->entry, render.light_data().find_or_create("hall.lamp"));
    EXPECT_EQ(light->scene, scene.get());
    EXPECT_EQ(light->scale.x, 2.0f);
    EXPECT_EQ(light->world.x_axis.x, 1.0f);
    EXPECT_EQ(light->world.position.z, 6.0f);
    EXPECT_EQ(scene->find_light("lamp"), light);
    EXPECT_TRUE(scene->delete_light(light));
    EXPECT_EQ(names(kObjectLight), Texts{});
}

// Starting from a, b, c, d, removing a moves d into slot 0 and gives d, b, c. Removing b then
// moves c into slot 1 and gives d, c. List order is therefore not kept across removals.
TEST_F(SceneMembersTest, RemovalMovesTheLastIntoTheGapAndPopsOnlyWhatIsShown) {
    for (const char* name : {"a", "b", "c", "d"}) scene->create_model("m", name, pose, nullptr, 0);
    // Both pointers are taken before the first removal, because positions in the list shift after
    // it.
    GameObject* a = scene->object_list(kObjectModel)->data()[0];
    GameObject* b = scene->object_list(kObjectModel)->data()[1];
    static_cast<Member*>(b)->hidden = true;
    services.calls.clear();

    ASSERT_TRUE(scene->remove_model(a));
    EXPECT_EQ(names(kObjectModel), (Texts{"d", "b", "c"}));
    ASSERT_TRUE(scene->remove_model(b));
    EXPECT_EQ(names(kObjectModel), (Texts{"d", "c"}));

    // b is hidden, so it has a release but no pop. For a, the pop comes before the release.
    EXPECT_EQ(services.calls, (Texts{"pop a", "release a", "release b"}));
    // Four models were made and two removed, so two objects remain alive.
    EXPECT_EQ(TestObject::instances, 2);
}

TEST_F(SceneMembersTest, RemovingWhatIsNotAMemberIsLoggedAndRefused) {
    scene->create_model("m", "a", pose, nullptr, 0);
    // It has the right type for a model but was never listed. Removal must go by presence in the
    // list, not by type, and leave this stack object alone.
    Member stranger("x", kObjectModel, services.calls);

    EXPECT_FALSE(scene->remove_model(&stranger));
    EXPECT_FALSE(scene->remove_particle(&stranger));
    EXPECT_FALSE(scene->delete_light(&stranger));

    EXPECT_EQ(errors(), (Texts{"Can't find model object [x] in scene [hall]",
                               "Can't find particle object [x] in scene [hall]",
                               "Can't delete light [x] from scene [hall]: Light not found"}));
    EXPECT_EQ(names(kObjectModel), (Texts{"a"}));
}

TEST_F(SceneMembersTest, FailedSetUpLogsTheBannerAndLeavesNothingListed) {
    const std::string banner = "---------------------- CRITICAL SCENE ERROR --------------------------------";
    const struct {
        const char* kind;
        int32_t list;
        std::function<void(Scene&)> create;
        std::string line;
        // Expected calls of the clean-up. With the flag below set, models and particles are popped
        // twice and sprites once, in each case before the release. No push appears, so the failure
        // is handled before the member is pushed.
        Texts calls;
    } cases[] = {
        {"model",
         kObjectModel,
         [&](Scene& s) { s.create_model("crate", "bad", pose, nullptr, 0); },
         "Fail to initialize object [bad](model [crate]) for scene [hall]",
         {"pop bad", "pop bad", "release bad"}},
        {"sprite",
         kObjectSprite,
         [&](Scene& s) { s.create_sprite("icon", "bad", nullptr); },
         "Fail to initialize sprite [bad](source [icon]) for scene [hall]",
         {"pop bad", "release bad"}},
        {"particle",
         kObjectParticle,
         [&](Scene& s) {
             s.create_particle("fire", "bad", Vector3{1, 1, 1}, pose);
         },
         "Fail to initialize particle",
         {"pop bad", "pop bad", "release bad"}},
    };
    services.fail_setup.insert("bad");
    services.start_flags = 0x2000;  // pushed
    for (const auto& c : cases) {
        const size_t before = errors().size();
        services.calls.clear();

        c.create(*scene);

        const Texts all = errors();
        const Texts after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(after, (Texts{banner, c.line})) << c.kind;
        EXPECT_EQ(names(c.list), Texts{}) << c.kind;
        EXPECT_EQ(services.calls, c.calls) << c.kind;
        // The failed member must be destroyed as well as left out of the list.
        EXPECT_EQ(TestObject::instances, 0) << c.kind;
    }
}

// The first half destroys a scene without releasing it and expects one system error for each
// filled list or handle. The second half releases first and expects no further log line at all.
TEST_F(SceneMembersTest, AnUnreleasedSceneNamesWhatItStillHoldsAndAReleasedOneIsSilent) {
    scene->create_model("m", "a", pose, nullptr, 0);
    scene->create_particle("fire", "p", Vector3{1, 1, 1}, pose);
    scene->add_light("hall.lamp", "l", pose);
    Member* sound = services.make("s", kObjectSound);
    // Placed in the list directly, since the services have no call that makes sounds. Row 1 is the
    // one the destructor reports as "sound->voice".
    scene->sound_rows[1].append(ObjectHandle(sound));
    Member* physics = services.make("physics", kObjectPhysicsScene);
    scene->physics_scene_handle = ObjectHandle(physics);
    Texts kept;
    for (ObjectHandle handle : scene->models) kept.push_back(object_from_handle(handle)->get_name());

    scene.reset();

    // The lines follow the destructor's own order, with sounds first and physics last, not the
    // order in which the members were added.
    EXPECT_EQ(system_errors(),
              (Texts{" Scene [hall] required call release() before destructor (sound->voice)",
                     " Scene [hall] required call release() before destructor (models)",
                     " Scene [hall] required call release() before destructor (particles)",
                     " Scene [hall] required call release() before destructor (lights)",
                     " Scene [hall] required call release() before destructor (Physics)"}));
    EXPECT_EQ(kept, (Texts{"a"}));

    auto released = std::make_unique<Scene>("yard");
    released->create_model("m", "a", pose, nullptr, 0);
    released->sound_rows[4].append(ObjectHandle(services.make("music", kObjectSound)));
    // Counts lines of every severity, so even a harmless message during release would fail the
    // check.
    const size_t before = log.texts().size();
    services.calls.clear();

    EXPECT_TRUE(released->release());
    released.reset();

    EXPECT_EQ(log.texts().size(), before);
    // Sounds go before models, and releasing a whole scene pops nothing, unlike removing a single
    // shown model.
    EXPECT_EQ(services.calls, (Texts{"release music", "release a"}));
}

// Three requests reach the service: the first get asks for "hall", release asks with the reload
// flag, and the get after it is a plain request again.
TEST_F(SceneMembersTest, GridRecordIsTheScenesAndReloadsOnceAfterRelease) {
    EXPECT_EQ(scene->get_grid_data(), &services.grid_record);
    scene->release();
    scene->get_grid_data();

    EXPECT_EQ(services.grid_calls, (Texts{"hall", "hall reload", "hall"}));
}

// Release checks the type of each listed object against the list that holds it. Of the scene,
// smoke and crate in the model list, only crate is a model and is released. The others are logged
// and left alive, yet the lists and the physics handle end up empty.
TEST_F(SceneMembersTest, ReleaseDeletesOnlyMembersOfEachListsKindNeverTheSceneItself) {
    const ObjectHandle own(scene.get());
    Member* crate = services.make("crate", kObjectModel);
    Member* smoke = services.make("smoke", kObjectParticle);
    for (ObjectHandle handle : {own, ObjectHandle(smoke), ObjectHandle(crate)}) scene->models.append(handle);
    scene->sprites.append(own);
    scene->physics_scene_handle = own;
    // Kept apart from the scene so that the test can show, after release, that the particle is
    // still reachable.
    const ObjectHandle smoke_handle(smoke);

    EXPECT_TRUE(scene->release());

    EXPECT_EQ(services.calls, (Texts{"release crate"}));
    EXPECT_EQ(object_from_handle(smoke_handle), smoke);
    EXPECT_TRUE(scene->models.empty());
    EXPECT_TRUE(scene->physics_scene_handle.empty());
    EXPECT_EQ(
        errors(),
        (Texts{
            "Scene [hall] releasing: [hall] listed among its model objects is a scene: not released",
            "Scene [hall] releasing: [smoke] listed among its model objects is a particle: not released",
            "Scene [hall] releasing: [hall] listed among its sprite objects is a scene: not released",
            "Scene [hall] releasing: [hall] listed among its physicsScene objects is a scene: not released"}));
}

TEST_F(SceneMembersTest, ReleaseClearsTheMainDialogWhenItGoes) {
    Member* dialog = services.make("talk", kObjectDialog);
    scene->dialogs.append(ObjectHandle(dialog));
    // A second handle to the dialog already in the list. Release must clear both, or this one
    // would keep pointing at a dialog that is gone.
    scene->main_dialog_handle = ObjectHandle(dialog);

    scene->release();

    EXPECT_TRUE(scene->main_dialog().empty());
    EXPECT_TRUE(scene->dialogs.empty());
}

// Scene data and sky records under a render core and a sky repository.
class CreateSceneTest : public ObjectRepositoryFixture {
protected:
    // The record is found or made by name, so calling this again reuses it. Only the invalid bit
    // changes and other flags stay as they were.
    X4SceneDataInstance* record(const char* name, bool present) {
        X4SceneDataInstance* found = render.scene_data().find_or_create(name);
        if (present)
            found->entry.flags &= ~Scene::kRecordInvalid;
        else
            found->entry.flags |= Scene::kRecordInvalid;
        return found;
    }
    // Sky records use the same invalid bit as scene data. A test that needs the record looks it up
    // by name in skies.
    void sky(const char* name, bool present) {
        X4SkyDataInstance* found = skies.find_or_create(name);
        if (present)
            found->entry.flags &= ~Scene::kRecordInvalid;
        else
            found->entry.flags |= Scene::kRecordInvalid;
    }

    RenderCore render;
    ScopedInstance<RenderCore> installed_render{&render};
    SkyDataManager skies;
    ScopedInstance<SkyDataManager> installed_skies{&skies};
};

// With the scene data invalid, creation falls back to a debug scene and marks the record as such.
// An invalid sky does not stop it, and the scene still gets a sky built on that record.
TEST_F(CreateSceneTest, AMissingSceneDataMakesADebugSceneWithoutCheckingItsSky) {
    X4SceneDataInstance* hall = record("hall", false);
    sky("hall", false);

    // create_scene returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<Scene> scene(create_scene(hall));

    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(log.contains("Can't find resource for scene [hall]. Create debug scene"));
    EXPECT_TRUE(hall->entry.has(Scene::kRecordDebugScene));
    EXPECT_STREQ(scene->get_name(), "hall");
    EXPECT_EQ(scene->scene_data(), hall);
    ASSERT_NE(scene->scene_sky(), nullptr);
    EXPECT_EQ(scene->scene_sky()->record(), skies.find("hall"));
    scene->release();
}

// Valid scene data makes the sky compulsory: an invalid one yields null, and there is no fallback
// to a debug scene.
TEST_F(CreateSceneTest, SceneDataWithoutItsSkyGivesNoScene) {
    X4SceneDataInstance* hall = record("hall", true);
    sky("hall", false);

    EXPECT_EQ(create_scene(hall), nullptr);

    bool reported = false;
    // The sky line is matched by a part of its text and may stand anywhere in the log, while the
    // line about required settings must be the last one.
    for (const std::string& text : log.texts())
        reported |= text.find("X4Sky [hall] resource is invalid") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(log.texts().back(), "Required sky settings sky for scene [hall]");
    EXPECT_FALSE(hall->entry.has(Scene::kRecordDebugScene));
}

TEST_F(CreateSceneTest, SceneDataWithItsSkyGivesTheScene) {
    sky("hall", true);

    std::unique_ptr<Scene> scene(create_scene(record("hall", true)));

    ASSERT_NE(scene, nullptr);
    // These values must hold straight after creation, before initialize has been called.
    EXPECT_EQ(scene->active_camera_index(), -1);
    EXPECT_EQ(scene->time_of_day_stamp, -1.0);
    EXPECT_EQ(scene->blocking_time, -1.0);
    EXPECT_EQ(scene->model_schedule.pairs[3].divisor, -1);
    scene->release();
}

// The cases follow the order of the steps: getting a physics scene, creating it, then finding the
// default light set. Each one passes the steps before it and fails at its own. The light set name
// is the scene name plus "_default", here "hall_default".
TEST_F(CreateSceneTest, InitializeStopsAtMissingPhysicsOrDefaultLightSets) {
    const struct {
        const char* what;
        bool with_physics;
        bool physics_created;
        Texts lines;
    } cases[] = {
        {"no physics scene", false, true, {}},
        {"physics refused", true, false, {" Cannot initialize physics scene [hall]"}},
        {"no default light sets",
         true,
         true,
         {"--------------------- CRITICAL -----------------", "Required default lightset [hall_default]",
          "Can't initialize scene [hall]: light sets not initialized"}},
    };
    sky("hall", true);
    for (const auto& c : cases) {
        // Fresh services for each round, declared before the installer and the scene so that they
        // are destroyed last.
        MemberServices services;
        services.with_physics = c.with_physics;
        services.physics_created = c.physics_created;
        ScopedInstance<SceneServices> installed(&services);
        std::unique_ptr<Scene> scene(create_scene(record("hall", true)));
        ASSERT_NE(scene, nullptr);
        // Taken after creation, so lines logged by create_scene do not count against initialize.
        const size_t before = log.texts_with(kSeverityError).size();

        EXPECT_FALSE(scene->initialize(Matrix4x3{})) << c.what;

        const Texts all = log.texts_with(kSeverityError);
        EXPECT_EQ(Texts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.lines) << c.what;
        EXPECT_EQ(scene->active_camera_index(), -1) << c.what;
        scene->release();
        // In the last two cases a physics object was made before initialize failed, and release
        // must have disposed of it.
        EXPECT_EQ(TestObject::instances, 0) << c.what;
    }
}

}  // namespace

}  // namespace scene_members_test
