/*
 * Runs the start-up through run_game() on game content written into the test's folder, and checks
 * the result, the final game state, the order of the log lines and the files left behind. The
 * fixture installs a fixed executable path, and run() adds a timer double that ends the loop; the
 * tests where a script quits or restarts use plain timers instead. Content and ini files have to
 * be in place before the run, which looks for them from the executable's folder. A few tests call
 * the state switch, the path set-up and the relaunch arguments directly, without a run.
 */
#include "app/startup/game_states.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/startup/build_stamp.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/script/timer_core.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/log_capture.h"
#include "support/startup_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// Ends the game at its first frame, as a close message would.
class ClosingTimers : public TimerCore {
public:
    // An exit code set during the first update ends the loop after that frame. The count then
    // tells a run that reached the loop (1) from one that failed before it (0).
    void update(const CurrentTime&) override {
        ++frames;
        game_core().exit_code = 1;
    }
    int frames = 0;
};

// The start-up with the executable placed at "game/game" in the test's folder.
class GameStates : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        // Engine paths are separated by backslashes, so the last step is one too.
        executable.path = engine_path("game") + "\\game";
    }

    void write_content(const std::string& main_lua) {
        std::string error;
        // A failed ASSERT returns from this helper alone; the test that called it goes on with the
        // failure recorded.
        ASSERT_TRUE(write_game_content(os_path("game"), main_lua, error)) << error;
    }

    // Builds the arguments as a C program receives them: the program's name first, a null pointer
    // last that argc does not count. run({"-x"}) passes argc 2 and three pointers.
    int32_t run(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), "game");
        std::vector<char*> argv;
        // The pointers lead into the strings themselves, so the name has to be inserted before
        // this loop and the vector must not change after it.
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ScopedInstance<TimerCore> installed_timers(&timers);
        return run_game(static_cast<int>(arguments.size()), argv.data());
    }

    // The log of the run, from the per-user folder.
    Texts log_texts() const { return read_log_texts(os_path("data/Bellcrane/Game/log/game.log")); }

    // Checks the relative order only: other log lines may stand between the expected ones.
    // BuildStampIsFiveLinesInARow is the test for lines that must be adjacent.
    void expect_in_order(const Texts& expected) const {
        std::string missing;
        EXPECT_TRUE(contains_in_order(log_texts(), expected, missing))
            << "missing or out of order: " << missing;
    }

    ClosingTimers timers;
    FixedExecutablePath executable;

private:
    // Declared after the executable it points at. Members are destroyed in reverse order, so the
    // installation ends before its object does.
    ScopedInstance<ExecutablePathSource> installed_executable_{&executable};
};

TEST_F(GameStates, RunsFromStartToReleaseAndLogsEachStage) {
    write_content(playable_main_lua());
    write_file("game/game.ini", "[game]\r\nmin_simulation_fps = 30\r\n");

    // The result is not the exit code: the timers set exit_code to 1, and a normal end still
    // returns 0.
    EXPECT_EQ(run(), 0);

    const std::string dashes(44, '-');
    expect_in_order({"Read INI file from [" + engine_path("game") + "\\game.ini]", "Enter to game mode",
                     "Executable launched from [" + executable.path + "]", dashes,
                     std::string("Build from: [") + build_time_text() + "]", dashes,
                     "Data version base = 00000000, runtime = 0000004B", dashes,
                     "Enabled flag [debug] resource_log.", "Engine initialization done", "Play game",
                     "Enter game loop mode", "log():started", "Exit from game", "Releasing game loop...",
                     "Release resources...", "Exit from game."});
    EXPECT_EQ(timers.frames, 1);
    EXPECT_EQ(game_core().game_state, GameCore::kStateRelease);
    EXPECT_EQ(LaunchOptions::instance()->launch_mode, LaunchOptions::kLaunchGame);
}

