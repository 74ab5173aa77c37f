#pragma once

#include <string>

namespace platform {

// The file name a lock of the given name lives in: every byte other than a
// letter, a digit, ".", "_" or "-" becomes "_", and ".lock" is appended, so
// "kp7 game instance" becomes "kp7_game_instance.lock".
std::string instance_lock_file_name(const std::string& name);

// Marks one running instance: an exclusive lock on a file in runtime_folder()
// named after the lock's name. Without a runtime folder of the user's own
// ($XDG_RUNTIME_DIR) the folder is the shared temporary one, and the file name
// carries the user id before ".lock", so users never share a lock file. The
// system drops the lock when the process
// ends, however it ends, so a crashed instance never blocks the next one; the
// file itself stays behind on purpose (removing it would let two processes
// lock two different files of the same name).
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock (also when it already did).
    // False when another holder has it (held_elsewhere(); last_error() is
    // EWOULDBLOCK) or the file cannot be opened (last_error() says why).
    bool try_acquire();
    void release();
    bool held() const { return fd_ >= 0; }
    // True after a try_acquire that another holder refused; false after any
    // other failure.
    bool held_elsewhere() const { return held_elsewhere_; }

    // Engine path of the lock file, known after the first try_acquire.
    const std::string& path() const { return path_; }

private:
    std::string name_;
    std::string path_;
    int fd_ = -1;
    bool held_elsewhere_ = false;
};

}  // namespace platform
