#include "core/stillframe/still_frame_scroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_services.h"
#include "support/script_content.h"
#include "support/still_frame_pointer_double.h"

namespace {

constexpr float kPixelNear = 1e-4f;

// A list box "list" of 200 x 100 at (100, 100) with a knob "knob" of 20 x 10
// on its X axis. Its scroll handlers append their event names to the Lua
// global "seen".
class StillFrameScrollTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        std::string code = "seen = ''\n";
        for (int32_t event = kOnScrollXShow; event <= kOnScrollYLimitLeave; ++event) {
            const std::string name = script_event_name(event);
            code += "function " + name + "(item) seen = seen .. '" + name + " ' end\n";
        }
        ASSERT_TRUE(start(code));
        list = make("list", 100, 100, 200, 100);
        knob = make("knob", 100, 90, 20, 10);
        for (int32_t event = kOnScrollXShow; event <= kOnScrollYLimitLeave; ++event)
            ASSERT_TRUE(list->events.set_event("struct StillFrameScriptDataItem", *list, event,
                                               script_event_name(event)));
    }

    StillFrameScriptDataItem* make(const char* name, float x, float y, float width, float height) {
        StillFrameScriptDataItem* item = frames.create(name);
        item->x = x;
        item->y = y;
        item->width = width;
        item->height = height;
        return item;
    }
    StillFrameScriptDataItem* child(const char* name, float x, float y, float width, float height) {
        StillFrameScriptDataItem* item = make(name, x, y, width, height);
        EXPECT_TRUE(item->link.attach_to_item(list));
        return item;
    }

    void frame() {
        CurrentTime time(0.0);
        time.game.delta = 0.25;
        frames.update(time);
    }
    // The events seen since the last call.
    std::string events() {
        std::string text = global("seen");
        run("seen = ''");
        if (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    StillFramePointerDouble pointer;
    ScopedInstance<StillFrameServices> installed_pointer{&pointer};
    StillFrameData frames;
    StillFrameScriptDataItem* list = nullptr;
    StillFrameScriptDataItem* knob = nullptr;
};

TEST_F(StillFrameScrollTest, EventsFollowTheRangeAndTheLimits) {
    ASSERT_TRUE(list->scroll.setup(frames, "knob", nullptr, ""));
    StillFrameScriptDataItem* wide = child("wide", 100, 110, 300, 10);

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* expected;
    };
    const std::vector<Step> steps = {
        {"the first update at the start", [] {}, "onScrollXShow onScrollXLimitEnter"},
        {"nothing changed", [] {}, ""},
        {"scrolled to 0.3", [&] { list->set_scroll_x(0.3f); }, "onScrollXLimitLeave"},
        {"still inside", [&] { list->set_scroll_x(0.6f); }, ""},
        {"scrolled to the end", [&] { list->set_scroll_x(1.0f); }, "onScrollXLimitEnter"},
        {"back inside from the end", [&] { list->set_scroll_x(0.5f); }, "onScrollXLimitLeave"},
        {"the content gone", [&] { frames.delete_item(wide); }, "onScrollXHide"},
        {"content again", [&] { child("again", 100, 110, 250, 10); }, "onScrollXShow"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        frame();
        EXPECT_EQ(events(), step.expected);
    }
    EXPECT_NEAR(list->scroll.range_x, 50.0f, kPixelNear);
}

TEST_F(StillFrameScrollTest, NarrowContentHasNoRangeAndNeverShows) {
    make("handle", 0, 0, 30, 30);
    ASSERT_TRUE(list->scroll.setup(frames, "", nullptr, "handle"));
    child("narrow", 100, 100, 150, 300);
    for (int32_t i = 0; i < 3; ++i) frame();
    EXPECT_EQ(list->scroll.range_x, 0.0f);
    EXPECT_NEAR(list->scroll.range_y, 200.0f, kPixelNear);
    // The range starts at -1, so the first update hides the X axis.
    EXPECT_EQ(events(), "onScrollXHide onScrollXLimitEnter onScrollYShow onScrollYLimitEnter");
}

TEST_F(StillFrameScrollTest, AnItemWithoutControllersKeepsItsRangesAndHearsNothing) {
    child("wide", 100, 110, 300, 10);
    frame();
    EXPECT_EQ(list->scroll.range_x, -1.0f);
    EXPECT_EQ(list->scroll.range_y, -1.0f);
    EXPECT_EQ(events(), "");
}

TEST_F(StillFrameScrollTest, ScrollingMovesEveryChildByItsShareOfTheRange) {
    ASSERT_TRUE(list->scroll.setup(frames, "knob", nullptr, nullptr));
    StillFrameScriptDataItem* wide = child("wide", 100, 110, 400, 10);
    StillFrameScriptDataItem* small = child("small", 130, 140, 10, 10);
    list->set_scroll_x(0.25f);
    for (int32_t i = 0; i < 2; ++i) {
        frame();
        EXPECT_NEAR(list->scroll.range_x, 200.0f, kPixelNear);
        EXPECT_NEAR(wide->x, 50.0f, kPixelNear);
        EXPECT_NEAR(small->x, 80.0f, kPixelNear);
        EXPECT_NEAR(small->y, 140.0f, kPixelNear);
    }
    // The knob follows the position along its track.
    EXPECT_NEAR(knob->x, 100.0f + 180.0f * 0.25f, kPixelNear);
    EXPECT_NEAR(knob->y, 90.0f, kPixelNear);
}

TEST_F(StillFrameScrollTest, SetupRefusesUnknownAndTakenControllers) {
    StillFrameScriptDataItem* other = make("other", 0, 0, 50, 50);
    make("bar", 0, 0, 10, 10);
    ASSERT_TRUE(list->scroll.setup(frames, "knob", nullptr, nullptr));
    struct Case {
        StillFrameScriptDataItem* owner;
        const char* x;
        const char* y;
        const char* xy;
        const char* message;
    };
    const std::vector<Case> cases = {
        {list, "bar", "nope", nullptr, "Fail setup scroll [list]: controller sf Y [nope] not found"},
        {list, nullptr, nullptr, "gone", "Fail setup scroll [list]: controller sf XY [gone] not found"},
        {other, "missing", nullptr, nullptr,
         "Fail setup scroll [other]: controller sf X [missing] not found"},
        {list, "knob", nullptr, nullptr,
         "Can't assign scroll controller [knob] to [list] : Already assigned to [list]"},
        {other, nullptr, "bar", "KNOB",
         "Can't assign scroll controller [knob] to [other] : Already assigned to [list]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log.logger().clear();
        EXPECT_FALSE(c.owner->scroll.setup(frames, c.x, c.y, c.xy));
        EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{c.message});
        EXPECT_EQ(list->scroll.controller_x, knob);
        EXPECT_EQ(list->scroll.controller_y, nullptr);
        EXPECT_FALSE(other->scroll.has_controllers());
    }
    // A fresh setup replaces every controller, absent ones by none.
    ASSERT_TRUE(list->scroll.setup(frames, nullptr, "bar", nullptr));
    EXPECT_EQ(list->scroll.controller_x, nullptr);
    ASSERT_TRUE(other->scroll.setup(frames, "knob", nullptr, nullptr));
}

TEST_F(StillFrameScrollTest, ADraggedKnobMovesThePositionAndTheOthersLetGo) {
    StillFrameScriptDataItem* vertical = make("vertical", 300, 100, 10, 20);
    StillFrameScriptDataItem* handle = make("handle", 0, 0, 30, 30);
    ASSERT_TRUE(list->scroll.setup(frames, "knob", "vertical", "handle"));
    child("wide", 100, 100, 400, 300);
    vertical->link.flags = StillFrameLink::kLinked | StillFrameLink::kDragged;
    handle->link.flags = StillFrameLink::kLinked | StillFrameLink::kDragged;

    pointer.x = 150;
    pointer.y = 95;
    ASSERT_TRUE(knob->link.attach_to_pointer(frames, false));
    EXPECT_EQ(knob->link.flags, StillFrameLink::kLinked | StillFrameLink::kDragged);
    EXPECT_EQ(knob->link.offset_x, -50.0f);
    EXPECT_EQ(knob->link.offset_y, -5.0f);
    EXPECT_EQ(vertical->link.flags, 0u);
    EXPECT_EQ(handle->link.flags, 0u);

    // The knob's travel is 180 px; beyond the track the position is kept as computed. The
    // list reads its knob before the knob moves, so each place takes two frames.
    for (float pointer_x : {240.0f, 330.0f, 420.0f}) {
        SCOPED_TRACE(pointer_x);
        pointer.x = pointer_x;
        frame();
        frame();
        EXPECT_NEAR(list->scroll.position_x, -(pointer_x - 150.0f) / 180.0f, kPixelNear);
    }
    EXPECT_NEAR(list->scroll.position_y, 0.0f, kPixelNear);
}

TEST_F(StillFrameScrollTest, AKnobWithoutTravelKeepsThePosition) {
    // As wide as the list on X, as tall on Y: no division by zero.
    knob->width = 200;
    StillFrameScriptDataItem* vertical = make("vertical", 300, 100, 10, 100);
    ASSERT_TRUE(list->scroll.setup(frames, "knob", "vertical", nullptr));
    child("wide", 100, 100, 400, 300);
    list->set_scroll_x(0.4f);
    list->set_scroll_y(0.7f);
    for (StillFrameScriptDataItem* controller : {knob, vertical}) {
        ASSERT_TRUE(controller->link.attach_to_pointer(frames, false));
        pointer.x = 500;
        pointer.y = 600;
        frame();
        frame();
        EXPECT_NEAR(list->scroll_x(), 0.4f, kPixelNear);
        EXPECT_NEAR(list->scroll_y(), 0.7f, kPixelNear);
    }
}

TEST_F(StillFrameScrollTest, ADraggedHandleMovesTheContentWithinItsRange) {
    StillFrameScriptDataItem* handle = make("handle", 120, 120, 30, 30);
    ASSERT_TRUE(list->scroll.setup(frames, nullptr, nullptr, "handle"));
    // Range 200 across, none down.
    child("wide", 100, 100, 400, 50);
    frame();
    list->set_scroll_x(0.25f);
    list->set_scroll_y(0.5f);
    pointer.x = 400;
    pointer.y = 300;
    ASSERT_TRUE(handle->link.attach_to_pointer(frames, true));
    EXPECT_EQ(handle->link.offset_x, 0.0f);
    EXPECT_EQ(list->scroll.grab_pointer_x, 400.0f);
    EXPECT_EQ(list->scroll.grab_position_x, -0.25f);

    struct Case {
        float pointer_x;
        float position_x;
    };
    // Dragging right brings the start back; the position is kept inside [-1, 0].
    for (const Case& c : std::vector<Case>{{440, -0.05f}, {360, -0.45f}, {0, -1.0f}, {900, 0.0f}}) {
        SCOPED_TRACE(c.pointer_x);
        pointer.x = c.pointer_x;
        pointer.y = 100;
        frame();
        frame();
        EXPECT_NEAR(list->scroll.position_x, c.position_x, kPixelNear);
        // No range down: that axis keeps its value.
        EXPECT_NEAR(list->scroll.position_y, -0.5f, kPixelNear);
    }
}

TEST_F(StillFrameScrollTest, WrapTurnsPixelsIntoAFractionAndKeepsThePositionWithoutRange) {
    ASSERT_TRUE(list->scroll.setup(frames, "knob", nullptr, nullptr));
    child("wide", 100, 100, 400, 50);
    frame();
    EXPECT_NEAR(list->scroll.wrap_x(50.0f), 0.25f, kPixelNear);
    list->set_scroll_y(0.3f);
    EXPECT_EQ(list->scroll.range_y, 0.0f);
    for (float pixels : {0.0f, 50.0f}) {
        const float value = list->scroll.wrap_y(pixels);
        EXPECT_FALSE(std::isnan(value));
        list->set_scroll_y(value);
        EXPECT_NEAR(list->scroll_y(), 0.3f, kPixelNear);
    }
}

TEST_F(StillFrameScrollTest, ADeletedControllerIsDroppedFromTheScroll) {
    ASSERT_TRUE(list->scroll.setup(frames, "knob", nullptr, nullptr));
    frames.delete_item(knob);
    EXPECT_FALSE(list->scroll.has_controllers());
    frame();
    EXPECT_EQ(list->scroll.range_x, -1.0f);
}

}  // namespace
