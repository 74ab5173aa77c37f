// The demo started on user settings a player may bring: none yet (a first
// start), an adapter this machine lacks, a gamma that is no number.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace demo_user_settings_test {

const char* const kAdapterWarning = "Video adapter [7] not found: the first adapter [0] is used";
const char* const kGammaWarning = "INI variable [gamma] = abc is not a number: 0 is kept";

struct Case {
    const char* name;
    const char* setup;  // "setup.ini", or null for a first start
    std::vector<std::string> warnings;
};

class DemoUserSettings : public DemoInProcessTest, public testing::WithParamInterface<Case> {
protected:
    // The texts of the entries of the severity or a graver one.
    static std::vector<std::string> logged_at(LogSeverity severity) {
        std::vector<std::string> found;
        const Logger& logger = *Logger::instance();
        for (int32_t i = 0; i < logger.entry_count(); ++i) {
            const LogEntry& entry = logger.entry(i);
            if (entry.severity <= severity) found.emplace_back(entry.text ? entry.text : "");
        }
        return found;
    }
};

TEST_P(DemoUserSettings, GameRunsWithAWarningForEachUnusableSettingAndItsDefault) {
    const Case& c = GetParam();
    const std::string content = pack("");
    ASSERT_FALSE(HasFailure());
    for (const char* file : {"console.ini", "sf_surface.ini"})
        std::filesystem::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + file, content + "/" + file);
    if (c.setup) {
        std::filesystem::create_directories(os_path("data/Bellcrane/Demo"));
        write_file("data/Bellcrane/Demo/setup.ini", c.setup);
    }
    {
        DemoRoom room(content);
        ASSERT_TRUE(room.start());
        // The game runs: its posted first step loads the room.
        EXPECT_TRUE(room.frames_until_logged("Entered scene [demo_room]", 500));
        EXPECT_EQ(RenderDevice::instance()->current_mode().gamma, 0.0f);
    }

    EXPECT_EQ(logged_at(kSeverityError), std::vector<std::string>());
    // The start reads "setup.ini" twice (for the device, then for the options): a warning may come twice.
    std::vector<std::string> warnings;
    for (const std::string& text : logged_at(kSeverityWarning)) {
        if ((text == kAdapterWarning || text == kGammaWarning) &&
            std::find(warnings.begin(), warnings.end(), text) == warnings.end())
            warnings.push_back(text);
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(DemoRoom::log_count_containing("No user settings at [") > 0, c.setup == nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, DemoUserSettings,
    testing::Values(Case{"FirstStart", nullptr, {}},
                    Case{"MissingAdapter", "[video]\nadapter = 7\n", {kAdapterWarning}},
                    Case{"GammaNoNumber", "[video]\ngamma = abc\n", {kGammaWarning}},
                    Case{"Both", "[video]\nadapter = 7\ngamma = abc\n", {kGammaWarning, kAdapterWarning}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace demo_user_settings_test
