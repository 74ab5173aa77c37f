#pragma once

#include <memory>

// The OpenGL backend's draws, for its own sources.
namespace platform {

struct DeviceState;
struct DrawCall;
class GlResources;

// Executes checked draws with the state in force: render, sampler and
// texture-stage states, transforms, lights, material, clip planes, viewport.
// Draws with no shader bound run through programs generated for their
// fixed-function state; draws with a vertex or pixel shader bound run its
// translation, the fixed-function side standing in for a missing one. The
// caller has bound the framebuffer. Only state that changed
// since the last draw is sent to GL.
class GlDrawPath {
public:
    explicit GlDrawPath(GlResources& resources);
    ~GlDrawPath();
    GlDrawPath(const GlDrawPath&) = delete;
    GlDrawPath& operator=(const GlDrawPath&) = delete;

    void draw(const DeviceState& state, const DrawCall& call);
    // GL state was changed outside the path (clears, blits): everything is
    // sent again at the next draw.
    void invalidate();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
