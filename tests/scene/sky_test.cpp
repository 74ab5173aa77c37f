/*
 * Checks the sky from its stored colour table through to what is drawn. Sixteen records, one for
 * each pair of time of day and weather, are filled from a binary ".sky" file or from text; a
 * SceneSky picks one by its current pair and copies it into the global sky_values(). Further tests
 * cover the list of skies a record keeps, saving and loading, the choice of shaders and constants,
 * the dome mesh and the developer import. Because sky_values() is shared by the whole program, the
 * content tests reset it before and after each run.
 */
#include "core/scene/sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/scene/scene_settings.h"
#include "core/scene/scene_sky.h"
#include "core/scene/sky_data_manager.h"
#include "core/scene/sky_values.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/sky_writer.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

// A sky repository over a package that holds the ".sky" files the test adds.
class SkyContentTest : public ResourceContentTest {
protected:
    // The base fixture is set up first and torn down last, so the reset of the shared values
    // happens while its content support is still in place.
    void SetUp() override {
        ResourceContentTest::SetUp();
        sky_values() = SkyValues();
    }
    void TearDown() override {
        sky_values() = SkyValues();
        ResourceContentTest::TearDown();
    }

    // A sky whose record has the given file.
    std::unique_ptr<SceneSky> sky_on(const std::string& name, const SkyFileWriter& file) {
        // The file has to be added before build(), and the record is looked up only after it. A
        // null result means the package could not be built, so callers assert on it before use.
        add(".sky", name, file.bytes());
        if (!build()) return nullptr;
        return std::make_unique<SceneSky>(skies.find_or_create(name.c_str()));
    }

    // Members are built top to bottom and destroyed bottom to top. The manager must stand before
    // the scoped instance that holds its address, so that it is uninstalled before it is
    // destroyed.
    LogCapture log;
    SkyDataManager skies;
    ScopedInstance<SkyDataManager> installed_skies{&skies};
};

TEST_F(SkyContentTest, ANewSceneShowsDayAndClear) {
    // Each record has its own fog end, so the record read is known.
    SkyFileWriter file;
    // The fog end encodes its own record: 100 * time + weather. Time 1 with weather 0 gives 100,
    // and time 3 with weather 2 gives 302, so a wrong pick shows up as another number.
    for (int time = 0; time < 4; ++time)
        for (int weather = 0; weather < 4; ++weather)
            file.set(time, weather, SkyColors::kFogEnd, static_cast<float>(100 * time + weather));
    // Record (1, 0) also gets a horizon colour and a third bloom value, which update() is expected
    // to carry into fog_color and extra.
    file.set_color(1, 0, SkyColors::kHorizonColor, 0.1f, 0.2f, 0.3f).set(1, 0, SkyColors::kBloom + 2, 7.0f);
    std::unique_ptr<SceneSky> sky = sky_on("hall", file);
    ASSERT_NE(sky, nullptr);

    // Nothing has chosen a time or a weather yet, so this reads the defaults of a new SceneSky:
    // time 1 (day) and weather 0 (clear).
    ASSERT_TRUE(sky->update(CurrentTime(0.0)));
    EXPECT_EQ(sky_values().distances[1], 100.0f);
    EXPECT_EQ(sky_values().distances[0], 100.0f);
    EXPECT_EQ(sky_values().fog_color[2], 0.3f);
    EXPECT_EQ(sky_values().extra[2], 7.0f);
    EXPECT_EQ(sky_values().colors[0], 0.5f);

    // The setters only change which record is chosen. The shared values follow at the next
    // update(), hence the second call before the check.
    ASSERT_TRUE(sky->set_time_of_day(3));
    ASSERT_TRUE(sky->set_weather(2));
    ASSERT_TRUE(sky->update(CurrentTime(0.0)));
    EXPECT_EQ(sky_values().distances[1], 302.0f);
}

