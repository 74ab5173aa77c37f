/*
 * Checks the table that holds an object's script handlers, one name for each event number. The
 * first group works on a bare table: setting names, reading them back, and saving and loading them
 * as a row of 24 entries, each a 16-bit length followed by its characters. A timer serves there as
 * the owner named in the log texts. The second group starts a script engine, stores handlers in
 * the timer's own table and fires them, so that a stored name turns into a Lua call with the owner
 * as argument. Registration of the timer classes and event names has to come before the engine
 * starts.
 */
#include "core/script/script_event_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/script_content.h"
#include "support/stream_bytes.h"

namespace {

using Texts = std::vector<std::string>;

// A timer named "t" serves as the owner.
TimerItem& named(TimerItem& timer, const char* name = "t") {
    // Returns the same timer, so a test can name it within the call that passes it on. The name
    // appears in log texts as "[t]".
    timer.name.assign(name);
    return timer;
}

// Saves into a fresh stream, so the result is the bytes of this table alone and two tables can be
// compared by them. A negative result from save means failure.
std::string saved(const ScriptEventTable& table) {
    MemoryStream stream;
    EXPECT_GE(table.save(stream), 0);
    return bytes_of(stream);
}

// A timer owner whose "onAction" and "onRelease" handlers a test can fire,
// with the timer classes and the event names registered.
class ScriptEventFiring : public ScriptContentTest {
protected:
    // The registrations are made here, before a test calls start, so the engine finds them when it
    // sets up its Lua state.
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_timer_script_registration();
        add_script_api_registration(kApiWorld, &register_script_event_globals);
        named(owner);
    }

    TimerItem owner;
};

}  // namespace

TEST(ScriptEventTable, AHandlerIsSetOnceAndNeverReplaced) {
    LogCapture log;
    TimerItem timer;
    ScriptEventTable table;

    EXPECT_TRUE(table.set_event(TimerItem::kTypeName, named(timer), kOnAction, "first"));
    EXPECT_FALSE(table.set_event(TimerItem::kTypeName, timer, kOnAction, "second"));

    EXPECT_STREQ(table.get_event(kOnAction), "first");
    EXPECT_EQ(
        log.texts(),
        Texts{"Can't set event struct TimerItem::[t].onAction = [second]: Already assigned to [first]"});
}

TEST(ScriptEventTable, AnEmptyOrAbsentNameIsRefused) {
    LogCapture log;
    TimerItem timer;
    ScriptEventTable table;

    // Both are refused, but the log tells them apart: an empty name shows as [] and a null one as
    // [(null)].
    EXPECT_FALSE(table.set_event(TimerItem::kTypeName, named(timer), kOnRelease, ""));
    EXPECT_FALSE(table.set_event(TimerItem::kTypeName, timer, kOnMouseOver, nullptr));

    EXPECT_TRUE(table.is_empty(kOnRelease));
    // An entry without a handler reads as an empty string and not as null, so callers can use the
    // result as text directly.
    EXPECT_STREQ(table.get_event(kOnRelease), "");
    EXPECT_EQ(log.texts(), (Texts{"Can't set event struct TimerItem::[t].onRelease to []",
                                  "Can't set event struct TimerItem::[t].onMouseOver to [(null)]"}));
    // The refusals leave the entry free for a real name.
    EXPECT_TRUE(table.set_event(TimerItem::kTypeName, timer, kOnRelease, "done"));
}

TEST(ScriptEventTable, EventsOutsideTheTableAreRefused) {
    LogCapture log;
    TimerItem timer;
    ScriptEventTable table;

    // The values lie just below the range, at the first number past its end (24) and far beyond
    // it. Setting and getting each log their own refusal, and get_event still returns an empty
    // string.
    for (int32_t event : {-1, kScriptEventCount, 1000}) {
        EXPECT_FALSE(table.set_event(TimerItem::kTypeName, named(timer), event, "f")) << event;
        EXPECT_STREQ(table.get_event(event), "") << event;
    }
    EXPECT_EQ(log.texts(), (Texts{"Can't set event struct TimerItem::[t].[-1] = [f]: No such event",
                                  "Can't get event [-1]: No such event",
                                  "Can't set event struct TimerItem::[t].[24] = [f]: No such event",
                                  "Can't get event [24]: No such event",
                                  "Can't set event struct TimerItem::[t].[1000] = [f]: No such event",
                                  "Can't get event [1000]: No such event"}));
    // All 48 bytes are zero, so none of the refused calls wrote into a neighbouring entry.
    EXPECT_EQ(saved(table), std::string(2 * kScriptEventCount, '\0'));
}

