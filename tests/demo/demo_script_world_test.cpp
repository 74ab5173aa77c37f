// What the demo's scripts may do to the world from inside the engine's own
// walks, in the demo's room: a still frame's handler deleting another item
// while the overlay updates, the window attached to an item that goes, a timer
// deleted and made again under its name, a camera shot that would never end.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/foundation/logger.h"
#include "demo_voices.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace demo_script_world_test {

// Starts the demo's room with extra Lua appended, then runs further Lua chunks in that one room
// and judges each by the lines it logs. A mark taken before a chunk limits the count to lines
// logged after it. Frames run between chunks let the engine walk its lists after a script has
// changed them.
const char* const kTail =
    "function demo_world_delete_c(item)\n"
    "    stillframe:delete('demo.c')\n"
    "    log('Fade-in of [', item:getName(), '] ended: [demo.c] deleted')\n"
    "end\n"
    "function demo_world_items()\n"
    "    for _, name in ipairs({'demo.a', 'demo.b', 'demo.c'}) do stillframe:create(name) end\n"
    "    local a = stillframe:get('demo.a')\n"
    "    a:setEvent(onAction, 'demo_world_delete_c')\n"
    "    a:setEffect(Image.Show, 0.05)\n"
    "end\n";

class DemoScriptWorld : public DemoStayingRoomTest {
protected:
    void SetUp() override {
        DemoStayingRoomTest::SetUp();
        // A fatal failure in here makes gtest skip the test body, so the test can use room_
        // without a null check.
        start_staying(kTail);
    }

    // Hides the base class's lua(), which asserts by itself and returns nothing; this one returns
    // the result, so callers must check it.
    static bool lua(const std::string& code) { return DemoRoom::run_lua(code.c_str()); }
    static int logged(const std::string& text, int32_t from) {
        return DemoRoom::log_count_containing(text.c_str(), from);
    }
    // The count is also the index of the next entry: with 120 entries logged, counting starts at
    // entry 120, the first new one.
    static int32_t mark() { return Logger::instance()->entry_count(); }
};

TEST_F(DemoScriptWorld, ScriptsChangingTheWorldFromHandlersLeaveTheRoomRunning) {
    int32_t from = mark();
    ASSERT_TRUE(lua("demo_world_items()"));
    ASSERT_TRUE(room_->frames_until_logged("Fade-in of [demo.a] ended: [demo.c] deleted", 200));
    // The deletion came from inside a handler, so further frames must get through the shortened
    // list.
    for (int i = 0; i < 3; ++i) room_->frame();
    ASSERT_TRUE(
        lua("log('Items after the fade: ', tostring(stillframe:test('demo.a')), ' ', "
            "tostring(stillframe:test('demo.b')), ' ', tostring(stillframe:test('demo.c')))"));
    EXPECT_EQ(logged("Items after the fade: true true false", from), 1);

    from = mark();
    // No frame runs within the chunk, so the window has to let go of the picture during the delete
    // itself.
    ASSERT_TRUE(
        lua("local p = stillframe:create('demo.p')\n"
            "window:attachImage(p)\n"
            "stillframe:delete(p)\n"
            "for i = 1, 50 do stillframe:create('demo.filler' .. i) end\n"
            "log('Window attached after the delete: ', tostring(window:getAttachedImage()))\n"
            "for i = 1, 50 do stillframe:delete('demo.filler' .. i) end"));
    EXPECT_EQ(logged("Window attached after the delete: nil", from), 1);

    from = mark();
    ASSERT_TRUE(
        lua("local core = timersAPI:getGlobal()\n"
            "core:create('demo.again', 30)\n"
            "log('Timer deleted: ', tostring(core:delete('demo.again')), ', made again: ',\n"
            "    tostring(core:create('demo.again', 30) ~= nil))"));
    // The new timer must also outlive a frame, not just the chunk that made it.
    room_->frame();
    ASSERT_TRUE(
        lua("log('Timer there after a frame: ', tostring(timersAPI:getGlobal():test('demo.again')))"));
    EXPECT_EQ(logged("Timer deleted: true, made again: true", from), 1);
    EXPECT_EQ(logged("Timer there after a frame: true", from), 1);
    ASSERT_TRUE(lua("timersAPI:getGlobal():delete('demo.again')"));

    from = mark();
    // The refused shot must come back as false without a script error, or lua() itself would fail.
    ASSERT_TRUE(lua("log('Backwards shot played: ', tostring(game:camera('[-1 shot_a]')))"));
    EXPECT_EQ(logged("Camera shot length must not be negative", from), 1);
    EXPECT_EQ(logged("Backwards shot played: false", from), 1);
    room_->frame();
}

}  // namespace demo_script_world_test
