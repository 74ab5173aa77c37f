/*
 * Checks that script registrations run by numbered step, not in the order they were added. The
 * functions under test append a label to g_ran, which the tests compare after a run. The registry
 * is shared by the whole process, so the fixture clears it before and after each test. A null
 * state will do, since these functions ignore it.
 */
#include "core/script/script_api_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

std::vector<std::string> g_ran;

// Each N makes a separate function, so a plain function pointer can carry its own label.
template <int N>
void registration(lua_State* /*state*/) {
    g_ran.push_back(std::to_string(N));
}

// Adds another registration while the steps run.
void adds_to_a_later_step(lua_State* /*state*/) {
    g_ran.push_back("adder");
    // This step comes after kApiWorld, where the adder runs, so the same pass still reaches it.
    add_script_api_registration(kApiSteamManager, &registration<99>);
}

class ScriptApiRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_script_api_registrations();
        g_ran.clear();
    }
    void TearDown() override { clear_script_api_registrations(); }

    LogCapture log;
};

}  // namespace

TEST_F(ScriptApiRegistryTest, StepsRunInTheirFixedOrderWhateverTheOrderAdded) {
    add_script_api_registration(kApiSteamManager, &registration<26>);
    add_script_api_registration(kApiGame, &registration<8>);
    add_script_api_registration(kApiWorld, &registration<1>);
    // Within one step the order of adding counts: 80 follows 8, and both run before 24.
    add_script_api_registration(kApiGame, &registration<80>);
    add_script_api_registration(kApiInputCore, &registration<24>);

    run_script_api_registrations(nullptr);

    EXPECT_EQ(g_ran, (std::vector<std::string>{"1", "8", "80", "24", "26"}));
}

TEST_F(ScriptApiRegistryTest, RegistrationAddedWhileRunningRunsInItsStep) {
    add_script_api_registration(kApiWorld, &adds_to_a_later_step);

    run_script_api_registrations(nullptr);

    EXPECT_EQ(g_ran, (std::vector<std::string>{"adder", "99"}));
}

TEST_F(ScriptApiRegistryTest, StepOutsideTheTableIsRefused) {
    EXPECT_FALSE(add_script_api_registration(0, &registration<0>));
    // Steps go from 1 to kScriptApiStepCount, which is 26, so 0 and 27 lie just outside.
    EXPECT_FALSE(add_script_api_registration(kScriptApiStepCount + 1, &registration<27>));
    EXPECT_FALSE(add_script_api_registration(kApiColor, nullptr));

    run_script_api_registrations(nullptr);

    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        (std::vector<std::string>{"Script API registration refused: no step 0 in the registration order",
                                  "Script API registration refused: no step 27 in the registration order",
                                  "Script API registration refused: step 17 (Color) without a function"}));
}
