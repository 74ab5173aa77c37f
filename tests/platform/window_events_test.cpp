/*
 * Pushes input and window events in with the inject functions and checks what comes out of the
 * queue and what happens to the pointer. The fixture shows a window and empties the queue before
 * each test, so the tests can demand exact event counts. Events are taken out with poll_all,
 * poll_event or wait_event, and a motion moves the reported cursor only at that moment. Relative
 * mouse mode lives outside the window object, so the tests that turn it on also turn it off.
 */
#include "platform/window/window_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/window/cursor.h"
#include "platform/window/event_injection.h"
#include "platform/window/window.h"
#include "support/headless_video.h"

using platform::WindowEvent;
using platform::WindowEventType;

namespace {

// Takes events until the queue reports itself empty and returns them oldest first. One event
// object is refilled on every pass, and the vector keeps its own copies.
std::vector<WindowEvent> poll_all() {
    std::vector<WindowEvent> events;
    WindowEvent event;
    while (platform::poll_event(event)) events.push_back(event);
    return events;
}

}  // namespace

// Gives every test a visible window of 800 by 600 at the origin, so column 799 is the last one
// inside it, and a queue with nothing left in it.
class PlatformWindowEvents : public HeadlessVideoTest {
protected:
    void SetUp() override {
        // The base part is set up before the window is created and torn down after it is
        // destroyed, so the window's whole life lies inside the base fixture's.
        HeadlessVideoTest::SetUp();
        ASSERT_TRUE(window.create("game", 0, 0, 800, 600, platform::WindowStyle::Captioned, false));
        window.show();
        // Creating and showing a window can queue events of their own, which would upset the exact
        // counts in the tests.
        drain_events();
    }

    void TearDown() override {
        window.destroy();
        HeadlessVideoTest::TearDown();
    }

    platform::Window window;
};

TEST_F(PlatformWindowEvents, InjectedEventsComeOutInOrder) {
    ASSERT_TRUE(platform::inject_activation(false));
    ASSERT_TRUE(platform::inject_activation(true));
    ASSERT_TRUE(platform::inject_minimise());
    ASSERT_TRUE(platform::inject_restore());
    ASSERT_TRUE(platform::inject_display_change());
    ASSERT_TRUE(platform::inject_key(41, true));
    ASSERT_TRUE(platform::inject_key(41, false));
    ASSERT_TRUE(platform::inject_close_button());
    ASSERT_TRUE(platform::inject_quit());

    // All nine events are queued before the first is read, so this checks that order is kept as
    // well as how each kind is translated. The close button and the quit request stay two
    // different types.
    std::vector<WindowEvent> events = poll_all();
    const WindowEventType expected[] = {
        WindowEventType::Deactivated, WindowEventType::Activated,     WindowEventType::Minimised,
        WindowEventType::Restored,    WindowEventType::DisplayChange, WindowEventType::KeyDown,
        WindowEventType::KeyUp,       WindowEventType::CloseCommand,  WindowEventType::CloseMessage,
    };
    // Must stop the test on a mismatch, since the events are read by fixed index further down.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i]) << "event " << i;
    }
    EXPECT_EQ(events[5].scan_code, 41);
    EXPECT_FALSE(events[5].repeat);
    EXPECT_EQ(events[6].scan_code, 41);
}

TEST_F(PlatformWindowEvents, CloseButtonDoesNotEndTheSession) {
    ASSERT_TRUE(platform::inject_close_button());
    std::vector<WindowEvent> events = poll_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, WindowEventType::CloseCommand);
    // The close command is only a request: delivering it leaves the window in place, and acting on
    // it is up to the program.
    EXPECT_TRUE(window.exists());
}

