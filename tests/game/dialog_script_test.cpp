/*
 * Runs short script expressions in the engine against real dialog objects and checks both the
 * value the script reads and the log. The fixture packs two dialog files, "intro" and "outro", and
 * makes a scene named "room" the current one. Scripts go through the global dlg, whose file lists
 * come from the data manager and whose dialog objects live in that scene. Tests start the engine
 * first, change things with run, read values back as text with eval, and often reach the same
 * dialog from C++ through the scene's handles to compare both sides.
 */
#include "game/dialog_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "game/game_services.h"
#include "support/dialog_content.h"
#include "support/script_content.h"

namespace dialog_script_test {

using Texts = std::vector<std::string>;

// Scene dialogs made from the dialog records, as the game makes them.
class DialogSceneServices : public SceneServices {
public:
    // The leading :: is needed: inside this class the plain name means this method, which would
    // then call itself without end.
    bool split_dialog_label(const char* full, Name128& resource, Name128& label) override {
        return ::split_dialog_label(full, resource, label);
    }
    GameObject* create_dialog(Scene& scene, const char* resource, const char* label) override {
        // The resource picks the data file and the label the dialog inside it. An unknown resource
        // has no data and gives null instead of a call through a null pointer.
        X4DialogData* data = DialogDataManager::instance()->get_data(resource);
        return data ? data->create_dialog(&scene, label) : nullptr;
    }
    // The cast is checked at run time, so an object of another class, or a null one, gives null.
    // dialog_pushed below uses an unchecked cast and relies on being handed a real dialog.
    Dialog* as_dialog(GameObject* object) override { return dynamic_cast<Dialog*>(object); }
    bool dialog_pushed(GameObject& dialog) override {
        return (static_cast<Dialog&>(dialog).state & Dialog::kPushed) != 0;
    }
};

// The current scene is the test's, while it has one; its scene sounds
// always play.
class OneSceneServices : public GameServices {
public:
    Scene* current_scene() override { return scene; }
    bool play_scene_sound(const char*, int32_t, const char*) override { return true; }
    bool delete_scene_sound(const char*, int32_t) override { return true; }
    // Borrowed: the fixture's unique_ptr owns the scene. It is null until SetUp sets it, and one
    // test sets it back to null to run scripts without a scene.
    Scene* scene = nullptr;
};

// Gives each test a started-from-nothing set of dialog files, scene and services. The tests call
// start_scripts themselves, so one of them can take the scene away before the engine starts.
class DialogScriptTest : public ScriptContentTest {
protected:
    // The base class is set up first, as the package writer used below comes from it. The script
    // registration is added here, before any test starts the engine.
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_dialog_script_registration();
        PackageWriter::Package& dialogs = writer.package("[dialogs_#.bin]").mask("x.bin >> x");
        const DialogFileCommand voice = dialog_command(2, 0.0f, "", "");
        // The tests count on this shape: "intro" has two labels, "bye" with one phrase, which a
        // few updates play to its end, and "meet" with three.
        writer.add(dialogs, 0, kDialogFolder, "intro",
                   dialog_file_bytes(
                       dialog_file({dialog_label("bye", {dialog_phrase("pkg\\bye01", 0.0f, {voice})}),
                                    dialog_label("meet", {dialog_phrase("pkg\\line01", 0.0f, {voice}),
                                                          dialog_phrase("pkg\\line02", 0.0f, {voice}),
                                                          dialog_phrase("pkg\\line03", 0.0f, {voice})})})));
        // A label without phrases, for the case where phrase_count must answer 0 and log no error.
        writer.add(dialogs, 0, kDialogFolder, "outro",
                   dialog_file_bytes(dialog_file({dialog_label("end", {})})));
        scene->release();
        game.scene = scene.get();
    }
    // Takes things down from the users to what they use: the script side, then the scene with its
    // dialogs, then the dialog data, and the object repository last.
    void TearDown() override {
        ScriptContentTest::TearDown();
        scene->release();
        scene.reset();
        manager.release();
        repository.release_all();
    }

    // Starts the engine; the log is empty afterwards.
    bool start_scripts() { return start(""); }

