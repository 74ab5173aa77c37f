#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"

// Resources of the in-memory device. Each keeps its bytes in memory for its
// whole life: what the engine writes through a lock can be read back by tests,
// and what the device draws into (clears, copies) lands in the surface bytes.
namespace platform {

struct ShaderTranslation;

class BackendResource;
class DeviceShared;
class GfxDevice;
class BaseTexture;

class Resource : public GfxObject {
public:
    ResourceType resource_type() const { return type_; }
    Pool pool() const { return pool_; }
    uint32_t usage() const { return usage_; }
    // References held by the device's bindings (stream sources, textures,
    // render targets ...) rather than by the engine.
    uint32_t binding_refs() const { return binding_refs_; }

    // What the device's backend keeps for this resource; null until it makes
    // some, and again after the backend drops it (a reset).
    BackendResource* backend_resource() const { return backend_resource_.get(); }
    void set_backend_resource(std::unique_ptr<BackendResource> backend_resource);
    // Counts writes through locks, so a backend knows when to upload again. A
    // texture level's writes count on the level and on its texture.
    uint64_t contents_version() const { return contents_version_; }
    void contents_changed() { ++contents_version_; }

protected:
    // A tracked resource counts among its device's live resources (and, in the
    // default pool, against its video memory); surfaces inside a texture are not
    // tracked themselves.
    Resource(std::shared_ptr<DeviceShared> shared, ResourceType type, Pool pool, uint32_t usage,
             uint64_t bytes, bool tracked);
    ~Resource() override;

    std::shared_ptr<DeviceShared> shared_;

private:
    friend class GfxDevice;
    friend class DeviceShared;

    ResourceType type_;
    Pool pool_;
    uint32_t usage_;
    uint64_t memory_bytes_;
    bool tracked_;
    uint32_t binding_refs_ = 0;
    uint64_t contents_version_ = 0;
    std::unique_ptr<BackendResource> backend_resource_;
};

// Vertex and index buffers share their memory and lock rules.
class BufferResource : public Resource {
public:
    // offset and size in bytes; size 0 locks from offset to the end. Locks
    // nest: each needs its unlock.
    Result lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result unlock();

    // Inspection.
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool locked() const { return lock_count_ > 0; }
    uint32_t last_lock_flags() const { return last_lock_flags_; }
    // How the bytes of a dirty range were written: a discarding lock among
    // the locks (nothing outside the range need be kept), only no-overwrite
    // locks (nothing drawn from earlier reads the range), or plain locks.
    enum DirtyKind { kDirtyWritten, kDirtyAppended, kDirtyDiscarded };
    // The bytes written through locks since the backend last took them:
    // false when none were.
    bool take_dirty_range(uint32_t& begin, uint32_t& end);
    bool take_dirty_range(uint32_t& begin, uint32_t& end, DirtyKind& kind);

protected:
    BufferResource(std::shared_ptr<DeviceShared> shared, ResourceType type, Pool pool, uint32_t usage,
                   uint32_t length);

private:
    std::vector<uint8_t> bytes_;
    uint32_t lock_count_ = 0;
    uint32_t last_lock_flags_ = 0;
    uint32_t dirty_begin_ = 0;
    uint32_t dirty_end_ = 0;
    DirtyKind dirty_kind_ = kDirtyAppended;
};

class VertexBuffer : public BufferResource {
public:
    VertexBuffer(std::shared_ptr<DeviceShared> shared, uint32_t length, uint32_t usage, uint32_t fvf,
                 Pool pool);
    const char* kind_name() const override;
    Result get_desc(VertexBufferDesc& desc) const;
    uint32_t fvf() const { return fvf_; }

private:
    uint32_t fvf_;
};

class IndexBuffer : public BufferResource {
public:
    IndexBuffer(std::shared_ptr<DeviceShared> shared, uint32_t length, uint32_t usage, Format format,
                Pool pool);
    const char* kind_name() const override;
    Result get_desc(IndexBufferDesc& desc) const;
    Format format() const { return format_; }

private:
    Format format_;
};

// A 2D image: a standalone render target, depth-stencil or plain surface, a
// back buffer, or one level (of one face) of a texture.
class Surface : public Resource {
public:
    struct Shape {
        uint32_t width = 0;
        uint32_t height = 0;
        Format format = kFormatUnknown;
        Pool pool = kPoolDefault;
        uint32_t usage = 0;
        MultiSampleType multi_sample_type = kMultiSampleNone;
        uint32_t multi_sample_quality = 0;
        // Swap-chain surfaces belong to the device and do not count among
        // its resources.
        bool implicit = false;
    };

