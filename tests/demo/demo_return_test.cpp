// The demo's room left for a copy of it and entered again, ended by a game
// over and entered afresh, and entered again after a load that failed.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "core/foundation/logger.h"
#include "core/foundation/vector_math.h"
#include "core/physics/physics_model_data.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_voices.h"
#include "support/demo_room.h"

namespace demo_return_test {

// Well under what the figure walks in the frames `walked` runs, well over
// anything but a walk.
constexpr float kWalked = 0.4f;

const char* const kReturnTail =
    "function demo_enter(name) log('Entered [', name, ']: ', tostring(game:load(name))) end\n"
    "function demo_end_game() log('Game over: ', tostring(game:gameOver())) end\n"
    "function demo_walk_on() world:object('walker01'):sequence('[walk]') end\n";

class DemoReturn : public DemoStayingRoomTest {
protected:
    void SetUp() override {
        DemoStayingRoomTest::SetUp();
        start_staying(kReturnTail, {"hall"});
    }

    static Vector3 walker_position() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("walker01", pose, nullptr, 0));
        return pose.position;
    }
    // The records of the repository that pushed objects reference without
    // their header in memory.
    template <class Records>
    static std::vector<std::string> referenced_without_header(const Records& records) {
        std::vector<std::string> found;
        for (int32_t i = 0; i < records.count(); ++i) {
            const X4ResourceItem& record = *records.item(i);
            if (record.referenced() && !record.entry.has(kResourceHeaderLoaded))
                found.emplace_back(record.name());
        }
        return found;
    }
    // The scene's physics models and sprites read their records while pushed.
    static void expect_records_loaded() {
        EXPECT_EQ(referenced_without_header(*PhysicsModelDataManager::instance()),
                  std::vector<std::string>());
        EXPECT_EQ(referenced_without_header(RenderCore::instance()->sprite_data()),
                  std::vector<std::string>());
    }
    // How far the figure walks across the floor in a second and a half.
    float walked() {
        lua("demo_walk_on()");
        const Vector3 start = walker_position();
        for (int i = 0; i < 150; ++i) room_->frame();
        const Vector3 end = walker_position();
        return std::hypot(end.x - start.x, end.z - start.z);
    }
};

// Room, its copy, the room again, the end of the game and the room afresh:
// every load succeeds without an error and the figure walks each time.
TEST_F(DemoReturn, RoomHallRoomGameOverRoomLogsNoErrorAndTheFigureWalksEachTime) {
    ASSERT_GT(walked(), kWalked);

    const struct {
        const char* call;
        const char* logged;
        bool walks;
    } steps[] = {
        {"'demo_enter', 'hall'", "log():Entered [hall]: true", true},
        {"'demo_enter', 'demo_room'", "log():Entered [demo_room]: true", true},
        {"'demo_end_game'", "log():Game over: true", false},
        {"'demo_enter', 'demo_room'", "log():Entered [demo_room]: true", true},
        {"'demo_enter', 'hall'", "log():Entered [hall]: true", false},
        {"'demo_end_game'", "log():Game over: true", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        const int32_t from = mark();
        queued(step.call);
        EXPECT_EQ(DemoRoom::log_count_containing(step.logged, from), 1);
        for (int i = 0; i < 20; ++i) room_->frame();
        if (step.walks) {
            expect_records_loaded();
            EXPECT_GT(walked(), kWalked);
        }
        EXPECT_EQ(errors_since(from), std::vector<std::string>());
    }
    room_.reset();
    EXPECT_EQ(DemoRoom::log_count_containing("not created for model"), 0);
}

// A load that fails puts the room back as it was: its physics is whole, the
// figure walks, and leaving it and ending the game log no error.
TEST_F(DemoReturn, TheRoomPutBackAfterAFailedLoadIsWhole) {
    // A scene without its light set fails its initialisation.
    int32_t from = mark();
    queued("'demo_enter', 'nowhere'");
    ASSERT_EQ(DemoRoom::log_count_containing("log():Entered [nowhere]: false", from), 1);
    ASSERT_EQ(DemoRoom::log_count_containing("Failed scene [nowhere] initialization", from), 1);
    for (int i = 0; i < 20; ++i) room_->frame();
    EXPECT_EQ(DemoRoom::log_count_containing("not created for model", from), 0);
    expect_records_loaded();
    EXPECT_GT(walked(), kWalked);

    from = mark();
    queued("'demo_enter', 'hall'");
    queued("'demo_enter', 'demo_room'");
    EXPECT_EQ(DemoRoom::log_count_containing("log():Entered [hall]: true", from), 1);
    EXPECT_EQ(DemoRoom::log_count_containing("log():Entered [demo_room]: true", from), 1);
    for (int i = 0; i < 20; ++i) room_->frame();
    EXPECT_GT(walked(), kWalked);
    queued("'demo_end_game'");
    EXPECT_EQ(DemoRoom::log_count_containing("log():Game over: true", from), 1);
    EXPECT_EQ(errors_since(from), std::vector<std::string>());
}

}  // namespace demo_return_test
