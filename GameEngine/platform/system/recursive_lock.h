#pragma once

#include <memory>

namespace platform {

// A critical section: recursive, entered either at once or by polling.
class RecursiveLock {
public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    bool try_enter();
    void enter();
    // Tries to enter, sleeping the given milliseconds between attempts.
    void enter_polling(int sleep_ms);
    void leave();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds a lock for a scope: entered at once, or by polling every poll_ms
// milliseconds when that is above 0.
class RecursiveLockScope {
public:
    explicit RecursiveLockScope(RecursiveLock& lock, int poll_ms = 0) : lock_(lock) {
        if (poll_ms > 0)
            lock_.enter_polling(poll_ms);
        else
            lock_.enter();
    }
    ~RecursiveLockScope() { lock_.leave(); }
    RecursiveLockScope(const RecursiveLockScope&) = delete;
    RecursiveLockScope& operator=(const RecursiveLockScope&) = delete;

private:
    RecursiveLock& lock_;
};

}  // namespace platform