TEST_F(SkyContentTest, CloudsDriftByTheirSpeedAndTheGameStep) {
    SkyFileWriter file;
    file.set(1, 0, SkyColors::kCloudsSpeed, 0.5f);
    std::unique_ptr<SceneSky> sky = sky_on("hall", file);
    ASSERT_NE(sky, nullptr);
    CurrentTime time(0.0);
    // The drift uses the game clock's step. One update moves the first offset by 0.5 * 2.0 = 1,
    // and two updates add up to 2. The second offset moves at a tenth of that rate and reaches
    // 0.2.
    time.game.delta = 2.0;
    ASSERT_TRUE(sky->update(time));
    ASSERT_TRUE(sky->update(time));
    EXPECT_FLOAT_EQ(sky->clouds_offset_a, 2.0f);
    EXPECT_FLOAT_EQ(sky->clouds_offset_b, 0.2f);
}

TEST_F(SkyContentTest, TheTableIsTheHeaderAndLoadsOnce) {
    SkyFileWriter file;
    // Time 3 and weather 3 land in record 3 * 4 + 3 = 15, the last of the table. Record 0 is left
    // alone and shows the writer's own fog end of 1500.
    file.set(3, 3, SkyColors::kCloudsSpeed, 9.0f);
    add(".sky", "hall", file.bytes());
    ASSERT_TRUE(build());
    X4SkyDataInstance* record = skies.find_or_create("hall");
    ASSERT_TRUE(record->load_header());
    ASSERT_NE(record->table(), nullptr);
    EXPECT_EQ(record->table()->records[15].values[SkyColors::kCloudsSpeed], 9.0f);
    EXPECT_EQ(record->table()->records[0].values[SkyColors::kFogEnd], 1500.0f);

    // A second load is refused and logged while the table is in memory.
    EXPECT_FALSE(record->load_header());
    EXPECT_TRUE(log.contains("Can't twice load sky [hall] header resource: Already in RAM"));
}

TEST_F(SkyContentTest, AShortTableLoadsNothingAndTheSkyNeitherUpdatesNorDraws) {
    // Dropping the first byte leaves the file one byte short of a whole table, which is enough for
    // the load to fail.
    add(".sky", "hall", SkyFileWriter().bytes().substr(1));
    ASSERT_TRUE(build());
    SceneSky sky(skies.find_or_create("hall"));

    // update() needs the table, so the failed load makes it return false; draw() then refuses as
    // well. Both the reader and the record log the failure.
    EXPECT_FALSE(sky.update(CurrentTime(1.0)));
    EXPECT_FALSE(sky.draw());
    EXPECT_TRUE(log.contains("Can't load sky [hall] data"));
    EXPECT_TRUE(log.contains("Fail read sky [hall] header"));
    EXPECT_EQ(sky.record()->table(), nullptr);
    // The shared values still equal a default SkyValues, so a failed update() leaves the last good
    // colours in place.
    EXPECT_EQ(sky_values().distances[1], SkyValues().distances[1]);
}

// ---- the stored table ----

TEST(SkyTable, WrittenTableReadsBackAndAShortOneFails) {
    SkyColorTable table;
    // Each record gets one marked float, and the marked field moves along with the record number.
    // A value stored under the wrong record or field would therefore be noticed. Adding 0.25 gives
    // numbers a float holds exactly, so the comparison below can be exact.
    for (int i = 0; i < SkyColorTable::kRecords; ++i)
        table.records[i].values[i % SkyColors::kCount] = i + 0.25f;
    MemoryStream stream;
    // 1728 bytes over sixteen records is 108 bytes each, room for 27 floats. Writer and reader
    // both return the byte count on success.
    ASSERT_EQ(write_sky_data(table, stream), 1728);

    X4SkyDataInstance record("hall");
    // Writing leaves the position at the end, so the stream must be rewound before it is read.
    stream.set_position(0);
    ASSERT_EQ(load_sky_data(record, "hall", stream), 1728);
    ASSERT_NE(record.table(), nullptr);
    for (int i = 0; i < SkyColorTable::kRecords; ++i) {
        for (int f = 0; f < SkyColors::kCount; ++f)
            EXPECT_EQ(record.table()->records[i].values[f], table.records[i].values[f]) << i << ":" << f;
    }

    // The capture starts here, after the record was made and loaded, so that the exact comparison
    // below sees just the line of the failing load.
    LogCapture log;
    MemoryStream shorter;
    // One byte less than a full table.
    shorter.write(stream.buffer(), 1727);
    shorter.set_position(0);
    EXPECT_LT(load_sky_data(record, "hall", shorter), 0);
    // The record held a table from the first load. A failed load leaves it with none, not with the
    // earlier one, so callers have to check table() again after a failure.
    EXPECT_EQ(record.table(), nullptr);
    EXPECT_EQ(log.texts(), Texts{"Can't load sky [hall] data"});
}

