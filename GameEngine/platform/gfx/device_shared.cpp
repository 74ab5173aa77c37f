/*
 * Keeps the accounts a device shares with its resources and formats call arguments for the
 * recorder. add and remove maintain the live list and the default pool's used bytes, which fits()
 * compares with budget(). Binding counts are kept on the resource that owns the memory, so binding
 * a texture's level counts on the texture. The call_text functions are reached through the
 * header's arg overloads when record_call joins its arguments.
 */
#include "platform/gfx/device_shared.h"

#include <algorithm>
#include <cinttypes>

#include "platform/gfx/gfx_resources.h"

namespace platform {

void DeviceShared::add(Resource* resource) {
    live_.push_back(resource);
    if (resource->pool() == kPoolDefault) used_ += resource->memory_bytes_;
}

// A resource not in the list is ignored, so a second removal subtracts nothing; the min keeps the
// unsigned total from wrapping below zero.
void DeviceShared::remove(Resource* resource) {
    auto it = std::find(live_.begin(), live_.end(), resource);
    if (it == live_.end()) return;
    live_.erase(it);
    if (resource->pool() == kPoolDefault) used_ -= std::min(used_, resource->memory_bytes_);
}

uint32_t DeviceShared::live_in_pool(Pool pool) const {
    uint32_t n = 0;
    for (const Resource* resource : live_) {
        if (resource->pool() == pool) ++n;
    }
    return n;
}

// A cap of 0 means no cap, and a cap can only lower the budget: with 512 MB on the adapter, a 256
// MB cap gives 256 and a 1024 MB cap gives 512.
uint64_t DeviceShared::budget() const {
    uint64_t cap = gfx_environment().video_memory_cap();
    if (cap != 0 && cap < video_memory_bytes_) return cap;
    return video_memory_bytes_;
}

namespace {

Resource* binding_owner(Resource* resource) {
    if (resource->resource_type() == kResourceSurface) {
        BaseTexture* container = static_cast<Surface*>(resource)->container();
        if (container) return container;
    }
    return resource;
}

}  // namespace

// Every +1 needs a matching -1 on the same resource. Binding::set makes the -1 before it releases
// its reference, while the object is still held.
void DeviceShared::adjust_binding(Resource* resource, int delta) {
    Resource* owner = binding_owner(resource);
    owner->binding_refs_ = static_cast<uint32_t>(static_cast<int64_t>(owner->binding_refs_) + delta);
}

uint32_t DeviceShared::binding_refs(const Resource* resource) {
    return binding_owner(const_cast<Resource*>(resource))->binding_refs_;
}

namespace call_text {

std::string number(uint64_t value) {
    return std::to_string(value);
}

std::string number(int64_t value) {
    return std::to_string(value);
}

std::string real(double value) {
    char text[64];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string object(const GfxObject* object) {
    if (!object) return "null";
    return std::string(object->kind_name()) + "#" + std::to_string(object->id());
}

std::string rect(const Rect* rect) {
    if (!rect) return "null";
    return "[" + std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
           std::to_string(rect->right) + " " + std::to_string(rect->bottom) + "]";
}

std::string matrix(const GfxMatrix& matrix) {
    return floats(&matrix.m[0][0], 16);
}

std::string floats(const float* values, uint32_t count) {
    if (!values) return "null";
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) out += " ";
        out += real(values[i]);
    }
    return out + "]";
}

std::string ints(const int32_t* values, uint32_t count) {
    if (!values) return "null";
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) out += " ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

}  // namespace call_text

}  // namespace platform
