/*
 * Polls the gamepad device against a scripted pad, and once against a software controller, and
 * checks the state it keeps and the calls its listeners get. A poll compares the new reading with
 * the last one and reports just the differences: buttons and the D-pad come from the pad state,
 * triggers as buttons and stick directions from a separate keystroke queue. Both kinds of button
 * share one set of device codes, so losing the pad or the focus has to release them together. The
 * last group starts with the pad disabled, where the camera mode decides whether a press switches
 * the input type or is dropped.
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
#include "platform/input/sdl_pad_source.h"
#include "platform/input/sdl_virtual_pad.h"
#include "support/camera_stack_doubles.h"
#include "support/log_capture.h"
#include "support/scripted_input_sources.h"

namespace joystick_device_test {
namespace {

using namespace InputSystem;

// Writes what it is told into a log shared by every listener of a test, as
// "<name> press 3", "<name> release 3", "<name> pov 0x1001", "<name> axis 4".
class RecordingPadListener : public joystick_t::listener_t {
public:
    RecordingPadListener(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    bool on_joystick_button_pressed(const joystick_state_t& state, int32_t code) override {
        // Reads the state as it is during the call, which shows whether the device updates it
        // before telling its listeners.
        pressed_in_state = state.buttons[code];
        log_.push_back(name_ + " press " + std::to_string(code));
        return true;
    }
    bool on_joystick_button_released(const joystick_state_t& /*state*/, int32_t code) override {
        log_.push_back(name_ + " release " + std::to_string(code));
        return true;
    }
    bool on_axis_moved(const joystick_state_t& /*state*/, int32_t axis) override {
        log_.push_back(name_ + " axis " + std::to_string(axis));
        // The answer matters for axes: false ends the reporting of axis changes for that poll.
        return axis_answer;
    }
    bool on_pov_changed(const joystick_state_t& state, int32_t pov) override {
        char text[32];
        // The POV value is printed in hex, where each direction has its own digit: up with left
        // reads 0x1001.
        std::snprintf(text, sizeof text, " pov %d 0x%x", pov, state.pov[pov]);
        log_.push_back(name_ + text);
        return true;
    }

    bool axis_answer = true;
    bool pressed_in_state = false;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class JoystickDevice : public ::testing::Test {
protected:
    void SetUp() override {
        cameras_.mode = kCameraModeGame;
        devices_ = std::make_unique<input_manager_t>();
        // The pad starts disabled; choosing type 1 enables it, which needs a source that answers
        // as connected.
        ASSERT_TRUE(devices_->set_input_type(1));
    }

    joystick_t& pad() { return devices_->get_joystick(); }
    // A listener in the slot that logs under the slot's name.
    std::shared_ptr<RecordingPadListener> listen(int32_t slot) {
        auto listener = std::make_shared<RecordingPadListener>("slot" + std::to_string(slot), log_);
        pad().set_listener(slot, listener);
        return listener;
    }
    // Polls once and hands back what the listeners were told.
    std::vector<std::string> poll() {
        // Emptied first, so the result covers this one poll and leaves out calls from setup or
        // earlier polls.
        log_.clear();
        pad().update();
        return log_;
    }

    // Declared first, so the sources are destroyed last, after the devices that read from them.
    ScriptedInputSources sources_;
    platform::ScriptedPadSource& source_ = sources_.pad;
    CameraStackGame cameras_;
    ScopedInstance<CameraServices> installed_cameras_{&cameras_};
    std::unique_ptr<input_manager_t> devices_;
    std::vector<std::string> log_;
};

using Strings = std::vector<std::string>;

// The device support starts with the device, before any frame reads it.
TEST_F(JoystickDevice, MakingTheDeviceStartsThePadBeforeTheFirstRead) {
    EXPECT_EQ(source_.starts, 1);
    // Choosing the gamepad type in SetUp does not consume a keystroke either; the queue waits for
    // the first poll.
    EXPECT_EQ(source_.keystroke_reads, 0);
}

