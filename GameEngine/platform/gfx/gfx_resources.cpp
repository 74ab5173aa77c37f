/*
 * Keeps the CPU side of buffers, surfaces, textures, shaders and vertex declarations. A lock hands
 * out a pointer into the object's own byte store, and the unlock reports the change through
 * contents_changed(); buffers also gather a dirty range that take_dirty_range() hands over and
 * clears. A texture owns one Surface per face and level, and these count their references on the
 * texture. Fills of a whole surface are only noted and reach the bytes when settle() runs, so code
 * that reads bytes_ has to call ensure_bytes() and then settle() first.
 */
#include "platform/gfx/gfx_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/device_shared.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gfx_helpers.h"

namespace platform {

namespace {

// Halves once per level but never goes below 1, so an 8 x 2 texture runs 8 x 2, 4 x 1, 2 x 1, 1 x
// 1.
uint32_t level_extent(uint32_t extent, uint32_t level) {
    return std::max(1u, extent >> level);
}

// Sums the levels of one face and multiplies by the faces. The sum is 64 bits wide so that a large
// chain does not wrap.
uint64_t chain_bytes(Format format, uint32_t width, uint32_t height, uint32_t faces, uint32_t levels) {
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        bytes += surface_size(format, level_extent(width, level), level_extent(height, level));
    }
    return bytes * faces;
}

// Writes the lowest byte first whatever the host's byte order: 0x112233 in 3 bytes becomes 33 22
// 11. Higher bytes of the value are dropped.
void store(uint8_t* at, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The reverse of store(); with fewer than 4 bytes the upper part of the result is zero.
uint32_t load(const uint8_t* at, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

// A colour in the surface's own layout; false for formats without one.
bool encode_color(Format format, uint32_t argb, uint32_t& value) {
    uint32_t a = argb >> 24;
    uint32_t r = (argb >> 16) & 0xFF;
    uint32_t g = (argb >> 8) & 0xFF;
    uint32_t b = argb & 0xFF;
    switch (format) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
        case kFormatR8G8B8:
            // The layout already matches argb. For R8G8B8 the alpha stays in the top byte of the
            // value, and store() drops it by writing three bytes.
            value = argb;
            return true;
        case kFormatA8B8G8R8:
        case kFormatX8B8G8R8:
            value = (a << 24) | (b << 16) | (g << 8) | r;
            return true;
        case kFormatR5G6B5:
            // Each channel keeps its top bits: 0xFFFF8040 gives 0x1F, 0x20 and 0x08, packed as
            // 0xFC08.
            value = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            return true;
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
            // Alpha keeps only its top bit, so 128 gives 1 and 127 gives 0.
            value = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            return true;
        case kFormatA4R4G4B4:
        case kFormatX4R4G4B4:
            value = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
            return true;
        case kFormatA2R10G10B10:
            // Colour is scaled and not shifted, so that 255 reaches the full 1023; 128 gives 513.
            // Alpha keeps its top two bits.
            value = ((a >> 6) << 30) | ((r * 1023 / 255) << 20) | ((g * 1023 / 255) << 10) | (b * 1023 / 255);
            return true;
        case kFormatA8:
            value = a;
            return true;
        case kFormatL8:
            // Red alone stands for the luminance; green and blue are ignored.
            value = r;
            return true;
        default:
            return false;
    }
}

// Cuts the rectangle to the surface and returns false when nothing is left. On a width of 32, -10
// to 50 becomes 0 to 32. The right and bottom edges are compared in 64 bits because a negative
// edge compared as unsigned would look huge.
bool clip(const Rect& rect, uint32_t width, uint32_t height, Rect& out) {
    out.left = std::max<int32_t>(rect.left, 0);
    out.top = std::max<int32_t>(rect.top, 0);
    out.right = std::min<int64_t>(rect.right, width);
    out.bottom = std::min<int64_t>(rect.bottom, height);
    return out.left < out.right && out.top < out.bottom;
}

}  // namespace

// Resource

Resource::Resource(std::shared_ptr<DeviceShared> shared, ResourceType type, Pool pool, uint32_t usage,
                   uint64_t bytes, bool tracked)
    : shared_(std::move(shared)),
      type_(type),
      pool_(pool),
      usage_(usage),
      memory_bytes_(bytes),
      tracked_(tracked) {
    // Runs while the derived part of the object is not built yet, so add() may keep the pointer
    // but must not rely on derived members. Untracked resources skip it, and the destructor tests
    // the same condition so that the calls pair up.
    if (tracked_ && shared_) shared_->add(this);
}

Resource::~Resource() {
    // The derived part is already gone here, so remove() can use the pointer only as a key or for
    // base members.
    if (tracked_ && shared_) shared_->remove(this);
}

// Takes ownership; a backend resource set earlier is destroyed by the assignment.
void Resource::set_backend_resource(std::unique_ptr<BackendResource> backend_resource) {
    backend_resource_ = std::move(backend_resource);
}

// Buffers

BufferResource::BufferResource(std::shared_ptr<DeviceShared> shared, ResourceType type, Pool pool,
                               uint32_t usage, uint32_t length)
    : Resource(std::move(shared), type, pool, usage, length, true), bytes_(length, 0) {}

// Hands out a pointer into bytes_ and widens the dirty range at once, not at unlock. A failure
// from the environment wins over the argument checks. Locks may nest: each success raises
// lock_count_ and needs its own unlock().
Result BufferResource::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    Result result = gfx_environment().take_failure(GfxFailKind::kLock, pool());
    // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and pass
    // the range check.
    uint64_t end = static_cast<uint64_t>(offset) + (size ? size : 0);
    if (result == kOk && (!data || offset > bytes_.size() || end > bytes_.size())) result = kErrInvalidCall;
    // Cleared before the outcome is acted on, so a failed lock leaves the caller a null pointer
    // and not a stale one.
    if (data) *data = nullptr;
    if (result == kOk) {
        ++lock_count_;
        last_lock_flags_ = flags;
        *data = bytes_.data() + offset;
        // Size 0 means up to the end: in a 100-byte buffer, offset 40 with size 0 covers 40 to
        // 100.
        const uint32_t lock_end = size ? static_cast<uint32_t>(end) : static_cast<uint32_t>(bytes_.size());
        const DirtyKind kind = (flags & kLockDiscard)       ? kDirtyDiscarded
                               : (flags & kLockNoOverwrite) ? kDirtyAppended
                                                            : kDirtyWritten;
        // Equal ends mean that nothing is dirty, so this lock's range and kind are taken as they
        // are and an old dirty_kind_ does not matter.
        if (dirty_begin_ == dirty_end_) {
            dirty_begin_ = offset;
            dirty_end_ = lock_end;
            dirty_kind_ = kind;
        } else {
            // A discard keeps its meaning for what follows; plain writes
            // outrank appends.
            if (dirty_kind_ != kDirtyDiscarded && kind != kDirtyAppended) dirty_kind_ = kind;
            // Only one range is kept, so it also spans the gap: 0 to 16 joined with 64 to 80 gives
            // 0 to 80.
            dirty_begin_ = std::min(dirty_begin_, offset);
            dirty_end_ = std::max(dirty_end_, lock_end);
        }
    }
    return record_call(result, "lock", this, offset, size, flags);
}

