/*
 * Drives the SDL keyboard and pad sources from the outside and checks what the game would read
 * from them. Keyboard tests inject key, text and activation events into the window's queue, poll
 * them out, feed them to a source and then compare its buffered records with its current key
 * state. Pad tests set axes and buttons on a virtual controller and read them back as states,
 * keystrokes and motor levels, with time coming from a counter the test advances. Events do
 * nothing until they are polled and fed, so a test has to deliver them before it looks at the
 * source. A separate test checks how a letter and a combining mark become one character.
 */
#include "platform/input/input_sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/sdl_keyboard_source.h"
#include "platform/input/sdl_pad_source.h"
#include "platform/input/sdl_virtual_pad.h"
#include "platform/window/event_injection.h"
#include "platform/window/window.h"
#include "support/headless_video.h"

using platform::InputResult;
using platform::KeyRecord;
using platform::PadKeystroke;
using platform::PadState;
using platform::VirtualPadAxis;
using platform::WindowEvent;
using platform::WindowEventType;

namespace {

// SDL's scan codes, as the window's key events carry them.
constexpr int kSdlA = 4;
constexpr int kSdlE = 8;
constexpr int kSdlW = 26;
constexpr int kSdlReturn = 40;
constexpr int kSdlF4 = 61;
constexpr int kSdlUp = 82;
constexpr int kSdlKeypad7 = 95;
constexpr int kSdlF24 = 115;
constexpr int kSdlLeftCtrl = 224;
constexpr int kSdlLeftShift = 225;
constexpr int kSdlLeftAlt = 226;
constexpr int kSdlRightCtrl = 228;
constexpr int kSdlRightShift = 229;
constexpr int kSdlRightAlt = 230;

// The keys of the SDL letters A..H, pressed and released in turn.
constexpr int kSdlLetters[] = {4, 5, 6, 7, 8, 9, 10, 11};
// Index for index the game's numbers for kSdlLetters: SDL code 4 is 0x1E, 5 is 0x30, 8 is 0x12.
// They do not rise with the alphabet, so the two tables must be changed together.
constexpr uint8_t kLetterKeys[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23};

// The result starts as Failed, so a Records nobody filled in does not pass for a successful read.
struct Records {
    InputResult result = InputResult::Failed;
    std::vector<KeyRecord> records;
};

// Reads up to room records, and the read removes them from the source. The count starts at -1, so
// a source that never writes it gives an empty list instead of room blank records.
Records take_records(platform::KeyboardSource& source, int32_t room = platform::kKeyBufferSize) {
    Records taken;
    taken.records.resize(room);
    int32_t count = -1;
    taken.result = source.get_records(taken.records.data(), room, count);
    taken.records.resize(count < 0 ? 0 : count);
    return taken;
}

// Looks at one key of the current state without using up any buffered records. The result code is
// dropped and the array starts zeroed, so a refused read that writes nothing looks like a released
// key; tests that care about the refusal call get_state themselves.
uint8_t key_state(platform::KeyboardSource& source, uint8_t key) {
    uint8_t state[platform::kKeyStateSize] = {};
    source.get_state(state);
    return state[key];
}

// Keeps a source installed for the length of a scope. Leaving the scope installs null, which puts
// the system keyboard back, so a failed assertion that returns early cannot leave a test's
// keyboard behind. The source must outlive this object.
class InstalledKeyboard {
public:
    explicit InstalledKeyboard(platform::KeyboardSource* source) {
        platform::install_keyboard_source(source);
    }
    ~InstalledKeyboard() { platform::install_keyboard_source(nullptr); }
};

// A source distinct from the system keyboard with nothing to report. The test that installs it
// only compares its address.
class SilentKeyboard : public platform::KeyboardSource {
public:
    InputResult acquire() override { return InputResult::Failed; }
    InputResult get_state(uint8_t (&)[platform::kKeyStateSize]) override { return InputResult::Failed; }
    InputResult get_records(KeyRecord*, int32_t, int32_t& count) override {
        count = 0;
        return InputResult::Failed;
    }
    platform::KeyText translate(uint8_t) override { return platform::KeyText(); }
    void modifiers(bool& alt, bool& ctrl, bool& shift) override { alt = ctrl = shift = false; }
};

}  // namespace

// The keyboard as the game window's events reach it: injected into the
// window's queue, polled and fed.
class PlatformSystemKeyboard : public HeadlessVideoTest {
protected:
    // The base fixture must come first, because the window needs video to be running. Creating and
    // showing the window can queue events of its own; they are drained so that a test's first poll
    // finds what the test injected.
    void SetUp() override {
        HeadlessVideoTest::SetUp();
        ASSERT_TRUE(window.create("game", 0, 0, 800, 600, platform::WindowStyle::Captioned, false));
        window.show();
        drain_events();
    }

