#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/render/shaders/effect_source_registry.h"

class ShaderObject;
class ShaderSet;

// A family of shader variants compiled from one effect source, one per
// combination of its feature switches. The family's Setup holds the switch
// values a renderer wants; they give the variant's defines, its name in the
// package and the index of its pointer in the family's arrays. The arrays
// cover the whole index space, so selecting a variant is two index
// computations and two array reads.
class MultyShader {
public:
    MultyShader(ShaderSet& set, int32_t source_id, int32_t vertex_base_slot, int32_t pixel_base_slot,
                int32_t vertex_pointers, int32_t pixel_pointers);
    virtual ~MultyShader();
    MultyShader(const MultyShader&) = delete;
    MultyShader& operator=(const MultyShader&) = delete;

    // The shader set's base defines, then the family's from its Setup.
    virtual void add_defines() = 0;
    virtual void vertex_name(ShaderName& name) const = 0;
    virtual void pixel_name(ShaderName& name) const = 0;
    // The pointer index the Setup selects; -1 (logged) when a switch is out of range.
    virtual int32_t vertex_index() const = 0;
    virtual int32_t pixel_index() const = 0;
    // Moves the Setup to the first (first set) or next permutation to load;
    // false when the enumeration is over.
    virtual bool next_vertex(bool first) = 0;
    virtual bool next_pixel(bool first) = 0;
    // The shader model the Setup's variants target; nothing depends on it.
    virtual void vertex_model(int32_t& major, int32_t& minor) const;
    virtual void pixel_model(int32_t& major, int32_t& minor) const;

    // The permutations the current Setup selects; null when none is loaded
    // or the Setup is out of range.
    ShaderObject* vertex_slot() const;
    ShaderObject* pixel_slot() const;
    ShaderObject* vertex_permutation(int32_t index) const;
    ShaderObject* pixel_permutation(int32_t index) const;
    int32_t vertex_pointer_count() const { return static_cast<int32_t>(vertex_.size()); }
    int32_t pixel_pointer_count() const { return static_cast<int32_t>(pixel_.size()); }

    // Loads every vertex permutation (shader set's pass kind 0) or every
    // pixel permutation (pass kind 1); stops at the first failure.
    bool load_all();
    // Loads the permutations of the current Setup into the given pointer
    // indexes (-1 for none); each loaded object replaces the previous one.
    bool load_permutation(int32_t vertex_index, int32_t pixel_index);
    void release_device_objects();
    // Releases and deletes every permutation object.
    void release_all();

    int32_t source_id() const { return source_id_; }
    int32_t vertex_base_slot() const { return vertex_base_slot_; }
    int32_t pixel_base_slot() const { return pixel_base_slot_; }

protected:
    ShaderSet& set_;

private:
    int32_t source_id_;
    int32_t vertex_base_slot_;
    int32_t pixel_base_slot_;
    std::vector<std::unique_ptr<ShaderObject>> vertex_;
    std::vector<std::unique_ptr<ShaderObject>> pixel_;
};

class MultyShaderDynamic20 : public MultyShader {
public:
    struct Setup {
        int32_t depth = 0;
        int32_t parallax = 0;
        int32_t bones = 0;
        int32_t terrain = 0;
        int32_t normalmap = 0;
        int32_t envmap = 0;
        int32_t ambient = 0;
        int32_t light = 0;
        int32_t lmask = 0;
        int32_t lmode = 0;
        int32_t specular = 0;
        int32_t wave = 0;
        // Whether every switch is within its range.
        bool in_range() const;
        // Whether the effect source builds this combination.
        bool valid() const;
    };
    static constexpr int32_t kVertexPointers = 324000;
    static constexpr int32_t kPixelPointers = 32400;

    explicit MultyShaderDynamic20(ShaderSet& set);
    void add_defines() override;
    void vertex_name(ShaderName& name) const override;
    void pixel_name(ShaderName& name) const override;
    int32_t vertex_index() const override;
    int32_t pixel_index() const override;
    bool next_vertex(bool first) override;
    bool next_pixel(bool first) override;
    void vertex_model(int32_t& major, int32_t& minor) const override;
    void pixel_model(int32_t& major, int32_t& minor) const override;

    Setup setup;
};

// The water families share their Setup, defines and index formulas.
struct WaterSetup {
    int32_t ambient = 0;
    int32_t bones = 0;
    int32_t light = 0;
    int32_t lmode = 0;
    int32_t specular = 0;
    int32_t water = 0;
    int32_t wave = 0;
    bool in_range() const;
};

class MultyShaderWater20 : public MultyShader {
public:
    using Setup = WaterSetup;
    static constexpr int32_t kVertexPointers = 1350;
    static constexpr int32_t kPixelPointers = 405;

    explicit MultyShaderWater20(ShaderSet& set) : MultyShaderWater20(set, 244, 26, 32) {}
    void add_defines() override;
    void vertex_name(ShaderName& name) const override;
    void pixel_name(ShaderName& name) const override;
    int32_t vertex_index() const override;
    int32_t pixel_index() const override;
    bool next_vertex(bool first) override;
    bool next_pixel(bool first) override;
    void vertex_model(int32_t& major, int32_t& minor) const override;
    // Whether the effect source builds this combination.
    virtual bool valid() const;

    Setup setup;

protected:
    MultyShaderWater20(ShaderSet& set, int32_t source_id, int32_t vertex_base_slot, int32_t pixel_base_slot);
    // The rules both water families share.
    bool valid_common() const;
};

class MultyShaderWaterNorm20 : public MultyShaderWater20 {
public:
    explicit MultyShaderWaterNorm20(ShaderSet& set) : MultyShaderWater20(set, 245, 27, 33) {}
    void vertex_name(ShaderName& name) const override;
    void pixel_name(ShaderName& name) const override;
    bool next_vertex(bool first) override;
    bool next_pixel(bool first) override;
    void vertex_model(int32_t& major, int32_t& minor) const override;
    bool valid() const override;
};

class MultyShaderVertexDebug : public MultyShader {
public:
    struct Setup {
        int32_t bones = 0;
        int32_t vertexdebug = 0;
        bool in_range() const;
    };
    static constexpr int32_t kVertexPointers = 40;
    static constexpr int32_t kPixelPointers = 1;

    explicit MultyShaderVertexDebug(ShaderSet& set);
    void add_defines() override;
    void vertex_name(ShaderName& name) const override;
    void pixel_name(ShaderName& name) const override;
    int32_t vertex_index() const override;
    int32_t pixel_index() const override;
    bool next_vertex(bool first) override;
    bool next_pixel(bool first) override;
    void vertex_model(int32_t& major, int32_t& minor) const override;

    Setup setup;
};
