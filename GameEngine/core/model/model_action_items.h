#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/model/model_settings.h"

class DataStream;
class Model;
class Scene;

// An interaction spot of a model: a named box placed on the model (on a bone
// when its action names one) with distance and screen-size limits. The array
// hands out zeroed items.
struct ModelActionItem {
    static constexpr uint32_t kEnabled = 0x1;
    // Bit 0 as it was when the items were suspended.
    static constexpr uint32_t kWasEnabled = 0x2;

    Name128 name;
    // The world box as the tests read it: its corners (0 to 3 round the -z
    // face, 4 to 7 the +z face), its centre and its squared bounding radius.
    Vector3 corners[8];
    Vector3 centre;
    float radius_squared;
    // The action's reference point in the world.
    Vector3 position;
    uint32_t flags;
    // By ModelActionRange.
    float ranges[kModelActionRangeCount];
};

// The current camera as the action items see it. The camera looks along the
// negative third axis of its pose.
struct ActionCamera {
    Matrix4x3 pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    // Row-vector projection: x and y scales in [0][0] and [1][1], the clip
    // depth 0..w (near..far) from [2][2] and [3][2].
    Matrix4 projection = {};
    // The reach used when an item's own reach is 0.
    float action_distance = 0;
    // Set in a camera mode with a cursor, with the cursor's point on the
    // 1024x768 virtual screen.
    bool has_cursor = false;
    Vector3 cursor = {0, 0, 0};
};

// What the action items ask of the camera and physics code: the scene's
// current camera, its aim selection and the scene ray. Without an installed
// one there is no camera, so no item is offered.
class ModelActionServices : public EngineSingleton<ModelActionServices> {
public:
    virtual ~ModelActionServices() = default;
    // False without a current camera.
    virtual bool current_camera(Scene& /*scene*/, ActionCamera& /*out*/) { return false; }
    // The hit distance of a ray in the scene's physics, the length when
    // nothing is hit.
    virtual float raycast(const Vector3& /*origin*/, const Vector3& /*direction*/, float length,
                          uint32_t /*mask*/) {
        return length;
    }
    // The camera keeps the nearer of the targets offered.
    virtual void test_aim_target(Scene& /*scene*/, Model& /*model*/, int32_t /*item*/) {}
    // Sizes the camera's collision volume for a reach, and restores it.
    virtual void place_collision_volume(Scene& /*scene*/, float /*reach*/) {}
    virtual void refresh_collision_volume(Scene& /*scene*/) {}
};

// The virtual screen the items are measured on.
constexpr float kVirtualScreenWidth = 1024.0f;
constexpr float kVirtualScreenHeight = 768.0f;

// The point through the camera onto the virtual screen (z = 0); a point
// behind the camera lands 20000 further on both axes, far off screen.
Vector3 project_to_virtual_screen(const ActionCamera& camera, const Vector3& point);
// Whether the sphere at least touches (`touching`) or lies inside the
// camera's near and side planes, with its centre no deeper than the far
// distance.
bool sphere_in_camera_view(const ActionCamera& camera, const Vector3& centre, float radius, bool touching);
// Whether the point lies inside the triangle: barycentric coordinates from
// the dot products, both above 0 and their sum below 1.
bool point_in_triangle(const Vector3& point, const Vector3& a, const Vector3& b, const Vector3& c);

// A model's action items, one per action of its resource, in the resource's
// order.
class ModelActionItems {
public:
    // Collision masks of the occlusion ray.
    static constexpr uint32_t kRayMask = 145;
    static constexpr uint32_t kRayMaskInvisible = 147;
    // How far behind the ray's hit an item may lie and still be seen.
    static constexpr float kOcclusionSlack = 0.5f;

    explicit ModelActionItems(Model& owner) : owner_(owner) {}
    ModelActionItems(const ModelActionItems&) = delete;
    ModelActionItems& operator=(const ModelActionItems&) = delete;

    // Matches the list to the resource's actions (only for a loaded mesh
    // model): a changed count resizes it and gives every item the configured
    // ranges; the names are copied again in any case.
    bool sync();
    // The per-frame evaluation: places the enabled items, registers them with
    // the scene's action zones and offers those that pass to the camera.
    void update();
    // The item's world box and position. False for an index outside the items.
    bool place(int32_t index);
    // Whether the item can be offered; `points` gets its pruned screen outline.
    bool screen_outline(int32_t index, std::vector<Vector3>& points);
    // The outline test, then the view test of a sphere at the item's
    // position (touching with `mode` set, inside without).
    bool is_available(int32_t index, bool mode);
    // Suspend: bit 1 := bit 0, bit 0 := 0. Resume: bit 1 gives bit 0 back.
    void suspend();
    void resume();
    // The count, then each item's flags and five ranges. Bytes, or the first
    // negative result. Load refuses a count the rest of the stream cannot
    // hold, keeps the items up to the new count and zero-fills new ones.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
    // The item's position on the virtual screen; its first two coordinates
    // without a camera. Refused (outputs untouched) for an index outside the
    // items, logged when there are none.
    bool project_to_screen(int32_t index, float& x, float& y);

    int32_t count() const { return items.count(); }
    bool inside(int32_t index) const { return index >= 0 && index < items.count(); }

    DynamicArray<ModelActionItem> items;

private:
    bool camera(ActionCamera& out);

    Model& owner_;
};
