/*
 * Feeds hand-built raw mouse records to the mouse device and checks what its listeners hear and
 * what its snapshot reports. A test attaches recording listeners to slots, passes a record through
 * the fixture, and compares the lines they wrote to one shared log. Motion also adds up inside the
 * device until get_state() takes it or end_frame() drops it, so the order of those calls decides
 * the expected numbers. The last tests start from input type 1 and let the camera mode decide
 * whether input is dropped or switches the type back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/character/camera/scene_camera.h"
#include "core/foundation/scoped_instance.h"
#include "core/input/input_devices.h"
#include "core/render/frame/camera_modes.h"
#include "support/camera_stack_doubles.h"
#include "support/log_capture.h"
#include "support/scripted_input_sources.h"

namespace mouse_device_test {
namespace {

using namespace InputSystem;

// Logs "<name> move x y wheel" (the deltas it was shown), "<name> press 1",
// "<name> release 1" into a log shared by the test's listeners; answers
// `consume`.
class RecordingMouseListener : public mouse_t::listener_t {
public:
    RecordingMouseListener(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    bool on_mouse_moved(const mouse_state_t& state) override {
        char text[96];
        // %g prints whole deltas without decimals, so a motion of 3 and -4 with no wheel logs as
        // "move 3 -4 0".
        std::snprintf(text, sizeof text, " move %g %g %g", state.axes[0].delta, state.axes[1].delta,
                      state.axes[2].delta);
        log_.push_back(name_ + text);
        return consume;
    }
    bool on_mouse_button_pressed(const mouse_state_t& state, int32_t button) override {
        // Taken from the state handed to the callback, so a test can tell whether the button was
        // already marked when the listener heard of it.
        held_in_state = state.buttons[button];
        log_.push_back(name_ + " press " + std::to_string(button));
        return consume;
    }
    bool on_mouse_button_released(const mouse_state_t& state, int32_t button) override {
        held_in_state = state.buttons[button];
        log_.push_back(name_ + " release " + std::to_string(button));
        return consume;
    }

    bool consume = false;
    bool held_in_state = false;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// The position and the motion are separate inputs, so a test can change one without the other.
raw_mouse_t motion(float x, float y, float dx, float dy, float wheel = 0) {
    raw_mouse_t record;
    record.x = x;
    record.y = y;
    record.dx = dx;
    record.dy = dy;
    record.wheel = wheel;
    return record;
}

raw_mouse_t buttons(uint16_t flags) {
    raw_mouse_t record;
    record.button_flags = flags;
    return record;
}

using Strings = std::vector<std::string>;

class MouseDevice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(devices_.set_input_type(0)); }

    mouse_t& mouse() { return devices_.get_mouse(); }
    // Returns the listener so that a test can set its consume answer after it is attached.
    std::shared_ptr<RecordingMouseListener> listen(int32_t slot) {
        auto listener = std::make_shared<RecordingMouseListener>("slot" + std::to_string(slot), log_);
        mouse().set_listener(slot, listener);
        return listener;
    }
    // Clears the log first, so the result holds only what this one record caused.
    Strings feed(const raw_mouse_t& record) {
        log_.clear();
        mouse().on_raw_input(record);
        return log_;
    }

    // Members are built in this order and destroyed in reverse: the scripted sources and the
    // installed camera double exist before the device manager and outlive it.
    ScriptedInputSources sources_;
    CameraStackGame cameras_;
    ScopedInstance<CameraServices> installed_cameras_{&cameras_};
    input_manager_t devices_;
    std::vector<std::string> log_;
};

TEST_F(MouseDevice, AMovementStopsAtTheFirstListenerThatTakesIt) {
    listen(0);
    auto taker = listen(2);
    listen(4);
    taker->consume = true;
    // Slot 4 is attached but missing from the log, because slot 2 answered true.
    EXPECT_EQ(feed(motion(100, 200, 3, -4)), (Strings{"slot0 move 3 -4 0", "slot2 move 3 -4 0"}));
}

TEST_F(MouseDevice, APositionChangeAloneIsNoMovement) {
    listen(0);
    EXPECT_EQ(feed(motion(10, 20, 0, 0)), Strings{});
    // The position 10 was not stored either: without motion the record leaves the snapshot at
    // zero.
    EXPECT_EQ(mouse().get_state().axes[0].value, 0);
}

TEST_F(MouseDevice, TheWheelAloneIsAMovementWithItsDeltaAsValueAndDelta) {
    listen(0);
    EXPECT_EQ(feed(motion(0, 0, 0, 0, -120)), Strings{"slot0 move 0 0 -120"});
    const mouse_state_t state = mouse().get_state();
    EXPECT_EQ(state.axes[2].value, -120);
    EXPECT_EQ(state.axes[2].delta, -120);
}

TEST_F(MouseDevice, TheSnapshotAddsUpEveryMessageSinceTheLastOneAndStartsAgain) {
    listen(0);
    // Each listener call shows that message's own motion.
    EXPECT_EQ(feed(motion(100, 100, 5, 1, 120)), Strings{"slot0 move 5 1 120"});
    EXPECT_EQ(feed(motion(108, 98, 8, -2)), Strings{"slot0 move 8 -2 0"});

    const mouse_state_t state = mouse().get_state();
    EXPECT_EQ(state.axis_count, 3);
    EXPECT_EQ(state.axes[0].value, 108);
    // Deltas add up while positions keep the latest value: 5 + 8 = 13 across, 1 - 2 = -1 down, and
    // x ends at 108.
    EXPECT_EQ(state.axes[0].delta, 13);
    EXPECT_EQ(state.axes[1].value, 98);
    EXPECT_EQ(state.axes[1].delta, -1);
    EXPECT_EQ(state.axes[2].delta, 120);

    // Taking a snapshot clears the positions as well as the deltas, so a second one with no input
    // between reads zero throughout.
    const mouse_state_t next = mouse().get_state();
    for (const mouse_axis_t& axis : next.axes) {
        EXPECT_EQ(axis.value, 0);
        EXPECT_EQ(axis.delta, 0);
    }
}

TEST_F(MouseDevice, MotionNoSnapshotTookIsDroppedAtTheFramesEnd) {
    feed(motion(100, 100, 5, 1, 120));
    // Discards the pending 5, 1 and wheel 120, so the snapshot below holds only the second
    // record's 4 and 3.
    mouse().end_frame();
    feed(motion(104, 103, 4, 3));

    const mouse_state_t state = mouse().get_state();
    EXPECT_EQ(state.axes[0].value, 104);
    EXPECT_EQ(state.axes[0].delta, 4);
    EXPECT_EQ(state.axes[1].delta, 3);
    EXPECT_EQ(state.axes[2].delta, 0);
}

// One record can carry several flags, and each gives its own call. The cases share one device, so
// held buttons carry over from one to the next.
TEST_F(MouseDevice, ButtonFlagsPressAndReleaseInTheirOrder) {
    listen(1);
    const struct Case {
        bool swapped;
        uint16_t flags;
        Strings told;
    } cases[] = {
        {false, 0x1, {"slot1 press 0"}},
        {false, 0x2, {"slot1 release 0"}},
        {false, 0x4 | 0x10, {"slot1 press 1", "slot1 press 2"}},
        {false, 0x8 | 0x20, {"slot1 release 1", "slot1 release 2"}},
        // The physical left button then reads as the right one.
        {true, 0x1 | 0x2, {"slot1 press 1", "slot1 release 1"}},
        {true, 0x4, {"slot1 press 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        mouse().set_buttons_swapped(c.swapped);
        EXPECT_EQ(feed(buttons(c.flags)), c.told);
    }
    // Still held from the last case, where flag 0x4 was swapped to button 0 and no release
    // followed.
    EXPECT_TRUE(mouse().get_state().buttons[0]);
}

// Consuming a press keeps it from later listeners but not from the device's own button state.
TEST_F(MouseDevice, ATakenPressStillMarksTheButtonHeld) {
    auto taker = listen(0);
    listen(1);
    taker->consume = true;
    EXPECT_EQ(feed(buttons(0x4)), Strings{"slot0 press 1"});
    EXPECT_TRUE(taker->held_in_state);
    EXPECT_TRUE(mouse().get_state().buttons[1]);
}

TEST_F(MouseDevice, LosingTheFocusReleasesEachHeldButton) {
    listen(0);
    // Presses buttons 0 and 2 in one record; button 1 stays up and so must get no release.
    feed(buttons(0x1 | 0x10));
    log_.clear();
    mouse().release_buttons();
    EXPECT_EQ(log_, (Strings{"slot0 release 0", "slot0 release 2"}));
    const mouse_state_t state = mouse().get_state();
    EXPECT_FALSE(state.buttons[0]);
    EXPECT_FALSE(state.buttons[2]);

    // With nothing held any more, a second call must tell the listeners nothing.
    log_.clear();
    mouse().release_buttons();
    EXPECT_EQ(log_, Strings{});
}

TEST_F(MouseDevice, ListenerSlotsOutsideTheFiveThrow) {
    // The nearest values on either side of the valid slots 0 to 4.
    for (int32_t slot : {-1, 5}) {
        try {
            listen(slot);
            ADD_FAILURE() << "slot " << slot << " was taken";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "InputSystem::mouse_t::set_listener");
        }
    }
}

class DisabledMouse : public MouseDevice {
protected:
    // Replaces the base setup rather than extending it, so the type goes straight to 1, and slot 0
    // is already listening when a test begins.
    void SetUp() override {
        ASSERT_TRUE(devices_.set_input_type(1));
        listen(0);
    }

    LogCapture logs_;
};

TEST_F(DisabledMouse, InDialogModeMovementsAndButtonsAreDroppedAndTheSnapshotIsZero) {
    cameras_.mode = kCameraModeDialog;
    raw_mouse_t record = motion(50, 60, 7, 7, 120);
    // Movement and a button press travel in one record, so both are shown to be dropped together.
    record.button_flags = 0x1;
    EXPECT_EQ(feed(record), Strings{});
    const mouse_state_t state = mouse().get_state();
    EXPECT_EQ(state.axes[0].value, 0);
    EXPECT_EQ(state.axes[0].delta, 0);
    EXPECT_FALSE(state.buttons[0]);
    EXPECT_EQ(devices_.get_input_type(), 1);
}

TEST_F(DisabledMouse, InGameModeAMovementSwitchesToMouseAndKeyboard) {
    // The mode is set on the installed camera double before the record is fed, since it decides
    // whether the movement is dropped or switches the type.
    cameras_.mode = kCameraMode3d;
    // The movement that causes the switch is itself delivered, not used up by it.
    EXPECT_EQ(feed(motion(50, 60, 7, 0)), Strings{"slot0 move 7 0 0"});
    EXPECT_EQ(devices_.get_input_type(), 0);
    EXPECT_TRUE(mouse().is_enabled());
    EXPECT_FALSE(devices_.get_joystick().is_enabled());
    EXPECT_TRUE(logs_.contains("set_input_type 2"));
}

}  // namespace
}  // namespace mouse_device_test