TEST_F(JoystickDevice, AxesFollowTheSticksAndTriggersWithUpNegativeAndTheTriggersCapped) {
    const struct Case {
        const char* what;
        platform::PadState pad;
        int32_t axis;
        float value;
    } cases[] = {
        {"left stick fully up",
         [] {
             platform::PadState s;
             // Vertical axes are negated, so up at 32767 reads as -32767.
             s.thumb_ly = 32767;
             return s;
         }(),
         0, -32767},
        {"left stick fully down",
         [] {
             platform::PadState s;
             // Negating the lowest 16-bit value gives 32768, which no longer fits in 16 bits, so
             // the axis needs a wider type.
             s.thumb_ly = -32768;
             return s;
         }(),
         0, 32768},
        {"left stick right",
         [] {
             platform::PadState s;
             s.thumb_lx = 1200;
             return s;
         }(),
         1, 1200},
        {"right stick up",
         [] {
             platform::PadState s;
             s.thumb_ry = 500;
             return s;
         }(),
         2, -500},
        {"right stick left",
         [] {
             platform::PadState s;
             s.thumb_rx = -700;
             return s;
         }(),
         3, -700},
        {"left trigger half",
         [] {
             platform::PadState s;
             // 100 becomes 12900, a factor of 129.
             s.left_trigger = 100;
             return s;
         }(),
         4, 12900},
        {"left trigger full",
         [] {
             platform::PadState s;
             // 255 times 129 would be 32895, beyond the axis range, so a full pull is held at
             // 32767.
             s.left_trigger = 255;
             return s;
         }(),
         4, 32767},
        {"right trigger full",
         [] {
             platform::PadState s;
             s.right_trigger = 255;
             return s;
         }(),
         5, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source_.state = c.pad;
        pad().update();
        const joystick_state_t state = pad().get_state();
        EXPECT_EQ(state.axis_count, 6);
        EXPECT_EQ(state.axes[c.axis].value, c.value);
        // Back to rest: the change is the value given back.
        source_.state = platform::PadState();
        pad().update();
        // The delta is the new value minus the old one: from 12900 back to 0 it is -12900.
        EXPECT_EQ(pad().get_state().axes[c.axis].delta, -c.value);
    }
}

TEST_F(JoystickDevice, ChangedAxesGoToEachListenerInOrderUntilOneAnswersFalse) {
    listen(0);
    auto second = listen(3);
    source_.state.thumb_lx = 100;
    source_.state.right_trigger = 10;
    // Axes go listener by listener: slot 0 hears all its changes before slot 3 hears the first.
    EXPECT_EQ(poll(), (Strings{"slot0 axis 1", "slot0 axis 5", "slot3 axis 1", "slot3 axis 5"}));
    // Unchanged axes are not told again.
    EXPECT_EQ(poll(), Strings{});

    source_.state.thumb_lx = 200;
    source_.state.right_trigger = 20;
    second->axis_answer = false;
    // The same object now sits in slots 0 and 3. Its first false ends the round, so neither axis 5
    // nor the second slot is reached and one entry remains.
    pad().set_listener(0, second);
    EXPECT_EQ(poll(), (Strings{"slot3 axis 1"}));
}

TEST_F(JoystickDevice, TheDpadGivesOnePovValueAndEachChangeIsToldOnce) {
    listen(1);
    const struct Case {
        uint16_t buttons;
        int32_t pov;
    } cases[] = {
        {platform::kPadDpadUp | platform::kPadDpadLeft, 0x1001},
        {platform::kPadDpadUp | platform::kPadDpadDown, 0x1},
        {platform::kPadDpadDown | platform::kPadDpadRight, 0x110},
        {platform::kPadDpadLeft | platform::kPadDpadRight, 0x1000},
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pov);
        source_.state.buttons = c.buttons;
        char expected[32];
        std::snprintf(expected, sizeof expected, "slot1 pov 0 0x%x", c.pov);
        EXPECT_EQ(poll(), Strings{expected});
        EXPECT_EQ(pad().get_state().pov[0], c.pov);
        // The same D-pad held for another poll is no change and stays silent.
        EXPECT_EQ(poll(), Strings{});
    }
}

