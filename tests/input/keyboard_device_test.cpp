#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/character/camera/scene_camera.h"
#include "core/foundation/scoped_instance.h"
#include "core/input/input_devices.h"
#include "core/render/frame/camera_modes.h"
#include "platform/input/input_sources.h"
#include "support/camera_stack_doubles.h"
#include "support/log_capture.h"
#include "support/scripted_input_sources.h"

namespace keyboard_device_test {
namespace {

using namespace InputSystem;
using Strings = std::vector<std::string>;

constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kSix = 0x07;
constexpr uint8_t kW = 0x11;
constexpr uint8_t kE = 0x12;
constexpr uint8_t kA = 0x1E;
constexpr uint8_t kS = 0x1F;
constexpr uint8_t kD = 0x20;
constexpr uint8_t kC = 0x2E;
constexpr uint8_t kU = 0x16;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kLeftControl = 0x1D;
constexpr uint8_t kLeftAlt = 0x38;
constexpr uint8_t kEnterKey = 0x1C;
// Scan codes the scripted layout leaves free, used for dead keys.
constexpr uint8_t kDeadKey = 0x56;
constexpr uint8_t kSecondDeadKey = 0x73;

// "<name> press|release <scan code> <character> [a][c][s]", hexadecimal,
// into a log shared by the test's listeners.
class RecordingKeyListener : public keyboard_t::key_listener_t {
public:
    RecordingKeyListener(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    bool on_key_pressed(const key_event_t& event) override { return record("press", event); }
    bool on_key_released(const key_event_t& event) override { return record("release", event); }

private:
    bool record(const char* what, const key_event_t& event) {
        char text[64];
        std::snprintf(text, sizeof text, " %s 0x%02x 0x%x%s%s%s%s%s", what, event.scan_code, event.character,
                      (event.alt || event.ctrl || event.shift) ? " " : "", event.alt ? "a" : "",
                      event.ctrl ? "c" : "", event.shift ? "s" : "", event.repeat ? " repeat" : "");
        log_.push_back(name_ + text);
        return true;
    }

    std::string name_;
    std::vector<std::string>& log_;
};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class KeyboardDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(devices_.set_input_type(0));
        listen(0);
    }

    keyboard_t& keyboard() { return devices_.get_keyboard(); }
    void listen(int32_t slot) {
        keyboard().set_listener(slot,
                                std::make_shared<RecordingKeyListener>("slot" + std::to_string(slot), log_));
    }
    Strings poll() {
        log_.clear();
        keyboard().update();
        return log_;
    }
    // The character the key's press was delivered with, typed alone.
    uint32_t typed(uint8_t scan_code) {
        source_.press(scan_code);
        source_.release(scan_code);
        const Strings told = poll();
        if (told.empty()) return ~0u;
        unsigned scan = 0, character = 0;
        std::sscanf(told.front().c_str(), "slot0 press 0x%x 0x%x", &scan, &character);
        return character;
    }

    ScriptedInputSources sources_;
    platform::ScriptedKeyboardSource& source_ = sources_.keyboard;
    CameraStackGame cameras_;
    ScopedInstance<CameraServices> installed_cameras_{&cameras_};
    input_manager_t devices_;
    std::vector<std::string> log_;
};

TEST_F(KeyboardDevice, PressesAndReleasesReachEveryListenerInSlotOrder) {
    listen(3);
    source_.press(kW);
    source_.release(kW);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x11 0x77", "slot3 press 0x11 0x77", "slot0 release 0x11 0x0",
                               "slot3 release 0x11 0x0"}));
    EXPECT_EQ(poll(), Strings{});
}

