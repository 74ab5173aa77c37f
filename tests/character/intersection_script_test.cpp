/*
 * Checks box overlap at two levels: natively on IntersectionHelper and its two rectangles, and
 * from Lua through the global intersect. A rectangle is filled field by field or by setup, which
 * takes a screen item plus margins, and the helper then compares box1 with box2. The script
 * fixture evaluates Lua expressions as text, while the item a script passes is turned into a
 * rectangle by whichever ScriptScreenItems is installed. The Lua tests also read
 * intersection_helper_object, so script and engine must share one helper.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/character/intersection/intersection_helper.h"
#include "core/foundation/scoped_instance.h"
#include "support/log_capture.h"
#include "support/script_content.h"

namespace {

using Texts = std::vector<std::string>;

// Compared as a whole string. A null item and a script value that is no item both end in this
// message.
const char* const kNoItem = "Can't setup intersection helper: object pointer nul or invalid";

// The overlap cases treat x and y as the centre and width and height as the reach to each side, so
// a width of 10 covers 20 units.
IntersectionHelperData2D rectangle(float x, float y, float width, float height, float angle = 0.0f) {
    IntersectionHelperData2D data;
    data.x = x;
    data.y = y;
    data.width = width;
    data.height = height;
    data.angle = angle;
    return data;
}

TEST(IntersectionHelper, RectanglesReachTheirFullWidthAndHeightFromTheCentre) {
    const struct {
        const char* what;
        IntersectionHelperData2D second;
        bool overlap;
    } cases[] = {
        {"15 apart", rectangle(15, 0, 10, 10), true},
        {"20 apart: touching", rectangle(20, 0, 10, 10), true},
        {"25 apart", rectangle(25, 0, 10, 10), false},
        {"below, 19 down", rectangle(0, 19, 10, 10), true},
        {"below, 21 down", rectangle(0, 21, 10, 10), false},
        {"24 apart", rectangle(24, 0, 10, 10), false},
        // Turned by 45 degrees its corner reaches 10 * sqrt(2) towards the first.
        {"24 apart, turned", rectangle(24, 0, 10, 10, 45), true},
        {"26 apart, turned", rectangle(26, 0, 10, 10, 45), false},
        {"far and wide", rectangle(-40, 0, 30, 4), true},
    };
    // Both orders must agree, whichever box is turned or larger. In the last case the reaches 10
    // and 30 add up to the distance 40, and touching counts as overlap.
    for (const auto& c : cases) {
        IntersectionHelper helper;
        helper.box1 = rectangle(0, 0, 10, 10);
        helper.box2 = c.second;
        EXPECT_EQ(helper.test_box2box(), c.overlap) << c.what;
        std::swap(helper.box1, helper.box2);
        EXPECT_EQ(helper.test_box2box(), c.overlap) << c.what << ", swapped";
    }
}

TEST(IntersectionHelper, SetupGrowsTheItemByTheMarginsAndRefusesNoItem) {
    LogCapture log;
    IntersectionHelperData2D data;
    const ScreenItemRectangle item{100, 50, 20, 10, 30};
    ASSERT_TRUE(data.setup(&item, 2, 3));
    // The position moves back by one margin and the size grows by two: x is 100 - 2 = 98 and width
    // 20 + 2 * 2 = 24. The angle passes through unchanged.
    EXPECT_FLOAT_EQ(data.x, 98);
    EXPECT_FLOAT_EQ(data.y, 47);
    EXPECT_FLOAT_EQ(data.width, 24);
    EXPECT_FLOAT_EQ(data.height, 16);
    EXPECT_FLOAT_EQ(data.angle, 30);
    EXPECT_TRUE(log.texts().empty());

    // A refused setup must leave the earlier values in place, which the check of x after it shows.
    EXPECT_FALSE(data.setup(nullptr, 1, 1));
    EXPECT_EQ(log.texts(), Texts{kNoItem});
    EXPECT_FLOAT_EQ(data.x, 98);
}

// Stands in for the still frames: a Lua table with the item's fields is an item.
class TableItems : public ScriptScreenItems {
public:
    bool rectangle_of(lua_State* state, int32_t index, ScreenItemRectangle& out) override {
        if (!lua_istable(state, index)) return false;
        // The two arrays run in parallel, so a field added to one needs its partner at the same
        // index in the other.
        float* fields[] = {&out.x, &out.y, &out.width, &out.height, &out.angle};
        const char* names[] = {"x", "y", "width", "height", "angle"};
        for (int32_t i = 0; i < 5; ++i) {
            // Each value is popped before the next lookup, so a negative index still points at the
            // table on every pass. A missing field reads as 0.
            lua_getfield(state, index, names[i]);
            *fields[i] = static_cast<float>(lua_tonumber(state, -1));
            lua_pop(state, 1);
        }
        return true;
    }
};

class IntersectionLua : public ScriptContentTest {
protected:
    // The registration is added before start, so that intersect exists once the tests run their
    // first chunk.
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_intersection_script_registration();
        ASSERT_TRUE(start(""));
    }

    // The result travels through the Lua global result__ as text, so booleans compare as "true"
    // and numbers as "10". A chunk that fails gives "<error>", which matches no expected value.
    std::string eval(const std::string& expression) {
        if (!run("result__ = tostring(" + expression + ")")) return "<error>";
        return global("result__");
    }
};

TEST_F(IntersectionLua, ScriptsTestTwoRectanglesThroughTheGlobal) {
    EXPECT_EQ(eval("intersect:classof()"), "IntersectionHelper");
    EXPECT_EQ(eval("intersect.box1:classof()"), "IntersectionHelperData2D");
    ASSERT_TRUE(
        run("for _, box in ipairs({intersect.box1, intersect.box2}) do\n"
            "  box.y = 0; box.width = 10; box.height = 10; box.angle = 0\n"
            "end\n"
            "intersect.box1.x = 0\n"
            "intersect.box2.x = 15"));
    EXPECT_EQ(eval("intersect:testBox2Box()"), "true");
    ASSERT_TRUE(run("intersect.box2.x = 25"));
    EXPECT_EQ(eval("intersect:testBox2Box()"), "false");
    // The fields live in the helper the engine holds.
    EXPECT_FLOAT_EQ(intersection_helper_object().box2.x, 25.0f);
    EXPECT_EQ(eval("intersect.box1.width"), "10");

    // A rectangle assigned whole is copied in.
    ASSERT_TRUE(run("intersect.box2 = intersect.box1"));
    // box1 still has x 0, so the copy moves box2 from 25 back to 0 and the boxes coincide.
    EXPECT_EQ(eval("intersect.box2.x"), "0");
    EXPECT_EQ(eval("intersect:testBox2Box()"), "true");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(IntersectionLua, SetupReadsTheStillFrameItemAScriptPasses) {
    // With no item source installed by the test, even a complete table is refused.
    EXPECT_EQ(eval("intersect.box1:setup({x = 10, y = 20, width = 30, height = 40, angle = 15}, 1, 2)"),
              "false");
    EXPECT_EQ(log.texts(), Texts{kNoItem});

    TableItems items;
    // Declared after items, so it is destroyed first and the installed pointer does not outlast
    // its object.
    ScopedInstance<ScriptScreenItems> installed(&items);
    log.logger().clear();
    EXPECT_EQ(eval("intersect.box1:setup({x = 10, y = 20, width = 30, height = 40, angle = 15}, 1, 2)"),
              "true");
    const IntersectionHelperData2D& box = intersection_helper_object().box1;
    // Margins 1 and 2 give 10 - 1, 20 - 2, 30 + 2 and 40 + 4.
    EXPECT_FLOAT_EQ(box.x, 9);
    EXPECT_FLOAT_EQ(box.y, 18);
    EXPECT_FLOAT_EQ(box.width, 32);
    EXPECT_FLOAT_EQ(box.height, 44);
    EXPECT_FLOAT_EQ(box.angle, 15);
    EXPECT_TRUE(log.texts().empty());

    // None of these is a Lua table, so rectangle_of answers false and box1 keeps the values of the
    // last good setup.
    for (const char* value : {"nil", "7", "\"item\""}) {
        log.logger().clear();
        EXPECT_EQ(eval(std::string("intersect.box1:setup(") + value + ", 1, 1)"), "false") << value;
        EXPECT_EQ(log.texts(), Texts{kNoItem}) << value;
    }
    EXPECT_FLOAT_EQ(intersection_helper_object().box1.x, 9);
}

}  // namespace