// For callers that do not need to know how the range was written. It clears the range like the
// other overload, so the kind is lost.
bool BufferResource::take_dirty_range(uint32_t& begin, uint32_t& end) {
    DirtyKind kind = kDirtyWritten;
    return take_dirty_range(begin, end, kind);
}

// Hands over the range and forgets it, so the caller has to act on it now; a second call returns
// false until another lock. On false the outputs are left untouched.
bool BufferResource::take_dirty_range(uint32_t& begin, uint32_t& end, DirtyKind& kind) {
    if (dirty_begin_ == dirty_end_) return false;
    begin = dirty_begin_;
    end = dirty_end_;
    kind = dirty_kind_;
    dirty_begin_ = dirty_end_ = 0;
    return true;
}

// Takes back one lock and refuses when none is open. Every successful unlock reports a change,
// also while outer locks remain.
Result BufferResource::unlock() {
    Result result = kOk;
    if (lock_count_ == 0) {
        result = kErrInvalidCall;
    } else {
        --lock_count_;
        contents_changed();
    }
    return record_call(result, "unlock", this);
}

VertexBuffer::VertexBuffer(std::shared_ptr<DeviceShared> shared, uint32_t length, uint32_t usage,
                           uint32_t fvf, Pool pool)
    : BufferResource(std::move(shared), kResourceVertexBuffer, pool, usage, length), fvf_(fvf) {}