TEST_F(KeyboardDevice, TheSnapshotKeepsTheKeyStatesAndTheModifierWord) {
    source_.set_key_silently(kLeftControl, true);
    source_.set_key_silently(kD, true);
    EXPECT_EQ(poll(), Strings{});
    EXPECT_TRUE(keyboard().is_down(kD));
    EXPECT_EQ(keyboard().key_state()[kD], platform::kKeyDownBit);
    EXPECT_FALSE(keyboard().is_down(kA));
    EXPECT_EQ(keyboard().get_modifiers(), kModifierCtrl);

    source_.set_key_silently(kLeftControl, false);
    poll();
    EXPECT_EQ(keyboard().get_modifiers(), 0u);
}

TEST_F(KeyboardDevice, ModifiersHeldAtDeliveryMarkTheEventAndTheModifierWord) {
    source_.press(kLeftShift);
    source_.press(kE);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x2a 0x0 s", "slot0 press 0x12 0x45 s"}));
    EXPECT_EQ(keyboard().get_modifiers(), kModifierShift);

    source_.press(kLeftAlt);
    source_.press(kA);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x38 0x0 as", "slot0 press 0x1e 0x41 as"}));
    EXPECT_EQ(keyboard().get_modifiers(), kModifierShift | kModifierAlt);

    // A release takes away what the system no longer holds.
    source_.release(kLeftShift);
    EXPECT_EQ(poll(), (Strings{"slot0 release 0x2a 0x0 a"}));
    EXPECT_EQ(keyboard().get_modifiers(), kModifierAlt);
}

TEST_F(KeyboardDevice, KeypadKeysWithoutTextTypeTheirDigits) {
    const struct Case {
        uint8_t scan_code;
        uint32_t character;
    } cases[] = {
        {0x47, '7'},
        {0x48, '8'},
        {0x49, '9'},
        {0x4B, '4'},
        {0x4C, '5'},
        {0x4D, '6'},
        {0x4F, '1'},
        {0x50, '2'},
        {0x51, '3'},
        {0x52, '0'},
        // Keys without text outside the digits type nothing.
        {0x53, 0},
        {0x3B, 0},
        {0xC8, 0},
        // Keys with text keep it.
        {kEscape, 0x1B},
        {kSix, '6'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.scan_code));
        EXPECT_EQ(typed(c.scan_code), c.character);
    }
}

TEST_F(KeyboardDevice, ADeadKeyTypesNothingAndWaitsForOneKey) {
    source_.add_dead_key(kDeadKey, '^');
    source_.press(kDeadKey);
    source_.release(kDeadKey);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x56 0x0", "slot0 release 0x56 0x0"}));
    // The letter after it is composed; the next one is plain again.
    typed(kE);
    EXPECT_EQ(typed(kE), static_cast<uint32_t>('e'));
}

TEST_F(KeyboardDevice, ADeadKeyThenALetterGivesThePrecomposedLetter) {
    if (platform::compose_precomposed('e', 0x0302) == 0) {
        GTEST_SKIP() << "this build's platform layer composes no letters";
    }
    const struct Case {
        uint16_t spacing;
        uint8_t letter;
        uint32_t composed;
    } cases[] = {
        {'^', kE, 0x00EA},    {'`', kA, 0x00E0},    {0x00A8, kU, 0x00FC},
        {0x00B4, kE, 0x00E9}, {0x00B8, kC, 0x00E7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.spacing));
        source_.add_dead_key(kDeadKey, c.spacing);
        EXPECT_EQ(typed(kDeadKey), 0u);
        EXPECT_EQ(typed(c.letter), c.composed);
    }
    // A later dead key replaces the one waiting.
    source_.add_dead_key(kSecondDeadKey, 0x00B4);
    source_.add_dead_key(kDeadKey, '^');
    typed(kDeadKey);
    typed(kSecondDeadKey);
    EXPECT_EQ(typed(kE), 0x00E9u);
}

