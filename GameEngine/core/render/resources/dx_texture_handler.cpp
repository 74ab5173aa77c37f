/*
 * Makes and frees the device texture behind a handler, answering a failed creation with a series
 * of cheaper requests. Image files held in memory go through load_from_memory, which reads the
 * file's information, fits the request to the device and then tries it; video textures go through
 * create_texture_with_fallback. Both run an attempt counter whose value picks the next concession,
 * so the switch cases fix the order in which quality is given up. The handler's old texture is
 * replaced only after a creation has succeeded. Freeing also resets last_use_time, which the
 * texture manager reads when it decides what to load again.
 */
#include "core/render/resources/dx_texture_handler.h"

#include <algorithm>

#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/movie_player.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/texture_files.h"

namespace {

// The largest side any texture file is loaded at, whatever the device allows.
constexpr uint32_t kMaxLoadSide = 2048;
// The attempt counter runs to this; attempt 1 does not exist.
constexpr int32_t kAttemptLimit = 7;

// Without a render device this answers normal quality, so load_from_memory then still honours
// kLoadCompress.
int32_t current_quality() {
    RenderDevice* render_device = RenderDevice::instance();
    return render_device ? render_device->current_mode().quality : VideoSettings::kNormal;
}

// A size for the log: -1 while it is at the loader's default.
int32_t logged_side(uint32_t side) {
    return static_cast<int32_t>(side);
}

// A cap of 0 is taken as no limit reported and gives 2048, so it cannot shrink an image to
// nothing. Otherwise the smaller value wins: 4096 gives 2048, and 1024 stays 1024.
uint32_t allowed_side(uint32_t cap) {
    return cap == 0 ? kMaxLoadSide : std::min(cap, kMaxLoadSide);
}

}  // namespace

DXTextureHandler::DXTextureHandler(const char* name) : name_(name) {}

// Virtual calls made from a destructor reach this class's own versions, so release_texture here
// cannot run a derived class's override. That is why extra data has to be freed one level down.
DXTextureHandler::~DXTextureHandler() {
    // The player must not go on writing into a handler that is gone.
    if (movie_playing) {
        // Guarded by movie_playing, so destroying some other texture does not stop a movie that
        // runs elsewhere.
        if (MoviePlayer* player = MoviePlayer::instance()) player->stop();
    }
    release_texture();
}

// Both steps are virtual, so a derived class can widen either one. Name, type, use flags and
// reference count stay as they are, which lets a later allocate fill the same handler again.
void DXTextureHandler::deallocate() {
    release_texture();
    release_extra();
}

void DXTextureHandler::release_texture() {
    // With caching on, the manager's attach and allocate_all pass over a handler at -1, so a
    // texture freed here is not brought back by them before it is used again.
    last_use_time = -1.0;
    texture_.reset();
}

// Judges by the format stored in the file and not by its pixels: DXT1 and the uncompressed formats
// clear the alpha bit.
void DXTextureHandler::read_alpha_info(const void* data, uint32_t size, DXTextureHandler& handler) {
    // Set before the read, so a file that cannot be read also counts as examined. A new handler
    // then keeps its starting assumption of having alpha.
    handler.state_flags |= kStateAlphaKnown;
    platform::ImageInfo info;
    const platform::Result result = get_image_info_from_memory(data, size, info);
    if (platform::failed(result)) {
        log_system_error("Cannot get alpha channel info for texture [%s]. Reason: [%s]", handler.name(),
                         get_d3d_error_text(result));
        return;
    }
    const bool alpha = info.format == platform::kFormatDXT2 || info.format == platform::kFormatDXT3 ||
                       info.format == platform::kFormatDXT4 || info.format == platform::kFormatDXT5;
    if (alpha) {
        handler.state_flags |= kStateHasAlpha;
    } else {
        handler.state_flags &= ~kStateHasAlpha;
    }
}

