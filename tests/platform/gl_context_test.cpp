/*
 * Checks how GL contexts are made, with and without a display, and what they answer about windows,
 * swapping and refusal. Each test enters a scoped graphics environment, asks a factory for a
 * context and reads the error string when none comes back. The windowed tests share a fixture that
 * starts video beforehand and stops it afterwards. There the order of making decides the outcome:
 * a window made after the context can be attached, one made before it is refused.
 */
#include "platform/gfx/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gfx/gfx_environment.h"
#include "platform/window/video.h"
#include "platform/window/window.h"
#include "support/scoped_environment.h"

using namespace platform;

namespace {

// Asks the context that is current on this thread, so one must have been made current first. Major
// times ten plus minor turns the version into one number, 3.3 into 33 and 4.1 into 41.
void expect_core_three_three(const char* which) {
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33) << which;
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << which;
}

// A run without a display, whatever the shell that started the tests has.
class NoDisplay {
    ScopedEnvironment display_{"DISPLAY"};
    ScopedEnvironment wayland_{"WAYLAND_DISPLAY"};
};

}  // namespace

TEST(GlContext, HeadlessContextIsCurrentWithCoreProfile) {
    ScopedGfxEnvironment environment;
    std::string error;
    std::unique_ptr<GlContext> context = create_headless_gl_context(error);
    ASSERT_TRUE(context) << error;
    EXPECT_NE(EGL_NO_CONTEXT, eglGetCurrentContext());
    expect_core_three_three("headless");
    EXPECT_FALSE(context->has_window());
    int width = 0;
    int height = 0;
    EXPECT_FALSE(context->drawable_size(width, height));
    // Without a window, attaching null and setting a swap interval still report success.
    EXPECT_TRUE(context->attach_window(nullptr));
    EXPECT_TRUE(context->set_swap_interval(1));
}

TEST(GlContext, WithoutDisplayTheGameContextIsHeadless) {
    ScopedGfxEnvironment environment;
    NoDisplay no_display;
    ASSERT_FALSE(has_display());
    std::string error;
    std::unique_ptr<GlContext> context = create_gl_context(error);
    ASSERT_TRUE(context) << error;
    EXPECT_FALSE(context->has_window());
    EXPECT_NE(EGL_NO_CONTEXT, eglGetCurrentContext());
    EXPECT_FALSE(opengl_windows());
}

TEST(GlContext, SwitchedOffOpenGlRefusesEveryContextWithAReason) {
    ScopedGfxEnvironment environment;
    NoDisplay no_display;
    gfx_environment().set_gl_available(false);
    std::string error;
    EXPECT_FALSE(create_gl_context(error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(create_headless_gl_context(error));
    EXPECT_FALSE(error.empty());
}

// These need a display (an X server such as Xvfb); without one they skip.
class GlWindowContext : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip ends SetUp and keeps the test body from running, but GoogleTest still calls
        // TearDown, so stop_video() is also reached when start_video() was not called.
        if (!has_display()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(start_video()) << window_error_text();
        // SDL may fall back to its offscreen driver when the display does not answer.
        if (video_headless()) GTEST_SKIP() << "the display cannot be reached";
    }

    void TearDown() override { stop_video(); }

    // Built before SetUp and destroyed after TearDown, so it encloses the whole life of video.
    ScopedGfxEnvironment environment_;
};

TEST_F(GlWindowContext, GameWindowMadeAfterTheContextTakesItAndShowsFrames) {
    std::string error;
    std::unique_ptr<GlContext> context = create_gl_context(error);
    ASSERT_TRUE(context) << error;
    EXPECT_TRUE(context->has_window());
    expect_core_three_three("window");
    {
        // The inner scope destroys the window while the context lives on, which the checks after
        // it depend on.
        Window window;
        ASSERT_TRUE(window.create("gl", 0, 0, 64, 48, WindowStyle::Captioned, false)) << window_error_text();
        window.show();
        ASSERT_TRUE(context->attach_window(&window));
        int width = 0;
        int height = 0;
        ASSERT_TRUE(context->drawable_size(width, height));
        EXPECT_EQ(64, width);
        EXPECT_EQ(48, height);

        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char pixel[4] = {0, 0, 0, 0};
        // Read before the swap, since the back buffer's content is undefined after one. The pixel
        // is the centre, 32, 24 of 64 x 48.
        glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(255, pixel[0]);
        EXPECT_EQ(0, pixel[1]);
        context->swap_buffers();
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    }
    // The window is gone and the context still current, on its own window:
    // the GL objects of a device outliving the window are released through it.
    EXPECT_NE(nullptr, glGetString(GL_VERSION));
    int width = 0;
    int height = 0;
    EXPECT_FALSE(context->drawable_size(width, height));
    EXPECT_TRUE(context->make_current());
    context->swap_buffers();
}

TEST_F(GlWindowContext, WindowMadeBeforeTheContextIsRefused) {
    Window window;
    ASSERT_TRUE(window.create("plain", 0, 0, 32, 32, WindowStyle::Captioned, false));
    std::string error;
    std::unique_ptr<GlContext> context = create_gl_context(error);
    ASSERT_TRUE(context) << error;
    // The refusal concerns the window alone: the context can still be made current afterwards.
    EXPECT_FALSE(context->attach_window(&window));
    EXPECT_TRUE(context->make_current());
}
