#include "platform/gfx/gl_context.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "platform/gfx/gfx_environment.h"
#include "platform/window/video.h"
#include "platform/window/window.h"

namespace platform {

namespace {

std::string egl_error_text(const char* step) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04X)", step,
                  static_cast<unsigned>(eglGetError()));
    return text;
}

#if defined(__SANITIZE_ADDRESS__)
// eglTerminate unloads Mesa's driver while memory it still points to stays
// allocated, and LeakSanitizer, no longer seeing the driver's globals, reports
// that memory as leaked from an unknown module. In the sanitizer build the
// driver stays loaded to the end of the process, so such a report is a real one.
void keep_gl_drivers_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void keep_gl_drivers_loaded() {}
#endif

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
        keep_gl_drivers_loaded();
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

// A context through SDL on the display. It lives on a hidden 1 x 1 window of
// its own, since the graphics system is made before the game window; the game
// window, made with the same GL attributes afterwards, takes it at
// attach_window.
class WindowGlContext;

// The live window context, which the window layer tells of windows going.
WindowGlContext* g_window_context = nullptr;

class WindowGlContext : public GlContext {
public:
    WindowGlContext() {
        g_window_context = this;
        set_window_destroy_hook(&WindowGlContext::window_goes);
    }

    ~WindowGlContext() override {
        set_window_destroy_hook(nullptr);
        g_window_context = nullptr;
        if (context_) {
            SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(context_);
        }
        if (SDL_Window* hidden = SDL_GetWindowFromID(hidden_id_)) SDL_DestroyWindow(hidden);
        set_opengl_windows(false);
        if (holds_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (started_video_ && video_started()) {
            stop_video();
        } else if (!video_started() && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            // The window layer stopped first and left SDL to the last user.
            SDL_Quit();
        }
    }

    bool create(std::string& error) {
        started_video_ = !video_started();
        if (!start_video()) return fail("video does not start: " + window_error_text(), error);
        if (video_headless()) {
            display_unreachable_ = true;
            return fail("the display cannot be reached", error);
        }
        // Our own hold on video: the window layer stopping it must not take
        // the context's window away.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError(), error);
        holds_video_ = true;
        // Every image lives in a framebuffer object: the window's own
        // framebuffer only receives the presented frame.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_Window* hidden =
            SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
        if (!hidden) return fail(std::string("no OpenGL window: ") + SDL_GetError(), error);
        hidden_id_ = SDL_GetWindowID(hidden);
        context_ = SDL_GL_CreateContext(hidden);
        if (!context_) return fail(std::string("no OpenGL 3.3 core context: ") + SDL_GetError(), error);
        keep_gl_drivers_loaded();
        if (!make_current()) return fail(std::string("the context is not current: ") + SDL_GetError(), error);
        set_opengl_windows(true);
        return true;
    }

    // Video came up on the headless driver although a display was named.
    bool display_unreachable() const { return display_unreachable_; }

    bool has_window() const override { return true; }

    bool attach_window(WindowHandle handle) override {
        // Without a window of its own the device draws offscreen.
        if (!handle) {
            window_id_ = 0;
            return make_current();
        }
        const auto* window = static_cast<const Window*>(handle);
        SDL_Window* native = SDL_GetWindowFromID(window->native_id());
        if (!native || !(SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL)) return false;
        window_id_ = window->native_id();
        return make_current();
    }

    bool drawable_size(int& width, int& height) const override {
        SDL_Window* window = attached();
        if (!window) return false;
        SDL_GL_GetDrawableSize(window, &width, &height);
        return true;
    }

    bool set_swap_interval(int interval) override {
        // The interval belongs to the drawable current at the call.
        if (!make_current()) return false;
        return SDL_GL_SetSwapInterval(interval) == 0;
    }

    void swap_buffers() override {
        if (SDL_Window* window = attached()) SDL_GL_SwapWindow(window);
    }

    bool make_current() override {
        if (!context_) return false;
        SDL_Window* window = attached();
        if (!window) window = SDL_GetWindowFromID(hidden_id_);
        if (!window) return false;
        if (SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == window) return true;
        return SDL_GL_MakeCurrent(window, context_) == 0;
    }

private:
    // The game window is about to be destroyed: the context steps onto its
    // own window, so that it stays current for the GL objects' release.
    static void window_goes(uint32_t window_id) {
        WindowGlContext* context = g_window_context;
        if (!context || window_id == 0 || window_id != context->window_id_) return;
        context->window_id_ = 0;
        context->make_current();
    }

    bool fail(const std::string& reason, std::string& error) {
        error = reason;
        return false;
    }

    // The game window, while it lives.
    SDL_Window* attached() const {
        return window_id_ != 0 && video_started() ? SDL_GetWindowFromID(window_id_) : nullptr;
    }

    SDL_GLContext context_ = nullptr;
    uint32_t hidden_id_ = 0;
    uint32_t window_id_ = 0;
    bool started_video_ = false;
    bool holds_video_ = false;
    bool display_unreachable_ = false;
};

bool refused(std::string& error) {
    if (gfx_environment().gl_available()) return false;
    error = "OpenGL is switched off";
    return true;
}

}  // namespace

std::unique_ptr<GlContext> create_headless_gl_context(std::string& error) {
    if (refused(error)) return nullptr;
    auto context = std::make_unique<HeadlessGlContext>();
    if (!context->create(error)) return nullptr;
    return context;
}

std::unique_ptr<GlContext> create_gl_context(std::string& error) {
    if (!has_display()) return create_headless_gl_context(error);
    if (refused(error)) return nullptr;
    auto context = std::make_unique<WindowGlContext>();
    if (context->create(error)) return context;
    const bool unreachable = context->display_unreachable();
    context.reset();
    // A display that is named but does not answer is no display.
    return unreachable ? create_headless_gl_context(error) : nullptr;
}

}  // namespace platform
