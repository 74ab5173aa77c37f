/*
 * Turns image files held in memory (DDS, PNG, JPEG or TGA) into 2D and cube textures, adjusts
 * requested texture settings to the device, fills textures from a callback and saves a texture's
 * top level as PNG. Loading runs in one line: read_info recognises the file, load_source decodes
 * pictures to B, G, R, A texels but leaves a DDS undecoded, create_2d or create_cube picks size,
 * format and levels, and fill_from_source writes them through LevelTarget. The environment's call
 * recorder is shared state: it is switched off while the work runs and must be back on before
 * record_call notes the outcome.
 */
#include "platform/gfx/texture_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/device_shared.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_helpers.h"
#include "platform/gfx/image_codec.h"
#include "platform/gfx/texel_image.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// The layer's own calls inside a texture operation stay out of the records:
// the operation is recorded once, as the engine made it.
class QuietRecorder {
public:
    // The earlier state is saved rather than assumed to be on, so nested scopes work: an inner one
    // saves false and puts false back, and the outer one restores the original value.
    QuietRecorder() : was_enabled_(gfx_environment().recorder().enabled()) {
        gfx_environment().recorder().set_enabled(false);
    }
    ~QuietRecorder() { gfx_environment().recorder().set_enabled(was_enabled_); }
    QuietRecorder(const QuietRecorder&) = delete;
    QuietRecorder& operator=(const QuietRecorder&) = delete;

private:
    bool was_enabled_;
};

// Damaged files are answered with kErrInvalidData; the reason goes to the
// debug output.
Result refuse_file(const std::string& reason) {
    layer_log("Image file refused: %s", reason.c_str());
    return kErrInvalidData;
}

// Smallest power of two not below the value: 300 gives 512, 256 stays 256, and 0 or 1 gives 1. The
// second loop condition stops at 0x80000000, because one more shift would wrap to 0 and the loop
// would never end.
uint32_t next_power_of_two(uint32_t value) {
    uint32_t power = 1;
    while (power < value && power < 0x80000000u) power <<= 1;
    return power;
}

// Largest power of two not above the value: 300 gives 256, since 128 <= 150 still doubles and 256
// <= 150 does not. Comparing with half the value keeps the shift from overflowing. An input of 0
// gives 1.
uint32_t previous_power_of_two(uint32_t value) {
    uint32_t power = 1;
    while (power <= value / 2) power <<= 1;
    return power;
}

// An image file in memory: a DDS read in place, or a picture decoded to texels.
struct SourceFile {
    ImageInfo info;
    DdsLayout dds;
    // Selects which of the two holds the image: dds when true, picture when false.
    bool is_dds = false;
    TexelImage picture;
};

// The format reported for the file and used for the texture when the request names none. It does
// not describe the decoded texels, which have four bytes each whatever the colour kind.
Format picture_format(PngColour colour) {
    switch (colour) {
        case PngColour::kRgb:
            return kFormatX8R8G8B8;
        case PngColour::kGrey:
            return kFormatL8;
        default:
            return kFormatA8R8G8B8;
    }
}

// Any pixel size other than 4 or 3 bytes counts as grey.
Format tga_format(int32_t bytes_per_pixel) {
    return bytes_per_pixel == 4 ? kFormatA8R8G8B8 : bytes_per_pixel == 3 ? kFormatR8G8B8 : kFormatL8;
}