    // Assigns the expression to a global and reads that back as text, so a number is compared as
    // "2", a boolean as "true" and a missing value as "nil". For "dlg:count()" the engine runs
    // "result__ = dlg:count()". Only an expression fits here, statements go to run. A script that
    // fails gives "<error>", which no test expects as a value.
    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }

    // The texts pile up until the log is cleared. A test that compares the whole list also checks
    // that nothing else was logged as an error since the last clearing.
    Texts errors() const { return log.texts_with(kSeverityError); }

    // Moves the game clock on and updates the scene's main dialog.
    void update_main_dialog(double seconds) {
        // The argument is the new clock time, not a step. The delta is taken before the time is
        // overwritten, or it would come out as 0: going from 0.1 to 0.2 gives a delta of 0.1.
        clocks.game_clock.delta = seconds - clocks.game_clock.time;
        clocks.game_clock.time = seconds;
        // The scene must have a main dialog here, since the handle's result is used without a
        // check.
        static_cast<Dialog*>(object_from_handle(scene->main_dialog()))->update(CurrentTime());
    }

    // Each ScopedInstance stands right after the object it points to. Members are destroyed in
    // reverse order, so the instance goes before its object; keep the pairs together when adding a
    // service.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    DialogDataManager manager;
    ScopedInstance<DialogDataManager> installed_manager{&manager};
    DialogSceneServices scene_services;
    ScopedInstance<SceneServices> installed_scene_services{&scene_services};
    OneSceneServices game;
    ScopedInstance<GameServices> installed_game{&game};
    // Held by pointer so that TearDown can destroy it ahead of the manager and the repository. Its
    // name appears in the expected "already exist in scene [room]" errors.
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("room");
};

// The lines build on each other: get finds the dialog that createMain made one line before. A
// phrase of -1 is what a dialog answers that has not been played yet.
TEST_F(DialogScriptTest, ClassesAnswerTheirNames) {
    ASSERT_TRUE(start_scripts());
    EXPECT_EQ(eval("dlg:classof()"), "DialogDataManager");
    EXPECT_EQ(eval("dlg:createMain('intro.meet'):classof()"), "Dialog");
    EXPECT_EQ(eval("dlg:get('intro.meet').phrase"), "-1");
}

// Script indices start at 1. With two files, and two labels in "intro", 1 and 2 are valid while 0
// and 3 are refused.
TEST_F(DialogScriptTest, ListsTheDialogFilesAndTheirLabels) {
    ASSERT_TRUE(start_scripts());
    EXPECT_EQ(eval("dlg:count()"), "2");
    EXPECT_EQ(eval("dlg:name(1) .. ',' .. dlg:name(2)"), "intro,outro");
    EXPECT_EQ(eval("dlg:label_count('intro')"), "2");
    EXPECT_EQ(eval("dlg:label_name('intro', 1) .. ',' .. dlg:label_name('intro', 2)"), "bye,meet");
    EXPECT_EQ(eval("dlg:phrase_count('Intro.Meet')"), "3");
    EXPECT_EQ(eval("dlg:phrase_count('outro.end')"), "0");
    EXPECT_TRUE(errors().empty());

    // A bad index gives a readable text in place of a name, while a file that can't be read gives
    // "0" or an empty text. The script itself does not fail in either case, or eval would answer
    // "<error>".
    const struct {
        const char* expression;
        const char* result;
        const char* error;
    } refusals[] = {
        {"dlg:name(0)", "INVALID DIALOG INDEX", "Can't get dialog name by invalid index"},
        {"dlg:name(3)", "INVALID DIALOG INDEX", "Can't get dialog name by invalid index"},
        {"dlg:label_name('intro', 0)", "INVALID LABEL INDEX", "Invalid dialog [intro] label [0] index"},
        {"dlg:label_name('intro', 3)", "INVALID LABEL INDEX", "Invalid dialog [intro] label [3] index"},
        {"dlg:label_count('ghost')", "0",
         "Can't get label count for dialog [ghost]: Dialog data can't be read"},
        {"dlg:label_name('ghost', 1)", "",
         "Can't get label name for dialog [ghost]: Dialog data can't be read"},
    };
    // The log is cleared for each row so that an error left by an earlier row can't satisfy this
    // one. The check for an empty list must stop the test, because back() on an empty vector is
    // undefined. Only the last error is compared, so a call may log others before it.
    for (const auto& refusal : refusals) {
        log.logger().clear();
        EXPECT_EQ(eval(refusal.expression), refusal.result) << refusal.expression;
        ASSERT_FALSE(errors().empty()) << refusal.expression;
        EXPECT_EQ(errors().back(), refusal.error) << refusal.expression;
    }
}

