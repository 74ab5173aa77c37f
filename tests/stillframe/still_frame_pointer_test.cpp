extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_services.h"
#include "support/log_capture.h"
#include "support/script_content.h"
#include "support/still_frame_pointer_double.h"

namespace {

using Texts = std::vector<std::string>;

// An item of the manager: a rectangle of the given order with handlers by
// event, none set for a null name.
struct ItemSpec {
    const char* name;
    float x;
    float y;
    float width;
    float height;
    // Among items under the pointer the highest order wins; a negative order keeps an item from
    // being chosen.
    int32_t order;
};

StillFrameScriptDataItem* add(StillFrameData& frames, const ItemSpec& spec) {
    // The manager owns the item; the returned pointer holds until the item is deleted or the
    // manager is cleared.
    StillFrameScriptDataItem* item = frames.create(spec.name);
    item->x = spec.x;
    item->y = spec.y;
    item->width = spec.width;
    item->height = spec.height;
    item->order = spec.order;
    return item;
}

std::string name_of(const StillFrameScriptDataItem* item) {
    // A null item gets a text of its own, so "nothing chosen" can be compared and printed like a
    // name.
    return item ? item->name.str() : "(none)";
}

// For tests that need no script engine. The pointer double is installed as the still-frame
// services, so setting its x and y is all it takes to move the pointer.
class StillFramePointerTest : public ::testing::Test {
protected:
    LogCapture log;
    StillFramePointerDouble pointer;
    ScopedInstance<StillFrameServices> installed_pointer{&pointer};
    StillFrameData frames;
};

// Handlers that are Lua functions: each calls back into the test with its own
// name, where the test records it and runs what it asks for that handler.
class StillFrameEventTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        // Lua calls note() as a plain C function with no link to a test object, so the running
        // test is kept in a static pointer.
        current_ = this;
    }
    void TearDown() override {
        // Cleared while the script engine and current_ are still there: note() would go through a
        // null pointer if a handler ran later.
        frames.clear();
        current_ = nullptr;
        ScriptContentTest::TearDown();
    }

    // Starts the engine with one Lua function per handler name.
    void define(const Texts& handlers) {
        // For "a_over" this yields: function a_over(item) note('a_over') end
        std::string code;
        for (const std::string& handler : handlers)
            code += "function " + handler + "(item) note('" + handler + "') end\n";
        ASSERT_TRUE(start(code));
        // Registering after start() is early enough, because Lua looks up the global `note` when a
        // handler runs, not when it is defined.
        lua_register(engine().state(), "note", &StillFrameEventTest::note);
    }

    StillFrameScriptDataItem* add_with(const ItemSpec& spec, const std::map<S_EVENT, std::string>& handlers) {
        StillFrameScriptDataItem* item = add(frames, spec);
        // set_event must succeed here, or a missing call later would have the wrong cause.
        for (const auto& [event, handler] : handlers) EXPECT_TRUE(item->set_event(event, handler.c_str()));
        return item;
    }

    void move(float x, float y) {
        // Moving raises no event by itself; tests follow it with update_hover() or a button call,
        // which find the item under the new position.
        pointer.x = x;
        pointer.y = y;
    }

    StillFramePointerDouble pointer;
    ScopedInstance<StillFrameServices> installed_pointer{&pointer};
    StillFrameData frames;
    // Handler names in the order they ran, which is how tests check both the events and their
    // sequence.
    Texts calls;
    // Code to run inside a handler, by handler name. It runs in the middle of the manager's walk
    // and may delete items or send events. It must not erase its own entry, as that would destroy
    // the function being run.
    std::map<std::string, std::function<void()>> actions;

private:
    static int note(lua_State* state) {
        const std::string handler = luaL_checkstring(state, 1);
        // Recorded before the action runs, so an outer handler comes ahead of those that its
        // action triggers.
        current_->calls.push_back(handler);
        const auto action = current_->actions.find(handler);
        if (action != current_->actions.end()) action->second();
        return 0;
    }

    static StillFrameEventTest* current_;
};