TEST_F(PlatformWindowEvents, RawMouseRecordsCarryTheSystemsFlagsAndSignedWheel) {
    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own call and arguments.
        bool (*inject)();
        int dx, dy, wheel;
        uint16_t flags;
    };
    // Each button has a pair of bits, down and then up: 0x1 and 0x2 for left, 0x4 and 0x8 for
    // right, 0x10 and 0x20 for middle. A wheel step counts 120 and keeps its sign, so -2 steps
    // give -240 under the single wheel flag.
    const Case cases[] = {
        {"motion", [] { return platform::inject_mouse_motion(400, 300, -7, 12); }, -7, 12, 0, 0},
        {"left down", [] { return platform::inject_mouse_button(platform::MouseButton::Left, true); }, 0, 0,
         0, 0x1},
        {"left up", [] { return platform::inject_mouse_button(platform::MouseButton::Left, false); }, 0, 0, 0,
         0x2},
        {"right down", [] { return platform::inject_mouse_button(platform::MouseButton::Right, true); }, 0, 0,
         0, 0x4},
        {"right up", [] { return platform::inject_mouse_button(platform::MouseButton::Right, false); }, 0, 0,
         0, 0x8},
        {"middle down", [] { return platform::inject_mouse_button(platform::MouseButton::Middle, true); }, 0,
         0, 0, 0x10},
        {"middle up", [] { return platform::inject_mouse_button(platform::MouseButton::Middle, false); }, 0,
         0, 0, 0x20},
        {"wheel away", [] { return platform::inject_mouse_wheel(1); }, 0, 0, 120, 0x400},
        {"wheel towards", [] { return platform::inject_mouse_wheel(-2); }, 0, 0, -240, 0x400},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.inject()) << c.what;
        std::vector<WindowEvent> events = poll_all();
        // One action must give one record; a second one left behind would also be counted against
        // the next row.
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].type, WindowEventType::RawMouse) << c.what;
        EXPECT_EQ(events[0].mouse.dx, c.dx) << c.what;
        EXPECT_EQ(events[0].mouse.dy, c.dy) << c.what;
        EXPECT_EQ(events[0].mouse.wheel_delta, c.wheel) << c.what;
        EXPECT_EQ(events[0].mouse.button_flags, c.flags) << c.what;
    }
}

// The first motion after the pointer is given back comes without relative
// motion: its move from the last place stands in, so the record is a
// movement. In relative mode no delta is made up.
TEST_F(PlatformWindowEvents, AMotionWithoutDeltasMovesByItsChangeOfPlace) {
    ASSERT_TRUE(platform::inject_mouse_motion(100, 200, 1, 1));
    ASSERT_EQ(poll_all().size(), 1u);
    ASSERT_TRUE(platform::inject_mouse_motion(140, 150, 0, 0));
    std::vector<WindowEvent> events = poll_all();
    ASSERT_EQ(events.size(), 1u);
    // The deltas passed in were zero, so they come from the places: 140 - 100 = 40 and 150 - 200 =
    // -50.
    EXPECT_EQ(events[0].mouse.dx, 40);
    EXPECT_EQ(events[0].mouse.dy, -50);

    platform::set_relative_mouse(true);
    // The place changes by 160 and 150 here, yet in relative mode the zero deltas must come
    // through as they are.
    ASSERT_TRUE(platform::inject_mouse_motion(300, 300, 0, 0));
    events = poll_all();
    // Switched off before the assertion, because a failed assertion leaves the test at once and
    // the mode would stay on for later tests.
    platform::set_relative_mouse(false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mouse.dx, 0);
    EXPECT_EQ(events[0].mouse.dy, 0);
}

TEST_F(PlatformWindowEvents, InjectedMotionMovesTheReportedCursorWhenDelivered) {
    ASSERT_TRUE(window.warp_cursor(10, 10));
    // The warp may queue a motion of its own, and the poll below must get the injected one.
    drain_events();
    ASSERT_TRUE(platform::inject_mouse_motion(800, 600, 3, 4));
    int x = 0, y = 0;
    // Queueing alone does not move the cursor. Code that asks for the position before taking the
    // event still sees the old place.
    ASSERT_TRUE(window.cursor_position(x, y));
    EXPECT_EQ(x, 10);  // not delivered yet
    EXPECT_EQ(y, 10);

    WindowEvent event;
    ASSERT_TRUE(platform::poll_event(event));
    ASSERT_TRUE(window.cursor_position(x, y));
    EXPECT_EQ(x, 800);
    EXPECT_EQ(y, 600);
}

