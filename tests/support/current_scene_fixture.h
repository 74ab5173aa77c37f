#pragma once

#include <memory>

#include "app/save/save_game.h"
#include "support/engine_globals.h"
#include "support/world_doubles.h"

// The engine's globals with a current recording scene whose one camera is
// the active one. Tests set the camera's fields after SetUp.
class CurrentSceneTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        camera = std::make_unique<RecordingCamera>(calls);
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
};

// The same scene holding a model "hero" and a second camera, at (9, 8, 7),
// which is the active one.
class CurrentSceneWithHeroTest : public CurrentSceneTest {
protected:
    void SetUp() override {
        CurrentSceneTest::SetUp();
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        camera->pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, 0}};
        second = std::make_unique<RecordingCamera>(calls);
        second->pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 8, 7}};
        scene->cameras.push_back(second.get());
        scene->active_camera = 1;
    }

    std::unique_ptr<RecordingCamera> second;
    RecordingModel* hero = nullptr;
};
