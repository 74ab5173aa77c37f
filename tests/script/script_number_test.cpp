/*
 * Runs a table of numbers through bound_script_number() against the range -5 to 5. Finite numbers
 * are taken and held to the nearer bound, while infinities and NaN are refused.
 */
#include "core/script/script_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/log_capture.h"

namespace {

constexpr ScriptNumberBound kSideBound{"side", -5.0, 5.0};

TEST(ScriptNumber, FiniteNumbersAreHeldInRangeAndOthersLeaveTheValue) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double given;
        bool taken;
        float expected;
        bool logged;
    } cases[] = {
        {3.5, true, 3.5f, false},  {5.0, true, 5.0f, false},    {-5.0, true, -5.0f, false},
        {6.0, true, 5.0f, true},   {-1e300, true, -5.0f, true}, {1e9, true, 5.0f, true},
        {kInf, false, 2.0f, true}, {-kInf, false, 2.0f, true},  {std::nan(""), false, 2.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        LogCapture log;
        // The start value lies inside the range without being a bound, so a refusal can be told
        // from a clamp: 1e9 gives 5, infinity leaves 2.
        float value = 2.0f;
        EXPECT_EQ(bound_script_number(kSideBound, "Box [lid]", c.given, value), c.taken);
        EXPECT_EQ(value, c.expected);
        const std::vector<std::string> errors = log.texts_with(kSeverityError);
        ASSERT_EQ(errors.size(), c.logged ? 1u : 0u);
        // The line says whose number it was.
        if (c.logged) {
            EXPECT_NE(errors[0].find("Box [lid]: side"), std::string::npos) << errors[0];
        }
    }
}

}  // namespace