    // The reverse of SetUp: the window goes while video is still up.
    void TearDown() override {
        window.destroy();
        HeadlessVideoTest::TearDown();
    }

    // Feeds every queued window event to the keyboard under test.
    void deliver() {
        // Polls until the queue is empty, so events injected together arrive in order within one
        // call. They go to the fixture's own keyboard and not through feed_keyboard_event, which
        // leaves the shared system keyboard untouched.
        WindowEvent event;
        while (platform::poll_event(event)) keyboard.feed(event);
    }

    // Injects and delivers at once, so the change is in the source on return. Tests that need
    // several events in one delivery call inject_key themselves. A failed ASSERT here only leaves
    // this helper; the calling test runs on.
    void press(int sdl_scan_code) {
        ASSERT_TRUE(platform::inject_key(sdl_scan_code, true));
        deliver();
    }

    void release(int sdl_scan_code) {
        ASSERT_TRUE(platform::inject_key(sdl_scan_code, false));
        deliver();
    }

    platform::Window window;
    // Built anew with the fixture for each test, so no held key or unread record carries over from
    // one test to the next.
    platform::SdlKeyboardSource keyboard;
};

// Follows each key through a press and a release, in the state and in the records. The right-hand
// Alt and Ctrl and the arrow key are expected with bit 0x80 set: Up is 0xC8, while keypad 7 is
// 0x47.
TEST_F(PlatformSystemKeyboard, ScanCodesBecomeTheGamesKeyNumbers) {
    struct Case {
        const char* what;
        int sdl;
        uint8_t key;
    };
    const Case cases[] = {
        {"W", kSdlW, 0x11},
        {"Enter", kSdlReturn, 0x1C},
        {"F4", kSdlF4, 0x3E},
        {"right Alt", kSdlRightAlt, 0xB8},
        {"Up", kSdlUp, 0xC8},
        {"keypad 7", kSdlKeypad7, 0x47},
        {"right Ctrl", kSdlRightCtrl, 0x9D},
        {"left Shift", kSdlLeftShift, 0x2A},
    };
    for (const Case& c : cases) {
        press(c.sdl);
        EXPECT_EQ(key_state(keyboard, c.key), platform::kKeyDownBit) << c.what;
        release(c.sdl);
        EXPECT_EQ(key_state(keyboard, c.key), 0) << c.what;
        // Both changes are still buffered here although the state was read twice in between:
        // get_state takes nothing out of the record buffer.
        Records taken = take_records(keyboard);
        EXPECT_EQ(taken.result, InputResult::Ok) << c.what;
        // The size is asserted, not just expected, because the lines below index the records and
        // must not run on a shorter list.
        ASSERT_EQ(taken.records.size(), 2u) << c.what;
        EXPECT_EQ(taken.records[0].scan_code, c.key) << c.what;
        EXPECT_TRUE(taken.records[0].down) << c.what;
        EXPECT_EQ(taken.records[1].scan_code, c.key) << c.what;
        EXPECT_FALSE(taken.records[1].down) << c.what;
    }
}

// The injection itself succeeds, as press and release assert; it is the source that ignores the
// code. The read is still Ok, so an unknown key is neither an error nor a record.
TEST_F(PlatformSystemKeyboard, KeysTheGameDoesNotKnowAreDropped) {
    press(kSdlF24);
    release(kSdlF24);
    Records taken = take_records(keyboard);
    EXPECT_EQ(taken.result, InputResult::Ok);
    EXPECT_TRUE(taken.records.empty());
}

// The system's repeats of a held key are presses marked as repeats, each with
// the text it typed; a repeat of a key not seen pressed is its press.
TEST_F(PlatformSystemKeyboard, AutoRepeatIsARepeatedPressWithItsText) {
    press(kSdlW);
    for (int i = 0; i < 2; ++i) {
        // The third argument marks the press as a system repeat. Each repeat is followed at once
        // by its own text, which is how the source knows which press typed it.
        ASSERT_TRUE(platform::inject_key(kSdlW, true, true));
        ASSERT_TRUE(platform::inject_text("w"));
    }
    deliver();
    Records taken = take_records(keyboard);
    ASSERT_EQ(taken.records.size(), 3u);
    // The first press came without text and is not a repeat; the two after it are, which makes
    // three records in all.
    EXPECT_FALSE(taken.records[0].repeat);
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(taken.records[i].down) << i;
        EXPECT_TRUE(taken.records[i].repeat) << i;
        EXPECT_EQ(taken.records[i].text.count, 1) << i;
        EXPECT_EQ(taken.records[i].text.units[0], 'w') << i;
    }
    EXPECT_EQ(key_state(keyboard, 0x11), platform::kKeyDownBit);

    // A was never seen going down, as when it was already held before the window began to listen.
    // The repeat must then count as the first press, or the game would never learn that the key is
    // down.
    ASSERT_TRUE(platform::inject_key(kSdlA, true, true));
    deliver();
    Records first = take_records(keyboard);
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_FALSE(first.records[0].repeat);
    EXPECT_EQ(key_state(keyboard, 0x1E), platform::kKeyDownBit);
}

