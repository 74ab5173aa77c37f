/*
 * Wraps std::recursive_mutex, so the thread that holds the lock can enter again and must leave
 * once for each entry.
 */
#include "platform/system/recursive_lock.h"

#include <mutex>

#include "platform/system/clock.h"

namespace platform {

struct RecursiveLock::Impl {
    std::recursive_mutex mutex;
};

RecursiveLock::RecursiveLock() : impl_(std::make_unique<Impl>()) {}
// Defined where Impl is complete, because unique_ptr needs that to delete it.
RecursiveLock::~RecursiveLock() = default;

bool RecursiveLock::try_enter() {
    return impl_->mutex.try_lock();
}

void RecursiveLock::enter() {
    impl_->mutex.lock();
}

void RecursiveLock::enter_polling(int sleep_ms) {
    while (!try_enter()) platform::sleep_ms(sleep_ms);
}

void RecursiveLock::leave() {
    impl_->mutex.unlock();
}

}  // namespace platform