// Reads headers without decoding pixels. The kinds with a recognisable start are tested first and
// TGA comes last, because a TGA has no signature at its beginning to test for.
Result read_info(const uint8_t* bytes, uint32_t size, ImageInfo& info, DdsLayout& dds) {
    // Cleared before the first check, so a refused file does not leave the values of an earlier
    // one in info.
    info = ImageInfo();
    std::string error;
    if (!bytes || size == 0) return refuse_file("no data");
    if (is_dds(bytes, size)) {
        if (!read_dds(bytes, size, dds, error)) return refuse_file(error);
        info.width = dds.width;
        info.height = dds.height;
        info.mip_levels = dds.levels;
        info.format = dds.format;
        // Six faces make a cube map; every other face count is reported as a plain texture.
        info.resource_type = dds.faces == 6 ? kResourceCubeTexture : kResourceTexture;
        info.file_format = kImageFileDds;
        return kOk;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (is_png(bytes, size)) {
        PngColour colour;
        if (!read_png_header(bytes, size, width, height, colour)) return refuse_file("PNG header is damaged");
        info.format = picture_format(colour);
        info.file_format = kImageFilePng;
    } else if (is_jpeg(bytes, size)) {
        if (!read_jpeg_header(bytes, size, width, height, error))
            return refuse_file(error.empty() ? "JPEG header is damaged" : error);
        info.format = kFormatX8R8G8B8;
        info.file_format = kImageFileJpg;
    } else {
        TgaHeader tga;
        DecodeStatus status = read_tga_header(bytes, size, tga, error);
        if (status == DecodeStatus::kNotThisKind) return refuse_file("unknown image file kind");
        if (status == DecodeStatus::kFailed) return refuse_file(error);
        width = tga.width;
        height = tga.height;
        info.format = tga_format(tga.bytes_per_pixel);
        info.file_format = kImageFileTga;
    }
    // The sizes are signed up to here, so the sign has to be checked before the casts below, where
    // a negative width would turn into a huge unsigned one. A file refused here leaves width and
    // height in info unset, though the format is already filled in.
    if (width <= 0 || height <= 0 || !decodable_size(width, height))
        return refuse_file(too_large_text("IMAGE READER", width, height));
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    return kOk;
}

// Decoded pixels (three, four or one byte a pixel) as texels; the block is freed.
bool take_pixels(DecodedPixels& decoded, TexelImage& out, std::string& error) {
    // This function owns the block from here on: both the failing and the successful return free
    // it, so the caller must not.
    const uint8_t* pixels = decoded.block;
    // The cast comes before the multiplication so that the product is formed in size_t rather than
    // in 32 bits.
    size_t count = static_cast<size_t>(decoded.width) * decoded.height;
    int32_t bpp = decoded.bytes_per_pixel;
    std::vector<uint8_t> expanded;
    // Run-length data is unpacked into a buffer of its own first, and pixels is then pointed at
    // that buffer, so the loop below sees plain pixels in either case.
    if (decoded.run_length) {
        expanded.resize(count * bpp);
        RunLengthResult result = expand_run_length(pixels, decoded.data_size, bpp,
                                                   static_cast<int64_t>(count), expanded.data(), nullptr);
        if (result != RunLengthResult::kOk) {
            std::free(decoded.block);
            error = run_length_fault_text(result, decoded.width, decoded.height);
            return false;
        }
        pixels = expanded.data();
    }
    out.width = static_cast<uint32_t>(decoded.width);
    out.height = static_cast<uint32_t>(decoded.height);
    out.bgra.resize(count * 4);
    uint8_t* to = out.bgra.data();
    if (bpp == 4) {
        std::memcpy(to, pixels, count * 4);
    } else {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* pixel = pixels + i * bpp;
            to[i * 4 + 0] = pixel[0];
            // A one-byte pixel is repeated in all three colour channels, and pixels without alpha
            // become opaque: grey 128 is stored as 128, 128, 128, 255.
            to[i * 4 + 1] = bpp >= 3 ? pixel[1] : pixel[0];
            to[i * 4 + 2] = bpp >= 3 ? pixel[2] : pixel[0];
            to[i * 4 + 3] = 255;
        }
    }
    std::free(decoded.block);
    return true;
}

// Fills source.info before any pixels are decoded, so the caller can still report size and format
// when the decoding fails.
Result load_source(const uint8_t* bytes, uint32_t size, SourceFile& source) {
    Result result = read_info(bytes, size, source.info, source.dds);
    if (result != kOk) return result;
    if (source.info.file_format == kImageFileDds) {
        // The surfaces stay in their stored format. fill_from_source decodes them one at a time,
        // or copies them unchanged when nothing has to be converted.
        source.is_dds = true;
        return kOk;
    }
    DecodedPixels decoded;
    std::string error;
    bool read = false;
    if (source.info.file_format == kImageFilePng) {
        read = decode_png(bytes, size, 0, decoded, error);
    } else if (source.info.file_format == kImageFileJpg) {
        read = decode_jpeg(bytes, size, false, 0, decoded, error);
    } else {
        read = decode_tga(bytes, size, 0, decoded, error) == DecodeStatus::kDecoded;
    }
    // A decoder may fail without giving a reason, and a general text then stands in for it.
    if (!read) return refuse_file(error.empty() ? "image data is damaged" : error);
    if (!take_pixels(decoded, source.picture, error)) return refuse_file(error);
    return kOk;
}

