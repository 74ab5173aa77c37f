/*
 * Loads the engine's shaders from a package, keeps track of the current vertex and pixel shader,
 * and applies them with their constants. load() fills the permutation families and the fixed slots
 * in a vertex pass and then a pixel pass, whose profiles steer names and accepted combinations.
 * When drawing, a shader is first made current, which clears its applied flag, and apply_current()
 * then binds it and commits constants. The current pointers do not own their objects, so every
 * release of the objects also clears them.
 */
#include "core/render/shaders/shader_set.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/shaders/shader_globals.h"
#include "platform/gfx/gfx_device.h"

namespace {

// Indexed by vendor_index_ and card_class_index_; build_defines() checks those against the lengths
// written there as 2 and 4, so a longer table needs its check changed as well.
const char* const kVendorDefines[] = {"VENDOR_ATI", "VENDOR_NVIDIA"};
const char* const kCardClassDefines[] = {"CARD_STUFF", "CARD_LOW", "CARD_DEFAULT", "CARD_EXPENSIVE"};

// Shadows are on unless the active video record switches them off.
bool shadows_on() {
    // Without a render device shadows count as on. The answer picks both the NO_SHADOWS define and
    // the package name, so the two agree as long as the setting does not change in between.
    RenderDevice* device = RenderDevice::instance();
    return !device || device->current_mode().shadows != VideoSettings::kNo;
}

// A device whose caps lack shader model 2 draws with the fixed function only.
bool device_without_shaders(platform::GfxDevice* device) {
    if (!device) return false;
    platform::DeviceCaps caps;
    // A missing device or a failed caps query counts as having shaders, so load() goes on in those
    // cases.
    if (platform::failed(device->get_device_caps(caps))) return false;
    // The major version sits in bits 8 to 15: a low word of 0x0200 gives 2 and passes, 0x0104
    // gives 1 and does not.
    const uint32_t vertex_major = (caps.vertex_shader_version >> 8) & 0xFF;
    const uint32_t pixel_major = (caps.pixel_shader_version >> 8) & 0xFF;
    return vertex_major < 2 || pixel_major < 2;
}

}  // namespace

// --- ShaderDefineList

ShaderDefineList::ShaderDefineList() {
    // The list always ends in a pair of null pointers that marks its end, even when it holds no
    // defines.
    macros_.push_back(Macro{nullptr, nullptr});
}

void ShaderDefineList::clear() {
    macros_.clear();
    values_.clear();
    macros_.push_back(Macro{nullptr, nullptr});
}

// The value is copied, so callers may pass a local buffer. The name is stored as a bare pointer
// and has to outlive the list, as string literals do.
void ShaderDefineList::add(const char* name, const char* value) {
    const char* owned = nullptr;
    if (value) {
        const size_t length = std::strlen(value);
        std::unique_ptr<char[]> copy(new char[length + 1]);
        std::memcpy(copy.get(), value, length + 1);
        owned = copy.get();
        // Moving the unique_ptr, or growing the vector, leaves the characters where they are, so
        // the pointer kept in the macro stays good until clear().
        values_.push_back(std::move(copy));
    }
    // Inserted before the last element so that the terminating null pair stays last.
    macros_.insert(macros_.end() - 1, Macro{name, owned});
}

// --- ShaderSet

ShaderSet::ShaderSet()
    : package_(std::make_unique<DataContainer>(kPackagePathIndex, "render shaders")),
      pass_state_(std::make_unique<PassState>()),
      globals_(std::make_unique<ShaderGlobals>()),
      water20_(std::make_unique<MultyShaderWater20>(*this)),
      water_norm20_(std::make_unique<MultyShaderWaterNorm20>(*this)),
      dynamic20_(std::make_unique<MultyShaderDynamic20>(*this)),
      vertex_debug_(std::make_unique<MultyShaderVertexDebug>(*this)),
      variables_(std::make_unique<ShaderVariablesMapper>()),
      registry_(std::make_unique<EffectSourceRegistry>()) {
    // The families above receive this object while it is still being built; their constructors
    // only store the reference.
    for (ShaderObject& shader : pixel_) shader.set_owner(this);
    for (ShaderObject& shader : vertex_) shader.set_owner(this);
}