// A whole burst of fast typing fits between two polls; only beyond the
// buffer's room are records lost, and the overflow is reported once.
TEST_F(PlatformSystemKeyboard, TheBufferHoldsABurstAndReportsAnOverflowOnce) {
    constexpr int kRoom = platform::kKeyBufferSize;
    static_assert(kRoom >= 64, "a fast typist's keys of a slow frame must fit");
    // Each round makes two records, a press and a release, so kRoom / 2 rounds fill the buffer
    // exactly. With room for 64, that is 32 rounds.
    for (int i = 0; i < kRoom / 2; ++i) {
        press(kSdlLetters[i % 4]);
        release(kSdlLetters[i % 4]);
    }
    // Asking for twice the buffer's size shows that the limit lies in the source and not in the
    // caller's array. A buffer that is exactly full is not yet an overflow.
    Records full = take_records(keyboard, kRoom * 2);
    EXPECT_EQ(full.result, InputResult::Ok);
    EXPECT_EQ(full.records.size(), static_cast<size_t>(kRoom));

    for (int i = 0; i < kRoom / 2; ++i) {
        press(kSdlLetters[i % 4]);
        release(kSdlLetters[i % 4]);
    }
    // One change too many. The fifth letter is used because the rounds above only cycle through
    // the first four, so its state below can come from this press alone.
    press(kSdlLetters[4]);
    Records over = take_records(keyboard, kRoom * 2);
    EXPECT_EQ(over.result, InputResult::BufferOverflow);
    ASSERT_EQ(over.records.size(), static_cast<size_t>(kRoom));
    for (int i = 0; i < kRoom; ++i) {
        // The oldest records survive and the newest is lost. Record 9, for example, belongs to
        // round 4, which is letter 0 again, and being odd it is the release.
        EXPECT_EQ(over.records[i].scan_code, kLetterKeys[(i / 2) % 4]) << i;
        EXPECT_EQ(over.records[i].down, i % 2 == 0) << i;
    }
    // The lost change still shows in the state.
    EXPECT_EQ(key_state(keyboard, kLetterKeys[4]), platform::kKeyDownBit);

    // The read above both emptied the buffer and cleared the overflow, so this one is Ok.
    Records after = take_records(keyboard, kRoom);
    EXPECT_EQ(after.result, InputResult::Ok);
    EXPECT_TRUE(after.records.empty());
}

// A small caller's array is not an overflow: of five presses, three are handed out with Ok, and
// the fourth and fifth stay in order for the next read.
TEST_F(PlatformSystemKeyboard, RecordsBeyondTheRoomWaitForTheNextCall) {
    for (int i = 0; i < 5; ++i) press(kSdlLetters[i]);
    Records first = take_records(keyboard, 3);
    EXPECT_EQ(first.result, InputResult::Ok);
    ASSERT_EQ(first.records.size(), 3u);
    Records rest = take_records(keyboard, 8);
    ASSERT_EQ(rest.records.size(), 2u);
    EXPECT_EQ(rest.records[0].scan_code, kLetterKeys[3]);
    EXPECT_EQ(rest.records[1].scan_code, kLetterKeys[4]);
}

TEST_F(PlatformSystemKeyboard, TextGivesThePressBeforeItsCharacter) {
    struct Case {
        const char* text;
        int32_t count;
        uint16_t unit0, unit1;
    };
    // Text arrives as UTF-8 and is stored as UTF-16 units: the bytes C3 A9 become 0x00E9. The last
    // case needs two units, 0xD83D and 0xDE00; they are still written, but the count stays 0, so
    // code reading the text must go by count and not by the units.
    const Case cases[] = {
        {"e", 1, 0x0065, 0},
        {"\xC3\xA9", 1, 0x00E9, 0},               // é, as a dead key and a letter compose it
        {"\xE2\x82\xAC", 1, 0x20AC, 0},           // €
        {"ab", 1, 0x0061, 0},                     // one key makes one character
        {"\xF0\x9F\x98\x80", 0, 0xD83D, 0xDE00},  // outside the basic plane: no character
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::inject_key(kSdlE, true));
        ASSERT_TRUE(platform::inject_text(c.text));
        ASSERT_TRUE(platform::inject_key(kSdlE, false));
        // Press, text and release are delivered together, so the text has to find its way back to
        // the press record and must not land on the release, the last key change of the burst.
        deliver();
        Records taken = take_records(keyboard);
        ASSERT_EQ(taken.records.size(), 2u) << c.text;
        EXPECT_EQ(taken.records[0].text.count, c.count) << c.text;
        EXPECT_EQ(taken.records[0].text.units[0], c.unit0) << c.text;
        EXPECT_EQ(taken.records[0].text.units[1], c.unit1) << c.text;
        EXPECT_EQ(taken.records[1].text.count, 0) << c.text;
    }
    // The character only ever comes with the press.
    EXPECT_EQ(keyboard.translate(0x12).count, 0);
}