// One face of a texture, level by level.
class LevelTarget {
public:
    // Each constructor sets one of the two pointers, and the methods choose the texture or the
    // cube by testing texture_. The pointers hold no reference, so the texture must outlive the
    // target.
    explicit LevelTarget(Texture& texture) : texture_(&texture) {}
    LevelTarget(CubeTexture& cube, CubeFace face) : cube_(&cube), face_(face) {}

    Format format() const { return texture_ ? texture_->format() : cube_->format(); }
    uint32_t levels() const { return texture_ ? texture_->get_level_count() : cube_->get_level_count(); }
    void level_size(uint32_t level, uint32_t& width, uint32_t& height) const {
        SurfaceDesc desc;
        if (texture_) {
            texture_->get_level_desc(level, desc);
        } else {
            cube_->get_level_desc(level, desc);
        }
        width = desc.width;
        height = desc.height;
    }

    // Copies tight rows into the level, row by row with the lock's pitch.
    Result write(uint32_t level, const uint8_t* data) {
        uint32_t width = 0;
        uint32_t height = 0;
        level_size(level, width, height);
        Format level_format = format();
        LockedRect locked;
        Result result = texture_ ? texture_->lock_rect(level, locked, nullptr, 0)
                                 : cube_->lock_rect(face_, level, locked, nullptr, 0);
        if (result != kOk) return result;
        // The source rows are tight, while the locked rows may be padded, so the two row lengths
        // are kept apart.
        uint32_t row = surface_pitch(level_format, width);
        // A compressed row covers four texel rows, and a partial block counts as a whole one:
        // height 10 gives (10 + 3) / 4 = 3 rows of blocks, and height 1 gives 1.
        uint32_t rows = format_is_compressed(level_format) ? (height + 3) / 4 : height;
        uint8_t* to = static_cast<uint8_t*>(locked.bits);
        // Without padding the level is one continuous run and a single copy is enough.
        if (static_cast<uint32_t>(locked.pitch) == row) {
            std::memcpy(to, data, static_cast<size_t>(row) * rows);
        } else {
            for (uint32_t y = 0; y < rows; ++y) {
                std::memcpy(to + static_cast<size_t>(y) * locked.pitch, data + static_cast<size_t>(y) * row,
                            row);
            }
        }
        return texture_ ? texture_->unlock_rect(level) : cube_->unlock_rect(face_, level);
    }

    // A8R8G8B8 is already the layout of the working texels, so it is written without encoding.
    // Other formats go through scratch, which the caller keeps between levels so that its memory
    // can be reused.
    Result write_texels(uint32_t level, const TexelImage& image, std::vector<uint8_t>& scratch) {
        if (format() == kFormatA8R8G8B8) return write(level, image.bgra.data());
        if (!encode_texels(image, format(), scratch)) return kErrInvalidCall;
        return write(level, scratch.data());
    }

private:
    Texture* texture_ = nullptr;
    CubeTexture* cube_ = nullptr;
    CubeFace face_ = kCubeFacePositiveX;
};

// The defaults are what create_cube uses as they stand; create_2d replaces all three from the
// request. A colour key of 0 means no key.
struct LoadPlan {
    uint32_t filter = kImageFilterTriangle;
    uint32_t mip_filter = kImageFilterBox;
    uint32_t color_key = 0;
};

// The low byte selects the filter kind and the bits above it are dropped, so a kind combined with
// flags still resolves. A kind outside the range from none to box becomes the fallback.
uint32_t resolve_filter(uint32_t filter, uint32_t fallback) {
    if (filter == kImageDefault) return fallback;
    uint32_t kind = filter & 0xFF;
    return kind >= kImageFilterNone && kind <= kImageFilterBox ? kind : fallback;
}

