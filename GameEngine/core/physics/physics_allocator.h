#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/physics/physics_sdk.h"

// The memory of the physics SDK. Every block carries an 8-byte header (the
// mark, then the size asked for) in front of the address the SDK gets, so that
// a free without a size still knows what it returns. The SDK may call from its
// own thread: one lock guards the counters and every system call.
class PhysicsUserAllocator : public platform::phys::Allocator {
public:
    static constexpr uint32_t kBlockMark = 0xdeadbabe;
    static constexpr size_t kHeaderSize = 8;

    PhysicsUserAllocator() = default;
    // The leak report: leak lines only when something is left, then always the
    // three statistics lines.
    ~PhysicsUserAllocator() override;
    PhysicsUserAllocator(const PhysicsUserAllocator&) = delete;
    PhysicsUserAllocator& operator=(const PhysicsUserAllocator&) = delete;

    // The type is ignored. Size 0 and a failing system give null.
    void* malloc(size_t size, int32_t type) override;
    // The forms without a type are obsolete: logged, null.
    void* malloc(size_t size) override;
    void* malloc_debug(size_t size, const char* file, int line, const char* class_name,
                       int32_t type) override;
    void* malloc_debug(size_t size, const char* file, int line) override;
    // A block without the mark is logged and left alone (null back).
    void* realloc(void* memory, size_t size) override;
    // A block without the mark is logged and left alone.
    void free(void* memory) override;
    void check_debug() override {}

    int32_t current_bytes() const { return current_; }
    int32_t high_water_mark() const { return high_water_; }
    int32_t allocation_count() const { return allocations_; }
    int32_t live_blocks() const { return live_blocks_; }
    int32_t reallocation_count() const { return reallocations_; }

private:
    void add_bytes(int64_t bytes);

    int32_t current_ = 0;
    int32_t high_water_ = 0;
    int32_t allocations_ = 0;
    int32_t live_blocks_ = 0;
    int32_t reallocations_ = 0;
    mutable std::mutex lock_;
};

// What the SDK reports: errors and warnings as log lines, assertion failures
// as a question to the user.
class PhysicsErrorReporter : public platform::phys::OutputStream {
public:
    // Code 206 is a warning, every other code an error.
    void report_error(platform::phys::ErrorCode code, const char* message, const char* file,
                      int line) override;
    // Logs the failure and asks with Abort, Retry and Ignore: Retry continues,
    // Ignore ignores, anything else breaks.
    platform::phys::AssertResponse report_assert_violation(const char* message, const char* file,
                                                           int line) override;
    void print(const char* /*message*/) override {}

    // The kind text of an error code.
    static const char* error_kind(int32_t code);
};