// Works in stages: pick a format from the flags, fit size and filters to the device, then repeat
// the creation with weaker requests. The data is parsed anew on each attempt, so it must stay
// valid until the call returns. Cube maps leave early and get a single attempt.
bool DXTextureHandler::load_from_memory(const void* data, uint32_t size, uint32_t load_flags) {
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    // Size and option bit are recorded before anything is created, so they describe the last load
    // that was tried, even one that failed.
    source_size = static_cast<int32_t>(size);
    note_load_option();

    if (texture_type == kTypeCube) {
        platform::GfxRef<platform::CubeTexture> cube;
        const platform::Result result = create_cube_texture_from_file_in_memory(*device, data, size, cube);
        if (platform::failed(result)) {
            return log_system_error("Cannot allocate texture [%s]. Reason: [%s]", name(),
                                    get_d3d_error_text(result));
        }
        set_texture(std::move(cube));
        return true;
    }
    // kTypeOpen is refused here too: the type has to be settled, as attaching a first reference
    // does, before a load can succeed.
    if (texture_type != kType2D) return log_system_error("Undefined texture type for [%s.dds]", name());

    platform::TextureFileRequest request;
    request.pool = platform::kPoolDefault;
    // An image that keeps its size needs no resampling, so filtering starts off. The branches
    // below turn it on where the image is reduced.
    request.filter = platform::kImageFilterNone;
    request.mip_filter = platform::kImageFilterNone;
    const bool has_alpha = (load_flags & kLoadHasAlpha) != 0;
    // At high quality kLoadCompress is ignored and the request keeps its own format. DXT5 is
    // chosen for alpha because it stores graded alpha, while DXT1 has one bit at most.
    if (current_quality() != VideoSettings::kHigh && (load_flags & kLoadCompress))
        request.format = has_alpha ? platform::kFormatDXT5 : platform::kFormatDXT1;
    // Tested after compression, so the uncompressed format wins when both flags are given.
    if (load_flags & kLoadUncompressed) {
        request.format = has_alpha ? platform::kFormatA8R8G8B8 : platform::kFormatR8G8B8;
        if (debug_flag(kDebugResourceLog)) log_resource("Load texture [%s] uncompressed", name());
    }

    platform::ImageInfo info;
    // A failed read does not end the load. The creation is still tried, only without the size
    // limits and the mip count that come from the file.
    const bool info_read = platform::succeeded(platform::get_image_info_from_memory(data, size, info));
    if (info_read) {
        platform::DeviceCaps caps;
        device->get_device_caps(caps);
        const uint32_t max_width = allowed_side(caps.max_texture_width);
        const uint32_t max_height = allowed_side(caps.max_texture_height);
        bool reduced = false;
        // This changes the filter and the reduced mark only; the size stays unless the next test
        // finds it too big.
        if (load_flags & kLoadReduced) {
            request.filter = platform::kImageFilterLinear;
            reduced = true;
        }
        if (info.width > max_width || info.height > max_height) {
            request.filter = platform::kImageFilterLinear;
            reduced = true;
            uint32_t width = info.width;
            uint32_t height = info.height;
            // Both sides are halved together to keep the proportions. With limits of 2048, a
            // 4096x1024 image becomes 2048x512 although its height already fitted.
            while (width > max_width || height > max_height) {
                width /= 2;
                height /= 2;
            }
            request.width = width;
            request.height = height;
            log_error(
                "Texture [%s] too big (%ix%i), current hardware support only (%ix%i). Reduce to (%ix%i)",
                name(), logged_side(info.width), logged_side(info.height), logged_side(max_width),
                logged_side(max_height), logged_side(width), logged_side(height));
        }
        // Once the top level is resampled, the levels under it must be filtered as well; a file
        // with a single level has none. kLoadNoMipFilter is tested afterwards and overrides both
        // reasons.
        if ((info.mip_levels > 1 && reduced) || (load_flags & kLoadLinearMipFilter))
            request.mip_filter = platform::kImageFilterLinear;
        if (load_flags & kLoadNoMipFilter) request.mip_filter = platform::kImageFilterNone;
        request.mip_levels = info.mip_levels;
    }

    platform::Result result = platform::kFail;
    // The counter takes the values 0 and 2 to 6, so there are at most six creations. For a
    // readable 1024x1024 file they are: the request as built, the loader's format, the managed
    // pool, 512x512, 512x512 in system memory, and 256x256.
    int32_t attempt = 0;
    while (attempt < kAttemptLimit) {
        platform::GfxRef<platform::Texture> created;
        result = platform::create_texture_from_file_in_memory(*device, data, size, request, nullptr, created);
        if (succeeded(result)) {
            set_texture(std::move(created));
            return true;
        }
        log_system_error("Failed allocate texture [%s]: %s", name(), get_d3d_error_text(result));
        bool reduce = false;
        int32_t next = attempt + 1;
        switch (attempt) {
            case 0:
                log_resource_error("Failed allocate image [%s] %ix%i", name(), logged_side(request.width),
                                   logged_side(request.height));
                // Drops the format chosen from the flags and lets the loader take one that suits
                // the file.
                request.format = platform::kFormatUnknown;
                request.filter = platform::kImageDefault;
                if (request.mip_levels != 0) {
                    request.mip_filter = platform::kImageDefault;
                    request.mip_levels = 0;
                }
                if (debug_flag(kDebugResourceLog))
                    log_resource("Adopt image [%s] format to current hardware", name());
                // Steps over 1, which the switch has no case for and would treat as a reduction.
                next = 2;
                break;
            case 2:
                if (request.pool == platform::kPoolManaged) {
                    reduce = true;
                } else {
                    // Managed textures have a copy in system memory and move to video memory when
                    // needed, so this can work where the default pool is full.
                    request.pool = platform::kPoolManaged;
                    if (debug_flag(kDebugResourceLog))
                        log_resource("Change image [%s] pool to MANAGED", name());
                }
                break;
            case 4:
                request.pool = platform::kPoolSystemMem;
                if (debug_flag(kDebugResourceLog)) log_resource("Change image [%s] pool to SYSMEM", name());
                break;
            default:
                reduce = true;
                break;
        }
        if (reduce) {
            // Without an explicit size the halving starts from the file's own. If the file's
            // information could not be read, both sides become 0 and the limit below ends the
            // attempts.
            if (request.width == platform::kImageDefault || request.height == platform::kImageDefault) {
                request.width = info_read ? info.width : 0;
                request.height = info_read ? info.height : 0;
            }
            request.width /= 2;
            request.height /= 2;
            if (request.mip_levels > 1) request.mip_levels = 0;
            // Tests the size after halving, and one short side is enough: 64x8 would become 32x4
            // and is given up. The break leaves the attempt loop, so the last creation error is
            // the one reported.
            if (request.width < kMinReducedSide || request.height < kMinReducedSide) {
                log_resource_error("Can't reduce image [%s] more", name());
                break;
            }
            if (debug_flag(kDebugResourceLog)) {
                log_resource("Reduce image [%s] size to %ix%i", name(), logged_side(request.width),
                             logged_side(request.height));
            }
        }
        // Changes to the request are kept from one attempt to the next, so the concessions add up.
        attempt = next;
    }
    return log_system_error("Cannot allocate texture [%s]. Reason: [%s]", name(), get_d3d_error_text(result));
}