// Fills every level of one face from the file: the file's own levels while
// the size and the format match (copied as they are), converted while only
// the size matches, and otherwise the top scaled with the filter and each
// further level made from the one above with the mip filter.
Result fill_from_source(LevelTarget& target, const SourceFile& source, uint32_t face, const LoadPlan& plan) {
    uint32_t width = 0;
    uint32_t height = 0;
    target.level_size(0, width, height);
    uint32_t levels = target.levels();
    Format format = target.format();
    std::vector<uint8_t> scratch;
    // Holds the texels of the level written last, from which the closing loop makes the next one.
    // Each branch has to leave it filled if levels remain.
    TexelImage above;
    uint32_t level = 0;
    Result result = kOk;
    if (source.is_dds && width == source.dds.width && height == source.dds.height) {
        const DdsLayout& dds = source.dds;
        uint32_t file_levels = std::min(levels, dds.levels);
        // A colour key rules out the plain copy even when the formats match, because the key can
        // only be applied to decoded texels.
        bool as_stored = format == dds.format && plan.color_key == 0;
        for (; level < file_levels && result == kOk; ++level) {
            const uint8_t* bytes = dds.surface(face, level);
            if (as_stored) {
                result = target.write(level, bytes);
                continue;
            }
            decode_texels(dds.format, bytes, dds.level_width(level), dds.level_height(level), above);
            if (plan.color_key) apply_color_key(above, plan.color_key);
            result = target.write_texels(level, above, scratch);
        }
        if (result != kOk) return result;
        // The plain copy never decoded anything, so the last copied level is decoded now as the
        // start for the missing ones. With 3 levels in the file and 9 in the texture, levels 0 to
        // 2 are copied, level 2 is decoded, and levels 3 to 8 are made from it.
        if (as_stored && level < levels) {
            decode_texels(dds.format, dds.surface(face, level - 1), dds.level_width(level - 1),
                          dds.level_height(level - 1), above);
        }
    } else {
        TexelImage top;
        if (source.is_dds) {
            decode_texels(source.dds.format, source.dds.surface(face, 0), source.dds.width, source.dds.height,
                          top);
        }
        const TexelImage& picture = source.is_dds ? top : source.picture;
        if (plan.color_key) {
            // The key is applied before scaling because it matches exact colours: a filter would
            // blend key texels with their neighbours, and the blended ones would no longer match.
            // The copy is needed since the source is const.
            TexelImage keyed = picture;
            apply_color_key(keyed, plan.color_key);
            above = resize_texels(keyed, width, height, plan.filter);
        } else {
            above = resize_texels(picture, width, height, plan.filter);
        }
        result = target.write_texels(0, above, scratch);
        // Level 0 is done. If writing it failed, the loop below does not start and the error is
        // returned.
        level = 1;
    }
    for (; level < levels && result == kOk; ++level) {
        uint32_t level_width = 0;
        uint32_t level_height = 0;
        target.level_size(level, level_width, level_height);
        // Each level is scaled from the texels in memory, not read back from the texture, so
        // encoding losses in one generated level do not carry into the next.
        above = resize_texels(above, level_width, level_height, plan.mip_filter);
        result = target.write_texels(level, above, scratch);
    }
    return result;
}