TEST_F(GameStates, BuildStampIsFiveLinesInARow) {
    write_content(playable_main_lua());

    run();

    const Texts texts = log_texts();
    const std::string dashes(44, '-');
    // rfind() with position 0 matches only at the start of a text. Without a match the index ends
    // at texts.size(), which the assertion below rejects.
    size_t at = 0;
    while (at < texts.size() && texts[at].rfind("Build from: [", 0) != 0) ++at;
    // The slice runs from at - 1 up to, but not including, at + 4. With at = 3 it takes entries 2
    // to 6; the two conditions keep both ends inside the list.
    ASSERT_TRUE(at > 0 && at + 3 < texts.size());
    EXPECT_EQ(Texts(texts.begin() + at - 1, texts.begin() + at + 4),
              (Texts{dashes, std::string("Build from: [") + build_time_text() + "]", dashes,
                     "Data version base = 00000000, runtime = 0000004B", dashes}));
}

// No content is written, so the system stage fails before any frame. The release still runs, and
// the result 1 together with the error state sets this end apart from a normal one.
TEST_F(GameStates, WithoutRulesFileTheSystemFailsAndReleases) {
    EXPECT_EQ(run(), 1);

    expect_in_order({"Can't initialize game file resources database", "Can't initialize system resources",
                     "Releasing game loop...", "Release resources...", "Exit from game."});
    EXPECT_EQ(game_core().game_state, GameCore::kStateReleaseAfterError);
    EXPECT_EQ(timers.frames, 0);
}

TEST_F(GameStates, FailingStartFunctionReleasesTwiceAndKeepsState15) {
    write_content("function system_reset() end\n");

    EXPECT_EQ(run(), 0);

    // The release lines come twice, once after the crashed scene and once after "Exit from game",
    // so the release has to work a second time in the same run.
    expect_in_order({"Enter game loop mode", "Scene initialization SCRIPT crashed.", "Releasing game loop...",
                     "Exit from game.", "Exit from game", "Releasing game loop...", "Exit from game."});
    // The error state outlasts the second release, although the run's result is 0.
    EXPECT_EQ(game_core().game_state, GameCore::kStateReleaseAfterError);
    EXPECT_EQ(timers.frames, 0);
}

TEST_F(GameStates, UserSettingsAreWrittenWithoutLockedKeys) {
    write_content(playable_main_lua() + "function game_start() setup:apply() end\n");
    write_file("game/game.ini", "[game]\r\nmin_simulation_fps = 30\r\nlocal_path = Game\r\n");
    write_file("game/user.ini", "[sound]\r\ndisable_sound_device = yes\r\n");

    run();

    ASSERT_TRUE(exists("data/Bellcrane/Game/setup.ini"));
    // Searches the raw text, so a key is found in whatever section it stands and whatever its
    // value is.
    const std::string setup = read_file("data/Bellcrane/Game/setup.ini");
    for (const char* key : {"min_simulation_fps", "local_path", "disable_sound_device"})
        EXPECT_EQ(setup.find(key), std::string::npos) << key;
}

// The file starts with two values out of range and an adapter that does not exist. A second read
// of it would double the log lines counted below.
TEST_F(GameStates, UserSettingsAreReadOnceAndTheAdapterUsedIsKept) {
    write_content(playable_main_lua());
    write_file("data/Bellcrane/Game/setup.ini",
               "[video]\r\ngamma = 3\r\nadapter = 5\r\n[sound]\r\nmaster = 7\r\n");

    run();

    // Counts the lines that begin with the text, reading the log file anew on each call. A prefix
    // leaves the rest of the line open, such as the file's name after the data folder.
    auto count = [&](const std::string& start) {
        int found = 0;
        for (const std::string& text : log_texts()) found += text.rfind(start, 0) == 0 ? 1 : 0;
        return found;
    };
    EXPECT_EQ(count("Read INI file from [" + engine_path("data")), 1);
    EXPECT_EQ(count("Setting [video] gamma = 3 is outside its range"), 1);
    EXPECT_EQ(count("Setting [sound] master = 7 is outside its range"), 1);
    EXPECT_EQ(count("Video adapter [5] not found"), 1);
    // The next start reads the adapter it has.
    const std::string setup = read_file("data/Bellcrane/Game/setup.ini");
    // The line end right after the 0 rules out longer values such as 01. The file held 5 before
    // the run, so a match also shows that it was rewritten.
    EXPECT_TRUE(std::regex_search(setup, std::regex("\nadapter *= 0\r"))) << setup;
}

