// The night's stroller "npc01" once the player has the figure: its place
// makes it anew whenever it is out of sight and after each load, and it
// stands where it stood each time.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/startup/game_core.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/camera_modes.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_handed_over.h"
#include "demo_keys.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"
#include "support/scoped_environment.h"

namespace demo_npc_test {

// Three seconds of game time: longer than the places' two-second refresh.
constexpr int kRefreshFrames = 300;

class DemoNpc : public DemoHandedOverTest {
protected:
    static Vector3 npc_position() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("npc01", pose, nullptr, 0));
        return pose.position;
    }
    static int npc_made() { return DemoRoom::log_count_containing("for [npc01] at ("); }
    static int footsteps() {
        return DemoRoom::log_count("Object [npc01] footstep [fs_default(male)l_##]") +
               DemoRoom::log_count("Object [npc01] footstep [fs_default(male)r_##]");
    }
    // The stroller made anew since `made` stands where it stood, and
    // stays there with no footstep.
    void expect_standing_where_it_stood(const Vector3& stood, int made, const char* when) {
        EXPECT_GT(npc_made(), made) << when << ": the place never made its model anew";
        const int steps = footsteps();
        frames(kRefreshFrames);
        const Vector3 now = npc_position();
        EXPECT_LT(distance(stood, now), 0.05f) << when;
        EXPECT_EQ(footsteps(), steps) << when;
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};
};

TEST_F(DemoNpc, TheStrollerStandsWhereItStoodAfterThe2dScreenAndAfterALoad) {
    ASSERT_EQ(DemoRoom::log_count("log():NPC place [npc01] stands still: true"), 1);
    frames(kRefreshFrames);
    const Vector3 stood = npc_position();

    // Behind the 2D screen the stroller is out of sight.
    int made = npc_made();
    ASSERT_TRUE(room_->window_key(kKeyE));
    ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] shown with 1 action(s)", 20));
    ASSERT_EQ(game_core().camera_mode, kCameraMode2d);
    frames(kRefreshFrames);
    ASSERT_TRUE(room_->window_key(kKeyEscape));
    ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] put away", 20));
    expect_standing_where_it_stood(stood, made, "after the 2D screen");

    // Saved and loaded through the pause menu's load.
    ASSERT_TRUE(DemoRoom::run_lua("function demo_npc_save() log('Saved: ', tostring(game:save('npc'))) end"));
    ASSERT_TRUE(DemoRoom::run_lua("sendEvent('demo_npc_save')"));
    ScriptSystem::instance()->engine().process_events();
    ASSERT_EQ(DemoRoom::log_count("log():Saved: true"), 1);
    ASSERT_TRUE(room_->window_key(kKeyEscape));
    ASSERT_TRUE(room_->window_frames_until_logged("Pause menu loaded from [demo.pause]: true", 20));
    made = npc_made();
    ASSERT_TRUE(DemoRoom::run_lua("sendEvent('demo_pause_load', 'npc')"));
    ScriptSystem::instance()->engine().process_events();
    ASSERT_EQ(DemoRoom::log_count("log():Save [npc] loaded into scene [demo_room]"), 1);
    expect_standing_where_it_stood(stood, made, "after the load");
}

}  // namespace demo_npc_test