// Polls the events directly, without a keyboard, to check the injection helper. Empty, null and
// 32-byte texts are refused and leave nothing in the queue: the first poll gives the 31-byte text
// and the second gives nothing.
TEST_F(PlatformSystemKeyboard, TextEventsHoldUpToThirtyOneBytes) {
    const std::string longest(31, 'x');
    EXPECT_FALSE(platform::inject_text(""));
    EXPECT_FALSE(platform::inject_text(nullptr));
    EXPECT_FALSE(platform::inject_text(std::string(32, 'x').c_str()));
    ASSERT_TRUE(platform::inject_text(longest.c_str()));
    WindowEvent event;
    ASSERT_TRUE(platform::poll_event(event));
    EXPECT_EQ(event.type, WindowEventType::TextInput);
    EXPECT_EQ(std::string(event.text), longest);
    EXPECT_FALSE(platform::poll_event(event));
}

// The x comes before any press and the y after the release, so neither has a press directly ahead
// of it, and both records stay without text.
TEST_F(PlatformSystemKeyboard, TextWithoutAPressJustBeforeIsDropped) {
    ASSERT_TRUE(platform::inject_text("x"));
    ASSERT_TRUE(platform::inject_key(kSdlA, true));
    ASSERT_TRUE(platform::inject_key(kSdlA, false));
    ASSERT_TRUE(platform::inject_text("y"));
    deliver();
    Records taken = take_records(keyboard);
    ASSERT_EQ(taken.records.size(), 2u);
    EXPECT_EQ(taken.records[0].text.count, 0);
    EXPECT_EQ(taken.records[1].text.count, 0);

    // A press lost to the overflow gives its text to nobody.
    for (int i = 0; i < platform::kKeyBufferSize; ++i) press(kSdlLetters[i % 8]);
    // The buffer is full by now, so this press gets no record. Its text must not be attached to
    // the last stored record, which belongs to another key.
    ASSERT_TRUE(platform::inject_key(kSdlW, true));
    ASSERT_TRUE(platform::inject_text("w"));
    deliver();
    Records over = take_records(keyboard);
    EXPECT_EQ(over.result, InputResult::BufferOverflow);
    ASSERT_EQ(over.records.size(), static_cast<size_t>(platform::kKeyBufferSize));
    EXPECT_EQ(over.records.back().text.count, 0);
}

// Losing activation refuses reads and also throws away what was held and buffered. Otherwise W,
// whose release would go to another window, would stay down after the return.
TEST_F(PlatformSystemKeyboard, InactiveWindowHasNoKeyboard) {
    press(kSdlW);
    ASSERT_TRUE(platform::inject_activation(false));
    deliver();
    EXPECT_EQ(keyboard.acquire(), InputResult::OtherAppHasPriority);
    Records taken = take_records(keyboard);
    EXPECT_EQ(taken.result, InputResult::NotAcquired);
    EXPECT_TRUE(taken.records.empty());
    // Deliberately left unset: the zero checked below shows that get_state clears the array even
    // when it answers NotAcquired.
    uint8_t state[platform::kKeyStateSize];
    EXPECT_EQ(keyboard.get_state(state), InputResult::NotAcquired);
    EXPECT_EQ(state[0x11], 0);

    // Keys reach the other application, not this one.
    press(kSdlReturn);
    ASSERT_TRUE(platform::inject_activation(true));
    deliver();
    // Neither the W press from before the switch nor the Enter press made while inactive may show
    // up now, in the records or in the state.
    EXPECT_EQ(keyboard.acquire(), InputResult::Ok);
    Records back = take_records(keyboard);
    EXPECT_EQ(back.result, InputResult::Ok);
    EXPECT_TRUE(back.records.empty());
    EXPECT_EQ(key_state(keyboard, 0x1C), 0);
}