const char* VertexBuffer::kind_name() const {
    return "vertex_buffer";
}

// Built from the creation values on each call, so it cannot fail.
Result VertexBuffer::get_desc(VertexBufferDesc& desc) const {
    desc.format = kFormatVertexData;
    desc.type = kResourceVertexBuffer;
    desc.usage = usage();
    desc.pool = pool();
    desc.size = size();
    desc.fvf = fvf_;
    return kOk;
}

IndexBuffer::IndexBuffer(std::shared_ptr<DeviceShared> shared, uint32_t length, uint32_t usage, Format format,
                         Pool pool)
    : BufferResource(std::move(shared), kResourceIndexBuffer, pool, usage, length), format_(format) {}

const char* IndexBuffer::kind_name() const {
    return "index_buffer";
}

// The format is the one given at creation, while the type is fixed.
Result IndexBuffer::get_desc(IndexBufferDesc& desc) const {
    desc.format = format_;
    desc.type = kResourceIndexBuffer;
    desc.usage = usage();
    desc.pool = pool();
    desc.size = size();
    return kOk;
}

// Surfaces

Surface::Surface(std::shared_ptr<DeviceShared> shared, const Shape& shape, BaseTexture* container)
    : Resource(std::move(shared), kResourceSurface, shape.pool, shape.usage,
               surface_size(shape.format, shape.width, shape.height),
               container == nullptr && !shape.implicit),
      shape_(shape),
      container_(container),
      pitch_(surface_pitch(shape.format, shape.width)) {
    // Texture levels may carry the row padding the environment asks for.
    if (container && !format_is_compressed(shape.format)) pitch_ += gfx_environment().texture_row_padding();
    // True only for render targets and depth surfaces of a backend that holds their pixels itself;
    // the bytes here are then a copy made on demand.
    backend_held_ = shared_ && (shape.usage & (kUsageRenderTarget | kUsageDepthStencil)) &&
                    shared_->backend().holds_target_pixels();
    // Backend-held surfaces start without bytes and so cost no CPU memory until ensure_bytes() is
    // first called. It must follow the padding above, as byte_size() depends on the final pitch.
    if (!backend_held_) bytes_.assign(byte_size(), 0);
}

// Compressed formats store one row per 4 pixel rows, rounded up: a height of 5 needs 2 block rows.
size_t Surface::byte_size() const {
    uint64_t rows = format_is_compressed(shape_.format) ? (shape_.height + 3) / 4 : shape_.height;
    return static_cast<size_t>(static_cast<uint64_t>(pitch_) * rows);
}

// Const because readers need it too. It allocates zeroed bytes only when there are none, so
// existing pixels are never cleared.
void Surface::ensure_bytes() const {
    if (bytes_.empty()) bytes_.assign(byte_size(), 0);
}

// Keeps the bytes when they are the only copy, or while a lock still points into them.
void Surface::release_cpu_copy() {
    if (!backend_held_ || locked_) return;
    // Swapping with an empty vector frees the memory, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(bytes_);
}