float clamp_unit(float value) {
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// The colour arrives as R, G, B, A and is stored as B, G, R, A. Adding 0.5 before the cast rounds
// to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.
void store_colour(const float colour[4], uint8_t* texel) {
    texel[0] = static_cast<uint8_t>(clamp_unit(colour[2]) * 255.0f + 0.5f);
    texel[1] = static_cast<uint8_t>(clamp_unit(colour[1]) * 255.0f + 0.5f);
    texel[2] = static_cast<uint8_t>(clamp_unit(colour[0]) * 255.0f + 0.5f);
    texel[3] = static_cast<uint8_t>(clamp_unit(colour[3]) * 255.0f + 0.5f);
}

// The direction through a cube face at face coordinates s, t in -1..1.
void cube_direction(CubeFace face, float s, float t, float out[3]) {
    // The face's own axis is fixed at 1 or -1 and s and t fill the other two, so the result is not
    // of unit length. On the positive X face, s = -0.5 and t = 0.5 give (1, -0.5, 0.5). The
    // default case is the negative Z face.
    switch (face) {
        case kCubeFacePositiveX:
            out[0] = 1.0f, out[1] = -t, out[2] = -s;
            break;
        case kCubeFaceNegativeX:
            out[0] = -1.0f, out[1] = -t, out[2] = s;
            break;
        case kCubeFacePositiveY:
            out[0] = s, out[1] = 1.0f, out[2] = t;
            break;
        case kCubeFaceNegativeY:
            out[0] = s, out[1] = -1.0f, out[2] = -t;
            break;
        case kCubeFacePositiveZ:
            out[0] = s, out[1] = -t, out[2] = 1.0f;
            break;
        default:
            out[0] = -s, out[1] = -t, out[2] = -1.0f;
            break;
    }
}

// The formats a texture of the usage may have on this device.
std::vector<Format> usable_formats(const DeviceTypeSupport& support, uint32_t usage, bool cube) {
    const std::vector<Format>& formats = cube ? support.cube_texture_formats : support.texture_formats;
    // Without the render target usage the device's list is taken whole; with it, a format must
    // also be in the render target list and be uncompressed.
    if (!(usage & kUsageRenderTarget)) return formats;
    std::vector<Format> usable;
    for (Format format : formats) {
        if (!format_is_compressed(format) &&
            std::find(support.render_target_formats.begin(), support.render_target_formats.end(), format) !=
                support.render_target_formats.end()) {
            usable.push_back(format);
        }
    }
    return usable;
}

// The nearest format the device takes for the texture, or unknown.
Format device_format(GfxDevice& device, Format wanted, uint32_t usage, bool cube) {
    // A compressed format asked for as a render target is refused instead of being replaced by a
    // near one. A DXT file loaded with that usage and no explicit format therefore ends in
    // kErrNotAvailable.
    if ((usage & kUsageRenderTarget) && format_is_compressed(wanted)) return kFormatUnknown;
    return nearest_format(wanted == kFormatUnknown ? kFormatA8R8G8B8 : wanted,
                          usable_formats(device.type_support(), usage, cube));
}

Result create_2d(GfxDevice& device, const SourceFile& source, const TextureFileRequest& request,
                 GfxRef<Texture>& texture) {
    const DeviceCaps& caps = device.type_support().caps;
    // A size of 0 or kImageDefault takes the file's own, separately for each axis.
    uint32_t width = request.width == kImageDefault || request.width == 0 ? source.info.width : request.width;
    uint32_t height =
        request.height == kImageDefault || request.height == 0 ? source.info.height : request.height;
    // Sizes are rounded up only if the device demands powers of two without the conditional
    // exception: a 300 x 200 file then becomes 512 x 256, and its texels are rescaled because the
    // sizes no longer match.
    if ((caps.texture_caps & kPtextureCapsPow2) && !(caps.texture_caps & kPtextureCapsNonPow2Conditional)) {
        width = next_power_of_two(width);
        height = next_power_of_two(height);
    }
    Format format = device_format(
        device, request.format == kFormatUnknown ? source.info.format : request.format, request.usage, false);
    // The device may offer a format that the texel code cannot write, so both have to agree before
    // the texture is created.
    if (format == kFormatUnknown || !texel_format_supported(format)) return kErrNotAvailable;
    uint32_t chain = full_chain(width, height);
    // A request for more levels than the full chain is cut to the chain, and 0 or the default asks
    // for all of it.
    uint32_t levels = request.mip_levels == kImageDefault || request.mip_levels == 0
                          ? chain
                          : std::min(request.mip_levels, chain);
    if (!(caps.texture_caps & kPtextureCapsMipMap)) levels = 1;
    Result result =
        device.create_texture(width, height, levels, request.usage, format, request.pool, texture);
    if (result != kOk) return result;
    LoadPlan plan;
    plan.filter = resolve_filter(request.filter, kImageFilterTriangle);
    // With no filter, resize_texels would crop the level above instead of shrinking it, which is
    // why that kind is replaced just below.
    plan.mip_filter = resolve_filter(request.mip_filter, kImageFilterBox);
    // Levels made without a mip filter still come from the level above.
    if (plan.mip_filter == kImageFilterNone) plan.mip_filter = kImageFilterPoint;
    plan.color_key = request.color_key;
    LevelTarget target(*texture);
    result = fill_from_source(target, source, 0, plan);
    // Drops the partly filled texture, so the caller gets a null reference along with the error.
    if (result != kOk) texture.reset();
    return result;
}

Result create_cube(GfxDevice& device, const SourceFile& source, GfxRef<CubeTexture>& texture) {
    if (!source.is_dds || source.dds.faces != 6) return refuse_file("not a cube map");
    const DeviceCaps& caps = device.type_support().caps;
    uint32_t edge = source.dds.width;
    // If rounding changes the edge, fill_from_source no longer finds matching sizes and rescales
    // each face from its top level, leaving the file's smaller levels unused.
    if (caps.texture_caps & kPtextureCapsCubeMapPow2) edge = next_power_of_two(edge);
    Format format = device_format(device, source.dds.format, 0, true);
    if (format == kFormatUnknown || !texel_format_supported(format)) return kErrNotAvailable;
    uint32_t levels = (caps.texture_caps & kPtextureCapsMipCubeMap) ? full_chain(edge, edge) : 1;
    Result result = device.create_cube_texture(edge, levels, 0, format, kPoolManaged, texture);
    if (result != kOk) return result;
    LoadPlan plan;
    // Faces are numbered alike in the file layout and in CubeFace, so one index serves both. The
    // first failing face ends the loop.
    for (uint32_t face = 0; face < 6 && result == kOk; ++face) {
        LevelTarget target(*texture, static_cast<CubeFace>(face));
        result = fill_from_source(target, source, face, plan);
    }
    if (result != kOk) texture.reset();
    return result;
}

}  // namespace

