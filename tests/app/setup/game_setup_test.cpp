/*
 * Checks how the setup moves settings between the defaults, the configuration store, "setup.ini"
 * and the devices. It holds two copies: `working()` is edited, and `applied()` holds what was last
 * put in force. `apply()` takes the first into the second and writes the file, `cancel()` goes the
 * other way, and `init()` fetches what the devices hold. A test usually calls `restart()` to load,
 * edits the working copy, and calls it again to see what survives in the file.
 */
#include "app/setup/game_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_setup_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Compares with exact equality, which fits values that were handed over and not recomputed. The
// levels and the `loaded` mark count as well as the volumes, so a partial hand-over is noticed.
bool same_sound(const SoundVolumeSettings& a, const SoundVolumeSettings& b) {
    if (a.loaded != b.loaded || a.level != b.level || a.master != b.master) return false;
    for (int32_t i = 0; i < SoundVolumeSettings::kChannelCount; ++i) {
        if (a.channels[i].level != b.channels[i].level || a.channels[i].volume != b.channels[i].volume)
            return false;
    }
    return true;
}

}  // namespace

// The expected numbers are the built-in defaults, since neither a file nor a configuration
// supplies any.
TEST_F(GameSetupTest, WithoutSetupFileTheDefaultsApply) {
    GameSetup& fresh = restart();
    const GameSettings& applied = fresh.applied();

    EXPECT_FLOAT_EQ(applied.mouse_sensitivity, 0.5f);
    EXPECT_FLOAT_EQ(applied.camera_sensitivity, 0.5f);
    EXPECT_FLOAT_EQ(applied.crosshair_transparency, 1.0f);
    EXPECT_FLOAT_EQ(applied.crosshair_size, 0.5f);
    EXPECT_TRUE(applied.subtitles);
    EXPECT_TRUE(applied.autorun);
    EXPECT_EQ(applied.input_type, kInputMouse);
    EXPECT_EQ(applied.difficulty, kDifficultyEasy);
    EXPECT_EQ(applied.language, "en");
    EXPECT_FLOAT_EQ(applied.sound.master, 0.8f);
    EXPECT_FLOAT_EQ(applied.sound.channels[SoundVolumeSettings::kEffect].volume, 0.6f);
    EXPECT_FLOAT_EQ(applied.sound.channels[SoundVolumeSettings::kVoice].volume, 0.7f);
    EXPECT_FLOAT_EQ(applied.sound.channels[SoundVolumeSettings::kAmbientLoop].volume, 0.6f);
    EXPECT_FLOAT_EQ(applied.sound.channels[SoundVolumeSettings::kMusic].volume, 0.4f);
    // The mark is 1 after an ordinary load; a blocked load leaves it at 0.
    EXPECT_EQ(applied.sound.loaded, 1);

    // The working copy starts equal, and the devices run with the result.
    EXPECT_EQ(fresh.working().mouse_sensitivity, applied.mouse_sensitivity);
    EXPECT_EQ(fresh.working().language, applied.language);
    EXPECT_TRUE(same_sound(sound.volume_settings(), applied.sound));
    EXPECT_EQ(device().current_mode().width, applied.video.width);
    EXPECT_EQ(device().current_mode().details, applied.video.details);
}

// Without a window mode in any file the game opens full screen; the player's
// choice of a window is written to "setup.ini" and read back at the next start.
TEST_F(GameSetupTest, TheGameOpensFullScreenUntilThePlayerPicksAWindow) {
    GameSetup& first = restart();
    EXPECT_FALSE(first.applied().video.window_mode);
    EXPECT_FALSE(device().current_mode().window_mode);

    first.working().video.window_mode = true;
    first.apply();
    // The restarted setup has only the file to learn the choice from, and the device must follow
    // it too.
    GameSetup& again = restart();
    EXPECT_TRUE(again.applied().video.window_mode);
    EXPECT_TRUE(device().current_mode().window_mode);
}

