/*
 * Reads the GL error flags behind a process-wide on/off switch that starts off in NDEBUG builds
 * and on in others. gl_check_site does not consult the switch itself; callers test gl_checks_on
 * first.
 */
#include "platform/gfx/gl_check.h"

#include <epoxy/gl.h>

#include <set>
#include <string>
#include <utility>

#include "platform/system/layer_log.h"

namespace platform {

namespace {

#ifdef NDEBUG
bool checks = false;
#else
bool checks = true;
#endif

const char* gl_error_name(GLenum error) {
    switch (error) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "GL error";
    }
}

}  // namespace

void set_gl_checks(bool on) {
    checks = on;
}

bool gl_checks_on() {
    return checks;
}

bool gl_check_site(const char* file, int line, const char* device_call) {
    // Sites are remembered for the life of the process, keyed by file and line. A second error at
    // the same place, even of another kind, still returns false but is not logged.
    static std::set<std::pair<std::string, int>> reported;
    GLenum first = glGetError();
    if (first == GL_NO_ERROR) return true;
    // Drain the remaining flags so the next site starts clean.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    if (reported.insert({file, line}).second) {
        layer_log("OpenGL: %s (0x%04X) in %s at %s:%d", gl_error_name(first), first, device_call, file, line);
    }
    return false;
}

}  // namespace platform
