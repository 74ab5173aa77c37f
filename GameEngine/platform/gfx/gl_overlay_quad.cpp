/*
 * Draws an overlay image over the back buffer in one of two ways: blended into the back buffer by
 * GL, or mixed in the fragment shader while the back buffer is copied to the window. Both paths
 * share the programs, vertex array and samplers made at the first draw, then reset the GL state
 * that could disturb a quad, set their uniforms and draw six vertices. The caller binds the target
 * framebuffer first. Texture unit 0 is for the back buffer and unit 1 for the overlay, in both the
 * programs and the draws.
 */
#include "platform/gfx/gl_overlay_quad.h"

#include <string>

#include "platform/gfx/gl_fixed_function.h"
#include "platform/gfx/gl_quad_copy.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// The overlay's texels as they are; GL's blending mixes them in.
const char* const kOverSource = R"(#version 330 core
uniform sampler2D u_overlay;
in vec2 v_texcoord;
out vec4 o_color;
void main() {
    o_color = texture(u_overlay, v_texcoord);
}
)";

// The back buffer's pixel (v_texcoord in its pixels) with the overlay mixed
// in where its rectangle lies.
const char* const kPresentSource = R"(#version 330 core
uniform sampler2D u_back;
uniform sampler2D u_overlay;
uniform vec2 u_size;
uniform vec4 u_rect;
uniform bool u_premultiplied;
in vec2 v_texcoord;
out vec4 o_color;
void main() {
    vec4 back = texture(u_back, v_texcoord / u_size);
    vec2 at = v_texcoord - u_rect.xy;
    vec4 over = vec4(0.0);
    if (all(greaterThanEqual(at, vec2(0.0))) && all(lessThan(at, u_rect.zw)))
        over = texture(u_overlay, (at - 0.5) / u_rect.zw);
    vec3 colour = (u_premultiplied ? over.rgb : over.rgb * over.a) + back.rgb * (1.0 - over.a);
    o_color = vec4(colour, back.a);
}
)";

// GL 3.x guarantees at least eight clip distances, so the enums set_up derives from this count are
// valid.
constexpr GLenum kOverlayClipDistances = 8;

}  // namespace

// The names are tested because an object that never drew owns no GL objects. Otherwise the context
// that made them must be current here.
GlOverlayQuad::~GlOverlayQuad() {
    for (const Program* program : {&over_, &present_})
        if (program->name) glDeleteProgram(program->name);
    if (vertex_array_) glDeleteVertexArrays(1, &vertex_array_);
    if (samplers_[0]) glDeleteSamplers(2, samplers_);
}

// Serves both programs with one list of lookups. A uniform a program lacks, such as u_size in the
// blended one, gets location -1, which glUniform calls silently ignore. On a failed build the
// Program is left untouched.
bool GlOverlayQuad::make_program(Program& program, const char* fragment_source) {
    std::string log;
    const GLuint name = build_rect_quad_program(fragment_source, log);
    if (!name) {
        layer_log("OpenGL: the overlay program does not build; overlays are not drawn: %s", log.c_str());
        return false;
    }
    program.name = name;
    program.to = glGetUniformLocation(name, "u_to");
    program.from = glGetUniformLocation(name, "u_from");
    program.size = glGetUniformLocation(name, "u_size");
    program.rect = glGetUniformLocation(name, "u_rect");
    program.premultiplied = glGetUniformLocation(name, "u_premultiplied");
    // glUniform1i writes to the current program, so this one is made current for a moment and the
    // previous one put back. The sampler units are stored in the program, so setting them once is
    // enough.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(name);
    glUniform1i(glGetUniformLocation(name, "u_back"), 0);
    glUniform1i(glGetUniformLocation(name, "u_overlay"), 1);
    glUseProgram(static_cast<GLuint>(previous));
    return true;
}

bool GlOverlayQuad::make() {
    if (over_.name) return true;
    if (failed_) return false;
    if (!make_program(over_, kOverSource) || !make_program(present_, kPresentSource)) {
        failed_ = true;
        return false;
    }
    // Core-profile GL will not draw without a bound vertex array. No attributes are attached to
    // it; the quad's corners come from uniforms.
    glGenVertexArrays(1, &vertex_array_);
    make_edge_samplers(samplers_);
    return true;
}

