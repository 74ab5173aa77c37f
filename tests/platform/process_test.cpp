/*
 * Tests the argument list used to relaunch the program, and the wait on a child process that runs
 * in a group of its own. In both group tests the child sends a process id back through a pipe,
 * because what it stores in its own memory is not seen by the test. One wait is cut short by a
 * signal, the other ends when the child returns, and the result tells the two apart.
 */
#include "platform/system/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/paths.h"

TEST(PlatformProcess, RelaunchRunsThisExecutableWithEachArgumentWhole) {
    const std::vector<std::string> arguments = {"-window", "two words", "\\rt", "\"quoted\" $HOME;x", ""};
    std::vector<std::string> list = platform::relaunch_argument_list(arguments);
    ASSERT_EQ(list.size(), arguments.size() + 1);
    EXPECT_EQ(list[0], platform::to_os_path(platform::executable_path()));
    EXPECT_EQ(list[0].front(), '/');
    EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end()), arguments);
}

namespace {

// False once the process is gone or has ended (a zombie waits for its parent).
bool process_runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in parentheses and may hold a ')' itself, so the last one counts: in
    // "7 (a) b) S 1" the state S is two characters after it. Without a stat file the text is empty
    // and the answer is false.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool ends_soon(pid_t pid) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (!process_runs(pid)) return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

// The child starts a helper of its own, as a message box does, and the
// waiting process is asked to end.
TEST(PlatformProcess, AnEndSignalEndsTheChildsGroupAndTheWait) {
    // The wait must leave the handling of SIGTERM as it found it.
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const bool by_itself = platform::run_in_own_process_group([&channel]() {
        const pid_t helper = fork();
        if (helper == 0) {
            pause();
            _exit(0);
        }
        // Sent before the signal, which may end this child at once.
        if (write(channel[1], &helper, sizeof(helper)) != sizeof(helper)) return;
        kill(getppid(), SIGTERM);
        pause();
    });
    EXPECT_FALSE(by_itself);
    pid_t helper = -1;
    EXPECT_EQ(read(channel[0], &helper, sizeof(helper)), static_cast<ssize_t>(sizeof(helper)));
    close(channel[0]);
    close(channel[1]);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(ends_soon(helper));
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PlatformProcess, AChildThatEndsByItselfEndsTheWait) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    EXPECT_TRUE(platform::run_in_own_process_group([&channel]() {
        const pid_t group = getpgrp();
        if (write(channel[1], &group, sizeof(group)) != sizeof(group)) _exit(1);
    }));
    pid_t group = -1;
    EXPECT_EQ(read(channel[0], &group, sizeof(group)), static_cast<ssize_t>(sizeof(group)));
    close(channel[0]);
    close(channel[1]);
    EXPECT_NE(group, getpgrp());
}