// `take_defaults` fills only the parts named in its mask, here the user and sound parts, from
// defaults that must have been read beforehand.
TEST_F(GameSetupTest, DefaultsComeFromTheConfiguration) {
    MainStore game;
    game.parse(
        "[setup-defaults]\r\nmouse_sense = 0.25\r\nshow_subtitles = no\r\ncrosshair_index = 3\r\n"
        "def_volume_music = 0.9\r\n[game]\r\ndefault_language = fr\r\n");
    // Has to run before `take_defaults`: the `def_volume_` keys are looked up by this reader and
    // not by `read_defaults`.
    read_sound_settings();
    setup().read_defaults();
    setup().take_defaults(setup().working(), GameSetup::kPartUser | GameSetup::kPartSound);

    EXPECT_FLOAT_EQ(setup().working().mouse_sensitivity, 0.25f);
    EXPECT_FALSE(setup().working().subtitles);
    EXPECT_EQ(setup().working().crosshair, 3);
    EXPECT_EQ(setup().working().language, "fr");
    EXPECT_FLOAT_EQ(setup().working().sound.channels[SoundVolumeSettings::kMusic].volume, 0.9f);
    // Every one of the eleven stores of the sound part is heard at once.
    EXPECT_EQ(sound.refreshes, 11);
}

// Restoring the sound part sets the levels back to 1.0 except that of the looping ambient channel,
// which keeps the 0.5 set here.
TEST_F(GameSetupTest, SoundPartKeepsTheLoopingAmbientLevel) {
    SoundVolumeSettings& volumes = setup().working().sound;
    for (SoundVolumeSettings::ChannelVolume& channel : volumes.channels) channel.level = 0.5f;
    volumes.level = 0.5f;
    setup().take_defaults(setup().working(), GameSetup::kPartSound);

    EXPECT_EQ(volumes.level, 1.0f);
    EXPECT_EQ(volumes.channels[SoundVolumeSettings::kEffect].level, 1.0f);
    EXPECT_EQ(volumes.channels[SoundVolumeSettings::kMusic].level, 1.0f);
    EXPECT_EQ(volumes.channels[SoundVolumeSettings::kAmbientLoop].level, 0.5f);
}

// Sends one value of each kind through the file: numbers, a switch, an enumeration, a volume, a
// video level and the cursor setting, which is held apart from `GameSettings`.
TEST_F(GameSetupTest, AppliedSettingsReadBackAfterARestart) {
    restart();
    GameSettings& working = setup().working();
    working.mouse_sensitivity = 0.75f;
    working.invert_camera_y = true;
    working.crosshair = 2;
    working.difficulty = kDifficultyHard;
    working.sound.channels[SoundVolumeSettings::kVoice].volume = 0.25f;
    working.video.water = VideoSettings::kLow;
    set_custom_cursor_setting(0);
    setup().apply();

    const std::string file = setup_ini();
    EXPECT_NE(file.find("[sound]"), std::string::npos);
    EXPECT_NE(file.find("Set sound channels volumes in range 0..1"), std::string::npos);
    // The difficulty is stored as a word, not as its number.
    EXPECT_NE(file.find("HARD"), std::string::npos);

    // Set to the other value before the restart, so the 0 found afterwards can only have come from
    // the file.
    set_custom_cursor_setting(1);
    GameSetup& again = restart();
    EXPECT_FLOAT_EQ(again.applied().mouse_sensitivity, 0.75f);
    EXPECT_TRUE(again.applied().invert_camera_y);
    EXPECT_EQ(again.applied().crosshair, 2);
    EXPECT_EQ(again.applied().difficulty, kDifficultyHard);
    EXPECT_FLOAT_EQ(again.applied().sound.channels[SoundVolumeSettings::kVoice].volume, 0.25f);
    EXPECT_EQ(again.applied().video.water, VideoSettings::kLow);
    EXPECT_EQ(custom_cursor_setting(), 0);
    EXPECT_EQ(again.working().difficulty, kDifficultyHard);
}

