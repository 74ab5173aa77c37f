/*
 * Exercises a registry of render contexts through the calls of a frame: updating the contexts,
 * drawing the lists they fill, broadcasting a target pass and locking. The fixture attaches three
 * recording contexts, each through its own link, and they write what happens to them into one
 * shared journal, so comparing the whole journal proves order as well as content. Posts reach the
 * lists during update_contexts, which is why the drawing tests update first and then clear the
 * journal.
 */
#include "core/render/frame/render_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/sound_lock.h"
#include "support/log_capture.h"
#include "support/recording_context.h"

namespace {

using Texts = std::vector<std::string>;

Matrix4x3 pose_at(float x) {
    Matrix4x3 pose{};
    pose.position = Vector3{x, 0, 0};
    return pose;
}

class RenderObjectRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        first = RecordingContext::attach(first_link, "first", journal);
        second = RecordingContext::attach(second_link, "second", journal);
        third = RecordingContext::attach(third_link, "third", journal);
        ASSERT_TRUE(first && second && third);
    }

    // Members are destroyed from the bottom up, so the links go before the registry they refer to,
    // and the journal outlives contexts that write to it when deleted.
    LogCapture log;
    Texts journal;
    RenderObjectRegistry registry;
    RenderObjectLink first_link{registry, "first"};
    RenderObjectLink second_link{registry, "second"};
    RenderObjectLink third_link{registry, "third"};
    RecordingContext* first = nullptr;
    RecordingContext* second = nullptr;
    RecordingContext* third = nullptr;
};

TEST_F(RenderObjectRegistryTest, UpdatesEveryContextInChainOrderActiveOrNot) {
    second->active = false;
    const Matrix4x3 pose = pose_at(3);

    registry.update_contexts(&pose);

    // The contexts were attached as first, second, third, yet third comes before second: this
    // order fits a newcomer being chained right behind the head.
    EXPECT_EQ(journal, (Texts{"update first", "update third", "update second"}));
    EXPECT_TRUE(first_link.active());
    EXPECT_FALSE(second_link.active());
    EXPECT_EQ(second->seen_pose.position.x, 3);
}

TEST_F(RenderObjectRegistryTest, CameraPoseKeptWhenFrozenOrMissing) {
    const Matrix4x3 start = pose_at(1);
    const Matrix4x3 moved = pose_at(2);
    registry.update_contexts(&start);

    // A null pose still runs the update but leaves the last camera pose in force, so 1 remains. A
    // frozen camera ignores even a valid new pose until it is thawed.
    registry.update_contexts(nullptr);
    EXPECT_EQ(first->seen_pose.position.x, 1);

    registry.set_camera_frozen(true);
    registry.update_contexts(&moved);
    EXPECT_EQ(first->seen_pose.position.x, 1);

    registry.set_camera_frozen(false);
    registry.update_contexts(&moved);
    EXPECT_EQ(first->seen_pose.position.x, 2);
}

TEST_F(RenderObjectRegistryTest, FrameDrawsListOneAscendingThenListZeroDescending) {
    // A post holds the list, the bucket key and the sort value; the number in the journal is the
    // post's place in this vector. List 1 draws values 1, 2, 3, giving second, third, first, and
    // list 0 draws 3, 2, 1, giving first, third, second.
    first->posts = {{1, 0, 3.0f}, {0, 0, 3.0f}};
    second->posts = {{1, 0, 1.0f}, {0, 0, 1.0f}};
    third->posts = {{1, 0, 2.0f}, {0, 0, 2.0f}};
    registry.update_contexts(nullptr);
    journal.clear();

    registry.draw_lists(1, false);
    registry.draw_lists(0, false);

    EXPECT_EQ(journal, (Texts{"draw second 0", "draw third 0", "draw first 0", "draw first 1", "draw third 1",
                              "draw second 1"}));
}

TEST_F(RenderObjectRegistryTest, UpdateEmptiesTheListsFirst) {
    first->posts = {{1, 4, 1.0f}};
    registry.update_contexts(nullptr);
    first->posts.clear();

    registry.update_contexts(nullptr);

    // The bucket for key 4 outlives the second update and merely loses its entries; dropping
    // buckets takes free_lists.
    ASSERT_NE(registry.list(1).find(4), nullptr);
    EXPECT_EQ(registry.list(1).find(4)->entries.count(), 0);
}