const char* Surface::kind_name() const {
    return "surface";
}

// A texture level forwards all counting to its texture, so its own count goes unused and release()
// never deletes the level by itself.
uint32_t Surface::add_ref() {
    return container_ ? container_->add_ref() : GfxObject::add_ref();
}

uint32_t Surface::release() {
    return container_ ? container_->release() : GfxObject::release();
}

uint32_t Surface::ref_count() const {
    return container_ ? container_->ref_count() : GfxObject::ref_count();
}

// Records the call around the unrecorded version. Texture locks use that version directly, so that
// one lock is recorded once, under the texture.
Result Surface::lock_rect(LockedRect& locked, const Rect* rect, uint32_t flags) {
    return record_call(lock_unrecorded(locked, rect, flags), "lock_rect", this, rect, flags);
}

Result Surface::unlock_rect() {
    return record_call(unlock_unrecorded(), "unlock_rect", this);
}

// Gives the address of the area's top left pixel or block. Only one lock can be open on a surface
// at a time, unlike on a buffer. On failure, locked stays zeroed and the surface unlocked.
Result Surface::lock_unrecorded(LockedRect& locked, const Rect* rect, uint32_t flags) {
    locked = LockedRect();
    Result result = gfx_environment().take_failure(GfxFailKind::kLock, pool());
    if (result != kOk) return result;
    if (locked_) return kErrInvalidCall;
    Rect area{0, 0, static_cast<int32_t>(shape_.width), static_cast<int32_t>(shape_.height)};
    if (rect) {
        // Refused, not clipped, as the caller would write outside the surface. The signs are
        // tested first, which makes the casts to unsigned below exact.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            static_cast<uint32_t>(rect->right) > shape_.width ||
            static_cast<uint32_t>(rect->bottom) > shape_.height) {
            return kErrInvalidCall;
        }
        area = *rect;
    }
    uint64_t offset;
    if (format_is_compressed(shape_.format)) {
        // Blocks lock whole.
        if (area.left % 4 || area.top % 4) return kErrInvalidCall;
        // A 4 x 4 block holds 16 pixels, so its bytes are bits per pixel x 16 / 8, or x 2. At 4
        // bits per pixel, left 8 is block 2 and starts 16 bytes into the row.
        offset = static_cast<uint64_t>(area.top / 4) * pitch_ +
                 static_cast<uint64_t>(area.left / 4) * format_bits_per_pixel(shape_.format) * 2;
    } else {
        offset = static_cast<uint64_t>(area.top) * pitch_ +
                 static_cast<uint64_t>(area.left) * format_bits_per_pixel(shape_.format) / 8;
    }
    if (offset > byte_size()) return kErrInvalidCall;
    // The bytes must exist and hold any noted fill before the backend hook runs and the pointer is
    // taken; a fill settled later would overwrite what the caller writes.
    ensure_bytes();
    settle();
    if (shared_ && (shape_.usage & (kUsageRenderTarget | kUsageDepthStencil)))
        shared_->backend().before_cpu_read(*this);
    locked_ = true;
    // Remembered for the unlock, which gets no flags of its own.
    locked_read_only_ = (flags & kLockReadOnly) != 0;
    locked.pitch = static_cast<int32_t>(pitch_);
    locked.bits = bytes_.data() + offset;
    return kOk;
}

Result Surface::unlock_unrecorded() {
    if (!locked_) return kErrInvalidCall;
    // Cleared first, because release_cpu_copy() does nothing while the surface is locked.
    locked_ = false;
    // What was only read needs no upload, nor the copy kept.
    if (locked_read_only_) {
        release_cpu_copy();
        return kOk;
    }
    // The texture is told as well as the level, so a change made through a surface is seen on
    // both.
    contents_changed();
    if (container_) container_->contents_changed();
    return kOk;
}

