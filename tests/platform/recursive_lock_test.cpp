/*
 * Tests that the thread holding a lock can enter it again, that other threads are kept out until
 * it is released, and that polling gets in afterwards.
 */
#include "platform/system/recursive_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PlatformRecursiveLock, OwnerReentersOthersWait) {
    platform::RecursiveLock lock;
    lock.enter();
    EXPECT_TRUE(lock.try_enter());  // recursive

    bool other_got_it = true;
    std::thread([&] { other_got_it = lock.try_enter(); }).join();
    EXPECT_FALSE(other_got_it);

    // Two enters need two leaves before another thread gets in.
    lock.leave();
    lock.leave();
    std::thread([&] {
        other_got_it = lock.try_enter();
        if (other_got_it) lock.leave();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(PlatformRecursiveLock, PollingEntersOnceReleased) {
    platform::RecursiveLock lock;
    std::atomic<bool> entered{false};
    lock.enter();
    std::thread waiter([&] {
        lock.enter_polling(1);
        entered = true;
        lock.leave();
    });
    // Holds whether or not the waiter has started, as this thread still owns the lock.
    EXPECT_FALSE(entered);
    lock.leave();
    waiter.join();
    EXPECT_TRUE(entered);
}
