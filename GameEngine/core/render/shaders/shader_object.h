#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/effect_source_registry.h"
#include "core/render/shaders/shader_variables.h"
#include "platform/gfx/constant_table.h"
#include "platform/gfx/gfx_object.h"

class ShaderSet;

namespace platform {
class VertexShader;
class PixelShader;
}  // namespace platform

// One vertex or pixel shader: its bytecode in the shader package, the
// bindings of its constants and the device shader, which is made from the
// bytecode the first time the shader is drawn with and dropped when the
// device is lost. The bytecode is not copied: the shader set keeps the
// package in memory until it releases every shader. Loading checks the
// constant table; its constants are read and bound the first time they are
// asked for, since most of the thousands of loaded shaders are never drawn.
class ShaderObject {
public:
    enum Flags : uint32_t {
        kHasSource = 0x1,  // the slot names an effect source
        kApplied = 0x2,    // set on the device, constants committed, since it became current
        kLoaded = 0x4,     // bytecode and constant table present
        kCreated = 0x8,    // the device shader exists
    };
    enum Kind : int32_t { kVertex = 0, kPixel = 1, kNotSet = 3 };

    // The shader set gives the package, the profiles, the registry, the
    // globals and the state cache.
    explicit ShaderObject(ShaderSet* owner = nullptr);
    ~ShaderObject();
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;

    void set_owner(ShaderSet* owner) { owner_ = owner; }

    // Kind, slot, name (the permutation name, or the registry's entry name
    // when null), source and the has-source flag from the registry's slot.
    void init_vertex(int32_t slot, const char* permutation_name);
    void init_pixel(int32_t slot, const char* permutation_name);

    // Finds the bytecode of full_name() in the open package and checks its
    // constant table; without a source it loads nothing and succeeds. The
    // package must stay loaded until release().
    bool load();
    // Makes the device shader from the bytecode. A failure leaves the shader
    // loaded, so a later apply tries again.
    bool ensure_created();
    // Drops the device shader (a lost device); the bytecode stays.
    void release_device_object();
    // Drops bindings, constant table, device shader and bytecode.
    void release();
    // The profile text of the shader set's current profile index, then the name.
    std::string full_name() const;

    // Reads the bytecode's constant table and binds each constant; a stream
    // without a table, or with a damaged one, logs an error of empty text and fails.
    bool bind_constants();
    void bind_constant(const char* name, platform::ParameterClass parameter_class,
                       platform::ParameterType type, int32_t elements, int32_t register_index,
                       platform::ConstantHandle handle);
    // Loaded, with the constants not read yet.
    bool bindings_pending() const { return bindings_pending_; }

    // Null where the shader has no constant of that variable.
    VertexData* constant(int32_t variable) const {
        if (variable < 0 || variable >= kShaderVariableCount) return nullptr;
        if (bindings_pending_) bind_pending();
        if (binding_of_[variable] < 0) return nullptr;
        return bindings_[binding_of_[variable]].get();
    }
    uint32_t flags() const { return flags_; }
    void set_flags(uint32_t flags) { flags_ = flags; }
    bool has_flag(uint32_t flag) const { return (flags_ & flag) != 0; }
    int32_t kind() const { return kind_; }
    int32_t slot() const { return slot_; }
    int32_t source() const { return source_; }
    const ShaderName& name() const { return name_; }
    platform::VertexShader* vertex_shader() const { return vertex_shader_.get(); }
    platform::PixelShader* pixel_shader() const { return pixel_shader_.get(); }
    // Null with a size of 0 when not loaded.
    const uint8_t* bytecode() const { return bytecode_; }
    uint32_t bytecode_size() const { return bytecode_size_; }
    const platform::ConstantTable* constant_table() const {
        if (bindings_pending_) bind_pending();
        return table_.get();
    }

private:
    // A profile text and a name of at most 255 characters.
    static constexpr int32_t kShaderKeyLength = 272;

    const char* profile_text() const;
    void init(Kind kind, int32_t slot, const char* name, int32_t source);
    // The bindings are a cache of the bytecode's table, so reading it at
    // first use leaves the shader as it was to its callers.
    bool bind_table(std::string& error) const;
    void add_binding(const char* name, platform::ParameterClass parameter_class, platform::ParameterType type,
                     int32_t elements, int32_t register_index, platform::ConstantHandle handle) const;
    // A table that no longer reads is logged with the shader's name; the
    // shader then has no constants.
    void bind_pending() const;
    void release_constants() const;

    ShaderSet* owner_;
    // Only the variables the constant table names have a binding: thousands
    // of shaders are loaded and each uses a handful of the variables.
    mutable std::vector<std::unique_ptr<VertexData>> bindings_;
    mutable int8_t binding_of_[kShaderVariableCount];  // index into bindings_, -1 for none
    mutable bool bindings_pending_ = false;
    uint32_t flags_ = 0;
    int32_t kind_ = kNotSet;
    int32_t slot_ = 0;
    int32_t source_ = 0;
    platform::GfxRef<platform::VertexShader> vertex_shader_;
    platform::GfxRef<platform::PixelShader> pixel_shader_;
    const uint8_t* bytecode_ = nullptr;
    uint32_t bytecode_size_ = 0;
    mutable std::unique_ptr<platform::ConstantTable> table_;
    ShaderName name_;
};

// Sets the shader's constant to (x, y, z, w); nothing without the shader or
// the constant.
void set_shader_constant(ShaderObject* shader, int32_t variable, float x, float y, float z, float w);
