#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
class PathGridData;
class Scene;

// A spot on the main character's trail where a companion left behind may be
// put. The save form is 64 bytes: time, pose, distance, usable and three
// reserved bytes.
struct TeleportPoint {
    static constexpr int32_t kSavedSize = 64;

    // Game-clock time at which the point was added.
    double time = 0.0;
    // Axes and position; the position is the point.
    Matrix4x3 pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    // To the main character at the last update; -1 marks the point for removal.
    float distance = 0.0f;
    uint8_t usable = 1;
    uint8_t reserved[3] = {0, 0, 0};

    // Measures the point against the main character's position: too far
    // marks it -1 (too far and too old, with `now` the game-clock time, too);
    // otherwise turns its x axis towards the character and decides whether
    // it is usable.
    void update(const Vector3& character, double now);
    // The axes of a point facing along the direction: x the direction, y up,
    // z their cross product made unit length; the position row is untouched.
    static void init(const Vector3& direction, Matrix4x3& axes);
    // Whether the two positions lie more than 1 apart (full 3D distance).
    static bool is_far_from(const TeleportPoint& added, const TeleportPoint& point);

    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
};

// A scene's teleport points, nearest to the main character first after each
// update. The limits come from the "companion" settings.
class TeleportPointList {
public:
    // Appends a point at the position snapped to the scene's walkable ground;
    // false (silently) when the ground is not walkable there or a point lies
    // within 1 of the snapped position.
    bool add_point(const Vector3& position, Scene& scene, double time);
    // Adds the main character's position, measures every point, drops the
    // marked ones and sorts the rest by distance. False, the list unchanged,
    // without a shown main character.
    bool update(const CurrentTime& time);
    // The nearest usable point whose standing box is neither seen by the
    // current camera nor blocked by the scene; its pose (not raised) in out.
    bool find_free_point(Matrix4x3& out) const;

    // The count, the points and the two saved limits (the nearest usable
    // range and the closest limit). Bytes moved, or the first negative result.
    int32_t save(DataStream& stream) const;
    // Reads the points, then the two limits into the current settings; limits
    // that are not finite or below 0 are logged and the current ones kept.
    int32_t load(DataStream& stream);
    // Empties the list, then reads a count and the points; a count beyond what
    // the stream still holds is refused (logged) and leaves the list empty.
    int32_t read(DataStream& stream);

    int32_t count() const { return points.count(); }
    void clear() { points.free(); }

    DynamicArray<TeleportPoint> points;
};

// Adds a point to the scene's list (a follow target's aim cell); false when
// the scene has no list or the point is not added.
bool add_companion_teleport_point(Scene& scene, const Vector3& position, double time);

// Moves the position to the centre and floor of the grid cell under it when
// that cell sits in a 7 x 7 block of linked, unblocked cells (three steps
// each way in its row, then three rows each way from each of those seven);
// false, the position untouched, otherwise.
bool snap_to_walkable_block(const PathGridData& grid, Vector3& position);