// ---- the text source ----

struct TextCase {
    // A label for the failure message, not the text that is parsed. The record number is time * 4
    // + weather, so 4 is a clear day, 6 a rainy day and 15 a foggy night.
    const char* text;
    int32_t record;
    int32_t field;
    float expected;
};

TEST(SkyText, KeysFillTheirTimeAndWeather) {
    // The source mixes the spellings the parser accepts: upper and lower case in names, blanks or
    // none around "=", and a key followed by a blank in place of "=". A "[time]" line holds for
    // the weathers below it until the next one, so "(Rain)" here still belongs to the day.
    const std::string source =
        "[Day]\n(Clear)\nSkyColor = 255, 0, 51\nfogtime = 20, 900\n"
        "(Rain)\ndepth = 1, 2, 3, 4, 5\nbloom=0.5,0.25,2\ncloudsspeed = -0.5\n"
        "[NightTime]\n(fog)\nhorizontcolor = 0, 0, 255\nskyfog 0.01\n";
    // Colours are given from 0 to 255 and stored from 0 to 1, so 51 becomes 51 / 255 = 0.2. The
    // first four depth numbers go to neighbouring fields and the fifth to a field of its own. The
    // rows marked "absent" check that keys the text leaves out get defaults, some depending on the
    // time of day and others shared.
    const TextCase cases[] = {
        {"sky colour over 255", 4, SkyColors::kSkyColor, 1.0f},
        {"sky colour blue", 4, SkyColors::kSkyColor + 2, 0.2f},
        {"fog start", 4, SkyColors::kFogStart, 20.0f},
        {"fog end", 4, SkyColors::kFogEnd, 900.0f},
        {"depth 1st", 6, SkyColors::kDepth, 1.0f},
        {"depth 4th", 6, SkyColors::kDepth + 3, 4.0f},
        {"depth 5th", 6, SkyColors::kDepthFifth, 5.0f},
        {"bloom 2nd", 6, SkyColors::kBloom + 1, 0.25f},
        {"negative speed", 6, SkyColors::kCloudsSpeed, -0.5f},
        {"night fog horizon", 15, SkyColors::kHorizonColor + 2, 1.0f},
        {"dome fog", 15, SkyColors::kSkyFog, 0.01f},
        {"absent: the time's default", 15, SkyColors::kSkyColor, 0.0f},
        {"absent: the morning's fog start", 0, SkyColors::kFogStart, 80.0f},
        {"absent: the shared dome fog", 0, SkyColors::kSkyFog, 0.003f},
        {"absent: the shared bloom", 1, SkyColors::kBloom, 0.6f},
        {"absent: evening stars", 8, SkyColors::kStarsColor + 2, 0.7f},
    };
    LogCapture log;
    SkyColorTable table;
    // The table starts without values from the test, so whatever the text does not mention must be
    // filled in by the parser itself.
    ASSERT_TRUE(parse_sky_text(table, source, "hall"));
    for (const TextCase& c : cases)
        EXPECT_FLOAT_EQ(table.records[c.record].values[c.field], c.expected) << c.text;
    EXPECT_TRUE(log.texts().empty());
}