TEST_F(PlatformSystemKeyboard, ModifiersFollowEitherKeyOfThePair) {
    struct Case {
        const char* what;
        int sdl;
        bool alt, ctrl, shift;
    };
    const Case cases[] = {
        {"left Alt", kSdlLeftAlt, true, false, false},
        {"right Alt", kSdlRightAlt, true, false, false},
        {"left Ctrl", kSdlLeftCtrl, false, true, false},
        {"right Ctrl", kSdlRightCtrl, false, true, false},
        {"left Shift", kSdlLeftShift, false, false, true},
        {"right Shift", kSdlRightShift, false, false, true},
        {"a letter", kSdlW, false, false, false},
    };
    // Each key is pressed alone and released before the next, so a flag that sticks would show in
    // the check after its release or in the next case.
    for (const Case& c : cases) {
        press(c.sdl);
        bool alt = false, ctrl = false, shift = false;
        keyboard.modifiers(alt, ctrl, shift);
        EXPECT_EQ(alt, c.alt) << c.what;
        EXPECT_EQ(ctrl, c.ctrl) << c.what;
        EXPECT_EQ(shift, c.shift) << c.what;
        release(c.sdl);
        keyboard.modifiers(alt, ctrl, shift);
        EXPECT_FALSE(alt || ctrl || shift) << c.what;
    }
}

// Alt+Enter sent in one burst, Alt let go before the game reads any of it:
// each record keeps the modifiers of its own moment.
TEST_F(PlatformSystemKeyboard, EachRecordKeepsTheModifiersHeldWhenItsKeyChanged) {
    for (const auto& [sdl, down] : {std::pair{kSdlLeftAlt, true}, std::pair{kSdlReturn, true},
                                    std::pair{kSdlReturn, false}, std::pair{kSdlLeftAlt, false}})
        ASSERT_TRUE(platform::inject_key(sdl, down));
    deliver();
    Records taken = take_records(keyboard);
    ASSERT_EQ(taken.records.size(), 4u);
    // A record's flags include its own key's change: the Alt press already counts as Alt held, and
    // the Alt release no longer does. Enter's press and release lie between and both see Alt.
    const bool alt_held[] = {true, true, true, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(taken.records[i].alt, alt_held[i]) << i;
        EXPECT_FALSE(taken.records[i].ctrl || taken.records[i].shift) << i;
    }
    // Starting from true shows that modifiers writes its answer. It reports the present, where Alt
    // is already up, while the records read above still say it was held.
    bool alt = true, ctrl = true, shift = true;
    keyboard.modifiers(alt, ctrl, shift);
    EXPECT_FALSE(alt);
}

// Uses the process-wide keyboard through feed_keyboard_event and keyboard_source, not the
// fixture's own. Its state outlives the test, which is why the end of the test has to clear it.
TEST_F(PlatformSystemKeyboard, TheGameReadsTheSystemKeyboardUnlessOneIsInstalled) {
    ASSERT_TRUE(platform::inject_key(kSdlW, true));
    WindowEvent event;
    while (platform::poll_event(event)) platform::feed_keyboard_event(event);
    EXPECT_EQ(key_state(platform::keyboard_source(), 0x11), platform::kKeyDownBit);
    {
        // Declared before the guard so that it is destroyed after it: the pointer is uninstalled
        // while the object still exists.
        SilentKeyboard silent;
        InstalledKeyboard installed(&silent);
        EXPECT_EQ(&platform::keyboard_source(), &silent);
    }
    // The window going away and coming back leaves the system keyboard clean
    // for whoever reads it next.
    ASSERT_TRUE(platform::inject_activation(false));
    ASSERT_TRUE(platform::inject_activation(true));
    while (platform::poll_event(event)) platform::feed_keyboard_event(event);
    platform::KeyboardSource& system = platform::keyboard_source();
    EXPECT_EQ(key_state(system, 0x11), 0);
    EXPECT_TRUE(take_records(system).records.empty());
}

// Pairs without a result give 0. The results cannot be found by a fixed offset between cases or
// kept in a byte: y with 0x0308 is 0x00FF, but Y with the same mark is 0x0178. A letter that
// already carries a mark, such as 0x00E9, is not accepted as a base.
TEST(PlatformCompose, LettersAndMarksWithAPrecomposedForm) {
    struct Case {
        uint16_t letter, combining, precomposed;
    };
    const Case cases[] = {
        {'e', 0x0301, 0x00E9},
        {'c', 0x0327, 0x00E7},
        {'A', 0x0308, 0x00C4},
        {'a', 0x0300, 0x00E0},
        {'O', 0x0302, 0x00D4},
        {'y', 0x0308, 0x00FF},
        {'Y', 0x0308, 0x0178},
        {'s', 0x0301, 0x015B},
        {'g', 0x0302, 0x011D},
        {'T', 0x0327, 0x0162},
        {'z', 0x0301, 0x017A},
        // No such letter.
        {'q', 0x0301, 0},
        {'e', 0x0327, 0},
        {'B', 0x0308, 0},
        // Not a mark the dead keys make, or not a letter.
        {'e', 0x0303, 0},
        {'1', 0x0301, 0},
        {0x00E9, 0x0301, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::compose_precomposed(c.letter, c.combining), c.precomposed)
            << std::hex << c.letter << " + " << c.combining;
    }
}

