/*
 * Supplies the default shader step that backends inherit and a backend that works on surface bytes
 * alone. Clears fill the bound surfaces, stretches copy texel by texel and render-target reads
 * copy the whole byte vector, while draws and presents have no effect on pixels. The backend has
 * no fields of its own: what it changes lives in the surfaces and the device state passed to it.
 */
#include "platform/gfx/gfx_backend.h"

#include <cstring>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/shader_translator.h"

namespace platform {

bool GfxBackend::shader_created(ShaderObjectBase& shader, std::string& error) {
    auto translation = std::make_shared<ShaderTranslation>();
    const std::vector<uint8_t>& bytes = shader.bytecode();
    // The translation is attached only after it succeeds, so a refused shader keeps the one it
    // had, and the reason comes back in error.
    if (!translate_shader(bytes.data(), bytes.size(), *translation, error)) return false;
    shader.set_translation(std::move(translation));
    return true;
}

namespace {

class MemoryBackend : public GfxBackend {
public:
    const char* name() const override { return "memory"; }

    void swap_chain_created(DeviceState&) override {}

    void clear(DeviceState& state, const std::vector<Rect>& areas, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override {
        // May be null when no depth surface is bound; depth and stencil flags then do nothing.
        Surface* depth = state.depth_stencil.get();
        for (const Rect& area : areas) {
            if (flags & kClearTarget) {
                for (auto& target : state.render_targets) {
                    // Empty target slots are skipped, and the bound ones get the same color.
                    if (target.get()) target.get()->fill(area, color);
                }
            }
            if (depth && (flags & (kClearZBuffer | kClearStencil))) {
                depth->fill_depth_stencil(area, flags & kClearZBuffer, z, flags & kClearStencil, stencil);
            }
        }
    }

    void draw(DeviceState&, const DrawCall&) override {}

    // Nearest texel; an X8R8G8B8 source gives an A8R8G8B8 target opaque alpha.
    void stretch_rect(Surface& source, const Rect& src, Surface& dest, const Rect& dst,
                      TextureFilterType) override {
        // The source's texel size is used on both sides, so both formats must have the same width
        // in bytes.
        const uint32_t bytes = format_bits_per_pixel(source.format()) / 8;
        const uint32_t src_w = static_cast<uint32_t>(src.right - src.left);
        const uint32_t src_h = static_cast<uint32_t>(src.bottom - src.top);
        const uint32_t dst_w = static_cast<uint32_t>(dst.right - dst.left);
        const uint32_t dst_h = static_cast<uint32_t>(dst.bottom - dst.top);
        const bool add_alpha = source.format() == kFormatX8R8G8B8 && dest.format() == kFormatA8R8G8B8;
        const std::vector<uint8_t>& from_bytes = source.bytes();
        std::vector<uint8_t>& to_bytes = dest.bytes();
        for (uint32_t y = 0; y < dst_h; ++y) {
            // Scales by flooring: 2 source rows over 4 target rows gives 0, 0, 1, 1. Since y is
            // below dst_h, the row stays inside src. The 64-bit product cannot wrap, and an empty
            // target never reaches the division.
            const uint32_t sy = src.top + static_cast<uint32_t>(static_cast<uint64_t>(y) * src_h / dst_h);
            for (uint32_t x = 0; x < dst_w; ++x) {
                const uint32_t sx =
                    src.left + static_cast<uint32_t>(static_cast<uint64_t>(x) * src_w / dst_w);
                const uint8_t* from_at = from_bytes.data() + static_cast<size_t>(sy) * source.pitch() +
                                         static_cast<size_t>(sx) * bytes;
                uint8_t* to_at = to_bytes.data() + static_cast<size_t>(dst.top + y) * dest.pitch() +
                                 static_cast<size_t>(dst.left + x) * bytes;
                std::memcpy(to_at, from_at, bytes);
                // On a little-endian machine, byte 3 of an A8R8G8B8 texel is alpha; the copied X
                // byte carries no meaning there.
                if (add_alpha) to_at[3] = 0xFF;
            }
        }
    }

    void read_render_target(Surface& render_target, Surface& dest) override {
        // Replaces dest's vector, its length included, so the pitch matches only if both surfaces
        // share shape and format.
        dest.bytes() = render_target.bytes();
    }

    void before_cpu_read(Surface&) override {}

    Result present(DeviceState&, const Rect*, const Rect*) override { return kOk; }

    int64_t available_video_memory() const override { return -1; }
};

}  // namespace

std::shared_ptr<GfxBackend> make_memory_backend() {
    return std::make_shared<MemoryBackend>();
}

}  // namespace platform