// The number in the logged line is the argument at which reading stopped: "1, 2, 3 4, 5" lacks the
// comma before the fourth value, so it says 4. The field of that argument keeps its default. The
// names in the message are in lower case.
TEST(SkyText, AMissingCommaLogsAndKeepsTheDefault) {
    struct Case {
        const char* text;
        const char* logged;
        int32_t field;
        float kept;
    } const cases[] = {
        {"[day](clear) fogtime = 30", "Sky [hall]: Expected 2 arg for [fogtime] (clear:day)",
         SkyColors::kFogEnd, 1500.0f},
        {"[day](clear) skycolor = 10, 20 30", "Sky [hall]: Expected 3 arg for [skycolor] (clear:day)",
         SkyColors::kSkyColor + 2, 1.0f},
        {"[day](clear) depth = 1, 2, 3 4, 5", "Sky [hall]: Expected 4 arg for [depth] (clear:day)",
         SkyColors::kDepth + 3, 5.0f},
        {"[day](clear) depth = 1, 2, 3, 4 5", "Sky [hall]: Expected 5 arg for [depth] (clear:day)",
         SkyColors::kDepthFifth, 0.5f},
    };
    // Each case has its own capture and table, so that the log must hold exactly one line and no
    // value is left from the case before.
    for (const Case& c : cases) {
        LogCapture log;
        SkyColorTable table;
        // A missing comma is logged but does not fail the parse. Callers cannot learn of it from
        // the return value.
        ASSERT_TRUE(parse_sky_text(table, c.text, "hall"));
        EXPECT_EQ(log.texts(), Texts{c.logged}) << c.text;
        EXPECT_FLOAT_EQ(table.records[4].values[c.field], c.kept) << c.text;
    }
}

// ---- the scene sky on its record ----

class SceneSkyRecordTest : public ::testing::Test {
protected:
    // The record has no file: its warning is not what the tests look at.
    void SetUp() override { log.logger().clear(); }

    // The log is declared before the record so that it already captures when the record is
    // constructed; SetUp() then drops what that wrote.
    LogCapture log;
    X4SkyDataInstance record{"hall"};
};

TEST_F(SceneSkyRecordTest, RegisteringListsTheSkyOnce) {
    // A record marked unavailable refuses skies unless it is usable without files, so the mark is
    // removed to test the ordinary path.
    record.entry.flags &= ~kResourceUnavailable;
    SceneSky sky(&record);
    ASSERT_TRUE(sky.register_sky());
    // Registering leaves two marks: kPushed for being on the scene's stack and kRegistered for
    // being on the record's list. They are separate because a hidden sky stays pushed while it is
    // off the list.
    EXPECT_EQ(sky.sky_flags & (SceneSky::kPushed | SceneSky::kRegistered),
              SceneSky::kPushed | SceneSky::kRegistered);
    EXPECT_EQ(record.skies(), std::vector<SceneSky*>{&sky});

    // Pushing straight to the record bypasses the sky's own flags, so the record has to find the
    // duplicate in its list.
    EXPECT_FALSE(record.push_sky(sky));
    EXPECT_TRUE(log.contains("Can't push sky [hall] twice"));

    // A second sky on the record, then the first leaves: the last takes its place.
    SceneSky other(&record);
    ASSERT_TRUE(other.register_sky());
    ASSERT_TRUE(sky.unregister_sky());
    EXPECT_EQ(record.skies(), std::vector<SceneSky*>{&other});
    EXPECT_EQ(sky.sky_flags, 0u);
    // The record lists skies by raw pointer. Each sky must leave before it goes out of scope, or
    // the record would keep a dangling pointer.
    ASSERT_TRUE(other.unregister_sky());

    log.logger().clear();
    EXPECT_FALSE(sky.unregister_sky());
    // Both layers report: first the record, which does not find the sky in its list, then the sky
    // whose request failed.
    EXPECT_EQ(log.texts(), (Texts{"Can't pop sky [hall]: push first", "Can't pop sky [hall]"}));
}

TEST_F(SceneSkyRecordTest, AnInvalidRecordRefusesTheSky) {
    record.entry.flags |= kResourceUnavailable;
    SceneSky sky(&record);
    EXPECT_FALSE(sky.register_sky());
    // The refusal is logged from the inside out: the cause first, then the failed push, then the
    // failed registration.
    EXPECT_EQ(log.texts(),
              (Texts{"Can't push sky: resourse [hall] is invalid",
                     "Can't push sky [hall] instance to repository", "Can't register sky [hall]"}));
    EXPECT_TRUE(record.skies().empty());

    // A substitute usable without files is taken.
    record.entry.flags |= kResourceUsableWithoutFiles;
    EXPECT_TRUE(sky.register_sky());
    EXPECT_TRUE(sky.unregister_sky());
}

