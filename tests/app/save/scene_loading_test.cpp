/*
 * Loads, re-enters and releases scenes through the save core and compares the order of the calls
 * that follow. Scripted scenes, loading events, the render core, the sound device and the sky and
 * rain hooks add texts to one shared list, and each helper picks the ones a test is about. The
 * load helper empties that list and the log first, so an expectation describes the latest load.
 * Failures are scripted in g_script before the load that should meet them. A second fixture near
 * the end covers scenes made from resources.
 */
#include "app/save/scene_loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_repositories.h"
#include "core/script/timer_core.h"
#include "light_set_package/light_set_package.h"
#include "support/game_content.h"
#include "support/loaded_scene.h"
#include "support/lua_text.h"
#include "support/main_store.h"
#include "support/recording_rain_hook.h"
#include "support/recording_sky_hook.h"
#include "support/save_game_fixture.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// The scenes made here obey g_script, which says which of them refuse creation, initialization,
// push or pop, and where they record their calls.
class SceneLoadingTest : public SaveGameTest {
protected:
    // The base fixture comes first because the steps after it use its save core, call list and
    // scene storage.
    void SetUp() override {
        SaveGameTest::SetUp();
        // The scenes here are the save core's own; the fixture's would be released with them.
        scene_storage.reset();
        // g_script is global and outlives the fixture, so a fresh value drops the failures an
        // earlier test scripted. The pointer to the call list is set after it, since the
        // assignment would overwrite it.
        g_script = SceneScript();
        g_script.calls = &calls;
        // Without this flag both load_scene and game_over refuse to run, as two tests below show.
        save().set_flag(SaveGame::kLoadingAllowed, true);
        name_events();
    }
    // Scenes record through g_script into this fixture's list, so they are released before the
    // base fixture is taken down.
    void TearDown() override {
        save().release_scenes(false);
        SaveGameTest::TearDown();
    }

    // The scene and loading-event calls, without the frame's.
    Texts events() const {
        Texts result;
        for (const std::string& call : calls) {
            // A search from position 0 that returns 0 is a prefix test, so "start" accepts "start
            // -1". The space in "init " keeps it to a scene's own initialization, as in "init
            // town"; the event "initialize" is matched by its whole text.
            if (call.rfind("start", 0) == 0 || call == "initialize" || call == "finish" ||
                call.rfind("push", 0) == 0 || call.rfind("pop", 0) == 0 || call.rfind("init ", 0) == 0)
                result.push_back(call);
        }
        return result;
    }

    // Returns the save core's success flag, so a refused load gives false even when the load
    // before it succeeded. A null name is passed on as it is.
    bool load(const char* name) {
        calls.clear();
        log().logger().clear();
        save().load_scene(name);
        return save().has_flag(SaveGame::kLoadSucceeded);
    }

    // Gives "none" when no scene is current, so a failed expectation prints a text instead of
    // following a null pointer.
    std::string current_name() {
        Scene* current = save().get_current_scene();
        return current ? current->get_name() : "none";
    }

    Texts errors() { return log().texts_with(kSeverityError); }

    // The loading events with the render core's steps of leaving and
    // entering a scene.
    Texts render_steps() const {
        Texts result;
        for (const std::string& call : calls) {
            if (call == "render clear effects" || call == "render reset for load" ||
                call == "render release unreferenced" || call.rfind("start", 0) == 0 ||
                call == "initialize" || call == "finish")
                result.push_back(call);
        }
        return result;
    }

    // The sound device's steps with the loading events around them.
    Texts sound_steps() const {
        Texts result;
        for (const std::string& call : calls) {
            if (call.rfind("sound", 0) == 0 || call.rfind("start", 0) == 0 || call == "initialize" ||
                call == "finish")
                result.push_back(call);
        }
        return result;
    }

private:
    // Members are destroyed in reverse order, so the installation ends before the creator it
    // points to is gone.
    LoadedSceneCreator creator_;
    ScopedInstance<SceneCreator> installed_creator_{&creator_};
};

}  // namespace

