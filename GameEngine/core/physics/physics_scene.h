#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

class CurrentTime;

// A capsule: the segment between two points, widened by the radius.
struct Capsule {
    Vector3 start;
    Vector3 end;
    float radius;
};

// A scene's physics world, stepped once per simulation piece.
class PhysicsScene {
public:
    virtual ~PhysicsScene() = default;

    virtual void simulate(const CurrentTime& time);
    virtual void fetch_results();
    // The late pass of the scene objects; the end of a loading runs one.
    virtual void simulate_late(const CurrentTime& time);

    // Queries; the physics code answers them. Until then nothing overlaps and
    // nothing is hit.
    virtual bool check_overlap_capsule(const Capsule& /*capsule*/) { return false; }
    // The closest hit distance within the maximum, with the hit point; the
    // maximum when nothing is hit.
    virtual float raycast_closest(const Vector3& /*origin*/, const Vector3& /*direction*/, float maximum,
                                  uint32_t /*filter*/, Vector3& /*hit*/) {
        return maximum;
    }
};