Result Surface::get_desc(SurfaceDesc& desc) const {
    desc.format = shape_.format;
    desc.type = kResourceSurface;
    desc.usage = shape_.usage;
    desc.pool = shape_.pool;
    desc.multi_sample_type = shape_.multi_sample_type;
    desc.multi_sample_quality = shape_.multi_sample_quality;
    desc.width = shape_.width;
    desc.height = shape_.height;
    return kOk;
}

// Even this const view may allocate the bytes and write a noted fill into them.
const std::vector<uint8_t>& Surface::bytes() const {
    ensure_bytes();
    settle();
    return bytes_;
}

// Fetch it anew after a fill: a whole-surface fill stays pending, so a reference kept from before
// does not show it until something calls settle().
std::vector<uint8_t>& Surface::bytes() {
    ensure_bytes();
    settle();
    return bytes_;
}

// Returns the raw pixel in the surface's own layout, not as argb. The 0 it gives for a bad
// position or an unsupported format cannot be told from a pixel that is 0.
uint32_t Surface::read_pixel(uint32_t x, uint32_t y) const {
    if (x >= shape_.width || y >= shape_.height || format_is_compressed(shape_.format)) return 0;
    uint32_t bits = format_bits_per_pixel(shape_.format);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    size_t at = static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * (bits / 8);
    if (at + bits / 8 > byte_size()) return 0;
    ensure_bytes();
    settle();
    return load(bytes_.data() + at, bits / 8);
}

// Replaces the bits under the mask in each pixel and keeps the others. The area has to be clipped
// already, and bits must be zero outside the mask within the pixel, as they are merged in
// unmasked. It is const so that settle() can run from const readers.
void Surface::write_pixels(const Rect& area, uint32_t mask, uint32_t bits) const {
    ensure_bytes();
    const uint32_t bytes = format_bits_per_pixel(shape_.format) / 8;
    // All ones over one pixel, 0xFFFF for 2 bytes. Four bytes are set apart because shifting a
    // 32-bit value by 32 is undefined.
    const uint32_t whole = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    // Counts calls, not pixels.
    ++pixel_writes_;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* row = bytes_.data() + static_cast<size_t>(y) * pitch_;
        for (int32_t x = area.left; x < area.right; ++x) {
            uint8_t* at = row + static_cast<size_t>(x) * bytes;
            // A mask that covers the pixel skips the read; otherwise the old bits outside the mask
            // are loaded and kept.
            store(at, (mask & whole) == whole ? bits : (load(at, bytes) & ~mask) | bits, bytes);
        }
    }
}

// Notes a fill of the whole surface without touching the bytes, so repeated clears cost one pass
// at most. A smaller area is written at once.
void Surface::fill_area(const Rect& area, uint32_t mask, uint32_t bits) {
    const bool whole = area.left == 0 && area.top == 0 && static_cast<uint32_t>(area.right) == shape_.width &&
                       static_cast<uint32_t>(area.bottom) == shape_.height;
    if (!whole) {
        // The noted fill is older, so it has to land first or it would later wipe out this area.
        settle();
        write_pixels(area, mask, bits);
        return;
    }
    // A later fill keeps what an earlier one wrote outside its own mask.
    if (fill_pending_) {
        // On D24S8, a depth clear leaves mask 0xFFFFFF00 and bits 0xFFFFFF00. A stencil clear to 5
        // with mask 0xFF then gives bits 0xFFFFFF05 under mask 0xFFFFFFFF, and one pass writes
        // both.
        bits |= pending_bits_ & ~mask;
        mask |= pending_mask_;
    }
    fill_pending_ = true;
    pending_mask_ = mask;
    pending_bits_ = bits;
}

// Writes the noted fill, if there is one. Whatever reads or partly writes the bytes has to come
// through here first.
void Surface::settle() const {
    if (!fill_pending_) return;
    fill_pending_ = false;
    write_pixels(Rect{0, 0, static_cast<int32_t>(shape_.width), static_cast<int32_t>(shape_.height)},
                 pending_mask_, pending_bits_);
}

