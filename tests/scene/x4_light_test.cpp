#include "core/scene/x4_light.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using Texts = std::vector<std::string>;

TEST(X4Light, InUseWhilePushedOrAllocatedEachReasonLogged) {
    const struct {
        uint32_t light_flags;
        bool in_use;
        Texts lines;
    } cases[] = {
        {0, false, {}},
        {X4Light::kPushed, true, {"Can't right delete light [lamp]: pop from lights stack first"}},
        {X4Light::kAllocated, true, {"Can't right delete light [lamp]: deallocate first"}},
        {X4Light::kPushed | X4Light::kAllocated,
         true,
         {"Can't right delete light [lamp]: deallocate first",
          "Can't right delete light [lamp]: pop from lights stack first"}},
    };
    for (const auto& c : cases) {
        X4Light light("lamp");
        light.flags = c.light_flags;
        LogCapture lines;

        EXPECT_EQ(light.report_still_in_use(), c.in_use) << c.light_flags;
        EXPECT_EQ(lines.texts(), c.lines) << c.light_flags;
    }
}

}  // namespace
