// The script class "Variable" as scripts use it: a Lua 5.1 state with the
// class and its globals registered over a store read from a package.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <fstream>
#include <luabind/luabind.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/script_variable_store.h"
#include "core/script/variable_settings.h"
#include "platform/system/paths.h"
#include "support/byte_writer.h"
#include "support/stream_bytes.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace variable_script_test {

namespace {

using Texts = std::vector<std::string>;
using R = VariableRecord;

// Frame of a variable error report: the first entry is three newlines plus these dashes, the last
// is the dashes plus three newlines, with the path and the message in between.
const std::string kDashes(80, '-');
// "Игра" and "Иван" in the code page.
const std::string kGameWord = "\xc8\xe3\xf0\xe0";
// Kept as UTF-16 because it fills a wide string node; scripts read that node as code page bytes,
// so 'names.1' comes back as "\xc8\xe2\xe0\xed".
const std::u16string kIvan = u"\u0418\u0432\u0430\u043d";

// The order of the children matters, since tests address them by 1-based position: 1 is system, 2
// is level, 3 is names. The children of level and names are also named "1" and "2", so name and
// position agree there. In names the first text is wide and the second narrow, which covers both
// string types.
R sample_globals() {
    return R::array("root", {R::array("system", {R::string("title", "Game"), R::boolean("sound", true)}),
                             R::array("level", {R::number_value("1", 10), R::number_value("2", 20)}),
                             R::array("names", {R::wstring("1", kIvan), R::string("2", "Anna")})});
}

R sample_locales() {
    return R::array("root", {R::array("system", {R::string("mm_exit", "Exit")})});
}

// Joins the variable store of the base fixture to a Lua state. A test changes settings or paths
// first, calls start(), then drives the store through run() and checks it from both sides:
// global() shows what Lua saw, while node() and saved_globals() look at the store without going
// through Lua.
class VariableScript : public VariableStoreTest {
protected:
    void SetUp() override {
        VariableStoreTest::SetUp();
        // Kept so that a test which changes the number of temporary roots doesn't pass its value
        // on to the next one.
        saved_count_ = variable_settings().temp_vars_count;
    }
    void TearDown() override {
        // Closing the state collects the variables Lua still holds, so it comes before the base
        // teardown. The pointer is null when start() was not called or gave up before opening the
        // state.
        if (state_) lua_close(state_);
        variable_settings().temp_vars_count = saved_count_;
        VariableStoreTest::TearDown();
    }

    // Reads the variable files, opens a state and registers the class and its
    // globals; the log starts empty afterwards.
    void start() {
        // The files have to exist before initialize_variables() reads them, and the store has to
        // be filled before scripts reach it.
        add_variable_files(sample_globals(), sample_locales());
        ASSERT_TRUE(initialize_variables());
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        // luabind::open() prepares the state for class registration, so it must come before
        // register_variable_script().
        luabind::open(state_);
        register_variable_script(state_);
        // Tests compare the whole log with an exact list, so entries written while loading must
        // not remain.
        log.logger().clear();
    }

    // Runs a chunk; "" or the Lua error.
    std::string run(const std::string& code) {
        // A failed load and a failed call both leave one message on the stack, so a single branch
        // serves both. A successful chunk leaves nothing, because the call asks for zero results.
        if (luaL_loadbuffer(state_, code.data(), code.size(), "test") != 0 ||
            lua_pcall(state_, 0, 0, 0) != 0) {
            // lua_tostring() gives null for an error value that is neither string nor number,
            // hence the fallback text. The message is copied before the pop, since Lua may collect
            // the string once it is off the stack.
            std::string error = lua_tostring(state_, -1) ? lua_tostring(state_, -1) : "error";
            lua_pop(state_, 1);
            return error;
        }
        return std::string();
    }