// False means only that the format has no colour layout here; a rectangle wholly outside the
// surface succeeds and changes nothing.
bool Surface::fill(const Rect& rect, uint32_t argb) {
    uint32_t value;
    if (!encode_color(shape_.format, argb, value)) return false;
    Rect area;
    if (!clip(rect, shape_.width, shape_.height, area)) return true;
    fill_area(area, 0xFFFFFFFFu, value);
    return true;
}

// Builds a mask and a value for each of the two parts from the format's layout, then joins those
// asked for in a single fill. Like fill(), it returns false for an unsuitable format and true for
// an area clipped away.
bool Surface::fill_depth_stencil(const Rect& rect, bool depth, float z, bool stencil, uint32_t value) {
    if (!format_is_depth_stencil(shape_.format)) return false;
    // Kept as a double, since a float has too few bits for the products with the 32-bit maximum
    // below.
    double clamped = std::min(1.0, std::max(0.0, static_cast<double>(z)));
    uint32_t depth_mask = 0;
    uint32_t depth_bits = 0;
    uint32_t stencil_mask = 0;
    uint32_t stencil_bits = 0;
    // Scales 0 to 1 onto 0 to max and rounds: 0.5 of 0xFFFF is 32767.5 and becomes 0x8000.
    auto unorm = [clamped](uint32_t max) { return static_cast<uint32_t>(std::lround(clamped * max)); };
    switch (shape_.format) {
        case kFormatD16:
        case kFormatD16Lockable:
            depth_mask = 0xFFFF;
            depth_bits = unorm(0xFFFF);
            break;
        case kFormatD15S1:
            depth_mask = 0xFFFE;
            // Depth fills the upper 15 bits and stencil the lowest one, so a depth of 1 gives
            // 0x7FFF << 1, or 0xFFFE.
            depth_bits = unorm(0x7FFF) << 1;
            stencil_mask = 0x1;
            stencil_bits = value & 0x1;
            break;
        case kFormatD24S8:
            depth_mask = 0xFFFFFF00;
            // Depth 0.5 with stencil 1 gives 0x80000000 and 0x01, together 0x80000001.
            depth_bits = unorm(0xFFFFFF) << 8;
            stencil_mask = 0xFF;
            stencil_bits = value & 0xFF;
            break;
        case kFormatD24X8:
            depth_mask = 0xFFFFFF00;
            depth_bits = unorm(0xFFFFFF) << 8;
            break;
        case kFormatD24X4S4:
            depth_mask = 0xFFFFFF00;
            depth_bits = unorm(0xFFFFFF) << 8;
            // Bits 4 to 7 belong to neither mask, so fills leave them as they are.
            stencil_mask = 0xF;
            stencil_bits = value & 0xF;
            break;
        case kFormatD32:
            depth_mask = 0xFFFFFFFF;
            depth_bits = unorm(0xFFFFFFFF);
            break;
        case kFormatD32FLockable:
        case kFormatD24FS8: {
            float f = static_cast<float>(clamped);
            uint32_t word;
            std::memcpy(&word, &f, sizeof(word));
            if (shape_.format == kFormatD32FLockable) {
                depth_mask = 0xFFFFFFFF;
                depth_bits = word;
            } else {
                depth_mask = 0xFFFFFF00;
                // The lowest 8 bits of the float give way to the stencil.
                depth_bits = word & 0xFFFFFF00;
                stencil_mask = 0xFF;
                stencil_bits = value & 0xFF;
            }
            break;
        }
        default:
            return false;
    }
    // A part the format lacks has a zero mask, so a stencil clear on D16 succeeds without changing
    // a pixel.
    uint32_t mask = (depth ? depth_mask : 0) | (stencil ? stencil_mask : 0);
    uint32_t bits = ((depth ? depth_bits : 0) | (stencil ? stencil_bits : 0)) & mask;
    Rect area;
    if (!clip(rect, shape_.width, shape_.height, area)) return true;
    fill_area(area, mask, bits);
    return true;
}

