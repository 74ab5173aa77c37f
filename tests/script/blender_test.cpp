/*
 * Checks an envelope whose value fades from a low to a high level and back as updates move its own
 * elapsed time. A test sets levels and the coefficient first, then the start and end, which build
 * the two fades from them, then calls run and steps through chosen moments. Further tests cover
 * refused input, saving and loading, and use from Lua, where a file-scope pointer carries the
 * fixture's envelope into the registration function.
 */
#include "core/script/blender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <luabind/luabind.hpp>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "support/log_capture.h"
#include "support/script_content.h"
#include "support/stream_bytes.h"

namespace {

// An envelope between 0 and 1, advanced to given moments by the game clock.
class BlenderTest : public ::testing::Test {
protected:
    // One update that brings the elapsed time to `moment` seconds after the run
    // (exactly, for moments that are sums of halves and quarters).
    float advance_to(BlenderHeader& blender, double moment) {
        // An update takes a step, not a moment: going to 0.5 and then 2.0 passes steps of 0.5 and
        // 1.5. Moments must therefore rise within a test.
        CurrentTime time(moment - blender.elapsed);
        blender.update(time);
        return blender.value;
    }

    LogCapture log;

private:
    // Declared before installed_clocks_, which takes its address: members are destroyed in reverse
    // order, so the clock outlives the object that points to it.
    TimeSystem clocks_;
    ScopedInstance<TimeSystem> installed_clocks_{&clocks_};
};

}  // namespace

