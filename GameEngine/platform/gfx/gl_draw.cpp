#include "platform/gfx/gl_draw.h"

#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gl_resources.h"

namespace platform {

struct GlDrawPath::Impl {
    explicit Impl(GlResources& resources) : resources(resources) {}
    GlResources& resources;
};

GlDrawPath::GlDrawPath(GlResources& resources) : impl_(std::make_unique<Impl>(resources)) {}

GlDrawPath::~GlDrawPath() = default;

void GlDrawPath::draw(const DeviceState&, const DrawCall&) {}

void GlDrawPath::invalidate() {}

}  // namespace platform
