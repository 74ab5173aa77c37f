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
#include "support/stub_model_controller.h"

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

TEST(ModelControllerBase, AnyOtherControllerTakesEveryAction) {
    StubModelController plain;
    EXPECT_TRUE(plain.action_done("anything"));
}

}  // namespace
