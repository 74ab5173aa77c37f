// The guards around the game's phases and the fatal report a fault inside
// them writes: the phase each call runs under, a child program whose frame
// faults in the real main loop, and the built `game` sent a fault while it runs.

#include "app/startup/phase_guards.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "app/startup/game_states.h"
#include "core/foundation/logger.h"
#include "core/foundation/scoped_instance.h"
#include "platform/system/clock.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/startup_doubles.h"
#include "support/temp_folder.h"
#include "support/text_shape.h"

namespace phase_guards_test {

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const std::string kSeparator(82, '-');
constexpr int kPatienceMs = 20000;

// The lines of a log file without the time stamp in front: " SysError | text".
Lines read_log_lines(const std::string& os_path) {
    std::ifstream in(os_path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const size_t kStampLength = 20;  // "YYYY-MM-DD hh-mm-ss "
    Lines lines;
    std::string line;
    while (std::getline(bytes, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (digits_as_hash(line.substr(0, kStampLength)) == "#-#-# #-#-# ") line.erase(0, kStampLength);
        lines.push_back(line);
    }
    return lines;
}

size_t count_lines(const Lines& lines, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : lines) count += line == text;
    return count;
}

size_t count_containing(const Lines& lines, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.find(text) != std::string::npos;
    return count;
}

// Where the separator line is; lines.size() without one.
size_t separator_at(const Lines& lines) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == kSeparator) return i;
    return lines.size();
}

const std::string kMemoryLineShape =
    " Memory Load: #% Total Physical Memory: # mb Physical Memory Available: # mb "
    "Total Virtual Memory: # mb Virtual Memory Available: # mb";

// The text after the prefix, or "(no prefix)" when the line does not start with it.
std::string after(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "(no prefix)";
}

// True for a time in the ctime text form ("Wed Jun  5 21:49:08 1993") followed by "]".
bool is_ctime_text(const std::string& text) {
    std::tm time{};
    const char* end = strptime(text.c_str(), "%a %b %e %H:%M:%S %Y", &time);
    return end && std::string(end) == "]";
}

// ---------------------------------------------------------------------------
// The phase each guarded call runs under, read from the lines it logs: the
// debugger output goes through a stream that notes the innermost phase.

struct WrittenLine {
    std::string text;
    std::string phase;
};
std::vector<WrittenLine> g_written;

ssize_t note_phase(void*, const char* data, size_t size) {
    const platform::FaultGuard* guard = platform::FaultGuard::innermost();
    g_written.push_back({std::string(data, size), guard ? guard->phase() : ""});
    return static_cast<ssize_t>(size);
}

class PhaseGuards : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        g_written.clear();
        cookie_io_functions_t functions{};
        functions.write = note_phase;
        noting_ = fopencookie(nullptr, "w", functions);
        ASSERT_NE(noting_, nullptr);
        setvbuf(noting_, nullptr, _IONBF, 0);
        saved_stderr_ = stderr;
        stderr = noting_;
        Logger::instance()->set_enabled(true);
    }

    void TearDown() override {
        stderr = saved_stderr_;
        if (noting_) fclose(noting_);
        EngineGlobalsTest::TearDown();
    }

    // The phase the first line containing the text was written under.
    static std::string phase_of(const std::string& text) {
        for (const WrittenLine& line : g_written)
            if (line.text.find(text) != std::string::npos) return line.phase;
        return "(not written)";
    }

    FILE* noting_ = nullptr;
    FILE* saved_stderr_ = nullptr;
};

class LoggingLoop : public MainLoop {
public:
    bool begin() override { return true; }
    void idle() override { clock_ms += 20; }
    void update_frame() override {
        log_system("a frame runs");
        game_core().exit_code = 0;
    }
    void release_render_objects() override {}

    static inline uint32_t clock_ms = 1000;
};

TEST_F(PhaseGuards, EachPhaseRunsUnderItsNamedGuard) {
    FixedExecutablePath executable;
    executable.path = engine_path("game/game");
    ScopedInstance<ExecutablePathSource> installed_executable(&executable);
    CountedFrameClock clock(LoggingLoop::clock_ms);
    ScopedInstance<FrameClock> installed_clock(&clock);
    struct Case {
        const char* name;
        void (*call)();
        const char* phase;
    };
    const Case cases[] = {
        {"system", [] { init_system_guarded(); }, "Exception at game system initialize"},
        {"engine", [] { init_engine_guarded(); }, "Exception at game initialize"},
        {"state", [] { process_game_state_guarded(GameCore::kStateRelease); },
         "Exception at game state processing"},
        {"release", [] { release_game_guarded(); }, "Exception at game release"},
        {"frame",
         [] {
             LoggingLoop loop;
             run_main_loop(loop);
         },
         "Exception at main loop"},
    };
    for (const Case& c : cases) {
        g_written.clear();
        c.call();
        // The first line the call writes.
        ASSERT_FALSE(g_written.empty()) << c.name;
        EXPECT_EQ(g_written.front().phase, c.phase) << c.name << ": " << g_written.front().text;
        if (std::string(c.name) == "state") {
            // The release it runs has its own guard inside.
            EXPECT_EQ(phase_of("Release resources..."), "Exception at game release");
        }
        EXPECT_EQ(platform::FaultGuard::innermost(), nullptr) << c.name;
    }
}

// ---------------------------------------------------------------------------
// A child program with the guards installed, whose frame faults.