TEST_F(KeyboardDevice, LostRecordsAreMadeGoodFromTheKeyStatesSoNoKeySticks) {
    // The buffer filled by one key typed over and over; two presses after it are lost.
    for (int i = 0; i < platform::kKeyBufferSize / 2; ++i) {
        source_.press(kC);
        source_.release(kC);
    }
    source_.press(kW);
    source_.press(kE);
    Strings told = poll();
    ASSERT_EQ(told.size(), static_cast<size_t>(platform::kKeyBufferSize) + 2);
    EXPECT_EQ(told[0], "slot0 press 0x2e 0x63");
    // The two the states tell of, with the characters of their keys.
    EXPECT_EQ(told[told.size() - 2], "slot0 press 0x11 0x77");
    EXPECT_EQ(told.back(), "slot0 press 0x12 0x65");

    source_.release(kW);
    source_.release(kE);
    told = poll();
    EXPECT_EQ(told, (Strings{"slot0 release 0x11 0x0", "slot0 release 0x12 0x0"}));
    EXPECT_FALSE(keyboard().is_down(kW));
    EXPECT_EQ(poll(), Strings{});
}

// Everything typed while one slow frame ran reaches the listeners in that
// frame's poll, in order, each key with its character.
TEST_F(KeyboardDevice, AFrameDeliversEveryKeyTypedSinceTheLastInOrder) {
    struct Key {
        uint8_t scan_code;
        bool shifted;
    };
    // The 19 characters of \\log("typed fast!") on the small US layout.
    const Key keys[] = {{0x2B, false}, {0x26, false}, {0x18, false}, {0x22, false}, {0x0A, true},
                        {0x28, true},  {0x14, false}, {0x15, false}, {0x19, false}, {0x12, false},
                        {0x20, false}, {0x39, false}, {0x21, false}, {0x1E, false}, {0x1F, false},
                        {0x14, false}, {0x02, true},  {0x28, true},  {0x0B, true}};
    for (const Key& key : keys) {
        if (key.shifted) source_.press(kLeftShift);
        source_.press(key.scan_code);
        source_.release(key.scan_code);
        if (key.shifted) source_.release(kLeftShift);
    }
    std::string typed;
    for (const std::string& entry : poll()) {
        unsigned scan = 0, character = 0;
        if (std::sscanf(entry.c_str(), "slot0 press 0x%x 0x%x", &scan, &character) == 2 && character != 0)
            typed += static_cast<char>(character);
    }
    EXPECT_EQ(typed, "\\log(\"typed fast!\")");
    EXPECT_EQ(keyboard().get_modifiers(), 0u);
}

// Alt+Enter in one burst, Alt let go before the poll: the Enter still comes
// with Alt, as it was pressed.
TEST_F(KeyboardDevice, EachKeyComesWithTheModifiersHeldWhenItChanged) {
    source_.press(kLeftAlt);
    source_.press(kEnterKey);
    source_.release(kEnterKey);
    source_.release(kLeftAlt);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x38 0x0 a", "slot0 press 0x1c 0xd a", "slot0 release 0x1c 0x0 a",
                               "slot0 release 0x38 0x0"}));
    EXPECT_EQ(keyboard().get_modifiers(), 0u);
}

TEST_F(KeyboardDevice, AfterTheFocusCameBackKeysChangedMeanwhileAreDelivered) {
    source_.press(kW);
    source_.press(kA);
    poll();

    source_.set_other_app_in_front(true);
    EXPECT_EQ(poll(), Strings{});
    source_.set_key_silently(kW, false);
    source_.set_key_silently(kS, true);
    EXPECT_EQ(poll(), Strings{});

    source_.set_other_app_in_front(false);
    EXPECT_EQ(poll(), (Strings{"slot0 release 0x11 0x77", "slot0 press 0x1f 0x73"}));
    EXPECT_TRUE(keyboard().is_down(kA));
    EXPECT_EQ(poll(), Strings{});
}

