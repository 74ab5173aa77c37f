// "image_Create" and "image_Replace" of the script class "Variable" reach the
// installed still-frame loader.
#include "core/script/still_frame_table_hook.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <luabind/luabind.hpp>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "support/log_capture.h"

namespace still_frame_table_hook_test {

// A loader that notes each call and answers as told.
class RecordingLoader : public StillFrameTableHook {
public:
    // Each override notes its call before answering, so a refused call shows up in the list as
    // well.
    bool create_items(ScriptVariable& variable) override {
        calls.push_back(std::string("create ") + variable.name());
        return answer;
    }
    bool replace_item(ScriptVariable& variable, const char* item_name, const char* element,
                      bool rebuild_text) override {
        // A null name or element is written as "-", because appending a null char pointer to a
        // std::string is undefined. Replacing nil by 'btn' without a rebuild reads "replace menu -
        // btn keep".
        calls.push_back(std::string("replace ") + variable.name() + " " + (item_name ? item_name : "-") +
                        " " + (element ? element : "-") + (rebuild_text ? " rebuild" : " keep"));
        return answer;
    }

    std::vector<std::string> calls;
    bool answer = true;
};

class StillFrameTableHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // luabind has to be opened on the state before the class is registered and before globals
        // are written through it.
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        luabind::open(state_);
        register_variable_script(state_);
        // Lua gets a pointer to the fixture's own variable, so TearDown closes the state while
        // that variable still exists.
        luabind::globals(state_)["screen"] = &variable;
        // Lines logged during setup would otherwise be counted by a test.
        log.logger().clear();
    }
    void TearDown() override { lua_close(state_); }

    // The chunk's one result as a boolean; a Lua error fails the test.
    bool run(const std::string& code) {
        // The added "return" turns a bare call expression into a chunk with a result.
        const std::string chunk = "return " + code;
        if (luaL_loadbuffer(state_, chunk.data(), chunk.size(), "test") != 0 ||
            lua_pcall(state_, 0, 1, 0) != 0) {
            // A failed load and a failed call both leave their message on top of the stack, which
            // is read before it is popped.
            ADD_FAILURE() << lua_tostring(state_, -1);
            lua_pop(state_, 1);
            return false;
        }
        const bool result = lua_toboolean(state_, -1) != 0;
        lua_pop(state_, 1);
        return result;
    }

    LogCapture log;
    ScriptVariable variable{"menu"};
    lua_State* state_ = nullptr;
};

TEST_F(StillFrameTableHookTest, TheMethodsHandTheirArgumentsToTheLoaderAndReturnItsAnswer) {
    RecordingLoader loader;
    ScopedInstance<StillFrameTableHook> installed{&loader};
    const struct {
        const char* code;
        bool answer;
        const char* call;
    } cases[] = {
        {"screen:image_Create()", true, "create menu"},
        {"screen:image_Create()", false, "create menu"},
        {"screen:image_Replace('btn1', 'btn', true)", true, "replace menu btn1 btn rebuild"},
        {"screen:image_Replace(nil, 'btn', false)", false, "replace menu - btn keep"},
        {"screen:image_Replace('btn1', nil, false)", true, "replace menu btn1 - keep"},
    };
    // The create call runs with both answers, so a method returning a constant would fail one of
    // the two cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        loader.calls.clear();
        loader.answer = c.answer;
        EXPECT_EQ(run(c.code), c.answer);
        EXPECT_EQ(loader.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(StillFrameTableHookTest, WithoutALoaderTheMethodsFailLogged) {
    ScopedInstance<StillFrameTableHook> none{nullptr};
    EXPECT_FALSE(run("screen:image_Create()"));
    EXPECT_FALSE(run("screen:image_Replace('btn1', 'btn', true)"));
    // Both methods log the same text, one line for each of the two calls.
    EXPECT_EQ(log.count("Can't load still frames from [menu]: no still-frame loader"), 2u);
}

}  // namespace still_frame_table_hook_test