TEST_F(SceneLoadingTest, FirstLoadBuildsTheSceneUnderTheLoadingEvents) {
    ASSERT_TRUE(load("town"));

    // There is no "pop" because no scene was current. The scene is initialized and pushed before
    // the "initialize" event, so that event's handler already finds it on the stack.
    EXPECT_EQ(events(), (Texts{"start -1", "init town", "push town", "initialize", "finish"}));
    EXPECT_EQ(current_name(), "town");
    EXPECT_EQ(save().scene, "town");
    // The sound device must follow the same object as the save core, not just a scene of the same
    // name.
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
    EXPECT_TRUE(log().contains("Success load scene [town]"));
    EXPECT_TRUE(errors().empty());
}

TEST_F(SceneLoadingTest, LeavingASceneResetsTheRenderDataBeforeTheNextIsRestored) {
    // No scene is current yet: the finalising pass keeps unreferenced data.
    ASSERT_TRUE(load("a"));
    EXPECT_EQ(render_steps(), (Texts{"render clear effects", "render reset for load", "start -1",
                                     "render release unreferenced", "initialize", "finish"}));

    StillFrameData& still_frames = overlay.still_frames;
    // Two still frames and a batch of three give the next load something to discard; with nothing
    // left over, the zeros checked below would prove nothing.
    still_frames.create(RenderCore::kBloomItem);
    still_frames.create("menu");
    DynamicBatch& batch = render_core.dynamic_batch();
    batch.end = 3;
    batch.kind = DynamicBatch::kKindTriangles;
    ASSERT_TRUE(load("b"));

    // Compared with the first load there is one more "render release unreferenced", before "start
    // -1": the data of the scene being left goes before the next one is set up, and the pass after
    // the start still runs.
    EXPECT_EQ(render_steps(),
              (Texts{"render clear effects", "render reset for load", "render release unreferenced",
                     "start -1", "render release unreferenced", "initialize", "finish"}));
    EXPECT_EQ(still_frames.count(), 0);
    EXPECT_EQ(batch.end, 0);
    EXPECT_EQ(batch.kind, DynamicBatch::kKindNone);
}

// The device follows no scene while one loads; the global sounds go with the
// scene left, unused sound data before the new one is set up (stage 6) and
// the used data is allocated again with the rest (stage 12).
TEST_F(SceneLoadingTest, TheSoundDeviceLeavesTheSceneAndReleasesItsDataWhileTheNextLoads) {
    ASSERT_TRUE(load("a"));
    ASSERT_TRUE(load("b"));

    // This is the record of loading "b" alone, as the helper emptied the list in between. The
    // device gets its new scene after "finish", so it does not follow "b" while the load is still
    // under way.
    EXPECT_EQ(sound_steps(),
              (Texts{"sound scene none", "sound scene none", "sound scene none", "sound globals released",
                     "sound unused data", "start -1", "sound unused data", "initialize", "sound data",
                     "finish", "sound scene b"}));
}

