/*
 * Pins down which kinds create_model_controller accepts and what a controller answers for
 * operations it does not support. The factory test places a model in a scene, has a character made
 * for it and checks that the new controller is tied to that model and starts at its position. The
 * other tests use a stub that has no model, so the answers and error texts they see are the
 * defaults.
 */
#include "core/character/model_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "support/log_capture.h"
#include "support/stub_model_controller.h"

namespace {

// Sets scene and position directly, giving the factory a placed model without loading any content.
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
    // The clocks are installed before the controller is made. Since made is declared last, it is
    // destroyed before the model, the scene and the clocks.
    ScopedInstance<TimeSystem> installed{&clocks};
    Scene scene("room");
    PlacedModel model(scene);

    // An unknown kind is an ordinary answer: null and no message.
    for (int32_t kind : {0, 2, 3, -1}) EXPECT_EQ(create_model_controller(kind, model), nullptr) << kind;
    EXPECT_TRUE(log.texts().empty());

    std::unique_ptr<ModelController> made(create_model_controller(1, model));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_type(), 1);
    EXPECT_NE(made->character(), nullptr);
    EXPECT_EQ(made->model, &model);
    ASSERT_EQ(made->position_smoother.samples.count(), 2);
    // Both samples start at the model's place, so smoothing begins there and not at the origin.
    for (const VectorSmoothSample& sample : made->position_smoother.samples) {
        EXPECT_EQ(sample.value.x, 3.0f);
        EXPECT_EQ(sample.value.z, -2.0f);
    }
}

TEST(ModelControllerBase, StubWithoutAModelLeavesNothingInTheInstalledRepository) {
    // A repository that a test releases must not take the stub's stand-in
    // owner with it: the next test's stub would read a deleted model.
    ObjectRepository repository;
    // Installed before the stub is built, so anything its constructor registered would show up in
    // slot_count.
    ScopedInstance<ObjectRepository> installed{&repository};
    StubModelController plain;
    EXPECT_EQ(plain.model, nullptr);
    EXPECT_EQ(repository.slot_count(), 0);
}

TEST(ModelControllerBase, AnyOtherControllerTakesEveryAction) {
    StubModelController plain;
    EXPECT_TRUE(plain.action_done("anything"));
}

TEST(ModelControllerBase, UnsupportedOperationsLogTheirOwnTextAndAnswerFalse) {
    StubModelController plain;
    Matrix4x3 pose{};
    // Wraps calls with different results as one bool. For get_state a non-empty string would count
    // as true, and for run the comma drops the result, leaving just its message to be tested.
    struct Case {
        const char* text;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"Controller not support optional EVENTS", [&] { return plain.set_event("onMoveDone", "done"); }},
        {"Controller NOT support getCUrrentState()", [&] { return !plain.get_state("stance").empty(); }},
        {"Controller NOT support RUN", [&] { return plain.run(1), false; }},
        {"Controller NOT support EyeGET method()", [&] { return plain.get_eye_pose(pose); }},
        {"Controller NOT support NONE target type", [&] { return plain.stay(); }},
        {"Controller NOT support WAYPOINT target type", [&] { return plain.go_to_waypoint("wp", true); }},
        {"Controller NOT support FOLLOW target type", [&] { return plain.follow_model("kate", 1, 2); }},
        {"Controller NOT support TRAJECTORY target type", [&] { return plain.go_trajectory("wp", false); }},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case proves that the call logs exactly one error, its own.
        LogCapture log;
        EXPECT_FALSE(c.call()) << c.text;
        EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{c.text});
    }
}

}  // namespace