    // The global as Lua's tostring() writes it.
    std::string global(const char* name) {
        // The function goes on the stack before its argument, as lua_call() expects. Going through
        // tostring() lets booleans and nil be compared as text: a global that was never set reads
        // as "nil", which differs from an empty string.
        lua_getglobal(state_, "tostring");
        lua_getglobal(state_, name);
        lua_call(state_, 1, 1);
        std::string text = lua_tostring(state_, -1);
        lua_pop(state_, 1);
        return text;
    }

    // The path starts below the root, as in "system.title", not "root.system.title".
    ScriptVariable& node(const char* path) {
        ScriptVariable* found = store.globals().tree()->find(path);
        EXPECT_NE(found, nullptr) << path;
        return *found;
    }

    // A negative result from save_variables() counts as a failure; zero or more is accepted.
    std::string saved_globals() {
        MemoryStream out;
        EXPECT_GE(store.globals().save_variables(out), 0);
        return bytes_of(out);
    }

    lua_State* state_ = nullptr;

private:
    int32_t saved_count_ = 10;
};

}  // namespace

TEST_F(VariableScript, ScriptAssignmentsGiveTheSavedVariablesBytes) {
    start();

    // Four ways to reach a node: a dotted path, a name with an index, chained lookups, and two
    // indexes. With the sample tree, get('level', 2) is the node holding 20 and get(3, 1) is the
    // wide text in names.
    ASSERT_EQ(run("globals:get('system.title').value = '" + kGameWord +
                  "'\n"
                  "globals:get('level', 2).value = 25\n"
                  "globals:get('system'):get('sound').value = false\n"
                  "globals:get(3, 1).value = 'Ivan'\n"),
              "");

    // Four changed nodes give a count of 4, and untouched ones such as level.1 are absent. Records
    // follow the order of the tree, not of the assignments: sound was set after level.2 but is
    // saved before it. names.1 is expected as a narrow string, because the assigned text replaced
    // the wide one.
    const std::string expected = ByteWriter()
                                     .u32(4)
                                     .bytes(saved_variable_bytes("system.title", R::string("", kGameWord)))
                                     .bytes(saved_variable_bytes("system.sound", R::boolean("", false)))
                                     .bytes(saved_variable_bytes("level.2", R::number_value("", 25)))
                                     .bytes(saved_variable_bytes("names.1", R::string("", "Ivan")))
                                     .str();
    const std::string bytes = saved_globals();
    EXPECT_EQ(bytes, expected);

    // A new run reads the resources and then the section: the same values, marked again.
    ScriptVariableStore next;
    MemoryStream again;
    {
        // The second store is installed only while it initializes, loads and saves. Initialization
        // comes first because the saved section holds just the changed values and is laid over the
        // tree from the resources.
        ScopedInstance<ScriptVariableStore> installed_next(&next);
        ASSERT_TRUE(next.globals().initialize());
        MemoryStream in;
        in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The returned count equals the input size, so the whole section was consumed.
        EXPECT_EQ(next.globals().load_variables(in), static_cast<int32_t>(bytes.size()));
        next.globals().save_variables(again);
    }
    // Equal bytes also show that loading marks the nodes as saved; without the marks the second
    // save would lack these four records.
    EXPECT_EQ(bytes_of(again), bytes);
    EXPECT_EQ(next.globals().tree()->find("system.title")->get_string(), kGameWord);
}

