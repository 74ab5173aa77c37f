#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/data_container.h"
#include "core/render/shaders/effect_source_registry.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_permutations.h"
#include "core/render/shaders/shader_variables.h"

class PassState;
class RenderStateCache;
class ShaderGlobals;

namespace platform {
class GfxDevice;
}

// The preprocessor defines a shader variant is built with: name and value
// (null for none) pairs, always followed by an empty pair. The list owns the
// value texts.
class ShaderDefineList {
public:
    struct Macro {
        const char* name;
        const char* value;
    };

    ShaderDefineList();
    void clear();
    // The pair goes before the terminating empty pair.
    void add(const char* name, const char* value);
    // Pairs without the terminator.
    int32_t count() const { return static_cast<int32_t>(macros_.size()) - 1; }
    const Macro& macro(int32_t index) const { return macros_[index]; }
    // The pairs with the terminator, as a compiler takes them.
    const Macro* data() const { return macros_.data(); }

private:
    std::vector<Macro> macros_;
    std::vector<std::unique_ptr<char[]>> values_;
};

// The render core's shader store: fixed vertex and pixel shaders by slot, the
// four permutation families, the per-pass render state and the shader
// globals. Everything is loaded from the shader package at start-up; the
// current vertex and pixel shader are applied before drawing.
class ShaderSet {
public:
    static constexpr int32_t kLoadedVertexSlots = 23;  // slots 0..22 are loaded
    static constexpr int32_t kLoadedPixelSlots = 30;   // slots 0..29 are loaded
    static constexpr int32_t kPackageNumber = 50;
    // The shader package, as a slot of the paths table past the derived ones.
    static constexpr int32_t kPackagePathIndex = 80;

    ShaderSet();
    ~ShaderSet();
    ShaderSet(const ShaderSet&) = delete;
    ShaderSet& operator=(const ShaderSet&) = delete;

    void build_defines();
    // With a format the value is formatted and owned by the list; null gives none.
    void add_define(const char* name, const char* format = nullptr, ...)
        __attribute__((format(printf, 3, 4)));
    void log_defines() const;

    // Every shader of the package: the families' permutations and the fixed
    // slots. A failure releases what was loaded.
    bool load();
    // The keys a complete shader package holds, in the order load() reads
    // them, for the tool that builds packages.
    std::vector<std::string> package_keys();

    // Fixed slots made current; null (nothing current) out of range.
    ShaderObject* set_pixel_shader(int32_t slot);
    ShaderObject* set_vertex_shader(int32_t slot);
    // The permutations the family's Setup selects, vertex first.
    void set_shaders(const MultyShader& family);
    // No current shaders; fresh pass state and globals for a group of passes.
    void reset_current();
    // No current shaders, for drawing with the fixed function; the pass state
    // and the globals stay.
    void clear_current();
    // Applies the current shaders, vertex first: created when needed,
    // constants committed (only the changed ones once applied), and the
    // device shader put into the state cache the first time.
    void apply_current();
    // A lost device: device shaders out, bytecode kept.
    void release_device_objects();
    void unload();

    // The device of the engine's render device; null without one.
    platform::GfxDevice* device() const;
    void set_state_cache(RenderStateCache* cache) { state_cache_ = cache; }
    RenderStateCache* state_cache() const { return state_cache_; }

    ShaderObject* current_vertex() const { return current_vertex_; }
    ShaderObject* current_pixel() const { return current_pixel_; }
    // Fixed slots; null out of range.
    ShaderObject* vertex_shader(int32_t slot);
    ShaderObject* pixel_shader(int32_t slot);

    MultyShaderWater20& water20() { return *water20_; }
    MultyShaderWaterNorm20& water_norm20() { return *water_norm20_; }
    MultyShaderDynamic20& dynamic20() { return *dynamic20_; }
    MultyShaderVertexDebug& vertex_debug() { return *vertex_debug_; }

    PassState& pass_state() { return *pass_state_; }
    ShaderGlobals& globals() { return *globals_; }
    const ShaderVariablesMapper& variables() const { return *variables_; }
    const EffectSourceRegistry& registry() const { return *registry_; }
    DataContainer& package() { return *package_; }
    const ShaderDefineList& defines() const { return defines_; }

    int32_t pass_kind() const { return pass_kind_; }
    int32_t vertex_profile() const { return vertex_profile_; }
    int32_t pixel_profile() const { return pixel_profile_; }
    bool loaded() const { return loaded_; }
    int32_t load_counter() const { return load_counter_; }
    void count_load() { ++load_counter_; }

private:
    bool load_shaders();
    // The profiles and pass kind of each load pass.
    void begin_vertex_pass();
    void begin_pixel_pass();
    // Everything loaded so far, out again.
    void release_loaded();
    void make_vertex_current(ShaderObject* shader);
    void make_pixel_current(ShaderObject* shader);
    void apply(ShaderObject* shader);

    int32_t pass_kind_ = 0;
    int32_t vertex_profile_ = 0;
    int32_t pixel_profile_ = 0;
    ShaderDefineList defines_;
    bool loaded_ = false;
    int32_t vendor_index_ = 1;
    int32_t card_class_index_ = 2;
    std::unique_ptr<DataContainer> package_;
    std::unique_ptr<PassState> pass_state_;
    std::unique_ptr<ShaderGlobals> globals_;
    ShaderObject pixel_[kPixelShaderSlots];
    ShaderObject vertex_[kVertexShaderSlots];
    std::unique_ptr<MultyShaderWater20> water20_;
    std::unique_ptr<MultyShaderWaterNorm20> water_norm20_;
    std::unique_ptr<MultyShaderDynamic20> dynamic20_;
    std::unique_ptr<MultyShaderVertexDebug> vertex_debug_;
    int32_t load_counter_ = 0;
    std::unique_ptr<ShaderVariablesMapper> variables_;
    std::unique_ptr<EffectSourceRegistry> registry_;
    ShaderObject* current_pixel_ = nullptr;
    ShaderObject* current_vertex_ = nullptr;
    RenderStateCache* state_cache_ = nullptr;
};
