#include "platform/system/process.h"

#include <gtest/gtest.h>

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
