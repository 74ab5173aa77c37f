#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/render/resources/texture_ref.h"

namespace platform {
class Surface;
}

class RainMapData;
class Scene;
class X4RainMapData;
struct RainCellSlot;
struct RenderView;

// The tint of one rain layer: a colour, a group and a strength, then the
// colour rows its load fills.
struct RainMaterial {
    Vector4 color = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t group = 0;
    float strength = 1.0f;
    // Ambient and diffuse rows for the scene's light in force.
    Vector4 rows[2] = {};
};

// What the rain asks of the folders after it. The application installs the
// real one; without one no material loads and the layers keep their blocks.
class RainServices : public EngineSingleton<RainServices> {
public:
    virtual ~RainServices() = default;

    // The named material for the scene into the block; false when it cannot be had.
    virtual bool load_material(Scene& /*scene*/, const char* /*name*/, RainMaterial& /*material*/) {
        return false;
    }
};

// The part of the ripples' picture that shows, in texture units from its
// centre: every texel with alpha, widened by the filter's reach, lies within
// the octagon max(|x|, |y|, (|x| + |y|) / sqrt 2) <= `outer` (past 0.5 the
// whole square) and none within the one of `hole`. The default is the
// whole square.
struct RippleFrame {
    float outer = 0.5f;
    float hole = 0.0f;
};

// The frame of a picture's top level (A8R8G8B8) drawn through `levels` mip
// levels; false, and the default frame, for another format or a picture
// without alpha.
bool ripple_frame_of(const platform::Surface& picture, uint32_t levels, RippleFrame& frame);

// The rain of one scene: drops and ripples drawn on the ground around the
// camera from the scene's rain map. Made unshown; the scene's rain switch
// sets kShown, and the next update pushes it (textures and the map's GPU
// data) and draws it every frame until it is hidden, when the next update
// pops it again. Listed by its rain map entry while pushed.
class RainState : public X4ResourceInstance {
public:
    static constexpr uint32_t kPushed = 0x2;
    static constexpr uint32_t kAllocated = 0x4;
    static constexpr uint32_t kShown = 0x8;
    static constexpr uint32_t kFailed = 0x10;
    static constexpr uint32_t kMaterialsLoading = 0x20;
    // Its materials take the scene's light sets again on the next update.
    static constexpr uint32_t kMaterialsPending = 0x40;

    // The rain's entry goes into draw list 0 under this key.
    static constexpr int32_t kDrawKey = 10000;
    static constexpr int32_t kDrops = 0;
    static constexpr int32_t kRipples = 1;

    // A state on the scene's entry (neither owned).
    static RainState* create(X4RainMapData& entry, Scene& scene);
    RainState(X4RainMapData& entry, Scene& scene);
    // Releases both textures.
    virtual ~RainState();
    RainState(const RainState&) = delete;
    RainState& operator=(const RainState&) = delete;

    // Every frame from the scene's draw entry: pushes shown rain, loads the
    // materials when asked, draws; pops hidden rain. True when drawn.
    virtual bool update();
    // Lists the state with its entry, then the textures and the entry's GPU
    // data; false (logged) when any step failed.
    bool push();
    // Unlists it, releases the textures and the entry's GPU data, and frees
    // the map's grid and cells; false (logged) when it was not listed.
    bool pop();
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool pushed) override { flags = pushed ? flags | kPushed : flags & ~kPushed; }
    const char* instance_name() const override;
    // Loads both materials unless a load is under way.
    void load_materials();
    // Both passes around the current camera; nothing without a map or camera.
    void draw();

    X4RainMapData& entry() const { return *entry_; }

    uint32_t flags = 0;
    // 0 the drops, 1 the ripples.
    TextureRef textures[2];
    int32_t draw_key = kDrawKey;
    RainMaterial drop_material;
    RainMaterial ripple_material;

private:
    // The entry's record with its header loaded (loaded now when needed).
    RainMapData* loaded_map();
    // The requests of the field around the camera's cell.
    void collect_requests(RainMapData& map, const RenderView& view);
    void draw_pass(RainMapData& map, int32_t pass, const RenderView& view);

    // The ripples' frame from their picture, once it is loaded; the cells'
    // rings are made again when it becomes known.
    void update_ripple_frame(RainMapData& map);

    X4RainMapData* entry_;
    Scene* scene_;
    RippleFrame ripple_frame_;
    bool ripple_frame_known_ = false;
    // Both materials hold the scene's light.
    bool materials_loaded_ = false;
};

// The cell slots sized to the field and given to the map's requests: a cell
// already held keeps its slot and mesh, the others take the first slot not in
// use this frame. Empties the request list.
void reconcile_rain_slots(RainMapData& map, int32_t field_x, int32_t field_z);
// The slot's mesh: one quad per height sample of its cell, placed at random
// within its sample's square, sized and phased at random, then shuffled so
// that any first part of the quads is a random subset. False when the cell
// has no samples or the mesh cannot be made.
bool build_rain_mesh(RainMapData& map, RainCellSlot& slot);
// The slot's ripple rings: one ring of RainMapData::kRingVertices a quad of
// its mesh, in the same order, for the first kMaxRings quads; each vertex
// stands on its quad's sample with its normal and second coordinates, its
// first coordinates a corner of the frame's outer or inner octagon (x across,
// y from 0 to 1, as the quads' corners). False without the slot's mesh.
bool build_ripple_mesh(RainCellSlot& slot, const RippleFrame& frame);
// The first floor(quads x intensity) quads of the slot, its mesh built first
// when missing; with `ripples`, their rings instead (made when missing).
// False when nothing was drawn.
bool draw_rain_slot(RainMapData& map, RainCellSlot& slot, float intensity,
                    const RippleFrame* ripples = nullptr);