TEST_F(SceneSkyRecordTest, HidingUnregistersAndShowingOnStackRegistersAgain) {
    record.entry.flags &= ~kResourceUnavailable;
    SceneSky sky(&record);
    ASSERT_TRUE(sky.register_sky());

    // Hiding takes the sky off the record's list but remembers that it is pushed. That is why
    // showing it again can put it back without a new register_sky().
    sky.set_visible(false);
    EXPECT_TRUE(record.skies().empty());
    EXPECT_FALSE(sky.registered());
    // Hiding twice changes nothing.
    const uint32_t flags = sky.sky_flags;
    // The second call must not touch the flags, since a caller may pass the same state again and
    // again.
    sky.set_visible(false);
    EXPECT_EQ(sky.sky_flags, flags);

    sky.set_visible(true);
    EXPECT_EQ(record.skies(), std::vector<SceneSky*>{&sky});
    // The scene's pop finds it.
    EXPECT_TRUE(sky.unregister_sky());
    EXPECT_TRUE(record.skies().empty());

    // Hidden while the scene pops: the pop succeeds, and showing it afterwards lists nothing.
    ASSERT_TRUE(sky.register_sky());
    // Here the scene pops while the sky is hidden. It is on no list at that moment, yet
    // unregister_sky() must succeed and forget the push; otherwise showing it later would list a
    // sky that the scene has dropped.
    sky.set_visible(false);
    EXPECT_TRUE(sky.unregister_sky());
    sky.set_visible(true);
    EXPECT_TRUE(record.skies().empty());
    // The whole sequence is ordinary use, so none of its steps may log an error.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(SceneSkyRecordTest, SaveLoadRoundTripsAndRefusesOutsideTheTable) {
    SceneSky sky(&record);
    sky.clouds_offset_a = 1.5f;
    sky.clouds_offset_b = -2.0f;
    // The flags are set by hand, without registering, to see which of them survive a save.
    sky.sky_flags = SceneSky::kPushed | SceneSky::kRegistered | SceneSky::kHidden;
    ASSERT_TRUE(sky.set_weather(3));
    ASSERT_TRUE(sky.set_time_of_day(0));
    MemoryStream stream;
    ASSERT_EQ(sky.save(stream), SceneSky::kSavedSize);

    SceneSky loaded(&record);
    stream.set_position(0);
    ASSERT_EQ(loaded.load(stream), SceneSky::kSavedSize);
    EXPECT_EQ(loaded.clouds_offset_a, 1.5f);
    EXPECT_EQ(loaded.clouds_offset_b, -2.0f);
    // Of the three flags, only kHidden comes back. Being pushed or registered describes the
    // running scene, and a loaded sky is on no list yet.
    EXPECT_EQ(loaded.sky_flags, static_cast<uint32_t>(SceneSky::kHidden));
    EXPECT_EQ(loaded.weather, 3);
    EXPECT_EQ(loaded.time_of_day, 0);
    // The marks set by hand have no entry on the record behind them, so they are removed by hand
    // too, before the sky is destroyed.
    sky.sky_flags = 0;

    // A damaged save: weather 7 and time of day -1 keep the defaults.
    const int32_t damaged[5] = {0, 0, 0, 7, -1};
    MemoryStream bad;
    bad.write(damaged, sizeof(damaged));
    bad.set_position(0);
    SceneSky fresh(&record);
    log.logger().clear();
    // Values out of range do not fail the load: all 20 bytes are consumed, so data stored after
    // the sky is still read from the right place. The fourth number is the weather and the fifth
    // the time of day, and each bad one keeps its default.
    ASSERT_EQ(fresh.load(bad), SceneSky::kSavedSize);
    EXPECT_EQ(fresh.weather, 0);
    EXPECT_EQ(fresh.time_of_day, 1);
    EXPECT_EQ(log.texts().size(), 2u);

    MemoryStream shorter;
    // 19 bytes cut the last field short, and this does fail the load.
    shorter.write(damaged, 19);
    shorter.set_position(0);
    EXPECT_LT(fresh.load(shorter), 0);
    // Both settings accept 0 to 3. A refused value leaves the current one as it was.
    EXPECT_FALSE(fresh.set_weather(4));
    EXPECT_FALSE(fresh.set_time_of_day(-1));
    EXPECT_EQ(fresh.weather, 0);
}