// Clears the bit as well as setting it, so loaded_with_option goes on answering for the last load
// even when the use flags change afterwards.
void DXTextureHandler::note_load_option() {
    if (use_flags & kUseLoadOption) {
        state_flags |= kStateLoadedWithOption;
    } else {
        state_flags &= ~kStateLoadedWithOption;
    }
}

bool DXTextureHandler::create_video_texture(int32_t new_width, int32_t new_height) {
    note_load_option();
    // A negative size becomes 0 here; a plain cast would turn it into a huge unsigned side.
    uint32_t made_width = new_width > 0 ? static_cast<uint32_t>(new_width) : 0;
    uint32_t made_height = new_height > 0 ? static_cast<uint32_t>(new_height) : 0;
    uint32_t levels = 1;
    // A copy, because the helper takes its arguments by reference and the handler's own usage has
    // to survive for later creations.
    uint32_t made_usage = usage;
    platform::Format format = has_alpha() ? platform::kFormatA8R8G8B8 : platform::kFormatX8R8G8B8;
    // Starting in the managed pool leaves the helper no pool change to try first, so its first
    // failure already halves the size.
    platform::Pool pool = platform::kPoolManaged;
    platform::GfxRef<platform::Texture> created =
        create_texture_with_fallback(name(), made_width, made_height, levels, made_usage, format, pool);
    if (!created) {
        release_extra();
        return log_error("Can't create movie texture [%s] with %ix%i", name(), width, height);
    }
    set_texture(std::move(created));
    return true;
}

