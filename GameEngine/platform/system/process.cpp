#include "platform/system/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/system/environment.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace platform {

std::vector<std::string> relaunch_argument_list(const std::vector<std::string>& arguments) {
    std::vector<std::string> list;
    list.reserve(arguments.size() + 1);
    list.push_back(to_os_path(executable_path()));
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

bool relaunch(const std::vector<std::string>& arguments) {
    std::vector<std::string> list = relaunch_argument_list(arguments);
    std::vector<char*> argv;
    argv.reserve(list.size() + 1);
    for (std::string& argument : list) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Buffered output would be lost with the old image.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return record_last_error(errno);
}

}  // namespace platform
