/*
 * Loads textures from loose files, from package entries and from a colour picture paired with an
 * alpha picture, and answers pixel queries on the latter. The simple loaders map their source and
 * hand the bytes to the base handler's load_from_memory while the mapping lasts. The paired loader
 * decodes into an ImageBuffer and merges the alpha, then uploads the pixels itself or wraps them
 * as a TGA image for load_from_memory. Package lookups go by handler name, with handle 0 for not
 * found. The query mask is loaded apart from the texture and kept until release_extra.
 */
#include "core/render/resources/dx_file_texture_handler.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/data_file_map.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/image_buffer.h"
#include "core/foundation/logger.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/resources/movie_player.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/image_codec.h"

namespace {

const char* const kDds = ".dds";
const char* const kJpg = ".jpg";
const char* const kPng = ".png";
const char* const kOgv = ".ogv";

// Null without an installed FileResources; find_entry then finds nothing and MappedEntry stays
// empty, so their callers need no check of their own.
FilePackageDBData* package_database() {
    FileResources* resources = FileResources::instance();
    return resources ? &resources->database() : nullptr;
}

uint32_t find_entry(const char* extension, const char* name) {
    FilePackageDBData* database = package_database();
    return database ? database->find(extension, name, nullptr) : 0;
}

// A package entry mapped as a view for the length of a load.
class MappedEntry {
public:
    explicit MappedEntry(uint32_t handle) : handle_(handle) {
        // The database is remembered even when map_view gives null. The destructor goes by map_,
        // so only a view that was really obtained is unmapped, through the same database.
        if (FilePackageDBData* database = package_database()) {
            database_ = database;
            map_ = database->map_view(handle);
        }
    }
    ~MappedEntry() {
        if (map_) database_->unmap_view(handle_);
    }
    // A copy would unmap the same view a second time.
    MappedEntry(const MappedEntry&) = delete;
    MappedEntry& operator=(const MappedEntry&) = delete;

    const DataFileMap* map() const { return map_; }
    // data() and size() go straight through the map, so callers must test map() for null first.
    const uint8_t* data() const { return map_->data(); }
    uint32_t size() const { return static_cast<uint32_t>(map_->size()); }

private:
    uint32_t handle_;
    FilePackageDBData* database_ = nullptr;
    DataFileMap* map_ = nullptr;
};

// A loose file mapped whole.
class MappedFile {
public:
    bool open(const char* path) {
        std::unique_ptr<WinFileStream> stream = WinFileStream::open_read(path);
        if (!stream) return log_error("Can't open texture file [%s]", path);
        const int32_t size = stream->size();
        // The stream serves only to learn the size and is closed before the file is opened again
        // for the mapping.
        stream.reset();
        if (size <= 0) return log_error("Texture file [%s] is empty", path);
        if (!map_.own_handler().open(path)) return false;
        return map_.map(0, size, nullptr);
    }