ShaderSet::~ShaderSet() {
    unload();
    // Runs whether or not loading ever completed and goes through all slots, while unload() covers
    // only the loaded range.
    release_loaded();
    // The objects outlive the members they reach through their owner.
    for (ShaderObject& shader : pixel_) shader.set_owner(nullptr);
    for (ShaderObject& shader : vertex_) shader.set_owner(nullptr);
}

platform::GfxDevice* ShaderSet::device() const {
    RenderDevice* render_device = RenderDevice::instance();
    return render_device ? render_device->device() : nullptr;
}

void ShaderSet::build_defines() {
    defines_.clear();
    add_define("GAME_ENGINE_COMPILATION");
    if (vendor_index_ >= 0 && vendor_index_ < 2) add_define(kVendorDefines[vendor_index_]);
    if (card_class_index_ >= 0 && card_class_index_ < 4) add_define(kCardClassDefines[card_class_index_]);
    // Reads the limits from the globals, so load_shaders() has to set them before it builds the
    // defines.
    add_define("MAX_BONES", "%i", globals_->max_bones);
    add_define("MAX_PARTICLES", "%i", globals_->max_particles);
    add_define("VERTEX_SHADER_SOURCE");
    if (!shadows_on()) add_define("NO_SHADOWS");
    add_define("NUM_DOF_TAPS", "%i", 7);
    add_define("GaussianFilterLength", "%i", 13);
    add_define("GaussianFilterSmallLength", "%i", 5);
}

void ShaderSet::add_define(const char* name, const char* format, ...) {
    // Without a format the macro is defined with no value, as for NO_SHADOWS.
    if (!format) {
        defines_.add(name, nullptr);
        return;
    }
    char value[2048];
    va_list args;
    va_start(args, format);
    // Only the exact text "%i" takes this path, and its argument must be an int. One byte of the
    // buffer is held back for the terminator, which to_chars does not write.
    if (std::strcmp(format, "%i") == 0) {
        // The families' defines are numbers, a dozen for each of thousands of loads.
        auto written = std::to_chars(value, value + sizeof(value) - 1, va_arg(args, int));
        *written.ptr = '\0';
    } else {
        std::vsnprintf(value, sizeof(value), format, args);
    }
    va_end(args);
    defines_.add(name, value);
}

void ShaderSet::log_defines() const {
    for (int32_t i = 0; i < defines_.count(); ++i) {
        const ShaderDefineList::Macro& macro = defines_.macro(i);
        if (macro.value) {
            log_message("#define %s %s", macro.name, macro.value);
        } else {
            log_message("#define %s", macro.name);
        }
    }
}

bool ShaderSet::load() {
    // Reports success without loading anything, so a true result does not promise that there are
    // shaders.
    if (device_without_shaders(device())) return true;
    if (load_shaders()) {
        loaded_ = true;
        return true;
    }
    // Nothing half-loaded stays behind a failed load.
    release_loaded();
    return false;
}

bool ShaderSet::load_shaders() {
    globals_->max_bones = 78;
    globals_->max_particles = 61;
    build_defines();
    load_counter_ = 0;

    for (int32_t slot = 0; slot < kVertexShaderSlots; ++slot) vertex_[slot].init_vertex(slot, nullptr);
    for (int32_t slot = 0; slot < kPixelShaderSlots; ++slot) pixel_[slot].init_pixel(slot, nullptr);

    GamePaths* paths = GamePaths::instance();
    // The package name has to be set before package_->load() below. Sets with and without shadows
    // are separate packages under the same number.
    if (paths) {
        paths->set_formatted(GamePaths::kShaderPackageName,
                             shadows_on() ? "shaders.%04d" : "shadersNoShadows.%04d", kPackageNumber);
    }
    if (!package_->load())
        return log_system_error("Fail to load shaders data package at [%s]", package_->path());

    // The families come before the single slots in each pass. In the pixel pass that order
    // matters: the slot loop overwrites pixel_profile_, which the water families' rules read.
    MultyShader* const families[] = {dynamic20_.get(), water20_.get(), water_norm20_.get(),
                                     vertex_debug_.get()};

    begin_vertex_pass();
    for (MultyShader* family : families) {
        if (!family->load_all()) return false;
    }
    for (int32_t slot = 0; slot < kLoadedVertexSlots; ++slot) {
        bool loaded = vertex_[slot].load();
        ++load_counter_;
        if (!loaded) return false;
    }

    begin_pixel_pass();
    for (MultyShader* family : families) {
        if (!family->load_all()) return false;
    }
    for (int32_t slot = 0; slot < kLoadedPixelSlots; ++slot) {
        // Each pixel slot has its own profile in the registry, so it is set before that slot
        // loads. The last slot's profile remains afterwards.
        pixel_profile_ = registry_->pixel_slot(slot).profile;
        bool loaded = pixel_[slot].load();
        ++load_counter_;
        if (!loaded) return false;
    }
    return true;
}

