/*
 * Drives the script engine from content on disk to its log and checks what scripts, queue and log
 * show afterwards. The fixture writes Lua sources into a package, opens the package database on it
 * and initialises the engine, in that order, because each step reads what the one before produced.
 * Calls then enter by name, as an event run at once, or as an event posted to the queue and
 * drained by process_events. Results are read back as Lua globals or as captured log texts. The
 * debug flags and the installed resource and script systems are shared state, so the fixture puts
 * them in place and takes them back around each test.
 */
#include "core/script/script_engine.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/queued_call_hook.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_event_table.h"
#include "core/script/script_system.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"
#include "support/log_capture.h"
#include "support/lua_text.h"

namespace {

using Texts = std::vector<std::string>;

// An owned copy of one log entry, which stays readable after the logger is cleared or written to
// again.
struct Entry {
    LogChannel channel;
    LogSeverity severity;
    std::string text;
};

// A content folder whose ".lua" resources the test writes, with the package
// database and the script system installed as the engine's.
class ScriptEngineTest : public ContentFolderTest {
protected:
    void SetUp() override {
        // The base class is set up first and torn down last, so what it provides is there for the
        // whole life of the engine.
        ContentFolderTest::SetUp();
        // The flags outlive a single test. Saving them and starting from 0 keeps the expected log
        // texts independent of whatever ran before.
        saved_flags_ = debug_flags();
        debug_flags() = 0;
        // add_script dereferences this pointer, so it may be used only once SetUp has run. The
        // package itself stays with the writer.
        pack_ = &writer.package("[scripts_#.bin]").mask("x.lua >> x");
    }
    void TearDown() override {
        // Releases the engine while the flags of the test and the members it works with are still
        // in place. A test that has already released it loses nothing, since a second release is
        // allowed.
        engine().release();
        debug_flags() = saved_flags_;
        ContentFolderTest::TearDown();
    }

    ScriptEngine& engine() { return system.engine(); }

    // The folder argument lets a test put one resource name into two folders, such as ".lua@a" and
    // ".lua@b".
    void add_script(const std::string& name, const std::string& code, const std::string& folder = ".lua") {
        writer.add(*pack_, 0, folder, name, code);
    }

    // Writes the content, builds the database and initialises the engine.
    bool initialize() {
        // A failed write or database adds a test failure of its own. Without that, a test that
        // expects false from the engine would pass merely because its content never got there.
        if (!writer.write(folder())) {
            ADD_FAILURE() << writer.error();
            return false;
        }
        if (!resources.initialize()) {
            ADD_FAILURE() << "package database";
            return false;
        }
        return engine().initialize();
    }

    // An engine whose one source is the given code plus an empty system_reset;
    // the log starts empty afterwards.
    void start(const std::string& code) {
        // Initialisation fails without a system_reset, hence the empty one. It is appended rather
        // than put in front, so line numbers in error texts match the given code: its first line
        // is reported as package\main:1.
        add_script("main", code + "\nfunction system_reset() end\n");
        ASSERT_TRUE(initialize());
        // The source defines no system_script_precompilation, which initialize logs as an error.
        // Clearing it lets tests compare the whole log.
        log.logger().clear();
    }

    // The global as Lua's tostring() writes it.
    std::string global(const char* name) { return lua_global_text(engine().state(), name); }

    std::vector<Entry> entries() {
        std::vector<Entry> result;
        for (int32_t i = 0; i < log.logger().entry_count(); ++i) {
            const LogEntry& entry = log.logger().entry(i);
            // A null text becomes an empty one, because a std::string must not be built from a
            // null pointer.
            result.push_back({entry.channel, entry.severity, entry.text ? entry.text : ""});
        }
        return result;
    }

    // The first text is the function name and the rest are its arguments: {"f", "1"} stands for
    // f('1'). The label appears in error reports and is not passed to Lua.
    ScriptEvent event(std::vector<std::string> texts, const char* label = "label") {
        ScriptEvent result;
        for (const std::string& text : texts) result.add_text(text.c_str());
        result.label.assign(label);
        return result;
    }

    // Members are destroyed in reverse order of declaration. The log capture therefore outlasts
    // everything that may still write to it, and the two ScopedInstance members at the end go
    // before the objects whose addresses they hold.
    LogCapture log;
    PackageWriter writer;
    FileResources resources;
    ScriptSystem system;

private:
    PackageWriter::Package* pack_ = nullptr;
    uint32_t saved_flags_ = 0;
    ScopedInstance<FileResources> installed_resources_{&resources};
    ScopedInstance<ScriptSystem> installed_system_{&system};
};

}  // namespace

