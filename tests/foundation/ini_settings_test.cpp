/*
 * Checks how typed settings are read from the INI store into variables that already hold their
 * defaults. The tests parse INI text into a store, or leave it empty, then call the read functions
 * and compare both the caller's variable and what the store holds afterwards. Plain reads,
 * range-limited reads and the kept variant differ mainly in what they do with missing or
 * out-of-range values. One test runs with no store at all.
 */
#include "core/foundation/ini_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/foundation/ini_file.h"
#include "core/foundation/scoped_instance.h"
#include "support/log_capture.h"
#include "support/main_store.h"

namespace {

// GoogleTest builds a new fixture object for each test, so keys created or locked in one test do
// not reach the next through this member.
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
    // Parsing stops at the first character that cannot continue a decimal number, so "1.9" gives 1
    // and "0x10" gives 0. Values too large for 32 bits saturate instead of wrapping.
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
        // Reading a missing key leaves an entry behind, but with a null value: the default stays
        // in the caller's variable and is not stored.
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
    // Apart from clip_far, each starting value differs from the expected result, so a read that
    // did nothing would fail the test.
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
    // The fraction is dropped, not rounded: 7.9 becomes 7.
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(flag);
    EXPECT_EQ(name, "two words");
}

TEST(IniSettingsWithoutStore, KeepDefaults) {
    // Must be in place before the reads, which then find no store and leave the caller's values
    // alone.
    ScopedInstance<IniFile> without_store(nullptr);
    float number = 4.0f;
    std::string text = "root";
    read_setting("camera", "smooth_delay", number);
    read_setting("debug", "debug_bone_name", text);
    EXPECT_EQ(find_setting("camera", "smooth_delay"), nullptr);
    EXPECT_EQ(number, 4.0f);
    EXPECT_EQ(text, "root");
}

TEST_F(IniSettings, RangedReadsHoldTheValueWithOneWarningAndKeepTheDefaultForNonNumbers) {
    struct Case {
        const char* text;
        float number;
        int32_t count;
        // Expected warnings in the order of the reads, float first and integer second; empty means
        // neither read may warn.
        std::vector<std::string> warnings;
    };
    const std::string delay = "Setting [camera] smooth_delay = ";
    const std::string count = "Setting [camera] smooth_count = ";
    // The integer read saturates before the range check, so the 1e30 row reports 2147483647 and
    // then uses 8. The "nan" row must be rejected before clamping: treated as 0, it would end as 1
    // instead of the default 3.
    const Case cases[] = {
        {"5", 5.0f, 5, {}},
        {"0",
         1.0f,
         1,
         {delay + "0 is outside its range 1..8: 1 is used",
          count + "0 is outside its range 1..8: 1 is used"}},
        {"-2147483648",
         1.0f,
         1,
         {delay + "-2.14748e+09 is outside its range 1..8: 1 is used",
          count + "-2147483648 is outside its range 1..8: 1 is used"}},
        {"1000000000000000000000000000000",
         8.0f,
         8,
         {delay + "1e+30 is outside its range 1..8: 8 is used",
          count + "2147483647 is outside its range 1..8: 8 is used"}},
        {"nan",
         3.0f,
         3,
         {"INI variable [smooth_delay] = nan is not a number: 3 is kept",
          "INI variable [smooth_count] = nan is not a number: 3 is kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same store is parsed again for each row, so the newer text has to replace the values
        // of the row before.
        main_.parse(std::string("[camera]\nsmooth_delay = ") + c.text + "\nsmooth_count = " + c.text + "\n");
        float number = 3.0f;
        int32_t whole = 3;
        // Created after the parse and anew for each row, so the compared list covers just the two
        // reads below.
        LogCapture log;
        read_setting("camera", "smooth_delay", number, 1.0f, 8.0f);
        read_setting("camera", "smooth_count", whole, 1, 8);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(whole, c.count);
        EXPECT_EQ(log.texts_with(kSeverityWarning), c.warnings);
    }
}

// A present value is clamped, 99 to the upper limit 8. For an absent key the default is also
// stored as text, unlike the plain read, which leaves the value null.
TEST_F(IniSettings, KeptRangedReadsHoldTheValueAndWriteTheDefaultForAMissingKey) {
    main_.parse("[render_ffp]\nmax_ffp_model_lights = 99\n", false);
    int32_t lights = 4;
    float period = 30.0f;
    read_setting_kept("render_ffp", "max_ffp_model_lights", lights, 0, 8);
    read_setting_kept("render-cache", "render_cache_time[CacheRenderTime_MESH]", period, 0.0f, 60.0f);
    EXPECT_EQ(lights, 8);
    EXPECT_EQ(period, 30.0f);
    const IniVariable& written = main_.store()
                                     .get_category("render-cache")
                                     .get_variable("render_cache_time[CacheRenderTime_MESH]", false);
    EXPECT_STREQ(written.value(), "30");
}