// `mark_video_changes` compares the working video settings with the applied ones and records the
// kind of change in `change_marks`. It returns true only when no mark is set: gamma gives 0 and
// needs no restart, water gives 0x2, and a new width gives 0x3.
TEST_F(GameSetupTest, ApplyTellsWhetherTheVideoChangeNeedsARestart) {
    struct Case {
        const char* change;
        // The rows use lambdas without captures because only those convert to a plain function
        // pointer.
        void (*edit)(VideoSettings&);
        bool no_restart;
        uint32_t marks;
    };
    const Case cases[] = {
        {"gamma", [](VideoSettings& v) { v.gamma = 0.25f; }, true, 0},
        {"resolution", [](VideoSettings& v) { v.width = 800; }, false, 0x3},
        {"vsync", [](VideoSettings& v) { v.vsync = VideoSettings::kVSyncNone; }, false, 0x3},
        {"water", [](VideoSettings& v) { v.water = VideoSettings::kLow; }, false, 0x2},
        {"bloom", [](VideoSettings& v) { v.pp_bloom = VideoSettings::kYes; }, false, 0x2},
    };
    for (const Case& c : cases) {
        restart();
        c.edit(setup().working().video);
        EXPECT_EQ(setup().mark_video_changes(), c.no_restart) << c.change;
        EXPECT_EQ(setup().working().change_marks, c.marks) << c.change;

        // The edit is repeated on a newly loaded setup, so the result of `apply()` does not depend
        // on the marks left by the first half.
        restart();
        c.edit(setup().working().video);
        EXPECT_EQ(setup().apply(), c.no_restart) << c.change;
    }
}

// The two copies get opposite gamma values, so the device shows which one was used: 0.25 from the
// working copy, not -0.25 from the applied one.
TEST_F(GameSetupTest, DisplayValuesOfTheWorkingCopyAreInForce) {
    restart();
    sound.refreshes = 0;
    setup().applied().video.gamma = -0.25f;
    setup().working().video.gamma = 0.25f;
    setup().working().sound.master = 0.3f;

    EXPECT_TRUE(setup().apply_display());
    EXPECT_EQ(device().current_mode().gamma, 0.25f);
    platform::GammaRamp ramp;
    // The expected ramp is built with the same function, so this checks that the device received
    // the ramp for 0.25, not the curve itself.
    build_gamma_ramp(ramp, 0.25f);
    EXPECT_EQ(device().gamma_ramp().red, ramp.red);
    EXPECT_EQ(sound.volume_settings().master, 0.3f);
    // `apply_display` hands the volumes over without a refresh; `apply_volumes` is the call that
    // makes them heard.
    EXPECT_EQ(sound.refreshes, 0);

    EXPECT_TRUE(setup().apply_volumes());
    EXPECT_EQ(sound.refreshes, 1);
}

// The `lang` and `voices_lang` keys in the file have no effect at the load: the language stays at
// the default "en" and the voices language stays empty.
TEST_F(GameSetupTest, LanguageKeysOfTheFileAreNotReadBack) {
    write_file(std::string(kUserFolder) + "/setup.ini", "[game]\r\nlang = de\r\nvoices_lang = de\r\n");
    GameSetup& fresh = restart();
    EXPECT_EQ(fresh.applied().language, "en");
    EXPECT_EQ(fresh.language(), "en");
    EXPECT_EQ(fresh.voices_language(), "");
}

// The refused gamepad shows that `apply()` can end with an applied value other than the one asked
// for; the later `cancel()` meets the same rule.
TEST_F(GameSetupTest, CancelGoesBackAndWritesTheFileAgain) {
    restart();
    setup().working().input_type = kInputGamepad;
    setup().apply();
    EXPECT_EQ(setup().applied().input_type, kInputMouse) << "the input core refuses the gamepad";

    // Removed so that the file found at the end must have been written by `cancel()`.
    std::filesystem::remove(os_path(std::string(kUserFolder) + "/setup.ini"));
    setup().working().mouse_sensitivity = 0.9f;
    setup().working().video.gamma = 0.5f;
    setup().working().input_type = kInputNone;

    EXPECT_TRUE(setup().cancel());
    EXPECT_FLOAT_EQ(setup().working().mouse_sensitivity, 0.5f);
    EXPECT_EQ(setup().working().video.gamma, setup().applied().video.gamma);
    EXPECT_EQ(device().current_mode().gamma, setup().applied().video.gamma);
    // The input type the player chose is kept and then refused again.
    EXPECT_EQ(setup().working().input_type, kInputMouse);
    EXPECT_TRUE(exists(std::string(kUserFolder) + "/setup.ini"));
}