// The pointer moved while relative mode held it (a warp, another program)
// stays where the system has it when the mode ends; SDL alone would put it
// back where its own record stood when the mode began.
TEST_F(PlatformWindowEvents, LeavingRelativeModeKeepsThePointerWhereTheSystemHasIt) {
    // The targets differ, 120 in the first round and 420 in the second, so a place remembered from
    // the first round would show up as wrong in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int to_x = 120 + round * 300;
        ASSERT_TRUE(window.warp_cursor(600, 400));
        drain_events();
        platform::set_relative_mouse(true);
        // The pointer has to be moved while the mode is on; that is the situation under test. The
        // position is read only after the mode and the injection have both ended, so it must
        // outlast them.
        platform::set_injected_cursor_position(to_x, 80);
        platform::set_relative_mouse(false);
        platform::end_injection();
        drain_events();
        int x = 0, y = 0;
        ASSERT_TRUE(window.cursor_position(x, y));
        EXPECT_EQ(x, to_x);
        EXPECT_EQ(y, 80);
    }
}

TEST_F(PlatformWindowEvents, WaitTimesOutWhenNothingComes) {
    WindowEvent event;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::wait_event(event, 30));
    // Only a lower bound is checked, as a busy machine may wake the thread late. The steady clock
    // cannot be set back during the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_FALSE(platform::wait_event(event, 0));
}

TEST_F(PlatformWindowEvents, WaitTakesAQueuedEvent) {
    ASSERT_TRUE(platform::inject_minimise());
    WindowEvent event;
    // A limit of zero still hands over an event that is already queued; it only rules out waiting
    // for one.
    ASSERT_TRUE(platform::wait_event(event, 0));
    EXPECT_EQ(event.type, WindowEventType::Minimised);
}

TEST_F(PlatformWindowEvents, WaitReturnsWhenAnEventArrives) {
    std::thread sender([] {
        // The delay lets the wait begin first in the usual case. The result does not depend on it,
        // since an event queued earlier would be taken just the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::inject_close_button();
    });
    WindowEvent event;
    // A wait that ran out its time would come back empty.
    bool got = platform::wait_event(event, 10000);
    // The thread is joined before the assertion. A failed assertion returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(event.type, WindowEventType::CloseCommand);
}

TEST_F(PlatformWindowEvents, AWaitWithNoLimitReturnsWhenAnEventArrives) {
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::inject_restore();
    });
    WindowEvent event;
    // A limit of -1 means waiting until something comes, so only the sender's event can end this
    // call.
    bool got = platform::wait_event(event, -1);
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(event.type, WindowEventType::Restored);
}

// The hand moves the mouse 300 px to the right of a pointer 100 px from the
// edge: the pointer stops there, unless the motion is relative.
TEST_F(PlatformWindowEvents, AHandMoveStopsAtTheEdgeUnlessTheMotionIsRelative) {
    // Column 700 plus 300 would be 1000, past the last column 799, so the plain move is cut to 799
    // - 700 = 99. In relative mode the full 300 is reported and the pointer stays at 700.
    const struct Case {
        bool relative;
        int dx;
        int x;
    } cases[] = {{false, 99, 799}, {true, 300, 700}};
    for (const Case& c : cases) {
        platform::set_injected_cursor_position(700, 300);
        platform::set_relative_mouse(c.relative);
        // This call takes a distance to move by, unlike inject_mouse_motion, which takes a place
        // and the deltas to report with it.
        ASSERT_TRUE(platform::inject_mouse_move(300, 0));
        const std::vector<WindowEvent> events = poll_all();
        ASSERT_EQ(events.size(), 1u) << c.relative;
        EXPECT_EQ(events[0].mouse.dx, c.dx) << c.relative;
        int x = 0, y = 0;
        ASSERT_TRUE(window.cursor_position(x, y));
        EXPECT_EQ(x, c.x) << c.relative;
        EXPECT_EQ(y, 300) << c.relative;
    }
    platform::set_relative_mouse(false);
}

TEST_F(PlatformWindowEvents, InterruptAndTerminateSignalsEndTheSession) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        // A handler for a raised signal runs in this thread before raise returns, so the event can
        // be polled straight away. Without a handler the default action would end the test
        // process.
        ASSERT_EQ(std::raise(signal_number), 0);
        std::vector<WindowEvent> events = poll_all();
        ASSERT_EQ(events.size(), 1u) << "signal " << signal_number;
        EXPECT_EQ(events[0].type, WindowEventType::CloseMessage) << "signal " << signal_number;
    }
}