    const uint8_t* data() const { return map_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(map_.size()); }

private:
    DataFileMap map_;
};

// Only the no-mip-filter wish passes from the use flags to the load flags; the other use flags
// have no effect here.
uint32_t file_load_flags(uint32_t use_flags) {
    return (use_flags & DXTextureHandler::kUseNoMipFilter)
               ? static_cast<uint32_t>(DXTextureHandler::kLoadNoMipFilter)
               : 0u;
}

// The last path component without its extension.
Name128 name_from_path(const char* path) {
    const char* start = path ? path : "";
    for (const char* c = start; *c; ++c) {
        if (*c == '\\' || *c == '/') start = c + 1;
    }
    // The search starts after the last separator, so dots in folder names don't count, and only
    // the last extension goes: "a.b/wall.old.dds" gives "wall.old".
    const char* dot = std::strrchr(start, '.');
    const size_t length = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    char name[128] = {};
    // At most 127 characters are copied, so the zeroed array always keeps its terminator.
    std::memcpy(name, start, length < sizeof(name) - 1 ? length : sizeof(name) - 1);
    return Name128(name);
}

// The PNG's alpha (or grey level) into the fourth byte of each pixel; an empty
// image takes the PNG's size with white colour bytes left to its caller. The
// image is changed only when the PNG fits it.
bool merge_png_alpha(ImageBuffer& image, const DataFileMap& map) {
    platform::PngAlphaPlane plane;
    std::string error;
    if (!platform::decode_png_alpha(map.data(), map.size(), plane, error) || plane.alpha.empty()) {
        if (!error.empty()) log_error("%s", error.c_str());
        return false;
    }
    // The loop below writes at x * 4 + 3, so each way past this point must leave four bytes per
    // pixel. Note that set_size takes the height before the width.
    if (!image.pixels()) {
        if (!image.set_size(true, plane.height, plane.width)) return false;
    } else if (image.width() != plane.width || image.height() != plane.height) {
        return log_error(
            "PNG READER: Can't load alpha. Image size is different: expected [%ix%i] but found [%ix%i]",
            image.width(), image.height(), plane.width, plane.height);
    } else if (image.bytes_per_pixel() != 4 && !image.set_alpha_channel(true, false)) {
        return false;
    }
    for (int32_t y = 0; y < plane.height; ++y) {
        // The image steps by its own row_size, while the alpha plane is packed at one byte per
        // pixel.
        uint8_t* row = image.pixels() + static_cast<int64_t>(y) * image.row_size();
        const uint8_t* alpha = plane.alpha.data() + static_cast<size_t>(y) * plane.width;
        for (int32_t x = 0; x < plane.width; ++x) row[x * 4 + 3] = alpha[x];
    }
    return true;
}

// A coordinate as a whole number for the log, without overflowing.
int32_t logged_coordinate(float value) {
    // The negated test also catches NaN, which ends as INT32_MIN. Converting a float outside the
    // integer's range would be undefined.
    if (!(value > -2.0e9f && value < 2.0e9f)) return value > 0.0f ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(value);
}

bool inside_canvas(float x, float y, const ImageBuffer& mask) {
    // The upper bounds are exclusive: on a mask 64 wide, 63.9 is inside and 64.0 is not, so
    // truncating an accepted coordinate gives a valid index. NaN is refused.
    return x >= 0.0f && x < static_cast<float>(mask.width()) && y >= 0.0f &&
           y < static_cast<float>(mask.height());
}

int32_t pixel_value(const ImageBuffer& mask, int32_t x, int32_t y) {
    const int32_t bpp = mask.bytes_per_pixel();
    const uint8_t* p =
        mask.pixels() + static_cast<int64_t>(y) * mask.row_size() + static_cast<int64_t>(x) * bpp;
    // Pixels of one or two bytes give their first byte alone. Wider ones are packed with the first
    // byte lowest, so bytes 1, 2, 3 give 0x030201, and a fourth byte of 0x80 or more makes the
    // result negative.
    if (bpp <= 2) return p[0];
    uint32_t value = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    if (bpp >= 4) value |= static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(value);
}

// Rounds half down (a fraction above one half rounds up) and keeps the
// result inside 0 .. limit - 1.
int32_t sample_index(double value, int32_t limit) {
    // Negative values and NaN go to index 0, and large ones are clamped before the conversion to
    // an integer could overflow.
    if (!(value >= 0.0)) return 0;
    if (value >= static_cast<double>(limit)) return limit - 1;
    double whole = std::floor(value);
    // With a limit of 4, 2.5 gives 2 and 2.6 gives 3, while 3.7 rounds up to 4 and is pulled back
    // to 3 below.
    if (value - whole > 0.5) whole += 1.0;
    const int32_t index = static_cast<int32_t>(whole);
    return index >= limit ? limit - 1 : index;
}

}  // namespace

DXFileTextureHandler::DXFileTextureHandler(const char* path) : DXTextureHandler(""), path_(path) {
    // The base starts with an empty name because path_, from which the name is derived, is
    // constructed only after the base.
    set_name(name_from_path(path_.c_str()).c_str());
}

void DXFileTextureHandler::read_alpha_info() {
    MappedFile file;
    // A file that can't be mapped leaves the alpha state as it was.
    if (!file.open(path_.c_str())) return;
    DXTextureHandler::read_alpha_info(file.data(), file.size(), *this);
}

bool DXFileTextureHandler::allocate() {
    if (texture()) return true;
    deallocate();
    MappedFile file;
    if (!file.open(path_.c_str())) return false;
    // The mapping must outlive this call, which reads straight from it; it is dropped on return.
    return load_from_memory(file.data(), file.size(), file_load_flags(use_flags));
}

