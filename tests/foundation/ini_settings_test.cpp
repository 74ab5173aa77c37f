#include "core/foundation/ini_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/foundation/ini_file.h"
#include "support/main_store.h"
#include "support/scoped_instance.h"

namespace {

class IniSettings : public ::testing::Test {
protected:
    MainStore main_;
};

}  // namespace

TEST(ParseInt, ReadsLeadingDecimalNumber) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+3", 3},
        {"  12", 12},
        {"12abc", 12},
        {"1.9", 1},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_int(c.text), c.value) << c.text;
    EXPECT_EQ(parse_int(nullptr), 0);
}

TEST_F(IniSettings, MissingKeyIsCreatedLockedAndKeepsTheDefault) {
    float number = 2.5f;
    int32_t count = 3;
    bool flag = true;
    std::string text = "pendle";
    read_setting("camera", "smooth_delay", number);
    read_setting("camera", "smooth_count", count);
    read_setting("camera", "flyer_physics_test", flag);
    read_setting("debug", "debug_model_name", text);
    EXPECT_EQ(number, 2.5f);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "pendle");

    for (const char* key : {"smooth_delay", "smooth_count", "flyer_physics_test"}) {
        IniVariable& variable = main_.store().get_category("camera").get_variable(key, false);
        EXPECT_TRUE(variable.locked()) << key;
        EXPECT_EQ(variable.value(), nullptr) << key;
    }
    // Locked, so a later setter cannot slip a value into "setup.ini" either.
    main_.store().get_category("debug").get_variable("debug_model_name", false).set_string("other");
    EXPECT_EQ(main_.store().get_category("debug").get_variable("debug_model_name", false).value(), nullptr);
}

TEST_F(IniSettings, ValuesAreParsedAsTheStoreParsesThem) {
    main_.parse(
        "[camera]\n"
        "smooth_delay = 1,5\n"
        "clip_far = abc\n"
        "smooth_count = 7.9\n"
        "flyer_physics_test = Enable\n"
        "[debug]\n"
        "debug_model_name = \"two words\"\n",
        false);
    float delay = 0.0f;
    float far = 500.0f;
    int32_t count = 0;
    bool flag = false;
    std::string name;
    read_setting("camera", "smooth_delay", delay);
    read_setting("camera", "clip_far", far);
    read_setting("camera", "smooth_count", count);
    read_setting("camera", "flyer_physics_test", flag);
    read_setting("debug", "debug_model_name", name);
    EXPECT_EQ(delay, 1.5f);
    // Not a number: the default stands.
    EXPECT_EQ(far, 500.0f);
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(flag);
    EXPECT_EQ(name, "two words");
}

TEST(IniSettingsWithoutStore, KeepDefaults) {
    ScopedInstance<IniFile> without_store(nullptr);
    float number = 4.0f;
    std::string text = "root";
    read_setting("camera", "smooth_delay", number);
    read_setting("debug", "debug_bone_name", text);
    EXPECT_EQ(find_setting("camera", "smooth_delay"), nullptr);
    EXPECT_EQ(number, 4.0f);
    EXPECT_EQ(text, "root");
}