TEST_F(JoystickDevice, ButtonsAreToldByTheirDeviceCodesToEveryListener) {
    auto first = listen(0);
    listen(4);
    source_.state.buttons = platform::kPadA | platform::kPadStart | platform::kPadLeftShoulder;
    // Buttons go the other way round from axes: each button is told to all slots before the next
    // one. They follow the device's own order, 1, 16, 3, not rising codes.
    EXPECT_EQ(poll(), (Strings{"slot0 press 1", "slot4 press 1", "slot0 press 16", "slot4 press 16",
                               "slot0 press 3", "slot4 press 3"}));
    EXPECT_TRUE(first->pressed_in_state);
    EXPECT_TRUE(pad().get_state().buttons[3]);

    source_.state.buttons = platform::kPadStart | platform::kPadLeftShoulder | platform::kPadY;
    // Start and the left shoulder stay held and are not repeated; just the released A, code 3, and
    // the new Y, code 6, are told.
    EXPECT_EQ(poll(), (Strings{"slot0 release 3", "slot4 release 3", "slot0 press 6", "slot4 press 6"}));
}

TEST_F(JoystickDevice, StickPressesAreNeverReported) {
    listen(0);
    source_.state.buttons = platform::kPadLeftThumb | platform::kPadRightThumb;
    EXPECT_EQ(poll(), Strings{});
    // The state stays clear as well, so a stick press cannot be found by reading it instead of
    // listening.
    EXPECT_FALSE(pad().get_state().buttons[0]);
}

TEST_F(JoystickDevice, AnUnpluggedPadReadsAsReleasedAndCentred) {
    listen(0);
    source_.state.buttons = platform::kPadB;
    source_.state.thumb_lx = 300;
    poll();
    source_.connected = false;
    // The missing pad is compared like a resting one, so the differences come out as an ordinary
    // release and an axis change back to 0.
    EXPECT_EQ(poll(), (Strings{"slot0 release 4", "slot0 axis 1"}));
    EXPECT_EQ(pad().get_state().axes[1].value, 0);
}

// A pad pulled out sends no keystroke releases: the device lets go of the
// trigger and the stick directions it heard pressed, and a release that
// comes late is not told again.
TEST_F(JoystickDevice, APadPulledOutWithATriggerAndAStickDirectionHeldLeavesNothingHeld) {
    listen(0);
    source_.keystrokes = {{platform::kPadKeyRightTrigger, platform::kPadKeystrokeDown},
                          {platform::kPadKeyLThumbUpLeft, platform::kPadKeystrokeDown}};
    // Two polls, because each takes one keystroke from the queue: the trigger sets code 19, then
    // the diagonal sets 20 and 22.
    poll();
    poll();
    source_.connected = false;
    EXPECT_EQ(poll(), (Strings{"slot0 release 19", "slot0 release 20", "slot0 release 22"}));
    for (int32_t code = 0; code < 32; ++code) EXPECT_FALSE(pad().get_state().buttons[code]) << code;

    source_.connected = true;
    // The late release finds code 19 already up, so there is no change to tell.
    source_.keystrokes = {{platform::kPadKeyRightTrigger, platform::kPadKeystrokeUp}};
    EXPECT_EQ(poll(), Strings{});
}

// The focus goes: every button, trigger and stick direction held is let go at
// once; a button still held when polls run again is pressed afresh.
TEST_F(JoystickDevice, LosingTheFocusReleasesEveryHeldButtonAndTheyAreReadAfreshAfter) {
    listen(0);
    source_.state.buttons = platform::kPadA;
    source_.keystrokes = {{platform::kPadKeyLeftTrigger, platform::kPadKeystrokeDown}};
    poll();

    // Cleared by hand because release_buttons reports at once, outside the poll helper.
    log_.clear();
    pad().release_buttons();
    EXPECT_EQ(log_, (Strings{"slot0 release 3", "slot0 release 18"}));

    source_.keystrokes = {{platform::kPadKeyLeftTrigger, platform::kPadKeystrokeUp}};
    // A is still down in the pad state, so it counts as a new press. The trigger was let go
    // already, and its late release stays silent.
    EXPECT_EQ(poll(), Strings{"slot0 press 3"});
}