// The side being loaded gets profile 0 and the other a nonzero one. Because one side is at 0, the
// water families refuse ambient together with light in both passes.
void ShaderSet::begin_vertex_pass() {
    pass_kind_ = 0;
    vertex_profile_ = 0;
    pixel_profile_ = 5;
}

void ShaderSet::begin_pixel_pass() {
    pass_kind_ = 1;
    vertex_profile_ = 4;
    pixel_profile_ = 0;
}

// Walks the same families and slots in the same order as load_shaders(), but only collects the
// keys, each a profile name followed by the variant name. It moves the families' Setups and the
// pass state, so switch values set before the call are lost.
std::vector<std::string> ShaderSet::package_keys() {
    std::vector<std::string> keys;
    MultyShader* const families[] = {dynamic20_.get(), water20_.get(), water_norm20_.get(),
                                     vertex_debug_.get()};
    ShaderName name;
    begin_vertex_pass();
    for (MultyShader* family : families) {
        for (bool more = family->next_vertex(true); more; more = family->next_vertex(false)) {
            family->vertex_name(name);
            keys.push_back(std::string(vertex_profile_name(vertex_profile_)) + name.c_str());
        }
    }
    for (int32_t slot = 0; slot < kLoadedVertexSlots; ++slot) {
        const EffectSourceRegistry::VertexSlot& entry = registry_->vertex_slot(slot);
        if (entry.source >= 0)
            keys.push_back(std::string(vertex_profile_name(vertex_profile_)) + entry.name.c_str());
    }
    begin_pixel_pass();
    for (MultyShader* family : families) {
        for (bool more = family->next_pixel(true); more; more = family->next_pixel(false)) {
            family->pixel_name(name);
            keys.push_back(std::string(pixel_profile_name(pixel_profile_)) + name.c_str());
        }
    }
    for (int32_t slot = 0; slot < kLoadedPixelSlots; ++slot) {
        const EffectSourceRegistry::PixelSlot& entry = registry_->pixel_slot(slot);
        const char* profile = pixel_profile_name(entry.profile);
        // A profile without a name yields null, which must not reach the std::string constructor;
        // such slots give no key, nor do slots without a source.
        if (entry.source >= 0 && profile) keys.push_back(std::string(profile) + entry.name.c_str());
    }
    return keys;
}

void ShaderSet::release_loaded() {
    // Cleared before release_all() deletes the permutations these may point to.
    current_vertex_ = nullptr;
    current_pixel_ = nullptr;
    load_counter_ = 0;
    for (ShaderObject& shader : vertex_) shader.release();
    for (ShaderObject& shader : pixel_) shader.release();
    water20_->release_all();
    water_norm20_->release_all();
    dynamic20_->release_all();
    vertex_debug_->release_all();
    defines_.clear();
    package_->clear();
}

ShaderObject* ShaderSet::vertex_shader(int32_t slot) {
    return slot >= 0 && slot < kVertexShaderSlots ? &vertex_[slot] : nullptr;
}

ShaderObject* ShaderSet::pixel_shader(int32_t slot) {
    return slot >= 0 && slot < kPixelShaderSlots ? &pixel_[slot] : nullptr;
}

void ShaderSet::make_vertex_current(ShaderObject* shader) {
    if (shader == current_vertex_) return;
    current_vertex_ = shader;
    // Clearing the flag makes the next apply() bind the shader and commit all its constants.
    // Choosing the shader that is already current returns earlier and keeps the flag, so then only
    // changed constants are sent.
    if (shader) shader->set_flags(shader->flags() & ~ShaderObject::kApplied);
}