// The arguments are request and answer in one. They are changed in place before a retry, so after
// a failure they hold the last values reached and not those passed in.
platform::GfxRef<platform::Texture> create_texture_with_fallback(const char* name, uint32_t& width,
                                                                 uint32_t& height, uint32_t& levels,
                                                                 uint32_t& usage, platform::Format& format,
                                                                 platform::Pool& pool) {
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return {};
    if (platform::failed(
            platform::check_texture_requirements(*device, &width, &height, &levels, usage, &format, pool))) {
        log_error("ProcTexMap: Can't find valid texture [%s] format (W=%i H=%i, %s in %s).", name,
                  static_cast<int32_t>(width), static_cast<int32_t>(height), format_name(format),
                  pool_name(pool));
        return {};
    }
    // Direct3D 9 accepts render targets in the default pool only. For them the pool is therefore
    // left alone and size is the one thing given up.
    const bool render_target = (usage & platform::kUsageRenderTarget) != 0;
    platform::Result result = platform::kFail;
    // A 256x256 managed request runs attempts 0, 3, 4, 5 and 6: 256, 128 and 64 managed, then 64
    // and 32 in system memory. A default-pool request that is no render target also repeats its
    // full size in the managed pool, as attempt 2.
    int32_t attempt = 0;
    while (attempt < kAttemptLimit) {
        platform::GfxRef<platform::Texture> texture;
        result = device->create_texture(width, height, levels, usage, format, pool, texture);
        if (platform::succeeded(result)) return texture;
        bool reduce = false;
        int32_t next = attempt + 1;
        switch (attempt) {
            case 0:
                if (render_target || pool == platform::kPoolManaged) {
                    reduce = true;
                    next = 3;
                } else {
                    pool = platform::kPoolManaged;
                    log_message("Change image [%s] pool to MANAGED", name);
                    next = 2;
                }
                break;
            case 4:
                if (!render_target) {
                    pool = platform::kPoolSystemMem;
                    log_message("Change image [%s] pool to SYSMEM", name);
                }
                break;
            default:
                reduce = true;
                break;
        }
        if (reduce) {
            // Kept for the message, since width and height are overwritten before the limit is
            // tested.
            const uint32_t old_width = width;
            const uint32_t old_height = height;
            width /= 2;
            height /= 2;
            if (width < DXTextureHandler::kMinReducedSide || height < DXTextureHandler::kMinReducedSide) {
                log_message("Can't reduce image [%s] more than %ix%i", name, static_cast<int32_t>(old_width),
                            static_cast<int32_t>(old_height));
                break;
            }
            log_message("Reduce image [%s] size to %ix%i", name, static_cast<int32_t>(width),
                        static_cast<int32_t>(height));
        }
        attempt = next;
    }
    log_system_error("Cannot allocate texture [%s]. Reason: [%s]", name, get_d3d_error_text(result));
    return {};
}

// Takes a plain number, so a value outside the enumeration can be logged too. The result is a
// string literal: it stays valid and must not be freed.
const char* pool_name(uint32_t pool) {
    switch (pool) {
        case platform::kPoolDefault:
            return "D3DPOOL_DEFAULT";
        case platform::kPoolManaged:
            return "D3DPOOL_MANAGED";
        case platform::kPoolSystemMem:
            return "D3DPOOL_SYSTEMMEM";
        case platform::kPoolScratch:
            return "D3DPOOL_SCRATCH";
        default:
            return "Unknown Pool";
    }
}

