/*
 * Takes a shader from a registry slot to a device shader with bound constants. init_vertex() or
 * init_pixel() sets the name and source, load() points at the bytecode in the owner's package, and
 * ensure_created() makes the device shader. Reading the constant table is put off until
 * constant(), constant_table(), bind_constant() or ensure_created() needs it, which is why the
 * binding members are mutable. Bindings hold raw pointers into the owner and the table, so both
 * must outlive them.
 */
#include "core/render/shaders/shader_object.h"

#include <algorithm>
#include <iterator>

#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/shaders/shader_set.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_resources.h"

namespace {

enum BindingClass { kBindNone, kBindScalar, kBindVector, kBindMatrix, kBindSampler, kBindUnsupported };

// Sorts a constant by how its value is set. Textures get kBindNone, which skips them silently,
// while kBindUnsupported leads to a logged warning.
BindingClass binding_class(platform::ParameterClass parameter_class, platform::ParameterType type) {
    using platform::ParameterClass;
    using platform::ParameterType;
    switch (parameter_class) {
        case ParameterClass::scalar:
            return kBindScalar;
        case ParameterClass::vector:
            return kBindVector;
        case ParameterClass::matrix_rows:
        case ParameterClass::matrix_columns:
            return kBindMatrix;
        case ParameterClass::object:
            switch (type) {
                case ParameterType::sampler:
                case ParameterType::sampler1d:
                case ParameterType::sampler2d:
                case ParameterType::sampler3d:
                case ParameterType::sampler_cube:
                    return kBindSampler;
                case ParameterType::texture:
                case ParameterType::texture2d:
                case ParameterType::texture3d:
                case ParameterType::texture_cube:
                    return kBindNone;
                default:
                    return kBindUnsupported;
            }
        default:
            return kBindUnsupported;
    }
}

std::unique_ptr<VertexData> make_binding(BindingClass kind, int32_t elements, const VertexDataTarget& target,
                                         int32_t register_index) {
    // One element takes the single form and two or more the array form: a vector with 4 elements
    // becomes a VertexDataVectorArray. Samplers have one form for both.
    bool array = elements > 1;
    switch (kind) {
        case kBindScalar:
            if (array) return std::make_unique<VertexDataScalarArray>(target, elements, register_index);
            return std::make_unique<VertexDataScalar>(target, elements, register_index);
        case kBindVector:
            if (array) return std::make_unique<VertexDataVectorArray>(target, elements, register_index);
            return std::make_unique<VertexDataVector>(target, elements, register_index);
        case kBindMatrix:
            if (array) return std::make_unique<VertexDataMatrixArray>(target, elements, register_index);
            return std::make_unique<VertexDataMatrix>(target, elements, register_index);
        case kBindSampler:
            return std::make_unique<VertexDataSampler>(target, elements, register_index);
        default:
            return nullptr;
    }
}

// The owner's registry; a shader without an owner reads the built-in one.
const EffectSourceRegistry& registry(const ShaderSet* owner) {
    // Built at the first call without an owner, then shared by all such shaders.
    static const EffectSourceRegistry built_in;
    return owner ? owner->registry() : built_in;
}

}  // namespace

ShaderObject::ShaderObject(ShaderSet* owner) : owner_(owner) {
    std::fill(std::begin(binding_of_), std::end(binding_of_), int8_t{-1});
}

// release() asks the owner for its state cache, so an owner that is set must still be alive here.
ShaderObject::~ShaderObject() {
    release();
}

void ShaderObject::init(Kind kind, int32_t slot, const char* name, int32_t source) {
    kind_ = kind;
    slot_ = slot;
    name_.assign(name);
    source_ = source;
    // Empty and out-of-range registry slots carry source -1, which clears the flag and makes
    // load() a successful no-op.
    if (source_ >= 0) {
        flags_ |= kHasSource;
    } else {
        flags_ &= ~kHasSource;
    }
}

void ShaderObject::init_vertex(int32_t slot, const char* permutation_name) {
    const EffectSourceRegistry::VertexSlot& entry = registry(owner_).vertex_slot(slot);
    init(kVertex, slot, permutation_name ? permutation_name : entry.name.c_str(), entry.source);
}

void ShaderObject::init_pixel(int32_t slot, const char* permutation_name) {
    const EffectSourceRegistry::PixelSlot& entry = registry(owner_).pixel_slot(slot);
    init(kPixel, slot, permutation_name ? permutation_name : entry.name.c_str(), entry.source);
}

