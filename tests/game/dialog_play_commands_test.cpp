/*
 * Runs single dialog commands through a playing dialog and checks what the game is asked to do. A
 * test passes a list of commands, the fixture puts them into one phrase and updates until they
 * have run, and the result is read from three places: the requests recorded by the stub services,
 * the posted script events and the log. Commands are given by their type numbers, as in a file.
 * The later tests cover voices with and without audible output, and the camera stack that a dialog
 * may leave running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/character/camera/camera_stack.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/character/camera/scene_camera.h"
#include "core/render/frame/camera_modes.h"
#include "core/sound/sound_device.h"
#include "game/dialog.h"
#include "support/dialog_play_fixture.h"
#include "support/stub_model_controller.h"
#include "support/test_objects.h"

namespace dialog_play_commands_test {

using Texts = std::vector<std::string>;

// A device that is heard, without an audio device behind it.
class HeardSoundDevice : public SoundDevice {
public:
    bool has_output() const override { return true; }
};

class DialogCommands : public DialogPlayTest {
protected:
    void SetUp() override {
        DialogPlayTest::SetUp();
        // Names other than these two are not registered here, so a command for "nobody" finds no
        // object. The hero is a model and the crate is not, which decides whether voices and
        // animations are possible.
        services.objects["hero"] = ObjectHandle(&hero);
        services.objects["crate"] = ObjectHandle(&crate);
    }
    // One phrase of the commands, played until its commands ran.
    Dialog& play(std::vector<DialogFileCommand> commands) {
        // The phrase delay of one second keeps the dialog running after its commands are done, so
        // tests can still look into its player.
        Dialog& dialog =
            make(dialog_file({dialog_label("meet", {dialog_phrase("pkg\\line01", 1.0f, commands)})}));
        dialog.play(1);
        // Two updates are needed: the first begins the phrase, the second runs the commands. They
        // run 0.1 s into the phrase, which is the "0.1#" in the log lines.
        update_at(0.1);
        update_at(0.2);
        return dialog;
    }
    // The recorded requests without the object lookups.
    Texts requests() {
        // Taking the calls empties the record, so each use shows only what was requested since the
        // last one.
        Texts calls = services.take_calls();
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& call) { return call.rfind("find_object", 0) == 0; }),
                    calls.end());
        return calls;
    }
    // The services record an object by the number of its handle, so expected texts are built from
    // the same value.
    std::string handle(const GameObject& object) { return std::to_string(ObjectHandle(&object).value); }

    BareNamedModel hero{"hero"};
    TestObject crate{"crate", kObjectParticle};
};

TEST_F(DialogCommands, EachTypeReachesTheGameWithItsObjectAndArgument) {
    // Two script calls are included, with and without an object. They appear among the events
    // below and not among the requests.
    Dialog& dialog = play({dialog_command(1, 0, "", "[a][b]"), dialog_command(5, 0, "crate", "door"),
                           dialog_command(6, 0, "crate", "lid"), dialog_command(7, 0, "crate", ""),
                           dialog_command(8, 0, "crate", "open the door"), dialog_command(8, 0, "", "wave"),
                           dialog_command(10, 0, "", "bang"), dialog_command(11, 0, "crate"),
                           dialog_command(12, 0, "crate"), dialog_command(13, 0, "crate")});
    const std::string c = handle(crate);
    // "[a][b]" holds two shots, hence "camera 2". The sound's name ends in the command's index in
    // the phrase, counted from 0: "bang" is the seventh command, so 6. It is deleted before the
    // next command runs, as it does not play here.
    EXPECT_EQ(requests(),
              (Texts{"camera 2", "teleport " + c + " door", "hide " + c + " lid", "show " + c + " (none)",
                     "scene_sound 0 bang intro.meet.bang.6", "delete_sound 0 intro.meet.bang.6", "play " + c,
                     "stop " + c, "reset " + c}));
    // The first word of a script argument becomes the function name and the rest is passed on:
    // "open the door" calls dlg_open with 'the door' and the object's name. "wave" has neither, so
    // only 'nul' follows the dialog and its resource.
    EXPECT_EQ(events(), (Texts{"Dialog.onStarted: started('intro.meet');",
                               "Dialog.onPhraseStarted: phraseStarted('intro.meet');",
                               "dialog call: dlg_open('intro.meet', 'intro', 'the door', 'crate');",
                               "dialog call: dlg_wave('intro.meet', 'intro', 'nul');"}));
    EXPECT_TRUE(log.contains("Dialog: Stopped sound [intro.meet.bang.6]"));
    // Each command started logs its line.
    EXPECT_TRUE(
        log.contains("0.1#               crate >>               script(open the door)\t\t\t>>>  "
                     "intro.meet:meet[[DLG_CMD]](1)>"));
    EXPECT_TRUE(
        log.contains("0.1#                     >>               script(wave)\t\t\t>>>  "
                     "intro.meet:meet[[DLG_CMD]](1)>"));
    EXPECT_TRUE(dialog.state & Dialog::kCameraChanged);
    // A command that ran is marked done in the player's own list, which keeps later updates from
    // running it again.
    for (const DialogCommand& command : dialog.player->commands) EXPECT_EQ(command.type, kDialogCommandDone);
    // The object was looked up once, when its alias was made.
    EXPECT_EQ(dialog.aliases.count(), 1);
    EXPECT_EQ(dialog.aliases[0].object, ObjectHandle(&crate));
}

TEST_F(DialogCommands, FailuresAreLoggedAndDisableTheCommand) {
    // The services answer no to teleport requests, which makes the last command fail even though
    // its object exists.
    services.refused = {"teleport"};
    const struct {
        DialogFileCommand command;
        const char* message;
    } cases[] = {
        {dialog_command(3, 0, "", "walk"), "Can't play animation on zero object"},
        {dialog_command(3, 0, "crate", "walk"), "Can't play animation for non-model object [crate]"},
        {dialog_command(4, 0, "", "smile"), "Can't play face animation on zero object"},
        {dialog_command(4, 0, "crate", "smile"), "Can't play face animation for non-model object [crate]"},
        {dialog_command(1, 0, "", "no shot"), "Can't get command camera stack data"},
        {dialog_command(2, 0, "crate", "pkg\\line02"),
         "Can't play voice [pkg\\line02] for not-model object [crate]"},
        {dialog_command(9, 0, "nobody", "auto"), "Required object [nobody] to execute LOOK dialog command"},
        {dialog_command(5, 0, "crate", "door"),
         "0.1#FAILED>>>    intro.meet:meet[[DLG_CMD]](1)>  #crate>> teleport(door)"},
    };
    // All the commands share one phrase, so the test also shows that a failing command does not
    // keep the following ones from running.
    std::vector<DialogFileCommand> commands;
    for (const auto& c : cases) commands.push_back(c.command);
    Dialog& dialog = play(commands);
    for (const auto& c : cases) EXPECT_TRUE(log.contains(c.message)) << c.message;
    // The look command succeeds whatever set_look answers.
    EXPECT_EQ(dialog.player->commands[6].type, kDialogCommandDone);
    // A failed command has its type set to invalid. Index 6 is the look command.
    for (int32_t i = 0; i < dialog.player->commands.count(); ++i) {
        if (i != 6) {
            EXPECT_EQ(dialog.player->commands[i].type, kDialogCommandInvalid) << i;
        }
    }
}

TEST_F(DialogCommands, StillframeModeGivesCommandsNoObject) {
    // The hero is registered and is a model, yet in this mode the commands get no object. The
    // animation fails, and the voice is played as a scene sound instead of through the model.
    services.mode = kCameraModeStillframe;
    play({dialog_command(3, 0, "hero", "walk"), dialog_command(2, 0, "hero", "pkg\\line02")});
    EXPECT_TRUE(log.contains("Can't play animation on zero object"));
    EXPECT_EQ(requests()[0], "scene_sound 1 pkg\\line02 intro.meet.line02");
}

TEST_F(DialogCommands, AHeardVoiceRunsWhileTheModelSpeaks) {
    HeardSoundDevice device;
    ScopedInstance<SoundDevice> installed_device(&device);
    services.voice_playing = true;
    // With an empty argument the voice takes the phrase's name, so "pkg\line01" is spoken.
    Dialog& dialog = play({dialog_command(2, 0, "hero", "")});
    EXPECT_EQ(requests(), Texts{"voice " + handle(hero) + " pkg\\line01"});
    EXPECT_EQ(dialog.current_speaker, ObjectHandle(&hero));
    // The model still reports its voice as playing, so this update asks for nothing.
    update_at(0.3);
    EXPECT_TRUE(requests().empty());
    services.voice_playing = false;
    // Once the model falls silent the next update stops the voice and posts the end of the
    // subtitle.
    update_at(0.4);
    EXPECT_EQ(requests(), Texts{"stop_voice " + handle(hero)});
    EXPECT_EQ(handlers().back(), "subtitleFinished pkg line01");
}

TEST_F(DialogCommands, SilentVoicesEndByTheirLengthWhateverTheModelSays) {
    make(dialog_file(
        {dialog_label("meet", {dialog_phrase("pkg\\line01", 1.0f, {dialog_command(2, 0, "hero", "")})})}));
    services.voice_playing = true;
    // The value -1 is this test's own marker for the master volume. Either volume at 0 counts as
    // no sound, even on a device that has an output.
    for (int32_t channel : {-1, static_cast<int32_t>(kSoundVoice)}) {
        SCOPED_TRACE(channel < 0 ? "master at 0" : "voice channel at 0");
        HeardSoundDevice device;
        ScopedInstance<SoundDevice> installed_device(&device);
        if (channel < 0)
            device.volume_settings().master = 0.0f;
        else
            device.volume_settings().channels[channel].volume = 0.0f;
        // The dialog is declared after the device and so is destroyed first, while the device is
        // still installed.
        std::unique_ptr<Dialog> other(data->create_dialog(nullptr, "meet"));
        // Only this handler is set, so the list compared below holds no other event.
        other->set_handler(Dialog::kOnSubtitleFinished, "subtitleFinished");
        other->play(1);
        clocks.game_clock.time = 1.0;
        other->update(CurrentTime());
        clocks.game_clock.time = 1.1;
        other->update(CurrentTime());
        // The voice ends in the same update that starts it, although voice_playing is still true:
        // a silent voice does not ask the model.
        EXPECT_EQ(handlers(), Texts{"subtitleFinished pkg line01"});
    }
}

TEST_F(DialogCommands, ScriptCallWordsAreCutAtTheFirstBlankAfterTheFirstCharacter) {
    // The search for a blank begins at the second character. " lead" has none from there on and
    // stays whole, which gives "dlg_ lead", while "say hello there" is cut to "say".
    play({dialog_command(8, 0, "", " lead"), dialog_command(8, 0, "", "say hello there")});
    EXPECT_EQ(handlers(), (Texts{"started", "phraseStarted", "dlg_ lead", "dlg_say"}));
}

}  // namespace dialog_play_commands_test

namespace dialog_play_commands_test {

// A stack player that is playing one shot and counts its stops.
class CountingBlender : public CameraStackBlender {
public:
    CountingBlender() { append_item(CameraCommand(), nullptr, true); }
    // The base method is not called, so the shot stays in the stack and the second half of the
    // test meets a player that is still playing.
    void stop(const CurrentTime& /*time*/) override { ++stops; }
    int stops = 0;
};

