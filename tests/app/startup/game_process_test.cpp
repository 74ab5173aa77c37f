// The built `game` executable, run as its own process from a copy placed in
// a temporary content folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/instance_lock.h"
#include "support/game_content.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace game_process_test {

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

constexpr int kPatienceMs = 20000;

// False once the process is gone or has ended (a zombie waits for its parent).
bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class GameProcess : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fs::create_directories(os_path("game"));
        fs::copy_file(GAME_PATH, os_path("game/game"));
    }

    void write_content() {
        std::string error;
        ASSERT_TRUE(write_game_content(os_path("game"), playable_main_lua(), error)) << error;
    }

    std::string game() const { return os_path("game/game"); }
    std::string log_path() const { return os_path("data/Bellcrane/Game/log/game.log"); }

    bool log_contains(const std::string& text) const {
        for (const std::string& entry : read_log_texts(log_path()))
            if (entry == text) return true;
        return false;
    }

    // The first entry that begins with the text; "" when none does.
    std::string log_entry_starting(const std::string& text) const {
        for (const std::string& entry : read_log_texts(log_path()))
            if (entry.rfind(text, 0) == 0) return entry;
        return std::string();
    }

    // Starts the game, waits for its loop and ends it as a signal would.
    void expect_game_runs() {
        RunningProgram running(game(), {});
        ASSERT_TRUE(running.started());
        EXPECT_TRUE(wait_for_loop()) << running.result().err;
        running.send_signal(SIGTERM);
        ASSERT_TRUE(running.wait(kPatienceMs));
        EXPECT_EQ(running.result().status, 0) << running.result().err;
    }

    // Waits until the game runs its loop.
    bool wait_for_loop() const {
        for (int waited = 0; waited < kPatienceMs; waited += 20) {
            if (log_contains("Enter game loop mode")) return true;
            platform::sleep_ms(20);
        }
        return false;
    }

    void expect_log_in_order(const Texts& expected) const {
        std::string missing;
        EXPECT_TRUE(contains_in_order(read_log_texts(log_path()), expected, missing))
            << "missing or out of order: " << missing;
    }

    // No display and no sound card in tests.
    ScopedEnvironment video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(GameProcess, SecondInstanceExitsWithTheMessageAndNoLog) {
    write_content();
    platform::InstanceLock first("kp7 game instance");
    ASSERT_TRUE(first.try_acquire());

    ProgramRun run = run_program(game(), {});

    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Other application instance already run"), std::string::npos) << run.err;
    EXPECT_FALSE(exists("data/Bellcrane"));
}

// Under a display the second start waits for its box to be closed; asked to
// end, it ends, and its box with it, as the first game does. SDL shows the box
// through "zenity" when it finds one: this one tells its process id and waits.
TEST_F(GameProcess, SecondInstanceWaitingForItsBoxEndsOnSigterm) {
    platform::InstanceLock first("kp7 game instance");
    ASSERT_TRUE(first.try_acquire());
    write_file("box/zenity", "#!/bin/sh\necho $$ > \"" + os_path("box.pid") + "\"\nexec sleep 30\n");
    fs::permissions(os_path("box/zenity"), fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ScopedEnvironment search("PATH", os_path("box") + ":" + (path ? path : "/usr/bin:/bin"));
    ScopedEnvironment driver("SDL_VIDEODRIVER");
    ScopedEnvironment display("DISPLAY", ":7391");
    ScopedEnvironment wayland("WAYLAND_DISPLAY");

    RunningProgram running(game(), {});
    ASSERT_TRUE(running.started());
    int box = 0;
    for (int waited = 0; waited < kPatienceMs && box <= 0; waited += 20) {
        platform::sleep_ms(20);
        if (exists("box.pid")) box = std::atoi(read_file("box.pid").c_str());
    }
    ASSERT_GT(box, 0) << "the box did not show";
    running.send_signal(SIGTERM);

    ASSERT_TRUE(running.wait(kPatienceMs));
    const ProgramRun run = running.result();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Other application instance already run"), std::string::npos) << run.err;
    bool box_ended = false;
    for (int waited = 0; waited < kPatienceMs && !box_ended; waited += 20) {
        box_ended = !process_runs(box);
        if (!box_ended) platform::sleep_ms(20);
    }
    EXPECT_TRUE(box_ended);
    if (!box_ended) kill(box, SIGKILL);
}

// Only another running instance refuses the start: a lock that cannot be
// taken for any other reason is a warning.
TEST_F(GameProcess, LockThatCannotBeTakenStartsTheGameWithAWarning) {
    struct Case {
        const char* what;
        std::string runtime_folder;
        std::string blocked_lock;  // a folder where the lock file belongs: no one opens it
    };
    const Case cases[] = {
        {"runtime folder missing", os_path("no such folder"), ""},
        {"lock file not ours", os_path("run"), "run/kp7_game_instance.lock"},
    };
    write_content();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(os_path("data"));
        if (!c.blocked_lock.empty()) fs::create_directories(os_path(c.blocked_lock));
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime_folder);

        expect_game_runs();

        EXPECT_NE(log_entry_starting("Can't take the single-instance lock ["), "");
        EXPECT_FALSE(log_contains("Other application instance already run"));
    }
}