// Follows one scene through a chain of steps, each relying on the dialogs left by the one before.
TEST_F(DialogScriptTest, CreatesFindsAndDeletesTheScenesDialogs) {
    ASSERT_TRUE(start_scripts());
    EXPECT_EQ(eval("dlg:obj_count()"), "0");
    ASSERT_TRUE(run("main = dlg:createMain('intro.meet')"));
    EXPECT_EQ(eval("main ~= nil and dlg:obj_count()"), "1");
    EXPECT_EQ(eval("dlg:obj_name(1)"), "intro.meet");
    EXPECT_EQ(eval("dlg:obj_name(0)"), "INVALID DIALOG INDEX");
    // The main dialog is one of the scene's ordinary dialogs with a mark on it, so both lookups
    // give the same handle.
    EXPECT_EQ(scene->main_dialog(), scene->find_dialog("intro.meet"));

    // The label "bye" exists and no such dialog has been made, so the refusal comes from the main
    // place being taken. A plain create of the same name then succeeds and leaves the main dialog
    // as it was.
    EXPECT_EQ(eval("dlg:createMain('intro.bye')"), "nil");
    // Comparing the whole list also shows that the obj_name(0) refusal above logged nothing as an
    // error.
    EXPECT_EQ(errors(), Texts{"Can't create new main scene dialog: Delete old main scene dialog first"});
    EXPECT_EQ(eval("dlg:create('intro.bye'):classof()"), "Dialog");
    EXPECT_EQ(eval("dlg:obj_count()"), "2");
    EXPECT_EQ(scene->main_dialog(), scene->find_dialog("intro.meet"));

    EXPECT_EQ(eval("dlg:test('intro.bye')"), "true");
    EXPECT_EQ(eval("dlg:get('intro.bye'):classof()"), "Dialog");
    log.logger().clear();
    // "outro.end" is in the packed files, but no dialog was made from it. The script's get looks
    // only among the scene's dialogs and does not create one.
    EXPECT_EQ(eval("dlg:get('outro.end')"), "nil");
    EXPECT_EQ(errors(), Texts{"Can't find game dialog with name [outro.end]"});
    EXPECT_EQ(eval("dlg:test('outro.end')"), "false");

    // Deleting the main dialog clears the mark: a new main dialog is made.
    EXPECT_EQ(eval("dlg:delete('intro.meet')"), "true");
    EXPECT_EQ(eval("dlg:test('intro.meet')"), "false");
    EXPECT_EQ(eval("dlg:createMain('intro.meet'):classof()"), "Dialog");
    // These are "intro.bye", which the delete did not touch, and the new "intro.meet".
    EXPECT_EQ(eval("dlg:obj_count()"), "2");
}

// Dialogs are stored under their lower-cased names: every lookup finds them
// however the script writes the name.
TEST_F(DialogScriptTest, NamesAreLookedUpAsTheyAreStored) {
    ASSERT_TRUE(start_scripts());
    ASSERT_TRUE(run("made = dlg:create('Intro.Meet')"));
    EXPECT_EQ(eval("dlg:obj_name(1)"), "intro.meet");
    // The rows run in order on one dialog: the delete near the end is what makes the last test
    // answer false. The dialog was made with create, not createMain, so the createMain row is
    // refused for its name and not for a main dialog already there.
    const struct {
        const char* expression;
        const char* result;
    } lookups[] = {
        {"dlg:test('Intro.Meet')", "true"},
        {"dlg:test('intro.meet')", "true"},
        {"dlg:get('INTRO.MEET').phrase", "-1"},
        {"dlg:get('Intro.Meet'):play(1)", "true"},
        {"dlg:create('intro.MEET')", "nil"},
        {"dlg:createMain('Intro.Meet')", "nil"},
        {"dlg:obj_count()", "1"},
        {"dlg:delete('iNTRO.mEET')", "true"},
        {"dlg:test('intro.meet')", "false"},
    };
    for (const auto& lookup : lookups) EXPECT_EQ(eval(lookup.expression), lookup.result) << lookup.expression;
    // Only the two refused creations log errors, and they quote the name as the script wrote it,
    // not as it is stored.
    EXPECT_EQ(errors(), (Texts{"Dialog with name [intro.MEET] already exist in scene [room]",
                               "Dialog with name [Intro.Meet] already exist in scene [room]"}));
}

