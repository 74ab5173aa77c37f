// The script stack links: a class bound with luabind is used from a Lua 5.1
// chunk, and a Lua function is called from C++, with no other Lua in the process.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <fstream>
#include <luabind/luabind.hpp>
#include <string>

namespace {

// Small class to bind: between them its members cover a constructor argument, a call that changes
// state, a number read back and a returned string.
class Counter {
public:
    explicit Counter(int start) : value_(start) {}
    void add(int n) { value_ += n; }
    int value() const { return value_; }
    std::string label() const { return "counter " + std::to_string(value_); }

private:
    int value_;
};

struct LuaState {
    LuaState() : L(luaL_newstate()) {
        luaL_openlibs(L);
        // luabind has to be opened on a state before module can register classes in it.
        luabind::open(L);
    }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

// A syntax error and a runtime error both give false. The call keeps no return values, so chunks
// hand results back through globals.
bool run_chunk(lua_State* L, const char* chunk) {
    if (luaL_loadbuffer(L, chunk, std::char_traits<char>::length(chunk), "test") != 0) return false;
    return lua_pcall(L, 0, 0, 0) == 0;
}

}  // namespace

TEST(ScriptStack, BoundClassIsUsableFromLua) {
    LuaState lua;
    luabind::module(lua.L)[luabind::class_<Counter>("Counter")
                               .def(luabind::constructor<int>())
                               .def("add", &Counter::add)
                               .def("label", &Counter::label)
                               .property("value", &Counter::value)];

    ASSERT_TRUE(run_chunk(lua.L, "c = Counter(40)\nc:add(2)\nresult = c.value\ntext = c:label()"));
    EXPECT_EQ(luabind::object_cast<int>(luabind::globals(lua.L)["result"]), 42);
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(lua.L)["text"]), "counter 42");
}

TEST(ScriptStack, CallFunctionRoundTripsAnObject) {
    LuaState lua;
    // No constructor is bound, because the object comes from C++ and the script never creates one.
    luabind::module(lua.L)
        [luabind::class_<Counter>("Counter").def("add", &Counter::add).property("value", &Counter::value)];
    ASSERT_TRUE(run_chunk(lua.L, "function bump(c, n) c:add(n) return c.value * 2 end"));

    Counter counter(5);
    // Passing a pointer lets the script work on this very object: 5 + 3 = 8 stays in counter, and
    // the function returns 8 * 2 = 16.
    int doubled = luabind::call_function<int>(lua.L, "bump", &counter, 3);
    EXPECT_EQ(doubled, 16);
    EXPECT_EQ(counter.value(), 8);
}

TEST(ScriptStack, RunsOnLua51Only) {
    LuaState lua;
    ASSERT_TRUE(run_chunk(lua.L, "version = _VERSION"));
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(lua.L)["version"]), "Lua 5.1");

    // Linux lists the files mapped into the process here, including shared libraries. Where the
    // file cannot be opened, the loop has no lines to check.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("liblua5.2"), std::string::npos) << line;
        EXPECT_EQ(line.find("liblua5.3"), std::string::npos) << line;
    }
}