// Textures

BaseTexture::BaseTexture(std::shared_ptr<DeviceShared> shared, ResourceType type, uint32_t width,
                         uint32_t height, uint32_t faces, uint32_t levels, uint32_t usage, Format format,
                         Pool pool)
    : Resource(shared, type, pool, usage, chain_bytes(format, width, height, faces, levels), true),
      format_(format),
      levels_(levels),
      faces_(faces) {
    // Goes through the levels of one face before the next, the order surface_at() relies on. The
    // shared pointer is copied to the base and not moved, because each surface needs it here.
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            Surface::Shape shape;
            shape.width = level_extent(width, level);
            shape.height = level_extent(height, level);
            shape.format = format;
            shape.pool = pool;
            shape.usage = usage;
            // The surface keeps a plain pointer back to this texture. That holds because the
            // texture owns it and counts its references.
            surfaces_.push_back(std::make_unique<Surface>(shared, shape, this));
        }
    }
}

BaseTexture::~BaseTexture() = default;

// With 4 levels, face 2 level 1 is entry 2 x 4 + 1 = 9. Null for a face or level out of range,
// which callers turn into an error.
Surface* BaseTexture::surface_at(uint32_t face, uint32_t level) const {
    if (face >= faces_ || level >= levels_) return nullptr;
    return surfaces_[static_cast<size_t>(face) * levels_ + level].get();
}

Result BaseTexture::level_desc(uint32_t level, SurfaceDesc& desc) const {
    // Face 0 answers for all, since every face has the same sizes and format.
    Surface* surface = surface_at(0, level);
    if (!surface) return kErrInvalidCall;
    return surface->get_desc(desc);
}

// A bad face or level clears locked here, as the surface would do for its own failures.
Result BaseTexture::lock_level(uint32_t face, uint32_t level, LockedRect& locked, const Rect* rect,
                               uint32_t flags) {
    Surface* surface = surface_at(face, level);
    if (!surface) {
        locked = LockedRect();
        return kErrInvalidCall;
    }
    return surface->lock_unrecorded(locked, rect, flags);
}

Result BaseTexture::unlock_level(uint32_t face, uint32_t level) {
    Surface* surface = surface_at(face, level);
    return surface ? surface->unlock_unrecorded() : kErrInvalidCall;
}

// Level count 0 asks for the full chain: 256 x 64 gives 9 levels.
Texture::Texture(std::shared_ptr<DeviceShared> shared, uint32_t width, uint32_t height, uint32_t levels,
                 uint32_t usage, Format format, Pool pool)
    : BaseTexture(std::move(shared), kResourceTexture, width, height, 1,
                  levels ? levels : full_chain(width, height), usage, format, pool) {}

const char* Texture::kind_name() const {
    return "texture";
}

Result Texture::get_level_desc(uint32_t level, SurfaceDesc& desc) const {
    return level_desc(level, desc);
}

// The reference handed out counts on this texture and keeps it alive. On failure the caller's
// reference ends up empty, as it is released first.
Result Texture::get_surface_level(uint32_t level, GfxRef<Surface>& surface) {
    surface.reset();
    Result result = gfx_environment().take_failure(GfxFailKind::kSurfaceLevel, pool());
    if (result == kOk) {
        // A missing level gives a null pointer, which share() passes on as an empty reference.
        surface = GfxRef<Surface>::share(surface_at(0, level));
        if (!surface) result = kErrInvalidCall;
    }
    return record_call(result, "get_surface_level", this, level);
}

Result Texture::lock_rect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) {
    return record_call(lock_level(0, level, locked, rect, flags), "lock_rect", this, level, rect, flags);
}

Result Texture::unlock_rect(uint32_t level) {
    return record_call(unlock_level(0, level), "unlock_rect", this, level);
}

