#include <gtest/gtest.h>

#include <luabind/luabind.hpp>
#include <string>
#include <vector>

#include "core/script/argb_color.h"
#include "support/script_content.h"

namespace {

ARGBColor* g_script_color = nullptr;

void register_test_color(lua_State* state) {
    luabind::globals(state)["color"] = g_script_color;
}

// A colour of another object, reached by the scripts as the global "color".
class ColorScript : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        g_script_color = &color;
        add_color_script_registration();
        add_script_api_registration(kApiSound, &register_test_color);
    }
    void TearDown() override {
        ScriptContentTest::TearDown();
        g_script_color = nullptr;
    }

    void mark() {
        color.red = 0.25f;
        color.green = 0.25f;
        color.blue = 0.25f;
        color.alpha = 0.25f;
    }

    ARGBColor color;
};

}  // namespace

TEST_F(ColorScript, HexAndIntegerSettersHalveTheColour) {
    ASSERT_TRUE(start(""));
    struct Case {
        const char* call;
        float red, green, blue, alpha;
    };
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
