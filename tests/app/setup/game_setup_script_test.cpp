/*
 * Drives the game setup through Lua: each test runs a snippet that calls the `setup` or `input`
 * script objects, then checks the outcome from both sides, in Lua globals and in the C++ settings,
 * devices, log or "setup.ini" text. Script calls edit the working settings; `setup:apply()` is
 * what brings them into the file, and a following `restart()` shows what is read back. Volume and
 * gamma are exceptions that reach their device at once. Script numbers differ from stored ones:
 * volumes and sensitivities are percentages against fractions, and quality levels count from one
 * against zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/setup/game_setup.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/script_variable_store.h"
#include "support/game_setup_fixture.h"
#include "support/variable_records.h"

namespace {

using Texts = std::vector<std::string>;

// Adds a running script environment to the setup fixture. Tests share Lua globals between their
// `run()` and `eval()` calls, so a snippet that needs a lasting result stores it under a name
// other than `value`.
class GameSetupScript : public GameSetupTest {
protected:
    // The base fixture comes first because the other two calls build on it. `restart()` then loads
    // the settings before any script sees them. A fatal failure of `start("")` here keeps the test
    // body from running.
    void SetUp() override {
        GameSetupTest::SetUp();
        restart();
        ASSERT_TRUE(start(""));
    }

    // The value of one Lua expression, as tostring() writes it.
    std::string eval(const std::string& expression) {
        // The expression is assigned to the Lua global `value`, so each call overwrites the result
        // of the one before. A script that fails yields "<error>", which no test expects, so the
        // comparison at the call site reports it.
        if (!run("value = " + expression)) return "<error>";
        return global("value");
    }

    // Refers to the working copy, not the applied one, so tests see a script's change without an
    // `apply()`.
    VideoSettings& video() { return setup().working().video; }
};

}  // namespace

TEST_F(GameSetupScript, SetVolumeThenApplyWritesTheSoundCategory) {
    ASSERT_TRUE(
        run("set = setup:setVolume(0, 0)\n"
            "voice = setup:setVolume(2, 50)\n"
            "master = setup:volume(0)\n"
            "applied = setup:apply()\n"));
    EXPECT_EQ(global("set"), "true");
    EXPECT_EQ(global("master"), "1");
    EXPECT_EQ(global("applied"), "true");
    EXPECT_NE(setup_ini().find("[sound]"), std::string::npos);

    // The values below come from the restarted setup, so they prove the round trip through the
    // file and not just the working copy.
    GameSetup& again = restart();
    EXPECT_FLOAT_EQ(again.applied().sound.master, 0.01f);
    EXPECT_FLOAT_EQ(again.applied().sound.channels[SoundVolumeSettings::kVoice].volume, 0.5f);
}

// Bindings are made on the `input` object, not on `setup`, yet it is `setup:apply()` that writes
// them out.
TEST_F(GameSetupScript, KeyBindingsSetByTheScriptReachTheUserSettingsAtApply) {
    ASSERT_TRUE(
        run("input:set_custom_action('move_forward', 'btn_keyboard_W')\n"
            "input:set_custom_action('strafe_left', 'btn_keyboard_A')\n"
            "setup:apply()\n"));
    const std::string file = setup_ini();
    // The searches below start at this offset, so a binding written ahead of its category heading
    // would not count. The lines read "button = action", the reverse of the argument order in the
    // script call.
    const size_t category = file.find("[custom_actions]");
    ASSERT_NE(category, std::string::npos) << file;
    EXPECT_NE(file.find("btn_keyboard_A = strafe_left", category), std::string::npos) << file;
    EXPECT_NE(file.find("btn_keyboard_W = move_forward", category), std::string::npos) << file;

    // A removed action leaves the file with the next apply.
    ASSERT_TRUE(
        run("input:remove_custom_action('strafe_left')\n"
            "setup:apply()\n"));
    // Searches the whole file, so the action may not survive under any category.
    EXPECT_EQ(setup_ini().find("strafe_left"), std::string::npos);
}

// Index 5 is the music channel. The first call stores 0.3 and refreshes the sound system once.
// Moving on to 30.4 is a step of 0.004, below the 0.005 limit: the working copy takes 0.304, but
// no second refresh follows.
TEST_F(GameSetupScript, VolumeChangeIsHeardAtOnce) {
    // Starting the engine may have refreshed the volumes already, so the count is cleared to
    // measure the script call alone.
    sound.refreshes = 0;
    ASSERT_TRUE(run("setup:setVolume(5, 30)"));
    EXPECT_EQ(sound.refreshes, 1);
    EXPECT_FLOAT_EQ(sound.volume_settings().channels[SoundVolumeSettings::kMusic].volume, 0.3f);
    // Within half a percent nothing is pushed.
    ASSERT_TRUE(run("setup:setVolume(5, 30.4)"));
    EXPECT_EQ(sound.refreshes, 1);
    EXPECT_FLOAT_EQ(setup().working().sound.channels[SoundVolumeSettings::kMusic].volume, 0.304f);
}

// 500 percent would be 5.0; it is held at 1.0 and the script reads back 100, not the number it
// passed in.
TEST_F(GameSetupScript, VolumeAboveFullIsHeldAtFull) {
    ASSERT_TRUE(run("setup:setVolume(5, 500)"));
    EXPECT_FLOAT_EQ(setup().working().sound.channels[SoundVolumeSettings::kMusic].volume, 1.0f);
    EXPECT_EQ(eval("setup:volume(5)"), "100");
    // A quieter change from full is still taken.
    ASSERT_TRUE(run("setup:setVolume(5, 40)"));
    EXPECT_FLOAT_EQ(setup().working().sound.channels[SoundVolumeSettings::kMusic].volume, 0.4f);
}

// A language goes into a line of "setup.ini", so a line break in it would start a new line there,
// such as a forged category or key, and a quote would upset the value. Refused calls log one line
// each, raise no script error and leave the previous languages in place.
TEST_F(GameSetupScript, LanguagesThatWouldNotReadBackAreRefused) {
    ASSERT_TRUE(run("setup:set_language('de')\nsetup:set_voices_language('fr')\nsetup:apply()"));
    const std::string before = setup_ini();
    // The doubled backslashes leave the escapes for Lua to resolve, so the setter receives real
    // line breaks.
    const char* const calls[] = {
        "setup:set_language('en\\n[video]\\nwidth = 1')",
        "setup:set_voices_language('en\\r\\nlanguage = ru')",
        "setup:set_language('a\"b')",
    };
    for (const char* call : calls) {
        // Cleared for each call, so the size of 1 counts only the message of that refusal.
        log.logger().clear();
        ASSERT_TRUE(run(call)) << call;
        EXPECT_EQ(log.texts().size(), 1u) << call;
    }
    ASSERT_TRUE(run("setup:apply()"));
    EXPECT_EQ(setup().working().language, "de");
    EXPECT_EQ(setup().working().voices_language, "fr");
    // Comparing the complete text also catches stray categories that the language getters would
    // not reveal.
    EXPECT_EQ(setup_ini(), before);
}

// Levels start at 1, so 0 is refused just like a value past the top, while sound channels do
// accept 0 and run to 5. A refused setter returns false, and the `volume` getter returns 0, each
// with exactly one log line.
TEST_F(GameSetupScript, InvalidIndicesAreLoggedAndChangeNothing) {
    struct Case {
        const char* call;
        const char* result;
        const char* message;
    };
    const Case cases[] = {
        {"setup:setVAA(5)", "false", "Invalid aa index"},
        {"setup:setVAA(0)", "false", "Invalid aa index"},
        {"setup:setVAniso(4)", "false", "Invalid Aniso index"},
        {"setup:setVFreq(9)", "false", "Invalid vfreq index"},
        {"setup:setGDetails(-1)", "false", "Invalid details index"},
        {"setup:setGTexture(4)", "false", "Invalid texture quality index"},
        {"setup:setGNMap(0)", "false", "Invalid nmap quality index"},
        {"setup:setGWater(4)", "false", "Invalid water quality index"},
        {"setup:setVolume(7, 50)", "false", "Invalid channel index [7], but range is 0..5"},
        {"setup:setVolume(-1, 50)", "false", "Invalid channel index [-1], but range is 0..5"},
        {"setup:volume(6)", "0", "Invalid sound channel index 6"},
        {"setup:volume(-1)", "0", "Invalid sound channel index -1"},
    };
    // Taken by value, since `after` below refers to the live working copy and would otherwise be
    // compared with itself.
    const GameSettings before = setup().working();
    for (const Case& c : cases) {
        log.logger().clear();
        EXPECT_EQ(eval(c.call), c.result) << c.call;
        EXPECT_EQ(log.texts(), Texts{c.message}) << c.call;
    }
    const GameSettings& after = setup().working();
    // These fields are the ones the refused video setters store into: `setVAniso` writes
    // `texture`, and `setGTexture` writes `quality`.
    EXPECT_EQ(after.video.aa, before.video.aa);
    EXPECT_EQ(after.video.texture, before.video.texture);
    EXPECT_EQ(after.video.frequency, before.video.frequency);
    EXPECT_EQ(after.video.details, before.video.details);
    EXPECT_EQ(after.video.quality, before.video.quality);
    EXPECT_EQ(after.video.nmap, before.video.nmap);
    EXPECT_EQ(after.video.water, before.video.water);
    EXPECT_EQ(after.sound.master, before.sound.master);
}

// A level is stored as its script number less one: `setVAA(4)` stores 3 and `VAA()` gives 4 again.
// The member pointer lets each row name the field it must land in, which also pins setters whose
// name differs from the field.
TEST_F(GameSetupScript, LevelsAreShownFromOne) {
    struct Case {
        const char* set;
        const char* get;
        int32_t VideoSettings::*field;
        int32_t stored;
    };
    const Case cases[] = {
        {"setup:setVAA(4)", "setup:VAA()", &VideoSettings::aa, 3},
        {"setup:setVAniso(1)", "setup:VAniso()", &VideoSettings::texture, 0},
        {"setup:setVFreq(8)", "setup:VFreq()", &VideoSettings::frequency, 7},
        {"setup:setGDetails(2)", "setup:GDetails()", &VideoSettings::details, 1},
        {"setup:setGTexture(3)", "setup:GTexture()", &VideoSettings::quality, 2},
        {"setup:setGNMap(1)", "setup:GNMap()", &VideoSettings::nmap, 0},
        {"setup:setGWater(2)", "setup:GWater()", &VideoSettings::water, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.set), "true") << c.set;
        EXPECT_EQ(video().*c.field, c.stored) << c.set;
        EXPECT_EQ(eval(c.get), std::to_string(c.stored + 1)) << c.get;
    }
    // The highest levels use the same count from one, so 8 is the last frequency accepted and 9 is
    // refused.
    EXPECT_EQ(eval("setup:maxVFreq()"), "8");
    EXPECT_EQ(eval("setup:maxGDetails()"), "2");
    EXPECT_TRUE(log.texts().empty());
}

// Several switches do not store a plain on or off. Depth off means 16 bits, and sync off stores
// `kVSyncDefault` rather than `kVSyncNone`. The getters `VDepth` and `VDeph` must agree, hence the
// joined "falsefalse".
TEST_F(GameSetupScript, SwitchesMapToTheirRecordValues) {
    ASSERT_TRUE(
        run("setup:setVDeph(false)\n"
            "depth = tostring(setup:VDepth()) .. tostring(setup:VDeph())\n"
            "setup:setVSync(false)\n"
            "sync_off = setup:VSync()\n"
            "setup:setGDepth(true)\n"
            "setup:setGBloom(true)\n"
            "setup:setGReflection(false)\n"
            "setup:setGShadows(ShadowDisable)\n"
            "setup:setDefaultFov(2)\n"
            "fov = setup:getDefaultFov()\n"
            "setup:setWindowMode(true)\n"
            "setup:setMonitorMode(3)\n"
            "monitor = setup:getMonitorMode()\n"));
    EXPECT_EQ(global("depth"), "falsefalse");
    EXPECT_EQ(video().bits, VideoSettings::kBits16);
    EXPECT_EQ(global("sync_off"), "false");
    EXPECT_EQ(video().vsync, VideoSettings::kVSyncDefault);
    EXPECT_EQ(video().pp_depth, VideoSettings::kYes);
    EXPECT_EQ(video().pp_bloom, VideoSettings::kYes);
    EXPECT_EQ(video().water_reflection, VideoSettings::kNo);
    EXPECT_EQ(video().shadows, VideoSettings::kNo);
    EXPECT_EQ(video().fov, VideoSettings::kWideFov);
    EXPECT_EQ(global("fov"), "2");
    EXPECT_TRUE(video().window_mode);
    EXPECT_EQ(global("monitor"), "3");

    // Covers the other side of the sync and field-of-view switches, so that a setter stuck on one
    // value would fail.
    ASSERT_TRUE(run("setup:setVSync(true) setup:setDefaultFov(1)"));
    EXPECT_EQ(video().vsync, VideoSettings::kVSyncOne);
    EXPECT_EQ(video().fov, VideoSettings::kDefaultFov);
}

// The script value 75 is stored as 0.25 and converts back to 75. The device holds it without a
// call to `apply()`.
TEST_F(GameSetupScript, GammaTakesEffectAtOnce) {
    ASSERT_TRUE(run("setup:setVGamma(75)"));
    EXPECT_FLOAT_EQ(video().gamma, 0.25f);
    EXPECT_FLOAT_EQ(device().current_mode().gamma, 0.25f);
    EXPECT_EQ(eval("setup:VGamma()"), "75");
}

// Percentages become fractions held between 0.01 and 1.0, so 250 gives 1.0, while 0 and -5 both
// give 0.01.
TEST_F(GameSetupScript, SensitivitiesAreHeldInRange) {
    struct Case {
        const char* value;
        float stored;
    };
    const Case cases[] = {{"250", 1.0f}, {"0", 0.01f}, {"-5", 0.01f}, {"40", 0.4f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(run(std::string("setup:setMouse(") + c.value + ") setup:setCamera(" + c.value + ")"));
        EXPECT_FLOAT_EQ(setup().working().mouse_sensitivity, c.stored) << c.value;
        EXPECT_FLOAT_EQ(setup().working().camera_sensitivity, c.stored) << c.value;
    }
    ASSERT_TRUE(run("setup:setMouse(250)"));
    EXPECT_EQ(eval("setup:mouse()"), "100");

    // A stored value of none is read as the lowest.
    setup().working().camera_sensitivity = 0.0f;
    // The getter does more than report: reading a stored 0 writes 0.01 into the working copy, as
    // the next check shows.
    EXPECT_EQ(eval("setup:camera()"), "1");
    EXPECT_FLOAT_EQ(setup().working().camera_sensitivity, 0.01f);
}

// Everything is read through one string so that a single comparison covers all getters.
// `table.concat` takes only strings and numbers, so the two booleans pass through `tostring`
// first. The enumeration names exist both as globals and as members of `GameSetup`.
TEST_F(GameSetupScript, UserValuesAndEnumerations) {
    ASSERT_TRUE(
        run("name = setup:classof()\n"
            "setup:set_difficulty(difficulty_hard)\n"
            "setup:set_input_type(input_type_gamepad)\n"
            "setup:set_language('de')\n"
            "setup:set_voices_language('fr')\n"
            "setup:setInvertCamera_x(true)\n"
            "setup:setSubtitles(false)\n"
            "setup:setCrosshair(4)\n"
            "setup:setCrosshairTransparency(3)\n"
            "cursor = setup:setCustomCursor(0)\n"
            "shown = table.concat({setup:get_difficulty(), setup:get_input_type(), setup:get_language(),\n"
            "  setup:get_voices_language(), tostring(setup:invertCamera_x()), tostring(setup:subtitles()),\n"
            "  setup:crosshair(), setup:crosshairTransparency(), setup:getCustomCursor()}, ' ')\n"
            "names = table.concat({input_type_mouse, difficulty_easy, ShadowEnable,\n"
            "  GameSetup.difficulty_hard}, ' ')\n"));
    EXPECT_EQ(global("name"), "GameSetup");
    EXPECT_EQ(global("cursor"), "true");
    EXPECT_EQ(global("shown"), "2 1 de fr true false 4 3 0");
    EXPECT_EQ(global("names"), "2 1 1 2");
    // The language and the cursor are in force already, with no `apply()` in the script.
    EXPECT_EQ(setup().language(), "de");
    EXPECT_EQ(custom_cursor_setting(), 0);
}

// Each call may restore only its own part. The starting values differ from their defaults, so
// after every step one check shows what returned and another shows what was left alone.
TEST_F(GameSetupScript, DefaultsReturnByPart) {
    setup().working().mouse_sensitivity = 0.9f;
    setup().working().sound.master = 0.1f;
    video().width = 320;

    ASSERT_TRUE(run("setup:default_keys()"));
    EXPECT_EQ(setup().working().mouse_sensitivity, 0.9f);
    ASSERT_TRUE(run("setup:default_game()"));
    EXPECT_EQ(setup().working().mouse_sensitivity, 0.5f);
    EXPECT_EQ(setup().working().sound.master, 0.1f);
    ASSERT_TRUE(run("setup:default_sound()"));
    EXPECT_FLOAT_EQ(setup().working().sound.master, 0.8f);
    EXPECT_EQ(video().width, 320);
    // The preset starts from the desktop size.
    ASSERT_TRUE(run("setup:default_video()"));
    EXPECT_EQ(video().width, device().desktop_width());
}

// Resolutions count from one in scripts and from zero in the device list, so 0 and count + 1 lie
// just outside the range.
TEST_F(GameSetupScript, ResolutionListOfTheDevice) {
    const int32_t count = device().resolutions().count();
    ASSERT_GT(count, 0);
    const std::string first = device().resolutions()[0].label.c_str();

    EXPECT_EQ(eval("setup:VResCount()"), std::to_string(count));
    EXPECT_EQ(eval("setup:VResName(0)"), "INVALID_INDEX");
    EXPECT_EQ(eval("setup:VResName(" + std::to_string(count + 1) + ")"), "INVALID_INDEX");
    // This must come before the valid lookup, because an invalid index is silent while a valid one
    // logs its name.
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(eval("setup:VResName(1)"), first);
    EXPECT_EQ(log.texts(), Texts{"resolution 1 = " + first});

    ASSERT_TRUE(run("setup:setVResIndex(1)"));
    EXPECT_EQ(video().width, device().resolutions()[0].width);
    EXPECT_EQ(eval("setup:VResIndex()"), "1");
    EXPECT_EQ(eval("setup:VDeskSize()"),
              std::to_string(device().desktop_width()) + "x" + std::to_string(device().desktop_height()));
}

namespace {

// Script globals whose options list the given language codes.
void install_language_lists(ScriptVariableStore& store) {
    // Lua arrays count from one, so the entries are named "1" and "2".
    const VariableRecord langs = VariableRecord::array(
        "langs", {VariableRecord::string("1", "fr"), VariableRecord::string("2", "de")});
    const VariableRecord voices = VariableRecord::array(
        "voices_langs", {VariableRecord::string("1", "fr"), VariableRecord::string("2", "de")});
    // The nesting gives the lists the path system.options.langs inside the globals, the path that
    // the setup looks up.
    const VariableRecord root = VariableRecord::table(
        "root", {VariableRecord::table("system", {VariableRecord::table("options", {langs, voices})})});
    const std::string bytes = variable_record_bytes(root);
    MemoryStream stream;
    // The stream works on the memory of `bytes`, which has to stay alive until the read below is
    // done.
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_GT(store.globals().read_single_file(stream, "globals", 0), 0);
}

}  // namespace

// Both lists offer "fr" and "de", but a language needs "de.pak" and a voice needs "sounds_fr.pak",
// so each list keeps one entry. The packages are empty files: their presence is enough.
TEST_F(GameSetupScript, LanguagesOfferOnlyInstalledPackages) {
    ScriptVariableStore store;
    // Declared after the store, so it is destroyed first and no installed pointer outlives the
    // store.
    ScopedInstance<ScriptVariableStore> installed_store(&store);
    install_language_lists(store);
    write_file("000/de.pak", "");
    write_file("000/sounds_fr.pak", "");

    const std::string langs = eval("table.concat(setup:get_langs(), ',')");
    const std::string voices = eval("table.concat(setup:get_voices_langs(), ',')");

    EXPECT_EQ(langs, "de");
    EXPECT_EQ(voices, "fr");
    EXPECT_TRUE(log.texts().empty());
}

// With no store installed the script still receives a table, so `#` gives 0 instead of raising an
// error, and the log names the full path that was not found.
TEST_F(GameSetupScript, LanguagesWithoutScriptGlobalsAreLogged) {
    ScopedInstance<ScriptVariableStore> without_store(nullptr);
    const std::string count = eval("#setup:get_langs()");

    EXPECT_EQ(count, "0");
    EXPECT_EQ(log.texts(), Texts{"\n\nCan't find script variable [globals.system.options.langs]"});
}
