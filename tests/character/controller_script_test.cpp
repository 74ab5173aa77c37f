/*
 * Lua expressions run against the scripts' "Controller" class, and the tests compare the text they
 * return, the operations they cause and the log lines they leave. `expose` has to come before an
 * expression that uses "c"; `eval` then runs the expression and hands its result back through a
 * global. A RecordingController notes its operations as text, while the speed test uses a real
 * character controller so that the stored values can be read afterwards.
 */
#include <gtest/gtest.h>

#include <luabind/luabind.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/character/character.h"
#include "core/character/controller_ref.h"
#include "core/character/model_controller.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "support/script_content.h"
#include "support/stub_model_controller.h"

namespace {

using Texts = std::vector<std::string>;

// The script engine with "Controller" registered; `expose` makes a
// controller the model's and hands it to the scripts as the global "c".
class ControllerLua : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_controller_script_registration();
        // A fatal failure in SetUp makes gtest skip the test body, so nothing runs against an
        // engine that did not start.
        ASSERT_TRUE(start(""));
    }
    // The controllers belong to the tests, not to the model.
    void TearDown() override {
        // The controller was a local of the test body and is already destroyed here, so the
        // pointer is dropped before the base teardown and before hero itself goes.
        hero.controller = nullptr;
        ScriptContentTest::TearDown();
    }

    void expose(ModelController& controller) {
        hero.controller = &controller;
        // The reference is built from the model, not from the controller, so hero.controller is
        // set first.
        luabind::globals(engine().state())["c"] = ControllerRef(hero);
    }

    // tostring makes each kind of result comparable as text: a boolean becomes "true" or "false",
    // a missing result "nil". A script that fails gives "<error>", which no case expects.
    std::string eval(const std::string& expression) {
        // The parentheses make a call without results one nil.
        if (!run("result__ = tostring((" + expression + "))")) return "<error>";
        return global("result__");
    }

    // Members are destroyed in reverse order, so hero goes first, while the clock and the
    // repository it may rely on still exist.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    BareNamedModel hero{"hero"};
};

TEST_F(ControllerLua, MethodsReachTheControllersOperations) {
    RecordingController controller(hero);
    controller.state = "crouch";
    controller.crouch = true;
    expose(controller);
    struct Case {
        const char* call;
        const char* result;
        Texts calls;
    };
    // Each row pairs a call with the text it returns and the operations it must record. Booleans
    // are recorded as 1 and 0, and the is... queries record nothing; isCrouch answers true because
    // controller.crouch was set above.
    const Case cases[] = {
        {"c:classof()", "Controller", {}},
        // Scripts always walk to the waypoint itself and start a trajectory at its beginning.
        {"c:go2waypoint('wp1')", "true", {"go_to_waypoint wp1 plain"}},
        {"c:go2trajectory('path')", "true", {"go_trajectory path start"}},
        {"c:follow2model('kate', 1.5, 4)", "true", {"follow_model kate 1.5 4"}},
        {"c:stay()", "true", {"stay"}},
        {"c:setEvent('onMoveDone', 'done')", "true", {"set_event onMoveDone done"}},
        {"c:getState('Stance')", "crouch", {"get_state Stance"}},
        {"c:setLimits(1, 2, 3)", "nil", {"set_limits 1 2 3"}},
        {"c:enableSelectionMode()", "nil", {"set_selection_mode 1"}},
        {"c:disableSelectionMode()", "nil", {"set_selection_mode 0"}},
        {"c:setCrouch(true)", "nil", {"set_crouch 1"}},
        {"c:setItem(false)", "nil", {"set_item 0"}},
        {"c:setRun(true)", "nil", {"set_run 1"}},
        {"c:flipCrouch()", "nil", {"flip_crouch"}},
        {"c:flipItem()", "nil", {"flip_item"}},
        {"c:flipRun()", "nil", {"flip_run"}},
        {"c:isCrouch()", "true", {}},
        {"c:isItem()", "false", {}},
        {"c:isRun()", "false", {}},
    };
    for (const Case& c : cases) {
        // Without this, the operations of earlier rows would still be in the list and the
        // comparison below would fail from the second recorded call on.
        controller.calls.clear();
        EXPECT_EQ(eval(c.call), c.result) << c.call;
        EXPECT_EQ(controller.calls, c.calls) << c.call;
    }

    // A refusal reaches the script as false.
    controller.answer = false;
    EXPECT_EQ(eval("c:go2waypoint('far')"), "false");
    EXPECT_EQ(eval("c:follow2model('nobody', 1, 2)"), "false");
}

TEST_F(ControllerLua, CharacterSpeedIsStoredForTheEightEntriesOnly) {
    std::unique_ptr<ModelController> made(create_model_controller(ModelController::kTypeCharacter, hero));
    ASSERT_NE(made, nullptr);
    Character& character = *made->character();
    expose(*made);
    const float before[Character::kSpeedCount] = {2.5f, 0.4f, 2.5f, 0.4f, 5.0f, 0.8f, 5.0f, 0.8f};
    struct Case {
        int32_t index;
        const char* result;
        std::string error;
    };
    // Indices 0 and 7 are the two ends of the table; 8 and -1 are the first values outside it on
    // either side.
    const Case cases[] = {
        {7, "true", ""},
        {0, "true", ""},
        {8, "false", "Invalid controller speed target type 8"},
        {-1, "false", "Invalid controller speed target type -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        log.logger().clear();

        EXPECT_EQ(eval("c:setCharacterSpeed(" + std::to_string(c.index) + ", 3.25)"), c.result);

        const Texts texts = log.texts();
        if (c.error.empty()) {
            EXPECT_EQ(texts,
                      Texts{"Set character [hero] speed [" + std::to_string(c.index) + "] to [3.250000]"});
        } else {
            // The script position comes first, then the reason.
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_NE(texts[0].find("------"), std::string::npos);
            EXPECT_EQ(texts[1], c.error);
            // Two lines were logged but just the reason has error severity, so the script position
            // is written at another one.
            EXPECT_EQ(log.texts_with(kSeverityError), Texts{c.error});
        }
    }
    // Indices 1 to 6 must still hold their starting values, which shows that neither the accepted
    // nor the refused calls wrote to a neighbour.
    for (int32_t i = 1; i < Character::kSpeedCount - 1; ++i) EXPECT_EQ(character.speeds[i], before[i]) << i;
    EXPECT_EQ(character.speeds[0], 3.25f);
    EXPECT_EQ(character.speeds[7], 3.25f);
}

TEST_F(ControllerLua, SpeedOfAControllerOtherThanACharacterIsRefused) {
    // No boat controller exists: a controller reporting that kind has no table either.
    for (int32_t type :
         {ModelController::kTypeNone, ModelController::kTypeBoat, ModelController::kTypePosition}) {
        SCOPED_TRACE(type);
        RecordingController controller(hero);
        controller.type = type;
        expose(controller);
        log.logger().clear();

        // Index 0 is valid for a character, so the refusal can come from the controller's type
        // alone.
        EXPECT_EQ(eval("c:setCharacterSpeed(0, 1)"), "false");

        EXPECT_EQ(log.texts_with(kSeverityError), Texts{"Invalid controller type"});
        EXPECT_EQ(log.texts().size(), 2u);
    }
}

TEST_F(ControllerLua, ScriptsCannotMakeAController) {
    LogCapture quiet;
    // The class is known to Lua, yet calling it as a constructor must make the script fail.
    EXPECT_FALSE(run("made = Controller()"));
}

}  // namespace