// ---- the pass by weather and presence ----

TEST(SkyPassChoice, ShadersLayersAndConstantsFollowWeatherAndPresence) {
    const float a = 0.25f;
    const float b = 0.75f;
    // The scales for stars, sky and clouds, in that order. Each is a size divided by the 1024
    // passed to choose_sky_pass(): 7.90625, 3 and 1. As they differ, the scale in a texture
    // constant tells which layer it belongs to.
    const float s1 = 8096.0f / 1024.0f;
    const float s2 = 3072.0f / 1024.0f;
    const float s3 = 1024.0f / 1024.0f;
    // In these cases the vertex shader goes with the number of texture constants: 20 for one, 21
    // for two, 22 for three. A second layer of -1 means none. Rain takes one layer whatever is
    // present and uses the clouds colour with the sky's scale.
    struct Case {
        const char* text;
        int32_t weather;
        bool sky, stars, clouds;
        int32_t vertex, pixel;
        int32_t first_layer, second_layer;
        float scales[3];    // 0: no constant
        int32_t colors[3];  // the record fields of C1..C3; -1: none
    } const cases[] = {
        {"clear day", 0, true, false, true, 20, 20, 0, -1, {s2, 0, 0}, {SkyColors::kSkyColor, -1, -1}},
        {"clear, stars only",
         0,
         false,
         true,
         true,
         20,
         21,
         0,
         -1,
         {s1, 0, 0},
         {SkyColors::kStarsColor, -1, -1}},
        {"clear, stars and sky",
         0,
         true,
         true,
         false,
         21,
         22,
         0,
         0,
         {s2, s1, 0},
         {SkyColors::kSkyColor, SkyColors::kStarsColor, -1}},
        {"clouds, nothing",
         1,
         false,
         false,
         false,
         20,
         20,
         0,
         -1,
         {s2, 0, 0},
         {SkyColors::kSkyColor, -1, -1}},
        {"clouds, stars only",
         1,
         false,
         true,
         false,
         20,
         21,
         0,
         -1,
         {s1, 0, 0},
         {SkyColors::kStarsColor, -1, -1}},
        {"clouds by day",
         1,
         true,
         false,
         true,
         21,
         23,
         0,
         1,
         {s2, s3, 0},
         {SkyColors::kSkyColor, SkyColors::kCloudsColor, -1}},
        {"fog by day",
         3,
         true,
         false,
         true,
         21,
         23,
         0,
         3,
         {s2, s3, 0},
         {SkyColors::kSkyColor, SkyColors::kCloudsColor, -1}},
        {"clouds, stars without sky",
         1,
         false,
         true,
         true,
         21,
         24,
         0,
         1,
         {s1, s3, 0},
         {SkyColors::kStarsColor, SkyColors::kCloudsColor, -1}},
        {"clouds, stars and sky",
         1,
         true,
         true,
         false,
         22,
         25,
         0,
         1,
         {s2, s1, s3},
         {SkyColors::kSkyColor, SkyColors::kStarsColor, SkyColors::kCloudsColor}},
        {"clouds alone",
         3,
         false,
         false,
         true,
         22,
         25,
         0,
         3,
         {s2, s1, s3},
         {SkyColors::kSkyColor, SkyColors::kStarsColor, SkyColors::kCloudsColor}},
        {"rain, whatever is present",
         2,
         true,
         true,
         false,
         20,
         20,
         2,
         -1,
         {s2, 0, 0},
         {SkyColors::kCloudsColor, -1, -1}},
    };
    for (const Case& c : cases) {
        SkyColors record;
        // An absent sky is nearly black, not zero, so presence has to be decided by a threshold
        // and not by comparing with 0. The small value also keeps it distinct from absent stars
        // and clouds when the colour is checked.
        const float sky = c.sky ? 0.5f : 0.00005f;
        const float stars = c.stars ? 0.25f : 0.0f;
        const float clouds = c.clouds ? 0.75f : 0.0f;
        for (int i = 0; i < 3; ++i) {
            record.values[SkyColors::kSkyColor + i] = sky;
            record.values[SkyColors::kStarsColor + i] = stars;
            record.values[SkyColors::kCloudsColor + i] = clouds;
        }
        const SkyPass pass = choose_sky_pass(record, c.weather, a, b, 1024.0f);
        EXPECT_EQ(pass.vertex_shader, c.vertex) << c.text;
        EXPECT_EQ(pass.pixel_shader, c.pixel) << c.text;
        EXPECT_EQ(pass.layers[0], c.first_layer) << c.text;
        EXPECT_EQ(pass.layers[1], c.second_layer) << c.text;
        for (int i = 0; i < 3; ++i) {
            if (c.scales[i] == 0) {
                // A scale of 0 marks the end of the expected constants, so the pass must not count
                // one at this place or beyond.
                EXPECT_LE(pass.texture_count, i) << c.text;
                continue;
            }
            ASSERT_GT(pass.texture_count, i) << c.text;
            EXPECT_FLOAT_EQ(pass.textures[i][0], c.scales[i]) << c.text << " T" << i + 1;
            EXPECT_FLOAT_EQ(pass.textures[i][1], c.scales[i]) << c.text << " T" << i + 1;
            // Only the clouds' constant drifts (in rain the single constant does).
            const bool drifts = c.scales[i] == s3 || c.weather == 2;
            // The third and fourth components are the drift offsets. Layers that stand still need
            // exactly 0 here, or the sky and stars would slide along with the clouds.
            EXPECT_EQ(pass.textures[i][2], drifts ? a : 0.0f) << c.text << " T" << i + 1;
            EXPECT_EQ(pass.textures[i][3], drifts ? b : 0.0f) << c.text << " T" << i + 1;
        }
        for (int i = 0; i < 3; ++i) {
            if (c.colors[i] < 0) {
                EXPECT_LE(pass.color_count, i) << c.text;
                continue;
            }
            ASSERT_GT(pass.color_count, i) << c.text;
            // One channel is enough, because the three colours of a case differ wherever the
            // choice between them matters.
            EXPECT_EQ(pass.colors[i][1], record.values[c.colors[i] + 1]) << c.text << " C" << i + 1;
        }
    }
}