// ---- Pad: a virtual game controller read by the real pad source, on a
// clock the test moves.

class PlatformSystemPad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pad.attach()); }

    // The source is shut down while the virtual pad is still attached, and only then is the pad
    // removed.
    void TearDown() override {
        source.shut_down();
        pad.detach();
    }

    PadState read() {
        PadState state;
        EXPECT_TRUE(source.get_state(0, state));
        return state;
    }

    // Collects until the source has nothing more to give. The clock stands still during the loop,
    // so a repeat that is due is collected once and the loop ends.
    std::vector<PadKeystroke> keystrokes() {
        std::vector<PadKeystroke> all;
        PadKeystroke keystroke;
        while (source.get_keystroke(0, keystroke)) all.push_back(keystroke);
        return all;
    }

    // Takes y as the controller reports it, positive downwards; the source turns it round. Both
    // axes are set before the source is read, so it does not see the position halfway between.
    void set_stick(VirtualPadAxis x_axis, VirtualPadAxis y_axis, int16_t x, int16_t y_down) {
        ASSERT_TRUE(pad.set_axis(x_axis, x));
        ASSERT_TRUE(pad.set_axis(y_axis, y_down));
    }

    platform::VirtualPad pad;
    // Moved only by the tests, so delays are exact and cost no real waiting. It is declared before
    // the source, whose clock function reads it, so it already has its value when the source is
    // constructed.
    uint64_t now_ms = 1000;
    platform::SdlPadSource source{[this] { return now_ms; }};
};

TEST_F(PlatformSystemPad, StateIsInThePadLayout) {
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::LeftTrigger, 32767));
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::LeftY, -32768));  // fully up
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::LeftX, 12000));
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::RightY, 32767));  // fully down
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::RightX, -32768));
    PadState state = read();
    EXPECT_EQ(state.left_trigger, 255);
    EXPECT_EQ(state.right_trigger, 0);
    // The y axes change sign. Fully up is -32768, whose opposite does not fit in 16 bits, so it is
    // held at 32767; fully down, 32767, becomes -32767. The x axes keep their values, -32768
    // included.
    EXPECT_EQ(state.thumb_ly, 32767);
    EXPECT_EQ(state.thumb_lx, 12000);
    EXPECT_EQ(state.thumb_ry, -32767);
    EXPECT_EQ(state.thumb_rx, -32768);
    EXPECT_EQ(state.buttons, 0);

    const platform::PadButton buttons[] = {
        platform::kPadDpadUp,
        platform::kPadDpadDown,
        platform::kPadDpadLeft,
        platform::kPadDpadRight,
        platform::kPadStart,
        platform::kPadBack,
        platform::kPadLeftThumb,
        platform::kPadRightThumb,
        platform::kPadLeftShoulder,
        platform::kPadRightShoulder,
        platform::kPadA,
        platform::kPadB,
        platform::kPadX,
        platform::kPadY,
    };
    // One button at a time, compared with the whole mask, so a button that also set a stray bit
    // would fail. Each is released before the next.
    for (platform::PadButton button : buttons) {
        ASSERT_TRUE(pad.set_button(button, true));
        EXPECT_EQ(read().buttons, button) << std::hex << button;
        ASSERT_TRUE(pad.set_button(button, false));
    }
    ASSERT_TRUE(pad.set_button(platform::kPadDpadUp, true));
    ASSERT_TRUE(pad.set_button(platform::kPadDpadLeft, true));
    EXPECT_EQ(read().buttons, platform::kPadDpadUp | platform::kPadDpadLeft);
}

TEST_F(PlatformSystemPad, OnlyUserZeroHasAPad) {
    PadState state;
    // Filled with ones so that the zero below proves the refused call cleared the state, and did
    // not merely leave it alone.
    state.buttons = 0xFFFF;
    EXPECT_FALSE(source.get_state(1, state));
    EXPECT_EQ(state.buttons, 0);
    PadKeystroke keystroke;
    EXPECT_FALSE(source.get_keystroke(3, keystroke));
    EXPECT_FALSE(source.set_vibration(1, 100, 100));
}