// As bytes, 'B' is 66, '_' 95, 'a' 97 and 'b' 98. Source B therefore runs first and creates the
// string the others append to; in an order that ignores case, another source would concatenate to
// nil and raise. The sources are added in a different order, so the result cannot come from the
// order of adding.
TEST_F(ScriptEngineTest, InitializeRunsSourcesInByteOrderThenTheSystemFunctions) {
    add_script("b", "order = order .. 'b'");
    add_script("a", "order = order .. 'a'");
    add_script("_", "order = order .. '_'");
    add_script("B",
               "order = 'B'\n"
               "function system_script_precompilation() order = order .. ' precompile' end\n"
               "function system_reset() order = order .. ' reset' end");

    ASSERT_TRUE(initialize());

    EXPECT_EQ(global("order"), "B_ab precompile reset");
    EXPECT_EQ(engine().sources().count(), 4);
    // The source list remembers the Lua state it was loaded into, and that link is what a second
    // initialize is refused on.
    EXPECT_EQ(engine().sources().connected(), engine().state());
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

// The two copies add different amounts so the sum tells which ran: 1 for the first alone, 10 for
// the second alone, 11 for both.
TEST_F(ScriptEngineTest, SameNameInASecondFolderIsRunOnce) {
    add_script("main", "runs = (runs or 0) + 1\nfunction system_reset() end", ".lua@a");
    add_script("main", "runs = (runs or 0) + 10\nfunction system_reset() end", ".lua@b");

    ASSERT_TRUE(initialize());

    EXPECT_EQ(global("runs"), "1");
    EXPECT_EQ(engine().sources().count(), 1);
}

TEST_F(ScriptEngineTest, ScriptCallLogFlagAnnouncesTheReset) {
    add_script("main", "function system_script_precompilation() end\nfunction system_reset() end");
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        debug_flags() = flag ? uint32_t{kDebugScriptCallLog} : 0u;
        // A second initialize is refused while sources are connected, so each round releases the
        // engine first. The log is cleared as well, otherwise the second round could find texts
        // left by the first.
        engine().release();
        log.logger().clear();
        ASSERT_TRUE(initialize());
        EXPECT_EQ(log.contains("Script initialized. Run 'system_reset'"), flag);
    }
}

TEST_F(ScriptEngineTest, MissingPrecompilationOnlyLogs) {
    add_script("main", "function system_reset() done = true end");

    EXPECT_TRUE(initialize());

    // The log was not cleared after initialize here, so this is everything the start wrote. The
    // absent function costs one error entry, and system_reset still runs.
    EXPECT_EQ(log.texts(), Texts{"Can't call undefined script function [system_script_precompilation]"});
    EXPECT_EQ(global("done"), "true");
}

TEST_F(ScriptEngineTest, WithoutAnyScriptInitializeFailsOnTheMissingReset) {
    // A resource outside the script folder gives the package some content without giving the
    // engine a source, so the failure comes from the engine and not from an empty package.
    writer.add(0, 0, ".txt", "readme", "not a script");

    EXPECT_FALSE(initialize());

    EXPECT_EQ(engine().sources().count(), 0);
    // Both functions are missing, but the first is passed over after its log entry, as the test
    // before shows. It is the missing system_reset that decides the result.
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Can't call undefined script function [system_script_precompilation]",
                     "Can't call undefined script function [system_reset]",
                     "Can't execute script system reset: system_reset() is invalid"}));
}

TEST_F(ScriptEngineTest, RaisingResetFailsInitialize) {
    add_script("main",
               "function system_script_precompilation() end\nfunction system_reset() error('x', 0) end");

    EXPECT_FALSE(initialize());

    // Level 0 makes error() add no position, so "package\main:2 > " is put there by the engine.
    // The closing message is the same as for a reset that does not exist.
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Lua [run system_reset()] Exception: package\\main:2 > x",
                     "Can't execute script system reset: system_reset() is invalid"}));
}

// Source a fails to parse and source c raises while it runs, which gives two different messages.
// Source b lies between them and shows that loading goes on past a failure. The overall failure is
// reported once at the end, and system_reset is then not called, so "reset" stays nil.
TEST_F(ScriptEngineTest, FailingSourcesFailInitializeAfterTheOthersLoaded) {
    add_script("a", "this is not lua");
    add_script("b", "loaded_b = true\nfunction system_reset() reset = true end");
    add_script("c", "error('raised while running')");

    EXPECT_FALSE(initialize());

    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Fail to load Lua file :[package\\a]", "Can't load script resource [a]",
                     "Fail to compile Lua file :[package\\c]", "Can't load script resource [c]",
                     "Cannot find script sources"}));
    EXPECT_EQ(global("loaded_b"), "true");
    EXPECT_EQ(global("reset"), "nil");
}

TEST_F(ScriptEngineTest, SecondInitializeIsRefused) {
    start("");

    // Goes to the engine directly, because the fixture's initialize would write the package and
    // open the database again first.
    EXPECT_FALSE(engine().initialize());

    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Lua sources already connected. Use refresh to re-load Lua source run-time",
                     "Cannot find script sources"}));
}

TEST_F(ScriptEngineTest, ChunkReaderWithoutSourceEndsTheChunk) {
    // Starts at a value other than 0 to show that the reader itself sets the size. Lua takes a
    // null pointer or a size of 0 as the end of a chunk.
    size_t size = 99;

    EXPECT_EQ(read_lua_source(nullptr, nullptr, &size), nullptr);

    EXPECT_EQ(size, 0u);
    EXPECT_EQ(log.texts(), Texts{"Can't load lua file: source not defined"});
}

