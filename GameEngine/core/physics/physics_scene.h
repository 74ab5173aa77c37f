#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_surface.h"

class CurrentTime;
class PhysicsTrigger;

namespace platform::phys {
class Controller;
class ControllerManager;
struct ControllerDesc;
class Scene;
}  // namespace platform::phys

// A capsule: the segment between two points, widened by the radius.
struct Capsule {
    Vector3 start;
    Vector3 end;
    float radius;
};

// An oriented box: its centre, its three unit axes (rows, as a pose's) and
// its half sizes along them.
struct PhysicsBox {
    Vector3 center;
    Vector3 axes[3];
    Vector3 half_size;
};

// A render scene's physics world: a game object of kind 4 wrapping one SDK
// scene. It turns the frame's simulation pieces into fixed SDK steps, keeps
// the handles of the physics models and triggers living in it and answers
// the scene's ray and overlap queries.
class PhysicsScene : public GameObject {
public:
    // Flags. Registered: on the engine's scene stack. Simulating: from the SDK
    // simulate until its results are fetched; nothing may touch the SDK scene
    // meanwhile. Stepped: the last fetch ran SDK steps.
    static constexpr uint32_t kResyncControllers = 0x1;
    static constexpr uint32_t kRegistered = 0x2;
    static constexpr uint32_t kSimulating = 0x4;
    // Set by nothing; a load clears it with the running flags.
    static constexpr uint32_t kLoadCleared = 0x400;
    static constexpr uint32_t kStepped = 0x100000;

    // The fixed step, a single-precision value used in double arithmetic.
    static constexpr double kStep = static_cast<double>(0.0125f);
    // The accumulator's cap: four steps at most per call.
    static constexpr double kMaxAccumulated = 0.0625;
    // The step a push or pop settles the scene with.
    static constexpr float kSettleTime = 0.25f;
    // Groups 0, 2, 3, 4 and 7: what characters and volumes collide with.
    static constexpr uint32_t kOverlapGroups = 157;
    static constexpr int32_t kGroupCount = 8;
    // Which shape groups collide, and the pair flags of actor groups; both
    // symmetric, only the upper triangles are applied.
    static const uint8_t kGroupCollision[kGroupCount][kGroupCount];
    static const uint8_t kGroupPairFlags[kGroupCount][kGroupCount];

    // owner: the render scene; none for a scene the save loader makes.
    explicit PhysicsScene(const char* name = "physics", ObjectHandle owner = ObjectHandle());
    // Reports what was not released, then drops the surface list and the
    // controller manager.
    ~PhysicsScene() override;

    // For the save loader: named as the record, without owner.
    static PhysicsScene* create_instance(const char* name);
    // Named after the render scene, owned by it.
    static PhysicsScene* create_for_scene(GameObject& render_scene);

    GameObjectType get_type() const override { return kObjectPhysicsScene; }
    // The owner scene's name; "Unlinked physics scene" without a live owner.
    const char* get_name() const override;
    ObjectHandle get_scene_handle() const override { return owner_; }
    bool push() override;
    bool pop() override;
    // Flags, accumulator, owner, model and trigger handles, the surface list.
    // The SDK scene is restored on its own (adopt_restored_scene).
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    // Forwarded to the triggers.
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& time, uint32_t update_flags) override;
    bool update_lightset() override { return true; }
    // Needs empty model and trigger lists; drops the SDK scene.
    bool release() override;

    // Creates the SDK scene (the SDK first when missing), releasing an old one.
    virtual bool create();
    bool created() const { return sdk_scene_ != nullptr; }
    bool setup_collision_groups();

    // Steps the accumulated game time in whole fixed steps; only accumulates
    // while the previous results are not fetched.
    virtual void simulate(const CurrentTime& time);
    virtual void fetch_results();
    // The late pass; the end of a loading runs one.
    void simulate_late(const CurrentTime& time) { simulate_late(time, 0); }

    // Queries against groups 0, 2, 3, 4 and 7.
    virtual bool check_overlap_capsule(const Capsule& capsule);
    // The vertical half size counts half.
    virtual bool check_overlap_box(const PhysicsBox& box);
    // The closest hit's distance, its normal written out; the maximum (normal
    // untouched) when nothing within it is hit. The direction is a unit vector.
    virtual float raycast_closest(const Vector3& origin, const Vector3& direction, Vector3& normal,
                                  float maximum, uint32_t group_mask);
    // The surface a ray straight down from half a unit above the point hits
    // within the distance (static shapes only); none otherwise.
    virtual SceneSurface* find_ground_surface(const Vector3& point, float distance);

    bool create_controller_manager();
    // Completes the descriptor from the controller settings; null when refused.
    platform::phys::Controller* create_controller(platform::phys::ControllerDesc& desc);
    platform::phys::ControllerManager* controller_manager() const { return controller_manager_; }

    // Takes a restored SDK scene when this one has none.
    bool adopt_restored_scene(platform::phys::Scene* scene);
    // The engine drops its SDK: forget everything that lives in it.
    void detach_sdk();
    // After a restore: the controllers resynchronise at the next stepped fetch.
    void mark_restored();

    // --- Physics models (physics_scene_models.cpp) ---
    // The scene's own collision from the ".fh4" of that name; none (silently)
    // when the package database has no such file, none (logged) when it
    // cannot be built.
    PhysicsModel* create_model(const char* name);
    // The same for an owner model, at the owner's scale.
    virtual PhysicsModel* create_model_for(const char* name, GameObject& model);
    // Removes it from the list, pops, releases and deletes it.
    virtual bool release_model(PhysicsModel* model);
    // The game scene this physics scene belongs to; none for a loaded one
    // without owner.
    GameObject* parent_scene() const;
    // Every live physics model marks its bodies into the grid's cells, up to
    // the grid's validation height (every cell looked at goes to touched when
    // given); true when all did.
    bool rasterize_into_grid(const PhysicsGridCells& grid, DynamicArray<uint32_t>& blocked,
                             DynamicArray<uint32_t>* touched);

    // Physics triggers. The index of the first live trigger of that name
    // (case-sensitive), -1 when none.
    int32_t find_trigger(const char* name) const;
    // A new physics trigger for the trigger object, listed here and pushed
    // when this scene is registered; inactive until activated.
    PhysicsTrigger* create_trigger(GameObject& trigger);
    // Unlists, releases and deletes it; false (logged) for one not listed here.
    bool release_trigger(PhysicsTrigger* trigger);
    // The scene's pop: every registered trigger is popped; false at the
    // first dead entry or failing pop.
    bool pop_triggers();

    platform::phys::Scene* sdk_scene() const { return sdk_scene_; }
    double accumulator() const { return accumulator_; }
    const DynamicArray<uint32_t>& models() const { return models_; }
    const DynamicArray<uint32_t>& triggers() const { return triggers_; }
    // The surfaces this scene made SDK materials for.
    SceneSurfaceList& surfaces() { return surfaces_; }

    uint32_t flags = 0;

private:
    // One SDK step of the settling time, fetched at once.
    void settle();
    void release_controller_manager();

    double accumulator_ = 0.0;
    platform::phys::Scene* sdk_scene_ = nullptr;
    // The SDK scene was adopted from a save and has not been pushed since.
    bool restored_unstepped_ = false;
    ObjectHandle owner_;
    DynamicArray<uint32_t> models_;
    DynamicArray<uint32_t> triggers_;
    platform::phys::ControllerManager* controller_manager_ = nullptr;
    SceneSurfaceList surfaces_;
};

// Installs the loading factory of physics scenes (kind 4).
void register_physics_scene_factory();