TEST_F(BlenderTest, FadesInHoldsAndFadesOut) {
    BlenderHeader blender;
    ASSERT_TRUE(blender.set_low(0.0f));
    ASSERT_TRUE(blender.set_high(1.0f));
    // Start 1 and blend 2 place the rise between 1 and 3 seconds, so at 2.0 the value is (2 - 1) /
    // 2 = 0.5.
    ASSERT_TRUE(blender.set_start(1.0, 2.0));
    ASSERT_TRUE(blender.run());

    EXPECT_FLOAT_EQ(advance_to(blender, 0.5), 0.0f);
    EXPECT_FLOAT_EQ(advance_to(blender, 2.0), 0.5f);
    EXPECT_FLOAT_EQ(advance_to(blender, 3.0), 1.0f);
    EXPECT_FLOAT_EQ(advance_to(blender, 5.0), 1.0f);

    // Finishing a running envelope fades from the current value, from now on.
    ASSERT_TRUE(blender.set_end(0.0, 1.0));
    // The end was set at elapsed 5 with delay 0 and blend 1, so the fall runs from 5 to 6 and a
    // quarter of it is done here.
    EXPECT_FLOAT_EQ(advance_to(blender, 5.25), 0.75f);
    EXPECT_FLOAT_EQ(advance_to(blender, 5.5), 0.5f);
    EXPECT_TRUE(blender.active);
    // This step jumps past the end at 6; the value must stop at the low level instead of running
    // below it.
    EXPECT_FLOAT_EQ(advance_to(blender, 6.1), 0.0f);
    EXPECT_FALSE(blender.active);
    EXPECT_FALSE(blender.enabled());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(BlenderTest, FadeOutEndingExactlyOnAFrameStaysDown) {
    BlenderHeader blender;
    ASSERT_TRUE(blender.set_start(0.0, 0.0));
    ASSERT_TRUE(blender.run());
    EXPECT_FLOAT_EQ(advance_to(blender, 1.0), 1.0f);
    // The fall runs from 1 to 2, so the update to 2.0 lands exactly on its end. That update must
    // already switch the envelope off, and the one to 2.5 must not raise the value again.
    ASSERT_TRUE(blender.set_end(0.0, 1.0));

    EXPECT_FLOAT_EQ(advance_to(blender, 1.5), 0.5f);
    EXPECT_FLOAT_EQ(advance_to(blender, 2.0), 0.0f);
    EXPECT_FALSE(blender.active);
    EXPECT_FLOAT_EQ(advance_to(blender, 2.5), 0.0f);
}

TEST_F(BlenderTest, ZeroBlendJumpsToTheLevel) {
    BlenderHeader blender;
    blender.set_low(0.2f);
    blender.set_high(0.8f);
    ASSERT_TRUE(blender.set_start(1.0, 0.0));
    ASSERT_TRUE(blender.run());
    // Before its start the envelope gives 0, not the low level of 0.2; that level appears only
    // once the fade-out is over.
    EXPECT_FLOAT_EQ(advance_to(blender, 0.5), 0.0f);
    EXPECT_FLOAT_EQ(advance_to(blender, 1.0), 0.8f);

    // On a running envelope the end counts from now: elapsed 1 plus 1 puts the drop at 2.0, so 1.5
    // still reads 0.8.
    ASSERT_TRUE(blender.set_end(1.0, 0.0));
    EXPECT_FLOAT_EQ(advance_to(blender, 1.5), 0.8f);
    EXPECT_FLOAT_EQ(advance_to(blender, 2.0), 0.2f);
    EXPECT_FALSE(blender.active);
}

TEST_F(BlenderTest, CoefficientShapesTheCurve) {
    struct Case {
        float coefficient;
        double at;
        float value;
    };
    // Linear, then coefficient 2 (shape 0.5) steepening the middle, then 0.5
    // (shape 2) flattening it; the middle itself stays put.
    const Case cases[] = {
        {1.0f, 0.25, 0.25f},
        {2.0f, 0.25, (1.0f - std::sqrt(0.5f)) * 0.5f},
        {2.0f, 0.75, (1.0f + std::sqrt(0.5f)) * 0.5f},
        {0.5f, 0.25, (1.0f - 0.25f) * 0.5f},
        {0.5f, 0.5, 0.5f},
    };
    for (const Case& c : cases) {
        BlenderHeader blender;
        // Must come before set_start, which reads the coefficient when it builds the fade.
        blender.coefficient = c.coefficient;
        ASSERT_TRUE(blender.set_start(0.0, 1.0));
        ASSERT_TRUE(blender.run());
        // The shape is 1 / coefficient and acts on the distance from the middle. For coefficient 2
        // at 0.25 that distance is |2 * 0.25 - 1| = 0.5, and (1 - 0.5^0.5) / 2 is about 0.146;
        // coefficient 0.5 gives (1 - 0.5^2) / 2 = 0.375.
        EXPECT_NEAR(advance_to(blender, c.at), c.value, 1e-6) << c.coefficient << " at " << c.at;
    }
}

TEST_F(BlenderTest, ZeroCoefficientHoldsTheMiddleUntilTheEnd) {
    BlenderFade fade;
    ASSERT_TRUE(fade.set(0.0f, 0.0f, 1.0f, 1.0));
    BlenderHeader blender;
    // Fade and start are stored directly, without set_start, so the envelope runs exactly the fade
    // built above.
    blender.fade_in = fade;
    blender.start = 0.0;
    ASSERT_TRUE(blender.run());
    EXPECT_FLOAT_EQ(advance_to(blender, 0.25), 0.5f);
    EXPECT_FLOAT_EQ(advance_to(blender, 0.75), 0.5f);
    EXPECT_FLOAT_EQ(advance_to(blender, 1.0), 1.0f);
}

TEST_F(BlenderTest, OutOfRangeCoefficientMakesTheFadeLinear) {
    BlenderFade fade;
    // 21 is above the limit of 20, so the result is false, yet the fade stays usable: shape 1,
    // both levels stored, and rate 1 / 2.0 = 0.5.
    EXPECT_FALSE(fade.set(21.0f, 0.25f, 0.75f, 2.0));
    EXPECT_EQ(
        log.texts(),
        std::vector<std::string>{
            "Try to set invalid BlenderFade function coefficient support only [0..0.2..1..20]. Down to 1."});
    EXPECT_EQ(fade.shape, 1.0f);
    EXPECT_EQ(fade.from, 0.25f);
    EXPECT_EQ(fade.to, 0.75f);
    EXPECT_EQ(fade.rate, 0.5);

    BlenderHeader blender;
    blender.coefficient = -1.0f;
    blender.fade_out.from = 0.3f;
    EXPECT_FALSE(blender.set_start(0.0, 1.0));
    // The failed fade-in leaves the fade-out's levels alone.
    EXPECT_EQ(blender.fade_out.from, 0.3f);
}

TEST_F(BlenderTest, NegativeTimesAreRefusedButStored) {
    struct Case {
        bool end;
        double time, blend;
        const char* message;
    };
    const Case cases[] = {
        {false, -1.0, 1.0, "BlenderHeader: start must be more than 0"},
        {false, 1.0, -1.0, "BlenderHeader: start blend must be positive or zero"},
        {true, -2.0, 1.0, "BlenderHeader: end must be more than 0"},
        {true, 2.0, -1.0, "BlenderHeader: end blend must be positive or zero"},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        BlenderHeader blender;
        blender.fade_in.set(1.0f, 0.1f, 0.2f, 4.0);
        blender.fade_out.set(1.0f, 0.3f, 0.4f, 4.0);
        const bool result = c.end ? blender.set_end(c.time, c.blend) : blender.set_start(c.time, c.blend);
        EXPECT_FALSE(result) << c.message;
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.message});
        // The time is stored even when the blend is the refused value, while the levels set above
        // stay in both fades.
        EXPECT_EQ(c.end ? blender.end : blender.start, c.time) << c.message;
        EXPECT_EQ(blender.fade_in.to, 0.2f) << c.message;
        EXPECT_EQ(blender.fade_out.to, 0.4f) << c.message;
    }
}

TEST_F(BlenderTest, RunOnARunningEnvelopeChangesNothing) {
    BlenderHeader blender;
    ASSERT_TRUE(blender.set_start(0.0, 0.0));
    ASSERT_TRUE(blender.run());
    advance_to(blender, 1.0);
    EXPECT_TRUE(blender.enabled());
    EXPECT_FALSE(blender.run());
    // A restart would have put the elapsed time back; the refused call keeps both time and value.
    EXPECT_EQ(blender.elapsed, 1.0);
    EXPECT_EQ(blender.value, 1.0f);

    blender.stop();
    // Stopping drops the value to 0 at once, without a fade-out, and later updates leave it there.
    EXPECT_EQ(blender.value, 0.0f);
    EXPECT_FALSE(blender.active);
    EXPECT_FLOAT_EQ(advance_to(blender, 2.0), 0.0f);
}

