/*
 * Tests the lock that keeps a second instance of a game out: how its file name is formed, who is
 * refused while it is held, and when it becomes free. Contention is tried between two objects in
 * one process and between processes, the latter through a helper that forks and turns the child's
 * result into a number. The lock file normally lies in the test's run folder; some tests move it
 * by changing XDG_RUNTIME_DIR or TMPDIR. last_error() separates a lock held elsewhere from a file
 * that could not be opened.
 */
#include "platform/system/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/system/error.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace {

// Runs the function in a child process; its result is the child's exit status.
int in_child(const std::function<bool()>& body) {
    // _exit skips the atexit handlers and stdio buffers copied from the parent. A true body gives
    // 0 and a false one 1; -1 stands apart for a failed fork or wait and for a child killed by a
    // signal.
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

const char kName[] = "kp7 game instance";

}  // namespace

class PlatformInstanceLock : public TempFolderTest {};

TEST(PlatformInstanceLockName, UnsafeBytesBecomeUnderscores) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Bytes are replaced one by one, so a two-byte UTF-8 letter gives two underscores. Dots are
    // kept: ".." plus ".lock" has three. An empty name still gets one underscore before the
    // extension.
    const Case cases[] = {
        {"kp7 game instance", "kp7_game_instance.lock"},
        {"ok-name_1.2", "ok-name_1.2.lock"},
        {"a/b\\c:d*", "a_b_c_d_.lock"},
        {"..", "...lock"},
        {"\xD0\xB8", "__.lock"},
        {"", "_.lock"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::instance_lock_file_name(c.name), c.file) << c.name;
}

TEST_F(PlatformInstanceLock, SecondHolderIsRefusedUntilRelease) {
    platform::InstanceLock first(kName);
    platform::InstanceLock second(kName);
    ASSERT_TRUE(first.try_acquire()) << platform::last_error();
    EXPECT_TRUE(first.try_acquire());  // already held
    EXPECT_EQ(first.path(), engine_path("run") + "\\kp7_game_instance.lock");
    EXPECT_TRUE(exists("run/kp7_game_instance.lock"));

    // Both objects live in this process, so the lock belongs to the object and not to the process.
    EXPECT_FALSE(second.try_acquire());
    EXPECT_EQ(platform::last_error(), EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.held_elsewhere());

    // Another name means another file, so the lock still held by first does not matter.
    platform::InstanceLock other_name("another game");
    EXPECT_TRUE(other_name.try_acquire());

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(second.try_acquire());
}

TEST_F(PlatformInstanceLock, AnotherProcessIsRefusedWhileHeld) {
    auto child_acquires = [] { return platform::InstanceLock(kName).try_acquire(); };
    {
        platform::InstanceLock lock(kName);
        ASSERT_TRUE(lock.try_acquire());
        // The child makes a lock object of its own instead of using the copy it got from the fork.
        // Expecting exactly 1 keeps a crashed child, -1, from passing as a refusal.
        EXPECT_EQ(in_child(child_acquires), 1);
    }
    EXPECT_EQ(in_child(child_acquires), 0);  // the destructor released it
}

TEST_F(PlatformInstanceLock, LockEndsWithTheProcessThatHeldIt) {
    int status = in_child([] {
        // Static, so returning from the body does not destroy it; _exit then skips static
        // destructors too, which leaves only the end of the process to free the lock.
        static platform::InstanceLock lock(kName);
        return lock.try_acquire();  // never released: the process just ends
    });
    ASSERT_EQ(status, 0);
    platform::InstanceLock lock(kName);
    EXPECT_TRUE(lock.try_acquire());
}

TEST_F(PlatformInstanceLock, FileThatCannotBeOpenedIsAnErrorNotAnotherInstance) {
    struct Case {
        const char* what;
        std::string runtime_folder;
        int error;
    };
    // A folder in the lock file's place: no one, root included, opens it for writing.
    std::filesystem::create_directories(os_path("run/kp7_game_instance.lock"));
    const Case cases[] = {
        {"missing runtime folder", os_path("no such folder"), ENOENT},
        {"lock file that is not ours", os_path("run"), EISDIR},
    };
    for (const Case& c : cases) {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime_folder);
        platform::InstanceLock lock(kName);
        // A failure to open must not look like a running game, so held_elsewhere() stays false and
        // the error is the system's own.
        EXPECT_FALSE(lock.try_acquire()) << c.what;
        EXPECT_EQ(platform::last_error(), c.error) << c.what;
        EXPECT_FALSE(lock.held_elsewhere()) << c.what;
    }
}

// The shared temporary folder serves every user: each gets a lock of their own.
TEST_F(PlatformInstanceLock, FallbackLockInTheSharedFolderCarriesTheUserId) {
    ScopedEnvironment no_runtime("XDG_RUNTIME_DIR");
    ScopedEnvironment temporary("TMPDIR", os_path("tmp"));
    std::filesystem::create_directories(os_path("tmp"));
    // Whoever ran first left the bare name behind, not openable by others.
    std::filesystem::create_directories(os_path("tmp/kp7_game_instance.lock"));

    // The bare name is now a folder, so only a name with the user id can be opened: for user 1000,
    // kp7_game_instance.1000.lock.
    platform::InstanceLock lock(kName);
    ASSERT_TRUE(lock.try_acquire()) << platform::last_error();
    EXPECT_EQ(lock.path(), engine_path("tmp") + "\\kp7_game_instance." + std::to_string(getuid()) + ".lock");
}