TEST_F(GameStates, ProcessGameStateRefusesUnknownStates) {
    LogCapture log;
    // Starts from a state that does not block the change, unlike release after error in the next
    // test.
    game_core().game_state = 0;

    // True does not mean that the state is known: 7 is stored and logged. False stands for a
    // change that was turned down.
    EXPECT_TRUE(process_game_state(7));

    EXPECT_EQ(log.texts(), Texts{"Game state 7 NOT implemented"});
    EXPECT_EQ(game_core().game_state, 7);
}

TEST_F(GameStates, ReleaseAfterErrorIsNeverOverwritten) {
    LogCapture log;
    game_core().game_state = GameCore::kStateReleaseAfterError;

    EXPECT_FALSE(process_game_state(GameCore::kStateRelease));
    // An unknown state is turned down just like a known one, so the error state wins whatever is
    // asked for.
    EXPECT_FALSE(process_game_state(7));

    EXPECT_EQ(game_core().game_state, GameCore::kStateReleaseAfterError);
}

TEST_F(GameStates, StartupPathsFollowTheExecutableAndTheRulesFile) {
    struct Case {
        const char* what;
        const char* folder;      // the executable's, below the test's folder
        const char* rules_file;  // "" for none
        const char* game_ini;    // "" for none
        const char* root;        // "" when none is found
        const char* local_folder;
    };
    const Case cases[] = {
        {"rules beside the executable", "a", "a/data.txt", "", "a", "Game"},
        {"rules two folders up", "a/b/c", "a/data.txt", "", "a", "Game"},
        {"no rules anywhere", "a", "", "", "", "Game"},
        {"a local path of its own", "a", "a/data.txt", "[game]\r\nlocal_path = Saga\r\n", "a", "Saga"},
    };
    for (const Case& c : cases) {
        // The cases share the folder "a". A rules file left by the case before would be found by
        // the case that expects none.
        std::filesystem::remove_all(os_path("a"));
        std::filesystem::create_directories(os_path(c.folder));
        if (*c.rules_file) write_file(c.rules_file, "");
        // The ini file goes beside the executable, which need not be the folder of the rules file:
        // in the second case they are "a/b/c" and "a".
        if (*c.game_ini) write_file(std::string(c.folder) + "/game.ini", c.game_ini);
        const std::string folder = engine_path(c.folder);
        executable.path = folder + "\\game";
        LaunchOptions options;
        GamePaths& paths = *GamePaths::instance();

        EXPECT_EQ(setup_startup_paths(options), LaunchOptions::kLaunchGame) << c.what;

        EXPECT_EQ(options.launch_mode, LaunchOptions::kLaunchGame);
        EXPECT_STREQ(paths.get(GamePaths::kExecutableName), "game") << c.what;
        EXPECT_STREQ(paths.get(GamePaths::kExecutableDrive), "Z:") << c.what;
        EXPECT_EQ(paths.get(GamePaths::kExecutableFolder), folder) << c.what;
        // Without a rules file the root stays empty, while the other paths are still set and the
        // launch mode is still the game's.
        EXPECT_EQ(paths.get(GamePaths::kRuntimeRoot), *c.root ? engine_path(c.root) : std::string())
            << c.what;
        // The last folder is "Game" unless local_path names another, so the last case ends in
        // "\Bellcrane\Saga".
        EXPECT_EQ(paths.get(GamePaths::kUserFolder), engine_path("data") + "\\Bellcrane\\" + c.local_folder)
            << c.what;
        EXPECT_STREQ(paths.get(GamePaths::kLanguage), "en");
        EXPECT_STREQ(paths.get(GamePaths::kSaveName), "quicksave");
        EXPECT_STREQ(paths.get(19), "main.qpr");
        EXPECT_STREQ(paths.get(6), "game");
        // The keys of the first "game.ini" must not linger into the next case.
        IniFile::instance()->clear();
    }
}