TEST_F(PlatformSystemPad, TriggerPressRepeatsWhileHeld) {
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::RightTrigger, 3000));  // 23 of 255: not pressed
    EXPECT_TRUE(keystrokes().empty());

    // The press comes at 1000 ms on the test's clock. The first repeat is due 400 ms later and
    // further ones every 100 ms: nothing at 1399, one at 1400, nothing at 1499, one at 1500.
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::RightTrigger, 32767));
    std::vector<PadKeystroke> pressed = keystrokes();
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].virtual_key, platform::kPadKeyRightTrigger);
    EXPECT_EQ(pressed[0].flags, platform::kPadKeystrokeDown);

    now_ms += 399;
    EXPECT_TRUE(keystrokes().empty());
    now_ms += 1;
    std::vector<PadKeystroke> first_repeat = keystrokes();
    ASSERT_EQ(first_repeat.size(), 1u);
    EXPECT_EQ(first_repeat[0].virtual_key, platform::kPadKeyRightTrigger);
    EXPECT_EQ(first_repeat[0].flags, platform::kPadKeystrokeDown | platform::kPadKeystrokeRepeat);
    now_ms += 99;
    EXPECT_TRUE(keystrokes().empty());
    now_ms += 1;
    EXPECT_EQ(keystrokes().size(), 1u);

    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::RightTrigger, 0));
    std::vector<PadKeystroke> released = keystrokes();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].virtual_key, platform::kPadKeyRightTrigger);
    // The release carries the Up flag alone, even after repeats.
    EXPECT_EQ(released[0].flags, platform::kPadKeystrokeUp);
}

TEST_F(PlatformSystemPad, SticksGiveEightDirectionsOutsideTheirDeadZones) {
    struct Case {
        const char* what;
        bool left;
        int16_t x, y_down;
        uint16_t key;  // 0: inside the dead zone
    };
    // y_down is positive downwards, so -32768 is up. A slight lean does not make a diagonal: 32767
    // across with 2000 down is still right. The dead zones are tested close to their edges: 7800
    // on the left and 8600 on the right give nothing, while 9000 on the right already counts.
    const Case cases[] = {
        {"left up", true, 0, -32768, platform::kPadKeyLThumbUp},
        {"left down", true, 0, 32767, platform::kPadKeyLThumbDown},
        {"left right", true, 32767, 2000, platform::kPadKeyLThumbRight},
        {"left left", true, -32768, 0, platform::kPadKeyLThumbLeft},
        {"left up-left", true, -20000, -20000, platform::kPadKeyLThumbUpLeft},
        {"left up-right", true, 20000, -20000, platform::kPadKeyLThumbUpRight},
        {"left down-right", true, 20000, 20000, platform::kPadKeyLThumbDownRight},
        {"left down-left", true, -20000, 20000, platform::kPadKeyLThumbDownLeft},
        {"left inside", true, 7800, 0, 0},
        {"right up", false, 0, -9000, platform::kPadKeyRThumbUp},
        {"right down-left", false, -20000, 20000, platform::kPadKeyRThumbDownLeft},
        {"right left", false, -32768, 0, platform::kPadKeyRThumbLeft},
        {"right inside", false, 0, 8600, 0},
    };
    for (const Case& c : cases) {
        VirtualPadAxis x_axis = c.left ? VirtualPadAxis::LeftX : VirtualPadAxis::RightX;
        VirtualPadAxis y_axis = c.left ? VirtualPadAxis::LeftY : VirtualPadAxis::RightY;
        set_stick(x_axis, y_axis, c.x, c.y_down);
        std::vector<PadKeystroke> entered = keystrokes();
        // Back to the centre after each case, so that the release can be checked and the next case
        // starts from rest.
        set_stick(x_axis, y_axis, 0, 0);
        std::vector<PadKeystroke> left = keystrokes();
        // A stick that never left the dead zone must give no release either, since no press was
        // reported.
        if (c.key == 0) {
            EXPECT_TRUE(entered.empty()) << c.what;
            EXPECT_TRUE(left.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(entered.size(), 1u) << c.what;
        EXPECT_EQ(entered[0].virtual_key, c.key) << c.what;
        EXPECT_EQ(entered[0].flags, platform::kPadKeystrokeDown) << c.what;
        ASSERT_EQ(left.size(), 1u) << c.what;
        EXPECT_EQ(left[0].virtual_key, c.key) << c.what;
        EXPECT_EQ(left[0].flags, platform::kPadKeystrokeUp) << c.what;
    }
}

TEST_F(PlatformSystemPad, ChangingDirectionReleasesTheOldOneAndRepeatsTheNew) {
    set_stick(VirtualPadAxis::LeftX, VirtualPadAxis::LeftY, 0, -32768);
    ASSERT_EQ(keystrokes().size(), 1u);
    now_ms += 300;
    set_stick(VirtualPadAxis::LeftX, VirtualPadAxis::LeftY, 20000, -20000);
    // One read gives both changes, the old direction's release before the new one's press, so the
    // game never sees two directions of one stick held together.
    std::vector<PadKeystroke> turned = keystrokes();
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_EQ(turned[0].virtual_key, platform::kPadKeyLThumbUp);
    EXPECT_EQ(turned[0].flags, platform::kPadKeystrokeUp);
    EXPECT_EQ(turned[1].virtual_key, platform::kPadKeyLThumbUpRight);
    EXPECT_EQ(turned[1].flags, platform::kPadKeystrokeDown);

    // The new direction's delay starts when it was entered.
    now_ms += 300;
    // The clock is at 1600 here, 600 ms after the stick first moved but only 300 after it turned
    // at 1300. The repeat comes at 1700.
    EXPECT_TRUE(keystrokes().empty());
    now_ms += 100;
    std::vector<PadKeystroke> repeats = keystrokes();
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0].virtual_key, platform::kPadKeyLThumbUpRight);
    EXPECT_EQ(repeats[0].flags, platform::kPadKeystrokeDown | platform::kPadKeystrokeRepeat);
}