// Pixel data is not decoded here, so a picture accepted by this call can still be refused when a
// texture is made from it.
Result get_image_info_from_memory(const void* data, uint32_t size, ImageInfo& info) {
    DdsLayout dds;
    return read_info(static_cast<const uint8_t*>(data), size, info, dds);
}

Result create_texture_from_file_in_memory(GfxDevice& device, const void* data, uint32_t size,
                                          const TextureFileRequest& request, ImageInfo* source_info,
                                          GfxRef<Texture>& texture) {
    // The caller's earlier reference is released first, even if the load then fails.
    texture.reset();
    Result result;
    {
        // The inner scope ends before record_call, so the recorder has its earlier state back when
        // this operation is noted.
        QuietRecorder quiet;
        SourceFile source;
        result = load_source(static_cast<const uint8_t*>(data), size, source);
        // Copied before the result is looked at, so the caller gets whatever was read from the
        // header even on failure.
        if (source_info) *source_info = source.info;
        if (result == kOk) result = create_2d(device, source, request, texture);
    }
    // Records the values as requested, defaults included, not the size and format finally chosen.
    return record_call(result, "create_texture_from_file_in_memory", request.width, request.height,
                       request.mip_levels, request.usage, request.format, request.pool, request.filter,
                       request.mip_filter, texture.get());
}

Result create_cube_texture_from_file_in_memory(GfxDevice& device, const void* data, uint32_t size,
                                               GfxRef<CubeTexture>& texture) {
    texture.reset();
    Result result;
    {
        QuietRecorder quiet;
        SourceFile source;
        result = load_source(static_cast<const uint8_t*>(data), size, source);
        if (result == kOk) result = create_cube(device, source, texture);
    }
    return record_call(result, "create_cube_texture_from_file_in_memory", texture.get());
}

// Each pointer is optional and works both ways: it brings the wish in and takes the adjusted value
// out. Nothing is written until all checks have passed, so a failing call leaves the caller's
// values alone.
Result check_texture_requirements(GfxDevice& device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                  uint32_t usage, Format* format, Pool pool) {
    (void)pool;
    const DeviceCaps& caps = device.type_support().caps;
    // A missing, zero or default size becomes 256.
    uint32_t w = width && *width != 0 && *width != kImageDefault ? *width : 256;
    uint32_t h = height && *height != 0 && *height != kImageDefault ? *height : 256;
    if ((caps.texture_caps & kPtextureCapsPow2) && !(caps.texture_caps & kPtextureCapsNonPow2Conditional)) {
        w = next_power_of_two(w);
        h = next_power_of_two(h);
    }
    // The larger edge wins here, so the square grows to hold the request: 512 x 128 becomes 512 x
    // 512.
    if (caps.texture_caps & kPtextureCapsSquareOnly) w = h = std::max(w, h);
    bool pow2 = (caps.texture_caps & kPtextureCapsPow2) != 0;
    // A limit need not be a power of two itself, so where powers are required the edge drops to
    // the one below it: a limit of 3000 gives 2048.
    if (w > caps.max_texture_width)
        w = pow2 ? previous_power_of_two(caps.max_texture_width) : caps.max_texture_width;
    if (h > caps.max_texture_height)
        h = pow2 ? previous_power_of_two(caps.max_texture_height) : caps.max_texture_height;
    // The two limits can differ and make the square uneven again, so this time the smaller edge
    // wins: 2048 x 1024 becomes 1024 x 1024.
    if (caps.texture_caps & kPtextureCapsSquareOnly) w = h = std::min(w, h);
    if (w == 0 || h == 0) return kErrNotAvailable;
    Format wanted = format ? *format : kFormatA8R8G8B8;
    Format chosen = device_format(device, wanted, usage, false);
    if (chosen == kFormatUnknown) return kErrNotAvailable;
    uint32_t chain = full_chain(w, h);
    uint32_t count = levels && *levels != 0 && *levels != kImageDefault ? std::min(*levels, chain) : chain;
    if (!(caps.texture_caps & kPtextureCapsMipMap)) count = 1;
    if (width) *width = w;
    if (height) *height = h;
    if (levels) *levels = count;
    if (format) *format = chosen;
    return kOk;
}