TEST(ScriptEventTable, EmptyTableSavesAsTwentyFourZeroLengths) {
    ScriptEventTable table;
    // 24 entries of 2 bytes each make 48; an empty entry has no characters after its length.
    EXPECT_EQ(saved(table), std::string(48, '\0'));
}

TEST(ScriptEventTable, SaveAndLoadRestoreEveryHandlerByteForByte) {
    TimerItem timer;
    ScriptEventTable table;
    table.set_event(TimerItem::kTypeName, named(timer), kOnMouseOver, "over");
    table.set_event(TimerItem::kTypeName, timer, kOnAction, "on_action");
    table.set_event(TimerItem::kTypeName, timer, kOnScrollYLimitLeave, "last");

    const std::string bytes = saved(table);
    // The lengths take 48 bytes and the names 4, 9 and 4, which makes 65. onMouseOver is event 0,
    // so its length stands at offset 0 and its characters at offset 2.
    ASSERT_EQ(bytes.size(), 48u + 4 + 9 + 4);
    EXPECT_EQ(value_at<uint16_t>(bytes, 0), 4);
    EXPECT_EQ(bytes.substr(2, 4), "over");

    // Loading replaces what the table held.
    ScriptEventTable loaded;
    // This handler is absent from the saved bytes, so it must be gone after the load, which
    // replaces entries and does not merge them.
    loaded.set_event(TimerItem::kTypeName, timer, kOnMouseOut, "stale");
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    // A successful load returns the number of bytes it read, here the whole stream.
    EXPECT_EQ(loaded.load(stream), static_cast<int32_t>(bytes.size()));

    EXPECT_STREQ(loaded.get_event(kOnMouseOver), "over");
    EXPECT_STREQ(loaded.get_event(kOnAction), "on_action");
    EXPECT_STREQ(loaded.get_event(kOnScrollYLimitLeave), "last");
    EXPECT_TRUE(loaded.is_empty(kOnMouseOut));
    EXPECT_EQ(saved(loaded), bytes);
}

// A handler name a script sets comes back whole from a saved table: one
// longer than the saved length holds is refused.
TEST(ScriptEventTable, HandlerNamesComeBackWholeFromASavedTable) {
    // The saved length has 16 bits, so 65535 is the longest name it can hold. One of 65536
    // characters would be stored as length 0, which is why it is refused when set and not when
    // saved.
    for (const size_t length : {ScriptEventTable::kLongestHandler, ScriptEventTable::kLongestHandler + 1}) {
        SCOPED_TRACE(length);
        LogCapture log;
        TimerItem timer;
        ScriptEventTable table;
        const bool taken = length <= ScriptEventTable::kLongestHandler;
        EXPECT_EQ(
            table.set_event(TimerItem::kTypeName, named(timer), kOnAction, std::string(length, 'h').c_str()),
            taken);
        const Texts refused = {
            "Can't set event struct TimerItem::[t].onAction: handler name of 65536 characters is longer than "
            "65535"};
        EXPECT_EQ(log.texts(), taken ? Texts{} : refused);

        const std::string bytes = saved(table);
        ScriptEventTable loaded;
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(loaded.load(stream), static_cast<int32_t>(bytes.size()));
        // For the refused name both sides are empty, so the table still saves and loads as an
        // empty one.
        EXPECT_STREQ(loaded.get_event(kOnAction), table.get_event(kOnAction));
    }
}

TEST(ScriptEventTable, DamagedTablesAreRefusedAndLeaveItEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first case has one good entry and then a length of 1000 with 3 bytes left. The second
    // promises 5 characters and has 2. The third ends after two of the 24 entries, and the last
    // has one byte where a length needs two.
    const Case cases[] = {
        {"length beyond the stream", ByteWriter().u16(3).bytes("abc").u16(1000).bytes("xyz").str()},
        {"handler cut short", ByteWriter().u16(5).bytes("ab").str()},
        {"lengths cut short", ByteWriter().u16(1).bytes("a").u16(0).str()},
        {"half a length", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TimerItem timer;
        ScriptEventTable table;
        // Gives the table something to lose: a failed load must drop this handler as well as any
        // entry it had already read, such as "abc" in the first case.
        table.set_event(TimerItem::kTypeName, named(timer), kOnAction, "kept");
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));

        EXPECT_LT(table.load(stream), 0) << c.what;
        EXPECT_EQ(saved(table), std::string(48, '\0')) << c.what;
        // One error per damaged table: reading stops at the first fault and does not report the
        // entries after it.
        EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u) << c.what;
    }
}

