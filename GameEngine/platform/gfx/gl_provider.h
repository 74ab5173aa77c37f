#pragma once

#include <memory>
#include <string>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_backend.h"

namespace platform {

// Makes an OpenGL context (on the display when there is one, headless
// otherwise) and the provider of OpenGL backends over it; fills the adapter
// the context describes (renderer, vendor, memory, caps, formats, modes).
// Null with the reason in error when no context can be made.
std::shared_ptr<BackendProvider> make_opengl_provider(AdapterDescription& adapter, std::string& error);

// The same over a headless context, for tests and for runs without a display.
std::shared_ptr<BackendProvider> make_headless_opengl_provider(AdapterDescription& adapter,
                                                               std::string& error);

}  // namespace platform
