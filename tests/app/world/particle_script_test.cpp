/*
 * Runs script text against a hand-built scene and checks what particles do when scripts reach them
 * through the world global. The fixture gives its objects to the scene and keeps raw pointers, so
 * a test can compare the script's answers with the C++ state and the captured log. Real particles
 * serve where state and log lines matter; a recording one serves where the question is which
 * operation a method reached. Set-up and tear-down depend on their order, because the scene's
 * objects refer to data that the fixture owns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/world_doubles.h"

namespace {

// The engine's scripts and a recording scene made current with a sprite
// "title", the effect "fire" placed as "smoke" in the scene, as "loose"
// listed by the scene but of no scene, and a recording particle "spark".
class ParticleScript : public EngineScriptTest {
protected:
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        // The room is entered: what it shows is pushed at once.
        scene->set_pushed(true);
        ASSERT_TRUE(start(""));
        effect = std::make_unique<X4ParticleData>("fire", registry);
        // The data is built in memory under a bare name, so the unavailable bit is cleared by
        // hand; the other flags stay as they were.
        effect->entry.flags &= ~kResourceUnavailable;
        screen = std::make_unique<X4SpriteData>("screen", registry);
        screen->entry.flags &= ~kResourceUnavailable;
        screen->entry.flags |= kResourceHeaderLoaded;
        auto model = std::make_unique<X4ModelSprite>();
        // A single item named "background" is the whole content of the sprite's model.
        model->items.resize_exact(1);
        model->items[0].id.assign("background");
        screen->entry.data = std::move(model);
        auto made = std::make_unique<Sprite>(*screen, scene.get(), "title");
        // The raw pointer has to be taken before the move empties the unique_ptr; the sprite
        // itself stays where it is on the heap.
        sprite = made.get();
        scene->add(std::move(made), kObjectSprite);
        smoke = &scene->add(std::make_unique<Particle>(*effect, scene.get(), "smoke"), kObjectParticle);
        loose = &scene->add(std::make_unique<Particle>(*effect, nullptr, "loose"), kObjectParticle);
        scene->add(std::make_unique<RecordingParticle>("spark", calls), kObjectParticle);
        crate = &scene->add(std::make_unique<RecordingModel>("crate", calls), kObjectModel);
        SaveGame::instance()->set_current_scene(scene.get());
        // The capture starts last, so lines logged during set-up don't enter the counts. One test
        // compares the total number of texts and relies on this.
        log = std::make_unique<LogCapture>();
    }
    // Undoes the set-up from the outside in. The current scene is cleared before the scene dies,
    // so SaveGame keeps no pointer to freed memory, and the scene goes before the sprite and
    // effect data its objects were built from.
    void TearDown() override {
        log.reset();
        SaveGame::instance()->set_current_scene(nullptr);
        scene.reset();
        screen.reset();
        effect.reset();
        EngineScriptTest::TearDown();
    }

    size_t count_logged(const std::string& text) const { return log->count(text); }

    // Shared by the recording objects, so the order of its entries is the order of the calls
    // across them.
    CallList calls;
    RenderObjectRegistry registry;
    std::unique_ptr<X4ParticleData> effect;
    std::unique_ptr<X4SpriteData> screen;
    std::unique_ptr<RecordingWorldScene> scene;
    // The four pointers below don't own anything: they point into objects held by the scene and
    // end with it in TearDown.
    Sprite* sprite = nullptr;
    Particle* smoke = nullptr;
    Particle* loose = nullptr;
    RecordingModel* crate = nullptr;
    std::unique_ptr<LogCapture> log;
};

}  // namespace

// The name "title" exists but belongs to a sprite, so a name of the wrong kind gives nil just as
// an unknown name does.
TEST_F(ParticleScript, WorldHandsOutParticlesOnly) {
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"world:particle('smoke'):classof()", "Particle"},
        {"world:particle('spark'):classof()", "Particle"},
        {"world:particle('title')", "nil"},
        {"world:particle('nothing')", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
}

TEST_F(ParticleScript, HiddenThroughVisibleIsPoppedAndASecondHideLogsNothing) {
    // Starts from a pushed, active particle, so that the first assignment of false has something
    // to take away.
    ASSERT_TRUE(smoke->push());
    ASSERT_TRUE(smoke->active());
    ASSERT_TRUE(
        run("p = world:particle('smoke')\n"
            "before = p.visible\n"
            "p.visible = false\n"
            "after = p.visible\n"
            "p.visible = false\n"));
    EXPECT_EQ(global("before"), "true");
    EXPECT_EQ(global("after"), "false");
    EXPECT_FALSE(smoke->pushed());
    EXPECT_EQ(smoke->flags & Particle::kShown, 0u);
    // False was assigned twice but one line is expected: the second assignment finds the particle
    // hidden already.
    EXPECT_EQ(count_logged("Hide particle [smoke] (fire)"), 1u);

    // The script global p survives from the previous run, so this works on the same hold.
    ASSERT_TRUE(run("p.visible = true\nshown = p.visible"));
    EXPECT_EQ(global("shown"), "true");
    EXPECT_TRUE(smoke->pushed());
    EXPECT_EQ(count_logged("Show particle [smoke] (fire)"), 1u);
}

// Three assignments make two changes: true pauses and logs, the second true adds no line, and
// false plays again and logs.
TEST_F(ParticleScript, PauseReadsTheFlagAndLogsEachChange) {
    ASSERT_TRUE(
        run("p = world:particle('smoke')\n"
            "before = p.pause\n"
            "p.pause = true\n"
            "during = p.pause\n"
            "p.pause = true\n"
            "p.pause = false\n"
            "after = p.pause\n"));
    EXPECT_EQ(global("before"), "false");
    EXPECT_EQ(global("during"), "true");
    EXPECT_EQ(global("after"), "false");
    EXPECT_EQ(count_logged("Pause particle [smoke] (fire)"), 1u);
    EXPECT_EQ(count_logged("Play particle [smoke] (fire)"), 1u);
}

// The methods reach the particle's own operations with their arguments.
TEST_F(ParticleScript, MethodsCallTheParticle) {
    // The fraction in 2.5 shows that the number arrives without being cut to an integer. The list
    // is compared whole and in order, so an extra or missing call fails as well.
    ASSERT_TRUE(
        run("s = world:particle('spark')\n"
            "moved = s:teleport('door', 2.5)\n"
            "s:reset()\n"
            "s.pause = true\n"
            "s.visible = false\n"));
    EXPECT_EQ(global("moved"), "true");
    EXPECT_EQ(calls,
              (CallList{"particle teleport door 2.5", "reset particle", "pause particle", "hide particle"}));
}

TEST_F(ParticleScript, LinksToSceneObjectsAndRefusesUnknownNames) {
    // Gives the model the bone that the link below names.
    crate->bones = {{"lid", Matrix4x3{}}};
    ASSERT_TRUE(
        run("p = world:particle('smoke')\n"
            "linked = p:link_object('crate', 'lid')\n"
            "missing = p:link_object('barrel', '')\n"
            "nowhere = p:teleport('nowhere', 1)\n"
            "empty = p:teleport('', 1)\n"));
    EXPECT_EQ(global("linked"), "true");
    EXPECT_EQ(global("missing"), "false");
    EXPECT_EQ(global("nowhere"), "false");
    EXPECT_EQ(global("empty"), "false");
    EXPECT_EQ(smoke->link().target(), ObjectHandle(crate));
    EXPECT_STREQ(smoke->link().bone().c_str(), "lid");
    // The three refusals leave one error each, in call order, and the successful link leaves none.
    // An empty destination has its own message, different from that of an unknown waypoint.
    EXPECT_EQ(log->texts_with(kSeverityError),
              (std::vector<std::string>{
                  "Particle [smoke] link: Can't find parent object [barrel] to link",
                  "Required waypoint with name [nowhere] to execute TELEPORT for particle object [smoke]",
                  "Fail teleport particle to empty destination: [smoke]->NULL"}));

    ASSERT_TRUE(run("p:unlink()"));
    EXPECT_TRUE(smoke->link().target().empty());
}

// Showing an unlisted particle succeeds without doing anything. Hiding twice succeeds both times
// and logs both times, yet the sprite's list must hold one entry, so that a single show is enough
// to take the particle out.
TEST_F(ParticleScript, HideSpriteListsTheParticleOnceAndShowSpriteTakesItOut) {
    ASSERT_TRUE(
        run("p = world:particle('smoke')\n"
            "unlisted = p:show_sprite('title')\n"
            "first = p:hide_sprite('title')\n"
            "second = p:hide_sprite('title')\n"));
    EXPECT_EQ(global("unlisted"), "true");
    EXPECT_EQ(global("first"), "true");
    EXPECT_EQ(global("second"), "true");
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(sprite->hidden_particles.count(), 1);
    EXPECT_EQ(sprite->hidden_particles[0], ObjectHandle(smoke));
    EXPECT_EQ(count_logged("Script call: Hide particle [smoke] for sprite [title]"), 2u);
    // The unlisted particle's show logged nothing.
    EXPECT_EQ(log->texts().size(), 2u);
    // Being hidden for a sprite is kept apart from being listed by it: the entry in
    // hidden_particles leaves this answer true.
    EXPECT_TRUE(sprite->lists_object(smoke));

    ASSERT_TRUE(run("shown = p:show_sprite('title')"));
    EXPECT_EQ(global("shown"), "true");
    EXPECT_EQ(sprite->hidden_particles.count(), 0);
    EXPECT_EQ(count_logged("Script call: Show particle [smoke] for sprite [title]"), 1u);
}

// Covers two separate refusals. The particle "loose" was made with a null scene and is refused
// although "title" exists; "smoke" has its scene, but there is no sprite called "door".
TEST_F(ParticleScript, SpriteCallsFailWithoutASceneOrTheSprite) {
    struct Case {
        const char* expression;
        const char* logged;
    };
    const Case cases[] = {
        {"world:particle('loose'):hide_sprite('title')",
         "script_hide_sprite: Particle [loose] is NOT 3d object"},
        {"world:particle('loose'):show_sprite('title')",
         "script_show_sprite: Particle [loose] is NOT 3d object"},
        {"world:particle('smoke'):hide_sprite('door')",
         "Can't hide particle  [smoke] for sprite [door]: Sprite NOT found"},
        {"world:particle('smoke'):show_sprite('door')",
         "Can't show particle [smoke] for sprite [door]: Sprite NOT found"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so the comparison sees one error and not those of earlier
        // cases.
        LogCapture captured;
        EXPECT_EQ(eval(c.expression), "false") << c.expression;
        EXPECT_EQ(captured.texts_with(kSeverityError), std::vector<std::string>{c.logged}) << c.expression;
    }
    // The refused calls must not have left an entry behind.
    EXPECT_EQ(sprite->hidden_particles.count(), 0);
}