// Both triggers change before the first call. Each call hands out one keystroke, left before right
// here, and the second waits for the next call; false means nothing is left.
TEST_F(PlatformSystemPad, GetKeystrokeGivesOneAtATime) {
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::LeftTrigger, 32767));
    ASSERT_TRUE(pad.set_axis(VirtualPadAxis::RightTrigger, 32767));
    PadKeystroke keystroke;
    ASSERT_TRUE(source.get_keystroke(0, keystroke));
    EXPECT_EQ(keystroke.virtual_key, platform::kPadKeyLeftTrigger);
    ASSERT_TRUE(source.get_keystroke(0, keystroke));
    EXPECT_EQ(keystroke.virtual_key, platform::kPadKeyRightTrigger);
    EXPECT_FALSE(source.get_keystroke(0, keystroke));
}

TEST_F(PlatformSystemPad, VibrationHoldsUntilTheNextCall) {
    ASSERT_TRUE(source.set_vibration(0, 65535, 1000));
    EXPECT_EQ(pad.low_frequency_motor(), 65535);
    EXPECT_EQ(pad.high_frequency_motor(), 1000);
    // Moves the test's clock on by 100 seconds in all, with nothing but state reads in between, to
    // show that the motors neither time out nor stop when the pad is read.
    for (int i = 0; i < 5; ++i) {
        now_ms += 20000;
        read();
    }
    EXPECT_EQ(pad.low_frequency_motor(), 65535);
    EXPECT_EQ(pad.high_frequency_motor(), 1000);

    ASSERT_TRUE(source.set_vibration(0, 0, 0));
    EXPECT_EQ(pad.low_frequency_motor(), 0);
    EXPECT_EQ(pad.high_frequency_motor(), 0);
}

TEST_F(PlatformSystemPad, PulledOutPadAnswersNothingUntilPluggedInAgain) {
    ASSERT_TRUE(pad.set_button(platform::kPadA, true));
    set_stick(VirtualPadAxis::LeftX, VirtualPadAxis::LeftY, 0, -32768);
    EXPECT_EQ(read().buttons, platform::kPadA);

    pad.detach();
    PadState state;
    // Values the pad could not have left there, so the zeros below show that the failed read
    // clears buttons and sticks. Otherwise the game could go on acting on input from a pad that is
    // gone.
    state.buttons = 0xFFFF;
    state.thumb_ly = 5;
    EXPECT_FALSE(source.get_state(0, state));
    EXPECT_EQ(state.buttons, 0);
    EXPECT_EQ(state.thumb_ly, 0);
    PadKeystroke keystroke;
    // The stick was still pushed up when the pad went, yet no press or release is reported for it.
    EXPECT_FALSE(source.get_keystroke(0, keystroke));
    EXPECT_FALSE(source.set_vibration(0, 100, 100));

    // A new pad starts released, with nothing left over from the old one.
    ASSERT_TRUE(pad.attach());
    PadState again;
    // The same source finds the new pad without being restarted. The A button and the stick held
    // on the old one must not come back as a state or as keystrokes.
    EXPECT_TRUE(source.get_state(0, again));
    EXPECT_EQ(again.buttons, 0);
    EXPECT_TRUE(keystrokes().empty());
}
