#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/physics/physics_model.h"

class CurrentTime;

// A capsule: the segment between two points, widened by the radius.
struct Capsule {
    Vector3 start;
    Vector3 end;
    float radius;
};

// A scene's physics world (a game object of kind 4), stepped once per
// simulation piece. Its record is empty; the world itself comes with the
// physics code.
class PhysicsScene : public GameObject {
public:
    // Pushed with its scene.
    static constexpr uint32_t kPushed = 0x2;

    explicit PhysicsScene(const char* name = "physics", ObjectHandle scene = ObjectHandle())
        : GameObject(name), scene_(scene) {}

    GameObjectType get_type() const override { return kObjectPhysicsScene; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return scene_; }
    bool push() override;
    bool pop() override;
    int32_t save(DataStream& /*stream*/) override { return 0; }
    int32_t load(DataStream& /*stream*/) override { return 0; }
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    // The late pass of the scene objects.
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override;

    // Makes the world ready; false when it cannot be.
    virtual bool create();
    bool created() const { return created_; }

    virtual void simulate(const CurrentTime& time);
    virtual void fetch_results();
    // The late pass; the end of a loading runs one.
    void simulate_late(const CurrentTime& time) { simulate_late(time, 0); }

    // Queries; the physics code answers them. Until then nothing overlaps and
    // nothing is hit.
    virtual bool check_overlap_capsule(const Capsule& /*capsule*/) { return false; }
    // The closest hit distance within the maximum, with the hit point; the
    // maximum when nothing is hit.
    virtual float raycast_closest(const Vector3& /*origin*/, const Vector3& /*direction*/, float maximum,
                                  uint32_t /*filter*/, Vector3& /*hit*/) {
        return maximum;
    }
    // The same with the surface normal at the hit; the normal stays as it was
    // when nothing is hit.
    virtual float raycast_closest(const Vector3& origin, const Vector3& direction, float maximum,
                                  uint32_t filter, Vector3& hit, Vector3& /*normal*/) {
        return raycast_closest(origin, direction, maximum, filter, hit);
    }

    // The name of the surface a ray straight down from the point hits within
    // the distance; none when nothing is hit.
    virtual const char* find_ground_surface(const Vector3& /*point*/, float /*distance*/) { return nullptr; }

    // A physics model for the model from the physics data of the resource's
    // name; none until the physics code makes them.
    virtual PhysicsModel* create_model_for(const char* /*resource*/, GameObject& /*model*/) {
        return nullptr;
    }
    // Removes, pops, releases and deletes it.
    virtual void release_model(PhysicsModel* model) { delete model; }

    uint32_t flags = 0;

private:
    ObjectHandle scene_;
    bool created_ = false;
};

// Installs the loading factory of physics scenes (kind 4).
void register_physics_scene_factory();
