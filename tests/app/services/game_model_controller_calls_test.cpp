/*
 * Follows the calls a model makes into its controller through the command services: update,
 * release, position smoothing, root motion, following and stopping. Recording controllers note
 * what arrives, and time is passed in by hand, so each step is exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/character/character_settings.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "support/engine_globals.h"
#include "support/stub_model_controller.h"

namespace {

using Texts = std::vector<std::string>;

// Adds its deletion to the calls it records.
class MortalController : public RecordingController {
public:
    // The log belongs to the test and must outlive the controller, whose destructor still writes
    // to it.
    MortalController(Model& owner, Texts& log) : RecordingController(owner), log(log) {}
    ~MortalController() override { log.push_back("deleted"); }
    // Recorded in the outside log and not in the controller's own calls, which are gone once it is
    // deleted.
    void stop() override { log.push_back("stop"); }

    Texts& log;
};

CurrentTime at_game_time(double seconds) {
    CurrentTime time(0.0);
    time.game.time = seconds;
    return time;
}

class GameModelControllerCalls : public EngineGlobalsTest {
protected:
    ModelCommandServices& commands() { return *ModelCommandServices::instance(); }
    BareNamedModel hero{"hero"};
};

TEST_F(GameModelControllerCalls, AnUpdateAskingForReleaseIsAnsweredAndTheReleaseStopsThenDeletes) {
    Texts log;
    // Created with a plain new because release_controller deletes it; the test must not touch it
    // after that.
    auto* controller = new MortalController(hero, log);
    hero.controller = controller;

    EXPECT_FALSE(commands().update_controller(*controller, at_game_time(1)));
    controller->release_on_update = true;
    // True only reports that the controller wants to be released. The update itself neither stops
    // nor deletes it, as the empty log shows; that is left to the caller.
    EXPECT_TRUE(commands().update_controller(*controller, at_game_time(2)));
    EXPECT_EQ(controller->calls, (Texts{"update", "update"}));
    EXPECT_TRUE(log.empty());

    hero.release_controller();
    EXPECT_EQ(log, (Texts{"stop", "deleted"}));
    EXPECT_EQ(hero.controller, nullptr);
}

TEST_F(GameModelControllerCalls, TheSmootherTrailsTheFedPositionAndCatchesUp) {
    RecordingController controller(hero);
    // The smoother starts at the origin at second 1.0. The first call comes 0.02 seconds later and
    // must land strictly between 0 and 4.
    controller.position_smoother.reset(Vector3{0, 0, 0}, 1.0);

    const Vector3 first =
        commands().smooth_controller_position(controller, Vector3{4, 0, 0}, at_game_time(1.02));
    EXPECT_GT(first.x, 0.0f);
    EXPECT_LT(first.x, 4.0f);

    Vector3 later = first;
    // Frames 2 to 60 run from second 1.04 to 2.2 with the same fed position, which is time enough
    // to come within 0.001 of it.
    for (int32_t frame = 2; frame <= 60; ++frame)
        later = commands().smooth_controller_position(controller, Vector3{4, 0, 0},
                                                      at_game_time(1 + 0.02 * frame));
    EXPECT_NEAR(later.x, 4.0f, 1e-3f);
}

TEST_F(GameModelControllerCalls, RootMotionFollowAndStopReachTheController) {
    RecordingController controller(hero);
    controller.target = true;

    commands().controller_root_motion(controller, Vector3{0, 0, 1.5f}, Quaternion{0, 0, 0, 1});
    EXPECT_TRUE(commands().controller_has_target(controller));
    EXPECT_TRUE(commands().controller_follow(controller, "kate", 1.0f, 2.0f));
    commands().controller_stop(controller);

    // Four calls reach the controller but three are listed, since asking for a target is a query
    // that leaves no entry.
    EXPECT_EQ(controller.calls, (Texts{"add_root_motion 0 0 1.5", "follow_model kate 1 2", "stop"}));
    EXPECT_EQ(commands().companion_follow_coefficient(),
              character_settings().companion.distance_walk_companion_coeff);
}

}  // namespace