TEST_F(GameStates, StartupPathsFailWithoutTheExecutablesPath) {
    LogCapture log;
    // An empty path stands for an executable that cannot be named. It gives its own result and a
    // single log line.
    executable.path.clear();
    LaunchOptions options;

    EXPECT_EQ(setup_startup_paths(options), LaunchOptions::kNoExecutable);

    EXPECT_EQ(log.texts(), Texts{"Cant access to executable name"});
}

// The relaunched run gets the command line this run started with, then the
// switch, also when that line already held one.
TEST(Relaunch, PassesTheRunsOwnArgumentsThenTheSwitch) {
    struct Case {
        Texts arguments;
        Texts expected;
    };
    const Case cases[] = {
        {{}, {"\\rt"}},
        {{"-windowed", "two words"}, {"-windowed", "two words", "\\rt"}},
        {{"\\rt", "-x", "\\rt"}, {"\\rt", "-x", "\\rt", "\\rt"}},
    };
    // Taken by value: argv needs writable characters, and the cases are const.
    for (Case c : cases) {
        std::vector<char*> argv{const_cast<char*>("game")};
        for (std::string& argument : c.arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The vector's size includes the closing null pointer and argc does not. No arguments give
        // 1, two arguments give 3.
        const EntryArguments entry = entry_arguments_from(static_cast<int>(argv.size()) - 1, argv.data());
        EXPECT_EQ(relaunch_arguments(entry), c.expected);
    }
}

}  // namespace

TEST_F(GameStates, ScriptsQuitThroughTheWorldObject) {
    // The close command leaves the decision to the scripts; this game quits.
    write_content(playable_main_lua() +
                  "\nfunction game_close_window() world:quitGame() end\n"
                  "function game_start() log('started') sendEvent('game_close_window') end\n");
    // The fixture's timers would end the loop at its first frame with exit code 1. With plain ones
    // the loop ends only through the script's event handler.
    TimerCore plain_timers;
    ScopedInstance<TimerCore> installed_timers(&plain_timers);
    std::vector<std::string> arguments = {"game"};
    std::vector<char*> argv = {arguments[0].data(), nullptr};
    EXPECT_EQ(run_game(1, argv.data()), 0);

    // The script's quit and its restart both leave 2 here, so the exit code alone does not tell
    // them apart.
    EXPECT_EQ(game_core().exit_code, 2);
    expect_in_order({"Enter game loop mode", "log():started", "Called exit from script", "Exit",
                     "Exit from game", "Releasing game loop...", "Release resources..."});
}

// A restart whose new run cannot start (here its command line holds an
// argument longer than the system hands to a program) ends this run with 1
// and a log line, not as a plain quit.
TEST_F(GameStates, RestartThatCannotStartTheNewRunEndsWithAnError) {
    write_content(playable_main_lua() +
                  "\nfunction game_close_window() world:restartGame() end\n"
                  "function game_start() log('started') sendEvent('game_close_window') end\n");
    TimerCore plain_timers;
    ScopedInstance<TimerCore> installed_timers(&plain_timers);
    // 4 << 20 is 4194304 characters in one argument. The refusal to start such a program comes
    // back as E2BIG, the number at the end of the last expected log line.
    std::vector<std::string> arguments = {"game", std::string(size_t(4) << 20, 'x')};
    std::vector<char*> argv = {arguments[0].data(), arguments[1].data(), nullptr};
    EXPECT_EQ(run_game(2, argv.data()), 1);

    EXPECT_EQ(game_core().exit_code, 2);
    // The failure is logged after "Exit from game.", so the new run is tried only once this one
    // has released its resources.
    expect_in_order({"Called restart from script", "Exit", "Releasing game loop...", "Release resources...",
                     "Exit from game.", "Can't restart the game: error " + std::to_string(E2BIG)});
}
