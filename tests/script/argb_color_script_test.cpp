/*
 * Runs short Lua chunks against a colour object and checks what they did to an ARGBColor owned by
 * the fixture. Scripts reach that colour through a ColorReference, whose source hands out a
 * pointer, or null once the alive flag is false. SetUp fills the source and adds the registrations
 * before a test body calls start; later chunks leave results in Lua globals, which the tests read
 * back as text.
 */
#include <gtest/gtest.h>

#include <luabind/luabind.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/script/argb_color.h"
#include "support/script_content.h"

namespace {

// A colour owned by the test, gone once `alive` is false.
class TestColorSource : public ColorSource {
public:
    TestColorSource(ARGBColor& color, bool& alive) : color_(color), alive_(alive) {}
    ARGBColor* color() const override { return alive_ ? &color_ : nullptr; }

private:
    ARGBColor& color_;
    bool& alive_;
};

// Kept at file scope because a registration function receives only the Lua state and cannot be
// handed the fixture.
ColorReference g_script_color;

void register_test_color(lua_State* state) {
    luabind::globals(state)["color"] = g_script_color;
}

// A colour of another object, reached by the scripts as the global "color".
class ColorScript : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        g_script_color.source = std::make_shared<TestColorSource>(color, alive);
        add_color_script_registration();
        add_script_api_registration(kApiSound, &register_test_color);
    }
    void TearDown() override {
        ScriptContentTest::TearDown();
        // The global outlives each fixture, while its source refers to that fixture's color and
        // alive, so it is dropped before they are destroyed.
        g_script_color.source.reset();
    }

    // A float holds 0.25 exactly, so EXPECT_EQ can show a channel untouched, and no expected value
    // in the case table equals it.
    void mark() {
        color.red = 0.25f;
        color.green = 0.25f;
        color.blue = 0.25f;
        color.alpha = 0.25f;
    }

    ARGBColor color;
    bool alive = true;
};

}  // namespace

TEST_F(ColorScript, HexAndIntegerSettersHalveTheColour) {
    ASSERT_TRUE(start(""));
    struct Case {
        const char* call;
        float red, green, blue, alpha;
    };
    // Alpha is not halved: 0x40FF0000 gives alpha 64 / 255, but red 255 / 255 * 0.5 = 0.5. As 32
    // bits, -1 and 4294967295 are the same value with every bit set, so their results match.
    const Case cases[] = {
        {"color:setHex('#FF8000')", 0.5f, 128 / 255.0f * 0.5f, 0.0f, 1.0f},
        {"color:setHex('x80FF0000')", 0.5f, 0.0f, 0.0f, 128 / 255.0f},
        {"color:setInt(-1)", 0.5f, 0.5f, 0.5f, 1.0f},
        {"color:setInt(4294967295)", 0.5f, 0.5f, 0.5f, 1.0f},
        {"color:setInt(0x40FF0000)", 0.5f, 0.0f, 0.0f, 64 / 255.0f},
    };
    for (const Case& c : cases) {
        mark();
        ASSERT_TRUE(run(std::string("result = ") + c.call)) << c.call;
        EXPECT_EQ(global("result"), "true") << c.call;
        EXPECT_FLOAT_EQ(color.red, c.red) << c.call;
        EXPECT_FLOAT_EQ(color.green, c.green) << c.call;
        EXPECT_FLOAT_EQ(color.blue, c.blue) << c.call;
        EXPECT_FLOAT_EQ(color.alpha, c.alpha) << c.call;
    }
}

TEST_F(ColorScript, FailedHexTextDoesNotHalve) {
    ASSERT_TRUE(start(""));
    mark();
    ASSERT_TRUE(run("result = color:setHex('#12345G')"));
    EXPECT_EQ(global("result"), "false");
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Unexpected symbol [g] in color value string"});
    EXPECT_EQ(color.red, 0.25f);
    EXPECT_EQ(color.green, 0.25f);
    EXPECT_EQ(color.blue, 0.25f);
    EXPECT_EQ(color.alpha, 1.0f);
}

TEST_F(ColorScript, IntegerBeyondThirtyTwoBitsIsRefused) {
    ASSERT_TRUE(start(""));
    mark();
    // 2^40 is 1099511627776, above the 32-bit maximum of 4294967295; it must be refused with one
    // log entry, not cut to its low bits.
    ASSERT_TRUE(run("result = color:setInt(2^40)"));
    EXPECT_EQ(global("result"), "false");
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(color.red, 0.25f);
}

TEST_F(ColorScript, PropertiesAndSetStoreNumbersUnchanged) {
    ASSERT_TRUE(start(""));
    mark();
    ASSERT_TRUE(
        run("name = color:classof()\n"
            "color:set(0.9, 0.8, 0.7)\n"
            "color.a = 0.6\n"
            "sum = color.r + color.g + color.b\n"));
    EXPECT_EQ(global("name"), "Color");
    EXPECT_FLOAT_EQ(color.red, 0.9f);
    EXPECT_FLOAT_EQ(color.green, 0.8f);
    EXPECT_FLOAT_EQ(color.blue, 0.7f);
    EXPECT_FLOAT_EQ(color.alpha, 0.6f);
    EXPECT_NEAR(std::stod(global("sum")), 2.4, 1e-6);
}

// A colour whose owner went reads as 0 and leaves every write undone.
TEST_F(ColorScript, AColourKeptAfterItsOwnerWentReachesNothing) {
    ASSERT_TRUE(start(""));
    mark();
    // Only the flag changes; the colour stays in memory, so the checks below can read it to see
    // whether a write got through.
    alive = false;
    ASSERT_TRUE(
        run("color.r = 0.9\n"
            "color:set(0.9, 0.8, 0.7)\n"
            "hex = color:setHex('#FF8000')\n"
            "int = color:setInt(-1)\n"
            "sum = color.r + color.g + color.b + color.a\n"
            "name = color:classof()\n"));
    EXPECT_EQ(global("hex"), "false");
    EXPECT_EQ(global("int"), "false");
    EXPECT_EQ(global("sum"), "0");
    EXPECT_EQ(global("name"), "Color");
    EXPECT_EQ(color.red, 0.25f);
    EXPECT_EQ(color.green, 0.25f);
    EXPECT_EQ(color.alpha, 0.25f);
}