TEST_F(DialogCommands, TheCameraStackOfACameraCommandStopsAfterTheDialog) {
    SceneCamera camera;
    camera.stack_blender = std::make_unique<CountingBlender>();
    // The camera owns the blender; this reference is only for reading the count.
    const auto& blender = static_cast<const CountingBlender&>(*camera.stack_blender);
    services.camera = &camera;
    Dialog& dialog = play({dialog_command(1, 0, "", "[a]")});
    EXPECT_TRUE(dialog.state & Dialog::kCameraChanged);
    EXPECT_TRUE(dialog.stop());
    // Stopping the dialog stops the camera's stack once and clears the flag that recorded the
    // change.
    EXPECT_EQ(blender.stops, 1);
    EXPECT_FALSE(dialog.state & Dialog::kCameraChanged);
    // With dont_restore_camera the stack plays on.
    std::unique_ptr<Dialog> kept(data->create_dialog(nullptr, "meet"));
    kept->state |= Dialog::kDontRestoreCamera;
    kept->play(1);
    for (double t : {0.3, 0.4}) {
        clocks.game_clock.time = t;
        kept->update(CurrentTime());
    }
    // This shows that the second dialog did run its camera command, so the unchanged stop count
    // below comes from the flag and not from a shot that was never requested.
    EXPECT_EQ(requests().back(), "camera 1");
    EXPECT_TRUE(kept->stop());
    EXPECT_EQ(blender.stops, 1);
}

}  // namespace dialog_play_commands_test
