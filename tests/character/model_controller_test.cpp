#include "core/character/model_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "support/log_capture.h"
#include "support/scoped_instance.h"

namespace {

class PlacedModel : public Model {
public:
    explicit PlacedModel(Scene& owner) : Model("kate") {
        scene = &owner;
        world_matrix.position = {3, 1, -2};
    }
};

TEST(ModelControllerFactory, OnlyKindOneMakesACharacterFollowingTheModel) {
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed{&clocks};
    Scene scene("room");
    PlacedModel model(scene);

    for (int32_t kind : {0, 2, 3, -1}) EXPECT_EQ(create_model_controller(kind, model), nullptr) << kind;
    EXPECT_TRUE(log.texts().empty());

    std::unique_ptr<ModelController> made(create_model_controller(1, model));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_type(), 1);
    EXPECT_NE(made->character(), nullptr);
    EXPECT_EQ(made->model, &model);
    ASSERT_EQ(made->position_smoother.samples.count(), 2);
    for (const VectorSmoothSample& sample : made->position_smoother.samples) {
        EXPECT_EQ(sample.value.x, 3.0f);
        EXPECT_EQ(sample.value.z, -2.0f);
    }
}

// An animator in the state the test sets, recording the states it is sent to.
class StateAnimator : public CharacterAnimator {
public:
    void set_state(int32_t next) override {
        sent.push_back(next);
        current = next;
    }
    int32_t state() const override { return current; }

    int32_t current = 0;
    std::vector<int32_t> sent;
};

class AnimatedCharacter : public Character {
public:
    CharacterAnimator* animator() override { return with_animator ? &states : nullptr; }

    bool with_animator = true;
    StateAnimator states;
};

TEST(ModelControllerActions, ACharacterTakesAnActionOnlyWhileExecutingOne) {
    struct Case {
        const char* what;
        const char* action;
        bool with_animator;
        int32_t state;
        bool taken;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"executing", "open", true, CharacterAnimator::kStateExecuteAction, true, {}},
        {"names are lower-cased", "Take_Floor", true, CharacterAnimator::kStateExecuteAction, true, {}},
        {"done already", "open", true, CharacterAnimator::kStateDone, false, {}},
        {"walking", "open", true, 3, false, {}},
        {"no animator", "open", false, CharacterAnimator::kStateExecuteAction, false, {}},
        {"unknown name still taken",
         "Dance",
         true,
         CharacterAnimator::kStateExecuteAction,
         true,
         {"Invalid AC_ACTION map name [dance]"}},
        {"empty name", "", true, CharacterAnimator::kStateExecuteAction, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        AnimatedCharacter character;
        character.with_animator = c.with_animator;
        character.states.current = c.state;

        EXPECT_EQ(character.action_done(c.action), c.taken);

        EXPECT_EQ(character.states.sent,
                  c.taken ? std::vector<int32_t>{CharacterAnimator::kStateDone} : std::vector<int32_t>{});
        EXPECT_EQ(log.texts(), c.logged);
    }
    // Any other controller takes every action.
    ModelController plain;
    EXPECT_TRUE(plain.action_done("anything"));
}

}  // namespace