// ---- the dome ----

TEST(SkyBuild, DefaultsMakeTheDomeAroundTheEye) {
    SkySettings settings;
    Sky dome;
    ASSERT_TRUE(dome.build(settings));
    // 600 vertices fit 30 rows of 20 columns. Each gap between rows takes 2 * 20 - 2 = 38
    // triangles, and 29 gaps make 1102.
    EXPECT_EQ(dome.vertex_count, 600);
    EXPECT_EQ(dome.triangle_count, 1102);
    ASSERT_NE(dome.stream(), nullptr);
    EXPECT_EQ(dome.stream()->vertex_count(), 600);

    // The first row lies on the horizon band at eye level; the last at the top.
    Vector3 p;
    dome.stream()->get_position(0, p);
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p.y, 0.0f, 1e-3f);
    // The dome is a cap cut from a sphere of radius 2000 whose centre lies 1800 below the eye, as
    // the top is at 200. The cut is at 1 - 200 / 2000 = 0.9 of the radius, so the lowest row is a
    // circle of about 871.8.
    EXPECT_NEAR(p.z, 2000.0f * std::cos(std::asin(0.9f)), 1e-2f);
    dome.stream()->get_position(599, p);
    EXPECT_NEAR(p.y, 200.0f, 1e-2f);
    // The top row has shrunk to a point: all of its height and no width.
    EXPECT_NEAR(std::hypot(p.x, p.z), 0.0f, 1e-2f);
    // A column a quarter round turns the row by a quarter of the circle.
    settings.w_segments = 5;
    // Five columns make four steps, so column 1 stands at 90 degrees. The row starts on +z and
    // turns towards -x. The same dome is rebuilt here, so build() must replace the earlier mesh.
    ASSERT_TRUE(dome.build(settings));
    dome.stream()->get_position(1, p);
    EXPECT_NEAR(p.x, -2000.0f * std::cos(std::asin(0.9f)), 1e-2f);
    EXPECT_NEAR(p.z, 0.0f, 1e-2f);
}

