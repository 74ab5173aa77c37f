/*
 * Checks how tracker maps are read from a byte stream, searched by name and handed out to models.
 * The stream tests build their input with amap_bytes, read it through AnimationMapData::read and
 * look at the records, the returned byte count or the logged error. The repository tests put whole
 * maps into a resource build, so build() has to run before a model's map is asked for. From then
 * on a loaded map, or a failed one, is kept and returned again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/animation/animation_map_data.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "support/amap_writer.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace tracker_map_test {

namespace {

using Texts = std::vector<std::string>;

// Writing leaves the position behind the last byte, so it goes back to 0; a reader would otherwise
// start at the end and find nothing.
void fill(MemoryStream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
}

// Weights that are not listed keep the initial values of AmapBone. The list must not be longer
// than the weights array, as the loop does not check.
AmapBone bone(const std::string& name, std::vector<float> weights) {
    AmapBone made;
    made.name = name;
    for (size_t i = 0; i < weights.size(); ++i) made.weights[i] = weights[i];
    return made;
}

// ---- the stream ----

TEST(AnimationMapData, ReadsEveryRecordAsStoredAndWritesTheSameBytes) {
    // The bones are listed out of order here, and the records are expected in sorted order. Since
    // writing them gives back the same bytes, both directions have to agree on one record order.
    const std::string bytes =
        amap_bytes({bone("bip01 head", {1, 0, 0, 0, 0.5f}), bone("JAW", {0, 0, 0, 1, 0}),
                    bone("bip01 pelvis", {1, 0.25f, 0, 0, 0})});
    MemoryStream stream;
    fill(stream, bytes);

    std::unique_ptr<TrackerMap> map;
    EXPECT_EQ(AnimationMapData::read("hero", stream, map), static_cast<int32_t>(bytes.size()));

    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->records.count(), 3);
    // Upper case sorts first, byte by byte.
    EXPECT_STREQ(map->records[0].name.c_str(), "JAW");
    EXPECT_STREQ(map->records[1].name.c_str(), "bip01 head");
    EXPECT_STREQ(map->records[2].name.c_str(), "bip01 pelvis");
    EXPECT_EQ(map->records[0].weights[3], 1.0f);
    EXPECT_EQ(map->records[1].weights[4], 0.5f);
    EXPECT_EQ(map->records[2].weights[1], 0.25f);

    MemoryStream written;
    EXPECT_EQ(write_tracker_records(map->records, written), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(stream_text(written), bytes);
}

TEST(AnimationMapData, AnEmptyMapReadsAsNoRecords) {
    MemoryStream stream;
    fill(stream, amap_bytes({}));
    std::unique_ptr<TrackerMap> map;

    // Four bytes are the record count alone, so a map without records is valid and still yields a
    // map object instead of null.
    EXPECT_EQ(AnimationMapData::read("empty", stream, map), 4);

    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->records.empty());
}

TEST(AnimationMapData, DamagedStreamsAreRefusedBeforeTheirCountsAreUsed) {
    const std::string two = amap_bytes({bone("bip01 head", {1}), bone("eyel", {1})});
    std::string negative = two;
    // Four 0xFF bytes over the count at the start of the stream make it -1 when read as a signed
    // number.
    negative.replace(0, 4, std::string(4, '\xFF'));
    std::string too_many = two;
    // The count's low byte comes first, so this claims three records while the bytes hold two.
    too_many[0] = 3;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case has to fail by itself. The huge count is the largest positive 32-bit value, so
    // multiplying it by a record size in 32 bits would overflow; the count has to be checked
    // against the bytes that are left before it is used.
    const Case cases[] = {
        {"no count", ""},
        {"a negative count", negative},
        {"more records than bytes", too_many},
        {"a huge count", ByteWriter().u32(0x7FFFFFFF).str()},
        {"the last record cut short", two.substr(0, two.size() - 2)},
        {"a name of 128 characters", amap_bytes({bone(std::string(128, 'n'), {1})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        MemoryStream stream;
        fill(stream, c.bytes);
        // The pointer starts out set, so finding it null afterwards shows that a failed read drops
        // the earlier map.
        std::unique_ptr<TrackerMap> map = std::make_unique<TrackerMap>();

        EXPECT_LT(AnimationMapData::read("hero", stream, map), 0);

        EXPECT_EQ(map, nullptr);
        EXPECT_EQ(log.texts_with(kSeveritySystemError), Texts{"Failed read animation map [hero] data"});
    }
}

TEST(AnimationMapData, LookupsMatchTheExactName) {
    MemoryStream stream;
    fill(stream, amap_bytes({bone("bip01 head", {1}), bone("bip01 spine", {1}), bone("eyel", {1}),
                             bone("eyer", {1}), bone("JAW", {1})}));
    std::unique_ptr<TrackerMap> map;
    ASSERT_GE(AnimationMapData::read("hero", stream, map), 0);
    struct Case {
        const char* name;
        const char* found;
    };
    // Names differing only in case and beginnings of names must not match: "bip01" is not found
    // although two records start with it. A null name is answered with null.
    const Case cases[] = {
        {"bip01 head", "bip01 head"}, {"eyer", "eyer"}, {"JAW", "JAW"},     {"bip01 spine", "bip01 spine"},
        {"Bip01 Head", nullptr},      {"jaw", nullptr}, {"bip01", nullptr}, {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const TrackerMapRecord* record = find_tracker_record(map->records, c.name);
        if (c.found) {
            ASSERT_NE(record, nullptr) << c.name;
            EXPECT_STREQ(record->name.c_str(), c.found);
        } else {
            EXPECT_EQ(record, nullptr) << (c.name ? c.name : "null");
        }
    }
}

// ---- the repository ----

class TrackerMapRepositoryTest : public ResourceContentTest {
protected:
    // The log comes first, so it is already capturing while the core is built and still is when
    // the core is destroyed. The core in turn has to exist before it is installed and before maps
    // can refer to it.
    LogCapture log;
    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core_{&core};
    AnimationTrackerMapManager& maps = core.tracker_maps();
};

TEST_F(TrackerMapRepositoryTest, AModelTakesTheMapOfItsResourceElseTheDefaultOne) {
    add(".amap", "hero", amap_bytes({bone("bip01 head", {1, 0, 0, 0, 1})}));
    add(".amap", "default", amap_bytes({bone("bip01 head", {1}), bone("eyel", {1})}));
    ASSERT_TRUE(build());

    AnimationMapData* hero = maps.map_for_model("hero");
    // No map is named "crate", so the default one is used. A model without a name gets the very
    // same object, and no entry is made for "crate", which is why the count stays at 2.
    AnimationMapData* crate = maps.map_for_model("crate");
    AnimationMapData* unnamed = maps.map_for_model(nullptr);

    ASSERT_NE(hero, nullptr);
    EXPECT_STREQ(hero->name(), "hero");
    ASSERT_NE(hero->map(), nullptr);
    EXPECT_EQ(hero->map()->records.count(), 1);
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->name(), "default");
    ASSERT_NE(crate->map(), nullptr);
    EXPECT_EQ(crate->map()->records.count(), 2);
    EXPECT_EQ(unnamed, crate);
    EXPECT_EQ(maps.count(), 2);
    // A second model of the resource finds the loaded map without a second load.
    EXPECT_EQ(maps.map_for_model("hero"), hero);
    EXPECT_TRUE(log.texts_with(kSeveritySystemError).empty());
}

TEST_F(TrackerMapRepositoryTest, ADamagedMapLeavesTheModelWithoutDataOnce) {
    // The cut leaves the record count whole but the only record short, so the failure comes while
    // reading the record.
    add(".amap", "hero", amap_bytes({bone("bip01 head", {1})}).substr(0, 60));
    ASSERT_TRUE(build());

    AnimationMapData* hero = maps.map_for_model("hero");

    // The entry itself exists and only its map is null, so callers have to check both.
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->map(), nullptr);
    EXPECT_EQ(log.texts_with(kSeveritySystemError),
              (Texts{"Failed read animation map [hero] data", "Fail read anim map data [hero] header"}));
    LogCapture again;
    // The failed entry is found again and not read a second time, so the log stays silent.
    EXPECT_EQ(maps.map_for_model("hero"), hero);
    EXPECT_TRUE(again.texts().empty());
}

TEST(AnimationTrackerMapManager, TablesAreNotCompiledByTheGame) {
    LogCapture log;
    AnimationTrackerMapManager maps;

    // A refused compile returns false and logs two lines, the reason first and then the table it
    // was asked for.
    EXPECT_FALSE(maps.compile("tables/hero.xls"));

    EXPECT_EQ(log.texts(), (Texts{"Animation map compiler not work in game mode",
                                  "Can't compile animation map file [tables/hero.xls]"}));
    EXPECT_STREQ(maps.title(), "Game animation bones map DB");
    EXPECT_STREQ(maps.compiled_extension(), ".amap");
    EXPECT_TRUE(maps.initialize());
}

}  // namespace

}  // namespace tracker_map_test
