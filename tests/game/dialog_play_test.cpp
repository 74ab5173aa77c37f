/*
 * Plays whole dialogs against a clock set by hand and checks the order and timing of what they
 * post. After play() nothing happens until update() is called: one update begins a phrase, later
 * ones run commands as their delays pass, and the phrase's own delay counts once its commands are
 * done. Tests compare lists of handler names, and reading such a list empties it, so each check
 * covers the events since the last one. The last part stops and skips dialogs while a voice of
 * known length is running.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "game/dialog.h"
#include "support/dialog_play_fixture.h"
#include "support/sound_content.h"

namespace dialog_play_test {

using Texts = std::vector<std::string>;

// Type 2 is the voice command. With no argument it speaks the line named by its phrase, and with
// no object it is played as a scene sound.
DialogFileCommand voice(float delay, const std::string& object = "", const std::string& argument = "") {
    return dialog_command(2, delay, object, argument);
}

// Three phrases of one voice each, named after their lines.
DialogFile meeting() {
    return dialog_file({dialog_label("meet", {dialog_phrase("pkg\\line01", 0.5f, {voice(0.0f)}),
                                              dialog_phrase("pkg\\line02", 0.5f, {voice(0.0f)}),
                                              dialog_phrase("pkg\\line03", 0.5f, {voice(0.0f)})})});
}

class DialogPlay : public DialogPlayTest {
protected:
    // A voice line's sound of that length, stored plain as sounds are packed.
    void add_voice(const std::string& name, double seconds) {
        // Only the part of the folder name after '@' is used. Without an '@', find gives npos,
        // adding one wraps to 0 and the whole name is kept. The tests call this before make.
        const std::string folder = sound_folder_name(kSoundVoice);
        add(".ogg", name, sine_ogg(1, 22050, seconds), folder.substr(folder.find('@') + 1)).storage =
            PackageWriter::Storage::Plain;
    }
    // Updates every tenth of a second up to the time.
    void run_until(double seconds) {
        // Goes on from the last time reached. Adding 0.1 repeatedly drifts a little, and the small
        // allowance keeps the final step from being lost when the sum lands just above the limit.
        for (double t = now + 0.1; t <= seconds + 1e-9; t += 0.1) {
            update_at(t);
            now = t;
        }
    }
    double now = 0.0;
};

TEST_F(DialogPlay, ThreePhrasesPlayInOrderOnTheGameClockAndFinish) {
    Dialog& dialog = make(meeting());
    EXPECT_EQ(dialog.get_name(), std::string("intro.meet"));
    ASSERT_TRUE(dialog.play(1));
    // Each phrase holds for its delay of 0.5 s after its voice, so three seconds leave room for
    // the three of them.
    run_until(3.0);
    EXPECT_EQ(handlers(), (Texts{"started", "phraseStarted", "subtitleStarted pkg line01",
                                 "subtitleFinished pkg line01", "phraseFinished", "phraseStarted",
                                 "subtitleStarted pkg line02", "subtitleFinished pkg line02",
                                 "phraseFinished", "phraseStarted", "subtitleStarted pkg line03",
                                 "subtitleFinished pkg line03", "phraseFinished", "finished"}));
    // A dialog that ran to its end has the finished marker in place of a phrase number.
    EXPECT_EQ(dialog.current_phrase_index, Dialog::kFinished);
    EXPECT_FALSE(dialog.is_playing());
    const Texts calls = services.take_calls();
    // The sound is named after the dialog, the label and the part of the voice name behind the
    // backslash. Each voice is requested and deleted again when it ends.
    EXPECT_EQ(calls[0], "scene_sound 1 pkg\\line01 intro.meet.line01");
    EXPECT_EQ(calls[1], "delete_sound 1 intro.meet.line01");
    EXPECT_TRUE(log.contains("--------- phrase 3 -------"));
    EXPECT_TRUE(log.contains("Dialog: Stopped voice [intro.meet.line02]"));
}

TEST_F(DialogPlay, EventsCarryTheHandlerTheDialogAndTheVoiceTexts) {
    Dialog& dialog = make(meeting());
    // An empty handler drops the event: the list below goes from the start of the dialog straight
    // to the subtitle, and the log notes the skip.
    dialog.set_handler(Dialog::kOnPhraseStarted, "");
    dialog.play(1);
    update_at(0.1);
    update_at(0.2);
    EXPECT_EQ(events(),
              (Texts{"Dialog.onStarted: started('intro.meet');",
                     "Dialog.onSubtitleStarted: subtitleStarted('intro.meet', 'pkg', 'line01');",
                     "Dialog.onSubtitleFinished: subtitleFinished('intro.meet', 'pkg', 'line01');"}));
    EXPECT_TRUE(log.contains("Dialog.onPhraseStarted (skip event)"));
}

TEST_F(DialogPlay, PhraseTimelineFollowsCommandDelaysAndThePhraseDelay) {
    // The camera at 1.5 s; the phrase ends 2 s after the update that found it done.
    Dialog& dialog = make(dialog_file(
        {dialog_label("meet", {dialog_phrase("pkg\\line01", 2.0f, {dialog_command(1, 1.5f, "", "[a]")})})}));
    dialog.play(1);
    update_at(1.0);  // the phrase begins
    // This is 1.4 s into the phrase, just short of the camera's delay of 1.5 s.
    update_at(2.4);
    EXPECT_TRUE(services.take_calls().empty());
    update_at(2.6);
    EXPECT_EQ(services.take_calls(), Texts{"camera 1"});
    // The camera ran at 2.6, so the phrase delay of 2 s ends at 4.6. The dialog still plays at 4.5
    // and is over at 4.7.
    update_at(4.5);
    EXPECT_TRUE(dialog.is_playing());
    update_at(4.7);
    EXPECT_FALSE(dialog.is_playing());
}

TEST_F(DialogPlay, VoiceWithoutSoundLastsItsDelayAndItsSoundsLength) {
    add_voice("pkg\\line01", 1.0);
    // The voice's own argument wins over the phrase name "x\y". The phrase delay of 0 lets the
    // phrase and the dialog end together with the voice.
    Dialog& dialog = make(
        dialog_file({dialog_label("meet", {dialog_phrase("x\\y", 0.0f, {voice(0.5f, "", "pkg\\line01")})})}));
    SoundDevice device;  // never initialised: no output
    ScopedInstance<SoundDevice> installed_device(&device);
    dialog.play(1);
    update_at(1.0);
    update_at(1.6);  // started half a second in
    // The end is counted from when the voice was due, not from the update that started it: 1.0 +
    // 0.5 + 1.0 gives 2.5. Counted from 1.6 it would be 2.6, and the check at 2.55 would fail.
    update_at(2.45);
    EXPECT_EQ(handlers(), (Texts{"started", "phraseStarted", "subtitleStarted pkg line01"}));
    update_at(2.55);
    EXPECT_EQ(handlers(), (Texts{"subtitleFinished pkg line01", "phraseFinished", "finished"}));
}

TEST_F(DialogPlay, VoiceNamesGiveSubtitleTextsAndTheSceneSoundName) {
    Dialog& dialog = make(dialog_file({dialog_label(
        "meet",
        {dialog_phrase("pkg\\line01", 0.0f, {voice(0.0f, "", "pkg\\line07"), voice(0.0f, "", "plain")})})}));
    dialog.play(1);
    update_at(0.1);
    update_at(0.2);
    // The name comes from the command's argument, line07, although the phrase is called line01.
    EXPECT_EQ(services.take_calls()[0], "scene_sound 1 pkg\\line07 intro.meet.line07");
    const Texts posted = handlers();
    EXPECT_EQ(posted[2], "subtitleStarted pkg line07");
    EXPECT_EQ(posted[3], "subtitleFinished pkg line07");
    // "plain" has no backslash to split at, so both subtitle texts are empty and only the
    // separating blanks remain. The event is still posted.
    EXPECT_EQ(posted[4], "subtitleStarted  ");
    EXPECT_TRUE(log.contains("INVALID dialog phrase voice name [plain]"));
}

TEST_F(DialogPlay, UnknownCommandTypeFailsOnceAndIsDisabled) {
    Dialog& dialog = make(dialog_file({dialog_label(
        "meet", {dialog_phrase("pkg\\line01", 0.3f,
                               {dialog_command(14, 0.0f, "hero", "x"), dialog_command(0, 0.0f, "", "")})})}));
    dialog.play(1);
    // Several updates follow the failure, so the single log line counted below shows that the
    // command is not tried again.
    for (double t = 0.1; t < 1.0; t += 0.1) update_at(t);
    // The command's name is missing before "(x)" because an unknown type has an empty name.
    const std::string failed = "0.1#FAILED>>>    intro.meet:meet[[DLG_CMD]](1)>  #hero>> (x)";
    EXPECT_EQ(log.count(failed), 1u);
    EXPECT_EQ(dialog.player->commands[0].type, kDialogCommandInvalid);
    // Failed commands count as finished for the phrase, which ends after its 0.3 s delay instead
    // of hanging.
    EXPECT_FALSE(dialog.is_playing());
}

TEST_F(DialogPlay, PlayRefusesARunningDialogAndPhrasesBelowOne) {
    Dialog& dialog = make(meeting());
    // INT32_MIN is included because turning a phrase number into an index by subtracting one would
    // overflow there, so the range has to be checked first.
    for (int32_t phrase : {0, -1, INT32_MIN}) {
        EXPECT_FALSE(dialog.play(phrase));
        EXPECT_TRUE(log.contains("Dialog[intro.meet]: Can't play phrase [" + std::to_string(phrase) +
                                 "]: phrases count from 1"));
    }
    // A refused call changes nothing: the dialog stays ready, no event is posted, and the next
    // play succeeds.
    EXPECT_EQ(dialog.current_phrase_index, Dialog::kReady);
    EXPECT_TRUE(handlers().empty());
    EXPECT_TRUE(dialog.play(2));
    EXPECT_FALSE(dialog.play(1));
    EXPECT_TRUE(log.contains("Dialog[intro.meet]: Can't play: Stop first"));
    update_at(0.1);
    update_at(0.2);
    // The current phrase is held as a number counted from 1, the same as the argument of play().
    EXPECT_EQ(dialog.current_phrase_index, 2);
    EXPECT_EQ(handlers()[2], "subtitleStarted pkg line02");
}

TEST_F(DialogPlay, UnplayableLabelsFinishAtOnce) {
    // Labels are found by bisection, so "empty" is stored before "meet".
    make(dialog_file({dialog_label("empty", {}), dialog_label("meet", {dialog_phrase("a\\b", 0.0f, {})})}));
    const struct {
        const char* label;
        const char* message;
    } cases[] = {
        {"gone", "Can't play dialog [intro.gone] label gone: Label not found"},
        {"empty", "Can't play dialog [intro.empty] label empty: Label is EMPTY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<Dialog> other(data->create_dialog(nullptr, c.label));
        other->set_handler(Dialog::kOnFinished, "finished");
        // play() does not look for the label. The failure shows in the first update, which returns
        // false and posts the finished event, so a script waiting for the end is not left hanging.
        other->play(1);
        EXPECT_FALSE(other->update(CurrentTime()));
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(handlers(), Texts{"finished"});
        EXPECT_EQ(other->current_phrase_index, Dialog::kFinished);
    }
}

TEST_F(DialogPlay, DamagedDataFinishesTheDialog) {
    // A label count of 1 followed by a single byte, while the smallest label takes 5.
    add_dialog_bytes("intro", std::string("\x01\x00\x00\x00\x05", 5));
    ASSERT_TRUE(build());
    // A new record is made for the damaged file, and the dialog below is created from it.
    data = std::make_unique<X4DialogData>("intro");
    dialog.reset(data->create_dialog(nullptr, "meet"));
    dialog->set_handler(Dialog::kOnFinished, "finished");
    dialog->play(1);
    EXPECT_FALSE(update_at(0.1));
    EXPECT_TRUE(log.contains("Can't read dialog [intro.meet] data"));
    EXPECT_EQ(handlers(), Texts{"finished"});
}

// ---- stop and skip

// A phrase whose voice runs two seconds and whose script call waits, then
// the closing phrase.
DialogFile closing_label() {
    // stop() goes on to the phrase named "#end"; meeting() has no such phrase and ends outright.
    // The second voice and the script call are both due only at 5 s, which shows how stopping
    // treats each kind of waiting command.
    return dialog_file({dialog_label(
        "meet", {dialog_phrase("pkg\\line01", 0.0f,
                               {voice(0.0f, "", "pkg\\line01"), dialog_command(8, 5.0f, "", "later"),
                                voice(5.0f, "", "pkg\\line02")}),
                 dialog_phrase("#end", 0.0f, {dialog_command(8, 0.0f, "", "bye")})})});
}

class DialogStop : public DialogPlay {
protected:
    void SetUp() override {
        DialogPlay::SetUp();
        // With no output, the end of the voice is reckoned from the length of this sound, so it is
        // still running when the tests stop or skip at 0.2.
        add_voice("pkg\\line01", 2.0);
    }
    // Muted: no output.
    SoundDevice device;
    ScopedInstance<SoundDevice> installed_device{&device};
};

TEST_F(DialogStop, StopEndsRunningVoicesCarriesOutWaitingCommandsAndPlaysTheClosingPhrase) {
    Dialog& dialog = make(closing_label());
    dialog.play(1);
    update_at(0.1);
    update_at(0.2);
    EXPECT_EQ(handlers(), (Texts{"started", "phraseStarted", "subtitleStarted pkg line01"}));
    // Stopped 0.1 s into the phrase: the running voice is ended, the waiting script call is
    // carried out at once so that its effect on the game is not lost, and the phrase is closed.
    ASSERT_TRUE(dialog.stop());
    EXPECT_EQ(handlers(), (Texts{"subtitleFinished pkg line01", "dlg_later", "phraseFinished"}));
    EXPECT_EQ(dialog.current_phrase_index, 2);
    // Once the closing phrase is next, neither another stop nor a skip can cut it off.
    EXPECT_FALSE(dialog.stop());
    EXPECT_FALSE(dialog.skip());
    // The closing phrase needs the usual two updates, one to begin and one to run its command.
    update_at(0.3);
    update_at(0.4);
    EXPECT_EQ(handlers(), (Texts{"phraseStarted", "dlg_bye", "phraseFinished", "finished"}));
    EXPECT_EQ(dialog.current_phrase_index, Dialog::kFinished);
    // The unstarted voice was not played.
    for (const std::string& call : services.take_calls()) EXPECT_EQ(call.find("line02"), std::string::npos);
}

TEST_F(DialogStop, StopWithoutClosingPhraseFinishesAtOnce) {
    Dialog& dialog = make(meeting());
    dialog.play(1);
    // After a single update the phrase has begun but its voice has not started, so no subtitle
    // events follow from stopping.
    update_at(0.1);
    handlers();
    EXPECT_TRUE(dialog.stop());
    EXPECT_EQ(handlers(), (Texts{"phraseFinished", "finished"}));
    EXPECT_FALSE(dialog.stop());
    EXPECT_TRUE(log.contains("Can't stop dialog: play first"));
}

TEST_F(DialogStop, SkipPlaysTheSkipProgramInPlaceOfTheRestThenTheNextPhrase) {
    Dialog& dialog = make(dialog_file({dialog_label(
        "meet", {dialog_phrase("pkg\\line01", 0.0f, {voice(0.0f, "", "pkg\\line01")},
                               {dialog_command(8, 0.0f, "", "skipped")}),
                 dialog_phrase("pkg\\line02", 5.0f, {dialog_command(8, 0.0f, "", "second")}),
                 dialog_phrase("pkg\\line03", 0.0f, {dialog_command(8, 0.0f, "", "third")})})}));
    dialog.play(1);
    EXPECT_TRUE(dialog.skip());  // nothing plays yet
    update_at(0.1);
    update_at(0.2);
    handlers();
    EXPECT_TRUE(dialog.skip());
    // Skipping ends the running voice and closes the phrase right away; the skip program itself
    // waits for the next update.
    EXPECT_EQ(handlers(), (Texts{"subtitleFinished pkg line01", "phraseFinished"}));
    EXPECT_FALSE(dialog.skip());  // the skip program plays
    update_at(0.3);
    update_at(0.4);
    update_at(0.5);
    // The skip program plays like a phrase of its own, with its own started and finished events,
    // before the second phrase begins.
    EXPECT_EQ(handlers(),
              (Texts{"phraseStarted", "dlg_skipped", "phraseFinished", "phraseStarted", "dlg_second"}));
    // Without a skip program the next update goes on with the next phrase.
    EXPECT_TRUE(dialog.skip());
    EXPECT_TRUE(
        log.contains("Warning: Can't play skip phrase 2 in dialog [intro.meet]: Skip program NOT defined"));
    EXPECT_EQ(handlers(), Texts{"phraseFinished"});
    update_at(0.6);
    update_at(0.7);
    EXPECT_EQ(handlers(), (Texts{"phraseStarted", "dlg_third", "phraseFinished", "finished"}));
}

}  // namespace dialog_play_test
