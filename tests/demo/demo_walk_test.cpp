// The player walks the demo's figure with the keyboard once the tour is over.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/foundation/vector_math.h"
#include "platform/window/event_injection.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"

namespace demo_walk_test {

namespace fs = std::filesystem;

// The system's scan code of W (the key's place, as the window reports it).
constexpr int kSystemKeyW = 26;

// The tour as it plays, but the game goes on in the room at its end.
const char* const kStayInTheRoom = "function demo_leave() log(\"The demo stays in its room\") end";

class DemoWalk : public EngineGlobalsTest {
protected:
    std::string pack() {
        const std::string content = os_path("demo");
        std::string error;
        EXPECT_TRUE(pack_demo_content(os_path("demo-source"), content, kStayInTheRoom, error)) << error;
        EXPECT_TRUE(write_demo_shader_packages(content, error)) << error;
        fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/game.ini", content + "/game.ini");
        return content;
    }

    static Vector3 walker_position() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("walker01", pose, nullptr, 0));
        return pose.position;
    }

    static void pump() {
        if (ThisMainWindow* window = ThisMainWindow::instance()) {
            while (window->pump_message()) {
            }
        }
    }
};

TEST_F(DemoWalk, TheFigureWalksWhileWIsHeld) {
    const std::string content = pack();
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));
    for (int i = 0; i < 100; ++i) room.frame();

    // Standing still, the figure stays where it is.
    const Vector3 start = walker_position();
    for (int i = 0; i < 50; ++i) room.frame();
    const Vector3 rested = walker_position();
    EXPECT_LT(std::hypot(rested.x - start.x, rested.z - start.z), 0.01f);

    ASSERT_TRUE(platform::inject_key(kSystemKeyW, true));
    for (int i = 0; i < 200; ++i) {
        pump();
        room.frame();
    }
    const Vector3 walked = walker_position();
    EXPECT_GT(std::hypot(walked.x - rested.x, walked.z - rested.z), 0.5f);

    ASSERT_TRUE(platform::inject_key(kSystemKeyW, false));
    pump();
}

}  // namespace demo_walk_test