// A restored dialog is made for its data without a label (as the save's
// loading factory makes it); its record gives back the label, so scripts
// find it by its name and it plays again.
TEST_F(DialogScriptTest, ARestoredDialogIsFoundByItsNameAndPlaysAgain) {
    ASSERT_TRUE(start_scripts());
    ASSERT_TRUE(run("d = dlg:createMain('intro.bye'); d.onFinished = 'bye_over'"));
    EXPECT_EQ(eval("d:play(1)"), "true");
    // Three updates take the single phrase of "bye" to its end, after which the phrase reads -2.
    for (double seconds : {0.1, 0.2, 0.3}) update_main_dialog(seconds);
    ASSERT_EQ(eval("d.phrase"), "-2");
    Dialog& saved = *static_cast<Dialog*>(object_from_handle(scene->main_dialog()));
    MemoryStream record;
    // The record has to be written before the script deletes the dialog, as the saved reference is
    // no good after that.
    ASSERT_GT(saved.save(record), 0);
    ASSERT_TRUE(run("dlg:delete('intro.bye')"));

    Dialog* restored = manager.get_data("intro")->create_dialog(scene.get(), "");
    ASSERT_NE(restored, nullptr);
    // Saving left the stream position behind the written bytes, so it is set back for load to read
    // from the start.
    record.set_position(0);
    ASSERT_GT(restored->load(record), 0);
    // create_dialog alone does not enter the dialog in this scene's list, so the test does it. It
    // comes after load, when the dialog has its label again and is listed as "intro.bye".
    ASSERT_TRUE(scene->dialogs.append(ObjectHandle(restored)));
    log.logger().clear();

    EXPECT_EQ(eval("dlg:obj_name(1)"), "intro.bye");
    EXPECT_EQ(eval("dlg:get('intro.bye').phrase"), "-2");
    EXPECT_EQ(eval("dlg:get('intro.bye').onFinished"), "bye_over");
    EXPECT_EQ(eval("dlg:get('intro.bye'):play(1)"), "true");
    // The restored dialog was appended as an ordinary one and is not the main dialog, so
    // update_main_dialog can't be used. The clock is moved by hand in the same way, from 0.3 to
    // 0.4 with a delta of 0.1.
    clocks.game_clock.delta = 0.1;
    clocks.game_clock.time += 0.1;
    restored->update(CurrentTime());
    EXPECT_EQ(eval("dlg:get('intro.bye').phrase"), "1");
    EXPECT_TRUE(errors().empty());
}

// A handler name a script sets is whole in the dialog's record: one longer
// than the record holds is refused.
TEST_F(DialogScriptTest, HandlerNamesAScriptSetsComeBackFromTheRecord) {
    ASSERT_TRUE(start_scripts());
    ASSERT_TRUE(run("d = dlg:createMain('intro.meet'); d.onStarted = 'started'"));
    Dialog& dialog = *static_cast<Dialog*>(object_from_handle(scene->main_dialog()));
    // The limit is tried from both sides. A name of 2047 characters is stored whole; one of 2048
    // is refused and the old name "started" stays, hence the expected length of 7.
    const struct {
        const char* assignment;
        size_t length;
        Texts errors;
    } cases[] = {
        {"d.onStarted = string.rep('h', 2047)", 2047, {}},
        {"d.onStarted = string.rep('h', 2048)",
         7,
         {"Can't set the Dialog.onStarted handler of dialog [intro.meet]: name of 2048 characters is longer than "
          "2047"}},
    };
    for (const auto& c : cases) {
        // Each row starts from a known short name, which makes a refused assignment visible as
        // "started" and not as the name left by the row before. The log is cleared after it, so
        // only the assignment under test is judged.
        ASSERT_TRUE(run("d.onStarted = 'started'"));
        log.logger().clear();
        // A refused name is logged but does not stop the script, so run succeeds in both rows.
        ASSERT_TRUE(run(c.assignment)) << c.assignment;
        EXPECT_EQ(dialog.handler(Dialog::kOnStarted).size(), c.length) << c.assignment;
        EXPECT_EQ(errors(), c.errors) << c.assignment;

        MemoryStream record;
        ASSERT_GT(dialog.save(record), 0);
        record.set_position(0);
        Dialog read("intro");
        ASSERT_GT(read.load(record), 0) << c.assignment;
        EXPECT_EQ(read.handler(Dialog::kOnStarted), dialog.handler(Dialog::kOnStarted)) << c.assignment;
        // This dialog was made directly and no scene holds it, so the test releases it itself.
        read.release();
    }
}