StillFrameEventTest* StillFrameEventTest::current_ = nullptr;

TEST_F(StillFramePointerTest, TheHighestOrderVisibleItemWithAPointerHandlerIsChosen) {
    // Each case: two items over the pointer at (20, 20), "low" made first; the
    // second's changes; the item expected.
    const struct {
        const char* label;
        int32_t low_order;
        int32_t high_order;
        // Null leaves "high" as it was made.
        std::function<void(StillFrameScriptDataItem&)> change_high;
        const char* chosen;
    } cases[] = {
        {"higher order wins over list position", 5, 3, nullptr, "low"},
        {"equal orders: the later in the list", 2, 2, nullptr, "high"},
        {"negative orders never", -1, -5, nullptr, "(none)"},
        {"an invisible item is skipped", 0, 9,
         [](StillFrameScriptDataItem& item) { item.set_flag(StillFrameScriptDataItem::kVisible, false); },
         "low"},
        {"a dragged item is skipped", 0, 9,
         [](StillFrameScriptDataItem& item) { item.link.flags |= StillFrameLink::kDragged; }, "low"},
        {"no pointer handler lets the pointer through", 0, 9,
         [](StillFrameScriptDataItem& item) {
             // Clearing comes first because every item here is made with a kOnMouseDown handler;
             // kOnAction is no pointer event, so afterwards nothing on "high" asks for the
             // pointer.
             item.events.clear();
             item.set_event(kOnAction, "act");
         },
         "low"},
        {"any of the six pointer handlers is enough", 0, 9,
         [](StillFrameScriptDataItem& item) {
             // The down handler is removed as well, so that the up handler alone makes the item
             // eligible.
             item.events.clear();
             item.set_event(kOnMouse1Up, "up");
         },
         "high"},
    };
    for (const auto& c : cases) {
        // A fresh manager per case keeps the list order certain: "low" is first and "high" second.
        StillFrameData local;
        for (const auto& [name, order] : {std::pair{"low", c.low_order}, std::pair{"high", c.high_order}})
            add(local, {name, 0, 0, 64, 64, order})->set_event(kOnMouseDown, "down");
        if (c.change_high) c.change_high(*local.find("high"));
        pointer.x = 20;
        pointer.y = 20;
        // selected() merely looks up the item; hovered(), checked next, changes only when the
        // hover is updated.
        EXPECT_EQ(name_of(local.selected()), c.chosen) << c.label;
        // Choosing raises nothing.
        EXPECT_EQ(local.hovered(), nullptr) << c.label;
    }
}

TEST_F(StillFramePointerTest, ThePointerIsRoundedAndTheBorderIsOutside) {
    // The box spans x 10 to 110 and y 20 to 70, and a point on the border line counts as outside.
    add(frames, {"box", 10, 20, 100, 50, 0})->set_event(kOnMouseOver, "over");
    const struct {
        // Rounding happens before the test: 10.49 becomes 10, on the border, and 10.5 becomes 11,
        // inside; 109.49 becomes 109, inside, and 109.5 becomes 110, outside. NaN, infinity and
        // -1e30 fit no integer, so they must be turned away and not converted.
        float x;
        float y;
        bool inside;
    } cases[] = {
        {10.49f, 30, false}, {10.5f, 30, true},   {9.5f, 30, false},     {110.0f, 30, false},
        {109.49f, 30, true}, {109.5f, 30, false}, {50, 20, false},       {50, 20.5f, true},
        {50, 69.5f, false},  {NAN, 30, false},    {50, INFINITY, false}, {-1.0e30f, 30, false},
    };
    for (const auto& c : cases) {
        pointer.x = c.x;
        pointer.y = c.y;
        EXPECT_EQ(frames.selected() != nullptr, c.inside) << c.x << ", " << c.y;
    }
}