    // A standalone surface (tracked), or, with a container, a texture level.
    Surface(std::shared_ptr<DeviceShared> shared, const Shape& shape, BaseTexture* container);
    const char* kind_name() const override;

    uint32_t add_ref() override;
    uint32_t release() override;
    uint32_t ref_count() const override;

    // rect null locks the whole surface. A surface locks once at a time.
    Result lock_rect(LockedRect& locked, const Rect* rect, uint32_t flags);
    Result unlock_rect();
    Result get_desc(SurfaceDesc& desc) const;

    // The texture this surface belongs to; null for a standalone surface.
    BaseTexture* container() const { return container_; }

    // Inspection.
    uint32_t width() const { return shape_.width; }
    uint32_t height() const { return shape_.height; }
    Format format() const { return shape_.format; }
    uint32_t pitch() const { return pitch_; }
    bool locked() const { return locked_; }
    // The pixels, with every clear so far written into them. A surface whose
    // pixels the backend holds makes its CPU copy here (zeros until read back).
    const std::vector<uint8_t>& bytes() const;
    std::vector<uint8_t>& bytes();
    // True for a render target or depth surface whose pixels the backend
    // holds; such a surface keeps a CPU copy only while one is needed.
    bool backend_held() const { return backend_held_; }
    // Bytes of the CPU copy held now.
    size_t cpu_copy_bytes() const { return bytes_.capacity(); }
    // The backend has what the copy held: a backend-held surface that is not
    // locked lets its copy go.
    void release_cpu_copy();
    // The stored value of one pixel of an 8, 16 or 32-bit format (a depth
    // surface answers its raw word); 0 outside the surface or for other formats.
    uint32_t read_pixel(uint32_t x, uint32_t y) const;
    // Writes a colour (ARGB, 8 bits a channel) into one rectangle, converted to
    // the surface's format; false for a format it cannot write. A fill of the
    // whole surface is only noted, and written when the pixels are next used.
    bool fill(const Rect& rect, uint32_t argb);
    // Depth and stencil of a depth-stencil surface; noted as fill() is.
    bool fill_depth_stencil(const Rect& rect, bool depth, float z, bool stencil, uint32_t value);
    // How many times fills were written into the pixels.
    uint64_t pixel_writes() const { return pixel_writes_; }

private:
    friend class GfxDevice;
    friend class BaseTexture;

    Result lock_unrecorded(LockedRect& locked, const Rect* rect, uint32_t flags);
    Result unlock_unrecorded();

    // Every pixel of the area becomes (pixel & ~mask) | bits.
    void write_pixels(const Rect& area, uint32_t mask, uint32_t bits) const;
    // Notes a fill of the whole surface, or writes a partial one.
    void fill_area(const Rect& area, uint32_t mask, uint32_t bits);
    // Writes the noted fill, if any.
    void settle() const;
    // Makes the CPU copy of a backend-held surface when it has none.
    void ensure_bytes() const;
    size_t byte_size() const;