// The focus goes while keys are held and no frame runs until it is back:
// every key the listeners heard down is released at once, and the first poll
// afterwards reads the keys afresh, so a key let go elsewhere stays up and
// one still held is pressed again.
TEST_F(KeyboardDevice, LosingTheFocusReleasesEveryHeldKeyAndTheKeysAreReadAfreshAfter) {
    source_.press(kW);
    source_.press(kA);
    source_.press(kLeftShift);
    poll();

    log_.clear();
    keyboard().release_keys();
    EXPECT_EQ(log_, (Strings{"slot0 release 0x11 0x0", "slot0 release 0x1e 0x0", "slot0 release 0x2a 0x0"}));
    EXPECT_FALSE(keyboard().is_down(kW));
    EXPECT_EQ(keyboard().get_modifiers(), 0u);

    // Meanwhile W and Shift are let go in another window.
    source_.set_key_silently(kW, false);
    source_.set_key_silently(kLeftShift, false);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x1e 0x61"}));
    EXPECT_TRUE(keyboard().is_down(kA));
    EXPECT_FALSE(keyboard().is_down(kW));
    EXPECT_EQ(poll(), Strings{});
}

// The system repeats a held key's press with its character: the listeners
// hear each repeat as a press marked as one; a repeat of a key they never
// heard pressed is its press.
TEST_F(KeyboardDevice, ARepeatedPressComesWithItsCharacterMarkedAsARepeat) {
    source_.press(kE);
    source_.repeat(kE);
    source_.repeat(kE);
    source_.release(kE);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x12 0x65", "slot0 press 0x12 0x65 repeat",
                               "slot0 press 0x12 0x65 repeat", "slot0 release 0x12 0x0"}));

    source_.repeat(kU);
    EXPECT_EQ(poll(), (Strings{"slot0 press 0x16 0x75"}));
    EXPECT_TRUE(keyboard().is_down(kU));
}

// A keyboard whose acquire answers input lost a number of times before it
// takes again; until then its records and states are lost too, and the keys
// pressed meanwhile wait in its queue.
class BusyKeyboard : public platform::ScriptedKeyboardSource {
public:
    explicit BusyKeyboard(int32_t lost_answers) : lost_answers_(lost_answers) {}

    platform::InputResult acquire() override {
        // A poll that keeps asking a device lost for good would never end.
        if (++asked_this_poll > kHopelessAsks) return platform::InputResult::OtherAppHasPriority;
        if (lost_answers_ != kForever && lost_answers_ > 0) --lost_answers_;
        if (lost_answers_ != 0) return platform::InputResult::InputLost;
        return ScriptedKeyboardSource::acquire();
    }
    platform::InputResult get_state(uint8_t (&state)[platform::kKeyStateSize]) override {
        if (lost_answers_ != 0) return platform::InputResult::InputLost;
        return ScriptedKeyboardSource::get_state(state);
    }
    platform::InputResult get_records(platform::KeyRecord* records, int32_t room, int32_t& count) override {
        count = 0;
        if (lost_answers_ != 0) return platform::InputResult::InputLost;
        return ScriptedKeyboardSource::get_records(records, room, count);
    }
    void come_back() { lost_answers_ = 0; }

    static constexpr int32_t kForever = -1;
    static constexpr int32_t kHopelessAsks = 10000;
    int32_t asked_this_poll = 0;

private:
    int32_t lost_answers_;
};

// A key pressed while the device is busy reaches the listeners once it takes
// again, however many polls that needs; a poll never waits for a device that
// stays lost, and the key still arrives once it is back.
TEST_F(KeyboardDevice, AKeyPressedWhileTheDeviceIsBusyArrivesOnceItIsBack) {
    for (const int32_t lost_answers : {1, 3, 40, 500, BusyKeyboard::kForever}) {
        SCOPED_TRACE(lost_answers);
        BusyKeyboard busy(lost_answers);
        ScopedKeyboardSource installed(busy);
        input_manager_t devices;
        ASSERT_TRUE(devices.set_input_type(0));
        Strings heard;
        devices.get_keyboard().set_listener(0, std::make_shared<RecordingKeyListener>("slot0", heard));
        busy.press(kW);

        for (int32_t polls = 0; polls < 100 && heard.empty(); ++polls) {
            if (polls == 50 && lost_answers == BusyKeyboard::kForever) busy.come_back();
            busy.asked_this_poll = 0;
            devices.get_keyboard().update();
            ASSERT_LT(busy.asked_this_poll, BusyKeyboard::kHopelessAsks)
                << "poll " << polls << " did not end";
        }
        EXPECT_EQ(heard, Strings{"slot0 press 0x11 0x77"});
        EXPECT_TRUE(devices.get_keyboard().is_down(kW));
    }
}