TEST_F(StillFramePointerTest, TheHitTestFollowsTheTurnedRectangle) {
    // 100 x 20 at the origin turned a quarter: with the screen's 4:3
    // correction it covers x 50 +- 7.5 and y 10 +- 66.7.
    StillFrameScriptDataItem* bar = add(frames, {"bar", 0, 0, 100, 20, 0});
    const struct {
        int32_t x;
        int32_t y;
        bool flat;
        bool turned;
    } cases[] = {
        {50, 10, true, true},   {90, 10, true, false}, {50, 70, false, true},
        {56, -50, false, true}, {58, 10, true, false}, {50, 77, false, false},
    };
    for (const auto& c : cases) {
        bar->angle = 0.0f;
        EXPECT_EQ(bar->hit_test(c.x, c.y), c.flat) << c.x << ", " << c.y;
        bar->angle = 90.0f;
        EXPECT_EQ(bar->hit_test(c.x, c.y), c.turned) << c.x << ", " << c.y;
    }
    // With the alpha test and no texture to sample, the rectangle decides.
    bar->set_flag(StillFrameScriptDataItem::kAlphaTest, true);
    // The angle is still 90 from the loop, so (90, 10) lies outside the turned bar.
    EXPECT_TRUE(bar->hit_test(50, 10));
    EXPECT_FALSE(bar->hit_test(90, 10));
    // Without area nothing is inside.
    bar->angle = 0.0f;
    bar->height = 0.0f;
    EXPECT_FALSE(bar->hit_test(50, 0));
    // Neither the absent texture nor the empty rectangle is reported as an error.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(StillFramePointerTest, HandlersAreSetOnceAndUnknownEventsAreRefused) {
    StillFrameScriptDataItem* item = frames.create("button");
    EXPECT_TRUE(item->set_event(kOnMouseDown, "first"));
    // A handler is not replaced: the second name is refused and the first stays, as get_event
    // shows below.
    EXPECT_FALSE(item->set_event(kOnMouseDown, "second"));
    EXPECT_FALSE(item->set_event(kOnMouseUp, ""));
    // The count is the first number past the valid events, 24 in the messages below.
    EXPECT_FALSE(item->set_event(kScriptEventCount, "f"));
    EXPECT_FALSE(item->set_event(-1, "f"));
    EXPECT_FALSE(item->fire_event(24));
    EXPECT_FALSE(frames.send_event(item, 24));
    EXPECT_FALSE(frames.send_event(item, -3));
    // A null item is refused with a message, not dereferenced.
    EXPECT_FALSE(frames.send_event(nullptr, kOnMouseDown));
    EXPECT_STREQ(item->events.get_event(kOnMouseDown), "first");
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        (Texts{"Can't set event struct StillFrameScriptDataItem::[button].onMouseDown = [second]: "
               "Already assigned to [first]",
               "Can't set event struct StillFrameScriptDataItem::[button].onMouseUp to []",
               "Can't set event struct StillFrameScriptDataItem::[button].[24] = [f]: No such event",
               "Can't set event struct StillFrameScriptDataItem::[button].[-1] = [f]: No such event",
               "Can't fire event [24]: No such event", "Can't send event [24] to SF [button]: No such event",
               "Can't send event [-3] to SF [button]: No such event",
               "Can't send event [onMouseDown] to null SF"}));
    // A refused event must not leave the item marked as busy, since that mark blocks its deletion.
    EXPECT_EQ(item->flags & StillFrameScriptDataItem::kInHandler, 0u);
}

TEST_F(StillFrameEventTest, MovingFromOneItemToAnotherRaisesOutThenOverInOneStep) {
    define({"a_over", "a_out", "b_over", "b_out"});
    StillFrameScriptDataItem* a =
        add_with({"a", 0, 0, 100, 100, 0}, {{kOnMouseOver, "a_over"}, {kOnMouseOut, "a_out"}});
    StillFrameScriptDataItem* b =
        add_with({"b", 200, 0, 100, 100, 0}, {{kOnMouseOver, "b_over"}, {kOnMouseOut, "b_out"}});

    move(50, 50);
    EXPECT_TRUE(frames.update_hover());
    EXPECT_EQ(frames.hovered(), a);
    // A second update over the same item raises nothing, which is why a_over appears once below.
    EXPECT_TRUE(frames.update_hover());
    move(250, 50);
    // Going straight from one item to the other takes one call, with the old item's out ahead of
    // the new one's over.
    frames.update_hover();
    EXPECT_EQ(frames.hovered(), b);
    move(500, 500);
    frames.update_hover();
    EXPECT_EQ(frames.hovered(), nullptr);
    EXPECT_EQ(calls, (Texts{"a_over", "a_out", "b_over", "b_out"}));
    EXPECT_TRUE(log.texts().empty()) << log.texts()[0];
}