// Six square faces, each with its own chain; level count 0 again means the full one.
CubeTexture::CubeTexture(std::shared_ptr<DeviceShared> shared, uint32_t edge, uint32_t levels, uint32_t usage,
                         Format format, Pool pool)
    : BaseTexture(std::move(shared), kResourceCubeTexture, edge, edge, 6,
                  levels ? levels : full_chain(edge, edge), usage, format, pool) {}

const char* CubeTexture::kind_name() const {
    return "cube_texture";
}

Result CubeTexture::get_level_desc(uint32_t level, SurfaceDesc& desc) const {
    return level_desc(level, desc);
}

// The face value serves directly as an index, so the enum's order fixes which surfaces belong to
// which face.
Result CubeTexture::get_cube_map_surface(CubeFace face, uint32_t level, GfxRef<Surface>& surface) {
    surface = GfxRef<Surface>::share(surface_at(face, level));
    return record_call(surface ? kOk : kErrInvalidCall, "get_cube_map_surface", this, face, level);
}

Result CubeTexture::lock_rect(CubeFace face, uint32_t level, LockedRect& locked, const Rect* rect,
                              uint32_t flags) {
    return record_call(lock_level(face, level, locked, rect, flags), "lock_rect", this, face, level, rect,
                       flags);
}

Result CubeTexture::unlock_rect(CubeFace face, uint32_t level) {
    return record_call(unlock_level(face, level), "unlock_rect", this, face, level);
}

// Shaders and declarations

ShaderObjectBase::ShaderObjectBase(std::vector<uint8_t> bytecode, uint32_t version)
    : bytecode_(std::move(bytecode)), version_(version) {}

// Replaces the held translation; others that share the former one keep it alive.
void ShaderObjectBase::set_translation(std::shared_ptr<const ShaderTranslation> translation) {
    translation_ = std::move(translation);
}

// Meant to be called twice: with null data it reports the size in bytes, then it copies into a
// buffer of at least that size. A buffer too small fails and leaves both data and size unchanged.
Result ShaderObjectBase::get_function(void* data, uint32_t* size) const {
    if (!size) return kErrInvalidCall;
    uint32_t needed = static_cast<uint32_t>(bytecode_.size());
    if (!data) {
        *size = needed;
        return kOk;
    }
    if (*size < needed) return kErrInvalidCall;
    std::memcpy(data, bytecode_.data(), needed);
    *size = needed;
    return kOk;
}

VertexShader::VertexShader(std::vector<uint8_t> bytecode, uint32_t version)
    : ShaderObjectBase(std::move(bytecode), version) {}

const char* VertexShader::kind_name() const {
    return "vertex_shader";
}

PixelShader::PixelShader(std::vector<uint8_t> bytecode, uint32_t version)
    : ShaderObjectBase(std::move(bytecode), version) {}

const char* PixelShader::kind_name() const {
    return "pixel_shader";
}

VertexDeclaration::VertexDeclaration(std::vector<VertexElement> elements) : elements_(std::move(elements)) {}

const char* VertexDeclaration::kind_name() const {
    return "vertex_declaration";
}

// Same two-step use as get_function(), but counted in elements, with the end marker included.
Result VertexDeclaration::get_declaration(VertexElement* elements, uint32_t* count) const {
    if (!count) return kErrInvalidCall;
    // The stored list has no end marker, so one more is needed: 3 elements report 4.
    uint32_t needed = static_cast<uint32_t>(elements_.size()) + 1;
    if (!elements) {
        *count = needed;
        return kOk;
    }
    if (*count < needed) return kErrInvalidCall;
    std::copy(elements_.begin(), elements_.end(), elements);
    // Written behind the copied elements; the count check above has made sure of the room.
    elements[elements_.size()] = VertexElement::end_element();
    *count = needed;
    return kOk;
}

}  // namespace platform
