#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/scene/intersection.h"

class DataStream;
class GameObject;
class PvsSystem;

// What the sets need of particles (one part per layer) and models (one part
// per element). The model code installs it; without it no object registers.
class PvsObjectParts : public EngineSingleton<PvsObjectParts> {
public:
    virtual ~PvsObjectParts() = default;

    // The object's PVS index field; null for a kind the sets do not hold.
    virtual int32_t* pvs_index(GameObject& object) = 0;
    // The number of parts; negative for a kind the sets do not hold.
    virtual int32_t part_count(GameObject& object) = 0;
    // The part's bound now; null when it has none.
    virtual const Intersection* part_bound(GameObject& object, int32_t part) = 0;
    // True while a model's animation is moving.
    virtual bool is_playing(GameObject& object) = 0;
};

// What the camera's walk through the areas leaves for the objects' verdicts.
struct PvsWalk {
    // Set when the camera lies in no area or the system has no areas.
    bool outside_areas = false;
    // One byte per area: nonzero when the walk sees the area.
    std::vector<uint8_t> visible_areas;
    // The areas that contain the camera.
    std::vector<int32_t> camera_areas;
};

// An entry of an area's excluded or hiding list, or a portal's door: an
// object index (-1 while no such object is registered) and the object's name.
struct PvsObjectEntry {
    static constexpr int32_t kStoredSize = 132;

    int32_t index = -1;
    Name128 name;
};

// A named part of the level: a set of oriented boxes.
class PvsArea {
public:
    explicit PvsArea(PvsSystem* owner) : system(owner) {}

    // True when any of the area's volumes meets the volume.
    bool contains(const Intersection& volume) const;
    // True when the excluded list holds an entry with the record index.
    bool excludes(int32_t index) const;

    PvsSystem* system;
    Name128 name;
    std::vector<IntersectionOBBox> volumes;
    // Followed by the camera's walk.
    std::vector<int32_t> linked_areas;
    // Never placed in this area by volume tests.
    std::vector<PvsObjectEntry> excluded_objects;
    // Hidden while the camera is inside this area.
    std::vector<PvsObjectEntry> hiding_objects;
};

// The value and list pairs, values and lists are read by the camera's walk only.
struct PvsPortalPair {
    int32_t value = 0;
    std::vector<int32_t> values;
};

// A passage between areas, optionally closed by a door model.
class PvsPortal {
public:
    explicit PvsPortal(PvsSystem* owner) : system(owner) {}

    PvsSystem* system;
    Name128 name;
    IntersectionOBBox box;
    PvsObjectEntry door;
    PvsPortalPair pairs[2];
    uint32_t values[3] = {0, 0, 0};
    std::vector<int32_t> first_list;
    std::vector<int32_t> second_list;
};

// One part of a registered object: the areas it lies in and its verdict.
struct PvsPart {
    std::vector<int32_t> areas;
    uint8_t visible = 0;
};

// The record of one registered particle or model.
class PvsObject {
public:
    // Sets every part's visible byte from the walk; true when any part is visible.
    bool update_visibility(const PvsWalk& walk);

    // The low 24 bits of the object's handle; never 0 for a record.
    uint32_t handle = 0;
    std::vector<PvsPart> parts;
    // Areas whose hiding list names the object.
    std::vector<int32_t> hiding_areas;
    std::vector<int32_t> showing_areas;
};

// A scene's potentially visible sets: its areas, the portals between them and
// one record per registered object. A record's index is its slot, which stays
// empty once the object leaves and is never reused.
class PvsSystem {
public:
    static constexpr int32_t kMaxNameLength = 127;

    PvsSystem() = default;
    PvsSystem(const PvsSystem&) = delete;
    PvsSystem& operator=(const PvsSystem&) = delete;

    bool register_object(GameObject& object);
    // Always false: the caller does not use the answer.
    bool unregister_object(GameObject& object);
    // Places the record's parts again; with the camera test also updates its
    // visibility against the camera's walk and answers it (false without a walk).
    bool refresh_object(int32_t index, bool camera_test);
    // Open when there is no door, the door names no registered model, or the
    // door model's animation is moving.
    bool is_portal_open(int32_t portal) const;

    // Areas and portals of the source as new records; the records stay.
    bool copy_from(const PvsSystem& source);
    // Areas and portals; bytes moved or a negative error (nothing changed).
    int32_t read_areas(DataStream& stream);
    int32_t write_areas(DataStream& stream) const;
    // Object records, after the areas; bytes moved or a negative error
    // (nothing changed).
    int32_t read_objects(DataStream& stream);
    int32_t write_objects(DataStream& stream) const;
    // Frees every area, portal and record.
    void destroy();

    // The record in the slot; null for an empty slot or an index outside.
    PvsObject* object_record(int32_t index) const;

    std::vector<std::unique_ptr<PvsArea>> areas;
    std::vector<std::unique_ptr<PvsPortal>> portals;
    std::vector<std::unique_ptr<PvsObject>> objects;
    // The current camera's walk; none while there is no camera.
    const PvsWalk* camera_walk = nullptr;
    // Set once the scene took its areas from its data.
    bool initialized = false;

private:
    // Places the record's parts in the area; true when any part lies in it.
    bool place(PvsObject& record, int32_t area);
};