TEST_F(SceneLoadingTest, TheDomesBuffersGoOnLeavingAndComeBackOnEnteringUnlessCached) {
    // The dome records into the same list as the render core and the events, which is what lets
    // the test check its steps against theirs.
    RecordingSkyHook dome(calls);
    ScopedInstance<RenderSkyHook> installed_dome{&dome};
    auto sky_steps = [this] {
        Texts result;
        for (const std::string& call : calls) {
            if (call.rfind("sky ", 0) == 0 || call == "render clear effects" ||
                call == "render reset for load" || call == "initialize")
                result.push_back(call);
        }
        return result;
    };

    // The buffers are released before the render reset and allocated before "initialize", so a
    // handler of that event finds them in place.
    ASSERT_TRUE(load("a"));
    EXPECT_EQ(sky_steps(), (Texts{"render clear effects", "sky release buffers", "render reset for load",
                                  "sky allocate buffers", "initialize"}));

    // A cached dome makes its buffers at its first draw.
    dome.cached = true;
    ASSERT_TRUE(load("b"));
    EXPECT_EQ(sky_steps(),
              (Texts{"render clear effects", "sky release buffers", "render reset for load", "initialize"}));

    dome.cached = false;
    // The hook now reports that its buffers could not be made. That fails the whole load with two
    // lines, the cause and then the scene, and the "initialize" event is not sent.
    dome.allocates = false;
    EXPECT_FALSE(load("c"));
    EXPECT_EQ(errors(),
              (Texts{" Can't restore render misc game objects", " Can't initialize game scene [c]"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initialize"), 0);
}

// Rain maps: their GPU data goes with the dome's buffers and comes back after them.
TEST_F(SceneLoadingTest, RainMapsGoOnLeavingAndComeBackAfterTheDome) {
    RecordingSkyHook dome(calls);
    ScopedInstance<RenderSkyHook> installed_dome{&dome};
    // Both hooks share one list, so the order between dome and rain shows up in it.
    RecordingRainHook rain(calls);
    ScopedInstance<RenderRainHook> installed_rain{&rain};
    auto environment_steps = [this] {
        Texts result;
        for (const std::string& call : calls) {
            if (call.rfind("sky ", 0) == 0 || call.rfind("rain ", 0) == 0 || call == "initialize")
                result.push_back(call);
        }
        return result;
    };

    ASSERT_TRUE(load("a"));
    EXPECT_EQ(environment_steps(), (Texts{"sky release buffers", "rain release maps", "sky allocate buffers",
                                          "rain allocate", "initialize"}));

    // The dome still allocates here, so the rain maps alone are enough to fail the load. The log
    // lines are the same as for a failed dome and do not tell which of the two it was.
    rain.allocates = false;
    EXPECT_FALSE(load("b"));
    EXPECT_EQ(errors(),
              (Texts{" Can't restore render misc game objects", " Can't initialize game scene [b]"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initialize"), 0);
}

TEST_F(SceneLoadingTest, LoadedSceneReadsItsShadowSplits) {
    MainStore store;
    // The section is the scene's name with "_SP" added, so these values belong to "harbour" and
    // not to "field".
    store.parse("[harbour_SP]\ns_PSSM_Cutscene_ZMax = 30\n");

    ASSERT_TRUE(load("harbour"));
    EXPECT_EQ(render_settings().shadow_splits.cutscene.z_max, 30.0f);

    // With no section for "field" the value is 20 again: the 30 read for "harbour" must not carry
    // over to the next scene.
    ASSERT_TRUE(load("field"));
    EXPECT_EQ(render_settings().shadow_splits.cutscene.z_max, 20.0f);
    // The render settings outlive the test, so they are put back to their defaults for the tests
    // that follow.
    render_settings() = RenderSettings();
}

TEST_F(SceneLoadingTest, LoadingTheCurrentSceneAgainChangesNothing) {
    ASSERT_TRUE(load("town"));

    // The refusal comes before any event is sent or scene popped, so there is nothing to undo and
    // the scene, the sound device and the scripts stay as they were.
    EXPECT_FALSE(load("town"));

    EXPECT_TRUE(events().empty());
    EXPECT_EQ(errors(), (Texts{"Can't load scene [town]: Already loaded"}));
    EXPECT_EQ(current_name(), "town");
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_FALSE(scripts_disabled());
}

TEST_F(SceneLoadingTest, ReturningToASceneReentersItsObject) {
    ASSERT_TRUE(load("a"));
    Scene* first = save().get_current_scene();
    ASSERT_TRUE(load("b"));

    ASSERT_TRUE(load("a"));

    // "push a" without "init a" shows that the scene kept from the first load is entered again
    // rather than built anew.
    EXPECT_EQ(events(), (Texts{"pop b", "start -1", "push a", "initialize", "finish"}));
    EXPECT_EQ(save().get_current_scene(), first);
    // Leaving a scene does not remove it from the list: "a" keeps index 0 and "b" index 1, and the
    // third load adds no entry.
    EXPECT_EQ(save().scene_count(), 2);
    EXPECT_EQ(save().find_scene_index("b"), 1);
}

TEST_F(SceneLoadingTest, NoNameLoadsTheTestScene) {
    ASSERT_TRUE(load(nullptr));

    EXPECT_EQ(current_name(), "test");
}

TEST_F(SceneLoadingTest, LoadFromAnEventHandlerIsRefused) {
    ASSERT_TRUE(load("a"));
    // Puts the save core in the state it has while a scene's event handler runs.
    save().set_flag(SaveGame::kLoadingAllowed, false);

    EXPECT_FALSE(load("b"));

    EXPECT_EQ(
        errors(),
        (Texts{
            "Load NOT enabled from this execution point (called from SCENE object event handler), use delayed call instead)"}));
    // The check precedes the pop, so the running scene is not left for a load that cannot go
    // ahead.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(current_name(), "a");
}

TEST_F(SceneLoadingTest, FailedCreationKeepsThePreviousScene) {
    ASSERT_TRUE(load("a"));
    g_script.refuse_creation.insert("b");

    EXPECT_FALSE(load("b"));

    // "a" was already popped when the creation failed, so it is pushed back. "finish" still comes
    // to close the progress that "start" opened, while "initialize" is left out because no new
    // scene was entered.
    EXPECT_EQ(events(), (Texts{"pop a", "start -1", "push a", "finish"}));
    EXPECT_EQ(errors(), (Texts{"Can't create new scene [b]"}));
    EXPECT_EQ(current_name(), "a");
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

TEST_F(SceneLoadingTest, FailedInitializationDropsTheNewSceneAndFinishesOnce) {
    ASSERT_TRUE(load("a"));
    g_script.fail_initialize.insert("b");

    EXPECT_FALSE(load("b"));

    // "init b" ran and failed, so "b" is not pushed and needs no "pop b" before "a" returns.
    EXPECT_EQ(events(), (Texts{"pop a", "start -1", "init b", "push a", "finish"}));
    EXPECT_EQ(errors(), (Texts{"\r\n\r\n>>CRITICAL ERROR:\r\n\r\n Failed scene [b] initialization"}));
    EXPECT_EQ(current_name(), "a");
    EXPECT_EQ(save().scene_count(), 1);
    // The count of living scenes shows that "b" was deleted and not merely taken off the list.
    EXPECT_EQ(g_script.alive, 1);
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

TEST_F(SceneLoadingTest, FailedPushReturnsToThePreviousSceneAndFinishesTheProgress) {
    ASSERT_TRUE(load("a"));
    g_script.fail_push.insert("b");

    EXPECT_FALSE(load("b"));

    // A push that failed may have done part of its work, so "b" is popped before "a" is pushed
    // again.
    EXPECT_EQ(events(), (Texts{"pop a", "start -1", "init b", "push b", "pop b", "push a", "finish"}));
    EXPECT_EQ(errors(), (Texts{"Fail push current game scene"}));
    EXPECT_EQ(current_name(), "a");
    // The name alone would not show that "a" is active again; the stack flag does.
    EXPECT_EQ(save().get_current_scene()->scene_flags & Scene::kOnStack, Scene::kOnStack);
    EXPECT_FALSE(save().has_flag(SaveGame::kProgressActive));
    EXPECT_FALSE(scripts_disabled());
}

TEST_F(SceneLoadingTest, RefusedPopKeepsTheSceneCurrentAndPushesItAgain) {
    ASSERT_TRUE(load("a"));
    g_script.fail_pop.insert("a");

    EXPECT_FALSE(load("b"));

    // The pop is refused before the progress starts, so there is neither "start" nor "finish", and
    // "a" is pushed again to undo what its pop may have begun.
    EXPECT_EQ(events(), (Texts{"pop a", "push a"}));
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(current_name(), "a");
    EXPECT_EQ(save().scene_count(), 1);
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

// Whichever step fails, the save core names the scene that is current after
// all, and a save made then carries that name.
TEST_F(SceneLoadingTest, AFailedLoadNamesTheCurrentSceneAndASaveThenCarriesIt) {
    ASSERT_TRUE(load("a"));
    struct Case {
        const char* what;
        // A pointer to one of g_script's sets of names, so that one loop can script each kind of
        // failure and clear it again.
        std::set<std::string> SceneScript::*failing;
        const char* scene;
    };
    // Ordered so that "b" is new until its push fails.
    const Case cases[] = {
        {"creation refused", &SceneScript::refuse_creation, "b"},
        {"initialization failed", &SceneScript::fail_initialize, "b"},
        {"push failed", &SceneScript::fail_push, "b"},
        {"pop of the current scene refused", &SceneScript::fail_pop, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (g_script.*c.failing).insert(c.scene);

        EXPECT_FALSE(load("b"));

        (g_script.*c.failing).clear();
        EXPECT_EQ(current_name(), "a");
        // The scene text is what a save writes, so it has to return to "a" although the load had
        // asked for "b".
        EXPECT_EQ(save().scene, "a");
        MemoryStream saved;
        ASSERT_GT(save().write_core_section(saved), 0);
        const std::string bytes = bytes_of(saved);
        // The value, the current index, then the scene text with its length.
        ASSERT_EQ(value_at<uint32_t>(bytes, 12), 1u);
        // The length 1 takes the four bytes from offset 12, so the single letter of the name lies
        // at 12 + 4 = 16.
        EXPECT_EQ(bytes.substr(16, 1), "a");
    }
}

TEST_F(SceneLoadingTest, ReleaseDeletesScenesObjectsAndGlobalTimers) {
    ASSERT_TRUE(load("a"));
    ASSERT_TRUE(load("b"));
    // An object without a scene. The release has to delete it as well, so the test keeps no
    // pointer to it.
    new TestObject("left over", kObjectModel);
    ASSERT_NE(TimerCore::instance()->create("tick", 1.0, "", false), nullptr);

    EXPECT_TRUE(save().release_scenes(true));

    EXPECT_EQ(g_script.alive, 0);
    EXPECT_EQ(TestObject::instances, 0);
    EXPECT_EQ(TimerCore::instance()->count(), 0);
    EXPECT_EQ(save().scene_count(), 0);
    // -1 stands for no current scene; index 0 would name the first one.
    EXPECT_EQ(save().current_scene_index(), -1);
    EXPECT_EQ(save().scene, "");
    EXPECT_EQ(sound.current_scene(), nullptr);
}

// A model a loaded game recreated that its scene does not list: it remembers
// which scene it still named when it was deleted.
struct UnlistedModel : Model {
    // Sets the link to the scene directly, without entering the model in the scene's own list. The
    // release therefore cannot reach it by going through that list.
    explicit UnlistedModel(Scene* owner) : Model("unlisted") {
        scene = owner;
        pvs_index = 0;
    }
    ~UnlistedModel() override { scene_at_delete = scene; }
    // Static, so the value can still be read once the model is gone.
    static Scene* scene_at_delete;
};
Scene* UnlistedModel::scene_at_delete = nullptr;

TEST_F(SceneLoadingTest, ObjectsTheirSceneDoesNotListForgetItBeforeItIsDeleted) {
    ASSERT_TRUE(load("a"));
    Scene* scene = save().get_current_scene();
    new UnlistedModel(scene);
    // Starts from a value that is not null. If the model were never deleted the scene would remain
    // here, so the null expected below proves both the deletion and the cleared link.
    UnlistedModel::scene_at_delete = scene;

    EXPECT_TRUE(save().release_scenes(false));

    EXPECT_EQ(UnlistedModel::scene_at_delete, nullptr);
}

TEST_F(SceneLoadingTest, GameOverEmptiesTheSceneListAndTheNextLoadStartsAfresh) {
    ASSERT_TRUE(load("a"));

    EXPECT_TRUE(save().game_over());

    EXPECT_EQ(save().scene_count(), 0);
    EXPECT_EQ(save().get_current_scene(), nullptr);
    EXPECT_TRUE(log().contains("------------ Current game successfully finalized -------------"));
    ASSERT_TRUE(load("a"));
    // "init a" without "pop a" shows a new scene: the old one was neither current nor listed any
    // more, unlike on a return to a kept scene.
    EXPECT_EQ(events(), (Texts{"start -1", "init a", "push a", "initialize", "finish"}));
}

TEST_F(SceneLoadingTest, GameOverFromAnEventHandlerIsRefused) {
    ASSERT_TRUE(load("a"));
    save().set_flag(SaveGame::kLoadingAllowed, false);
    // game_over is called directly, without the helper that empties the log, so the log is emptied
    // here.
    log().logger().clear();

    EXPECT_FALSE(save().game_over());

    EXPECT_EQ(
        errors(),
        (Texts{
            "Game over NOT  enabled from this execution point (called from SCENE object event handler), use delayed call instead)"}));
    EXPECT_EQ(current_name(), "a");
}

namespace {

// Scenes made from their resources where the packages hold no scene data,
// only the default light sets of "a" and "b": both are debug scenes.
class DebugSceneLoadingTest : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        scene_storage.reset();
        save().set_flag(SaveGame::kLoadingAllowed, true);
        name_events();
    }
    void TearDown() override {
        save().release_scenes(false);
        SaveGameTest::TearDown();
    }

    // Adds one light set for each scene to the base resources. The names are the scene's name with
    // "_default", so "a" finds "a_default".
    std::vector<ContentResource> content_resources() const override {
        std::vector<ContentResource> sets = screen_action_resources();
        for (const char* name : {"a_default", "b_default"}) {
            LightSetFile file;
            file.name = name;
            sets.push_back({".ls", name, light_set_file_bytes(file)});
        }
        return sets;
    }

    std::string current_name() {
        Scene* current = save().get_current_scene();
        return current ? current->get_name() : "none";
    }

private:
    // Declared before its installation, which is therefore undone first.
    ResourceSceneCreator creator_;
    ScopedInstance<SceneCreator> installed_creator_{&creator_};
};

}  // namespace

TEST_F(DebugSceneLoadingTest, ADebugSceneIsLeftForTheNextAndEnteredAgain) {
    save().load_scene("a");
    ASSERT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    Scene* a = save().get_current_scene();
    ASSERT_NE(a, nullptr);
    // Guards the rest of the test: with a scene of another kind the steps below would pass without
    // showing anything about debug scenes.
    ASSERT_TRUE(a->scene_data()->entry.has(Scene::kRecordDebugScene));

    save().load_scene("b");

    EXPECT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    EXPECT_EQ(current_name(), "b");
    EXPECT_EQ(save().scene, "b");
    // "a" still exists but is off the stack, so the pointer taken above stays usable for the
    // comparison after the return.
    EXPECT_EQ(a->scene_flags & Scene::kOnStack, 0u);
    EXPECT_EQ(log().texts_with(kSeverityError), Texts{});

    save().load_scene("a");
    EXPECT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    EXPECT_EQ(save().get_current_scene(), a);
    EXPECT_EQ(save().scene_count(), 2);
}

TEST_F(DebugSceneLoadingTest, ScriptsLoadOneDebugSceneAfterAnother) {
    // Both loads run inside one piece of script, so the script has to go on after the first load
    // has replaced the scene under it.
    ASSERT_TRUE(scripts().execute_code(
        "loaded_a = game:load('a')\nloaded_b = game:load('b')\nscene_name = game.scene\n"));

    EXPECT_EQ(lua_global_text(scripts().state(), "loaded_a"), "true");
    EXPECT_EQ(lua_global_text(scripts().state(), "loaded_b"), "true");
    EXPECT_EQ(lua_global_text(scripts().state(), "scene_name"), "b");
    EXPECT_EQ(current_name(), "b");
}
