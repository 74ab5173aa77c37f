#include "platform/system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system/environment.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

namespace {

bool is_safe_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

std::string instance_lock_file_name(const std::string& name) {
    std::string file = name.empty() ? std::string("_") : name;
    for (char& c : file) {
        if (!is_safe_name_byte(c)) c = '_';
    }
    return file + ".lock";
}

InstanceLock::InstanceLock(const std::string& name) : name_(name) {}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::try_acquire() {
    if (fd_ >= 0) return true;
    held_elsewhere_ = false;
    std::string file = instance_lock_file_name(name_);
    // Every user shares the temporary folder: the user id keeps their locks apart.
    if (!runtime_folder_is_private()) file.insert(file.rfind(".lock"), "." + std::to_string(::getuid()));
    path_ = runtime_folder() + "\\" + file;
    // Close-on-exec: a relaunched image must not inherit the lock it is about to take.
    int fd = ::open(to_os_path(path_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return record_last_error(errno);
    // flock belongs to the open file, so a second object in this process is
    // refused just like another process.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        held_elsewhere_ = error == EWOULDBLOCK;
        return record_last_error(error);
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