// Lua keeps calling its reader until it signals the end. The consumed mark is what ends it here:
// the first call hands out the whole text and sets the mark, and the second answers null with size
// 0. Without it, the same text would be read again and again.
TEST_F(ScriptEngineTest, ChunkReaderHandsOutTheCodeOnce) {
    LuaSource source("main");
    source.code.write("x = 1", 5);
    size_t size = 0;

    const char* first = read_lua_source(nullptr, &source, &size);
    EXPECT_EQ(std::string(first, size), "x = 1");
    EXPECT_TRUE(source.consumed);
    EXPECT_EQ(read_lua_source(nullptr, &source, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(ScriptEngineTest, RunFunctionRefusesWhatIsNotALuaFunction) {
    start("number = 1");
    struct Case {
        const char* name;
        std::string message;
    };
    // msg and print do exist as globals, but they are C functions, and run_function answers for
    // them just as for an undefined name. The same goes for a global that holds a number.
    const Case cases[] = {
        {"missing", "Can't call undefined script function [missing]"},
        {"number", "Can't call undefined script function [number]"},
        {"msg", "Can't call undefined script function [msg]"},
        {"print", "Can't call undefined script function [print]"},
        {nullptr, "Can't call NULL Lua function"},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        // The message serves as failure text instead of the name, since the name is null in one
        // case.
        EXPECT_FALSE(engine().run_function(c.name)) << c.message;
        EXPECT_FALSE(engine().has_function(c.name)) << c.message;
        // The text is expected twice, once from run_function and once from has_function: asking
        // whether a function exists also logs when it does not.
        EXPECT_EQ(log.texts(), (Texts{c.message, c.message}));
    }
}

TEST_F(ScriptEngineTest, RunFunctionPassesItsOneArgument) {
    // select('#', ...) counts the arguments even when they are nil, so it can tell a call without
    // an argument from one that passes nil.
    start("function f(...) count = select('#', ...) got = ... end");

    EXPECT_TRUE(engine().run_function("f"));
    EXPECT_EQ(global("count"), "0");
    EXPECT_TRUE(engine().run_function("f", "text"));
    EXPECT_EQ(global("count"), "1");
    EXPECT_EQ(global("got"), "text");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ScriptEngineTest, LuaErrorInRunFunctionIsLoggedAndAnswersFalse) {
    start(
        "function boom(arg)\n"
        "  error('boom')\n"
        "end\n");

    EXPECT_FALSE(engine().run_function("boom"));
    EXPECT_FALSE(engine().run_function("boom", "x"));

    // Without an argument the call carries the decorated script position.
    EXPECT_EQ(entries().size(), 2u);
    // In the first text the position stands twice. The part before ">" is the engine's decoration,
    // and the part after it was added by error() itself at its default level. With an argument
    // only the second remains.
    EXPECT_EQ(log.texts(), (Texts{"Lua [run boom()] Exception: package\\main:2 > package\\main:2: boom",
                                  "Lua [run boom()] Exception: package\\main:2: boom"}));
    for (const Entry& entry : entries()) {
        EXPECT_EQ(entry.channel, kLogScript);
        EXPECT_EQ(entry.severity, kSeverityError);
    }
    // A failed call has to take its error value and anything else it pushed off the Lua stack
    // again. Otherwise the stack would grow with each failure.
    EXPECT_EQ(lua_gettop(engine().state()), 0);
}

// Lua derives a function's name from the code that calls it. inner is called from Lua and so
// appears before ">", whereas a function the engine calls itself leaves that place blank, as in
// "package\main:1 > ". The innermost function is named, not the outer one that was run.
TEST_F(ScriptEngineTest, ErrorDecorationNamesTheFunctionAtFault) {
    start(
        "local t = {}\n"
        "function t.inner() local x = nil + 1 end\n"
        "function outer() t.inner() end\n");

    EXPECT_FALSE(engine().run_function("outer"));

    EXPECT_EQ(
        log.texts(),
        Texts{
            "Lua [run outer()] Exception: package\\main:2 inner> package\\main:2: attempt to perform arithmetic on a nil value"});
}

// The result follows Lua's own truth rules: the number 1 counts as true, and returning nothing
// reads like nil, thus false. An error also gives false, so the caller can tell it from a plain
// false only through the log.
TEST_F(ScriptEngineTest, TestFunctionReadsTheResultAsABooleanAndAnErrorAsFalse) {
    start(
        "function yes() return 1 end\n"
        "function no() return false end\n"
        "function nothing() end\n"
        "function fails() error('bad') end\n");
    struct Case {
        const char* name;
        bool expected;
    };
    for (const Case& c : {Case{"yes", true}, Case{"no", false}, Case{"nothing", false}, Case{"fails", false}})
        EXPECT_EQ(engine().test_function(c.name), c.expected) << c.name;

    EXPECT_FALSE(engine().test_function("missing"));
    EXPECT_EQ(log.texts(), (Texts{"Lua [test fails()]Exception: package\\main:4 > package\\main:4: bad",
                                  "Can't call undefined script function [missing]"}));
    EXPECT_EQ(lua_gettop(engine().state()), 0);
}

// While scripts are disabled, the immediate calls answer true without looking the function up,
// which is why "missing" succeeds and "no" tests as true. A post is dropped and logged rather than
// kept for later. run_now disregards the switch.
TEST_F(ScriptEngineTest, DisabledSkipsImmediateCallsAndPostsButNotRunNow) {
    start("calls = 0\nfunction f() calls = calls + 1 end\nfunction no() return false end");
    system.set_disabled(true);

    EXPECT_TRUE(engine().run_function("f"));
    EXPECT_TRUE(engine().run_function("missing"));
    EXPECT_TRUE(engine().test_function("no"));
    EXPECT_TRUE(system.run_named_function("f"));
    ScriptEvent posted = event({"f", "a"});
    engine().push_event(posted);
    EXPECT_EQ(global("calls"), "0");
    EXPECT_EQ(engine().queue().count(), 0);
    // The one entry is for the post. The skipped calls leave no trace in the log.
    EXPECT_EQ(log.texts(), Texts{"SCRIPT: event [f('a');] blocked: disabled by engine at this time"});

    ScriptEvent now = event({"f"});
    engine().run_now("scene", now);
    EXPECT_EQ(global("calls"), "1");
}

// No name means nothing to run, which counts as success and is not logged. This differs from
// run_function, which refuses a null name, and from a name that is given but not defined.
TEST_F(ScriptEngineTest, RunNamedFunctionSkipsAnEmptyName) {
    start("function f() called = true end");

    EXPECT_TRUE(system.run_named_function(nullptr));
    EXPECT_TRUE(system.run_named_function(""));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(system.run_named_function("f"));
    EXPECT_EQ(global("called"), "true");
    EXPECT_FALSE(system.run_named_function("missing"));
}

// The limit counts arguments without the function name, so six texts are the most an event may
// carry to be run.
TEST_F(ScriptEngineTest, RunEventTakesAtMostFiveArguments) {
    start("function f(...) got = table.concat({...}, ',') end");

    EXPECT_TRUE(engine().run_event(event({"f", "1", "2", "3", "4", "5"})));
    EXPECT_EQ(global("got"), "1,2,3,4,5");

    EXPECT_FALSE(engine().run_event(event({"f", "1", "2", "3", "4", "5", "6"}, "script event")));
    // The global is unchanged: an event with too many arguments is not called with the first five
    // but not called at all.
    EXPECT_EQ(global("got"), "1,2,3,4,5");
    EXPECT_EQ(log.texts(),
              Texts{"Invalid script event [f('1', '2', '3', '4', '5', '6');]: Args count is to big"});
}

// A raised error is reported as the label, the call in text form and then the Lua message. Without
// an argument the engine's position comes before the message, as in run_function. An undefined
// name, or an event with no text at all, is refused before the call, and that report carries no
// label.
TEST_F(ScriptEngineTest, RunEventReportsErrorsWithTheLabelAndTextForm) {
    start("function boom(a) error('boom ' .. tostring(a)) end");

    EXPECT_FALSE(engine().run_event(event({"boom"}, "Dialog.onStarted")));
    EXPECT_FALSE(engine().run_event(event({"boom", "x"}, "Dialog.onStarted")));
    EXPECT_FALSE(engine().run_event(event({"missing"})));
    EXPECT_FALSE(engine().run_event(event({})));

    EXPECT_EQ(log.texts(),
              (Texts{"Exception Dialog.onStarted(boom();): package\\main:1 > package\\main:1: boom nil",
                     "Exception Dialog.onStarted(boom('x');): package\\main:1: boom x",
                     "Can't call undefined script function [missing]", "Can't call NULL Lua function"}));
    EXPECT_EQ(lua_gettop(engine().state()), 0);
}

// The cut applies to the Lua message alone: of 600 characters 511 remain, while the label and the
// call in front stay whole. Passing an argument avoids the position prefix, which would otherwise
// come into the text.
TEST_F(ScriptEngineTest, LongErrorTextIsCutTo511Characters) {
    start("function boom(a) error(string.rep('e', 600), 0) end");

    EXPECT_FALSE(engine().run_event(event({"boom", "x"}, "l")));

    EXPECT_EQ(log.texts(), Texts{"Exception l(boom('x');): " + std::string(511, 'e')});
}

TEST_F(ScriptEngineTest, RunNowAndRunUnlabelledSetTheLabel) {
    start("function boom() error('x', 0) end");
    // Both events start with the label "old", so the test sees it replaced in one and emptied in
    // the other. The calls change the event they are given, hence the named variables.
    ScriptEvent now = event({"boom"}, "old");
    ScriptEvent unlabelled = event({"boom"}, "old");

    engine().run_now(std::string(200, 'n').c_str(), now);
    engine().run_unlabelled(unlabelled);

    // A label holds 127 characters: of the 200 passed in, the rest is dropped without a log entry,
    // and the report shows the shortened label.
    EXPECT_EQ(now.label.str(), std::string(127, 'n'));
    EXPECT_TRUE(unlabelled.label.empty());
    EXPECT_EQ(log.texts(), (Texts{"Exception " + std::string(127, 'n') + "(boom();): package\\main:1 > x",
                                  "Exception (boom();): package\\main:1 > x"}));
}

// With 120 calls waiting, the passes end at 50, 100 and 120, and the fourth finds nothing to do.
// Calls over the limit stay queued for the next pass in their order.
TEST_F(ScriptEngineTest, QueueRunsInPostingOrderAtMostFiftyAPass) {
    start("seen = {}\nfunction f(n) seen[#seen + 1] = n end");
    for (int i = 1; i <= 120; ++i) {
        ScriptEvent posted = event({"f", std::to_string(i)});
        engine().push_event(posted);
    }
    ASSERT_EQ(engine().queue().count(), 120);

    for (const char* expected : {"50", "100", "120", "120"}) {
        engine().process_events();
        engine().execute_code("count, last = #seen, seen[#seen]");
        EXPECT_EQ(global("count"), expected);
        EXPECT_EQ(global("last"), expected);
    }
    // Arguments reach Lua as text, so each stored value is compared with tostring(i) and not with
    // the number.
    engine().execute_code(
        "ordered = true for i = 1, #seen do ordered = ordered and seen[i] == tostring(i) end");
    EXPECT_EQ(global("ordered"), "true");
    EXPECT_EQ(engine().queue().count(), 0);
}

// The event is changed and released after posting, yet the queued call still delivers the old
// argument. The 200 characters arrive as 127, the same length that a label keeps.
TEST_F(ScriptEngineTest, QueueHoldsDeepCopies) {
    start("function f(a) got = a end");
    ScriptEvent posted = event({"f", std::string(200, 'a')}, "script event");
    engine().push_event(posted);
    posted.texts[1].assign("changed");
    posted.release();

    engine().process_events();

    EXPECT_EQ(global("got"), std::string(127, 'a'));
}

// The two failing calls come first, so f runs only if the pass goes on after an undefined name and
// after a raised error.
TEST_F(ScriptEngineTest, FailingQueuedCallDoesNotStopTheNext) {
    start("function boom() error('x', 0) end\nfunction f() ran = true end");
    for (const char* name : {"missing", "boom", "f"}) {
        ScriptEvent posted = event({name}, "script event");
        engine().push_event(posted);
    }

    engine().process_events();

    EXPECT_EQ(global("ran"), "true");
    EXPECT_EQ(log.texts(), (Texts{"Can't call undefined script function [missing]",
                                  "Exception script event(boom();): package\\main:1 > x"}));
}

// Each run posts one more call, so without the limit this pass would never end. Calls posted
// during the pass count towards the same 50, and the one posted by the last run is left in the
// queue.
TEST_F(ScriptEngineTest, CallsPostedWhileDrainingRunInTheSamePass) {
    start("runs = 0\nfunction again() runs = runs + 1 sendEvent('again') end");
    ScriptEvent posted = event({"again"});
    engine().push_event(posted);

    engine().process_events();

    EXPECT_EQ(global("runs"), "50");
    EXPECT_EQ(engine().queue().count(), 1);
}

TEST_F(ScriptEngineTest, TextGlobalsWriteTheJoinedTextWhenTheirFlagIsSet) {
    start("");
    struct Case {
        const char* code;
        uint32_t flags;
        std::vector<std::pair<LogChannel, std::string>> expected;
    };
    // The arguments are joined without separators, nil included, so 'a', 1, nil gives "a1nil". The
    // text is not taken as a format: "%s %d" comes out unchanged. msg has a flag of its own, log
    // and console share another, console adds no prefix, and dbg writes nothing even with all
    // flags set.
    const Case cases[] = {
        {"msg('a', 1, nil)", kDebugEnableScriptMsg, {{kLogScript, "msg(): a1nil"}}},
        {"msg('a', 1, nil)", kDebugEnableScriptLogMsg, {}},
        {"msg('%s %d')", kDebugEnableScriptMsg, {{kLogScript, "msg(): %s %d"}}},
        {"log()", kDebugEnableScriptLogMsg, {{kLogScriptOutput, "log():"}}},
        {"log('x', true)", kDebugEnableScriptLogMsg, {{kLogScriptOutput, "log():xtrue"}}},
        {"log('x')", kDebugEnableScriptMsg, {}},
        {"console('a', 'b')", kDebugEnableScriptLogMsg, {{kLogScriptOutput, "ab"}}},
        {"console('a')", kDebugEnableScriptMsg, {}},
        {"dbg('a')", ~0u, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        debug_flags() = c.flags;
        log.logger().clear();
        ASSERT_TRUE(engine().execute_code(c.code));
        std::vector<std::pair<LogChannel, std::string>> got;
        for (const Entry& entry : entries()) {
            EXPECT_EQ(entry.severity, kSeverityInformation);
            got.emplace_back(entry.channel, entry.text);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The script replaces the global tostring, and these functions pick up the replacement when they
// convert their arguments. A result that is not a string is reported even by dbg, which is
// otherwise silent.
TEST_F(ScriptEngineTest, TextGlobalsRefuseATostringThatGivesNoString) {
    start("tostring = function(v) return 42 end");
    // With all flags set, the single entry found below also shows that no joined text is written
    // after the refusal.
    debug_flags() = ~0u;

    for (const char* name : {"msg", "dbg", "log", "console"}) {
        log.logger().clear();
        ASSERT_TRUE(engine().execute_code((std::string(name) + "('a')").c_str()));
        ASSERT_EQ(entries().size(), 1u) << name;
        EXPECT_EQ(entries()[0].text, std::string(" `tostring' must return a string to `") + name + "'");
        EXPECT_EQ(entries()[0].channel, kLogScript);
        EXPECT_EQ(entries()[0].severity, kSeverityError);
    }
}

// Arguments are turned into text when the event is posted, a trailing nil included. No function f
// exists here: posting does not check the name, and the queue is not drained.
TEST_F(ScriptEngineTest, SendEventPostsAScriptEvent) {
    start("");

    ASSERT_TRUE(engine().execute_code("sendEvent('f', 1, 'two', nil)"));

    ASSERT_EQ(engine().queue().count(), 1);
    EXPECT_EQ(engine().queue()[0].label.str(), "script event");
    EXPECT_EQ(engine().queue()[0].text_form(), "f('1', 'two', 'nil');");
}

// Conversion stops at the bad argument, so 'c' is lost along with it. The event is still posted
// with what was gathered before, and the calling script does not fail.
TEST_F(ScriptEngineTest, SendEventKeepsTheArgumentsBeforeABadTostring) {
    start("bad = setmetatable({}, {__tostring = function() return 7 end})");

    ASSERT_TRUE(engine().execute_code("sendEvent('f', 'a', bad, 'c')"));

    ASSERT_EQ(engine().queue().count(), 1);
    EXPECT_EQ(engine().queue()[0].text_form(), "f('a');");
    EXPECT_EQ(log.texts(), Texts{" `tostring' must return a string to `getEventArgs'"});
}

// call hands back one result at most, which leaves r2 nil. A function that returns nothing gives
// true, while a failed call gives no value at all; select('#', ...) shows 0 there, which a plain
// assignment could not tell from nil.
TEST_F(ScriptEngineTest, CallReturnsTheFirstResult) {
    start(
        "function pair(a, b) return a .. b, 'second' end\n"
        "function nothing() end\n"
        "function boom() error('x', 0) end\n");

    ASSERT_TRUE(
        engine().execute_code("r1, r2 = call('pair', 'a', 2)\n"
                              "n = call('nothing')\n"
                              "failed = select('#', call('boom'))\n"
                              "missing = select('#', call('missing'))\n"));

    EXPECT_EQ(global("r1"), "a2");
    EXPECT_EQ(global("r2"), "nil");
    EXPECT_EQ(global("n"), "true");
    EXPECT_EQ(global("failed"), "0");
    EXPECT_EQ(global("missing"), "0");
    // The undefined name is reported here in Lua's own words for calling nil, not with the
    // engine's message for undefined functions.
    EXPECT_EQ(log.texts(), (Texts{"Exception script call(boom();): x",
                                  "Exception script call(missing();): attempt to call a nil value"}));
}

// Eight arguments exceed the five an event may carry, so that limit does not apply to call. The
// disabled switch stops neither call nor execute_code.
TEST_F(ScriptEngineTest, CallTakesAnyNumberOfArgumentsAndRunsWhileDisabled) {
    start("function count(...) return select('#', ...) end");
    system.set_disabled(true);

    ASSERT_TRUE(engine().execute_code("n = call('count', 1, 2, 3, 4, 5, 6, 7, 8)"));

    EXPECT_EQ(global("n"), "8");
}

// The report repeats the code, not Lua's reason, and is the same for a syntax error and for an
// error raised while running. It goes to the general error channel and not to the script channel.
TEST_F(ScriptEngineTest, ExecuteCodeReportsTheCodeOnFailure) {
    start("");

    EXPECT_TRUE(engine().execute_code("value = 6 * 7"));
    EXPECT_EQ(global("value"), "42");
    EXPECT_FALSE(engine().execute_code("value ="));
    EXPECT_FALSE(engine().execute_code("error('x')"));

    EXPECT_EQ(log.texts(), (Texts{"Error execute Lua code:\r\nvalue =\r\n\r\n\r\n",
                                  "Error execute Lua code:\r\nerror('x')\r\n\r\n\r\n"}));
    EXPECT_EQ(entries()[0].channel, kLogError);
    EXPECT_EQ(lua_gettop(engine().state()), 0);
}

// After a release the state is null, and lookups, calls and draining all come back without an
// effect. They do not log either, unlike a call to an undefined name in a live state.
TEST_F(ScriptEngineTest, ReleaseEmptiesEverythingAndMayRunTwice) {
    start("function f() end");
    ScriptEvent posted = event({"f", "a"});
    engine().push_event(posted);

    engine().release();

    EXPECT_EQ(engine().state(), nullptr);
    EXPECT_EQ(engine().queue().count(), 0);
    EXPECT_EQ(engine().sources().count(), 0);
    EXPECT_EQ(engine().sources().connected(), nullptr);
    engine().release();
    EXPECT_FALSE(engine().has_function("f"));
    EXPECT_FALSE(engine().run_function("f"));
    engine().process_events();
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ScriptEngineTest, ScriptLocationLogsASeparatorAndAnEmptyPosition) {
    // The engine has not been initialised in this test, so there is no running Lua code to locate:
    // name and source are empty and the line is 0. The separator is 18 plus 81 dashes, 99 in all.
    log_script_location();

    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, std::string(18, '-') + std::string(81, '-') + "\n () at 0: ");
    EXPECT_EQ(entries()[0].channel, kLogScript);
    EXPECT_EQ(entries()[0].severity, kSeverityInformation);
}

// The source is built by hand and has no resource behind its name. Despite the wording of the
// message, the engine only logs and answers false.
TEST_F(ScriptEngineTest, SourceMissingFromTheDatabaseIsRefused) {
    start("");
    LuaSource ghost("ghost");

    EXPECT_FALSE(engine().load_source(ghost, engine().state()));

    EXPECT_EQ(log.texts_with(kSeverityError), Texts{"PANIC: not found Lua resource [ghost]"});
}

TEST_F(ScriptEngineTest, DamagedSourceIsReportedByName) {
    add_script("a", std::string(64, 'x'));
    add_script("b", "function system_reset() end");
    // The hook has to be set before initialize, because that is where the writer builds the
    // package. Damaging a alone leaves b with a usable system_reset, so the failure is due to the
    // damage.
    writer.set_part_hook([](PackageWriter::PartImage& image) {
        for (const PackageWriter::EntryLayout& entry : image.entries) {
            if (entry.name != "a") continue;
            // Past the block header the zlib stream turns to garbage.
            for (int32_t i = 9; i < entry.size; ++i)
                image.bytes[static_cast<size_t>(entry.offset + i)] = '\xff';
        }
    });

    EXPECT_FALSE(initialize());

    EXPECT_TRUE(log.contains("Can't load Lua resource code [a]"));
    EXPECT_TRUE(log.contains("Can't load script resource [a]"));
    EXPECT_TRUE(log.contains("Cannot find script sources"));
}

namespace {

// A flag raised around each queued call, as the save core's loading-allowed
// flag is; Lua reads it through the global "flag".
class FlagHook : public QueuedCallHook {
public:
    // Hands the previous value to the caller instead of keeping it in the hook. Nested calls can
    // thus each restore what they found: an inner one gets true back and leaves the flag raised
    // for the outer one.
    bool begin_queued_call() override {
        const bool was = flag;
        flag = true;
        ++begins;
        return was;
    }
    void end_queued_call(bool previous) override {
        flag = previous;
        ++ends;
    }
    // Lowers the flag and returns the old value, so that the flag can be put back once the handler
    // is done. The begin and end counters are for queued calls and stay as they are.
    bool begin_object_event() override {
        const bool was = flag;
        flag = false;
        return was;
    }

    bool flag = false;
    int begins = 0;
    int ends = 0;
};

// lua_flag receives nothing but the Lua state, so it reaches the hook through this pointer. Tests
// set it to a local hook and must reset it before that hook goes out of scope.
FlagHook* g_flag_hook = nullptr;

// Without a hook the flag reads as false. The returned 1 tells Lua how many results were pushed.
int lua_flag(lua_State* state) {
    lua_pushboolean(state, g_flag_hook && g_flag_hook->flag);
    return 1;
}

}  // namespace

TEST_F(ScriptEngineTest, EachQueuedCallRunsInsideTheHook) {
    start(
        "seen = ''\nfunction f() seen = seen .. tostring(flag()) .. ' ' end\nfunction boom() error('x') end");
    // Registered after start, because the Lua state exists only from then on. f looks the global
    // up when it runs, so defining f earlier does no harm.
    lua_register(engine().state(), "flag", lua_flag);
    FlagHook hook;
    g_flag_hook = &hook;
    {
        ScopedInstance<QueuedCallHook> installed_hook(&hook);
        for (const char* name : {"f", "boom", "missing", "f"}) {
            ScriptEvent posted = event({name});
            engine().push_event(posted);
        }

        engine().process_events();
        // A direct call while the hook is still installed: it does not go through the hook and
        // adds the "false" at the end of "seen".
        engine().run_function("f");
    }
    g_flag_hook = nullptr;
    EXPECT_EQ(global("seen"), "true true false ");
    // Four posts give four begins and four ends. The raising call and the undefined one are
    // bracketed as well, so a failure cannot leave the flag raised.
    EXPECT_EQ(hook.begins, 4);
    EXPECT_EQ(hook.ends, 4);
    EXPECT_FALSE(hook.flag);
}

// What a load or the end of the game frees may be the object whose handler
// runs: an object's handler runs with the flag cleared, also inside a queued
// call, which has it back afterwards.
TEST_F(ScriptEngineTest, ObjectEventsRunWithTheFlagClearedInsideAQueuedCall) {
    // Both registrations come before start, so that they are in place when the engine sets up its
    // state.
    add_timer_script_registration();
    add_script_api_registration(kApiWorld, &register_script_event_globals);
    start("seen = ''\nfunction handler(t) seen = seen .. tostring(flag()) end");
    lua_register(engine().state(), "flag", lua_flag);
    FlagHook hook;
    g_flag_hook = &hook;
    TimerItem owner;
    owner.name.assign("t");
    owner.set_event(kOnAction, "handler");
    {
        ScopedInstance<QueuedCallHook> installed_hook(&hook);
        // Raises the flag by hand, as a queued call would. The handler then has to see it lowered,
        // and it has to be raised again once fire_event returns.
        const bool previous = hook.begin_queued_call();
        EXPECT_TRUE(owner.events.fire_event(TimerItem::kTypeName, &owner, kOnAction));
        EXPECT_TRUE(hook.flag);
        hook.end_queued_call(previous);
    }
    g_flag_hook = nullptr;
    // Registrations are held outside the fixture, so the test clears them itself.
    clear_script_api_registrations();
    EXPECT_EQ(global("seen"), "false");
}

namespace {

// Gives lua_drain access to the engine under test. It is set only while the queue is drained.
ScriptEngine* g_draining_engine = nullptr;

// A scene load drains the queue from inside a queued call.
int lua_drain(lua_State* /*state*/) {
    if (g_draining_engine) g_draining_engine->process_events();
    return 0;
}

}  // namespace

// The outer pass runs call 1 and then call 2, whose inner drain runs 3 and 4. Call 2 then posts
// "late", which the outer pass still picks up. The result would differ if the inner pass ran call
// 2 again, or if the outer pass went on with calls the inner one had already taken.
TEST_F(ScriptEngineTest, DrainInsideAQueuedCallRunsEachLaterCallOnce) {
    start(
        "seen = ''\n"
        "function f(n) seen = seen .. n .. ' ' if n == '2' then drain() sendEvent('f', 'late') end end\n");
    lua_register(engine().state(), "drain", lua_drain);
    g_draining_engine = &engine();
    for (const char* n : {"1", "2", "3", "4"}) {
        ScriptEvent posted = event({"f", n});
        engine().push_event(posted);
    }

    engine().process_events();
    g_draining_engine = nullptr;

    EXPECT_EQ(global("seen"), "1 2 3 4 late ");
    EXPECT_EQ(engine().queue().count(), 0);
    EXPECT_TRUE(log.texts().empty());
}

// The functions are called once before they are redefined, so anything the engine kept from the
// first call would show up as a stale result. Direct calls, tests and queued events have to follow
// the new definition, and setting f to nil has to make it undefined.
TEST_F(ScriptEngineTest, EveryCallSeesAFunctionAsTheScriptsLastDefinedIt) {
    start("function f() got = 'first' end\nfunction t() return false end");
    ASSERT_TRUE(engine().run_function("f"));
    ASSERT_FALSE(engine().test_function("t"));
    ASSERT_EQ(global("got"), "first");

    ASSERT_TRUE(
        engine().execute_code("function f(a) got = 'second ' .. tostring(a) end\n"
                              "function t() return true end"));

    EXPECT_TRUE(engine().run_function("f"));
    EXPECT_EQ(global("got"), "second nil");
    EXPECT_TRUE(engine().test_function("t"));
    ScriptEvent posted = event({"f", "posted"});
    engine().push_event(posted);
    engine().process_events();
    EXPECT_EQ(global("got"), "second posted");

    ASSERT_TRUE(engine().execute_code("f = nil"));
    EXPECT_FALSE(engine().run_function("f"));
    EXPECT_EQ(log.texts(), Texts{"Can't call undefined script function [f]"});
}

// Each round ends with a release and a fresh initialize from the same database. The second round
// expects the same texts, so the error decoration must not depend on anything tied to the released
// state.
TEST_F(ScriptEngineTest, ErrorsKeepTheirPositionInANewState) {
    start("function boom() error('x') end");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Initialising logs the absent system_script_precompilation, so each round starts by
        // emptying the log.
        log.logger().clear();
        EXPECT_FALSE(engine().run_function("boom"));
        EXPECT_FALSE(engine().test_function("boom"));
        ScriptEvent now = event({"boom"}, "l");
        EXPECT_FALSE(engine().run_event(now));
        EXPECT_EQ(log.texts(), (Texts{"Lua [run boom()] Exception: package\\main:1 > package\\main:1: x",
                                      "Lua [test boom()]Exception: package\\main:1 > package\\main:1: x",
                                      "Exception l(boom();): package\\main:1 > package\\main:1: x"}));
        EXPECT_EQ(lua_gettop(engine().state()), 0);
        engine().release();
        ASSERT_TRUE(engine().initialize());
    }
}