TEST_F(RenderObjectRegistryTest, AllContextsDrawsActiveOnesWholeOnListOneOnly) {
    third->active = false;
    registry.update_contexts(nullptr);
    journal.clear();

    registry.draw_lists(0, true);
    EXPECT_TRUE(journal.empty());

    registry.draw_all_locked();
    EXPECT_EQ(journal, (Texts{"draw all first", "draw all second"}));
}

TEST_F(RenderObjectRegistryTest, ContextDeletedByIsActiveIsReportedAndNotUpdated) {
    // The context is deleted while it is being asked whether it is active, so the walk must not
    // touch it afterwards: the journal shows its deletion and no update.
    second->on_is_active = [this] { second_link.release(); };

    registry.update_contexts(nullptr);

    EXPECT_EQ(journal, (Texts{"update first", "update third", "delete second"}));
    EXPECT_TRUE(log.contains("Objects context [second] deleted inside render pass"));
}

TEST_F(RenderObjectRegistryTest, CreatingContextDuringLockedFrameIsRefused) {
    RenderObjectLink late(registry, "late");
    // Starts as true so that false at the end proves the callback ran and was refused.
    bool created = true;
    first->on_update = [&] { created = RecordingContext::attach(late, "late", journal) != nullptr; };

    {
        RenderRegistryLock frame(registry);
        registry.update_contexts(nullptr);
    }

    EXPECT_FALSE(created);
    EXPECT_EQ(late.context(), nullptr);
    EXPECT_TRUE(log.contains("Can't create render object [late]: Render context locked"));
    // Once the frame let go, creation works again.
    EXPECT_FALSE(registry.locked());
    EXPECT_NE(RecordingContext::attach(late, "late", journal), nullptr);
}

TEST_F(RenderObjectRegistryTest, FrameLockIsLetGoOnEveryWayOut) {
    auto failing_frame = [this] {
        RenderRegistryLock frame(registry);
        registry.update_contexts(nullptr);
        return false;  // a begin_frame that failed
    };
    EXPECT_FALSE(failing_frame());
    EXPECT_FALSE(registry.locked());
}

TEST_F(RenderObjectRegistryTest, PassesHoldTheSoundLock) {
    SoundLock sound;
    ScopedInstance<SoundLock> installed_sound(&sound);
    std::vector<bool> other_thread_got_in;
    auto probe = [&] {
        // The probe needs a second thread, because a lock that its owner may enter again would let
        // the probing thread in. Joining at once makes the result complete before the pass goes
        // on. One false comes from the update, the other from the draw.
        std::thread other([&] {
            const bool entered = sound.lock().try_enter();
            if (entered) sound.lock().leave();
            other_thread_got_in.push_back(entered);
        });
        other.join();
    };
    first->on_update = probe;
    first->posts = {{1, 0, 0}};
    first->next_index = [&](int32_t index, int32_t step) {
        probe();
        return index + step;
    };

    registry.update_contexts(nullptr);
    registry.draw_lists(1, false);

    EXPECT_EQ(other_thread_got_in, (std::vector<bool>{false, false}));
}

TEST_F(RenderObjectRegistryTest, TargetPassReachesEveryContext) {
    registry.broadcast_target_pass(1, 2, 3);
    EXPECT_EQ(journal, (Texts{"target first 6.000000", "target third 6.000000", "target second 6.000000"}));
}

TEST_F(RenderObjectRegistryTest, PostToMissingListIsRefused) {
    const DrawEntry entry{&first_link, 0, 0, 0, 0, 0, 0};
    // Lists 0 and 1 exist, so 2 and -1 lie just outside on either side. A refused post must not
    // leave a bucket behind in a valid list.
    EXPECT_FALSE(registry.post(2, 0, entry));
    EXPECT_FALSE(registry.post(-1, 0, entry));
    EXPECT_TRUE(registry.list(0).buckets().empty());
    EXPECT_TRUE(registry.list(1).buckets().empty());
}

TEST_F(RenderObjectRegistryTest, FreeListsDropsBuckets) {
    first->posts = {{0, 1, 0}, {1, 2, 0}};
    registry.update_contexts(nullptr);

    registry.free_lists();

    EXPECT_TRUE(registry.list(0).buckets().empty());
    EXPECT_TRUE(registry.list(1).buckets().empty());
}

}  // namespace