// Follows the same contract as check_texture_requirements, with a single edge for both axes; a
// device without cube maps is refused at once.
Result check_cube_texture_requirements(GfxDevice& device, uint32_t* edge, uint32_t* levels, uint32_t usage,
                                       Format* format, Pool pool) {
    (void)pool;
    const DeviceCaps& caps = device.type_support().caps;
    if (!(caps.texture_caps & kPtextureCapsCubeMap)) return kErrNotAvailable;
    uint32_t size = edge && *edge != 0 && *edge != kImageDefault ? *edge : 256;
    bool pow2 = (caps.texture_caps & kPtextureCapsCubeMapPow2) != 0;
    if (pow2) size = next_power_of_two(size);
    // A face is square, so its edge has to fit the smaller of the two limits.
    uint32_t limit = std::min(caps.max_texture_width, caps.max_texture_height);
    if (size > limit) size = pow2 ? previous_power_of_two(limit) : limit;
    if (size == 0) return kErrNotAvailable;
    Format chosen = device_format(device, format ? *format : kFormatA8R8G8B8, usage, true);
    if (chosen == kFormatUnknown) return kErrNotAvailable;
    uint32_t chain = full_chain(size, size);
    uint32_t count = levels && *levels != 0 && *levels != kImageDefault ? std::min(*levels, chain) : chain;
    if (!(caps.texture_caps & kPtextureCapsMipCubeMap)) count = 1;
    if (edge) *edge = size;
    if (levels) *levels = count;
    if (format) *format = chosen;
    return kOk;
}

namespace {

// Decides between three and four channels in the saved PNG. Compressed formats fall under false,
// but read_level0 turns them away before that matters.
bool format_has_alpha(Format format) {
    switch (format) {
        case kFormatA8R8G8B8:
        case kFormatA8B8G8R8:
        case kFormatA1R5G5B5:
        case kFormatA4R4G4B4:
        case kFormatA8:
        case kFormatA8L8:
            return true;
        default:
            return false;
    }
}

// Level 0's texels, read row by row through a read-only lock, which brings
// back what the device drew into a render target.
bool read_level0(const Texture& texture, TexelImage& image) {
    Surface* surface = texture.level(0);
    // Compressed surfaces are refused because the copy below works on rows of single texels, not
    // blocks.
    if (!surface || !texel_format_supported(surface->format()) || format_is_compressed(surface->format()))
        return false;
    const uint32_t width = surface->width();
    const uint32_t height = surface->height();
    const uint32_t row = surface_pitch(surface->format(), width);
    // A row longer than the pitch would make the copy run on into the next row.
    if (row > surface->pitch()) return false;
    // decode_texels expects rows without padding. Copying them out also lets the surface be
    // unlocked before the decoding starts.
    std::vector<uint8_t> tight(static_cast<size_t>(row) * height);
    {
        QuietRecorder quiet;
        LockedRect locked;
        if (failed(surface->lock_rect(locked, nullptr, kLockReadOnly))) return false;
        const auto* bits = static_cast<const uint8_t*>(locked.bits);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(tight.data() + static_cast<size_t>(row) * y,
                        bits + static_cast<size_t>(locked.pitch) * y, row);
        surface->unlock_rect();
    }
    return decode_texels(surface->format(), tight.data(), width, height, image);
}

}  // namespace