TEST_F(GameProcess, BuildStampIsTheTimeTheExecutableWasLinked) {
    write_content();
    expect_game_runs();

    const std::string entry = log_entry_starting("Build from: [");
    ASSERT_FALSE(entry.empty());
    std::tm stamp{};
    const char* end = strptime(entry.c_str(), "Build from: [%a %b %e %H:%M:%S %Y]", &stamp);
    ASSERT_NE(end, nullptr) << entry;
    EXPECT_EQ(*end, '\0') << entry;
    stamp.tm_isdst = -1;
    struct stat linked {};
    ASSERT_EQ(stat(GAME_PATH, &linked), 0);
    struct stat library {};
    ASSERT_EQ(stat(APP_LIBRARY_PATH, &library), 0);
    // The stamp is taken by the link: after the libraries it links were
    // written, before the program is. How long a loaded machine takes
    // between the two does not matter.
    const std::time_t stamped = std::mktime(&stamp);
    EXPECT_GE(std::difftime(linked.st_mtime, stamped), 0.0) << entry;
    EXPECT_GE(std::difftime(stamped, library.st_mtime), -1.0) << entry;
}

TEST_F(GameProcess, WithoutRulesFileExitsWithOne) {
    ProgramRun run = run_program(game(), {});

    EXPECT_EQ(run.status, 1);
    expect_log_in_order({"Can't initialize game file resources database", "Can't initialize system resources",
                         "Release resources...", "Exit from game."});
}

TEST_F(GameProcess, TerminationSignalsEndTheGameCleanly) {
    write_content();
    for (int signal_number : {SIGTERM, SIGINT}) {
        fs::remove_all(os_path("data"));
        RunningProgram running(game(), {});
        ASSERT_TRUE(running.started());
        ASSERT_TRUE(wait_for_loop()) << signal_number;

        running.send_signal(signal_number);

        ASSERT_TRUE(running.wait(kPatienceMs)) << signal_number;
        EXPECT_EQ(running.result().status, 0) << signal_number;
        expect_log_in_order({"Enter game loop mode", "Called exit from task manager (Ctrl+Alt+Del)", "Exit",
                             "Exit from game", "Releasing game loop...", "Release resources...",
                             "Exit from game."});
    }
}

TEST_F(GameProcess, RelaunchSwitchSkipsTheInstanceCheck) {
    write_content();
    platform::InstanceLock first("kp7 game instance");
    ASSERT_TRUE(first.try_acquire());

    RunningProgram running(game(), {"\\rt"});
    ASSERT_TRUE(running.started());

    EXPECT_TRUE(wait_for_loop());
    running.send_signal(SIGTERM);
    ASSERT_TRUE(running.wait(kPatienceMs));
    EXPECT_EQ(running.result().status, 0);
}

}  // namespace

}  // namespace game_process_test
