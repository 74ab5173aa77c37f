#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/loading_progress.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_members.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"
#include "core/scene/x4_light.h"
#include "platform/system/recursive_lock.h"
#include "support/test_objects.h"

// Header only: it needs the scene library, which only the scene test program links.

// One timeline of what a scene push or pop did: member calls, the services'
// calls and the progress reports, in order.
using Timeline = std::vector<std::string>;

// A member of a scene: it notes its push and pop, keeps the pushed mark of
// its kind in its flag word (the payload) and fails or throws when told.
class SceneMember : public TestObject {
public:
    SceneMember(const char* name, GameObjectType type, uint32_t pushed_mark, Timeline& timeline)
        : TestObject(name, type), pushed_mark_(pushed_mark), timeline_(timeline) {}

    bool push() override {
        timeline_.push_back(std::string("push ") + get_name());
        if (throw_on_push) throw std::runtime_error("push");
        if (fail_push) return false;
        payload |= pushed_mark_;
        return true;
    }
    bool pop() override { return pop_with(false); }
    bool pop_with(bool release) {
        timeline_.push_back(std::string("pop ") + get_name() + (release ? " release" : ""));
        if (fail_pop) return false;
        payload &= ~pushed_mark_;
        return true;
    }
    bool is_excluded() const override { return hidden; }

    bool hidden = false;
    bool fail_push = false;
    bool fail_pop = false;
    bool throw_on_push = false;
    bool has_buffer = false;

private:
    uint32_t pushed_mark_;
    Timeline& timeline_;
};

// The services a scene push reads: every flag word is the member's payload;
// waypoints and triggers note their push and pop.
class MemberServices : public SceneServices {
public:
    explicit MemberServices(Timeline& timeline) : timeline_(timeline) {}

    uint64_t model_flags(GameObject& model) override { return flags(model); }
    uint32_t particle_flags(GameObject& particle) override { return flags(particle); }
    uint32_t sound_flags(GameObject& sound) override { return flags(sound); }
    bool sound_has_buffer(GameObject& sound) override { return static_cast<SceneMember&>(sound).has_buffer; }
    bool dialog_pushed(GameObject& dialog) override { return (flags(dialog) & 0x1) != 0; }
    bool pop_model(GameObject& model, bool release) override {
        return static_cast<SceneMember&>(model).pop_with(release);
    }
    bool pop_particle(GameObject& particle, bool release) override {
        return static_cast<SceneMember&>(particle).pop_with(release);
    }
    bool push_waypoints(WaypointSet&) override { return note("push waypoints", waypoints_ok); }
    bool pop_waypoints(WaypointSet&) override { return note("pop waypoints", waypoints_ok); }
    bool push_triggers(TriggersCore&) override { return note("push triggers", true); }
    bool pop_triggers(TriggersCore&) override { return note("pop triggers", true); }
    void mark_camera_changed(SceneCamera&) override { timeline_.push_back("camera changed"); }
    void stop_camera(SceneCamera&) override { timeline_.push_back("camera stopped"); }

    bool waypoints_ok = true;

private:
    static uint32_t flags(GameObject& object) { return static_cast<SceneMember&>(object).payload; }
    bool note(const char* what, bool result) {
        timeline_.push_back(what);
        return result;
    }

    Timeline& timeline_;
};

// The loading screen: every report into the timeline ("progress 16 0").
class TimelineProgress : public LoadingProgress {
public:
    explicit TimelineProgress(Timeline& timeline) : timeline_(timeline) {}

    void set_progress(int32_t stage, float fraction) override {
        char text[64];
        std::snprintf(text, sizeof text, "progress %d %g", stage, fraction);
        timeline_.push_back(text);
    }
    platform::RecursiveLock& lock() override { return lock_; }

private:
    Timeline& timeline_;
    platform::RecursiveLock lock_;
};

// A sky that notes its registration and its drawing.
class NotingSky : public SceneSky {
public:
    explicit NotingSky(Timeline& timeline) : SceneSky(nullptr), timeline_(timeline) {}

    bool register_sky() override {
        timeline_.push_back("sky registered");
        return register_ok;
    }
    bool unregister_sky() override {
        timeline_.push_back("sky unregistered");
        return true;
    }
    bool draw() override {
        timeline_.push_back("sky drawn");
        return true;
    }

    bool register_ok = true;

private:
    Timeline& timeline_;
};

// A scene data record on its own registry, found and loaded (or marked as a
// debug scene), with scenes built on it, their members and the doubles.
class SceneStackTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        record.entry.flags = kResourceHeaderLoaded;
    }
    void TearDown() override {
        // The records outlive no listing of a scene.
        registry.unlock();
        for (auto& scene : scenes_) {
            if (scene->scene_flags & Scene::kOnStack) scene->pop();
            scene->release();
        }
        scenes_.clear();
        records_.clear();
        ObjectRepositoryFixture::TearDown();
    }

    // A scene on the record with a noting sky and a physics scene.
    Scene& add_scene(X4SceneDataInstance& on) {
        auto sky = std::make_unique<NotingSky>(timeline);
        NotingSky* own = sky.get();
        scenes_.push_back(std::make_unique<Scene>(&on, sky.release()));
        Scene& scene = *scenes_.back();
        // A scene carries the name of its record.
        scene.set_name(on.name());
        skies.push_back(own);
        SceneMember& physics = add_member("physics", kObjectPhysicsScene, 0);
        scene.physics_scene_handle = ObjectHandle(&physics);
        return scene;
    }
    Scene& add_scene() { return add_scene(record); }

    // Owned by the scene it is listed in, which deletes it at its release.
    SceneMember& add_member(const char* name, GameObjectType type, uint32_t pushed_mark) {
        return *new SceneMember(name, type, pushed_mark, timeline);
    }
    // Another record of that name, found and loaded, kept until the scenes are gone.
    X4SceneDataInstance& add_record(const char* name) {
        records_.push_back(std::make_unique<X4SceneDataInstance>(name, registry));
        records_.back()->entry.flags = kResourceHeaderLoaded;
        return *records_.back();
    }
    // A member listed in the scene's list.
    SceneMember& add_to(DynamicArray<ObjectHandle>& list, const char* name, GameObjectType type,
                        uint32_t pushed_mark) {
        SceneMember& member = add_member(name, type, pushed_mark);
        EXPECT_TRUE(list.append(ObjectHandle(&member)));
        return member;
    }

    // A light on the light record (its resource loaded) or, when `loaded` is
    // off, on a record without one; listed in the scene's lights, which
    // deletes it at its release.
    Light& add_light(Scene& scene, const char* name, bool loaded = true) {
        X4LightData& on = loaded ? light_record : unloaded_light_record;
        if (loaded && !on.entry.data) {
            on.entry.data = X4Light::create(X4Light::kPoint);
            on.entry.flags |= kResourceHeaderLoaded;
        }
        Light* light = Light::create(&on, &scene, name, false);
        EXPECT_TRUE(scene.lights.append(ObjectHandle(light)));
        return *light;
    }

    Timeline timeline;
    RenderObjectRegistry registry;
    X4LightData light_record{"room.lamp"};
    X4LightData unloaded_light_record{"room.dark"};
    X4SceneDataInstance record{"room", registry};
    std::vector<NotingSky*> skies;

private:
    MemberServices services_{timeline};
    ScopedInstance<SceneServices> installed_services_{&services_};
    TimelineProgress progress_{timeline};
    ScopedInstance<LoadingProgress> installed_progress_{&progress_};
    std::vector<std::unique_ptr<X4SceneDataInstance>> records_;
    std::vector<std::unique_ptr<Scene>> scenes_;
};
