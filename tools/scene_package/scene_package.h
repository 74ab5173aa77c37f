#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PropertySet;
class PvsSystem;
class X4Light;
struct X4Pose;

// One placed model of a stored scene: names of any length, a placement and
// the stored property set (empty writes an empty set).
struct SceneObjectFields {
    std::string name;
    std::string resource;
    float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::string properties;
};

struct SceneSpriteFields {
    std::string name;
    std::string resource;
    float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

// The fields of one ".ms4" file, any of them damaged at will: the magic and
// every count any value (-1 writes the number of entries), the lights and
// poses as their stored records, the visible sets as their stored areas and
// portals (empty writes none of either).
struct SceneFileFields {
    uint32_t magic = 0x9A70DE16;
    std::string name;
    std::vector<SceneObjectFields> objects;
    int64_t object_count = -1;
    std::vector<SceneSpriteFields> sprites;
    int64_t sprite_count = -1;
    std::vector<std::string> lights;
    int64_t light_count = -1;
    std::vector<std::string> poses;
    int64_t pose_count = -1;
    std::string visible_sets;
};

// Writes the file field by field in the stored order.
std::string scene_file_bytes(const SceneFileFields& fields);

// The stored records of the parts, by the engine's own writers.
std::string light_record_bytes(const X4Light& light);
std::string pose_record_bytes(const X4Pose& pose);
std::string visible_set_bytes(const PvsSystem& pvs);
std::string property_set_bytes(const PropertySet& properties);

// A furnished room of two areas joined by a portal whose door is the second
// crate: crates "crate01" and "crate02" of the model `crate_model`, a point
// light "lamp01", a directional light "shadow_sun", a trigger "door_trigger",
// a model waypoint "guard_spot" and two points "walk_a", "walk_b".
SceneFileFields furnished_room(const std::string& scene_name, const std::string& crate_model);
// The furnished room with a sprite screen "screen01" of the sprite record
// `screen_record`, placed at the origin.
SceneFileFields screened_room(const std::string& scene_name, const std::string& crate_model,
                              const std::string& screen_record);