DXPackedTextureHandler::DXPackedTextureHandler(const char* name) : DXTextureHandler(name) {}

void DXPackedTextureHandler::read_alpha_info() {
    const uint32_t handle = find_entry(kDds, name());
    // A missing entry passes silently here; allocate() is the one that logs it.
    if (!handle) return;
    MappedEntry entry(handle);
    if (!entry.map()) return;
    DXTextureHandler::read_alpha_info(entry.data(), entry.size(), *this);
}

bool DXPackedTextureHandler::allocate() {
    if (texture()) return true;
    const uint32_t handle = find_entry(kDds, name());
    if (!handle) return log_error("Missed texture [%s.dds]", name());
    MappedEntry entry(handle);
    if (!entry.map()) return false;
    return load_from_memory(entry.data(), entry.size(), file_load_flags(use_flags));
}

DXCompressedPackedTextureHandler::DXCompressedPackedTextureHandler(const char* name)
    : DXTextureHandler(name) {
    state_flags = 0;
}

// Defined here because the header only declares ImageBuffer, and destroying mask_ needs the
// complete type.
DXCompressedPackedTextureHandler::~DXCompressedPackedTextureHandler() = default;

void DXCompressedPackedTextureHandler::read_alpha_info() {
    state_flags |= kStateAlphaKnown;
    // The entry's presence alone decides; the picture is neither mapped nor decoded.
    if (find_entry(kPng, name())) {
        state_flags |= kStateHasAlpha;
    } else {
        state_flags &= ~kStateHasAlpha;
    }
}

bool DXCompressedPackedTextureHandler::allocate() {
    if (texture()) {
        // A texture held while the movie player reports a loaded clip is dropped and the still
        // picture loaded again; otherwise the held one serves.
        if (!is_movie_loaded()) return true;
        release_texture();
    }
    // Counts as success although no texture is made, and comes before the lookups so that missing
    // pictures aren't logged.
    if (use_flags & kUseNoImageData) return true;

    const uint32_t png = find_entry(kPng, name());
    const uint32_t jpg = find_entry(kJpg, name());
    if (!png && !jpg) return log_error("Missed texture [%s%s]", name(), kJpg);
    if (png) {
        state_flags |= kStateHasAlpha;
    } else {
        state_flags &= ~kStateHasAlpha;
    }
    note_load_option();

    ImageBuffer image;
    if (jpg) {
        // The mapping ends with this block, before the alpha entry is mapped. An empty entry isn't
        // decoded and leaves the image without pixels, which the check further down refuses unless
        // the alpha picture has given it a size.
        MappedEntry entry(jpg);
        if (!entry.map()) return false;
        // With an alpha file the pixels get their fourth byte at once.
        if (entry.size() != 0 &&
            !image.load_from_memory(entry.data(), static_cast<int32_t>(entry.size()), png != 0))
            return log_error("Can't load texture [%s]: picture [%s%s] is refused", name(), name(), kJpg);
    }
    if (png) {
        MappedEntry entry(png);
        // Trouble with the alpha is logged but not fatal: a decoded colour picture still becomes a
        // texture, while without one no pixels exist and the check below fails.
        if (!entry.map()) {
            log_error("Invalid alpha channel texture %s%s", name(), kPng);
        } else if (!merge_png_alpha(image, *entry.map())) {
            log_error("Can't load alpha channel data from file %s%s", name(), kPng);
        }
    }
    // merge_png_alpha writes only the fourth byte of each pixel, so an image sized from the PNG
    // still needs its white colour.
    if (!jpg) image.fill(0xFFFFFF);
    // The direct upload reads pixels at fixed offsets of three or four bytes, so smaller pixels
    // are refused and run-length data is expanded first.
    if (!image.pixels() || image.width() <= 0 || image.height() <= 0 || image.bytes_per_pixel() < 3 ||
        !image.expand_rle()) {
        return log_error("Can't load texture [%s]: no readable image data", name());
    }

    if (use_flags & kUseUncompressedFirst) {
        // On failure the image is still intact, as upload_uncompressed frees it only on success,
        // so the load can go on through the TGA route.
        if (upload_uncompressed(image)) return true;
        log_resource_error(
            "Failed to allocated compressed texture [%s] in uncompresed mode. try adopt this texture for current hardware",
            name());
    }

    image.make_tga_header();
    uint32_t flags = png ? static_cast<uint32_t>(kLoadHasAlpha) : 0u;
    // kLoadReduced can come from either of these two lines, so one use flag alone doesn't remove
    // it: only with both kUseUncompressedFirst and kUseNoMipFilter set is it left out.
    flags |= (use_flags & kUseUncompressedFirst) ? kLoadUncompressed : (kLoadReduced | kLoadCompress);
    flags |= (use_flags & kUseNoMipFilter) ? kLoadNoMipFilter : (kLoadReduced | kLoadLinearMipFilter);
    // load_from_memory gets a whole picture file in memory, so the size spans the header and the
    // pixels.
    const uint32_t size = static_cast<uint32_t>(ImageBuffer::kHeaderSize + image.data_size());
    return load_from_memory(image.buffer(), size, flags);
}

