/*
 * Exercises the scene's handling of sounds and dialogs without playing anything. The scene asks
 * the installed SoundDevice for its sounds; the test device answers with recording objects that
 * write their calls into one shared list, so a test can compare the exact sequence. Dialogs are
 * made from the records of DialogDataManager, and their failures are read from the captured log.
 * Tests clear the list after their setup, because creating a sound is recorded as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/game_scene_services.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/world_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// A sound device that makes recording sounds in its channels, with an
// output and levels the test sets.
class SceneSoundDevice : public SoundDevice {
public:
    explicit SceneSoundDevice(CallList& calls) : calls_(calls) {}

    using SoundDevice::create_global_sound;
    // Records channel, name and alias in that order, then makes the sound. The channel and flags
    // are set afterwards because the constructor takes just the name and the call list.
    Sound* create_global_sound(const char* name, int32_t channel, const char* alias,
                               uint32_t flags) override {
        calls_.push_back("create " + std::to_string(channel) + " " + name + " " + alias);
        auto* sound = new RecordingSoundObject(name, calls_);
        sound->channel = channel;
        sound->flags = flags;
        return sound;
    }
    // Output and volume come from plain fields, so a test can make the device silent in either way
    // without real hardware.
    bool has_output() const override { return output; }
    float overall_volume() const override { return volume; }

    bool output = true;
    float volume = 0.8f;

private:
    CallList& calls_;
};

// A scene made by name with the game's scene services, a recording sound
// device and the dialog records over a package holding "intro.dlg".
class GameSceneSoundsTest : public ResourceContentTest {
protected:
    // The package is built and the device installed before the scene is made, so the scene finds
    // both in place from the start.
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".dlg", "intro", "labels");
        ASSERT_TRUE(build());
        installed_device_.emplace(&device);
        scene = std::make_unique<Scene>("room");
    }
    void TearDown() override {
        scene->release();
        scene.reset();
        // The dialog records are cleared after the scene is gone, as its dialogs are made from
        // them.
        dialogs_.clear();
        installed_device_.reset();
        ResourceContentTest::TearDown();
    }

    // Errors alone; messages of other severities do not disturb the comparisons.
    Texts errors() const { return log.texts_with(kSeverityError); }

    LogCapture log;
    CallList calls;
    // Keeps a reference to calls, which therefore has to be declared first.
    SceneSoundDevice device{calls};
    std::unique_ptr<Scene> scene;

private:
    TimeSystem clocks_;
    ScopedInstance<TimeSystem> installed_clocks_{&clocks_};
    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    RenderCore render_;
    ScopedInstance<RenderCore> installed_render_{&render_};
    ScopedInstance<SceneServices> installed_services_{&game_scene_services()};
    DialogDataManager dialogs_;
    ScopedInstance<DialogDataManager> installed_dialogs_{&dialogs_};
    // Optional, so that the device is installed in SetUp and withdrawn in TearDown, after the
    // scene has been destroyed.
    std::optional<ScopedInstance<SoundDevice>> installed_device_;
};

TEST_F(GameSceneSoundsTest, UnnamedSoundsComeFromTheRowsChannelAsAutoSoundId) {
    Sound* first = scene->add_sound(1, nullptr, "steps", 0x100);
    Sound* second = scene->add_sound(1, nullptr, "steps", 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    EXPECT_STREQ(first->get_name(), "auto-sound-id");
    EXPECT_STREQ(second->get_name(), "auto-sound-id");
    EXPECT_EQ(first->get_subtype(), 1);
    // The caller's 0x100 is kept and 0x4 is added to it. The second sound, asked for with flags 0,
    // ends up with kConnected alone.
    EXPECT_EQ(first->flags, 0x104u);
    EXPECT_EQ(second->flags, Sound::kConnected);
    // Both sounds carry the same name, and the search gives the index of the first one, 0.
    EXPECT_EQ(scene->find_sound(1, "auto-sound-id"), 0);
    EXPECT_EQ(scene->sound_at(1, 0), first);
    EXPECT_EQ(calls, (Texts{"create 1 auto-sound-id steps", "create 1 auto-sound-id steps"}));
}

// Deleting a sound that does not exist counts as success, without a message, when the volume is 0,
// there is no output or no device is installed. With output and a volume of 0.8 the same call
// fails and logs an error.
TEST_F(GameSceneSoundsTest, AnUnknownSoundIsDeletedSilentlyWhileNothingIsHeard) {
    const struct {
        const char* device;
        bool installed;
        bool output;
        float volume;
        bool result;
    } cases[] = {
        {"muted", true, true, 0.0f, true},
        {"without output", true, false, 0.8f, true},
        {"none", false, true, 0.8f, true},
        {"heard", true, true, 0.8f, false},
    };
    for (const auto& c : cases) {
        device.output = c.output;
        device.volume = c.volume;
        // Lives for one pass of the loop: it puts null in place of the device for the "none" case,
        // and the device is back for the next one.
        std::optional<ScopedInstance<SoundDevice>> none;
        if (!c.installed) none.emplace(nullptr);
        LogCapture one;
        EXPECT_EQ(scene->delete_sound("bell", 0), c.result) << c.device;
        const Texts expected =
            c.result ? Texts{} : Texts{"Can't find scene sound [bell]: Sound Delete failed"};
        EXPECT_EQ(one.texts(), expected) << c.device;
    }
}

TEST_F(GameSceneSoundsTest, APlayingSoundIsStoppedWithItsStopEventBeforeItGoes) {
    Sound* bell = scene->add_sound(0, "bell", "bell", 0);
    ASSERT_NE(bell, nullptr);
    // Set by hand, since the recording sound is not played here; the flag is what makes the
    // deletion stop it first.
    bell->flags |= Sound::kPlaying;
    calls.clear();

    EXPECT_TRUE(scene->delete_sound("bell", 0));
    EXPECT_EQ(calls, Texts{"stop bell with its event"});
    EXPECT_TRUE(scene->sound_rows[0].empty());
}

TEST_F(GameSceneSoundsTest, ARestoredSoundWithAnActiveEnvelopeIsLeftToItsEnvelope) {
    Sound* wind = scene->add_sound(2, "wind", "wind", 0);
    Sound* rain = scene->add_sound(2, "rain", "rain", 0);
    ASSERT_TRUE(wind && rain);
    // Assignment and not |=, so each sound enters the restore with kPlaying as its sole flag.
    wind->flags = Sound::kPlaying;
    rain->flags = Sound::kPlaying;
    wind->blend().active = true;
    calls.clear();

    const CurrentTime now(0.0);
    // Restoring plays the sounds that are marked as playing. Rain is started again; wind, whose
    // envelope is active, loses the flag and gets no play call.
    EXPECT_TRUE(scene->restore_sounds(now));
    EXPECT_EQ(wind->flags & Sound::kPlaying, 0u);
    EXPECT_EQ(calls, Texts{"play rain"});
}

TEST_F(GameSceneSoundsTest, TheDevicesVolumeRefreshReachesEveryRowOfItsScene) {
    scene->add_sound(0, "shot", "gun", 0);
    // The cast holds because the test device makes no other kind of sound. This one reports a
    // failed refresh.
    static_cast<RecordingSoundObject*>(scene->add_sound(4, "theme", "music", 0))->refreshes = false;
    scene->add_sound(4, "drums", "music", 0);
    calls.clear();

    // Without a current scene there is nothing to refresh, and that counts as success.
    EXPECT_TRUE(device.refresh_volumes());
    EXPECT_TRUE(calls.empty());

    device.set_current_scene(scene.get());
    // The failure of "theme" makes the overall result false but does not end the pass: "drums",
    // after it in the same row, is still refreshed.
    EXPECT_FALSE(device.refresh_volumes());
    // Cleared before the scene is destroyed, because the device outlives it and would keep a
    // dangling pointer.
    device.set_current_scene(nullptr);
    EXPECT_EQ(calls, (Texts{"volume shot", "volume theme", "volume drums"}));
}

TEST_F(GameSceneSoundsTest, DialogsAreMadeFromTheirRecordsAndASecondMainIsRefused) {
    // The label is lowercased and split at the point: "Intro.Meet" gives the record name "intro"
    // and the label "meet".
    Dialog* meet = scene->create_dialog("Intro.Meet", true);
    ASSERT_NE(meet, nullptr);
    EXPECT_STREQ(meet->get_name(), "intro.meet");
    EXPECT_STREQ(meet->name().c_str(), "intro");
    EXPECT_STREQ(meet->label.c_str(), "meet");
    EXPECT_EQ(meet->get_scene_handle(), ObjectHandle(scene.get()));
    EXPECT_EQ(scene->main_dialog(), ObjectHandle(meet));

    EXPECT_EQ(scene->create_dialog("intro.other", true), nullptr);
    EXPECT_EQ(errors(), Texts{"Can't create new main scene dialog: Delete old main scene dialog first"});
    EXPECT_NE(scene->create_dialog("intro.other", false), nullptr);
    // Index 1 shows that the refused second main dialog left no entry behind.
    EXPECT_EQ(scene->find_dialog("intro.other"), scene->dialogs[1]);
}

TEST_F(GameSceneSoundsTest, DialogLabelsWithoutAPointOrARecordFileAreRefused) {
    const struct {
        const char* label;
        Texts errors;
    } cases[] = {
        {"intro",
         {"Invalid dialog label Name: must be [dialog.label], but [intro]", "Can't validate dialog name"}},
        {"gone.talk",
         {"Fail while create dialog data [gone]: Resource file [gone.dlg] not found",
          "dialog data[gone]: resource is invalid",
          "Cannot create dialog instance [gone.talk] (in scene [room]"}},
    };
    // "intro" has no point and is refused before any record is looked for. "gone.talk" is well
    // formed, but its file is absent, so the failure is logged at three levels: the resource, the
    // dialog data and the scene.
    for (const auto& c : cases) {
        LogCapture one;
        EXPECT_EQ(scene->create_dialog(c.label, false), nullptr) << c.label;
        EXPECT_EQ(one.texts(), c.errors) << c.label;
    }
    EXPECT_TRUE(scene->dialogs.empty());
}

TEST_F(GameSceneSoundsTest, ADialogOfAPushedSceneIsPushedAndPoppedWhenDeleted) {
    // The scene is marked as pushed just for the creation, which makes the new dialog pushed from
    // the start. The explicit push that follows is therefore a second one and is refused.
    scene->set_pushed(true);
    Dialog* meet = scene->create_dialog("intro.meet", false);
    scene->set_pushed(false);
    ASSERT_NE(meet, nullptr);
    EXPECT_TRUE(meet->state & Dialog::kPushed);
    EXPECT_FALSE(meet->push());
    EXPECT_EQ(errors(), Texts{"Can't push dialog [intro.meet] twice"});

    EXPECT_TRUE(scene->delete_dialog("intro.meet"));
    EXPECT_TRUE(scene->dialogs.empty());
    // Still the one error from the double push: the deletion popped the dialog without adding
    // another.
    EXPECT_EQ(errors().size(), 1u);
}

}  // namespace
