#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class IntersectionOBBox;
class Model;
class Scene;

// Squared distances of the level-of-detail choice, -1 when not set, and
// whether any of them applies.
struct LodChoiceRanges {
    float lod1 = -1.0f;
    float lod2 = -1.0f;
    float hide = -1.0f;
    float texture_lod = -1.0f;
    bool has_ranges = false;
};

// The camera's depth of field: near, focus and far distances and a scale,
// kept by the camera update and read by the depth pass.
struct DepthOfFieldParams {
    float near_plane = 0.0f;
    float focus = 1.0f;
    float far_plane = 2.0f;
    float scale = 1.0f;
};

// What the per-frame model update asks of the folders after the model code:
// the scene's current camera, the control style of the active frame listener
// and the game's state word. Without an installed one there is no camera,
// the control style is 0 and the state word is 0.
class ModelFrameServices : public EngineSingleton<ModelFrameServices> {
public:
    // The game's state flag that sorts elements by camera distance and lets
    // the screen sprite take models out of the picture.
    static constexpr uint32_t kStateScreenSprite = 0x40;

    virtual ~ModelFrameServices() = default;
    // The position of the scene's current camera; false without one.
    virtual bool camera_position(const Scene& /*scene*/, Vector3& /*out*/) { return false; }
    // Whether the current camera's view may hold the box.
    virtual bool camera_sees(const Scene& /*scene*/, const IntersectionOBBox& /*box*/) { return true; }
    // Whether the box of a render object of the kind (a model resource's kind)
    // lies within the current sky's view distance of the current camera; true
    // without a camera.
    virtual bool camera_near(const Scene& /*scene*/, int32_t /*object_kind*/,
                             const IntersectionOBBox& /*box*/) {
        return true;
    }
    virtual int32_t control_style() { return 0; }
    virtual uint32_t game_state() { return 0; }
    // False when the current screen sprite lists the model.
    virtual bool is_object_outside_screen(const Model& /*model*/) { return true; }
    // The main character of the scene; null for none.
    virtual Model* main_character(Scene& /*scene*/) { return nullptr; }
    // A free companion teleport point of the scene for the horizontal unit
    // offset from the main character; its pose in `out`. False for none.
    virtual bool free_teleport_point(Scene& /*scene*/, const Vector3& /*direction*/, Matrix4x3& /*out*/) {
        return false;
    }
    // The level-of-detail ranges of the model's resource (those read when its
    // render context was made); false without a resource.
    virtual bool lod_ranges(const Model& model, LodChoiceRanges& out);
    // The game's depth-of-field record; the defaults without a game.
    virtual DepthOfFieldParams depth_of_field() { return DepthOfFieldParams(); }
    // Whether a main dialog of the current scene is at a phrase: it holds the
    // companions where they are.
    virtual bool is_dialog_running() { return false; }
};
