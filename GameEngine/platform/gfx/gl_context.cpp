#include "platform/gfx/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>

namespace platform {

namespace {

std::string egl_error_text(const char* step) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04X)", step,
                  static_cast<unsigned>(eglGetError()));
    return text;
}

// EGL on Mesa's surfaceless platform: no window, frames stay in the
// backend's framebuffer objects.
class HeadlessGlContext : public GlContext {
public:
    ~HeadlessGlContext() override {
        if (display_ == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }

    bool create(std::string& error) {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            error = "EGL has no surfaceless platform";
            return false;
        }
        display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) {
            error = egl_error_text("eglGetPlatformDisplay");
            return false;
        }
        EGLint major = 0;
        EGLint minor = 0;
        if (!eglInitialize(display_, &major, &minor)) {
            error = egl_error_text("eglInitialize");
            display_ = EGL_NO_DISPLAY;
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error = egl_error_text("eglBindAPI");
            return false;
        }
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                            EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        eglChooseConfig(display_, config_attributes, &config, 1, &configs);
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                             3,
                                             EGL_CONTEXT_MINOR_VERSION,
                                             3,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        context_ = eglCreateContext(display_, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                    context_attributes);
        if (context_ == EGL_NO_CONTEXT) {
            error = egl_error_text("eglCreateContext");
            return false;
        }
        if (!make_current()) {
            error = egl_error_text("eglMakeCurrent");
            return false;
        }
        return true;
    }

    bool has_window() const override { return false; }
    bool attach_window(WindowHandle) override { return true; }
    bool drawable_size(int&, int&) const override { return false; }
    bool set_swap_interval(int) override { return true; }
    void swap_buffers() override {}
    bool make_current() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

std::unique_ptr<GlContext> create_headless_gl_context(std::string& error) {
    auto context = std::make_unique<HeadlessGlContext>();
    if (!context->create(error)) return nullptr;
    return context;
}

std::unique_ptr<GlContext> create_gl_context(std::string& error) {
    return create_headless_gl_context(error);
}

}  // namespace platform
