/*
 * Stands in for what the physics layer calls back into: memory, error output, byte streams, and
 * controller and trigger reports. Each double keeps a record that a test can look at once the
 * layer has run. The allocator and the output are handed over by address when an SDK is created,
 * so they have to outlive it. A stream can be written and then read on the same object, which is
 * how a cooked mesh gets from the cooker to the SDK.
 */
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

// Doubles of the physics layer's user interfaces, for tests that drive the
// layer without the engine: an allocator that counts, an output stream that
// records, and a byte stream over a vector.
namespace physics_doubles {

namespace phys = platform::phys;

class CountingAllocator : public phys::Allocator {
public:
    // Gives back blocks the layer still holds, so a test that finds a leak through live_blocks()
    // does not leak itself.
    ~CountingAllocator() override {
        for (auto& block : blocks_) std::free(block.first);
    }
    void* malloc_debug(size_t size, const char*, int, const char*, int32_t type) override {
        return malloc(size, type);
    }
    // The forms without a memory type hand out nothing, so a block from this allocator came
    // through a typed call or realloc.
    void* malloc_debug(size_t, const char*, int) override { return nullptr; }
    void* malloc(size_t size, int32_t) override {
        // A zero size asks for one byte, since std::malloc(0) may return null and the map needs a
        // distinct key per block; the recorded size stays 0.
        void* memory = std::malloc(size ? size : 1);
        blocks_[memory] = size;
        ++allocations;
        return memory;
    }
    void* malloc(size_t) override { return nullptr; }
    void* realloc(void* memory, size_t size) override {
        void* moved = std::realloc(memory, size ? size : 1);
        // Erase comes before insert because realloc may return the same address; the other order
        // would then drop the live block from the map. A null memory erases nothing and just adds
        // the new block.
        blocks_.erase(memory);
        blocks_[moved] = size;
        return moved;
    }
    void free(void* memory) override {
        if (!memory) return;
        // A pointer missing from the map was not handed out here, or was already given back; the
        // count lets a test notice.
        if (blocks_.erase(memory) == 0) ++unknown_frees;
        std::free(memory);
    }
    void check_debug() override {}

    size_t live_blocks() const { return blocks_.size(); }
    int allocations = 0;
    int unknown_frees = 0;

private:
    std::unordered_map<void*, size_t> blocks_;
};

class RecordingOutput : public phys::OutputStream {
public:
    void report_error(phys::ErrorCode code, const char* message, const char*, int) override {
        // The code comes first as a number, so code 2 with "bad mesh" is kept as "2 bad mesh".
        errors.push_back(std::to_string(int(code)) + " " + message);
    }
    phys::AssertResponse report_assert_violation(const char* message, const char*, int) override {
        errors.push_back(std::string("assert ") + message);
        return phys::NX_AR_CONTINUE;
    }
    void print(const char*) override {}

    std::vector<std::string> errors;
};

// Reads past the end answer zeros, as a data stream at its end would.
class VectorStream : public phys::Stream {
public:
    uint8_t read_byte() const override { return read<uint8_t>(); }
    uint16_t read_word() const override { return read<uint16_t>(); }
    uint32_t read_dword() const override { return read<uint32_t>(); }
    float read_float() const override { return read<float>(); }
    double read_double() const override { return read<double>(); }
    // Goes byte by byte, so a buffer reaching past the end gets the bytes that remain and then
    // zeros, unlike a wider value, which is read whole or not at all.
    void read_buffer(void* buffer, uint32_t size) const override {
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < size; ++i) out[i] = read_byte();
    }
    phys::Stream& store_byte(uint8_t value) override { return store(value); }
    phys::Stream& store_word(uint16_t value) override { return store(value); }
    phys::Stream& store_dword(uint32_t value) override { return store(value); }
    phys::Stream& store_float(float value) override { return store(value); }
    phys::Stream& store_double(double value) override { return store(value); }
    phys::Stream& store_buffer(const void* buffer, uint32_t size) override {
        const auto* in = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), in, in + size);
        return *this;
    }

    void rewind() const { position_ = 0; }

    std::vector<uint8_t> bytes;

private:
    template <typename T>
    T read() const {
        T value{};
        // A value that does not fit entirely stays zero, yet the position still moves on: with 6
        // bytes stored, a second read_dword() finds 4 + 4 > 6, returns 0 and leaves the position
        // at 8.
        if (position_ + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    template <typename T>
    phys::Stream& store(T value) {
        const auto* in = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), in, in + sizeof(T));
        return *this;
    }

    // Used by reads alone, while stores append at the end, so a first read after writing starts at
    // byte 0 without rewind(). Mutable because the read interface is const.
    mutable size_t position_ = 0;
};

// Keeps every controller hit in order.
class RecordingHitReport : public phys::UserControllerHitReport {
public:
    phys::ControllerAction on_shape_hit(const phys::ControllerShapeHit& hit) override {
        shape_hits.push_back(hit);
        return phys::NX_ACTION_NONE;
    }
    phys::ControllerAction on_controller_hit(const phys::ControllersHit& hit) override {
        controller_hits.push_back(hit);
        return phys::NX_ACTION_NONE;
    }

    std::vector<phys::ControllerShapeHit> shape_hits;
    std::vector<phys::ControllersHit> controller_hits;
};

// Keeps every trigger event in order: trigger shape, other shape, status.
class RecordingTriggerReport : public phys::UserTriggerReport {
public:
    struct Event {
        // The shapes are kept as pointers, so they may be followed only while their actors exist.
        phys::Shape* trigger;
        phys::Shape* other;
        uint32_t status;
    };
    void on_trigger(phys::Shape& trigger, phys::Shape& other, uint32_t status) override {
        events.push_back(Event{&trigger, &other, status});
    }

    std::vector<Event> events;
};

}  // namespace physics_doubles