class FaultingChild : public TempFolderTest {
protected:
    ProgramRun run_child(const std::string& scenario) {
        return run_program(FAULT_CHILD_PATH, {folder(), scenario});
    }
    Lines log_lines() const { return read_log_lines(os_path("Bellcrane/Game/log/fault_child.log")); }

    ScopedEnvironment video_{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio_{"SDL_AUDIODRIVER", "dummy"};
    // Under the address sanitizer, too, a fault passed on meets the system's
    // default handling rather than the sanitizer's.
    ScopedEnvironment sanitizer_{"ASAN_OPTIONS", sanitizer_options()};

    static std::string sanitizer_options() {
        const char* options = std::getenv("ASAN_OPTIONS");
        return std::string(options ? options : "") + ":handle_segv=0";
    }
};

TEST_F(FaultingChild, FaultInTheFrameWritesOneReportAndEndsTheProcess) {
    ProgramRun run = run_child("frame");

    EXPECT_EQ(run.signal, SIGSEGV) << run.err;
    const Lines lines = log_lines();
    EXPECT_EQ(count_lines(lines, kSeparator), 1u);
    EXPECT_EQ(count_containing(lines, "Fatal exception:"), 1u);
    EXPECT_EQ(count_containing(lines, "ended without a fault"), 0u);

    const size_t at = separator_at(lines);
    ASSERT_GE(at, 3u);
    ASSERT_LT(at + 8, lines.size());
    // Three line feeds lead the separator: the entry's own line, then two empty ones.
    EXPECT_EQ(lines[at - 3], " Info     | ");
    EXPECT_EQ(lines[at - 2], "");
    EXPECT_EQ(lines[at - 1], "");
    EXPECT_EQ(lines[at + 1], " SysError | Exception at main loop");
    EXPECT_EQ(lines[at + 2], " SysError | Executable: [" + engine_path("fault_child") + "]");
    // The child's own link time.
    EXPECT_TRUE(is_ctime_text(after(lines[at + 3], " SysError | Build from: ["))) << lines[at + 3];
    EXPECT_EQ(lines[at + 4], " Info     | Global status: ");
    EXPECT_EQ(digits_as_hash(lines[at + 5]), kMemoryLineShape);
    EXPECT_TRUE(is_lower_hex(after(lines[at + 6], " SysError | Fatal exception: [Access violation] at ")))
        << lines[at + 6];
    // The call stack starts at the faulting function and goes out through the loop.
    EXPECT_NE(after(lines[at + 7], " Info     |  0# ").find("fault_in_frame() at "), std::string::npos)
        << lines[at + 7];
    bool through_loop = false;
    for (size_t i = at + 8; i < lines.size(); ++i)
        through_loop = through_loop || lines[i].find("# run_main_loop(MainLoop&)") != std::string::npos;
    EXPECT_TRUE(through_loop);
    // Each stack line reaches the debugger output as it is, too.
    EXPECT_NE(run.err.find("\n 0# (anonymous namespace)::fault_in_frame() at "), std::string::npos)
        << run.err;
}

TEST_F(FaultingChild, FaultInsideTheReportIsPassedOn) {
    ProgramRun run = run_child("report");

    EXPECT_EQ(run.signal, SIGSEGV) << run.err;
    const Lines lines = log_lines();
    EXPECT_EQ(count_lines(lines, kSeparator), 1u);
    EXPECT_EQ(count_lines(lines, " SysError | Exception at main loop"), 1u);
    EXPECT_EQ(count_containing(lines, "Executable:"), 0u);
    EXPECT_EQ(count_containing(lines, "Fatal exception:"), 0u);
}

// ---------------------------------------------------------------------------
// The built game, sent a fault while its loop runs.

class RunningGame : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fs::create_directories(os_path("game"));
        fs::copy_file(GAME_PATH, os_path("game/game"));
        std::string error;
        ASSERT_TRUE(write_game_content(os_path("game"), playable_main_lua(), error)) << error;
    }

    Lines log_lines() const { return read_log_lines(os_path("data/Bellcrane/Game/log/game.log")); }

    bool wait_for_loop() const {
        for (int waited = 0; waited < kPatienceMs; waited += 20) {
            if (count_containing(log_lines(), "| Enter game loop mode") > 0) return true;
            platform::sleep_ms(20);
        }
        return false;
    }

    ScopedEnvironment video_{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment audio_{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(RunningGame, FaultInTheLoopWritesOneReportAndEndsTheGame) {
    RunningProgram running(os_path("game/game"), {});
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(wait_for_loop());

    running.send_signal_to_main_thread(SIGSEGV);

    ASSERT_TRUE(running.wait(kPatienceMs));
    EXPECT_EQ(running.result().signal, SIGSEGV);
    const Lines lines = log_lines();
    EXPECT_EQ(count_lines(lines, kSeparator), 1u);
    EXPECT_EQ(count_containing(lines, "Fatal exception: [Access violation] at "), 1u);
    EXPECT_EQ(count_containing(lines, "Release resources..."), 0u);
    const size_t at = separator_at(lines);
    ASSERT_LT(at + 2, lines.size());
    // Between frames the loop waits for messages, inside the outer guard only.
    EXPECT_TRUE(lines[at + 1] == " SysError | Exception at game loop" ||
                lines[at + 1] == " SysError | Exception at main loop")
        << lines[at + 1];
    EXPECT_EQ(lines[at + 2], " SysError | Executable: [" + engine_path("game/game") + "]");
}

}  // namespace

}  // namespace phase_guards_test