const char* ShaderObject::profile_text() const {
    // Stays null without an owner, before an init call has set the kind, or when the owner's
    // profile index is out of range.
    const char* profile = nullptr;
    if (owner_ && kind_ == kVertex) profile = vertex_profile_name(owner_->vertex_profile());
    if (owner_ && kind_ == kPixel) profile = pixel_profile_name(owner_->pixel_profile());
    return text_or_empty(profile);
}

std::string ShaderObject::full_name() const {
    return std::string(profile_text()) + name_.c_str();
}

bool ShaderObject::load() {
    if (!has_flag(kHasSource)) return true;
    // The bytecode test also catches an earlier load that failed its table check, which leaves the
    // pointer set but kLoaded clear.
    if (has_flag(kLoaded) || bytecode_) release();
    if (!owner_) return log_error("Can't find shader [%s]: update you'r shaders DB", name_.c_str());
    // The key on the stack: thousands of shaders are looked up at start-up.
    FixedText<kShaderKeyLength> key;
    // Profile and name are joined without a separator: vertex profile 2 and slot 2 give
    // "vs_3_0VS_RAINMAP".
    key.format("%s%s", profile_text(), name_.c_str());
    MemoryStream* item = owner_->package().find_item(key.c_str());
    if (!item) return log_error("Can't find shader [%s]: update you'r shaders DB", name_.c_str());

    if (item->size() <= 0) return log_error("Can't load shader [%s]", name_.c_str());
    // Points into the package item, so unloading the package before release() would leave this
    // dangling.
    bytecode_ = item->buffer();
    bytecode_size_ = static_cast<uint32_t>(item->size());
    // A temporary table only checks the bytecode; the one that bindings use is built later by
    // bind_table().
    platform::ConstantTable table;
    if (!table.check(bytecode_, bytecode_size_)) return log_error("%s", "");
    bindings_pending_ = true;
    flags_ |= kLoaded;
    return true;
}

bool ShaderObject::bind_constants() {
    std::string error;
    if (bind_table(error)) return true;
    return log_error("%s", "");
}

// Runs once per load even when it fails, because bind_table() clears the pending flag before it
// reads. The error is therefore not logged again at each constant lookup.
void ShaderObject::bind_pending() const {
    std::string error;
    if (!bind_table(error))
        log_error("Can't read the constant table of shader [%s]: %s", name_.c_str(), error.c_str());
}

bool ShaderObject::bind_table(std::string& error) const {
    // Must come first: it clears bindings_pending_, and add_binding() calls constant(), which
    // would otherwise start this read again without end. It also drops bindings added earlier
    // through bind_constant().
    release_constants();
    table_ = std::make_unique<platform::ConstantTable>();
    if (!table_->load(bytecode_, bytecode_size_)) {
        error = table_->error_text();
        table_.reset();
        return false;
    }
    bindings_.reserve(table_->constant_count());
    for (uint32_t i = 0; i < table_->constant_count(); ++i) {
        platform::ConstantHandle handle = table_->constant(i);
        const platform::ConstantDesc* desc = table_->constant_desc(handle);
        if (!desc) continue;
        add_binding(desc->name.c_str(), desc->parameter_class, desc->parameter_type,
                    static_cast<int32_t>(desc->elements), static_cast<int32_t>(desc->register_index), handle);
    }
    return true;
}

void ShaderObject::bind_constant(const char* name, platform::ParameterClass parameter_class,
                                 platform::ParameterType type, int32_t elements, int32_t register_index,
                                 platform::ConstantHandle handle) {
    // The table's own constants first, so reading them later cannot drop this one.
    if (bindings_pending_) bind_pending();
    add_binding(name, parameter_class, type, elements, register_index, handle);
}