// Direct3D 9 format numbers are sparse, the DXT formats being four-character codes, so pairs are
// searched instead of indexing an array by format.
const char* format_name(uint32_t format) {
    struct Named {
        platform::Format format;
        const char* name;
    };
    static const Named kNames[] = {
        {platform::kFormatUnknown, "D3DFMT_UNKNOWN"},
        {platform::kFormatR8G8B8, "D3DFMT_R8G8B8"},
        {platform::kFormatA8R8G8B8, "D3DFMT_A8R8G8B8"},
        {platform::kFormatX8R8G8B8, "D3DFMT_X8R8G8B8"},
        {platform::kFormatR5G6B5, "D3DFMT_R5G6B5"},
        {platform::kFormatX1R5G5B5, "D3DFMT_X1R5G5B5"},
        {platform::kFormatA1R5G5B5, "D3DFMT_A1R5G5B5"},
        {platform::kFormatA4R4G4B4, "D3DFMT_A4R4G4B4"},
        {platform::kFormatR3G3B2, "D3DFMT_R3G3B2"},
        {platform::kFormatA8, "D3DFMT_A8"},
        {platform::kFormatA8R3G3B2, "D3DFMT_A8R3G3B2"},
        {platform::kFormatX4R4G4B4, "D3DFMT_X4R4G4B4"},
        {platform::kFormatA2B10G10R10, "D3DFMT_A2B10G10R10"},
        {platform::kFormatA8B8G8R8, "D3DFMT_A8B8G8R8"},
        {platform::kFormatX8B8G8R8, "D3DFMT_X8B8G8R8"},
        {platform::kFormatG16R16, "D3DFMT_G16R16"},
        {platform::kFormatA2R10G10B10, "D3DFMT_A2R10G10B10"},
        {platform::kFormatA16B16G16R16, "D3DFMT_A16B16G16R16"},
        {platform::kFormatA8P8, "D3DFMT_A8P8"},
        {platform::kFormatP8, "D3DFMT_P8"},
        {platform::kFormatL8, "D3DFMT_L8"},
        {platform::kFormatA8L8, "D3DFMT_A8L8"},
        {platform::kFormatA4L4, "D3DFMT_A4L4"},
        {platform::kFormatV8U8, "D3DFMT_V8U8"},
        {platform::kFormatL6V5U5, "D3DFMT_L6V5U5"},
        {platform::kFormatX8L8V8U8, "D3DFMT_X8L8V8U8"},
        {platform::kFormatQ8W8V8U8, "D3DFMT_Q8W8V8U8"},
        {platform::kFormatV16U16, "D3DFMT_V16U16"},
        {platform::kFormatA2W10V10U10, "D3DFMT_A2W10V10U10"},
        {platform::kFormatD16Lockable, "D3DFMT_D16_LOCKABLE"},
        {platform::kFormatD32, "D3DFMT_D32"},
        {platform::kFormatD15S1, "D3DFMT_D15S1"},
        {platform::kFormatD24S8, "D3DFMT_D24S8"},
        {platform::kFormatD24X8, "D3DFMT_D24X8"},
        {platform::kFormatD24X4S4, "D3DFMT_D24X4S4"},
        {platform::kFormatD16, "D3DFMT_D16"},
        {platform::kFormatL16, "D3DFMT_L16"},
        {platform::kFormatD32FLockable, "D3DFMT_D32F_LOCKABLE"},
        {platform::kFormatD24FS8, "D3DFMT_D24FS8"},
        {platform::kFormatVertexData, "D3DFMT_VERTEXDATA"},
        {platform::kFormatIndex16, "D3DFMT_INDEX16"},
        {platform::kFormatIndex32, "D3DFMT_INDEX32"},
        {platform::kFormatQ16W16V16U16, "D3DFMT_Q16W16V16U16"},
        {platform::kFormatR16F, "D3DFMT_R16F"},
        {platform::kFormatG16R16F, "D3DFMT_G16R16F"},
        {platform::kFormatA16B16G16R16F, "D3DFMT_A16B16G16R16F"},
        {platform::kFormatR32F, "D3DFMT_R32F"},
        {platform::kFormatG32R32F, "D3DFMT_G32R32F"},
        {platform::kFormatA32B32G32R32F, "D3DFMT_A32B32G32R32F"},
        {platform::kFormatCxV8U8, "D3DFMT_CxV8U8"},
        {platform::kFormatUYVY, "D3DFMT_UYVY"},
        {platform::kFormatYUY2, "D3DFMT_YUY2"},
        {platform::kFormatR8G8B8G8, "D3DFMT_R8G8_B8G8"},
        {platform::kFormatG8R8G8B8, "D3DFMT_G8R8_G8B8"},
        {platform::kFormatDXT1, "D3DFMT_DXT1"},
        {platform::kFormatDXT2, "D3DFMT_DXT2"},
        {platform::kFormatDXT3, "D3DFMT_DXT3"},
        {platform::kFormatDXT4, "D3DFMT_DXT4"},
        {platform::kFormatDXT5, "D3DFMT_DXT5"},
        {platform::kFormatMulti2ARGB8, "D3DFMT_MULTI2_ARGB8"},
    };
    for (const Named& named : kNames) {
        if (named.format == format) return named.name;
    }
    return "Unknown Format";
}
