#pragma once

#include <set>
#include <string>

#include "app/save/scene_loading.h"
#include "core/scene/scene.h"
#include "support/engine_doubles.h"

// Header only: it needs the application library, which only the app test
// program links.

// Scenes made by the scene loader in tests: each notes its first build, its
// entry and its exit in the calls list, and fails a step when the test named
// it for that.
struct SceneScript {
    Calls* calls = nullptr;
    std::set<std::string> refuse_creation;
    std::set<std::string> fail_initialize;
    std::set<std::string> fail_push;
    std::set<std::string> fail_pop;
    int alive = 0;
};
inline SceneScript g_script;

// A scene that notes its entry, exit and first build.
class LoadedScene : public Scene {
public:
    explicit LoadedScene(const char* name) : Scene(name) { ++g_script.alive; }
    ~LoadedScene() override { --g_script.alive; }
    bool initialize(const Matrix4x3&) override {
        note("init");
        return g_script.fail_initialize.count(get_name()) == 0;
    }
    // Like a real push, a failed one stays on stack once it got that far.
    bool push() override {
        note("push");
        scene_flags |= kOnStack;
        return g_script.fail_push.count(get_name()) == 0;
    }
    bool pop() override {
        note("pop");
        if (g_script.fail_pop.count(get_name())) return false;
        scene_flags &= ~kOnStack;
        return true;
    }

private:
    void note(const char* what) { g_script.calls->push_back(std::string(what) + " " + get_name()); }
};

inline Scene* make_scene(const char* name) {
    if (g_script.refuse_creation.count(name)) return nullptr;
    return new LoadedScene(name);
}

// The scene loader's creator of these scenes.
class LoadedSceneCreator : public SceneCreator {
public:
    Scene* create_scene(const char* name) override { return make_scene(name); }
};
