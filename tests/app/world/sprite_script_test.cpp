/*
 * Runs a sprite through the calls scripts make on it, and checks which camera kind sprites are
 * drawn with. The fixture builds a loaded record and a scene holding the sprite, then makes that
 * scene current, so world:sprite('title') reaches the same object the test holds by pointer.
 * Script answers come back as text and are checked beside the sprite's own state and the captured
 * log. The sprite keeps its state between calls, so the order of expressions within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "support/current_scene_fixture.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/world_doubles.h"

namespace {

// The engine's scripts, a recording scene made current with a model "crate",
// a particle "smoke" and a sprite "title" of a record whose sprite model
// lists "background", "door" and "bg-sky".
class SpriteScript : public EngineScriptTest {
protected:
    // A failed ASSERT here ends the setup and skips the test body, yet TearDown still runs, so it
    // has to cope with members that are still null.
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        // The room is entered: what it shows is pushed at once.
        scene->set_pushed(true);
        ASSERT_TRUE(start(""));
        record = std::make_unique<X4SpriteData>("screen", registry);
        // The record's data is built by hand below instead of being read, so its flags are also
        // set by hand to those of an available resource with a loaded header.
        record->entry.flags &= ~kResourceUnavailable;
        record->entry.flags |= kResourceHeaderLoaded;
        auto model = std::make_unique<X4ModelSprite>();
        model->items.resize_exact(3);
        const char* ids[] = {"background", "door", "bg-sky"};
        for (int32_t i = 0; i < 3; ++i) model->items[i].id.assign(ids[i]);
        record->entry.data = std::move(model);
        crate = &scene->add(std::make_unique<RecordingModel>("crate", calls), kObjectModel);
        scene->add(std::make_unique<RecordingParticle>("smoke", calls), kObjectParticle);
        auto made = std::make_unique<Sprite>(*record, scene.get(), "title");
        // The plain pointer is taken before the move empties made; afterwards the scene holds the
        // sprite.
        sprite = made.get();
        scene->add(std::move(made), kObjectSprite);
        const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        ASSERT_TRUE(sprite->setup(axes));
        SaveGame::instance()->set_current_scene(scene.get());
        // Made last, so the counts leave out what the setup logs.
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        log.reset();
        // The save game was given a plain pointer, so it is cleared before the scene goes. The
        // record goes after the scene, because the sprite was built on a reference to it.
        SaveGame::instance()->set_current_scene(nullptr);
        scene.reset();
        record.reset();
        EngineScriptTest::TearDown();
    }

    size_t count_logged(const std::string& text) const { return log->count(text); }

    CallList calls;
    RenderObjectRegistry registry;
    std::unique_ptr<X4SpriteData> record;
    std::unique_ptr<RecordingWorldScene> scene;
    RecordingModel* crate = nullptr;
    Sprite* sprite = nullptr;
    std::unique_ptr<LogCapture> log;
};

}  // namespace

TEST_F(SpriteScript, WorldHandsOutTheSpriteAndItsElementsAnswer) {
    struct Case {
        const char* expression;
        const char* result;
    };
    // The rows run in order on one sprite. At first the background is visible and the door is not,
    // so showing the one and hiding the other answer false; showing 'Door' changes something,
    // answers true, and the next row finds the door visible. Names match whatever their case, and
    // indexes 3 and -1 lie outside the three elements.
    const Case cases[] = {
        {"world:sprite('title'):classof()", "Sprite"},
        {"world:sprite('title'):element_count()", "3"},
        {"world:sprite('title'):element_name(2)", "bg-sky"},
        {"world:sprite('title'):element_name(3)", "NOT LOADED"},
        {"world:sprite('title'):element_name(-1)", "NOT LOADED"},
        {"world:sprite('title'):element_visible('BACKGROUND')", "true"},
        {"world:sprite('title'):element_visible('door')", "false"},
        {"world:sprite('title'):element_show('background', 0)", "false"},
        {"world:sprite('title'):element_hide('door', 0)", "false"},
        {"world:sprite('title'):element_show('Door', 0)", "true"},
        {"world:sprite('title'):element_visible('door')", "true"},
        {"world:sprite('title'):element_hide('window', 0)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    // The message repeats the script's spelling, Door, not the model's door.
    EXPECT_TRUE(log->contains("Script call: Show element [Door] for sprite [title]"));
    EXPECT_TRUE(log->contains("ELEMENT_HIDE: Can't find element with name [window] in sprite [title]"));
    EXPECT_FALSE(sprite->shown());
}

TEST_F(SpriteScript, HiddenListsTakeNamesOnceAndAnswerNoneOutsideThem) {
    // Hiding the crate twice lists it once: the second call answers false. With one name listed,
    // object_name(1) is just past the end and answers none.
    ASSERT_TRUE(
        run("s = world:sprite('title')\n"
            "first = s:object_visible('crate', false)\n"
            "second = s:object_visible('crate', false)\n"
            "count = s:object_count()\n"
            "listed = s:object_name(0)\n"
            "past = s:object_name(s:object_count())\n"
            "missing = s:particle_visible('nothing', false)\n"
            "smoke = s:particle_visible('smoke', false)\n"
            "particle = s:particle_name(0)\n"
            "unlisted = s:particle_name(-1)\n"
            "shown = s:object_visible('crate', true)\n"));
    EXPECT_EQ(global("first"), "true");
    EXPECT_EQ(global("second"), "false");
    EXPECT_EQ(global("count"), "1");
    EXPECT_EQ(global("listed"), "crate");
    EXPECT_EQ(global("past"), "none");
    EXPECT_EQ(global("missing"), "false");
    EXPECT_EQ(global("smoke"), "true");
    EXPECT_EQ(global("particle"), "smoke");
    EXPECT_EQ(global("unlisted"), "none");
    EXPECT_EQ(global("shown"), "true");
    // The count above was taken before the last call; showing the crate again has since emptied
    // the list.
    EXPECT_EQ(sprite->hidden_objects.count(), 0);
    EXPECT_EQ(count_logged("Sprite [title]: Invalid hide object list index"), 1u);
    EXPECT_EQ(count_logged("Sprite [title]: Invalid hide particle list index"), 1u);
    EXPECT_EQ(count_logged("Sprite [title]: cant change particle [nothing] visibility"), 1u);
}

TEST_F(SpriteScript, ShowPushesAndHideTakesTheTexturesBack) {
    ASSERT_TRUE(run("world:sprite('title'):show(0)"));
    EXPECT_TRUE(sprite->shown());
    EXPECT_TRUE(sprite->pushed());
    ASSERT_TRUE(run("world:sprite('title'):hide(0)"));
    EXPECT_FALSE(sprite->shown());
    EXPECT_FALSE(sprite->pushed());
    EXPECT_EQ(count_logged("Hide sprite title"), 1u);
    // Hiding a sprite that is already hidden logs nothing more, so the count stays at 1.
    ASSERT_TRUE(run("world:sprite('title'):hide(0)"));
    EXPECT_EQ(count_logged("Hide sprite title"), 1u);
}

namespace {

// The engine's globals with a current scene and its one camera.
using SpriteCameraKind = CurrentSceneTest;

}  // namespace

// Sprites are drawn in the screen camera kind: a camera that follows the
// camera mode takes the mode's kind (the stack's while a camera stack plays).
TEST_F(SpriteCameraKind, AFollowingCameraTakesTheKindOfTheCameraMode) {
    SpriteCameraSource* source = SpriteCameraSource::instance();
    ASSERT_NE(source, nullptr);
    struct Case {
        const char* name;
        int32_t kind;
        int32_t mode;
        bool stack;
        int32_t result;
    };
    // The first row has a kind of its own, so its mode is ignored. The last shares 2D mode with
    // the second, but the playing stack outranks the mode.
    const Case cases[] = {
        {"its own kind", CAMERA_KIND_SCREEN, kCameraModeGta, false, CAMERA_KIND_SCREEN},
        {"2D mode", CAMERA_KIND_FOLLOW_MODE, kCameraMode2d, false, CAMERA_KIND_SCREEN},
        {"editor mode", CAMERA_KIND_FOLLOW_MODE, kCameraModeEditor, false, CAMERA_KIND_PREVIOUS},
        {"fly mode", CAMERA_KIND_FOLLOW_MODE, kCameraModeObserver, false, CAMERA_KIND_FLY},
        {"stack in 2D mode", CAMERA_KIND_FOLLOW_MODE, kCameraMode2d, true, CAMERA_KIND_STACK},
    };
    GameCore& core = game_core();
    for (const Case& c : cases) {
        camera->kind = c.kind;
        core.camera_mode = c.mode;
        // The flag is set or cleared in each case, as the core keeps it from one case to the next.
        if (c.stack)
            core.state_flags |= GameCore::kCameraStackPlaying;
        else
            core.state_flags &= ~GameCore::kCameraStackPlaying;
        EXPECT_EQ(source->camera_kind(), c.result) << c.name;
    }
    core.state_flags &= ~GameCore::kCameraStackPlaying;
    // Without an active camera there is no kind to report, and the answer is -1.
    scene->active_camera = -1;
    EXPECT_EQ(source->camera_kind(), -1);
}