void ShaderObject::add_binding(const char* name, platform::ParameterClass parameter_class,
                               platform::ParameterType type, int32_t elements, int32_t register_index,
                               platform::ConstantHandle handle) const {
    if (!name) return;
    // One leading '$' is dropped and the rest lowered before the lookup, so "$Time" is searched
    // for as "time".
    if (*name == '$') ++name;
    if (!*name) return;
    Name128 lowered(name);
    lower_ascii_in_place(lowered.data());

    BindingClass kind = binding_class(parameter_class, type);
    if (kind == kBindUnsupported) {
        log_warning("Unsupported variable type [%s] in function [%s]", lowered.c_str(), name_.c_str());
        return;
    }
    if (!owner_) return;
    int32_t index = owner_->variables().find(lowered.c_str());
    // A constant whose name is not among the owner's variables is skipped without a message.
    if (index < 0) return;
    // A variable has at most one binding. A further constant that maps to the same variable, such
    // as a name differing only in case, adds its register to that binding.
    if (VertexData* binding = constant(index)) {
        binding->add_register(register_index);
        return;
    }
    // Tested after the lookup above, so a texture can still add its register to an existing
    // binding but never creates one.
    if (kind == kBindNone) return;
    VertexDataTarget target;
    target.globals = &owner_->globals();
    target.pass_state = &owner_->pass_state();
    target.device = owner_->device();
    target.table = table_.get();
    target.handle = handle;
    std::unique_ptr<VertexData> binding = make_binding(kind, elements, target, register_index);
    if (!binding) return;
    // Taken before the push, so the first binding gets index 0. The int8_t holds indices up to
    // 127, with -1 kept for none.
    binding_of_[index] = static_cast<int8_t>(bindings_.size());
    bindings_.push_back(std::move(binding));
}

bool ShaderObject::ensure_created() {
    if (!has_flag(kLoaded)) return false;
    // Constants are read before the device shader is made, so the loop below reaches every
    // binding.
    if (bindings_pending_) bind_pending();
    // A newly made shader has not been set on the device yet, so kApplied goes too. kLoaded is put
    // back on each path that still has bytecode.
    flags_ &= ~(kApplied | kLoaded);
    platform::GfxDevice* device = owner_ ? owner_->device() : nullptr;
    // Bindings took the device the owner had when they were built; this replaces it with the
    // current one, or with null when there is none.
    for (std::unique_ptr<VertexData>& binding : bindings_) binding->set_device(device);
    // The bytecode stays, so a shader that cannot be made now is tried again
    // at its next use instead of being dropped for good.
    if (!device || !bytecode_) {
        if (bytecode_) flags_ |= kLoaded;
        return false;
    }
    platform::Result result;
    if (kind_ == kVertex) {
        vertex_shader_.reset();
        result = device->create_vertex_shader(bytecode_, bytecode_size_, vertex_shader_);
    } else {
        pixel_shader_.reset();
        result = device->create_pixel_shader(bytecode_, bytecode_size_, pixel_shader_);
    }
    if (platform::failed(result)) {
        flags_ |= kLoaded;
        return log_error("Cannot create %s shader [%s]: %s", kind_ == kVertex ? "vertex" : "pixel",
                         name_.c_str(), get_d3d_error_text(result));
    }
    flags_ |= kLoaded | kCreated;
    return true;
}

void ShaderObject::release_device_object() {
    RenderStateCache* cache = owner_ ? owner_->state_cache() : nullptr;
    if (vertex_shader_) {
        // The cache lets go of its vertex shader before the reference here is dropped, so it is
        // not left with a shader this object has released. The pixel shader below follows the same
        // order.
        if (cache) cache->set_vertex_shader(nullptr);
        vertex_shader_.reset();
    }
    if (pixel_shader_) {
        if (cache) cache->set_pixel_shader(nullptr);
        pixel_shader_.reset();
    }
    flags_ &= ~kCreated;
}

void ShaderObject::release_constants() const {
    bindings_pending_ = false;
    // Bindings go before the table, since each was given a raw pointer to it.
    bindings_.clear();
    bindings_.shrink_to_fit();
    std::fill(std::begin(binding_of_), std::end(binding_of_), int8_t{-1});
    table_.reset();
}

void ShaderObject::release() {
    // Constants and device shader go before the bytecode pointer is cleared. kHasSource, name and
    // slot stay, so load() can be called again without another init.
    release_constants();
    release_device_object();
    bytecode_ = nullptr;
    bytecode_size_ = 0;
    flags_ &= ~(kApplied | kLoaded);
}

void set_shader_constant(ShaderObject* shader, int32_t variable, float x, float y, float z, float w) {
    if (!shader) return;
    // On a freshly loaded shader this lookup is what triggers reading the constant table.
    if (VertexData* c = shader->constant(variable)) c->set_xyzw(x, y, z, w);
}
