#include "platform/gfx/gl_backend.h"

#include <epoxy/gl.h>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_draw.h"
#include "platform/gfx/gl_resources.h"

namespace platform {

namespace {

class GlBackend : public GfxBackend {
public:
    GlBackend(std::shared_ptr<GlContext> context, WindowHandle window)
        : context_(std::move(context)), window_(window), draw_path_(resources_) {}

    const char* name() const override { return "opengl"; }

    void swap_chain_created(DeviceState&) override {}

    void clear(DeviceState&, const std::vector<Rect>&, uint32_t, uint32_t, float, uint32_t) override {}

    void draw(DeviceState& state, const DrawCall& call) override {
        if (resources_.bind_targets(state)) draw_path_.draw(state, call);
    }

    void stretch_rect(Surface&, const Rect&, Surface&, const Rect&, TextureFilterType) override {}

    void read_render_target(Surface&, Surface&) override {}

    void before_cpu_read(Surface&) override {}

    Result present(DeviceState&, const Rect*, const Rect*) override {
        context_->swap_buffers();
        return kOk;
    }

    int64_t available_video_memory() const override { return -1; }

private:
    std::shared_ptr<GlContext> context_;
    WindowHandle window_;
    GlResources resources_;
    GlDrawPath draw_path_;
};

}  // namespace

std::shared_ptr<GfxBackend> make_gl_backend(std::shared_ptr<GlContext> context, WindowHandle window) {
    if (!context || !context->attach_window(window)) return nullptr;
    return std::make_shared<GlBackend>(std::move(context), window);
}

}  // namespace platform