TEST(ScriptEventTable, EventNamesFollowTheEnumeration) {
    EXPECT_STREQ(script_event_name(kOnMouseOver), "onMouseOver");
    EXPECT_STREQ(script_event_name(kOnAction), "onAction");
    EXPECT_STREQ(script_event_name(kOnRelease), "onRelease");
    EXPECT_STREQ(script_event_name(kOnScrollYLimitLeave), "onScrollYLimitLeave");
    // Numbers outside the range on either side give null, so a caller has to check the result
    // before using it as text.
    EXPECT_EQ(script_event_name(kScriptEventCount), nullptr);
    EXPECT_EQ(script_event_name(-1), nullptr);
}

// Scripts can write onAction instead of a number. Each name from the table has to be a global
// whose value equals its index.
TEST_F(ScriptEventFiring, EventNamesAreLuaGlobalsHoldingTheirValues) {
    ASSERT_TRUE(start(""));
    for (int32_t event = 0; event < kScriptEventCount; ++event)
        EXPECT_EQ(global(script_event_name(event)), std::to_string(event)) << event;
}

TEST_F(ScriptEventFiring, FiringCallsTheHandlerWithTheOwner) {
    // The handler receives the owner as an object with methods. id() gives the timer's name, and
    // classof() gives "Timer", which differs from the C++ type name used in log texts.
    ASSERT_TRUE(start("function on_action(timer) seen = timer:id() .. ' ' .. timer:classof() end"));
    owner.set_event(kOnAction, "on_action");

    EXPECT_TRUE(owner.events.fire_event(TimerItem::kTypeName, &owner, kOnAction));

    EXPECT_EQ(global("seen"), "t Timer");
    EXPECT_TRUE(log.texts().empty());
}

// An event without a handler counts as handled and is not logged. That holds for a null owner too,
// so the empty entry is noticed before the owner is looked at.
TEST_F(ScriptEventFiring, AnEmptyEntryHasNothingToCall) {
    ASSERT_TRUE(start(""));
    EXPECT_TRUE(owner.events.fire_event(TimerItem::kTypeName, &owner, kOnAction));
    EXPECT_TRUE(owner.events.fire_event(TimerItem::kTypeName, nullptr, kOnAction));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ScriptEventFiring, RefusalsAndFailuresAreLoggedAndAnsweredFalse) {
    ASSERT_TRUE(start("function broken(timer) error('boom') end"));
    owner.set_event(kOnAction, "missing");
    owner.set_event(kOnRelease, "broken");

    EXPECT_FALSE(owner.events.fire_event(TimerItem::kTypeName, &owner, kOnAction));
    // The same missing handler now gives a different message: the null owner is found before the
    // function name is looked up.
    EXPECT_FALSE(owner.events.fire_event(TimerItem::kTypeName, nullptr, kOnAction));
    EXPECT_FALSE(owner.events.fire_event(TimerItem::kTypeName, &owner, kOnRelease));

    // A raising handler leaves two entries, and the second ends in "Unknown" where the error text
    // would stand, so 'boom' does not appear in the log.
    EXPECT_EQ(log.texts(), (Texts{"Can't call undefined script function [missing]",
                                  "Try to call NULL ptr event missing(struct TimerItem NULL)",
                                  "Lua runtime error", "Exception broken(struct TimerItem* [t]): Unknown"}));
}

TEST_F(ScriptEventFiring, NothingIsCalledWhileScriptsAreDisabled) {
    ASSERT_TRUE(start("calls = 0\nfunction on_action(timer) calls = calls + 1 end"));
    owner.set_event(kOnAction, "on_action");
    system.set_disabled(true);

    // Answers true as for an event without a handler, so the caller cannot tell from the result
    // that the call was skipped. The counter shows it.
    EXPECT_TRUE(owner.events.fire_event(TimerItem::kTypeName, &owner, kOnAction));

    EXPECT_EQ(global("calls"), "0");
}