// The system's pad, a controller made in software, pulled out with its right
// trigger held down.
TEST(SystemPadDevice, APadPulledOutWithItsTriggerHeldLeavesNoButtonHeld) {
    platform::VirtualPad controller;
    ASSERT_TRUE(controller.attach());
    uint64_t now_ms = 1000;
    // The source reads its time from now_ms through this function, so the test runs on a fixed
    // clock and not on the system's.
    platform::SdlPadSource source([&now_ms] { return now_ms; });
    ScopedPadSource installed(source);
    CameraStackGame cameras;
    cameras.mode = kCameraModeGame;
    ScopedInstance<CameraServices> installed_cameras(&cameras);
    {
        // The inner scope destroys the devices before the source is shut down, so nothing still
        // uses the pad by then.
        input_manager_t devices;
        ASSERT_TRUE(devices.set_input_type(1));
        joystick_t& pad = devices.get_joystick();
        std::vector<std::string> told;
        pad.set_listener(0, std::make_shared<RecordingPadListener>("pad", told));

        ASSERT_TRUE(controller.set_axis(platform::VirtualPadAxis::RightTrigger, 32767));
        pad.update();
        // Pulling the axis alone also sets button 19, so there is something held when the
        // controller goes.
        ASSERT_TRUE(pad.get_state().buttons[19]);

        controller.detach();
        told.clear();
        pad.update();
        // One poll after the detach clears both sides of the trigger: the button first, then its
        // axis.
        EXPECT_EQ(told, (Strings{"pad release 19", "pad axis 5"}));
        for (int32_t code = 0; code < 32; ++code) EXPECT_FALSE(pad.get_state().buttons[code]) << code;
    }
    source.shut_down();
}

TEST_F(JoystickDevice, OneKeystrokeIsReadPerPollAndDiagonalsGiveTwoCodes) {
    listen(0);
    source_.keystrokes = {
        {platform::kPadKeyLThumbUpLeft, platform::kPadKeystrokeDown},
        {platform::kPadKeyRightTrigger, platform::kPadKeystrokeDown | platform::kPadKeystrokeRepeat},
        {platform::kPadKeyLThumbUpLeft, platform::kPadKeystrokeUp},
        {0x5800, platform::kPadKeystrokeDown},
        {platform::kPadKeyRThumbDownRight, platform::kPadKeystrokeDown},
    };
    EXPECT_EQ(poll(), (Strings{"slot0 press 20", "slot0 press 22"}));
    EXPECT_TRUE(pad().get_state().buttons[22]);
    EXPECT_EQ(poll(), Strings{"slot0 press 19"});
    // The release of a diagonal lets go of both codes it had set, while the trigger's 19 stays
    // held.
    EXPECT_EQ(poll(), (Strings{"slot0 release 20", "slot0 release 22"}));
    // A key the pad codes do not name.
    EXPECT_EQ(poll(), Strings{});
    EXPECT_EQ(poll(), (Strings{"slot0 press 25", "slot0 press 27"}));
    EXPECT_EQ(source_.keystroke_reads, 5);
}

TEST_F(JoystickDevice, VibrationPercentagesAreClampedBeforeTheyBecomeMotorSpeeds) {
    const struct Case {
        int32_t left;
        int32_t right;
        uint16_t left_motor;
        uint16_t right_motor;
    } cases[] = {
        {100, 0, 65535, 0},
        {50, 1, 32767, 655},
        {150, -5, 65535, 0},
        {-1, 1000, 0, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right));
        pad().vibrate(c.left, c.right);
        EXPECT_EQ(source_.left_motor, c.left_motor);
        EXPECT_EQ(source_.right_motor, c.right_motor);
    }
}

TEST_F(JoystickDevice, ListenerSlotsOutsideTheFiveThrow) {
    // The nearest values on either side of the valid slots 0 to 4.
    for (int32_t slot : {-1, 5}) {
        try {
            listen(slot);
            ADD_FAILURE() << "slot " << slot << " was taken";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "InputSystem::joystick_t::set_listener");
        }
    }
}

