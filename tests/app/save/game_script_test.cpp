/*
 * Drives the Lua object `game` through a running script engine and checks the answers it gives as
 * text, the lines it logs and the files it leaves on disk. The fixture starts three Lua functions
 * that keep their answer in a global: a test posts one through the event queue with queued() and
 * then reads the global, while calls that need no queue go through eval(). A save needs a loaded
 * scene, so tests that expect one post load_map first, and tests that loaded a map end with
 * release_scenes(). The fixture's render core records the screenshot requests, and its log capture
 * holds the lines the tests compare.
 */
#include "app/save/game_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "app/startup/game_options.h"
#include "core/foundation/code_page.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "core/script/script_event.h"
#include "core/script/script_variable.h"
#include "game/quest_logic.h"
#include "platform/system/environment.h"
#include "platform/system/paths.h"
#include "platform/system/shell.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/save_file_rewrite.h"

namespace {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// A render core whose screenshot is a grey picture, or fails as when its
// render target cannot be allocated.
class PictureRenderCore : public RenderCore {
public:
    bool export_screenshot(ImageBuffer& image, bool overlay) override {
        // Recorded before the failure check, so a request that fails counts too. The length of the
        // list is the number of requests, and each entry tells whether the overlay was asked for.
        overlays.push_back(overlay);
        if (!allocates) return false;
        if (!image.set_size(false, screenshot_height(), screenshot_width())) return false;
        image.fill(0x808080);
        return true;
    }
    // A test clears this to make the export fail before the image is given a size.
    bool allocates = true;
    std::vector<bool> overlays;
};

// The script class "Game" over the engine's save core, with a render core
// that takes screenshots.
class GameScript : public EngineScriptTest {
protected:
    // The render core goes in after the base fixture is up and before the script starts. The log
    // capture comes last, so lines logged during the start are not among those a test compares.
    void SetUp() override {
        EngineScriptTest::SetUp();
        installed_render_core_.emplace(&render_core);
        ASSERT_TRUE(
            start("function save_slot() saved = game:save('slot1') end\n"
                  "function restore_slot() restored = game:restore('slot1') end\n"
                  "function load_map() loaded = game:load('map') end\n"));
        log = std::make_unique<LogCapture>();
    }
    // Undoes SetUp in reverse: the capture ends first, and the render core is taken out while the
    // base fixture still stands. The web page opener is set through a free function and not
    // through the fixture, so it is replaced here to keep one test's opener from reaching the
    // next.
    void TearDown() override {
        log.reset();
        platform::set_web_page_opener("");
        installed_render_core_.reset();
        EngineScriptTest::TearDown();
    }

    // Runs the Lua function as the queue runs a posted call.
    void queued(const char* function) {
        // The event carries one text, the function's name. It is pushed and processed before this
        // returns, so a test can read the function's global on its next line. The same call made
        // through eval() does not count as queued, and load, restore and gameOver refuse it.
        ScriptEvent event;
        event.add_text(function);
        engine().push_event(event);
        engine().process_events();
    }

    SaveGame& save() { return *SaveGame::instance(); }
    // The path is put together with a backslash, as the game writes paths, and then turned into
    // one the host's file system takes. The name is given with its extension, as in "slot1.jpg".
    std::string save_file(const char* name) {
        return platform::to_os_path(std::string(GamePaths::instance()->get(GamePaths::kSaveFolder)) + "\\" +
                                    name);
    }

