#include "platform/gfx/gl_provider.h"

#include <epoxy/gl.h>

#include "platform/gfx/gl_backend.h"
#include "platform/gfx/gl_context.h"

namespace platform {

namespace {

class GlProvider : public BackendProvider {
public:
    explicit GlProvider(std::shared_ptr<GlContext> context) : context_(std::move(context)) {}
    const char* name() const override { return "opengl"; }
    std::shared_ptr<GfxBackend> make_backend(WindowHandle window) override {
        return make_gl_backend(context_, window);
    }

private:
    std::shared_ptr<GlContext> context_;
};

const char* gl_text(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::shared_ptr<BackendProvider> provider_over(std::unique_ptr<GlContext> context,
                                               AdapterDescription& adapter) {
    adapter = default_adapter_description(gl_text(GL_RENDERER));
    return std::make_shared<GlProvider>(std::shared_ptr<GlContext>(std::move(context)));
}

}  // namespace

std::shared_ptr<BackendProvider> make_opengl_provider(AdapterDescription& adapter, std::string& error) {
    std::unique_ptr<GlContext> context = create_gl_context(error);
    if (!context) return nullptr;
    return provider_over(std::move(context), adapter);
}

std::shared_ptr<BackendProvider> make_headless_opengl_provider(AdapterDescription& adapter,
                                                               std::string& error) {
    std::unique_ptr<GlContext> context = create_headless_gl_context(error);
    if (!context) return nullptr;
    return provider_over(std::move(context), adapter);
}

}  // namespace platform