// A script's key handler that opens the console attaches the console's
// handler while the key is delivered: the console must not hear that key.
TEST_F(KeyboardDevice, AListenerAttachedWhileAKeyIsDeliveredHearsOnlyTheKeysAfterIt) {
    class Attacher : public keyboard_t::key_listener_t {
    public:
        Attacher(keyboard_t& keyboard, std::vector<std::string>& log) : keyboard_(keyboard), log_(log) {}
        bool on_key_pressed(const key_event_t&) override {
            keyboard_.set_listener(2, std::make_shared<RecordingKeyListener>("slot2", log_));
            return false;
        }
        bool on_key_released(const key_event_t&) override { return false; }

    private:
        keyboard_t& keyboard_;
        std::vector<std::string>& log_;
    };
    keyboard().set_listener(1, std::make_shared<Attacher>(keyboard(), log_));
    source_.press(kW);
    EXPECT_EQ(poll(), Strings{"slot0 press 0x11 0x77"});
    source_.release(kW);
    EXPECT_EQ(poll(), (Strings{"slot0 release 0x11 0x0", "slot2 release 0x11 0x0"}));
}

TEST_F(KeyboardDevice, ListenerSlotsOutsideTheFiveThrow) {
    for (int32_t slot : {-1, 5}) {
        try {
            listen(slot);
            ADD_FAILURE() << "slot " << slot << " was taken";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "InputSystem::keyboard_t::set_listener");
        }
    }
}

// ---- A disabled keyboard and the input type

class DisabledKeyboard : public KeyboardDevice {
protected:
    void SetUp() override {
        ASSERT_TRUE(devices_.set_input_type(1));
        listen(0);
    }

    LogCapture logs_;
};

TEST_F(DisabledKeyboard, APressInGameModeSwitchesToMouseAndKeyboard) {
    cameras_.mode = kCameraModeGame;
    source_.press(kW);
    EXPECT_EQ(poll(), Strings{"slot0 press 0x11 0x77"});
    EXPECT_EQ(devices_.get_input_type(), 0);
    EXPECT_TRUE(keyboard().is_enabled());
    EXPECT_TRUE(logs_.contains("set_input_type 2"));
}

TEST_F(DisabledKeyboard, APressOutsideThePlayModesIsDropped) {
    for (int32_t mode : {kCameraModeStillframe, kCameraModeDialog, kCameraModeObserver}) {
        SCOPED_TRACE(mode);
        cameras_.mode = mode;
        source_.press(kW);
        source_.release(kW);
        EXPECT_EQ(poll(), Strings{});
    }
    EXPECT_EQ(devices_.get_input_type(), 1);
    EXPECT_FALSE(logs_.contains("set_input_type 2"));
}

TEST_F(DisabledKeyboard, AReleaseIsDroppedEvenInGameModeAndSwitchesNothing) {
    cameras_.mode = kCameraModeGame;
    source_.set_key_silently(kW, true);
    poll();
    source_.release(kW);
    EXPECT_EQ(poll(), Strings{});
    EXPECT_EQ(devices_.get_input_type(), 1);
    EXPECT_FALSE(logs_.contains("set_input_type 2"));
}

}  // namespace
}  // namespace keyboard_device_test
