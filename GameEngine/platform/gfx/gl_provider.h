#pragma once

#include <cstdint>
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

// The adapter the current context describes: GL_RENDERER as the description,
// the GL_VERSION text as the driver, the vendor's PCI id, the video memory
// the driver reports (else the default description's), shader model 3 caps
// within the context's limits, the formats GL can take, and the display's
// modes when a display runs (else the default ones).
AdapterDescription describe_gl_adapter();

// PCI vendor id named by GL_VENDOR or GL_RENDERER (NVIDIA, AMD/ATI, Intel);
// 0 for any other, such as the software rasteriser.
uint32_t gl_vendor_id(const std::string& vendor, const std::string& renderer);

// Whether GL_RENDERER names one of Mesa's software rasterisers (llvmpipe,
// softpipe, swrast).
bool gl_software_renderer(const std::string& renderer);
// The anisotropy the adapter offers: what the driver reports, within 1..16,
// and at most 2 on a software rasteriser, which filters on the CPU.
uint32_t gl_anisotropy_limit(const std::string& renderer, float reported);

// Video memory of the current context's adapter in bytes, total and free now,
// as the driver reports it (NVX_gpu_memory_info, ATI_meminfo); -1 when the
// driver does not tell, as Mesa's do not.
int64_t gl_total_video_memory();
int64_t gl_free_video_memory();

}  // namespace platform
