/*
 * Copies a rectangle of one colour texture into another by drawing a textured quad. suits tells
 * whether two images qualify, and copy then draws into whatever framebuffer is bound, building its
 * program, samplers and vertex array through make on first use. The program builder and the
 * sampler maker are free functions, so other code can draw the same quad with a fragment source of
 * its own. The GL names belong to the GlQuadCopy, which has to be destroyed while its context is
 * current.
 */
#include "platform/gfx/gl_quad_copy.h"

#include <string>

#include "platform/gfx/gl_fixed_function.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/gl_resources.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// Two triangles over the unit square; each rectangle is a mix of its corners.
const char* const kRectQuadVertexSource = R"(#version 330 core
uniform vec4 u_to;
uniform vec4 u_from;
out vec2 v_texcoord;
const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
void main() {
    vec2 corner = kCorners[gl_VertexID];
    gl_Position = vec4(mix(u_to.xy, u_to.zw, corner), 0.0, 1.0);
    v_texcoord = mix(u_from.xy, u_from.zw, corner);
}
)";

// Nothing but the read: the fast path takes no other arithmetic.
const char* const kFragmentSource = R"(#version 330 core
uniform sampler2D u_source;
in vec2 v_texcoord;
out vec4 o_color;
void main() {
    o_color = texture(u_source, v_texcoord);
}
)";

// GL guarantees at least eight user clip distances.
constexpr GLenum kClipDistances = 8;

}  // namespace

GLuint build_rect_quad_program(const char* fragment_source, std::string& log) {
    // A stage is compiled only if the one before it succeeded, and a failure falls through as 0. A
    // vertex shader left without its fragment shader is deleted here; once both exist they pass to
    // link_glsl_program.
    const GLuint vertex = compile_glsl_stage(GL_VERTEX_SHADER, kRectQuadVertexSource, log);
    const GLuint fragment = vertex ? compile_glsl_stage(GL_FRAGMENT_SHADER, fragment_source, log) : 0;
    const GLuint program = fragment ? link_glsl_program(vertex, fragment, log) : 0;
    if (vertex && !fragment) glDeleteShader(vertex);
    return program;
}

void make_edge_samplers(GLuint samplers[2]) {
    glGenSamplers(2, samplers);
    // The minifying filter has to be set, as GL's default expects mipmaps. A bound sampler
    // overrides the texture's own parameters, so the textures themselves stay unchanged.
    const GLint filters[2] = {GL_NEAREST, GL_LINEAR};
    for (int i = 0; i < 2; ++i) {
        glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, filters[i]);
        glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, filters[i]);
        // GL repeats by default, and a linear read at the border would then mix in the opposite
        // edge.
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

GlQuadCopy::~GlQuadCopy() {
    if (program_) glDeleteProgram(program_);
    if (vertex_array_) glDeleteVertexArrays(1, &vertex_array_);
    // Both samplers come from one call, so the first answers for the two.
    if (samplers_[0]) glDeleteSamplers(2, samplers_);
}

bool GlQuadCopy::suits(const GlAttachment& source, const GlAttachment& dest) {
    // Sampling a texture that is also being drawn into is undefined in GL, so a texture is refused
    // as its own target, even at another level.
    if (source.texture == 0 || dest.texture == 0 || source.texture == dest.texture) return false;
    // The program samples a 2D texture without mipmaps, so the source has to be the base level.
    // The target is only attached and may be any level.
    if (source.target != GL_TEXTURE_2D || source.level != 0) return false;
    if (!source.format || source.format != dest.format || source.format->depth) return false;
    // Sampled through its swizzle, a blit reads the stored channels: alike
    // only where the swizzle is the identity, as in the fast path's images.
    const GLenum fast = made_without_bytes(*source.format).internal_format;
    // The format must have a separate form for images made without bytes, and both images must
    // have been made in it. An image created in the format's usual form fails here.
    return fast != source.format->internal_format && source.made_as == fast && dest.made_as == fast;
}

bool GlQuadCopy::make() {
    if (program_) return true;
    // A failure is remembered, so the build is not tried and logged again at each copy.
    if (failed_) return false;
    std::string log;
    const GLuint program = build_rect_quad_program(kFragmentSource, log);
    if (!program) {
        failed_ = true;
        layer_log("OpenGL: the copy program does not build; copies are blitted: %s", log.c_str());
        return false;
    }
    program_ = program;
    to_location_ = glGetUniformLocation(program_, "u_to");
    from_location_ = glGetUniformLocation(program_, "u_from");
    // glUniform1i writes to the current program, so the new one is made current for the call and
    // the former one put back.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "u_source"), 0);
    glUseProgram(static_cast<GLuint>(previous));
    // Core profile draws need a vertex array bound, even an empty one; the corners come from
    // gl_VertexID.
    glGenVertexArrays(1, &vertex_array_);
    make_edge_samplers(samplers_);
    return true;
}

bool GlQuadCopy::copy(GLuint texture, uint32_t source_width, uint32_t source_height, const Rect& from,
                      uint32_t dest_width, uint32_t dest_height, const Rect& to, bool linear) {
    // The sizes are divisors below, so zero is refused before any draw state is changed.
    if (source_width == 0 || source_height == 0 || dest_width == 0 || dest_height == 0 || !make())
        return false;
    // Whatever the last draw left: every pixel of the rectangle is written as read.
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST})
        glDisable(cap);
    // The vertex shader writes no clip distances, so an enabled one would clip by undefined
    // values.
    for (GLenum i = 0; i < kClipDistances; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, static_cast<GLsizei>(dest_width), static_cast<GLsizei>(dest_height));
    glUseProgram(program_);
    // Rows are kept first row first, in the target as in the texture: no flip.
    const auto ndc = [](int32_t at, uint32_t side) { return 2.0f * static_cast<float>(at) / side - 1.0f; };
    // The same edge 200 of 800 becomes 0.25 as a texture coordinate.
    const auto coord = [](int32_t at, uint32_t side) { return static_cast<float>(at) / side; };
    glUniform4f(to_location_, ndc(to.left, dest_width), ndc(to.top, dest_height), ndc(to.right, dest_width),
                ndc(to.bottom, dest_height));
    glUniform4f(from_location_, coord(from.left, source_width), coord(from.top, source_height),
                coord(from.right, source_width), coord(from.bottom, source_height));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, samplers_[linear ? 1 : 0]);
    glBindVertexArray(vertex_array_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    return true;
}

}  // namespace platform
