/*
 * Checks that a LoadScope puts the object table and log of a LoadContext in place of the running
 * game's, and that both come back when the scope ends, normally or by an exception. The fixture
 * installs one set of objects and keeps a second table and log aside, which trial() packs into a
 * context. The tests open a scope on that context or on LoadContext::installed() and look at the
 * installed instances, the world clock's step and the sound lock.
 */
#include "core/foundation/load_context.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/time_system.h"

namespace {

// The running game's table, log, clocks and sound lock, installed.
class LoadScopeTest : public testing::Test {
protected:
    LoadContext trial() {
        LoadContext context;
        context.objects = &trial_objects;
        context.log = &trial_log;
        context.keep_world_step = true;
        return context;
    }
    // Asked from another thread, as the streaming thread asks.
    bool sound_lock_free_for_others() {
        bool free = false;
        // The try runs on a thread of its own, because a lock that lets its owner in again would
        // look free from the test's thread. join() comes before the return, so free is read after
        // the thread has ended.
        std::thread([&] {
            if (sound.lock().try_enter()) {
                free = true;
                sound.lock().leave();
            }
        }).join();
        return free;
    }

    ObjectRepository running_objects;
    Logger running_log;
    TimeSystem clocks;
    SoundLock sound;
    // Declared after the objects they point to, so these are destroyed first.
    ScopedInstance<ObjectRepository> installed_objects{&running_objects};
    ScopedInstance<Logger> installed_log{&running_log};
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ScopedInstance<SoundLock> installed_sound{&sound};

    ObjectRepository trial_objects;
    Logger trial_log;
};

TEST_F(LoadScopeTest, TrialReadFillsAndLogsAsideAndTheRunningGameComesBack) {
    for (const bool thrown : {false, true}) {
        SCOPED_TRACE(thrown ? "left by an exception" : "left at its end");
        // The trial log lives through both passes, so the count is taken anew: the second pass
        // goes from 1 to 2.
        const int32_t trial_lines = trial_log.entry_count();
        try {
            LoadScope scope(trial());
            EXPECT_EQ(ObjectRepository::instance(), &trial_objects);
            EXPECT_EQ(Logger::instance(), &trial_log);
            log_error("Can't load object: the trial's own line");
            if (thrown) throw std::runtime_error("a reader threw");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(ObjectRepository::instance(), &running_objects);
        EXPECT_EQ(Logger::instance(), &running_log);
        EXPECT_EQ(trial_log.entry_count(), trial_lines + 1);
        EXPECT_EQ(running_log.entry_count(), 0);
    }
}

TEST_F(LoadScopeTest, OnlyATrialReadKeepsTheWorldClockStep) {
    struct Case {
        const char* name;
        LoadContext context;
        double step_after;
    };
    const Case cases[] = {
        {"trial read", trial(), 0.04},
        {"read into the running game", LoadContext::installed(), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trial case goes 0.04, 0.0 and back to 0.04; the other goes 0.04, 0.0 and stays
        // there.
        clocks.world_clock.delta = 0.04;
        {
            LoadScope scope(c.context);
            // What each resource a read takes does to the clock.
            clocks.reset_world_clock();
            EXPECT_EQ(clocks.world_clock.delta, 0.0);
        }
        EXPECT_EQ(clocks.world_clock.delta, c.step_after);
    }
}

TEST_F(LoadScopeTest, SoundLockIsHeldOnlyWhileAnotherLogIsIn) {
    {
        LoadScope scope(trial());
        EXPECT_FALSE(sound_lock_free_for_others());
    }
    EXPECT_TRUE(sound_lock_free_for_others());
    {
        LoadScope scope(LoadContext::installed());
        EXPECT_TRUE(sound_lock_free_for_others());
    }
}

}  // namespace
