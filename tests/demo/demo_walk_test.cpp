// The player walks the demo's figure with the keyboard once the tour is over.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/foundation/vector_math.h"
#include "demo_voices.h"
#include "platform/window/event_injection.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"
#include "support/scoped_environment.h"

namespace demo_walk_test {

namespace fs = std::filesystem;

// The system's scan code of W (the key's place, as the window reports it).
constexpr int kSystemKeyW = 26;

class DemoWalk : public DemoInProcessTest {
protected:
    std::string pack() { return DemoInProcessTest::pack(""); }

    static Vector3 walker_position() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("walker01", pose, nullptr, 0));
        return pose.position;
    }

    // The frame's window messages, then the frame.
    static void frames(DemoRoom& room, int count) {
        for (int i = 0; i < count; ++i) {
            if (ThisMainWindow* window = ThisMainWindow::instance()) {
                while (window->pump_message()) {
                }
            }
            room.frame();
        }
    }

    static float moved(const Vector3& from, const Vector3& to) {
        return std::hypot(to.x - from.x, to.z - from.z);
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};
};

TEST_F(DemoWalk, TheFigureWalksWhileWIsHeldAndStopsWhenItIsLetGo) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The tour is over", 3000));
    frames(room, 100);

    const Vector3 start = walker_position();
    frames(room, 50);
    const Vector3 rested = walker_position();
    EXPECT_LT(moved(start, rested), 0.01f);

    ASSERT_TRUE(platform::inject_key(kSystemKeyW, true));
    frames(room, 200);
    const Vector3 walked = walker_position();
    EXPECT_GT(moved(rested, walked), 0.5f);

    ASSERT_TRUE(platform::inject_key(kSystemKeyW, false));
    frames(room, 100);
    const Vector3 stopped = walker_position();
    frames(room, 50);
    EXPECT_LT(moved(stopped, walker_position()), 0.01f);
}

}  // namespace demo_walk_test