// A text a script gives a variable comes back from the saved variables: one
// longer than a saved value holds is refused, and adding stops short of it.
TEST_F(VariableScript, TextsAScriptSetsComeBackFromTheSavedVariables) {
    start();
    // Both nodes start with four characters, so the limit for add() is 65535 - 4 = 65531: one more
    // character and the text stays at 4. A refused text is not cut to fit; the old one remains
    // whole.
    const struct {
        const char* code;
        const char* path;
        size_t length;
        Texts errors;
    } cases[] = {
        {"title.value = string.rep('x', 65535)", "system.title", 65535, {}},
        {"title.value = string.rep('x', 65536)",
         "system.title",
         4,
         {"Variable [title]: can't take a text of 65536 characters: a saved text holds at most 65535"}},
        {"anna:add(string.rep('x', 65531))", "names.2", 65535, {}},
        {"anna:add(string.rep('x', 65532))",
         "names.2",
         4,
         {"Variable [2]: can't add 65532 characters to its 4: a saved text holds at most 65535"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The cases share one store, so each round puts both four-letter texts back and sets the
        // Lua globals that the case code uses. The log is cleared afterwards to leave only the
        // entries of the case itself.
        ASSERT_EQ(run("title = globals:get('system.title'); title.value = 'Game'\n"
                      "anna = globals:get('names.2'); anna.value = 'Anna'\n"),
                  "");
        log.logger().clear();
        // A refusal is a log entry, not a Lua error, so the chunk succeeds in the refused cases
        // too.
        ASSERT_EQ(run(c.code), "");
        EXPECT_EQ(node(c.path).get_wide_string().size(), c.length);
        EXPECT_EQ(log.texts_with(kSeverityError), c.errors);

        const std::string bytes = saved_globals();
        ScriptVariableStore next;
        ScopedInstance<ScriptVariableStore> installed_next(&next);
        ASSERT_TRUE(next.globals().initialize());
        MemoryStream in;
        in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(next.globals().load_variables(in), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(next.globals().tree()->find(c.path)->get_wide_string(), node(c.path).get_wide_string());
    }
}

TEST_F(VariableScript, TemporaryRootsFollowTheConfiguredCount) {
    // Must be set before start(), which creates the globals: 3 gives locales_temp1 to
    // locales_temp3, and locales_temp4 stays nil.
    variable_settings().temp_vars_count = 3;
    start();

    ASSERT_EQ(run("first = locales_temp1.id\nthird = locales_temp3 ~= nil\nfourth = locales_temp4\n"
                  "locales_temp2.value = 'scratch'\nsecond = locales_temp2.value\n"),
              "");
    EXPECT_EQ(global("first"), "locales_temp1");
    EXPECT_EQ(global("third"), "true");
    EXPECT_EQ(global("fourth"), "nil");
    EXPECT_EQ(global("second"), "scratch");
    EXPECT_NE(global("globals"), "nil");
    EXPECT_NE(global("locales"), "nil");
}

TEST_F(VariableScript, ValueReadsByType) {
    start();

    // An array has no value of its own and reads as nil. For level, with its two children, width
    // is 1 and height is 2, hence "1x2".
    ASSERT_EQ(run("title = globals:get('system.title').value\n"
                  "sound = globals:get('system.sound').value\n"
                  "level = globals:get('level.1').value + 1\n"
                  "name = globals:get('names.1').value\n"
                  "array = globals:get('level').value\n"
                  "kind = globals:get('names.1').type .. ' ' .. globals:get('level').type\n"
                  "id = globals:get('system.sound').id\n"
                  "shape = globals:get('level'):width() .. 'x' .. globals:get('level'):height()\n"
                  "class = globals:classof()\n"),
              "");
    EXPECT_EQ(global("title"), "Game");
    EXPECT_EQ(global("sound"), "true");
    EXPECT_EQ(global("level"), "11");
    EXPECT_EQ(global("name"), "\xc8\xe2\xe0\xed");
    EXPECT_EQ(global("array"), "nil");
    EXPECT_EQ(global("kind"), "wstring array");
    EXPECT_EQ(global("id"), "sound");
    EXPECT_EQ(global("shape"), "1x2");
    EXPECT_EQ(global("class"), "Variable");
}

TEST_F(VariableScript, NumberOnATextNodeLogsOneScriptError) {
    start();

    ASSERT_EQ(run("globals:get('system.title').value = 3"), "");

    // The mismatch is reported but doesn't stop the assignment: the node becomes a number holding
    // 3 and is marked for saving. A number on a text node gives this single entry, without the
    // path report that a boolean on a number node gives.
    EXPECT_EQ(log.texts(), Texts{"New cell value has another type"});
    EXPECT_EQ(log.logger().entry(0).channel, kLogScript);
    EXPECT_EQ(log.logger().entry(0).severity, kSeverityError);
    EXPECT_EQ(node("system.title").type(), kVariableNumber);
    EXPECT_EQ(node("system.title").get_float(), 3.0f);
    EXPECT_TRUE(node("system.title").saved());
}

TEST_F(VariableScript, BooleanOrTextOfAnotherTypeIsReportedWithThePath) {
    start();

    ASSERT_EQ(run("globals:get('level.1').value = true"), "");

    // Seven entries: the trail from the node up to the root, one per level, then the four of the
    // framed report. The value and the type still change.
    EXPECT_EQ(log.texts(), (Texts{"Exception findVariable [globals.root.level.1]  [1]",
                                  "Exception findVariable [globals.root.level.1]  [level]",
                                  "Exception findVariable [globals.root.level.1]  [root]", "\n\n\n" + kDashes,
                                  "Reached error at variable [globals.root.level.1]",
                                  "New cell value has another type", kDashes + "\n\n\n"}));
    EXPECT_TRUE(node("level.1").get_bool());
    EXPECT_EQ(node("level.1").type(), kVariableBoolean);
}

TEST_F(VariableScript, NilFreesTheTextAndMarksTheNode) {
    start();

    ASSERT_EQ(
        run("v = globals:get('system.title')\nv.value = nil\nafter = v.value\nv.id = 'x'\nv.type = 'x'"), "");

    // The empty string, not "nil", shows that the node is still a text, only without content.
    // Writing id and type raises no Lua error, logs nothing and leaves the type as it was.
    EXPECT_EQ(global("after"), "");
    EXPECT_EQ(node("system.title").type(), kVariableString);
    EXPECT_TRUE(node("system.title").saved());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(VariableScript, AddFormsBuildAWideText) {
    start();

    ASSERT_EQ(run("v = locales_temp1\n"
                  "v:add(12)\nv:add(' ')\nv:add(globals:get('names.1'))\nv:add(nil)\n"
                  "v:add(2.567, 2)\nv:add(2.5, 0)\nv:add(1.5, 1e12)\nv:add(1.5, -2)\nv:add({})\n"
                  "text = v.value\nkind = v.type\n"),
              "");

    // Traced: "12", a space, the wide name, " <<NULL>> " for nil, "2.57" for 2.567 with two
    // decimals, then "2" for 2.5 with none. The precisions 1e12 and -2 and the table add nothing
    // and log one error each, which makes three.
    EXPECT_EQ(global("text"), "12 \xc8\xe2\xe0\xed <<NULL>> 2.572");
    EXPECT_EQ(global("kind"), "wstring");
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 3u);
}

TEST_F(VariableScript, LookupAndTestFormsFromLua) {
    start();

    ASSERT_EQ(run("a = globals:get(2).id\n"
                  "b = globals:get(2, 1).value\n"
                  "c = globals:get(1, 'title').value\n"
                  "d = globals:get('level', 2).value\n"
                  "e = globals:get('system', 'sound').value\n"
                  "f = tostring(globals:test('system.title')) .. tostring(globals:test(3)) .. "
                  "tostring(globals:test(3, 2)) .. tostring(globals:test(1, 'sound')) .. "
                  "tostring(globals:test('level', 3)) .. tostring(globals:test('names', '2'))\n"),
              "");
    // The fifth test, ('level', 3), is the false one, as level has two children. The log stays
    // empty even so: test() asks quietly, whereas get() on a missing path returns nil and logs.
    EXPECT_EQ(global("a"), "level");
    EXPECT_EQ(global("b"), "10");
    EXPECT_EQ(global("c"), "Game");
    EXPECT_EQ(global("d"), "20");
    EXPECT_EQ(global("e"), "true");
    EXPECT_EQ(global("f"), "truetruetruetruefalsetrue");
    EXPECT_TRUE(log.texts().empty());

    ASSERT_EQ(run("missing = globals:get('system.none')"), "");
    EXPECT_EQ(global("missing"), "nil");
    EXPECT_FALSE(log.texts().empty());
}

TEST_F(VariableScript, MethodsOnNoVariableReport) {
    start();

    // The methods are taken out as plain functions so that nil can be passed as the variable;
    // nil:get() would fail inside Lua before reaching them.
    ASSERT_EQ(run("local get, test, parent = globals.get, globals.test, globals.getParent\n"
                  "a = get(nil, 'system')\nb = test(nil, 'system')\nc = test(nil, 1)\nd = parent(nil)\n"
                  "e = get(nil, 1)\n"),
              "");

    EXPECT_EQ(global("a"), "nil");
    EXPECT_EQ(global("b"), "false");
    const Texts errors = log.texts();
    // Five calls with four entries each: opening frame, path, message, closing frame. The path is
    // empty and there is no trail, as there is no node. The message of call n, counted from 0, is
    // at 4 * n + 2, in the order a, b, c, d, e.
    ASSERT_EQ(errors.size(), 20u);
    for (size_t i = 0; i < errors.size(); i += 4) EXPECT_EQ(errors[i + 1], "Reached error at variable []");
    EXPECT_EQ(errors[2], "Requested variable object has NULL ptr");
    EXPECT_EQ(errors[6], "Requested TEST variable object at NULL ptr");
    EXPECT_EQ(errors[10], "Request variable object test at NULL ptr");
    EXPECT_EQ(errors[14], "Requested variable object has NULL ptr");
    EXPECT_EQ(errors[18], "Request variable object at NULL ptr");
}

TEST_F(VariableScript, ParentComesFromThePathLookup) {
    start();

    // The lookup by index runs first, before this test has reached level.1 by path, and its result
    // has no parent. The path lookup then gives the same node with level as its parent. The root
    // has none.
    ASSERT_EQ(run("before = globals:get(2):get(1):getParent()\n"
                  "after = globals:get('level.1'):getParent().id\n"
                  "top = globals:getParent()\n"),
              "");
    EXPECT_EQ(global("before"), "nil");
    EXPECT_EQ(global("after"), "level");
    EXPECT_EQ(global("top"), "nil");
}

TEST_F(VariableScript, ReferenceHeldByLuaOutlivesTheGrowthOfItsList) {
    start();
    ASSERT_EQ(run("held = globals:get('system.title')"), "");

    // Adding 64 siblings makes the child list of system grow well past its first two entries while
    // Lua still holds title.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(store.globals().tree()->create_path(("system.extra" + std::to_string(i)).c_str()));

    ASSERT_EQ(run("text = held.value\nowner = held:getParent().id"), "");
    EXPECT_EQ(global("text"), "Game");
    EXPECT_EQ(global("owner"), "system");
}

TEST_F(VariableScript, HoldOfAFreedNodeReachesNothingAndReports) {
    start();
    // clear() frees the children of system but not system itself, so held loses its node while
    // kept stays usable.
    ASSERT_EQ(run("held = globals:get('system.title')\nkept = globals:get('system')\n"
                  "kept:clear()"),
              "");
    // New nodes may take the freed addresses; the hold reaches none of them.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(store.globals().tree()->create_path(("system.extra" + std::to_string(i)).c_str()));
    log.logger().clear();

    // Seven uses of the freed node, then one of the living parent. Each of the seven answers with
    // an empty result instead of a Lua error; kept:get(1) finds extra0, the first node added after
    // the clear.
    ASSERT_EQ(run("id = held.id\nvalue = held.value\nkind = held.type\nheld.value = 'x'\n"
                  "child = held:get(1)\nparent = held:getParent()\nwidth = held:width()\n"
                  "system = kept:get(1).id"),
              "");

    EXPECT_EQ(global("id"), "");
    EXPECT_EQ(global("value"), "nil");
    EXPECT_EQ(global("kind"), "");
    EXPECT_EQ(global("child"), "nil");
    EXPECT_EQ(global("parent"), "nil");
    EXPECT_EQ(global("width"), "0");
    EXPECT_EQ(global("system"), "extra0");
    const Texts errors = log.texts();
    // One four-entry report per use of held, and none for kept. The fifth report, at 4 * 4 + 2,
    // belongs to held:get(1) and has the same message as a lookup by index on nil.
    ASSERT_EQ(errors.size(), 7u * 4u);
    for (size_t i = 0; i < errors.size(); i += 4)
        EXPECT_NE(errors[i + 2].find("variable object"), std::string::npos) << errors[i + 2];
    EXPECT_EQ(errors[4 * 4 + 2], "Request variable object at NULL ptr");
}

TEST_F(VariableScript, IndexByValueAndCopy) {
    start();

    // The bounds are 1-based and inclusive, and leaving out the upper one searches to the end. The
    // answer is 0 both for a reversed range such as 2, 1 and for a value that isn't there.
    ASSERT_EQ(run("names = globals:get('names')\n"
                  "a = names:getIndexByValue('Anna', 1, 2)\n"
                  "b = names:getIndexByValue('Anna', 1)\n"
                  "c = globals:get('level'):getIndexByValue(20, 1)\n"
                  "d = names:getIndexByValue('Anna', 2, 1)\n"
                  "e = globals:get('level'):getIndexByValue(99, 1, 2)\n"
                  "ok = globals:get('system.title'):copy(locales_temp1)\n"
                  "copied = locales_temp1.value\n"
                  "failed = globals:get('level'):copy(locales_temp1)\n"),
              "");
    EXPECT_EQ(global("a"), "2");
    EXPECT_EQ(global("b"), "2");
    EXPECT_EQ(global("c"), "2");
    EXPECT_EQ(global("d"), "0");
    EXPECT_EQ(global("e"), "0");
    EXPECT_EQ(global("ok"), "true");
    EXPECT_EQ(global("copied"), "Game");
    EXPECT_EQ(global("failed"), "false");
    // The failed searches within the children log nothing; the one entry comes from copying an
    // array, which is refused.
    EXPECT_EQ(log.texts(), Texts{"Can't copy variable [level]: Type is invalid (array)"});
}

// Bounds far outside the children answer at once.
TEST_F(VariableScript, IndexByValuePastTheChildrenAnswersAtOnceWithOneLogLine) {
    start();
    // The bounds include both ends of the 32-bit range, where stepping through every index would
    // take far too long or overflow. A single entry covers the whole excess, not one per missing
    // index.
    for (const char* range : {"1, 1000000", "1, 2147483647", "-2147483648, 2"}) {
        SCOPED_TRACE(range);
        log.logger().clear();
        ASSERT_EQ(run(std::string("found = globals:get('names'):getIndexByValue('nobody', ") + range + ")"),
                  "");
        EXPECT_EQ(global("found"), "0");
        EXPECT_EQ(log.texts().size(), 1u);
    }
}

TEST_F(VariableScript, ClearAndRestoreFromResource) {
    start();

    // The restored child 2 holds 20 again, so the values come back along with the nodes. A
    // temporary root has no resource behind it and answers false.
    ASSERT_EQ(run("level = globals:get('level')\nlevel:clear()\ncleared = level:height()\n"
                  "restored = level:restore_from_resource()\nagain = level:get(2).value\n"
                  "loose = locales_temp1:restore_from_resource()\n"),
              "");
    EXPECT_EQ(global("cleared"), "0");
    EXPECT_EQ(global("restored"), "true");
    EXPECT_EQ(global("again"), "20");
    EXPECT_EQ(global("loose"), "false");
}

TEST_F(VariableScript, DumpWritesTheSubtreeAsXml) {
    // Set before start() so that the folder is in place before any dump is written.
    paths().set(GamePaths::kAppDataFolder, engine_path("user").c_str());
    start();

    ASSERT_EQ(
        run("globals:get('system'):dump(false)\nglobals:get('level'):dump(true)\nlocales_temp1:dump(false)"),
        "");

    // The last dump that succeeded sets this path. The dump of locales_temp1 comes later but can't
    // locate its variable, so it changes neither this path nor the file written for system.
    EXPECT_STREQ(paths().get(GamePaths::kDumpedVariable), "globals.root.level");
    // The dump path's last dotted part counts as its extension, which becomes ".xml".
    const std::string system_file = platform::to_os_path(paths().get(GamePaths::kVariableDump));
    // Opened as binary so that the "\r\n" pairs reach the comparison unchanged on each platform.
    std::ifstream system_xml(system_file.substr(0, system_file.rfind('.')) + ".xml", std::ios::binary);
    std::stringstream text;
    text << system_xml.rdbuf();
    // Children are written before the value of their parent, and an array writes the word "array"
    // as its value. The sibling branches level and names are left out.
    EXPECT_EQ(text.str(),
              "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n"
              "<?xml-stylesheet type='text/xsl' href='R:\\.doc\\xsl\\vardump.xsl'?>\r\n"
              "\r\n  <globals>"
              "\r\n    <var id='system' type='array'>"
              "\r\n      <var id='title' type='string'>\r\n        <value>Game</value>\r\n      </var>"
              "\r\n      <var id='sound' type='boolean'>\r\n        <value>true</value>\r\n      </var>"
              "\r\n      <value>array</value>"
              "\r\n    </var>"
              "\r\n  </globals>");
    EXPECT_TRUE(std::ifstream(platform::to_os_path(paths().get(GamePaths::kVariableValueDump))).good());
    EXPECT_TRUE(log.contains("Dump script variable [system]"));
    EXPECT_TRUE(log.contains("Dump script variable [level]"));
    EXPECT_TRUE(log.contains("Could locate current variable"));
}

TEST_F(VariableScript, ToolsFileKeepsTheLeavesOfASubtree) {
    start();

    // Has to run before the first tools_save(), while tools.ini doesn't exist yet.
    ASSERT_EQ(run("loaded_early = globals:get('system'):tools_load('vars', 'ui')"), "");
    EXPECT_EQ(global("loaded_early"), "false");
    EXPECT_EQ(log.texts(), Texts{"Can't read tools variable: [tools.ini] NOT exist"});

    // Both leaves are changed between saving and loading, so "Game" and true can only come back
    // from the file. The last save uses an empty prefix.
    ASSERT_EQ(run("system = globals:get('system')\nsaved = system:tools_save('vars', 'ui')\n"
                  "system:get('title').value = 'Other'\nsystem:get('sound').value = false\n"
                  "loaded = system:tools_load('vars', 'ui')\n"
                  "title, sound = system:get('title').value, system:get('sound').value\n"
                  "bare = globals:get('level'):tools_save('vars', '')\n"),
              "");
    EXPECT_EQ(global("saved"), "true");
    EXPECT_EQ(global("loaded"), "true");
    EXPECT_EQ(global("title"), "Game");
    EXPECT_EQ(global("sound"), "true");

    const std::string tools = read_file("tools.ini");
    // The prefix and a dot go in front of the variable's own path; with an empty prefix the dot is
    // dropped too, giving "level.1". The keys of the first save survive the second one.
    for (const char* key : {"ui.system.title", "ui.system.sound", "level.1", "level.2"})
        EXPECT_NE(tools.find(key), std::string::npos) << key << " in\n" << tools;
    // An array gets no line of its own; it shows only as part of the keys of its leaves.
    EXPECT_EQ(tools.find("ui.system ="), std::string::npos);
}

}  // namespace variable_script_test
