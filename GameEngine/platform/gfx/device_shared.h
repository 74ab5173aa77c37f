#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"

// Shared among the graphics layer's own sources; nothing else includes this
// header.
namespace platform {

class GfxBackend;
class GfxDevice;
class Resource;

// What a device and its resources share: the list of live resources and the
// default pool's memory. It outlives the device while resources remain, so a
// resource released after its device is still accounted safely.
class DeviceShared {
public:
    DeviceShared(uint64_t video_memory_bytes, std::shared_ptr<GfxBackend> backend)
        : video_memory_bytes_(video_memory_bytes), backend_(std::move(backend)) {}

    // What executes the device's work; it lives as long as any resource does.
    GfxBackend& backend() const { return *backend_; }

    void add(Resource* resource);
    void remove(Resource* resource);
    const std::vector<Resource*>& live() const { return live_; }
    uint32_t live_in_pool(Pool pool) const;

    // The default pool's budget: the adapter's memory, capped by the environment.
    uint64_t budget() const;
    uint64_t used() const { return used_; }
    bool fits(uint64_t bytes) const { return used_ + bytes <= budget(); }

    // A device binding holds a reference that is not the engine's; it counts
    // on the resource that owns the memory (a texture for its levels).
    static void adjust_binding(Resource* resource, int delta);
    static uint32_t binding_refs(const Resource* resource);

private:
    uint64_t video_memory_bytes_;
    std::shared_ptr<GfxBackend> backend_;
    uint64_t used_ = 0;
    std::vector<Resource*> live_;
};

// Argument texts of the call recorder.
namespace call_text {

std::string number(uint64_t value);
std::string number(int64_t value);
std::string real(double value);
std::string object(const GfxObject* object);
std::string rect(const Rect* rect);
std::string matrix(const GfxMatrix& matrix);
std::string floats(const float* values, uint32_t count);
std::string ints(const int32_t* values, uint32_t count);

inline std::string arg(const std::string& text) {
    return text;
}
inline std::string arg(const char* text) {
    return text ? text : "null";
}
inline std::string arg(bool value) {
    return value ? "1" : "0";
}
inline std::string arg(float value) {
    return real(value);
}
inline std::string arg(double value) {
    return real(value);
}
inline std::string arg(const Rect* value) {
    return rect(value);
}
inline std::string arg(const GfxMatrix& value) {
    return matrix(value);
}
inline std::string arg(std::nullptr_t) {
    return "null";
}
inline std::string arg(const void* window) {
    return window ? "window" : "null";
}
template <class T>
std::string arg(const T* value) {
    static_assert(std::is_base_of<GfxObject, T>::value, "only objects print as pointers");
    return object(value);
}
template <class T>
std::string arg(T* value) {
    return arg(static_cast<const T*>(value));
}
template <class T, class = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
std::string arg(T value) {
    if constexpr (std::is_enum<T>::value) {
        return arg(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_signed<T>::value) {
        return number(static_cast<int64_t>(value));
    } else {
        return number(static_cast<uint64_t>(value));
    }
}

inline void join(std::string&, bool) {}
template <class First, class... Rest>
void join(std::string& out, bool first_one, const First& first, const Rest&... rest) {
    if (!first_one) out += ", ";
    out += arg(first);
    join(out, false, rest...);
}

}  // namespace call_text

struct AdapterDescription;

// Checks present parameters against an adapter and device caps, filling the
// values the runtime fills (a windowed back buffer's size and format from the
// desktop, one back buffer for none).
Result check_present_parameters(const AdapterDescription& adapter, const DeviceCaps& caps,
                                PresentParameters& params);
// The display format a back-buffer format is shown in; unknown for none.
Format display_format_of(Format back_buffer_format);

// Records one call with its arguments and returns its result.
template <class... Args>
Result record_call(Result result, const char* name, const Args&... args) {
    CallRecorder& recorder = gfx_environment().recorder();
    if (!recorder.enabled()) return result;
    std::string text;
    call_text::join(text, true, args...);
    recorder.record(name, std::move(text), result);
    return result;
}

}  // namespace platform
