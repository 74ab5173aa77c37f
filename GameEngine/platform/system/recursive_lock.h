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

}  // namespace platform
