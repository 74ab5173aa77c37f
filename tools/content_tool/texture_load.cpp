/*
 * Loads one texture through a texture manager and a reference, then prints what kind of handler
 * was made, the texture's properties and the log lines added meanwhile. load_texture prepares the
 * adapter and the device, and show_texture works on top of them with a manager of its own. Device
 * and manager are local objects published as current instances, so each is withdrawn before its
 * function returns.
 */
#include <cstdio>
#include <cstring>

#include "content_tool/content_tool.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/texture_ref.h"
#include "platform/gfx/gfx_resources.h"

// "texture": a texture loaded through the texture manager.

namespace {

// A kind without a case here still gets a name; the caller prints the number beside it, which
// keeps such kinds distinguishable.
const char* handler_kind_name(int32_t kind) {
    switch (kind) {
        case DXTextureHandler::kKindFile:
            return "file";
        case DXTextureHandler::kKindPacked:
            return "packed";
        case DXTextureHandler::kKindCompressedPacked:
            return "compressed packed";
        case DXTextureHandler::kKindMovie:
            return "movie";
        case DXTextureHandler::kKindProcedural:
            return "procedural";
        default:
            return "unknown";
    }
}

// The size of the texture's top level; false for a texture of another kind.
bool top_level_size(const platform::BaseTexture& texture, uint32_t& width, uint32_t& height) {
    platform::SurfaceDesc desc;
    // Starting from an error makes a resource that is neither a 2D nor a cube texture return
    // false. The width and height mean something only when the result is true.
    platform::Result result = platform::kErrInvalidCall;
    // The resource type is checked first because static_cast doesn't verify the object's real
    // type.
    if (texture.resource_type() == platform::kResourceTexture) {
        result = static_cast<const platform::Texture&>(texture).get_level_desc(0, desc);
    } else if (texture.resource_type() == platform::kResourceCubeTexture) {
        result = static_cast<const platform::CubeTexture&>(texture).get_level_desc(0, desc);
    }
    width = desc.width;
    height = desc.height;
    return result == platform::kOk;
}

// Loads the texture through a reference, as the engine's users do, and
// prints what was made and what the load logged.
bool show_texture(Logger& logger, const char* name) {
    // Counted before the manager exists, so that lines logged while it is set up are listed too.
    const int32_t logged_before = logger.entry_count();
    DXTextureManager manager;
    DXTextureManager::set_instance(&manager);
    manager.allocate_all(true, false);  // references load as they attach
    TextureRef reference;
    reference.set(TextureRef::kKind2D, name, 0, 0, 0);
    bool shown = reference.allocate(1, 0, 0, false);
    // A handler whose load failed stays registered: its kind is still shown.
    Name128 lookup(name);
    lower_ascii_in_place(lookup.data());
    DXTextureHandler* handler = manager.get_handler(lookup.c_str(), DXTextureManager::kKindAnyFile, false);
    if (handler) std::printf("handler\t%s (%d)\n", handler_kind_name(handler->kind()), handler->kind());
    // The handler may be missing, or present without a texture after a failed load; both end up in
    // the branch that reports failure.
    const platform::BaseTexture* texture = handler ? handler->texture() : nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (texture && top_level_size(*texture, width, height)) {
        std::printf("size\t%ux%u\n", width, height);
        std::printf("format\t%s\n", format_name(texture->format()));
        std::printf("levels\t%u\n", texture->get_level_count());
        std::printf("pool\t%s\n", pool_name(texture->pool()));
    } else {
        shown = false;
    }
    for (int32_t i = logged_before; i < logger.entry_count(); ++i) {
        const char* text = logger.entry(i).text ? logger.entry(i).text : "";
        const size_t length = std::strlen(text);
        // The precision cuts one trailing newline, as the format adds its own: "Can't load\n" has
        // 11 characters and 10 are printed.
        std::printf("log\t%.*s\n",
                    static_cast<int>(length > 0 && text[length - 1] == '\n' ? length - 1 : length), text);
    }
    // The reference lets go of its texture while the manager that served it is still alive.
    reference.release(true);
    manager.destroy();
    DXTextureManager::set_instance(nullptr);
    return shown;
}

}  // namespace

namespace content_tool {

bool load_texture(Logger& logger, uint32_t max_size, const char* name) {
    set_adapter(max_size);
    RenderDevice device;
    RenderDevice::set_instance(&device);
    device.set_create_retry_ms(0);
    bool done = device.initialize() && device.create_device();
    if (!done) log_error("Can't start the in-memory graphics device");
    // Skipped when the device didn't start, since the texture load needs it.
    done = done && show_texture(logger, name);
    RenderDevice::set_instance(nullptr);
    return done;
}

}  // namespace content_tool