TEST_F(BlenderTest, SavedEnvelopeContinuesWhereItWas) {
    BlenderHeader blender;
    blender.coefficient = 2.0f;
    ASSERT_TRUE(blender.set_start(1.0, 2.0));
    // Set before run, the end is a moment on the envelope's own clock, so the fall lies between 6
    // and 7 and the check at 6.5 falls inside it.
    ASSERT_TRUE(blender.set_end(6.0, 1.0));
    ASSERT_TRUE(blender.run());
    advance_to(blender, 1.5);

    MemoryStream stream;
    ASSERT_EQ(blender.save(stream), BlenderHeader::kSavedSize);
    // The offsets below fix the saved layout. Two fades of 20 bytes fill 0 to 39, the value takes
    // 40 to 43 and the active flag one byte at 44, so the doubles after it are unaligned. The
    // coefficient at 77 ends the record at 81 bytes.
    const std::string bytes = bytes_of(stream);
    ASSERT_EQ(bytes.size(), 81u);
    EXPECT_EQ(value_at<double>(bytes, 0), 0.5);            // fade-in rate
    EXPECT_EQ(value_at<float>(bytes, 40), blender.value);  // after both fades
    EXPECT_EQ(bytes[44], 1);                               // active
    EXPECT_EQ(value_at<double>(bytes, 61), 1.5);           // elapsed
    EXPECT_EQ(value_at<float>(bytes, 77), 2.0f);           // coefficient

    // Loading reads from the current position, so the stream is rewound to the start of the
    // record.
    stream.set_position(0);
    BlenderHeader loaded;
    ASSERT_EQ(loaded.load(stream), BlenderHeader::kSavedSize);
    MemoryStream again;
    loaded.save(again);
    EXPECT_EQ(bytes_of(again), bytes);
    EXPECT_EQ(advance_to(loaded, 2.5), advance_to(blender, 2.5));
    EXPECT_EQ(advance_to(loaded, 6.5), advance_to(blender, 6.5));
}

TEST_F(BlenderTest, ShortRecordLeavesTheEnvelope) {
    BlenderHeader blender;
    blender.set_start(1.0, 2.0);
    MemoryStream stream;
    blender.save(stream);
    MemoryStream shorter;
    // Only the last byte is missing, yet load must change nothing: low keeps its 0.25 and start
    // its default of -1, though the record holds 1.
    shorter.wrap(stream.buffer(), BlenderHeader::kSavedSize - 1);

    BlenderHeader loaded;
    loaded.low = 0.25f;
    EXPECT_LT(loaded.load(shorter), 0);
    EXPECT_EQ(loaded.low, 0.25f);
    EXPECT_EQ(loaded.start, -1.0);
}

namespace {

BlenderHeader* g_script_blender = nullptr;

void register_test_blender(lua_State* state) {
    luabind::globals(state)["blender"] = g_script_blender;
}

class BlenderScript : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        g_script_blender = &blender;
        add_blender_script_registration();
        add_script_api_registration(kApiTrigger, &register_test_blender);
    }
    void TearDown() override {
        ScriptContentTest::TearDown();
        g_script_blender = nullptr;
    }

    BlenderHeader blender;
};

}  // namespace

TEST_F(BlenderScript, ScriptsDriveAnEnvelopeOfAnotherObject) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(
        run("name = blender:classof()\n"
            "low = blender:low(0.25)\n"
            "high = blender:high(0.75)\n"
            "started = blender:start(1, 2)\n"
            "finished = blender:finish(4, 0.5)\n"
            "ran = blender:run()\n"
            "on = blender:enabled()\n"
            "bad = blender:start(-1, 1)\n"));
    EXPECT_EQ(global("name"), "Blender");
    EXPECT_EQ(global("low"), "true");
    EXPECT_EQ(global("high"), "true");
    EXPECT_EQ(global("started"), "true");
    EXPECT_EQ(global("finished"), "true");
    EXPECT_EQ(global("ran"), "true");
    // run has made the envelope active, but no update has moved it to its start at 1 second, so
    // enabled still says false.
    EXPECT_EQ(global("on"), "false");
    EXPECT_EQ(global("bad"), "false");
    EXPECT_EQ(blender.low, 0.25f);
    EXPECT_EQ(blender.high, 0.75f);
    EXPECT_EQ(blender.end, 4.0);
    // A blend of 0.5 seconds is kept as its inverse, 1 / 0.5 = 2.
    EXPECT_EQ(blender.fade_out.rate, 2.0);
    EXPECT_TRUE(blender.active);

    ASSERT_TRUE(run("blender:stop()"));
    EXPECT_FALSE(blender.active);
}