TEST(SkyBuild, TrianglesJoinNeighbouringRows) {
    // Vertices are numbered row * columns + column. Three rows of four give 2 * 3 quads of two
    // triangles each, or 36 indices, and the last quad starts at 1 * 4 + 2 = 6.
    const std::vector<uint32_t> indices = Sky::grid_indices(3, 4);
    ASSERT_EQ(indices.size(), static_cast<size_t>((2 * 4 - 2) * (3 - 1) * 3));
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6),
              (std::vector<uint32_t>{0, 1, 4, 4, 1, 5}));
    // The last quad: row 1, column 2.
    EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()),
              (std::vector<uint32_t>{6, 7, 10, 10, 7, 11}));
    for (uint32_t index : indices) EXPECT_LT(index, 12u);
}

TEST(SkyBuild, SettingsThatMakeNoDomeAreRefused) {
    // Each case breaks one demand: at least two rows and two columns, a limited vertex count (300
    // by 300 is 90000), a radius above zero, and a cap that is not higher than its sphere allows.
    struct Case {
        int32_t rows, columns;
        float radius, height;
    } const cases[] = {{1, 20, 2000, 200}, {30, 1, 2000, 200}, {0, 0, 2000, 200},  {300, 300, 2000, 200},
                       {30, 20, 0, 0},     {30, 20, 100, 300}, {-5, 20, 2000, 200}};
    for (const Case& c : cases) {
        LogCapture log;
        SkySettings settings;
        settings.h_segments = c.rows;
        settings.w_segments = c.columns;
        settings.radius = c.radius;
        settings.height = c.height;
        Sky dome;
        EXPECT_FALSE(dome.build(settings)) << c.rows << "x" << c.columns;
        // A refused build leaves no half-made mesh behind and logs one line.
        EXPECT_EQ(dome.vertex_count, 0);
        EXPECT_EQ(log.texts().size(), 1u);
    }
}

// ---- the developer import ----

class SkyImportTest : public TempFolderTest {
protected:
    LogCapture log;
    SkyDataManager skies;
};

TEST_F(SkyImportTest, ImportReadsTheSourceAndRefusesToSave) {
    EXPECT_FALSE(skies.compile(os_path("none.txt").c_str()));
    EXPECT_EQ(log.texts(), Texts{"Morph: Can't open file [" + os_path("none.txt") + "]"});

    write_file("hall.txt", "[day](clear) fogtime = 30");
    log.logger().clear();
    // The complaint about the comma proves that the text was parsed, with the sky named after the
    // file. compile() still returns false because the stream cannot be saved in this build; the
    // target would be the same path with ".sky".
    EXPECT_FALSE(skies.compile(os_path("hall.txt").c_str()));
    EXPECT_EQ(log.texts(), (Texts{"Sky [hall]: Expected 2 arg for [fogtime] (clear:day)",
                                  "Stream save not possible in release exe",
                                  "Fail to save imported morph data to file [" + os_path("hall.sky") + "]"}));

    write_file("empty.txt", "");
    log.logger().clear();
    EXPECT_FALSE(skies.compile(os_path("empty.txt").c_str()));
    // An empty source stops at the import, so no line about saving follows.
    EXPECT_EQ(log.texts(), Texts{"Fail to import sky data from file [" + os_path("empty.txt") + "]"});
    EXPECT_EQ(skies.read_resource(*std::make_unique<MemoryStream>(), "hall", 0), -1);
}

}  // namespace
