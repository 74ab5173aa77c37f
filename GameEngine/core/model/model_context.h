#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"
#include "core/render/frame/object_context.h"

class Model;
class X4Mesh;
class X4ModelData;
class X4ModelDefault;
struct DrawEntry;
struct ModelElement;
struct Vector3;

// The element drawing the context hands its entries to; installed by the
// pass code. A group of -1 draws the element's own instance.
class ModelElementDrawing : public EngineSingleton<ModelElementDrawing> {
public:
    virtual ~ModelElementDrawing();
    virtual void draw_element_mesh(ModelElement& element, float distance, X4Mesh& mesh, int32_t sub_mesh,
                                   int32_t group) = 0;
    // An element beyond its texture-LOD range, drawn whole.
    virtual void draw_single_mesh_element(ModelElement& element, X4Mesh& mesh) = 0;
    virtual void draw_element_depth_all(ModelElement& element, X4Mesh& mesh, int32_t group) = 0;
    virtual void draw_rain_occluder_mesh(ModelElement& element, int32_t sub_mesh, X4Mesh& mesh) = 0;
};

// A model context's words of a draw entry. The code is the instance's index
// in the context, or ~g for instance group g of the element's mesh.
struct ModelDrawEntry {
    int32_t code = 0;
    int32_t element = 0;
    // -1 for an element drawn whole beyond its texture-LOD range.
    int32_t sub_mesh = 0;
    int32_t lod = 0;
    // The nearest distance of the entries of the same element, LOD and
    // sub-mesh this frame: they stay together in their bucket.
    float sort_distance = 0;
    float own_distance = 0;

    static ModelDrawEntry from(const DrawEntry& entry);
    DrawEntry to_entry(RenderObjectLink* link) const;
};

// The render context of one model resource: it lists the resource's pushed
// instances, posts their visible sub-meshes into the registry's draw lists
// every frame (instance groups once, through their first qualifying member)
// and draws the posted runs through the element drawing.
class ModelContext : public ObjectContext {
public:
    ModelContext(RenderObjectLink& link, X4ModelData& resource);
    ~ModelContext() override;

    int32_t type() const override { return kModelContext; }
    // Only the camera's position counts.
    void update(const Matrix4x3& camera_pose) override;
    // Evaluates every instance's visibility, also after the first visible one.
    bool is_active() override;
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override;
    // The depth pass of every visible element.
    void draw_all() override;
    // Every shown element into the rain map; false when the resource's header
    // is not loaded or it is no mesh model.
    bool target_pass(float a, float b, float c) override;
    bool check_released() override;

    // Appended; refused when listed already.
    bool add_instance(Model& model);
    // The last instance takes the freed place; false when not listed.
    bool remove_instance(Model& model);
    const DynamicArray<Model*>& instances() const { return instances_; }

private:
    // The resource's mesh data, its header loaded and its data allocated on the
    // way; null when that fails or it is of another kind.
    X4ModelDefault* ready_data();
    // Posts the entries of one element, LOD and sub-mesh (-1: whole elements).
    // True when an instance was out of range or beyond its texture-LOD range.
    bool post_entries(X4Mesh& mesh, int32_t element, int32_t lod, int32_t sub_mesh, const Vector3& camera);

    RenderObjectLink* link_;
    DynamicArray<Model*> instances_;
    X4ModelData* resource_;
};

// Installs the hook through which the render core makes model contexts. The
// game does it at start-up; tests through a scoped installer.
class ModelContextHook;
ModelContextHook& model_context_hook();
void install_model_context_hook();