    Shape shape_;
    BaseTexture* container_;
    uint32_t pitch_;
    // Written when read: a clear of every frame costs nothing until then.
    mutable std::vector<uint8_t> bytes_;
    mutable bool fill_pending_ = false;
    mutable uint64_t pixel_writes_ = 0;
    uint32_t pending_mask_ = 0;
    uint32_t pending_bits_ = 0;
    bool locked_ = false;
    bool locked_read_only_ = false;
    bool backend_held_ = false;
};

class BaseTexture : public Resource {
public:
    uint32_t get_level_count() const { return levels_; }
    Format format() const { return format_; }

protected:
    BaseTexture(std::shared_ptr<DeviceShared> shared, ResourceType type, uint32_t edge_width,
                uint32_t edge_height, uint32_t faces, uint32_t levels, uint32_t usage, Format format,
                Pool pool);
    ~BaseTexture() override;

    Surface* surface_at(uint32_t face, uint32_t level) const;
    Result level_desc(uint32_t level, SurfaceDesc& desc) const;
    Result lock_level(uint32_t face, uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags);
    Result unlock_level(uint32_t face, uint32_t level);

private:
    Format format_;
    uint32_t levels_;
    uint32_t faces_;
    std::vector<std::unique_ptr<Surface>> surfaces_;  // face-major
};

class Texture : public BaseTexture {
public:
    // levels 0 makes the full chain down to 1 x 1.
    Texture(std::shared_ptr<DeviceShared> shared, uint32_t width, uint32_t height, uint32_t levels,
            uint32_t usage, Format format, Pool pool);
    const char* kind_name() const override;

    Result get_level_desc(uint32_t level, SurfaceDesc& desc) const;
    Result get_surface_level(uint32_t level, GfxRef<Surface>& surface);
    Result lock_rect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags);
    Result unlock_rect(uint32_t level);

    // Inspection without a reference; null outside the chain.
    Surface* level(uint32_t level) const { return surface_at(0, level); }
};

class CubeTexture : public BaseTexture {
public:
    CubeTexture(std::shared_ptr<DeviceShared> shared, uint32_t edge, uint32_t levels, uint32_t usage,
                Format format, Pool pool);
    const char* kind_name() const override;

    Result get_level_desc(uint32_t level, SurfaceDesc& desc) const;
    Result get_cube_map_surface(CubeFace face, uint32_t level, GfxRef<Surface>& surface);
    Result lock_rect(CubeFace face, uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags);
    Result unlock_rect(CubeFace face, uint32_t level);

    Surface* face_level(CubeFace face, uint32_t level) const { return surface_at(face, level); }
};

// Shaders keep the bytecode they were created from.
class ShaderObjectBase : public GfxObject {
public:
    // The bytecode; with data null only the size is answered.
    Result get_function(void* data, uint32_t* size) const;
    const std::vector<uint8_t>& bytecode() const { return bytecode_; }
    // The version token the bytecode starts with.
    uint32_t version() const { return version_; }
    // The translation the backend made when the device created the shader
    // (null until then); draws share it, so no frame translates again.
    const std::shared_ptr<const ShaderTranslation>& translation() const { return translation_; }
    void set_translation(std::shared_ptr<const ShaderTranslation> translation);

protected:
    ShaderObjectBase(std::vector<uint8_t> bytecode, uint32_t version);

private:
    std::vector<uint8_t> bytecode_;
    uint32_t version_;
    std::shared_ptr<const ShaderTranslation> translation_;
};

class VertexShader : public ShaderObjectBase {
public:
    VertexShader(std::vector<uint8_t> bytecode, uint32_t version);
    const char* kind_name() const override;
};

class PixelShader : public ShaderObjectBase {
public:
    PixelShader(std::vector<uint8_t> bytecode, uint32_t version);
    const char* kind_name() const override;
};

class VertexDeclaration : public GfxObject {
public:
    explicit VertexDeclaration(std::vector<VertexElement> elements);
    const char* kind_name() const override;

    // Copies the elements and the end marker; count is in and out (the count
    // with the end marker). With elements null only the count is answered.
    Result get_declaration(VertexElement* elements, uint32_t* count) const;
    // The elements without the end marker.
    const std::vector<VertexElement>& elements() const { return elements_; }

private:
    std::vector<VertexElement> elements_;
};

}  // namespace platform
