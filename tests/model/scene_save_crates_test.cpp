/*
 * Saves a furnished scene through an ObjectRepository, destroys it, loads the repository again and
 * checks that the scene comes back under its old handle with the same members. The fixture
 * prepares the resources and registers a factory for each object type involved, and furnished_hall
 * then fills a scene from them. Each test installs its own repository before it creates the scene,
 * so that the objects are registered there and can be counted at the end. A scene's own record,
 * saved before and after the load, is compared byte for byte once the scene flags have been put
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_loading.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/scene/light_loading.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/sky_data_manager.h"
#include "core/scene/x4_light.h"
#include "core/scene/x4_pose.h"
#include "support/crate_scene_fixture.h"
#include "support/stream_bytes.h"

namespace scene_save_crates_test {

namespace {

// Four rows of three values: a diagonal of 2, 3 and 4, then 5, 6 and 7.
const float kSpriteAxes[12] = {2.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f, 5.0f, 6.0f, 7.0f};

// The header of a sprite resource with one item on the texture "back".
std::string banner_header() {
    X4ModelSprite model;
    model.items.resize_exact(1);
    model.items[0].id.assign("background");
    model.items[0].texture.assign("back");
    MemoryStream stream;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does not
    // compile in a function that returns a string.
    EXPECT_GT(write_model_header(stream, "banner", model), 0);
    // The explicit size keeps zero bytes inside the header, and the copy outlives the local
    // stream.
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The game's members as the scene makes them: real models and sprites besides
// the fixture's particles.
class MemberSceneServices : public ParticleSceneServices {
public:
    GameObject* new_model(Scene& scene, X4ModelData& record, const char* instance) override {
        return ::create_model(record, scene, instance, false);
    }
    // The static_cast is valid only for objects that really are a Model, such as those made by
    // new_model. as_model uses a dynamic_cast instead and gives null for any other kind of object.
    bool setup_model(GameObject& model, const Matrix4x3& placement, uint32_t flags) override {
        return static_cast<Model&>(model).setup(placement, flags);
    }
    Model* as_model(GameObject* object) override { return dynamic_cast<Model*>(object); }
    uint64_t model_flags(GameObject& model) override { return static_cast<Model&>(model).flags; }
    GameObject* new_sprite(Scene& scene, X4SpriteData& record, const char* instance) override {
        return ::create_sprite(record, &scene, instance, false);
    }
    // Has the same precondition as setup_model: the object must be a Sprite.
    bool setup_sprite(GameObject& sprite, const float* values) override {
        return static_cast<Sprite&>(sprite).setup(values);
    }
};

// The factory for kObjectScene. It uses only the name, which selects the scene data, and ignores
// the handle and the number.
GameObject* load_scene(const char* name, ObjectHandle, int32_t) {
    return create_scene(RenderCore::instance()->scene_data().find_or_create(name));
}

// Copies the plain handle numbers, so the lists can still be compared after the scene and its
// members have been destroyed.
std::vector<uint32_t> values_of(const DynamicArray<ObjectHandle>& list) {
    std::vector<uint32_t> values;
    for (ObjectHandle handle : list) values.push_back(handle.value);
    return values;
}

// The scene flags at the head of a scene's record.
uint32_t hall_flags(const std::string& record) {
    // A record shorter than four bytes gives 0. The copy through memcpy avoids reading a uint32_t
    // from a character buffer that may not be aligned for it.
    uint32_t flags = 0;
    if (record.size() >= sizeof(flags)) std::memcpy(&flags, record.data(), sizeof(flags));
    return flags;
}

// slot_count also covers slots that are not live, so each one has to be asked. The tests expect 0
// after a scene's release to show that its members went with it.
int32_t live_objects(const ObjectRepository& repository) {
    int32_t live = 0;
    for (int32_t i = 0; i < repository.slot_count(); ++i)
        if (repository.is_live(i)) ++live;
    return live;
}

// A scene of the scene data "hall" with crates, a lamp, a particle and a
// sprite, saved and loaded through a repository of its own (the fixture's
// holds its room).
class SceneSaveCratesTest : public CrateSceneTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since the steps below use core_ and add to its resources.
        // Those have to be added before build is called.
        CrateSceneTest::SetUp();
        add(".sprite", "banner", banner_header());
        // A picture of 4 by 4 pixels with three bytes each, 48 bytes in all.
        add_texture(".png", "back", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x40)));
        ASSERT_TRUE(build());
        light_sets.initialize();
        // No record is read for these entries here, so the invalid mark is taken off by hand, both
        // for the scene data and for the sky of the same name.
        core_->scene_data().find_or_create("hall")->entry.flags &= ~Scene::kRecordInvalid;
        skies.find_or_create("hall")->entry.flags &= ~Scene::kRecordInvalid;
        X4LightData* lamp = core_->light_data().find_or_create("hall.lamp");
        // The light gets its data and its header-loaded flag directly, without a resource file.
        // furnished_hall later adds it under the name "hall.lamp".
        lamp->entry.data = X4Light::create(X4Light::kPoint);
        lamp->entry.flags |= kResourceHeaderLoaded;
        installed_members_.emplace(&members_);
        install_sprite_data_hook();
        // Factories are registered per object type and are needed when the repository is loaded.
        // TearDown has to take back the same five types.
        register_object_factory(kObjectScene, &load_scene);
        register_light_loading_factory();
        register_particle_loading_factory();
        register_model_loading_factory();
        register_sprite_loading_factory();
    }
    // Undoes SetUp while core_ still exists, so the base TearDown has to come last. Otherwise the
    // factories and the sprite hook would stay registered for later tests.
    void TearDown() override {
        for (int32_t type : {kObjectScene, kObjectLight, kObjectParticle, kObjectModel, kObjectSprite})
            register_object_factory(type, nullptr);
        installed_members_.reset();
        SpriteDataHook::set_instance(nullptr);
        core_->sprite_data().clear();
        core_->scene_data().clear();
        CrateSceneTest::TearDown();
    }

    // Returns null only when the scene itself cannot be created; later failures are recorded and
    // the scene is still returned. The caller has to release the scene and then delete it.
    Scene* furnished_hall() {
        Scene* hall = create_scene(core_->scene_data().find_or_create("hall"));
        if (!hall) return nullptr;
        for (int32_t time = 0; time < SceneLightSets::kTimesOfDay; ++time)
            EXPECT_TRUE(hall->set_default_light_set("default", time));
        for (const char* name : {"aim_door", "aim_lamp"}) {
            // The poses are handed to the scene's list as raw pointers and are not deleted here.
            // Their names are set so that the test can see what a load makes of them.
            X4Pose* aim = new X4Pose_Point();
            aim->name.assign(name);
            hall->dynamic_waypoints.append(aim);
        }
        hall->rain = RainState::create(*rain_maps.find_or_create("hall"), *hall);
        // Set directly on the rain state; the saved scene flags are expected to carry it as
        // kRainShown.
        hall->rain->flags = RainState::kShown;
        Matrix4x3 at = kIdentityPose;
        EXPECT_NE(hall->create_model("crate", "crate01", at, nullptr, 0), nullptr);
        // Moves the second crate away from the first. The lamp, the particle and its placement use
        // this position too.
        at.position.x = 2.0f;
        EXPECT_NE(hall->create_model("crate", "crate02", at, nullptr, 0), nullptr);
        EXPECT_NE(hall->add_light("hall.lamp", "hall.lamp", at), nullptr);
        EXPECT_NE(hall->create_particle("smoke", "puff", Vector3{1, 1, 1}, at), nullptr);
        EXPECT_NE(hall->create_sprite("banner", "flag", kSpriteAxes), nullptr);
        return hall;
    }

    // Each manager is declared before the ScopedInstance that points to it. Members are destroyed
    // in reverse order, so the instance is taken back while the manager still exists.
    SkyDataManager skies;
    ScopedInstance<SkyDataManager> installed_skies{&skies};
    RainMapDataManager rain_maps;
    ScopedInstance<RainMapDataManager> installed_rain_maps{&rain_maps};

private:
    MemberSceneServices members_;
    // Optional, so that these services are installed only after the base SetUp has run and are
    // removed before the base TearDown.
    std::optional<ScopedInstance<SceneServices>> installed_members_;
};

TEST_F(SceneSaveCratesTest, ASavedSceneComesBackWithItsMembersAndReleasesThemAsACreatedOne) {
    ObjectRepository world;
    ScopedInstance<ObjectRepository> installed_world(&world);
    Scene* hall = furnished_hall();
    ASSERT_NE(hall, nullptr);
    // Set by hand, with no real push, to see that a scene saved on the stack does not come back
    // marked as being on it.
    hall->scene_flags |= Scene::kOnStack;
    ASSERT_EQ(hall->models.count(), 2);
    // Holds no pointer to rely on later: after the load the same handle has to lead to the new
    // scene object.
    const ObjectHandle handle(hall);
    const std::vector<uint32_t> models = values_of(hall->models);
    const std::vector<uint32_t> particles = values_of(hall->particles);
    const std::vector<uint32_t> sprites = values_of(hall->sprites);
    const std::vector<uint32_t> lights = values_of(hall->lights);
    // This is the scene's own record, kept for comparison. The load further down uses the separate
    // stream written by world.save.
    MemoryStream record;
    ASSERT_GT(hall->save(record), 0);
    const std::string first = bytes_of(record);
    uint32_t saved_flags = 0;
    std::memcpy(&saved_flags, first.data(), sizeof(saved_flags));
    MemoryStream stream;
    ASSERT_GT(world.save(stream), 0);
    // Takes back the mark set by hand above before the scene is released.
    hall->scene_flags &= ~Scene::kOnStack;
    hall->release();
    delete hall;
    ASSERT_EQ(live_objects(world), 0);

    // Saving left the position at the end of the stream, so it has to go back to the start before
    // the load.
    stream.set_position(0);
    const int32_t read = world.load(stream);
    const std::vector<std::string> errors = log.texts_with(kSeverityError);
    // On failure, at most the last six errors are printed. With ten logged, the range starts at
    // the fifth; with three, the min keeps it from starting before the first.
    ASSERT_EQ(read, stream.size()) << ::testing::PrintToString(
        std::vector<std::string>(errors.end() - std::min<size_t>(errors.size(), 6), errors.end()));
    Scene* loaded = dynamic_cast<Scene*>(object_from_handle(handle));
    ASSERT_NE(loaded, nullptr);

    EXPECT_EQ(loaded->scene_flags & Scene::kOnStack, 0u);
    EXPECT_EQ(loaded->scene_flags & (Scene::kReleased | Scene::kFullUpdate),
              Scene::kReleased | Scene::kFullUpdate);
    // The rain state is saved through a bit in the scene flags, and the loaded scene has to turn
    // that bit back into kShown on its own rain.
    EXPECT_NE(saved_flags & Scene::kRainShown, 0u);
    ASSERT_NE(loaded->rain, nullptr);
    EXPECT_NE(loaded->rain->flags & RainState::kShown, 0u);
    EXPECT_EQ(values_of(loaded->models), models);
    EXPECT_EQ(values_of(loaded->particles), particles);
    EXPECT_EQ(values_of(loaded->sprites), sprites);
    EXPECT_EQ(values_of(loaded->lights), lights);
    for (int32_t time = 0; time < SceneLightSets::kTimesOfDay; ++time) {
        EXPECT_NE(loaded->get_default_light_set(time), nullptr) << time;
    }
    ASSERT_EQ(loaded->dynamic_waypoints.count(), 2);
    for (const X4Pose* aim : loaded->dynamic_waypoints) {
        // The number of waypoints survives the load but their names do not: "aim_door" comes back
        // as an empty string.
        EXPECT_STREQ(aim->name.c_str(), "");
    }
    for (ObjectHandle member : loaded->models) {
        Model* model = dynamic_cast<Model*>(object_from_handle(member));
        ASSERT_NE(model, nullptr);
        // Equal handles alone would not show this: each member also has to point to the new scene
        // object, not to the deleted one.
        EXPECT_EQ(model->scene, loaded);
    }
    for (ObjectHandle member : loaded->particles) {
        Particle* particle = dynamic_cast<Particle*>(object_from_handle(member));
        ASSERT_NE(particle, nullptr);
        EXPECT_EQ(particle->scene(), static_cast<GameObject*>(loaded));
    }
    ASSERT_EQ(loaded->sprites.count(), 1);
    GameObject* flag = object_from_handle(loaded->sprites[0]);
    ASSERT_NE(flag, nullptr);
    EXPECT_STREQ(flag->get_name(), "flag");

    MemoryStream again;
    // Loading changes the flags, for example by clearing kOnStack. Without the saved value put
    // back, the first four bytes of the two records would differ.
    loaded->scene_flags = saved_flags;
    ASSERT_GT(loaded->save(again), 0);
    EXPECT_EQ(bytes_of(again), first);
    // Rain hidden after that save is not shown again by the next one.
    EXPECT_TRUE(loaded->show_rain(false));
    // The restored flags contained kRainShown, so the next record has to follow the hidden rain
    // rather than repeat that bit.
    MemoryStream hidden;
    ASSERT_GT(loaded->save(hidden), 0);
    uint32_t hidden_flags = 0;
    // The temporary string from bytes_of lives until the end of this statement, long enough for
    // the copy.
    std::memcpy(&hidden_flags, bytes_of(hidden).data(), sizeof(hidden_flags));
    EXPECT_EQ(hidden_flags & Scene::kRainShown, 0u);

    // The restored flags also brought kOnStack back, so it is cleared again before the release.
    loaded->scene_flags &= ~Scene::kOnStack;
    loaded->release();
    delete loaded;
    EXPECT_EQ(live_objects(world), 0);
}

// A model a script hid stays out of its scene's push and pop, before a save
// and after the load, and leaves the scene without a pop.
TEST_F(SceneSaveCratesTest, AHiddenModelIsNeitherPushedNorPoppedAndLoadsHidden) {
    ObjectRepository world;
    ScopedInstance<ObjectRepository> installed_world(&world);
    Scene* hall = furnished_hall();
    ASSERT_NE(hall, nullptr);
    const ObjectHandle handle(hall);
    // Only crate02 is hidden. crate01 stays visible and shows that the push and pop really happen.
    ASSERT_TRUE(hall->find_model("crate02")->show(false, 0));
    // The lines a push or pop of a member logs.
    const auto member_errors = [this] {
        std::vector<std::string> found;
        for (const std::string& text : log.texts_with(kSeverityError))
            if (text.find("push") != std::string::npos || text.find("pop") != std::string::npos ||
                text.find("invisible") != std::string::npos)
                found.push_back(text);
        return found;
    };

    // Twice: the second push meets the pop's leftovers, if any.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(hall->push_models());
        EXPECT_TRUE(hall->find_model("crate01")->pushed());
        EXPECT_FALSE(hall->find_model("crate02")->pushed());
        EXPECT_TRUE(hall->pop_models(false));
        EXPECT_FALSE(hall->find_model("crate01")->pushed());
    }
    EXPECT_EQ(member_errors(), std::vector<std::string>{});

    MemoryStream record;
    ASSERT_GT(hall->save(record), 0);
    const std::string first = bytes_of(record);
    MemoryStream stream;
    ASSERT_GT(world.save(stream), 0);
    hall->release();
    delete hall;
    stream.set_position(0);
    // Equality with the stream size shows that the load consumed the whole saved repository.
    ASSERT_EQ(world.load(stream), stream.size());
    Scene* loaded = dynamic_cast<Scene*>(object_from_handle(handle));
    ASSERT_NE(loaded, nullptr);
    Model* hidden = loaded->find_model("crate02");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->is_hidden());
    MemoryStream again;
    // As in the first test, the flags changed by the load are put back before the records are
    // compared.
    loaded->scene_flags = hall_flags(first);
    ASSERT_GT(loaded->save(again), 0);
    EXPECT_EQ(bytes_of(again), first);

    // Pushes the loaded scene's models and leaves them pushed, so that the removal further down
    // happens between a push and its pop.
    EXPECT_TRUE(loaded->push_models());
    EXPECT_FALSE(hidden->pushed());
    EXPECT_EQ(member_errors(), std::vector<std::string>{});
    // Shown while its scene is on stack, it goes on stack with it.
    loaded->set_pushed(true);
    EXPECT_TRUE(hidden->show(true, 0));
    EXPECT_TRUE(hidden->pushed());
    // Hiding works the other way too: a model that is pushed leaves the stack as soon as it is
    // hidden.
    EXPECT_TRUE(hidden->show(false, 0));
    EXPECT_FALSE(hidden->pushed());
    loaded->set_pushed(false);

    // The model is hidden and not pushed at this point, so it can go without a pop. The pop_models
    // call that follows deals with the models that remain.
    EXPECT_TRUE(loaded->remove_model(static_cast<GameObject*>(hidden)));
    EXPECT_TRUE(loaded->pop_models(false));
    EXPECT_EQ(member_errors(), std::vector<std::string>{});
    loaded->release();
    delete loaded;
    // The removed model counts as well, so it must not outlive the scene it was taken from.
    EXPECT_EQ(live_objects(world), 0);
}

}  // namespace

}  // namespace scene_save_crates_test