// Keys parsed into the store this way are locked, so `write_settings` leaves their text alone:
// "0.30" stays although the working value is 0.9. Unlocked keys take the new value with two
// decimals, 0.8 becoming "0.80".
TEST_F(GameSetupTest, LockedKeysKeepTheirValues) {
    restart();
    MainStore game;
    game.parse("[sense]\r\nmouse = 0.30\r\n[camera]\r\ncrosshair = 4\r\n");
    setup().working().mouse_sensitivity = 0.9f;
    setup().working().crosshair = 1;
    setup().working().camera_sensitivity = 0.8f;

    setup().write_settings(setup().working());

    EXPECT_EQ(game.value("sense", "mouse"), "0.30");
    EXPECT_EQ(game.value("camera", "crosshair"), "4");
    EXPECT_EQ(game.value("sense", "camera"), "0.80");
    EXPECT_EQ(game.value("settings", "input_type"), "MOUSE");
    // The store is marked for a later save, and its own change must not ask for a reload.
    EXPECT_TRUE(game.store().save_pending());
    EXPECT_FALSE(game.store().reload_pending());
}

// The sensitivity stays at 0.0, which is neither the 0.20 of the file nor the default 0.5, so a
// blocked load skips the defaults too.
TEST_F(GameSetupTest, BlockedLoadChangesNothing) {
    write_file(std::string(kUserFolder) + "/setup.ini", "[sense]\r\nmouse = 0.20\r\n");
    // Must be set before `restart()`, which is where the load happens.
    game_core().settings_load_blocked = true;
    GameSetup& fresh = restart();
    EXPECT_EQ(fresh.applied().mouse_sensitivity, 0.0f);
    EXPECT_EQ(fresh.applied().sound.loaded, 0);
}

// Video and sound values are taken from the devices into both copies. The unsaved crosshair edit
// is lost, as the working copy is made equal to the applied one.
TEST_F(GameSetupTest, InitTakesWhatTheDevicesHold) {
    restart();
    device().current_mode().width = 640;
    sound.volume_settings().master = 0.125f;
    setup().working().crosshair = 5;
    setup().init();
    EXPECT_EQ(setup().applied().video.width, 640);
    EXPECT_EQ(setup().working().video.width, 640);
    EXPECT_EQ(setup().working().sound.master, 0.125f);
    EXPECT_EQ(setup().working().crosshair, setup().applied().crosshair);
}

// A "setup.ini" edited by hand may hold values no device can use: each is
// held to its range with a log line, and written back so.
TEST_F(GameSetupTest, OutOfRangeSettingsAreHeldToTheirRanges) {
    // The voice volume lies inside its range and shows that its neighbours' bad values do not
    // affect it.
    write_file(std::string(kUserFolder) + "/setup.ini",
               "[sound]\r\nmaster = 7\r\nmusic = -2\r\nvoice = 0.5\r\n"
               "[camera]\r\nfov = 0\r\n[video]\r\ngamma = -3\r\n");
    GameSetup& fresh = restart();
    const GameSettings& applied = fresh.applied();
    EXPECT_EQ(applied.sound.master, 1.0f);
    EXPECT_EQ(applied.sound.channels[SoundVolumeSettings::kMusic].volume, 0.0f);
    EXPECT_EQ(applied.sound.channels[SoundVolumeSettings::kVoice].volume, 0.5f);
    EXPECT_EQ(applied.video.fov, VideoSettings::kMinFov);
    EXPECT_EQ(applied.video.gamma, -1.0f);
    for (const char* line : {"Setting [sound] master = 7 is outside its range 0..1: 1 is used",
                             "Setting [sound] music = -2 is outside its range 0..1: 0 is used",
                             "Setting [camera] fov = 0 is outside its range 1..179: 1 is used",
                             "Setting [video] gamma = -3 is outside its range -1..1: -1 is used"}) {
        // The same setting may be reported more than once during a start, so only a minimum is
        // checked.
        EXPECT_GE(log.count(line), 1u) << line;
    }

    // Written back held, the file reads without a complaint.
    fresh.apply();
    EXPECT_NE(setup_ini().find("master       = 1.00\r\n"), std::string::npos);
    // The log still holds the warnings of the first load, so an unchanged count after the restart
    // means that no new one was added.
    const size_t warnings = log.texts_with(kSeverityWarning).size();
    GameSetup& again = restart();
    EXPECT_EQ(again.applied().video.fov, VideoSettings::kMinFov);
    EXPECT_EQ(again.applied().sound.master, 1.0f);
    EXPECT_EQ(log.texts_with(kSeverityWarning).size(), warnings);
}