// ---- A disabled pad and the input type

class DisabledJoystick : public JoystickDevice {
protected:
    // Replaces the base setup without calling it, so the gamepad type is not chosen and the pad
    // stays disabled. The tests that poll choose their own camera mode.
    void SetUp() override {
        devices_ = std::make_unique<input_manager_t>();
        listen(0);
    }

    LogCapture logs_;
};

TEST_F(DisabledJoystick, APressInGameModeSwitchesToThePadAndIsDelivered) {
    cameras_.mode = kCameraModeGame;
    source_.state.buttons = platform::kPadA;
    // The switch happens within the poll, and the press that caused it still reaches the listener.
    EXPECT_EQ(poll(), Strings{"slot0 press 3"});
    EXPECT_EQ(devices_->get_input_type(), 1);
    EXPECT_TRUE(pad().is_enabled());
    EXPECT_FALSE(devices_->get_keyboard().is_enabled());
    EXPECT_TRUE(logs_.contains("set_input_type 1"));
}

TEST_F(DisabledJoystick, APressInDialogModeIsDroppedAndEndsThePoll) {
    cameras_.mode = kCameraModeDialog;
    source_.state.buttons = platform::kPadA;
    source_.state.thumb_lx = 900;
    source_.keystrokes = {{platform::kPadKeyLeftTrigger, platform::kPadKeystrokeDown}};
    EXPECT_EQ(poll(), Strings{});
    // The button, stick and keystroke were all waiting, but the refused press ends the poll before
    // the queue is read.
    EXPECT_EQ(source_.keystroke_reads, 0);
    EXPECT_EQ(devices_->get_input_type(), 0);
    EXPECT_FALSE(pad().is_enabled());
    EXPECT_FALSE(logs_.contains("set_input_type 1"));
    // A disabled pad answers a fresh state.
    const joystick_state_t state = pad().get_state();
    // 10 is the count of a newly made state, whereas an enabled pad reports 6, so this is not the
    // device's own data.
    EXPECT_EQ(state.axis_count, 10);
    EXPECT_EQ(state.axes[1].value, 0);
    EXPECT_FALSE(state.buttons[3]);
}

TEST_F(DisabledJoystick, WhileACameraStackPlaysEvenGameModeDropsThePress) {
    cameras_.mode = kCameraModeGame;
    // A playing stack outweighs the game mode, which by itself would allow the switch.
    cameras_.stack_playing = true;
    source_.state.buttons = platform::kPadX;
    EXPECT_EQ(poll(), Strings{});
    EXPECT_EQ(devices_->get_input_type(), 0);
}

TEST_F(DisabledJoystick, TheGamepadTypeIsRefusedWhileNoPadAnswers) {
    source_.connected = false;
    // A refusal changes nothing: the type stays 0 and the pad stays disabled until a later request
    // finds it connected.
    EXPECT_FALSE(devices_->set_input_type(1));
    EXPECT_EQ(devices_->get_input_type(), 0);
    EXPECT_FALSE(pad().is_enabled());

    source_.connected = true;
    EXPECT_TRUE(devices_->set_input_type(1));
    EXPECT_TRUE(pad().is_enabled());
    EXPECT_FALSE(devices_->get_mouse().is_enabled());
    // At device level, 0 brings keyboard and mouse back together and disables the pad.
    EXPECT_TRUE(devices_->set_input_type(0));
    EXPECT_FALSE(pad().is_enabled());
    EXPECT_TRUE(devices_->get_keyboard().is_enabled());
    EXPECT_TRUE(devices_->get_mouse().is_enabled());

    // An unknown type is refused and logged, and the type chosen before stays in force.
    EXPECT_FALSE(devices_->set_input_type(7));
    EXPECT_EQ(devices_->get_input_type(), 0);
    EXPECT_TRUE(logs_.contains("Unknown input type 7"));
}

}  // namespace
}  // namespace joystick_device_test
