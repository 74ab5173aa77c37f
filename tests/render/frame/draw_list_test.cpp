/*
 * Checks how a draw list files posted entries into buckets by integer key, orders them inside a
 * bucket by sort value, and hands them to their contexts when it draws. The filing tests post
 * entries with a null link and read back keys and instance numbers. The walking tests attach
 * recording contexts to two links and compare the journal these write. The run tests use single
 * posting as the reference: posting a whole run at once must leave the same bucket behind.
 */
#include "core/render/frame/draw_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/frame/render_registry.h"
#include "support/log_capture.h"
#include "support/recording_context.h"

namespace {

using Texts = std::vector<std::string>;

// The instance number serves as the entry's label, so a test can tell afterwards where each post
// ended up. A null link is enough as long as the list is not drawn.
DrawEntry entry_of(RenderObjectLink* link, int32_t instance, float sort_value) {
    return DrawEntry{link, instance, 0, 0, sort_value, 0, 0};
}

// Copies the keys in stored order without sorting them, so a comparison also checks the order the
// list itself keeps.
std::vector<int32_t> keys_of(const DrawList& list) {
    std::vector<int32_t> keys;
    for (const DrawBucket& bucket : list.buckets()) keys.push_back(bucket.key);
    return keys;
}

std::vector<int32_t> instances_of(const DrawBucket& bucket) {
    std::vector<int32_t> instances;
    for (const DrawEntry& entry : bucket.entries) instances.push_back(entry.instance);
    return instances;
}

TEST(DrawList, BucketsKeepAscendingKeysOnePerKey) {
    DrawList list;
    // Each key doubles as the instance. Six posts with 5 and -2 repeated must give four buckets,
    // and bucket 5 then holds two entries.
    for (int32_t key : {5, -2, 9, 5, 0, -2}) ASSERT_TRUE(list.post(key, entry_of(nullptr, key, 0)));

    EXPECT_EQ(keys_of(list), (std::vector<int32_t>{-2, 0, 5, 9}));
    ASSERT_NE(list.find(5), nullptr);
    EXPECT_EQ(list.find(5)->entries.count(), 2);
    EXPECT_EQ(list.find(7), nullptr);
}

// For three equal values the result follows from where the search lands: entry 1 goes before 0,
// giving 1, 0; entry 2 then meets entry 0 and goes right before it, giving 1, 2, 0. Equal entries
// are therefore neither in posting order nor in its plain reverse.
TEST(DrawList, EntriesSortByValueAndNearlyEqualGoesFirst) {
    struct Case {
        const char* what;
        std::vector<float> posted;
        std::vector<int32_t> order;  // instance = posting order
    };
    const Case cases[] = {
        {"ascending whatever the posting order", {3.0f, 1.0f, 2.0f, 0.5f}, {3, 1, 2, 0}},
        {"closer than a ten-thousandth: later first", {2.0f, 2.00005f}, {1, 0}},
        {"equal: before the equal one the search meets", {1.0f, 1.0f, 1.0f}, {1, 2, 0}},
        {"a ten-thousandth apart keeps the order", {2.0f, 2.0002f, 1.9998f}, {2, 0, 1}},
        {"negative values", {-1.0f, 4.0f, -3.0f}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        DrawList list;
        for (int32_t i = 0; i < static_cast<int32_t>(c.posted.size()); ++i) {
            ASSERT_TRUE(list.post(1, entry_of(nullptr, i, c.posted[i])));
        }
        EXPECT_EQ(instances_of(*list.find(1)), c.order) << c.what;
    }
}

// Emptying drops the entries but keeps the buckets, so a key seen before finds its old bucket and
// the key list does not grow.
TEST(DrawList, EmptiedBucketsStayAndAreReusedByKey) {
    DrawList list;
    ASSERT_TRUE(list.post(4, entry_of(nullptr, 0, 1)));
    ASSERT_TRUE(list.post(8, entry_of(nullptr, 1, 1)));

    list.empty_buckets();
    EXPECT_EQ(keys_of(list), (std::vector<int32_t>{4, 8}));
    EXPECT_EQ(list.find(4)->entries.count(), 0);
    EXPECT_EQ(list.find(8)->entries.count(), 0);

    ASSERT_TRUE(list.post(8, entry_of(nullptr, 2, 1)));
    EXPECT_EQ(keys_of(list), (std::vector<int32_t>{4, 8}));
    EXPECT_EQ(instances_of(*list.find(8)), (std::vector<int32_t>{2}));
}

// After SetUp bucket 2 holds near 3, and bucket 7 holds near 1, far 2, far 0 at indices 0, 1 and
// 2. The journal and the registry are declared before the links, so they are destroyed after them.
class DrawListWalk : public ::testing::Test {
protected:
    void SetUp() override {
        near_ = RecordingContext::attach(near_link, "near", journal);
        far_ = RecordingContext::attach(far_link, "far", journal);
        ASSERT_TRUE(near_ && far_);
        // Key 2 first in the walk though posted last; within a key by sort value.
        ASSERT_TRUE(list.post(7, entry_of(&far_link, 0, 9)));
        ASSERT_TRUE(list.post(7, entry_of(&near_link, 1, 1)));
        ASSERT_TRUE(list.post(7, entry_of(&far_link, 2, 5)));
        ASSERT_TRUE(list.post(2, entry_of(&near_link, 3, 4)));
        // Leaves only what the walk writes for the tests to compare.
        journal.clear();
    }

    LogCapture log;
    Texts journal;
    RenderObjectRegistry registry;
    RenderObjectLink near_link{registry, "near"};
    RenderObjectLink far_link{registry, "far"};
    RecordingContext* near_ = nullptr;
    RecordingContext* far_ = nullptr;
    DrawList list;
};

TEST_F(DrawListWalk, ForwardWalksEachBucketFirstToLast) {
    list.draw(1);
    EXPECT_EQ(journal, (Texts{"draw near 3", "draw near 1", "draw far 2", "draw far 0"}));
}

// The step reverses the order inside a bucket only; the buckets themselves still go by ascending
// key, so key 2 stays first.
TEST_F(DrawListWalk, BackwardWalksEachBucketLastToFirst) {
    list.draw(-1);
    EXPECT_EQ(journal, (Texts{"draw near 3", "draw far 0", "draw far 2", "draw near 1"}));
}

TEST_F(DrawListWalk, EntryWithoutContextIsSkipped) {
    // The entries still point to the link, which lives on in the fixture; only its context is
    // gone, and the walk has to check for that at each entry.
    ASSERT_TRUE(far_link.release());
    journal.clear();

    list.draw(1);

    EXPECT_EQ(journal, (Texts{"draw near 3", "draw near 1"}));
}

TEST_F(DrawListWalk, ContextDrawsItsRunInOneCall) {
    // The far context takes its two consecutive entries at once.
    far_->next_index = [](int32_t index, int32_t step) { return index + 2 * step; };
    // At index 1 the far context answers 1 + 2 = 3, which is past the last index, so far 0 at
    // index 2 gets no call of its own.
    list.draw(1);
    EXPECT_EQ(journal, (Texts{"draw near 3", "draw near 1", "draw far 2"}));
}

TEST_F(DrawListWalk, IndexOutsideTheBucketEndsItsWalkOnly) {
    near_->next_index = [](int32_t, int32_t) { return 100; };
    list.draw(1);
    // Bucket 2 ends at once; bucket 7 ends after its near entry.
    EXPECT_EQ(journal, (Texts{"draw near 3", "draw near 1"}));
}

TEST_F(DrawListWalk, IndexThatDoesNotMoveOnEndsTheBucket) {
    // The backward walk starts bucket 7 at index 2 with far 0 and gets 2 back. Without a stop on
    // an unchanged index the walk would never end; stopping there leaves far 2 and near 1 undrawn.
    far_->next_index = [](int32_t index, int32_t) { return index; };
    list.draw(-1);
    EXPECT_EQ(journal, (Texts{"draw near 3", "draw far 0"}));
}

TEST(DrawListEmpty, DrawsNothing) {
    DrawList list;
    list.draw(1);
    list.draw(-1);
    EXPECT_TRUE(list.buckets().empty());
}

// A run posted at once must file exactly as its entries posted one by one:
// same places, same order among equals, whatever the bucket holds already.
void expect_run_files_as_single_posts(const std::vector<float>& before, const std::vector<float>& run,
                                      const std::string& what) {
    DrawList single;
    DrawList at_once;
    std::vector<DrawEntry> entries;
    for (int32_t i = 0; i < static_cast<int32_t>(before.size()); ++i) {
        ASSERT_TRUE(single.post(3, entry_of(nullptr, i, before[i])));
        ASSERT_TRUE(at_once.post(3, entry_of(nullptr, i, before[i])));
    }
    for (int32_t i = 0; i < static_cast<int32_t>(run.size()); ++i) {
        // Run entries count from 100, above every instance in the bucket beforehand (at most 23
        // entries), so a mismatch shows which group an entry came from.
        entries.push_back(entry_of(nullptr, 100 + i, run[i]));
        ASSERT_TRUE(single.post(3, entries.back()));
    }
    ASSERT_TRUE(at_once.post_run(3, entries.data(), static_cast<int32_t>(entries.size())));

    // The run must hold at least one entry, since the reference bucket is read without a null
    // check and would not exist if nothing had been posted.
    const DrawBucket* expected = single.find(3);
    const DrawBucket* got = at_once.find(3);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(instances_of(*got), instances_of(*expected)) << what;
    for (int32_t i = 0; i < got->entries.count(); ++i) {
        // Matching instances alone would not show that each entry kept its own sort value, which
        // matters when near values are mixed.
        EXPECT_EQ(got->entries[i].sort_value, expected->entries[i].sort_value) << what << " at " << i;
    }
}

TEST(DrawListRun, FilesAsOnePostAfterAnother) {
    struct Case {
        const char* what;
        std::vector<float> before;
        std::vector<float> run;
    };
    const std::vector<float> seven(7, 2.0f);
    const Case cases[] = {
        {"into an empty bucket", {}, seven},
        {"a single entry", {1.0f, 3.0f}, {2.0f}},
        {"between others", {1.0f, 3.0f, 0.5f, 4.0f, 2.5f}, seven},
        {"before all and after all", {5.0f, 6.0f, 7.0f}, std::vector<float>(5, 9.0f)},
        {"before all", {5.0f, 6.0f, 7.0f}, std::vector<float>(6, 1.0f)},
        {"among equal ones", {1.0f, 2.0f, 2.00005f, 2.0f, 3.0f}, std::vector<float>(9, 2.00002f)},
        {"among a chain of near ones",
         {2.0f, 2.00008f, 2.00016f, 2.00024f, 1.99992f, 2.00032f},
         std::vector<float>(11, 2.00012f)},
        {"sort values that differ are posted singly", {1.0f, 3.0f}, {2.0f, 2.5f, 2.0f, 0.5f}},
    };
    for (const Case& c : cases) expect_run_files_as_single_posts(c.before, c.run, c.what);

    // Buckets grown from near values in every order, where a later entry of the
    // run may land away from the earlier ones.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        // Unsigned arithmetic wraps by definition here. The shift drops the low bits, which repeat
        // with short periods in such a generator. The range must not be zero.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int32_t round = 0; round < 300; ++round) {
        std::vector<float> before(next(24));
        // Values lie 0.00004 apart, so two steps (0.00008) count as near and three (0.00012) do
        // not. Nearness then does not carry over: steps 0 and 2 are near, 2 and 4 are near, 0 and
        // 4 are not, and the place found depends on which entries the search meets.
        for (float& value : before) value = 1.0f + 0.00004f * static_cast<float>(next(8));
        const std::vector<float> run(1 + next(12), 1.0f + 0.00004f * static_cast<float>(next(8)));
        expect_run_files_as_single_posts(before, run, "round " + std::to_string(round));
    }
}

TEST(DrawListRun, RunsOfSeveralFramesKeepTheirRoomAndBuckets) {
    DrawList list;
    const std::vector<DrawEntry> run(50, entry_of(nullptr, 1, 4.0f));
    ASSERT_TRUE(list.post_run(6, run.data(), 50));
    const int32_t capacity = list.find(6)->entries.capacity();
    // 64 is the smallest power of two that holds the 50 entries.
    EXPECT_EQ(capacity, 64);

    list.empty_buckets();
    ASSERT_TRUE(list.post_run(6, run.data(), 50));
    EXPECT_EQ(list.find(6)->entries.count(), 50);
    // An unchanged capacity shows that emptying kept the room, so a second frame of the same size
    // does not have to grow the bucket again.
    EXPECT_EQ(list.find(6)->entries.capacity(), capacity);
    EXPECT_EQ(keys_of(list), (std::vector<int32_t>{6}));
}

}  // namespace
