#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_material.h"
#include "core/scene/intersection.h"

class Model;
class X4MeshAnimInstance;
class X4MeshInstance;
struct LightSet;
struct X4MeshCloth;

// One sub-mesh of an element's pushed LOD as this model draws it: its own
// material made from the sub-mesh's stored record, its draw state and box.
// The material lives apart so that its address stays fixed while the LOD's
// array moves its records as bytes.
struct ElementMesh {
    // Draw flags.
    static constexpr uint32_t kMayDraw = 0x100;
    static constexpr uint32_t kDrawNow = 0x200;
    // Instance flags.
    static constexpr uint32_t kMaterialInUse = 0x100;

    ElementMesh() = default;
    ElementMesh(const ElementMesh&) = delete;
    ElementMesh& operator=(const ElementMesh&) = delete;

    std::unique_ptr<X4Material> material;
    uint32_t draw_flags = 0;
    uint32_t instance_flags = 0;
    int32_t blend_mode = 0;
    int32_t alpha_reference = 0;
    int32_t texture_set = 0;
    // Zero until wave parameters are found for the model or the element.
    MaterialWave wave;
    IntersectionOBBox box;
    // Owned by the mesh's anim_instances; made for skinned sub-meshes on a
    // fixed-function device only.
    X4MeshAnimInstance* anim_instance = nullptr;
};

template <>
struct is_byte_movable<ElementMesh> : std::true_type {};

// The per-model state of one LOD of an element.
struct ElementLod {
    static constexpr uint32_t kMaterialsAllocated = 0x20;
    static constexpr uint32_t kPushed = 0x80;
    static constexpr uint32_t kSomeLit = 0x400;
    static constexpr uint32_t kSomeReflecting = 0x800;
    static constexpr uint32_t kBonesDirty = 0x1000;
    static constexpr int32_t kThrottleShift = 16;  // the third byte counts animation-throttle frames

    ElementLod() = default;
    ElementLod(const ElementLod&) = delete;
    ElementLod& operator=(const ElementLod&) = delete;

    DynamicArray<ElementMesh> meshes;
    X4MeshCloth* cloth = nullptr;     // none until cloth is built
    X4MeshInstance* group = nullptr;  // owned by the mesh's instance_groups
    uint32_t flags = 0;
    IntersectionOBBox box;
    float phase = 0.0f;
    int32_t skin_mark = 0;
    // Per LOD bone: the model skeleton bone that drives it, -1 none.
    DynamicArray<int32_t> bone_map;
    DynamicArray<Matrix4x3> palette;
};

template <>
struct is_byte_movable<ElementLod> : std::true_type {};

// The per-model state of one element of the model data. Records sit in the
// model's element array, which zero-fills new room: create_elements
// constructs each one in place.
struct ModelElement {
    static constexpr uint32_t kPvsVisible = 0x1;
    static constexpr uint32_t kInView = 0x2;
    static constexpr uint32_t kShown = 0x4;
    static constexpr uint32_t kLit = 0x8;
    static constexpr uint32_t kReflecting = 0x10;
    static constexpr uint32_t kLodsReady = 0x20;
    static constexpr uint32_t kLodChanged = 0x40;
    static constexpr uint32_t kPushedMark = 0x80;
    // Set and cleared by the scripts.
    static constexpr uint32_t kHighlighted = 0x200;
    static constexpr uint32_t kStaticInstance = 0x400;
    static constexpr uint32_t kShadowReceiver = 0x800;
    static constexpr uint32_t kBeyondHideRange = 0x1000;
    static constexpr uint32_t kBeyondTextureLodRange = 0x2000;
    static constexpr int32_t kTextureSetShift = 24;
    static constexpr uint32_t kTextureSetMask = 0xff000000u;
    static constexpr int32_t kLodCount = 3;

    ModelElement() = default;
    ModelElement(const ModelElement&) = delete;
    ModelElement& operator=(const ModelElement&) = delete;

    // The element's name in the model data, "NULL" when the data is not loaded.
    const char* get_name() const;
    int32_t texture_set() const { return static_cast<int32_t>(flags >> kTextureSetShift); }
    void set_texture_set_byte(int32_t set) {
        flags = (flags & ~kTextureSetMask) | (static_cast<uint32_t>(set & 0xff) << kTextureSetShift);
    }

    int32_t light_pass_count = 0;
    Model* model = nullptr;
    int32_t index = 0;
    uint32_t flags = 0;
    uint8_t shadow_caster = 0;
    ElementLod lods[kLodCount];
    DynamicArray<int32_t> lights;
    const LightSet* light_set = nullptr;
    float opacity = 1.0f;
    int32_t current_lod = 0;
    int32_t sort_key = 0;

    // A character hidden near the camera (opacity 0): its meshes would only
    // fail the hidden alpha reference, so the view's passes skip it; its
    // shadow still falls.
    bool hidden_near_camera() const { return opacity == 0.0f; }
};

template <>
struct is_byte_movable<ModelElement> : std::true_type {};