    // Declared before the scoped instance that points at it: members are destroyed in reverse
    // order, so the render core outlives that pointer even if TearDown did not reset it.
    PictureRenderCore render_core;
    std::unique_ptr<LogCapture> log;

private:
    // Optional so that its life can start in SetUp and end in TearDown, inside the life of the
    // base fixture, and not with the construction of the test object.
    std::optional<ScopedInstance<RenderCore>> installed_render_core_;
};

// True if one of the lines holds the part anywhere in it. It serves for lines that are not
// compared whole.
bool contains_text(const Texts& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(GameScript, SaveListRestoreAndDeleteThroughLua) {
    queued("load_map");
    queued("save_slot");
    ASSERT_EQ(global("saved"), "true");
    ASSERT_TRUE(fs::exists(save_file("slot1.jpg")));
    // No picture was prepared, so the save took one itself, once and without the overlay.
    EXPECT_EQ(render_core.overlays, (std::vector<bool>{false}));

    // The list is filled by dir_build() and not by the save. Its names come without the file's
    // extension: "slot1.jpg" is listed as "slot1".
    ASSERT_TRUE(run("game:dir_build(); count = game:dir_count(); first = game:dir_name(0)"));
    EXPECT_EQ(global("count"), "1");
    EXPECT_EQ(global("first"), "slot1");
    // These three accessors write their answer into a variable they are handed, so they are called
    // from C++ with variables the test can read as wide text.
    ScriptVariable date("date");
    ScriptVariable time("time");
    ScriptVariable id("id");
    EXPECT_TRUE(game_script::dir_date(save(), 0, &date));
    EXPECT_TRUE(game_script::dir_time(save(), 0, &time));
    EXPECT_TRUE(game_script::dir_id(save(), 0, &id));
    // The date and time depend on the clock, so only their presence and the time's length of five
    // characters are checked.
    EXPECT_FALSE(date.get_wide_string().empty());
    EXPECT_EQ(time.get_wide_string().size(), 5u);
    EXPECT_EQ(id.get_wide_string(), u"slot1");

    // Changed after the save, so that finding "auto" again below shows the restore replaced the
    // value and did not just leave it alone.
    game_core().set_camera_mask("night");
    queued("restore_slot");
    EXPECT_EQ(global("restored"), "true");
    EXPECT_EQ(eval("game:state()"), "true");
    EXPECT_TRUE(contains_text(log->texts(), "SUCCESS LOADED GAME [slot1]"));
    EXPECT_EQ(game_core().camera_mask, "auto");

    // Deleting takes the entry out of the built list as well as the file from disk: the count is 0
    // without another dir_build().
    EXPECT_EQ(eval("game:delete('slot1')"), "true");
    EXPECT_FALSE(fs::exists(save_file("slot1.jpg")));
    EXPECT_EQ(eval("game:dir_count()"), "0");
    save().release_scenes();
}

// The scripts hear of a broken save while the list is built, and may delete
// saves and build the list again from there: the list then holds each save
// that is left once.
TEST_F(GameScript, ABrokenSavesHandlerMayDeleteSavesAndRebuildTheListUnderTheBuild) {
    // The handler acts on its first call only. Its own dir_build() meets the broken file again and
    // calls the handler a second time, where `told` is 2 and nothing more is done; without that
    // test the builds would nest without end.
    ASSERT_TRUE(
        run("function save_three() game:save('keep1') game:save('gone') game:save('keep2') end\n"
            "told = 0\n"
            "function game_broken_save_file(path)\n"
            "  told = told + 1\n"
            "  if told == 1 then game:delete('gone') game:dir_build() end\n"
            "end\n"));
    queued("load_map");
    queued("save_three");
    // A file with a save's extension whose 1500 bytes are all 0xff: the build takes it up because
    // of its name and then reports it as broken.
    std::ofstream(save_file("photo.jpg"), std::ios::binary) << std::string(1500, '\xff');

    ASSERT_TRUE(run("game:dir_build()"));

    EXPECT_FALSE(fs::exists(save_file("gone.jpg")));
    // The order of the list is not under test, so the names are sorted. A save listed twice, once
    // by the inner build and once by the outer, would show up here as a repeated name.
    Texts names;
    for (int32_t i = 0; i < save().save_list().count(); ++i) names.push_back(save().save_list().at(i)->name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Texts{"keep1", "keep2"}));
    save().release_scenes();
}

TEST_F(GameScript, RestoreOfADamagedWorldAnswersFalseAndTheGameGoesOn) {
    queued("load_map");
    queued("save_slot");
    ASSERT_EQ(global("saved"), "true");
    // The objects at the world's end are cut short.
    ASSERT_TRUE(rewrite_save_world(save_file("slot1.jpg"),
                                   [](std::string& world) { world.resize(world.size() - 3); }));
    // Drops the lines of the load and the save, so that the checks below see only what the restore
    // logs.
    log->logger().clear();

    queued("restore_slot");

    EXPECT_EQ(global("restored"), "false");
    const Texts lines = log->texts();
    EXPECT_TRUE(contains_text(lines, "Can't load object [scene] [map]: save file data is broken"));
    EXPECT_TRUE(contains_text(lines, "Can't load world: an object record is damaged or cut short"));
    // The damage is met without the game falling back to a restore of the one that was running, so
    // this line must be absent.
    EXPECT_FALSE(contains_text(lines, "Failed load: restoring the game that was running"));
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, which makes this a "starts with" test;
    // the file's path follows the bracket. As the last line, it shows the failure is summed up
    // after its causes.
    EXPECT_EQ(lines.back().rfind("Fail to load game from file [", 0), 0u);
    // A failed restore still leaves a current scene, so scripts can go on using `game` after the
    // false answer.
    EXPECT_EQ(eval("game.scene"), "map");
    EXPECT_NE(save().get_current_scene(), nullptr);
    save().release_scenes();
}

// A prepared screenshot is used up by the next save. The list of requests shows it: after the
// first save it holds only the prepared one, {true}, and the second save adds its own, {true,
// false}.
TEST_F(GameScript, PreparedScreenshotIsTheOneSaved) {
    queued("load_map");
    EXPECT_EQ(eval("game:buildScreenShot()"), "true");
    queued("save_slot");

    EXPECT_EQ(global("saved"), "true");
    // Taken once, with the overlay, for the save menu.
    EXPECT_EQ(render_core.overlays, (std::vector<bool>{true}));
    // The next save captures its own, without the overlay.
    queued("save_slot");
    EXPECT_EQ(global("saved"), "true");
    EXPECT_EQ(render_core.overlays, (std::vector<bool>{true, false}));
    save().release_scenes();
}

TEST_F(GameScript, SaveWithNoSceneIsRefused) {
    queued("save_slot");

    EXPECT_EQ(global("saved"), "false");
    // The whole list of errors is compared, so the refusal must be the only error and must name
    // the slot.
    EXPECT_EQ(log->texts_with(kSeverityError), (Texts{"Can't save game [slot1]: no scene is loaded"}));
    EXPECT_FALSE(std::filesystem::exists(save_file("slot1.jpg")));
}

TEST_F(GameScript, ScreenshotWithoutARenderTargetAnswersFalse) {
    render_core.allocates = false;
    EXPECT_EQ(eval("game:buildScreenShot()"), "false");
    // The failed attempt leaves no pixels behind, so a later save has no half-made picture to take
    // for a prepared one.
    EXPECT_EQ(save().prepared_screenshot.pixels(), nullptr);
}

TEST_F(GameScript, SaveNamesThatArePathsAreRefused) {
    // Escaped twice, once for C++ and once for Lua: four backslashes here are one in the name the
    // game gets, `..\evil`.
    EXPECT_EQ(eval("game:save('..\\\\evil')"), "false");
    EXPECT_EQ(eval("game:save('a/b')"), "false");
    EXPECT_EQ(eval("game:delete('..')"), "false");
    // The names are turned down before a screenshot is asked for.
    EXPECT_TRUE(render_core.overlays.empty());
}

// A name typed in the input box is checked as typed: a letter the code page
// lacks would become "?" in its 8-bit text. Cyrillic ones are kept and
// listed as typed.
TEST_F(GameScript, TypedSaveNamesAreCheckedAsTypedAndCyrillicOnesAreListedAsTyped) {
    queued("load_map");
    // The variable is made in the store's globals, where Lua finds it as globals:get('typed').
    // This gives the scripts wide text that no Lua literal in the test could carry.
    ScriptVariable& root = *ScriptVariableStore::instance()->globals().tree();
    ASSERT_TRUE(root.create_path("typed"));
    ScriptVariable& typed = *root.find("typed");
    typed.set_wide_string(u"Gr\u00fc\u00dfe");
    // Handing over the variable itself lets the check see the wide letters, and it names their
    // alphabet as the reason. Handing over `.value` gives it the 8-bit text, where the letters
    // have already become "?", so the reason is that character instead.
    EXPECT_EQ(eval("game:check_save_name(globals:get('typed'))"),
              "it holds a letter outside the English and Cyrillic alphabets");
    EXPECT_EQ(eval("game:check_save_name(globals:get('typed').value)"), "it holds [?]");
    EXPECT_EQ(eval("game:save(globals:get('typed').value)"), "false");
    // A missing name is answered like an empty one and raises no script error.
    EXPECT_EQ(eval("game:check_save_name(nil)"), "the name is empty");

    // Six Cyrillic letters. The code page holds them all, so they come through `.value` unchanged
    // and the save is accepted.
    const std::u16string hello = u"\u041f\u0440\u0438\u0432\u0435\u0442";
    typed.set_wide_string(hello);
    EXPECT_EQ(eval("game:check_save_name(globals:get('typed'))"), "");
    EXPECT_EQ(eval("game:save(globals:get('typed').value)"), "true");
    ASSERT_TRUE(run("game:dir_build(); count = game:dir_count()"));
    EXPECT_EQ(global("count"), "1");
    // dir_name() answers 8-bit text and dir_id() fills in wide text, so each is compared with its
    // own form of the same name.
    EXPECT_EQ(game_script::dir_name(save(), 0), to_narrow(hello));
    ScriptVariable id("id");
    EXPECT_TRUE(game_script::dir_id(save(), 0, &id));
    EXPECT_EQ(id.get_wide_string(), hello);
    save().release_scenes();
}

TEST_F(GameScript, LoadRunsOnlyFromAQueuedCall) {
    // eval() runs the call at once and not from the queue, so the load is refused with one error.
    // The same call posted below succeeds.
    EXPECT_EQ(eval("game:load('map')"), "false");
    EXPECT_EQ(
        log->texts_with(kSeverityError),
        (Texts{
            "Load NOT enabled from this script execution point (called from SCENE object event handler), use delayed call instead)"}));

    queued("load_map");
    EXPECT_EQ(global("loaded"), "true");
    EXPECT_EQ(eval("game.scene"), "map");
    EXPECT_EQ(eval("game:state()"), "true");
    save().release_scenes();
}

TEST_F(GameScript, RestoreAndGameOverAreRefusedOutsideAQueuedCall) {
    EXPECT_EQ(eval("game:restore('slot1')"), "false");
    EXPECT_EQ(eval("game:gameOver()"), "false");
    // One error for each of the two refusals.
    EXPECT_EQ(log->texts_with(kSeverityError).size(), 2u);
}

TEST_F(GameScript, SaveListAccessorsRefuseIndicesOutsideTheList) {
    // No save was made, so the built list is empty and index 0 is already outside it.
    ASSERT_TRUE(run("game:dir_build()"));
    log->logger().clear();
    struct Case {
        const char* call;
        const char* answer;
        const char* message;
    };
    // The index is checked before the other arguments: a nil variable or a slot of 0 makes no
    // difference to the message. For an empty list the range reads [0..0], and negative indices
    // get the same answer as those past the end.
    const Case cases[] = {
        {"game:dir_name(0)", "INVALID INDEX",
         "Can't get save directory name: Invalid index in directory [0..0]"},
        {"game:dir_name(-1)", "INVALID INDEX",
         "Can't get save directory name: Invalid index in directory [0..0]"},
        {"game:dir_map(0, 0)", "false",
         "Can't map save directory texture: Invalid index in directory [0..0]"},
        {"game:dir_date(0, nil)", "false",
         "Can't set save directory data: Invalid index in directory [0..0]"},
        {"game:dir_id(0, nil)", "false", "Can't set save directory ID: Invalid index in directory [0..0]"},
        {"game:dir_time(-2, nil)", "false",
         "Can't set save directory time: Invalid index in directory [0..0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log->logger().clear();
        EXPECT_EQ(eval(c.call), c.answer);
        EXPECT_EQ(log->texts_with(kSeverityError), (Texts{c.message}));
    }
    save().release_scenes();
}

// With one save listed, index 0 passes and the check of the second argument is reached. The slots
// run from 0 to 3, so 4 and -1 are the nearest values on either side that must be refused.
TEST_F(GameScript, SlotAndVariableAreCheckedForAnEntryThatExists) {
    queued("load_map");
    queued("save_slot");
    ASSERT_TRUE(run("game:dir_build()"));
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"game:dir_map(0, 4)", "Can't map save directory texture: Invalid slot index [0..3]"},
        {"game:dir_map(0, -1)", "Can't map save directory texture: Invalid slot index [0..3]"},
        {"game:dir_date(0, nil)", "Can't get directory data: Variable NULL ptr"},
        {"game:dir_id(0, nil)", "Can't get directory ID: Variable NULL ptr"},
        {"game:dir_time(0, nil)", "Can't get directory time: Variable NULL ptr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared for each case, so the comparison below shows that a call logs exactly one error,
        // its own.
        log->logger().clear();
        EXPECT_EQ(eval(c.call), "false");
        EXPECT_EQ(log->texts_with(kSeverityError), (Texts{c.message}));
    }
    save().release_scenes();
}

TEST_F(GameScript, ToolsVariablesNeedTheFileToBeRead) {
    // Read twice because the missing file is not remembered: each read looks for it again, logs
    // its own error and answers the default.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(eval("game:read_tools_var('editor', 'mode', 'none')"), "none");
    EXPECT_EQ(log->texts_with(kSeverityError), (Texts{"Can't read tools variable: [tools.ini] NOT exist",
                                                      "Can't read tools variable: [tools.ini] NOT exist"}));

    // The first write creates the file. The second adds a key and keeps the first, as the reads
    // below show.
    EXPECT_EQ(eval("game:write_tools_var('editor', 'mode', 'fly')"), "true");
    EXPECT_EQ(eval("game:write_tools_var('editor', 'speed', '2')"), "true");
    EXPECT_EQ(eval("game:read_tools_var('editor', 'mode', 'none')"), "fly");
    EXPECT_EQ(eval("game:read_tools_var('editor', 'speed', '1')"), "2");
    // With the file there, a missing key answers the default just as a missing file does.
    EXPECT_EQ(eval("game:read_tools_var('editor', 'other', 'x')"), "x");
    EXPECT_TRUE(fs::exists(os_path("tools.ini")));
}

// What "tools.ini" could not read back as written is refused: a line break
// in a value would write a key of its own, a "]" would cut the section.
TEST_F(GameScript, ToolsVariablesTheFileCannotHoldAreRefused) {
    // The value that the refused writes below must leave in place.
    ASSERT_EQ(eval("game:write_tools_var('editor', 'mode', 'fly')"), "true");
    struct Case {
        const char* call;
        const char* message;
    };
    // In the first case Lua turns `\n` into a real line break. Written out, the value would give
    // two lines, "speed = 2" and "mode = walk", and the second would replace the "fly" stored
    // above.
    const Case cases[] = {
        {"game:write_tools_var('editor', 'speed', '2\\nmode = walk')",
         "Can't write tools variable [editor] speed = 2\nmode = walk: the value holds a control character"},
        {"game:write_tools_var('ed]itor', 'mode', 'walk')",
         "Can't write tools variable [ed]itor] mode = walk: the name holds ']'"},
        {"game:write_tools_var('editor', 'mode', 'say \"hi\"')",
         "Can't write tools variable [editor] mode = say \"hi\": the value holds '\"'"},
        {"game:write_tools_var('editor', 'a=b', 'walk')",
         "Can't write tools variable [editor] a=b = walk: the name holds '='"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log->logger().clear();
        EXPECT_EQ(eval(c.call), "false");
        EXPECT_EQ(log->texts_with(kSeverityError), (Texts{c.message}));
    }
    // The refused writes changed nothing: "mode" is still "fly" and "speed" was never made. Spaces
    // are allowed in both section and value, and come back as written.
    EXPECT_EQ(eval("game:read_tools_var('editor', 'mode', 'none')"), "fly");
    EXPECT_EQ(eval("game:read_tools_var('editor', 'speed', 'none')"), "none");
    EXPECT_EQ(eval("game:write_tools_var('two words', 'mode', 'fly away')"), "true");
    EXPECT_EQ(eval("game:read_tools_var('two words', 'mode', 'none')"), "fly away");
}

TEST_F(GameScript, FileOperationsStayInsideTheGameFolders) {
    // The executable's folder apart from the per-user folder.
    fs::create_directories(os_path("bin"));
    for (int32_t slot : {2, 30}) GamePaths::instance()->set(slot, engine_path("bin").c_str());
    std::ofstream(os_path("bin/readme.txt")) << "text";
    const std::string user = GamePaths::instance()->get(GamePaths::kUserFolder);
    // create_directories answers true only if it made something, so this also asserts that the
    // per-user folder was not there before.
    ASSERT_TRUE(fs::create_directories(platform::to_os_path(user)));
    // Made beforehand, so that a refusal to create a folder in it cannot be put down to a missing
    // parent.
    fs::create_directories(os_path("elsewhere"));

    struct Case {
        std::string code;
        std::string answer;
    };
    // "0" is the answer of a call that worked and "13" that of one refused. Lua's [[ ]] strings
    // take backslashes as they stand, which lets the user folder's path go in unescaped; the
    // quoted strings need four for each one meant.
    const Case cases[] = {
        {"game:file_copy('\\\\readme.txt', [[" + user + "\\copy.txt]])", "0"},
        {"game:dir_create([[" + user + "\\saves2]])", "0"},
        // Out of the per-user folder by "..", or into a folder of its own.
        {"game:file_copy('\\\\readme.txt', [[" + user + "\\..\\..\\copy.txt]])", "13"},
        {"game:dir_create([[" + user + "\\..\\..\\..\\elsewhere\\x]])", "13"},
        {"game:dir_create('Z:\\\\tmp\\\\x')", "13"},
        {"game:file_copy('\\\\..\\\\..\\\\etc\\\\passwd', [[" + user + "\\p]])", "13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(eval(c.code), c.answer);
    }
    // The answers are checked against the disk as well: both allowed calls left their result, and
    // the refused folder is absent.
    EXPECT_TRUE(fs::exists(platform::to_os_path(user + "\\copy.txt")));
    EXPECT_TRUE(fs::is_directory(platform::to_os_path(user + "\\saves2")));
    EXPECT_FALSE(fs::exists(os_path("elsewhere/x")));
}

TEST_F(GameScript, FullPathIsTheExecutablesNotTheRuntimeRoots) {
    // The two folders differ, so the answer below shows which one the path is built from. Were it
    // the runtime root, "bin" would be missing.
    GamePaths::instance()->set(GamePaths::kExecutableFolder, "Z:\\games\\demo\\bin");
    GamePaths::instance()->set(GamePaths::kRuntimeRoot, "Z:\\games\\demo");

    EXPECT_EQ(eval("game:getFullPath()"), "Z:\\games\\demo\\bin\\game");
    EXPECT_EQ(eval("game:getExeName()"), "game");
}

TEST_F(GameScript, WebPagesOpenOnlyForHttpAddresses) {
    // The opener writes the address it was given.
    const std::string opener = os_path("opener.sh");
    // The address goes to a ".part" file that is then renamed, so "opened" appears only once it is
    // complete and the wait below cannot read half of it.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << os_path("opened.part") << "'\nmv '"
                          << os_path("opened.part") << "' '" << os_path("opened") << "'\n";
    // The script needs the execute permission, which a newly written file does not have.
    fs::permissions(opener, fs::perms::owner_all);
    platform::set_web_page_opener(opener);

    // Each refused address logs an error, and the opener is not started for it, so its file does
    // not appear.
    EXPECT_EQ(eval("game:openWeb('file:///etc/passwd')"), "false");
    EXPECT_EQ(eval("game:openWeb('ftp://example.org')"), "false");
    EXPECT_EQ(log->texts_with(kSeverityError).size(), 2u);
    EXPECT_FALSE(fs::exists(os_path("opened")));

    // A shell would split this address at the space and the semicolon and run `$(x)`. Its arrival
    // unchanged shows that it reaches the opener as one argument and is not read as a command.
    EXPECT_EQ(eval("game:openWeb('https://example.org/a b;$(x)')"), "true");
    // The opener runs apart from the game: a minute at most for its file.
    for (int i = 0; i < 6000 && !fs::exists(os_path("opened")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(os_path("opened"));
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "https://example.org/a b;$(x)");
}

TEST_F(GameScript, OpenerThatCannotStartAnswersFalse) {
    // Nothing exists at this path, so the address is accepted but the start fails, and the script
    // hears of it as false.
    platform::set_web_page_opener(os_path("no-such-program"));
    EXPECT_EQ(eval("game:openWeb('http://example.org')"), "false");
}

TEST_F(GameScript, SmallAnswersAndSettings) {
    // The value is put in the "script" category, which is where get_ini_var() looks: 'difficulty'
    // answers "hard", and a key that is not there answers the default it was given.
    IniFile::instance()->get_category("script").get_variable("difficulty", false).set_string("hard");
    IniFile::instance()->get_category("game").get_variable("demo", false).set_string("yes");
    // Set in the options directly and not through the ini store. It is reset at the end so that
    // the next test does not inherit a first quest.
    game_options().start_quest = "q_intro";

    EXPECT_EQ(eval("game:classof()"), "Game");
    EXPECT_EQ(eval("game:isDebugMode()"), "false");
    EXPECT_EQ(eval("game:refresh(3)"), "true");
    EXPECT_EQ(eval("game:isGameMode()"), "true");
    EXPECT_EQ(eval("game:isDemoMode()"), "true");
    EXPECT_EQ(eval("game:platform()"), "pc");
    EXPECT_EQ(eval("game:first_quest()"), "q_intro");
    EXPECT_EQ(eval("game:get_ini_var('difficulty', 'easy')"), "hard");
    EXPECT_EQ(eval("game:get_ini_var('missing', 'easy')"), "easy");
    EXPECT_EQ(eval("game.name"), "kp7");
    EXPECT_EQ(eval("game.progress"), "0");
    EXPECT_EQ(eval("game:getPID() > 0"), "true");
    game_options().start_quest.reset();
}

// An absent key answers nil, so a script's test of it is not taken. The store
// keeps no value for a key written empty, so that one is absent too.
TEST_F(GameScript, FirstQuestIsNilWithoutTheKey) {
    struct Case {
        const char* ini_value;  // null: no key
        const char* answer;
    };
    const Case cases[] = {{nullptr, "nil "}, {"", "nil "}, {"q_intro", "string q_intro"}};
    for (const Case& c : cases) {
        IniCategory& game = IniFile::instance()->get_category("game");
        // Cleared for each case so that a key from the case before cannot answer. The options are
        // then read again, since first_quest() answers from them and not from the ini store.
        game.clear();
        if (c.ini_value) game.get_variable("start_quest", false).set_string(c.ini_value);
        read_game_options();

        // Type and value are joined into one text. For nil the `or ''` adds nothing after the
        // space, giving "nil "; an empty string would give "string " and so be told apart.
        EXPECT_EQ(eval("type(game:first_quest()) .. ' ' .. tostring(game:first_quest() or '')"), c.answer);
        // In Lua an empty string counts as true, so only nil makes a script's plain `if` skip the
        // quest.
        EXPECT_EQ(eval("(function() if game:first_quest() then return 'taken' end return 'skipped' end)()"),
                  c.ini_value && *c.ini_value ? "taken" : "skipped");
    }
    // Takes the key out and reads the options again, so "q_intro" does not stay behind for other
    // tests.
    IniFile::instance()->get_category("game").clear();
    read_game_options();
}

TEST_F(GameScript, LoadingEventNamesAreReadAndWritten) {
    ASSERT_TRUE(run("game.onStartProgress = 'on_start'; game.onFinishProgress = 'on_finish'"));
    EXPECT_EQ(save().on_start_progress, "on_start");
    EXPECT_EQ(eval("game.onFinishProgress"), "on_finish");
    // The scene's name can be read but not assigned: the assignment makes the script fail.
    EXPECT_FALSE(run("game.scene = 'x'"));
}

// A loading event a script names comes back from the saved core section: a
// name longer than the section reads back is refused and the old one stays.
TEST_F(GameScript, LoadingEventNamesComeBackFromTheSavedCore) {
    // Each property is paired with a pointer to the member it sets, so one loop can write through
    // Lua and read the result in C++.
    const struct {
        const char* property;
        std::string SaveGame::*member;
    } events[] = {{"onProgress", &SaveGame::on_progress},
                  {"onStartProgress", &SaveGame::on_start_progress},
                  {"onFinishProgress", &SaveGame::on_finish_progress}};
    for (const auto& event : events) {
        // The longest name taken and the first one refused, 2047 and 2048 characters as the
        // message gives them.
        for (int32_t length : {SaveGame::kLongestEventName, SaveGame::kLongestEventName + 1}) {
            const std::string property = std::string("game.") + event.property;
            SCOPED_TRACE(property + " of " + std::to_string(length));
            // Sets a known short name first. When the long one is refused, finding "kept" shows
            // that it was neither stored nor cut to fit.
            ASSERT_TRUE(run(property + " = 'kept'"));
            log->logger().clear();
            ASSERT_TRUE(run(property + " = string.rep('h', " + std::to_string(length) + ")"));
            const bool taken = length <= SaveGame::kLongestEventName;
            EXPECT_EQ(save().*event.member, taken ? std::string(static_cast<size_t>(length), 'h') : "kept");
            // Used only for the longer name; for the name that fits, the log must stay empty.
            const Texts refused = {"Can't set " + property + ": name of 2048 characters is longer than 2047"};
            EXPECT_EQ(log->texts(), taken ? Texts{} : refused);

            // Writes the section to memory and reads it back. The member is emptied in between, so
            // its value can only come from the section, and the read must use up exactly the bytes
            // written, or whatever follows it would be read from the wrong place.
            MemoryStream section;
            ASSERT_GT(save().write_core_section(section), 0);
            const std::string set = save().*event.member;
            save().*event.member = "";
            section.set_position(0);
            ASSERT_EQ(save().read_core_section(section), section.size());
            EXPECT_EQ(save().*event.member, set);
        }
    }
}

// Each class that stores by name keeps 127 characters of it and cuts every
// name it is handed the same way: a 200-character name, and one that differs
// from it only past the kept part, reach the one record it made, through a
// save and a restore too. Handler names are kept whole.
TEST_F(GameScript, ALongNameReachesTheOneRecordItMadeThroughEveryClass) {
    queued("load_map");
    ASSERT_NE(save().get_current_scene(), nullptr);
    // `name` and `same` agree in their first 150 characters and differ only after them, so both
    // are cut to the same 127. `shorter` has 126 and must not match. timer_reads() checks all
    // three rules at once: lookup by `same`, an id equal to `cut`, and a handler of 200 characters
    // kept whole.
    ASSERT_TRUE(
        run("name = string.rep('n', 150) .. string.rep('a', 50)\n"
            "same = string.rep('n', 150) .. string.rep('b', 50)\n"
            "cut = string.rep('n', 127)\n"
            "shorter = string.rep('n', 126)\n"
            "handler = string.rep('h', 200)\n"
            "function timer_reads()\n"
            "    local timer = timersAPI:get():get(same)\n"
            "    return timer ~= nil and timer:id() == cut and timer:getEvent(onAction) == handler\n"
            "end\n"));
    // Adds up the states of all object tables, so a second record counts wherever it was put. The
    // answer is text, as eval() gives for the other rows, and a missing quest runtime gets a text
    // that cannot pass for a count.
    auto quest_states = [] {
        if (!QuestRuntime::instance()) return std::string("no quests");
        size_t count = 0;
        for (const QuestObjectTable& table : QuestRuntime::instance()->object_tables)
            count += table.states.size();
        return std::to_string(count);
    };
    const struct Row {
        const char* what;
        // Run with `key` set to `name`, then again with `same`.
        const char* make;
        // Each answers true while the record is there.
        const char* read;
        const char* test;
        // The name cut one character shorter is another name.
        const char* shorter;
        // A std::function because the rows count in different ways: one hands over a plain lambda,
        // the others capture the fixture to call eval().
        std::function<std::string()> count;
        const char* remove;  // none for a class that deletes nothing
        bool saved;
    } rows[] = {
        {"quest state", "quest:setState(key, key, 7)",
         "quest:getState(same, name) == 7 and quest:getState(name, same) == 7", "quest:defined(same, name)",
         "quest:defined(name, shorter)", quest_states, nullptr, true},
        {"still-frame item", "stillframe:create(key)", "stillframe:get(same) ~= nil", "stillframe:test(same)",
         "stillframe:test(shorter)", [this] { return eval("stillframe:count()"); }, "stillframe:delete(same)",
         false},
        {"scene timer",
         "local t = timersAPI:get():create(key, 1000) if t then t:setEvent(onAction, handler) end",
         "timer_reads()", "timersAPI:get():test(same)", "timersAPI:get():test(shorter)",
         [this] { return eval("timersAPI:get():count()"); }, "timersAPI:get():delete(same)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Makes the record twice, under `name` and then under `same`. A count of 1 shows the
        // second call reached the first record; a name cut differently at any point would give 2.
        for (const char* key : {"name", "same"})
            ASSERT_TRUE(run(std::string("key = ") + key + "\n" + row.make));
        EXPECT_EQ(row.count(), "1");
        EXPECT_EQ(eval(row.read), "true");
        EXPECT_EQ(eval(row.test), "true");
        EXPECT_EQ(eval(row.shorter), "false");
        // The same checks are repeated after a save and a restore, so the name must be cut alike
        // when it is written, read back and looked up. The row that is not saved skips this.
        if (row.saved) {
            queued("save_slot");
            ASSERT_EQ(global("saved"), "true");
            queued("restore_slot");
            ASSERT_EQ(global("restored"), "true");
            EXPECT_EQ(row.count(), "1");
            EXPECT_EQ(eval(row.read), "true");
            EXPECT_EQ(eval(row.test), "true");
        }
        // The record is deleted under `same` though it may have been made under `name`. Both
        // lookups must then fail, and the name can be used for a new record.
        if (row.remove) {
            ASSERT_TRUE(run(row.remove));
            EXPECT_EQ(eval(row.test), "false");
            EXPECT_EQ(eval(row.read), "false");
            // The name is free again.
            ASSERT_TRUE(run(std::string("key = name\n") + row.make));
            EXPECT_EQ(eval(row.read), "true");
        }
    }
    save().release_scenes();
}

TEST_F(GameScript, HardPauseIsLoggedAndSet) {
    ASSERT_TRUE(run("game:pause_game(true)"));
    EXPECT_TRUE(game_core().hard_pause);
    ASSERT_TRUE(run("game:pause_game(false)"));
    EXPECT_FALSE(game_core().hard_pause);
    // Each call logs one line, in the order of the calls, besides setting the flag.
    EXPECT_EQ(log->texts(), (Texts{"Pause-> [Enable]", "Pause-> [disable]"}));
}

TEST_F(GameScript, SpecialFolderIsLoggedWhenKnown) {
    EXPECT_EQ(eval("game:GetFolderPath(0x1a)"), platform::user_data_folder());
    // Compared before the second call, so this covers the known folder alone. An unknown number
    // answers an empty text and does not fail the script.
    EXPECT_EQ(log->texts(), (Texts{"voze: " + platform::user_data_folder()}));
    EXPECT_EQ(eval("game:GetFolderPath(0x7f)"), "");
}

}  // namespace