Result save_texture_to_png_in_memory(Texture& texture, std::vector<uint8_t>& out) {
    out.clear();
    // Stands for every failure below, and is replaced only once the PNG has been encoded. In the
    // other cases out is left empty.
    Result result = kErrInvalidCall;
    TexelImage image;
    if (read_level0(texture, image)) {
        const bool alpha = format_has_alpha(texture.format());
        std::vector<uint8_t> pixels;
        const size_t count = static_cast<size_t>(image.width) * image.height;
        // Without alpha the fourth byte of each texel is skipped, so a 2 x 2 image takes 12 bytes
        // instead of 16.
        const int32_t bpp = alpha ? 4 : 3;
        pixels.reserve(count * static_cast<size_t>(bpp));
        for (size_t i = 0; i < count; ++i)
            pixels.insert(pixels.end(), image.bgra.begin() + static_cast<std::ptrdiff_t>(i * 4),
                          image.bgra.begin() + static_cast<std::ptrdiff_t>(i * 4 + static_cast<size_t>(bpp)));
        if (encode_png(pixels.data(), static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                       bpp, out))
            result = kOk;
        else
            out.clear();
    }
    return record_call(result, "save_texture_to_png_in_memory", &texture);
}

Result fill_texture(Texture& texture, TextureFill2D fill, void* user) {
    Result result = kOk;
    {
        QuietRecorder quiet;
        // A failed check keeps the loop from starting, yet the call still reaches record_call with
        // its error.
        if (!fill || !texel_format_supported(texture.format())) result = kErrInvalidCall;
        LevelTarget target(texture);
        std::vector<uint8_t> scratch;
        // The callback computes each level anew at that level's own size; no level is filtered
        // from the one above.
        for (uint32_t level = 0; level < texture.get_level_count() && result == kOk; ++level) {
            TexelImage image;
            target.level_size(level, image.width, image.height);
            image.bgra.resize(static_cast<size_t>(image.width) * image.height * 4);
            float size[2] = {1.0f / image.width, 1.0f / image.height};
            for (uint32_t y = 0; y < image.height; ++y) {
                for (uint32_t x = 0; x < image.width; ++x) {
                    // Coordinates are taken at texel centres within 0..1: a level 4 texels wide
                    // gives 0.125, 0.375, 0.625 and 0.875.
                    float coordinate[2] = {(x + 0.5f) * size[0], (y + 0.5f) * size[1]};
                    // Channels the callback leaves alone stay 0, so an untouched colour is
                    // transparent black.
                    float colour[4] = {0, 0, 0, 0};
                    fill(colour, coordinate, size, user);
                    store_colour(colour, image.bgra.data() + (static_cast<size_t>(y) * image.width + x) * 4);
                }
            }
            result = target.write_texels(level, image, scratch);
        }
    }
    return record_call(result, "fill_texture", &texture);
}

Result fill_cube_texture(CubeTexture& texture, TextureFillCube fill, void* user) {
    Result result = kOk;
    {
        QuietRecorder quiet;
        if (!fill || !texel_format_supported(texture.format())) result = kErrInvalidCall;
        std::vector<uint8_t> scratch;
        for (uint32_t face = 0; face < 6 && result == kOk; ++face) {
            LevelTarget target(texture, static_cast<CubeFace>(face));
            for (uint32_t level = 0; level < texture.get_level_count() && result == kOk; ++level) {
                TexelImage image;
                target.level_size(level, image.width, image.height);
                image.bgra.resize(static_cast<size_t>(image.width) * image.height * 4);
                // A face spans -1 to 1, so one texel covers 2 / width. The width serves both axes
                // because faces are square.
                float step = 2.0f / image.width;
                float size[3] = {step, step, 0.0f};
                for (uint32_t y = 0; y < image.height; ++y) {
                    for (uint32_t x = 0; x < image.width; ++x) {
                        float direction[3];
                        // Shifts texel centres into the range of the face: at width 4 the step is
                        // 0.5, and x from 0 to 3 gives -0.75, -0.25, 0.25 and 0.75. The callback
                        // receives the direction unnormalised.
                        cube_direction(static_cast<CubeFace>(face), (x + 0.5f) * step - 1.0f,
                                       (y + 0.5f) * step - 1.0f, direction);
                        float colour[4] = {0, 0, 0, 0};
                        fill(colour, direction, size, user);
                        store_colour(colour,
                                     image.bgra.data() + (static_cast<size_t>(y) * image.width + x) * 4);
                    }
                }
                result = target.write_texels(level, image, scratch);
            }
        }
    }
    return record_call(result, "fill_cube_texture", &texture);
}

}  // namespace platform
