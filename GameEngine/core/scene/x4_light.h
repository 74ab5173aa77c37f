#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/render/frame/render_data.h"

// The light object behind a light record. The lights stack and the light's
// device data point at it while the bits below are set, so it must not be
// deleted then.
class X4Light : public RenderData {
public:
    static constexpr uint32_t kPushed = 0x1;
    static constexpr uint32_t kAllocated = 0x2;

    explicit X4Light(const char* light_name = "") : name(light_name) {}

    bool pushed() const { return (flags & kPushed) != 0; }
    bool allocated() const { return (flags & kAllocated) != 0; }
    // Logs "deallocate first" while allocated and "pop from lights stack
    // first" while pushed; true when either holds.
    bool report_still_in_use() const override;

    uint32_t flags = 0;
    Name128 name;
};