bool DXCompressedPackedTextureHandler::upload_uncompressed(ImageBuffer& image) {
    uint32_t width = static_cast<uint32_t>(image.width());
    uint32_t height = static_cast<uint32_t>(image.height());
    uint32_t levels = 1;
    uint32_t made_usage = usage;
    platform::Format format = platform::kFormatA8R8G8B8;
    platform::Pool pool = platform::kPoolManaged;
    platform::GfxRef<platform::Texture> texture =
        create_texture_with_fallback(name(), width, height, levels, made_usage, format, pool);
    if (!texture) return false;
    // Rows are copied one to one, so a texture made at another size or format can't take them. It
    // is let go here and the caller falls back to load_from_memory.
    if (width != static_cast<uint32_t>(image.width()) || height != static_cast<uint32_t>(image.height()) ||
        format != platform::kFormatA8R8G8B8) {
        return false;
    }

    platform::GfxRef<platform::Surface> surface;
    platform::Result result = platform::kFail;
    for (int32_t tries = 0; tries < kStillDrawingTries; ++tries) {
        result = texture->get_surface_level(0, surface);
        // Only a busy surface is worth another try; success or a different error ends the loop at
        // once.
        if (result != platform::kErrWasStillDrawing) break;
    }
    if (platform::failed(result) || !surface) return false;

    platform::LockedRect locked;
    if (platform::failed(surface->lock_rect(locked, nullptr, 0)) || !locked.bits)
        return log_error("Can't lock imported screen shot surface");
    const int32_t bpp = image.bytes_per_pixel();
    const int64_t row_bytes = static_cast<int64_t>(width) * 4;
    // A pitch may exceed the row's bytes because of padding, but with a smaller one each copy
    // would run beyond its row. The surface is unlocked before leaving.
    if (locked.pitch < row_bytes) {
        surface->unlock_rect();
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = image.pixels() + static_cast<int64_t>(y) * image.row_size();
        uint8_t* target = static_cast<uint8_t*>(locked.bits) + static_cast<int64_t>(y) * locked.pitch;
        // Four-byte rows are copied whole, alpha included; allocate() has refused anything below
        // three bytes, so the loop below takes three-byte pixels and makes them opaque.
        if (bpp == 4) {
            std::memcpy(target, source, static_cast<size_t>(row_bytes));
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            target[x * 4 + 0] = source[x * 3 + 0];
            target[x * 4 + 1] = source[x * 3 + 1];
            target[x * 4 + 2] = source[x * 3 + 2];
            target[x * 4 + 3] = 0xFF;
        }
    }
    surface->unlock_rect();
    surface.reset();
    // The handler takes the texture only once it is filled and unlocked, so a failed upload never
    // leaves it with a partial one.
    set_texture(std::move(texture));
    image.release();
    return true;
}

ImageBuffer* DXCompressedPackedTextureHandler::get_mask_image() {
    if (mask_) return mask_.get();
    const uint32_t handle = find_entry(kPng, name());
    if (!handle) {
        log_error("Missed mask image texture [%s%s]", name(), kPng);
        return nullptr;
    }
    MappedEntry entry(handle);
    if (!entry.map()) {
        log_error("Invalid mask image alpha channel texture %s%s", name(), kPng);
        return nullptr;
    }
    // Loaded into a local first, so mask_ only ever holds a usable image. The handler keeps
    // ownership of what it returns.
    auto mask = std::make_unique<ImageBuffer>();
    if (!mask->load_png(*entry.map(), true) || !mask->pixels() || mask->width() <= 0 || mask->height() <= 0) {
        log_error("Can't load mask image alpha channel data from file %s%s", name(), kPng);
        return nullptr;
    }
    mask_ = std::move(mask);
    return mask_.get();
}