TEST_F(StillFrameEventTest, ADraggedItemKeepsNoHoverAndLearnsOfTheReleaseAfterTheHoveredOne) {
    define({"slider_out", "slider_up", "target_up"});
    StillFrameScriptDataItem* slider =
        add_with({"slider", 0, 0, 50, 50, 0}, {{kOnMouseOut, "slider_out"}, {kOnMouseUp, "slider_up"}});
    add_with({"target", 300, 300, 50, 50, 0}, {{kOnMouseUp, "target_up"}});

    move(10, 10);
    frames.update_hover();
    ASSERT_EQ(frames.hovered(), slider);
    // From here the slider counts as dragged, so it is passed over when the item under the pointer
    // is chosen.
    slider->link.flags |= StillFrameLink::kLinked | StillFrameLink::kDragged;
    move(320, 320);
    // There was no update_hover() after the move: the button call refreshes the hover itself. The
    // slider loses the hover without slider_out, the target gets the release, and the dragged
    // slider is told after it.
    EXPECT_TRUE(frames.on_primary_button(false));
    EXPECT_EQ(name_of(frames.hovered()), "target");
    EXPECT_EQ(calls, (Texts{"target_up", "slider_up"}));
}

TEST_F(StillFrameEventTest, EachButtonSendsItsOwnEventAndAnswersWhetherTheHoveredItemHadIt) {
    define({"down", "up", "down1", "up1"});
    add_with({"button", 0, 0, 64, 64, 0},
             {{kOnMouseDown, "down"}, {kOnMouseUp, "up"}, {kOnMouse1Down, "down1"}, {kOnMouse1Up, "up1"}});
    // The label has just an over handler: enough to be hovered, but not to answer a button.
    add_with({"label", 100, 0, 64, 64, 0}, {{kOnMouseOver, "up"}});
    const struct {
        bool primary;
        bool pressed;
        const char* handler;
    } cases[] = {{true, true, "down"}, {true, false, "up"}, {false, true, "down1"}, {false, false, "up1"}};
    for (const auto& c : cases) {
        // Cleared per case, which also drops anything noted while the pointer was away.
        calls.clear();
        move(10, 10);
        EXPECT_TRUE(c.primary ? frames.on_primary_button(c.pressed) : frames.on_secondary_button(c.pressed));
        EXPECT_EQ(calls, Texts{c.handler});
    }
    // Over an item without a handler for the button, or over nothing: false.
    move(110, 10);
    // False tells the caller that the hovered item had no handler for this button, even though it
    // is hovered.
    EXPECT_FALSE(frames.on_primary_button(true));
    move(600, 600);
    EXPECT_FALSE(frames.on_secondary_button(false));
}

