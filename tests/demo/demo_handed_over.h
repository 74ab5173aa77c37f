#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/startup/game_core.h"
#include "core/foundation/vector_math.h"
#include "demo_voices.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"

// The demo played in this process past its tour, the figure handed to the
// player; frames run through the game's window, as keys sent to it do.
class DemoHandedOverTest : public DemoInProcessTest {
protected:
    // Far more frames than the tour takes; only a tour that never ends reaches it.
    static constexpr int kTourPatience = 3000;

    void SetUp() override {
        DemoInProcessTest::SetUp();
        const std::string content = DemoInProcessTest::pack("");
        ASSERT_FALSE(HasFailure());
        room_ = std::make_unique<DemoRoom>(content);
        ASSERT_TRUE(room_->start());
        ASSERT_TRUE(room_->window_frames_until_logged("The tour is over", kTourPatience));
        frames(100);
    }
    void TearDown() override {
        room_.reset();
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    void frames(int count) { room_->window_frames(count); }

    static Vector3 walker_position() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("walker01", pose, nullptr, 0));
        return pose.position;
    }

    // Across the floor.
    static float distance(const Vector3& a, const Vector3& b) { return std::hypot(b.x - a.x, b.z - a.z); }

    std::unique_ptr<DemoRoom> room_;
};