int32_t DXCompressedPackedTextureHandler::get_pixel(float x, float y, bool normalized) {
    ImageBuffer* mask = get_mask_image();
    // -1 is the answer for a missing mask as well as for a point outside it.
    if (!mask) return -1;
    if (normalized) {
        // On a mask 256 wide, 0.5 becomes 128, while 1.0 becomes 256 and is refused as outside.
        x *= static_cast<float>(mask->width());
        y *= static_cast<float>(mask->height());
    }
    if (!inside_canvas(x, y, *mask)) {
        log_error("Can't get texture [%s] pixel (%i,%i): out of canvas [%ix%i]", name(), logged_coordinate(x),
                  logged_coordinate(y), mask->width(), mask->height());
        return -1;
    }
    // Truncates, so 10.9 reads column 10, whereas get_pixel3x3 rounds the same value to 11.
    return pixel_value(*mask, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

bool DXCompressedPackedTextureHandler::get_pixel3x3(int32_t out[9], float x, float y, float step_x,
                                                    float step_y, bool normalized) {
    ImageBuffer* mask = get_mask_image();
    if (!mask) return false;
    const int32_t width = mask->width();
    const int32_t height = mask->height();
    if (normalized) {
        x *= static_cast<float>(width);
        step_x *= static_cast<float>(width);
        y *= static_cast<float>(height);
        step_y *= static_cast<float>(height);
    }
    // Only the centre must lie inside; neighbours beyond an edge are clamped to it by
    // sample_index. On failure the output is left unwritten.
    if (!inside_canvas(x, y, *mask)) {
        return log_error("Can't get texture [%s] pixel3x3 (%i,%i): out of canvas [%ix%i]", name(),
                         logged_coordinate(x), logged_coordinate(y), width, height);
    }
    for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
            const int32_t column =
                sample_index(static_cast<double>(x) + i * static_cast<double>(step_x), width);
            const int32_t row =
                sample_index(static_cast<double>(y) + j * static_cast<double>(step_y), height);
            // Stored row by row with the centre at index 4. For a centre of (0, 0) and steps of 1,
            // indices 0, 1, 3 and 4 all hold the corner pixel.
            out[(j + 1) * 3 + (i + 1)] = pixel_value(*mask, column, row);
        }
    }
    return true;
}

bool DXCompressedPackedTextureHandler::create_dynamic_texture(int32_t new_width, int32_t new_height) {
    return create_video_texture(new_width, new_height);
}

void DXCompressedPackedTextureHandler::release_extra() {
    // Pointers handed out by get_mask_image are invalid from here on; the next query loads the
    // mask again.
    mask_.reset();
}

bool DXCompressedPackedTextureHandler::play_movie() {
    if (!find_entry(kOgv, name())) return false;
    if (!movie_playing) {
        // The still picture's texture has to go first, and the player is asked only once none is
        // held.
        deallocate();
        MoviePlayer* player = MoviePlayer::instance();
        if (!texture() && player) player->play(name(), this);
    }
    // True says that the clip exists, not that it started: it is also returned when there is no
    // player.
    return true;
}

bool DXCompressedPackedTextureHandler::is_movie_loaded() {
    MoviePlayer* player = MoviePlayer::instance();
    return player && player->clip_loaded();
}

DXMovieTextureHandler::DXMovieTextureHandler(const char* name) : DXTextureHandler(name) {
    state_flags = 0;
}

void DXMovieTextureHandler::read_alpha_info() {
    // Settled without a lookup, since a movie texture is treated as opaque whatever entries share
    // its name.
    state_flags |= kStateAlphaKnown;
    state_flags &= ~kStateHasAlpha;
}

bool DXMovieTextureHandler::create_dynamic_texture(int32_t new_width, int32_t new_height) {
    return create_video_texture(new_width, new_height);
}