// Each call that needs a scene has a quiet answer of its own kind: a count of 0, a text, nil or
// false. Listing the files still gives 2, because that comes from the data manager and not from
// the scene.
TEST_F(DialogScriptTest, WithoutASceneNothingIsMadeOrFound) {
    game.scene = nullptr;
    ASSERT_TRUE(start_scripts());
    // std::pair turns both literals into const char*, so the rows have one type and can form the
    // list that the loop runs over.
    for (const auto& [expression, result] :
         {std::pair{"dlg:obj_count()", "0"}, std::pair{"dlg:obj_name(1)", "NULL SCENE PTR"},
          std::pair{"dlg:createMain('intro.meet')", "nil"}, std::pair{"dlg:create('intro.meet')", "nil"},
          std::pair{"dlg:delete('intro.meet')", "false"}, std::pair{"dlg:test('intro.meet')", "false"},
          std::pair{"dlg:count()", "2"}})
        EXPECT_EQ(eval(expression), result) << expression;
}

TEST_F(DialogScriptTest, HandlerNamesAndTheCameraFlagAreProperties) {
    ASSERT_TRUE(start_scripts());
    ASSERT_TRUE(run("d = dlg:createMain('intro.meet')"));
    // The same dialog is read from C++ beside the script, so a property tied to the wrong handler
    // would show.
    const Dialog& dialog = *static_cast<Dialog*>(object_from_handle(scene->main_dialog()));
    // 300 characters is well below the limit of 2047, so the name must pass both ways without
    // being cut.
    const std::string long_name(300, 'h');
    const struct {
        const char* property;
        Dialog::Handler handler;
    } handlers[] = {{"onStarted", Dialog::kOnStarted},
                    {"onFinished", Dialog::kOnFinished},
                    {"onPhraseStarted", Dialog::kOnPhraseStarted},
                    {"onPhraseFinished", Dialog::kOnPhraseFinished},
                    {"onSubtitleStarted", Dialog::kOnSubtitleStarted},
                    {"onSubtitleFinished", Dialog::kOnSubtitleFinished}};
    for (const auto& h : handlers) {
        EXPECT_EQ(eval(std::string("d.") + h.property), "") << h.property;
        ASSERT_TRUE(run(std::string("d.") + h.property + " = '" + long_name + "'"));
        EXPECT_EQ(dialog.handler(h.handler), long_name) << h.property;
        EXPECT_EQ(eval(std::string("d.") + h.property), long_name) << h.property;
        ASSERT_TRUE(run(std::string("d.") + h.property + " = ''"));
        EXPECT_EQ(dialog.handler(h.handler), "") << h.property;
    }

    EXPECT_EQ(eval("d.dont_restore_camera"), "false");
    ASSERT_TRUE(run("d.dont_restore_camera = true"));
    // The flag is one bit of state, which holds others too, so it is masked out and not compared
    // with the whole value.
    EXPECT_NE(dialog.state & Dialog::kDontRestoreCamera, 0u);
    EXPECT_EQ(eval("d.dont_restore_camera"), "true");
    ASSERT_TRUE(run("d.dont_restore_camera = false"));
    EXPECT_EQ(dialog.state & Dialog::kDontRestoreCamera, 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(DialogScriptTest, AliasNeedsBothTexts) {
    ASSERT_TRUE(start_scripts());
    ASSERT_TRUE(run("d = dlg:createMain('intro.meet')"));
    // The first argument is the object and the second the alias name, and nil counts as empty. The
    // whole log is compared, not just the errors, so the refusal must be the only text a call
    // logs.
    const struct {
        const char* call;
        const char* error;
    } refusals[] = {
        {"d:alias('', '', 'auto')", "Alias name and object empty"},
        {"d:alias(nil, nil, 'auto')", "Alias name and object empty"},
        {"d:alias('', 'guard', 'auto')", "Can't create empty alias [guard]=[]"},
        {"d:alias('hero', '', 'auto')", "Alias name empty for object [hero"},
    };
    for (const auto& refusal : refusals) {
        log.logger().clear();
        EXPECT_EQ(eval(refusal.call), "false") << refusal.call;
        EXPECT_EQ(log.texts(), Texts{refusal.error}) << refusal.call;
    }
}

// The script plays a dialog to its end; an emptied handler switches its event off.
TEST_F(DialogScriptTest, PlaysToTheEndWithAnEventSwitchedOff) {
    ASSERT_TRUE(start_scripts());
    // The handler is set and then emptied, which leaves the event known but switched off.
    // onSubtitleFinished keeps its handler as a counterpart, to show that the same playing does
    // raise subtitle events.
    ASSERT_TRUE(
        run("d = dlg:createMain('intro.bye'); d.onSubtitleStarted = 'shown'; "
            "d.onSubtitleStarted = ''; d.onSubtitleFinished = 'hidden'"));
    EXPECT_EQ(eval("d:play(1)"), "true");
    // A dialog that is already playing refuses a second play, and the first one goes on.
    EXPECT_EQ(eval("d:play(1)"), "false");
    EXPECT_EQ(eval("d:isPlay()"), "true");
    for (double seconds : {0.1, 0.2, 0.3, 0.4, 0.5}) update_main_dialog(seconds);
    EXPECT_TRUE(log.contains("Dialog.onSubtitleStarted (skip event)"));
    EXPECT_EQ(eval("d.phrase"), "-2");
    EXPECT_EQ(eval("d:isPlay()"), "false");
    // The handlers are found as events in the engine's queue, so their names are gathered from
    // there. An event may have no function name, and building a std::string from null is
    // undefined, so it is entered as an empty text.
    const std::vector<std::string> calls = [&] {
        std::vector<std::string> names;
        for (const ScriptEvent& event : engine().queue())
            names.push_back(event.function_name() ? event.function_name() : "");
        return names;
    }();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "hidden"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "shown"), 0);
    // The dialog has finished by itself, so there is nothing left to stop and the call is refused.
    EXPECT_EQ(eval("d:stop()"), "false");
    EXPECT_TRUE(log.contains("Can't stop dialog: play first"));
}

