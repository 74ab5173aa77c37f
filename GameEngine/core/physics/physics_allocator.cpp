/*
 * Gives the physics SDK its memory and its error output. Blocks come from the C heap with a small
 * header in front that holds a mark and the payload size, which lets realloc and free recognise a
 * block and keep the byte counts right. One lock covers the heap calls and the counters, and the
 * destructor logs the totals. The error reporter turns SDK codes into log lines and asks the user
 * how to go on after a failed assertion.
 */
#include "core/physics/physics_allocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/foundation/logger.h"
#include "platform/physics/physics_sdk.h"
#include "platform/window/message_box.h"

namespace {

// Sits directly before the memory the SDK sees; size counts the payload without these 8 bytes.
struct BlockHeader {
    uint32_t mark;
    uint32_t size;
};
// The pointer arithmetic uses the constant while the fields use the struct, so a difference would
// let header and payload overlap.
static_assert(sizeof(BlockHeader) == PhysicsUserAllocator::kHeaderSize, "the header is two words");

// Valid only for a pointer that payload_of produced; for another pointer the words in front are
// whatever lies there.
BlockHeader* header_of(void* memory) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(memory) - PhysicsUserAllocator::kHeaderSize);
}

void* payload_of(BlockHeader* header) {
    return reinterpret_cast<char*>(header) + PhysicsUserAllocator::kHeaderSize;
}

}  // namespace

// Leaks are reported, not freed. The high water mark is divided as an integer, so 2047 bytes show
// as 1 Kb.
PhysicsUserAllocator::~PhysicsUserAllocator() {
    if (current_ != 0)
        log_system_error("PhysX Allocator:Memory leak detected: %d bytes non released\n", current_);
    if (live_blocks_ != 0) log_system_error("PhysX Allocator:Remaining allocs: %d\n", live_blocks_);
    log_system("PhysX Allocator:Nb alloc: %d\n", allocations_);
    log_system("PhysX Allocator:Nb realloc: %d\n", reallocations_);
    log_system("PhysX Allocator:High water mark: %d Kb\n", high_water_ / 1024);
}

// Takes no lock of its own: callers must hold lock_. A negative amount lowers the total and leaves
// the peak alone.
void PhysicsUserAllocator::add_bytes(int64_t bytes) {
    current_ = static_cast<int32_t>(current_ + bytes);
    if (current_ > high_water_) high_water_ = current_;
}

void* PhysicsUserAllocator::malloc(size_t size, int32_t /*type*/) {
    if (size == 0) {
        log_system_error("PhysX Allocator:Warning: trying to allocate 0 bytes\n");
        return nullptr;
    }
    // The header keeps the size in 32 bits, and adding the header must not wrap where size_t is
    // that narrow. The largest size accepted is 4294967287.
    if (size > UINT32_MAX - kHeaderSize) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    auto* header = static_cast<BlockHeader*>(std::malloc(size + kHeaderSize));
    if (!header) return nullptr;
    ++allocations_;
    ++live_blocks_;
    header->mark = kBlockMark;
    header->size = static_cast<uint32_t>(size);
    add_bytes(static_cast<int64_t>(size));
    return payload_of(header);
}

// The form without a type serves no memory; callers must use the one above.
void* PhysicsUserAllocator::malloc(size_t /*size*/) {
    log_system_error("PhysX Allocator:Obsolete code called!\n");
    return nullptr;
}

void* PhysicsUserAllocator::malloc_debug(size_t size, const char* /*file*/, int /*line*/,
                                         const char* /*class_name*/, int32_t type) {
    return malloc(size, type);
}

void* PhysicsUserAllocator::malloc_debug(size_t /*size*/, const char* /*file*/, int /*line*/) {
    log_system_error("PhysX Allocator:Obsolete code called!\n");
    return nullptr;
}

// Unlike the C function, a null pointer is refused rather than treated as a new allocation.
void* PhysicsUserAllocator::realloc(void* memory, size_t size) {
    if (!memory) {
        log_system_error("PhysX Allocator:Warning: trying to realloc null pointer\n");
        return nullptr;
    }
    // Only a warning: the block shrinks to its bare header, stays live and must still be freed.
    if (size == 0) log_system_error("PhysX Allocator:Warning: trying to realloc 0 bytes\n");
    if (size > UINT32_MAX - kHeaderSize) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    BlockHeader* header = header_of(memory);
    if (header->mark != kBlockMark) {
        // Not ours: resizing it would hand a foreign address to the system.
        log_system_error("PhysX Allocator:Error: realloc unknown memory!!\n");
        return nullptr;
    }
    // Read before the resize, after which the old header may no longer exist.
    const uint32_t old_size = header->size;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, size + kHeaderSize));
    // The old block is still valid and owned by the caller, and no counter has changed.
    if (!moved) return nullptr;
    // Only the difference is booked: growing from 100 to 160 bytes adds 60. The number of live
    // blocks stays the same.
    add_bytes(static_cast<int64_t>(size) - static_cast<int64_t>(old_size));
    ++reallocations_;
    moved->mark = kBlockMark;
    moved->size = static_cast<uint32_t>(size);
    return payload_of(moved);
}

void PhysicsUserAllocator::free(void* memory) {
    if (!memory) {
        log_system_error("PhysX Allocator:Warning: trying to free null pointer\n");
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    BlockHeader* header = header_of(memory);
    if (header->mark != kBlockMark) {
        log_system_error("PhysX Allocator:Error: free unknown memory!!\n");
        return;
    }
    // The size comes from the header, so it has to be read before the block goes back to the heap.
    const uint32_t size = header->size;
    add_bytes(-static_cast<int64_t>(size));
    if (current_ < 0) log_system_error("PhysX Allocator:Oops (%d)\n", static_cast<int32_t>(size));
    --live_blocks_;
    header->mark = kBlockMark;
    header->size = 0;
    std::free(header);
}

const char* PhysicsErrorReporter::error_kind(int32_t code) {
    switch (code) {
        case 1:
            return "invalid parameter";
        case 2:
            return "invalid operation";
        case 3:
            return "out of memory";
        case 205:
            return "info";
        case 206:
            return "warning";
        default:
            return "unknown PhysX SDK error";
    }
}

void PhysicsErrorReporter::report_error(platform::phys::ErrorCode code, const char* message,
                                        const char* /*file*/, int /*line*/) {
    char line[4096];
    std::snprintf(line, sizeof(line), "PhysX SDK: [%s]: [%s]\n", error_kind(code), message ? message : "");
    // Only code 206 is logged as a warning; the rest, including the info code 205, go out as
    // errors. Text too long for the buffer is cut, and passing it through %s keeps percent signs
    // in it from being read as formats.
    if (code == 206) {
        log_warning("%s", line);
    } else {
        log_error("%s", line);
    }
}

platform::phys::AssertResponse PhysicsErrorReporter::report_assert_violation(const char* message,
                                                                             const char* file, int line) {
    const char* text = message ? message : "";
    log_error("access violation : [%s] ([%s] line %i)", text, file ? file : "", line);
    // The user's answer becomes the SDK's response: retry continues, ignore ignores, and any other
    // answer breaks into the debugger.
    switch (platform::ask_abort_retry_ignore("AssertViolation, see console for details.", text)) {
        case platform::BoxAnswer::Retry:
            return platform::phys::NX_AR_CONTINUE;
        case platform::BoxAnswer::Ignore:
            return platform::phys::NX_AR_IGNORE;
        default:
            return platform::phys::NX_AR_BREAKPOINT;
    }
}