// Leaves blending and the colour mask alone, since the two callers need different settings and
// make them afterwards.
void GlOverlayQuad::set_up(const Program& program, int viewport_width, int viewport_height) {
    // Culling must be off for both paths to work: present flips y and draw_over does not, so their
    // quads wind in opposite directions. Turning the depth test off also stops depth writes.
    for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST}) glDisable(cap);
    for (GLenum i = 0; i < kOverlayClipDistances; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, viewport_width, viewport_height);
    glUseProgram(program.name);
    glBindVertexArray(vertex_array_);
}

// Empty sizes and rectangles are turned away before make(), so they also return false and build
// nothing.
bool GlOverlayQuad::draw_over(GLuint overlay, const Rect& rect, uint32_t width, uint32_t height,
                              BackBufferOverlayBlend blend) {
    if (width == 0 || height == 0 || rect.right <= rect.left || rect.bottom <= rect.top || !make())
        return false;
    set_up(over_, static_cast<int>(width), static_cast<int>(height));
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Straight colour 0.8 with alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5; premultiplied colour is
    // already stored as 0.2 and must not be scaled again.
    glBlendFunc(blend == BackBufferOverlayBlend::kPremultiplied ? GL_ONE : GL_SRC_ALPHA,
                GL_ONE_MINUS_SRC_ALPHA);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // Rows are kept first row first, in the back buffer as in the image: no
    // flip. The device's pixel centres lie on whole numbers: the quad lies
    // half a pixel after the rectangle, as the device places a draw's, so
    // that the rectangle's pixel i reads the image at i / width.
    const auto ndc = [](int32_t at, uint32_t side) {
        // Example: in an 800-wide buffer, a left edge of 100 gives -0.75 + 0.00125, which is
        // window x 100.5, the centre of pixel 100. With a right edge of 200, pixel 150 then reads
        // the image at 0.5.
        return 2.0f * static_cast<float>(at) / static_cast<float>(side) - 1.0f +
               1.0f / static_cast<float>(side);
    };
    glUniform4f(over_.to, ndc(rect.left, width), ndc(rect.top, height), ndc(rect.right, width),
                ndc(rect.bottom, height));
    glUniform4f(over_.from, 0.0f, 0.0f, 1.0f, 1.0f);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, overlay);
    // A bound sampler object overrides the texture's own filter and wrap settings, so the
    // overlay's parameters need no change.
    glBindSampler(1, samplers_[1]);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    return true;
}

// Leaves the back buffer itself unchanged. An empty overlay rectangle is allowed here: the
// shader's inside test then fails for each pixel, and the result is a plain copy.
bool GlOverlayQuad::present(GLuint back_buffer, uint32_t width, uint32_t height, const Rect& from,
                            GLuint overlay, const Rect& rect, BackBufferOverlayBlend blend, int window_width,
                            int window_height, const Rect& to) {
    if (width == 0 || height == 0 || window_width <= 0 || window_height <= 0 || !make()) return false;
    set_up(present_, window_width, window_height);
    glDisable(GL_BLEND);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The window's rows run from the bottom.
    const auto x_ndc = [&](int32_t at) { return 2.0f * static_cast<float>(at) / window_width - 1.0f; };
    // Row 0 maps to 1, the top of the window, and row window_height to -1.
    const auto y_ndc = [&](int32_t at) { return 1.0f - 2.0f * static_cast<float>(at) / window_height; };
    glUniform4f(present_.to, x_ndc(to.left), y_ndc(to.top), x_ndc(to.right), y_ndc(to.bottom));
    glUniform4f(present_.from, static_cast<float>(from.left), static_cast<float>(from.top),
                static_cast<float>(from.right), static_cast<float>(from.bottom));
    glUniform2f(present_.size, static_cast<float>(width), static_cast<float>(height));
    // Sent as origin and extent, the form the shader tests against. It subtracts half a pixel to
    // match draw_over: for a rectangle from 100 to 200, back buffer pixel 150 arrives as 150.5 and
    // reads the overlay at (50.5 - 0.5) / 100 = 0.5.
    glUniform4f(present_.rect, static_cast<float>(rect.left), static_cast<float>(rect.top),
                static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
    glUniform1i(present_.premultiplied, blend == BackBufferOverlayBlend::kPremultiplied ? 1 : 0);
    // At equal sizes each window pixel lands on a texel centre, so point sampling copies exactly;
    // a change in either dimension selects the linear sampler.
    const bool scaled =
        from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, back_buffer);
    glBindSampler(0, samplers_[scaled ? 1 : 0]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, overlay);
    glBindSampler(1, samplers_[1]);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    return true;
}

}  // namespace platform