// A script may keep its "Dialog" after the dialog is deleted, even once
// another dialog has taken the freed slot: each use logs and is refused.
TEST_F(DialogScriptTest, ADialogKeptAfterDeleteIsRefusedNotReached) {
    ASSERT_TRUE(start_scripts());
    ASSERT_TRUE(run("kept = dlg:createMain('intro.meet'); kept.onStarted = 'kept_started'"));
    // The new dialog is made right after the delete so that it takes the freed slot. The kept
    // script value must not be led to it.
    ASSERT_TRUE(run("dlg:delete('intro.meet'); other = dlg:create('intro.bye')"));
    const Dialog& other = *static_cast<Dialog*>(object_from_handle(scene->find_dialog("intro.bye")));
    log.logger().clear();

    // Covers the methods and the reading of properties. The log is cleared for each use, so each
    // has to log its own refusal, and either false or nil counts as refused.
    for (const char* use : {"kept:play(1)", "kept:stop()", "kept:skip()", "kept:isPlay()",
                            "kept:alias('hero', 'guard', 'auto')", "kept:aim('guard', 'auto')", "kept.phrase",
                            "kept.onStarted", "kept.dont_restore_camera"}) {
        log.logger().clear();
        const std::string result = eval(use);
        EXPECT_TRUE(result == "false" || result == "nil") << use << " gave " << result;
        EXPECT_TRUE(log.contains("Try to use null dialog object")) << use;
    }
    // Assignments give no value to check, so their effect is looked for on the dialog now in the
    // slot: its handler, flag and phrase must be as they were made. The phrase of -1 also shows
    // that kept:play(1) did not start it.
    ASSERT_TRUE(run("kept.onStarted = 'stray'; kept.dont_restore_camera = true"));
    EXPECT_EQ(other.handler(Dialog::kOnStarted), "");
    EXPECT_EQ(other.state & Dialog::kDontRestoreCamera, 0u);
    EXPECT_EQ(eval("other.phrase"), "-1");
}

}  // namespace dialog_script_test