TEST_F(StillFrameEventTest, ATextItemPassesItsEventsToTheItemCarryingIt) {
    define({"panel_down", "caption_down"});
    StillFrameScriptDataItem* panel = add_with({"panel", 0, 0, 200, 100, 0}, {{kOnMouseDown, "panel_down"}});
    StillFrameScriptDataItem* caption =
        add_with({"caption", 10, 10, 100, 20, 1}, {{kOnMouseDown, "caption_down"}});
    // The link together with the text makes the caption pass its events on; the link alone does
    // not, as the second part shows.
    caption->link.attach_to_item(panel);
    caption->text.elements = std::make_shared<StillFrameTextElementList>();
    caption->text.elements->push_back(StillFrameDataItemTextElement{});

    uint32_t panel_flags = 0;
    uint32_t caption_flags = 0;
    actions["panel_down"] = [&] {
        // The flags are copied inside the handler, since kInHandler is set just while it runs.
        panel_flags = panel->flags;
        caption_flags = caption->flags;
    };
    move(20, 15);
    EXPECT_TRUE(frames.on_primary_button(true));
    // The caption has the higher order and stays the hovered item; the panel merely receives the
    // event, and it is the panel that is marked as busy.
    EXPECT_EQ(frames.hovered(), caption);
    EXPECT_EQ(calls, Texts{"panel_down"});
    EXPECT_NE(panel_flags & StillFrameScriptDataItem::kInHandler, 0u);
    EXPECT_EQ(caption_flags & StillFrameScriptDataItem::kInHandler, 0u);
    EXPECT_EQ(panel->flags & StillFrameScriptDataItem::kInHandler, 0u);

    // Without text the caption takes its own events; two text items carrying
    // each other end the walk instead of looping.
    caption->text.elements.reset();
    calls.clear();
    frames.on_primary_button(true);
    EXPECT_EQ(calls, Texts{"caption_down"});
    caption->text.elements = std::make_shared<StillFrameTextElementList>();
    caption->text.elements->push_back(StillFrameDataItemTextElement{});
    panel->text.elements = caption->text.elements;
    // Now each of the two passes to the other. The walk has to stop by itself and still call one
    // handler; which of them is left open.
    panel->link.attach_to_item(caption);
    calls.clear();
    EXPECT_TRUE(frames.on_primary_button(true));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(StillFrameEventTest, HandlersDeletingOtherItemsLeaveTheWalksWhole) {
    define({"a_out", "b_over", "d1_up", "d2_up", "d3_up", "d4_up", "late_up"});
    add_with({"a", 0, 0, 50, 50, 0}, {{kOnMouseOut, "a_out"}});
    add_with({"b", 100, 0, 50, 50, 0}, {{kOnMouseOver, "b_over"}});
    for (const char* name : {"d1", "d2", "d3", "d4"}) {
        const std::string handler = std::string(name) + "_up";
        StillFrameScriptDataItem* item = add_with({name, 500, 500, 10, 10, 0}, {{kOnMouseUp, handler}});
        // Marked as dragged, these items hear of a button release wherever the pointer is.
        item->link.flags |= StillFrameLink::kLinked | StillFrameLink::kDragged;
    }

    // "d1" deletes "d2", and the last item moves into its hole: each
    // remaining one is still called once, in the order found, "d2" never;
    // nor the item made in its stead (most likely at its address).
    actions["d1_up"] = [&] {
        // The list was a, b, d1, d2, d3, d4; d4 moves into the place of d2. A walk by index would
        // now meet d4 before d3, and a walk by bare address could take the new item for d2.
        frames.delete_by_name("d2");
        add_with({"late", 500, 500, 10, 10, 0}, {{kOnMouseUp, "late_up"}})->link.flags |=
            StillFrameLink::kLinked | StillFrameLink::kDragged;
    };
    // The answer concerns the hovered item, and nothing with an up handler is under the pointer,
    // so it is false although three dragged items were called.
    EXPECT_FALSE(frames.on_primary_button(false));
    EXPECT_EQ(calls, (Texts{"d1_up", "d3_up", "d4_up"}));
    actions.clear();

    // Leaving "a" deletes "b", the item the pointer moved onto, and makes
    // another in its place: that one is hovered only from the next step on.
    calls.clear();
    frames.delete_by_name("late");
    actions["a_out"] = [&] {
        frames.delete_by_name("b");
        add_with({"b_again", 100, 0, 50, 50, 0}, {{kOnMouseOver, "b_over"}});
    };
    move(10, 10);
    frames.update_hover();
    move(110, 10);
    // Here a_out runs after "b" was picked as the next item. The picked item is gone by then, so
    // the step must end with no hover instead of using a dead pointer or taking "b_again" for it.
    frames.update_hover();
    EXPECT_EQ(frames.hovered(), nullptr);
    EXPECT_EQ(calls, Texts{"a_out"});
    frames.update_hover();
    EXPECT_EQ(name_of(frames.hovered()), "b_again");
    EXPECT_EQ(calls, (Texts{"a_out", "b_over"}));

    // A handler clearing everything, its own item too, ends the walk.
    calls.clear();
    // Deleting "b" moved the last item, d3, into its place ahead of d1, so the walk now starts
    // with d3. Clearing the manager then leaves neither d1 nor d4 to be called.
    actions["d3_up"] = [&] { frames.clear(); };
    frames.on_primary_button(false);
    EXPECT_EQ(calls, Texts{"d3_up"});
    EXPECT_EQ(frames.count(), 0);
}

TEST_F(StillFrameEventTest, AnItemCallingItsOwnEventStaysInItsHandlerUntilTheOuterCallEnds) {
    define({"down", "act"});
    StillFrameScriptDataItem* item =
        add_with({"item", 0, 0, 50, 50, 0}, {{kOnMouseDown, "down"}, {kOnAction, "act"}});
    bool busy_after_inner = false;
    actions["down"] = [&] {
        // The inner event ends before the outer one. Had it cleared the mark on return, the
        // deletion below would destroy an item whose handler is still running.
        frames.send_event(item, kOnAction);
        busy_after_inner = (item->flags & StillFrameScriptDataItem::kInHandler) != 0;
        frames.delete_item(item);
    };
    move(5, 5);
    EXPECT_TRUE(frames.on_primary_button(true));
    EXPECT_EQ(calls, (Texts{"down", "act"}));
    EXPECT_TRUE(busy_after_inner);
    // The deletion was ignored, so reading `item` after the call is valid; once the outer handler
    // has returned, the mark is gone.
    EXPECT_EQ(frames.count(), 1);
    EXPECT_EQ(item->flags & StillFrameScriptDataItem::kInHandler, 0u);
    EXPECT_TRUE(
        log.contains("**DELETING IGNORED** Image [item] cannot delete self inside event handler. "
                     "Delete method must be in 'release' method."));
}

TEST_F(StillFrameEventTest, AHandlerWithoutALuaFunctionIsReportedAndTheEventStillCounts) {
    // Starts the engine without any handler, so the name "missing" leads nowhere. Setting it
    // succeeds all the same, as names are looked up when the event fires.
    define({});
    StillFrameScriptDataItem* item = add_with({"item", 0, 0, 50, 50, 0}, {{kOnMouseDown, "missing"}});
    EXPECT_FALSE(item->fire_event(kOnMouseDown));
    move(5, 5);
    // fire_event() reports the failed call, while the button call answers whether the hovered item
    // had a handler for it. Both attempts are logged, hence the count of 2.
    EXPECT_TRUE(frames.on_primary_button(true));
    EXPECT_EQ(log.count("Can't call undefined script function [missing]"), 2u);
    // No handler for the event: nothing called, true.
    EXPECT_TRUE(item->fire_event(kOnMouseUp));
}

TEST_F(StillFrameEventTest, TheVirtualInputsPointerButtonsReachTheOverlaysItems) {
    define({"down1"});
    // The overlay has its own manager, apart from the fixture's `frames`. It is destroyed at the
    // end of the test body, ahead of TearDown, while the script engine still runs.
    OverlayOwner overlay;
    add(overlay.still_frames, {"button", 0, 0, 64, 64, 0})->set_event(kOnMouse1Down, "down1");
    move(5, 5);
    InputSystem::InputOverlayHooks* hooks = InputSystem::InputOverlayHooks::instance();
    ASSERT_NE(hooks, nullptr);
    hooks->on_secondary_button(true);
    // The item has no handler for the primary button, so this press adds no call; with the buttons
    // swapped on the way, down1 would run here and not above.
    hooks->on_primary_button(true);
    EXPECT_EQ(calls, Texts{"down1"});
    EXPECT_EQ(name_of(overlay.still_frames.hovered()), "button");
}

}  // namespace