void ShaderSet::make_pixel_current(ShaderObject* shader) {
    // Shaders read texture coordinates by stage; the fixed function may have
    // left other indexes behind.
    if (!current_pixel_ && shader && state_cache_) {
        for (int32_t stage = 0; stage < RenderStateCache::kCommittedStageCount; ++stage) {
            state_cache_->set_texture_stage_state(stage, platform::kTssTexCoordIndex,
                                                  static_cast<uint32_t>(stage));
        }
    }
    if (shader == current_pixel_) return;
    current_pixel_ = shader;
    if (shader) shader->set_flags(shader->flags() & ~ShaderObject::kApplied);
}

ShaderObject* ShaderSet::set_pixel_shader(int32_t slot) {
    if (slot < 0 || slot >= kPixelShaderSlots) log_error("No pixel shader slot %i", slot);
    // A slot out of range is logged and then makes null current, so the previous shader does not
    // stay selected.
    make_pixel_current(pixel_shader(slot));
    return current_pixel_;
}

ShaderObject* ShaderSet::set_vertex_shader(int32_t slot) {
    if (slot < 0 || slot >= kVertexShaderSlots) log_error("No vertex shader slot %i", slot);
    make_vertex_current(vertex_shader(slot));
    return current_vertex_;
}

// Uses the family's Setup as it is now; later changes to the switches take effect only with
// another call. A variant that is not loaded makes null current on its side.
void ShaderSet::set_shaders(const MultyShader& family) {
    make_vertex_current(family.vertex_slot());
    make_pixel_current(family.pixel_slot());
}

// Beyond dropping the current shaders as clear_current() does, this also resets the recorded pass
// state and the shader globals. With no shader current, the next one chosen is bound again even if
// it is the same as before.
void ShaderSet::reset_current() {
    current_vertex_ = nullptr;
    current_pixel_ = nullptr;
    pass_state_->reset_applied();
    if (state_cache_) globals_->reset(*state_cache_);
}

void ShaderSet::clear_current() {
    current_vertex_ = nullptr;
    current_pixel_ = nullptr;
}

void ShaderSet::apply(ShaderObject* shader) {
    // A null or unloaded shader is skipped without unbinding anything, so the device keeps its
    // previous shader on that side.
    if (!shader || !shader->has_flag(ShaderObject::kLoaded)) return;
    // The device object is created on first use. If that fails, the applied flag stays clear and
    // the next apply() tries again.
    if (!shader->has_flag(ShaderObject::kCreated) && !shader->ensure_created()) return;
    // On the first apply after a switch all constants are committed, since another shader may have
    // used the registers. Later calls commit changes only and return before the bind.
    const bool only_if_changed = shader->has_flag(ShaderObject::kApplied);
    for (int32_t variable = 0; variable < kShaderVariableCount; ++variable) {
        if (VertexData* binding = shader->constant(variable)) binding->commit(only_if_changed);
    }
    if (only_if_changed) return;
    if (state_cache_) {
        if (shader->kind() == ShaderObject::kVertex) {
            state_cache_->set_vertex_shader(shader->vertex_shader());
        } else {
            state_cache_->set_pixel_shader(shader->pixel_shader());
        }
    }
    shader->set_flags(shader->flags() | ShaderObject::kApplied);
}

void ShaderSet::apply_current() {
    apply(current_vertex_);
    apply(current_pixel_);
}

// Releases the device side only: the shader objects and permutation arrays stay, and so do the
// current pointers.
void ShaderSet::release_device_objects() {
    if (!loaded_) return;
    for (int32_t slot = 0; slot < kLoadedPixelSlots; ++slot) pixel_[slot].release_device_object();
    for (int32_t slot = 0; slot < kLoadedVertexSlots; ++slot) vertex_[slot].release_device_object();
    dynamic20_->release_device_objects();
    water20_->release_device_objects();
    water_norm20_->release_device_objects();
    vertex_debug_->release_device_objects();
}

// Does nothing unless a load has completed; load() cleans up after a failed one through
// release_loaded().
void ShaderSet::unload() {
    if (!loaded_) return;
    load_counter_ = 0;
    // The permutations are deleted: nothing may stay current on them.
    current_vertex_ = nullptr;
    current_pixel_ = nullptr;
    for (int32_t slot = 0; slot < kLoadedVertexSlots; ++slot) vertex_[slot].release();
    for (int32_t slot = 0; slot < kLoadedPixelSlots; ++slot) pixel_[slot].release();
    water20_->release_all();
    water_norm20_->release_all();
    dynamic20_->release_all();
    vertex_debug_->release_all();
    defines_.clear();
    package_->clear();
}
