/*
 * Drives the timed effects of still-frame items with a hand-set world clock and compares the
 * item's values, the effect masks and the log with worked-out numbers. An effect is started with a
 * duration only; the first update after that fixes its start time, so the tests run one update to
 * set the start and later ones to measure. One fixture updates a bare item through step(), the
 * other sends whole overlay updates so that Lua handlers run too. Blur copies, post-effect names
 * and reset are checked without running an effect to its end.
 */
#include "core/stillframe/still_frame_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_services.h"
#include "core/stillframe/stillframe_settings.h"
#include "support/log_capture.h"
#include "support/script_content.h"
#include "support/still_frame_pointer_double.h"

namespace still_frame_effects_test {
namespace {

using Texts = std::vector<std::string>;
// Absolute tolerance for interpolated values. Values that must land exactly on a start or an end
// are compared with EXPECT_EQ instead.
constexpr float kNear = 1e-4f;

// The update's clock at world time t; the game clock stands still, as in a
// pause, and the overlay hands the world clock on.
CurrentTime world_at(double t) {
    CurrentTime time(0.0);
    time.world.time = t;
    return time;
}

// One effects update of the item at world time t with its geometry written
// back, then the completion step, as the item update runs them.
void step(StillFrameScriptDataItem& item, double t) {
    // The update works on this copy of the geometry, so a move, size or rotation reaches the item
    // only through the write-back below. Alpha, scroll and the image fields are not in the copy;
    // the effects change those on their owner directly.
    StillFrameGeometry geometry{item.x, item.y, item.width, item.height, item.angle};
    CurrentTime time = world_at(t);
    // The overlay is bypassed here, so the world time is put in the game slot by hand. Without
    // this line the effects would be handed a game clock that stays at 0.
    time.game = time.world;
    item.effects.update(time, geometry);
    item.x = geometry.x;
    item.y = geometry.y;
    item.width = geometry.width;
    item.height = geometry.height;
    item.angle = geometry.angle;
    // Runs last, after the geometry is back in the item, so completion sees the final values. It
    // also empties done_mask, which the linear test checks after the end of each effect.
    item.effects.finish_done();
}

// Members are built in this order and destroyed in reverse, so each ScopedInstance is declared
// after the object it installs and lets go of it first. Only the test with a parent and its row
// needs frames; the others make their items on the stack.
class StillFrameEffectsTest : public ::testing::Test {
protected:
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    StillFramePointerDouble pointer;
    ScopedInstance<StillFrameServices> installed_pointer{&pointer};
    StillFrameData frames;
};

// Items whose "onAction" handler counts its calls in the Lua global "calls".
class StillFrameEffectEvents : public ScriptContentTest {
protected:
    // The base set-up comes first because start() needs what it prepares. The script sets calls to
    // 0 again for each test, so counts do not carry over.
    void SetUp() override {
        ScriptContentTest::SetUp();
        ASSERT_TRUE(start("calls = 0\nfunction on_action(item) calls = calls + 1 end"));
    }
    // The ASSERT here leaves only this helper, not the calling test. After a failed registration
    // the test runs on and its count checks fail as well.
    void count_actions(StillFrameScriptDataItem& item) {
        ASSERT_TRUE(item.events.set_event("Image", item, kOnAction, "on_action"));
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    OverlayOwner overlay;
};

TEST_F(StillFrameEffectEvents, ShowFromHalfAlphaReachesOneAfterOneWorldSecondWhilePausedAndFiresOnce) {
    StillFrameScriptDataItem& item = *overlay.still_frames.create("menu");
    count_actions(item);
    item.color.alpha = 0.5f;
    // The item starts hidden, so the visible() check at 10.0 shows that the first update of Show
    // already turns the flag on, long before the fade is over.
    item.set_flag(StillFrameScriptDataItem::kVisible, false);
    item.effects.start(kEffectShow, 2.0f);
    EXPECT_TRUE(item.effects.test(kEffectShow));

    // The last row lies a second past the end: the count must stay at 1, so a finished effect does
    // not send its action again.
    const struct {
        double world;
        float alpha;
        const char* calls;
    } frames[] = {{10.0, 0.5f, "0"}, {10.5, 0.75f, "0"}, {11.0, 1.0f, "1"}, {12.0, 1.0f, "1"}};
    for (const auto& c : frames) {
        SCOPED_TRACE(c.world);
        // The game clock is paused: only the world clock runs.
        ASSERT_TRUE(overlay.update(world_at(c.world)));
        EXPECT_NEAR(item.color.alpha, c.alpha, kNear);
        EXPECT_TRUE(item.visible());
        EXPECT_EQ(global("calls"), c.calls);
    }
    EXPECT_FALSE(item.effects.test(kEffectShow));
    EXPECT_EQ(item.effects.start_time[kEffectShow], 0.0f);
    EXPECT_EQ(item.effects.rate[kEffectShow], 0.0f);
    // The flag must be down again once the handler has returned.
    EXPECT_EQ(item.flags & StillFrameScriptDataItem::kInHandler, 0u);
    EXPECT_TRUE(log.texts().empty());
}

// Rotate (1 s) and Size (0.5 s) both end in the update at 2.0, and each sends its own action,
// hence 2 calls from one update. Move has 4 s and is still running then.
TEST_F(StillFrameEffectEvents, EachFinishedEffectSendsOnActionAndNoneStopsAllSilently) {
    StillFrameScriptDataItem& item = *overlay.still_frames.create("menu");
    count_actions(item);
    item.effects.start(kEffectRotate, 1.0f);
    item.effects.start(kEffectSize, 0.5f);
    item.effects.start(kEffectMove, 4.0f);
    // This update only fixes the start time at 1.0; nothing has elapsed yet, so nothing ends.
    ASSERT_TRUE(overlay.update(world_at(1.0)));
    ASSERT_TRUE(overlay.update(world_at(2.0)));
    EXPECT_EQ(global("calls"), "2");
    EXPECT_TRUE(item.effects.test(kEffectMove));

    item.effects.start(kEffectShow, 1.0f);
    // kEffectNone is no effect of its own but a stop for all of them, whatever the duration. It
    // takes Move in mid-run and Show before its first update.
    item.effects.start(kEffectNone, 3.0f);
    EXPECT_EQ(item.effects.active_mask, 0u);
    for (int32_t e = 0; e < kStillFrameEffectCount; ++e) {
        EXPECT_EQ(item.effects.rate[e], 0.0f) << e;
        EXPECT_EQ(item.effects.start_time[e], 0.0f) << e;
    }
    // By 10.0 both Move, due at 5.0, and Show would have ended. The unchanged count shows that
    // stopped effects send no action, now or later.
    ASSERT_TRUE(overlay.update(world_at(10.0)));
    EXPECT_EQ(global("calls"), "2");
}

// The item the Lua function "again" restarts Animate on, once.
StillFrameScriptDataItem* restarted = nullptr;

// Clearing the pointer after the first use limits this to one restart; otherwise every end would
// start the next run and the effect would never stop. The item comes from a file-level variable
// because the function ignores its Lua arguments, and returning 0 tells Lua there are no results.
int restart_animate(lua_State* /*state*/) {
    if (restarted) restarted->effects.start(kEffectAnimate, 1.0f);
    restarted = nullptr;
    return 0;
}

TEST_F(StillFrameEffectEvents, AHandlerMayStartItsEffectAgain) {
    // Replaces the handler from SetUp under the same global name. It may mention again() before
    // that is registered, since Lua looks up a global when the call runs.
    ASSERT_TRUE(run("function on_action(item) calls = calls + 1; again() end"));
    lua_register(engine().state(), "again", &restart_animate);
    StillFrameScriptDataItem& item = *overlay.still_frames.create("pulse");
    count_actions(item);
    restarted = &item;
    item.effects.start(kEffectAnimate, 1.0f);

    // The first run starts at 1.0 and ends at 2.0, where the handler starts the second. That one
    // takes its start time from the update at 3.0 and ends at 4.0. At 2.0 the effect must still
    // test as running: the completion of the old run must not wipe out the start made inside its
    // handler.
    const struct {
        double world;
        const char* calls;
        bool running;
    } frames[] = {{1.0, "0", true}, {2.0, "1", true}, {3.0, "1", true}, {4.0, "2", false}, {5.0, "2", false}};
    for (const auto& c : frames) {
        SCOPED_TRACE(c.world);
        ASSERT_TRUE(overlay.update(world_at(c.world)));
        EXPECT_EQ(global("calls"), c.calls);
        EXPECT_EQ(item.effects.test(kEffectAnimate), c.running);
    }
    // Leaves no pointer to this test's item behind, even if the handler never ran.
    restarted = nullptr;
}

// Each effect from its start values to its target over 2 s: its value
// halfway and at the end.
TEST_F(StillFrameEffectsTest, EffectsMoveTheirValuesLinearlyToTheTarget) {
    // setup runs before the effect is started and gives the item its start value and target; value
    // reads back the one number the case is about.
    struct Case {
        const char* name;
        STILLFRAME_EFFECT effect;
        std::function<void(StillFrameScriptDataItem&)> setup;
        std::function<float(const StillFrameScriptDataItem&)> value;
        float half;
        float end;
    };
    // The fades differ from the other effects: their speed is the full range over the duration,
    // not the remaining distance. Hide from 0.75 over 2 s loses 0.5 in the first second, giving
    // 0.25, and reaches 0 after 1.5 s. Move from 100 to 300 covers half the distance, to 200, in
    // the same second.
    const Case cases[] = {
        {"move x", kEffectMove, [](StillFrameScriptDataItem& i) { i.x = 100.0f, i.effects.mx = 300.0f; },
         [](const StillFrameScriptDataItem& i) { return i.x; }, 200.0f, 300.0f},
        {"move y", kEffectMove, [](StillFrameScriptDataItem& i) { i.y = 40.0f, i.effects.my = 0.0f; },
         [](const StillFrameScriptDataItem& i) { return i.y; }, 20.0f, 0.0f},
        {"size width", kEffectSize,
         [](StillFrameScriptDataItem& i) { i.width = 64.0f, i.effects.sx = 128.0f, i.effects.sy = 64.0f; },
         [](const StillFrameScriptDataItem& i) { return i.width; }, 96.0f, 128.0f},
        {"size height", kEffectSize,
         [](StillFrameScriptDataItem& i) { i.height = 10.0f, i.effects.sx = 64.0f, i.effects.sy = 30.0f; },
         [](const StillFrameScriptDataItem& i) { return i.height; }, 20.0f, 30.0f},
        {"rotate", kEffectRotate, [](StillFrameScriptDataItem& i) { i.angle = 90.0f, i.effects.av = -90.0f; },
         [](const StillFrameScriptDataItem& i) { return i.angle; }, 0.0f, -90.0f},
        {"hide", kEffectHide, [](StillFrameScriptDataItem& i) { i.color.alpha = 1.0f; },
         [](const StillFrameScriptDataItem& i) { return i.color.alpha; }, 0.5f, 0.0f},
        {"hide from three quarters", kEffectHide, [](StillFrameScriptDataItem& i) { i.color.alpha = 0.75f; },
         [](const StillFrameScriptDataItem& i) { return i.color.alpha; }, 0.25f, 0.0f},
        {"show post effect", kEffectShowPostProcess, [](StillFrameScriptDataItem&) {},
         [](const StillFrameScriptDataItem& i) { return i.effects.power; }, 0.5f, 1.0f},
        {"hide post effect", kEffectHidePostProcess,
         [](StillFrameScriptDataItem& i) { i.effects.power = 0.8f; },
         [](const StillFrameScriptDataItem& i) { return i.effects.power; }, 0.3f, 0.0f},
        {"scroll x", kEffectScrollMove,
         [](StillFrameScriptDataItem& i) { i.set_scroll_x(0.2f), i.effects.mScrollX = 0.6f; },
         [](const StillFrameScriptDataItem& i) { return i.scroll_x(); }, 0.4f, 0.6f},
        {"scroll y", kEffectScrollMove,
         [](StillFrameScriptDataItem& i) { i.set_scroll_y(1.0f), i.effects.mScrollY = 0.0f; },
         [](const StillFrameScriptDataItem& i) { return i.scroll_y(); }, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillFrameScriptDataItem item("item");
        c.setup(item);
        item.effects.start(c.effect, 2.0f);
        // The start is fixed at 5.0, so 6.0 is halfway through the 2 s.
        step(item, 5.0);
        step(item, 6.0);
        EXPECT_NEAR(c.value(item), c.half, kNear);
        EXPECT_TRUE(item.effects.test(c.effect));
        // Half a second past the end at 7.0, so an effect that kept interpolating would overshoot:
        // move x would give 350 instead of 300.
        step(item, 7.5);
        EXPECT_NEAR(c.value(item), c.end, kNear);
        EXPECT_FALSE(item.effects.test(c.effect));
        EXPECT_EQ(item.effects.done_mask, 0u);
    }
}

TEST_F(StillFrameEffectsTest, ADurationOfZeroEndsAtTheFirstUpdate) {
    // NaN needs its own case because each ordered comparison with it is false, so a test such as
    // duration <= 0 does not catch it.
    const float durations[] = {0.0f, -1.0f, NAN};
    const STILLFRAME_EFFECT effects[] = {kEffectAnimate, kEffectTextureAnimate, kEffectShow,
                                         kEffectHide,    kEffectMove,           kEffectSize,
                                         kEffectRotate,  kEffectScrollMove};
    for (const float duration : durations) {
        for (const STILLFRAME_EFFECT effect : effects) {
            SCOPED_TRACE(testing::Message() << "effect " << effect << " duration " << duration);
            StillFrameScriptDataItem item("item");
            // The frame counts, speeds and targets give each effect something to work on. With a
            // distance of 0 everywhere, a division by the duration could go unnoticed in the
            // values.
            item.image.anim_frames = 4;
            item.image.anim_speed = 10;
            item.image.texture_frame_fps = 5.0f;
            item.effects.mx = 30.0f;
            item.effects.sx = 20.0f;
            item.effects.av = 45.0f;
            item.effects.start(effect, duration);
            step(item, 3.0);
            EXPECT_FALSE(item.effects.test(effect));
            // isfinite rejects both infinity and NaN, the two results a division by such a
            // duration can leave in a value.
            for (const float value : {item.x, item.y, item.width, item.height, item.angle, item.color.alpha,
                                      item.scroll_x(), item.image.texture_frame_pos}) {
                EXPECT_TRUE(std::isfinite(value));
            }
            // Converting a non-finite float to an integer is undefined and can produce a negative
            // number, which would be no valid cell of the strip.
            EXPECT_GE(item.image.anim_index, 0);
        }
    }
}

// Show and Hide exclude each other: starting one drops the other at once, before any update. The
// new fade takes over the alpha reached so far, so there is no jump.
TEST_F(StillFrameEffectsTest, HideStopsShowAndTheItemVanishesOnlyWhenHideEnds) {
    StillFrameScriptDataItem item("item");
    item.color.alpha = 0.0f;
    item.effects.start(kEffectShow, 1.0f);
    step(item, 0.0);
    step(item, 0.5);
    item.effects.start(kEffectHide, 1.0f);
    EXPECT_FALSE(item.effects.test(kEffectShow));
    // Same world time as the last step, now fixing the start of Hide. At alpha 0.5 half of its 1 s
    // counts as spent, so it ends at 1.0, not 1.5, and 0.9 gives 0.1.
    step(item, 0.5);
    EXPECT_NEAR(item.color.alpha, 0.5f, kNear);
    step(item, 0.9);
    EXPECT_TRUE(item.visible());
    EXPECT_NEAR(item.color.alpha, 0.1f, kNear);
    step(item, 1.0);
    EXPECT_FALSE(item.visible());
    EXPECT_EQ(item.color.alpha, 0.0f);

    // Show resumes from nothing and makes the item visible at once.
    item.effects.start(kEffectShow, 1.0f);
    step(item, 5.0);
    EXPECT_TRUE(item.visible());
    EXPECT_EQ(item.color.alpha, 0.0f);
}

TEST_F(StillFrameEffectsTest, FadesResumeFromTheirValueWhenStartedAtAnyWorldTime) {
    // From halfway, a fade over 2 s has 1 s to go, whenever it starts: also
    // while the world clock is still below the fade's head start.
    struct Fade {
        STILLFRAME_EFFECT effect;
        float values[4];  // at 0, 0.1, 0.5 and 1 s after the start
    };
    const Fade fades[] = {
        {kEffectShow, {0.5f, 0.55f, 0.75f, 1.0f}},
        {kEffectHide, {0.5f, 0.45f, 0.25f, 0.0f}},
        {kEffectShowPostProcess, {0.5f, 0.55f, 0.75f, 1.0f}},
        {kEffectHidePostProcess, {0.5f, 0.45f, 0.25f, 0.0f}},
    };
    const double offsets[] = {0.0, 0.1, 0.5, 1.0};
    // Counted back from 0.1, a fade with 1 s behind it began at -0.9, and that negative start must
    // still work as a start. The 10000 case checks precision: 10000.1 rounded to a float is off by
    // about 0.0004, which at 0.5 a second shifts the value by 0.0002, twice the tolerance.
    for (const double begin : {0.1, 0.6, 10000.0}) {
        for (const Fade& fade : fades) {
            SCOPED_TRACE(testing::Message() << "effect " << fade.effect << " from " << begin);
            StillFrameScriptDataItem item("menu");
            item.set_flag(StillFrameScriptDataItem::kVisible, true);
            item.color.alpha = 0.5f;
            item.effects.power = 0.5f;
            const bool post = fade.effect == kEffectShowPostProcess || fade.effect == kEffectHidePostProcess;
            item.effects.start(fade.effect, 2.0f);
            for (size_t i = 0; i < 4; ++i) {
                step(item, begin + offsets[i]);
                EXPECT_NEAR(post ? item.effects.power : item.color.alpha, fade.values[i], kNear)
                    << offsets[i];
                // The effect runs through the first three steps and is gone at the fourth, 1 s
                // after the start.
                EXPECT_EQ(item.effects.test(fade.effect), i < 3) << offsets[i];
            }
            EXPECT_EQ(item.visible(), fade.effect != kEffectHide);
        }
    }
}

// A controller on one axis of the parent is enough to hold back both Move and ScrollMove of the
// child, here even though only y has one and the targets lie on x.
TEST_F(StillFrameEffectsTest, MovesWaitWhileTheParentHasAScrollController) {
    StillFrameScriptDataItem* list = frames.create("list");
    StillFrameScriptDataItem* bar = frames.create("bar");
    StillFrameScriptDataItem* row = frames.create("row");
    ASSERT_TRUE(row->link.attach_to_item(list));
    list->scroll.controller_y = bar;
    row->effects.mx = 50.0f;
    row->effects.mScrollX = 1.0f;
    row->effects.start(kEffectMove, 1.0f);
    row->effects.start(kEffectScrollMove, 1.0f);

    step(*row, 0.0);
    step(*row, 2.0);
    EXPECT_EQ(row->x, 0.0f);
    EXPECT_EQ(row->scroll_x(), 0.0f);
    EXPECT_TRUE(row->effects.test(kEffectMove));
    EXPECT_TRUE(row->effects.test(kEffectScrollMove));

    list->scroll.controller_y = nullptr;
    // Waiting does not stop the clock. Both effects took their start at 0.0 and last 1 s, so the
    // first update without the controller puts them straight on their targets and ends them.
    step(*row, 2.5);
    EXPECT_EQ(row->x, 50.0f);
    EXPECT_EQ(row->scroll_x(), 1.0f);
    EXPECT_EQ(row->effects.active_mask, 0u);
}

TEST_F(StillFrameEffectsTest, TraceHeadsForThePointerAndStaysOnIt) {
    StillFrameScriptDataItem item("follower");
    // The aim is the pointer plus this offset: 90 + 10 = 100 on x and 0 on y.
    item.link.offset_x = 10.0f;
    item.link.offset_y = 0.0f;
    pointer.x = 90.0f;
    pointer.y = 0.0f;
    // Its duration is the speed: 4 units per second of elapsed time.
    item.effects.start(kEffectTrace, 4.0f);
    step(item, 0.0);
    EXPECT_EQ(item.x, 0.0f);
    step(item, 1.0);
    EXPECT_NEAR(item.x, 4.0f, kNear);
    EXPECT_NEAR(item.y, 0.0f, kNear);

    // Puts the item exactly on its aim. The distance is now 0, so a direction got by dividing by
    // it would be NaN; the item has to stay put, and the effect goes on running.
    item.x = 100.0f;
    step(item, 2.0);
    EXPECT_EQ(item.x, 100.0f);
    EXPECT_EQ(item.y, 0.0f);
    EXPECT_TRUE(item.effects.test(kEffectTrace));
}

TEST_F(StillFrameEffectsTest, AnimateStepsTheStripAndTextureAnimateThePosition) {
    StillFrameScriptDataItem item("sprite");
    item.image.anim_frames = 4;
    item.image.anim_speed = 3;
    item.effects.start(kEffectAnimate, 10.0f);
    step(item, 0.0);
    step(item, 1.5);
    // Cell trunc(1.5 x 3) = 4 wraps to 0; 2 s gives 6, i.e. 2.
    EXPECT_EQ(item.image.anim_index, 0);
    step(item, 2.0);
    EXPECT_EQ(item.image.anim_index, 2);

    // At 3 s the position would be 1.5. With the loop on it wraps to 0.5, without it stops at 1.
    const struct {
        uint8_t loop;
        double at;
        float pos;
    } cases[] = {{1, 1.0, 0.5f}, {1, 3.0, 0.5f}, {0, 1.0, 0.5f}, {0, 3.0, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.loop) << " at " << c.at);
        StillFrameScriptDataItem film("film");
        film.image.texture_frame_fps = 1.0f;
        film.image.texture_frame_loop = c.loop;
        film.image.slot.texture.frames.append(nullptr);
        // Two frames at one frame per second: position 0.5 a second.
        film.effects.start(kEffectTextureAnimate, 10.0f);
        step(film, 0.0);
        step(film, c.at);
        EXPECT_NEAR(film.image.texture_frame_pos, c.pos, kNear);
    }
    StillFrameScriptDataItem film("film");
    film.image.texture_frame_fps = 2.0f;
    film.effects.start(kEffectTextureAnimate, 1.0f);
    step(film, 0.0);
    step(film, 1.0);
    // The end of the effect clears the frame rate in the item, not just the effect's own slot.
    EXPECT_EQ(film.image.texture_frame_fps, 0.0f);
    EXPECT_FALSE(film.effects.test(kEffectTextureAnimate));
}

TEST_F(StillFrameEffectsTest, EffectsOutsideTheTableAreRefused) {
    StillFrameScriptDataItem item("item");
    // -1 and 12 lie just outside the valid range. Shifting a 32-bit mask by 32 or more, or by a
    // negative count, is undefined, so both start() and test() have to check the range before they
    // touch the mask.
    for (const int32_t effect : {-1, 12, 31, 32, 1000}) {
        SCOPED_TRACE(effect);
        item.effects.start(effect, 1.0f);
        EXPECT_EQ(item.effects.active_mask, 0u);
        EXPECT_FALSE(item.effects.test(effect));
    }
    // Five lines for ten calls: start() reports a bad number, test() just answers false.
    EXPECT_EQ(log.texts(), (Texts{"Image [item]: no effect -1 (0..11)", "Image [item]: no effect 12 (0..11)",
                                  "Image [item]: no effect 31 (0..11)", "Image [item]: no effect 32 (0..11)",
                                  "Image [item]: no effect 1000 (0..11)"}));
}

TEST_F(StillFrameEffectsTest, PostEffectsAreChosenByNameInAnyCase) {
    StillFrameScriptDataItem item("menu");
    // The rows share one item, so their order matters: the refused names must leave the 1 set by
    // "bw" in place. "sepia2" shows that the whole name has to match, not just its beginning.
    const struct {
        const char* name;
        bool chosen;
        int32_t index;
    } cases[] = {{"SEPIA", true, 2},  {"bw", true, 1}, {"sepia2", false, 1},
                 {nullptr, false, 1}, {"", false, 1},  {"None", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(item.effects.set_post_effect(c.name), c.chosen);
        EXPECT_EQ(item.effects.post_effect, c.index);
    }
    const std::string refused =
        "Invalid post-effect name for sf [menu]. POssible values: [none] [bw] [sepia]";
    EXPECT_EQ(log.texts(), (Texts{refused, refused, refused}));
}

TEST_F(StillFrameEffectsTest, BlurRingsGoUpAndLeftWithFadingCopies) {
    StillFrameScriptDataItem item("menu");
    item.effects.blur = 2;
    item.effects.blur_power = 2.0f;
    // One ring's distance. The diagonal copy takes e / sqrt(2) on each axis so that it lies as far
    // out as the left and the upper one, which the hypot check below confirms.
    const float e = 2.0f * stillframe_settings().stillframe.blur_offset_power_multiplier;
    const float d = e / std::sqrt(2.0f);
    // Each ring gives three copies: diagonal, left, up. Ring n lies n times as far out, with
    // opacity 1 / (2n + 1): 1/3 for the first, 1/5 for the second.
    const struct {
        float dx, dy, opacity;
    } expected[] = {{-d, -d, 1.0f / 3},     {-e, 0.0f, 1.0f / 3}, {0.0f, -e, 1.0f / 3},
                    {-2 * d, -2 * d, 0.2f}, {-2 * e, 0.0f, 0.2f}, {0.0f, -2 * e, 0.2f}};
    const std::vector<StillFrameBlurCopy> copies = item.effects.blur_copies(7.0);
    ASSERT_EQ(copies.size(), 6u);
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(copies[i].dx, expected[i].dx, kNear);
        EXPECT_NEAR(copies[i].dy, expected[i].dy, kNear);
        EXPECT_NEAR(copies[i].opacity, expected[i].opacity, kNear);
        EXPECT_NEAR(std::hypot(copies[i].dx, copies[i].dy), e * (i < 3 ? 1.0f : 2.0f), kNear);
    }

    // A speed makes the offset swing with the world clock.
    item.effects.blur = 1;
    item.effects.blur_speed = 0.5f;
    // At t = 3 and speed 0.5 the factor is cos(1.5) x sin(1.75), about 0.07, so the copies sit
    // much closer than the steady offset e.
    const double t = 3.0;
    const float swung = static_cast<float>(std::cos(0.5 * t) * e * std::sin(0.5 * (t + 0.5)));
    const std::vector<StillFrameBlurCopy> swinging = item.effects.blur_copies(t);
    ASSERT_EQ(swinging.size(), 3u);
    // Index 1 is the left copy, whose whole offset lies on x.
    EXPECT_NEAR(swinging[1].dx, -swung, kNear);

    for (const int32_t rings : {0, -3}) {
        item.effects.blur = rings;
        EXPECT_TRUE(item.effects.blur_copies(t).empty()) << rings;
    }
}

TEST_F(StillFrameEffectsTest, DrawBlurHandsTheOwnersCopiesToTheTarget) {
    class Target : public StillFrameBlurTarget {
    public:
        void draw_copy(const StillFrameScriptDataItem& item, const StillFrameBlurCopy& copy) override {
            names.push_back(item.name.c_str());
            opacities.push_back(copy.opacity);
        }
        std::vector<std::string> names;
        std::vector<float> opacities;
    } target;
    StillFrameScriptDataItem item("glow");
    item.effects.blur = 3;
    item.effects.blur_power = 1.0f;
    item.effects.draw_blur(target, world_at(1.0));
    // Three rings of three copies each. The last belongs to ring 3, hence the opacity of 1/7
    // below.
    EXPECT_EQ(target.names, Texts(9, "glow"));
    EXPECT_NEAR(target.opacities.back(), 1.0f / 7, kNear);

    // A huge ring count stays a bounded draw.
    item.effects.blur = 2000000000;
    // At most 64 rings are built. Unbounded, this count would ask for six billion copies.
    EXPECT_LE(item.effects.blur_copies(1.0).size(), 3u * 64u);
}

TEST_F(StillFrameEffectsTest, ResetKeepsOnlyTheOwner) {
    StillFrameScriptDataItem item("item");
    item.effects.start(kEffectMove, 1.0f);
    item.effects.blur = 2;
    item.effects.post_effect = kPostEffectSepia;
    item.effects.mScrollY = 0.5f;
    item.reset();
    // The effects reach the item's alpha and scroll through owner, so it has to survive the reset
    // while everything else returns to its default.
    EXPECT_EQ(item.effects.owner, &item);
    EXPECT_EQ(item.effects.active_mask, 0u);
    EXPECT_EQ(item.effects.blur, 0);
    EXPECT_EQ(item.effects.post_effect, kPostEffectNone);
    EXPECT_EQ(item.effects.mScrollY, 0.0f);
    EXPECT_EQ(item.effects.rate[kEffectMove], 0.0f);
}

}  // namespace
}  // namespace still_frame_effects_test
