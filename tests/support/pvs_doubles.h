#pragma once

#include <map>
#include <vector>

#include "core/foundation/game_object.h"
#include "core/scene/intersection.h"
#include "core/scene/pvs_system.h"

// Parts of test objects for the visible sets: particles and models only, each
// with its PVS index field, one sphere per part and an animation that moves
// when told. An object never described has no parts.
class PvsPartsDouble : public PvsObjectParts {
public:
    struct Entry {
        int32_t pvs_index = -1;
        std::vector<IntersectionSphere> bounds;
        bool playing = false;
    };

    // The object's entry, made on first use.
    Entry& entry(GameObject& object) { return entries_[&object]; }
    // Sets part p of the object as a sphere, growing its part list.
    void set_part(GameObject& object, int32_t part, Vector3 centre, float radius) {
        Entry& e = entry(object);
        if (static_cast<int32_t>(e.bounds.size()) <= part) e.bounds.resize(static_cast<size_t>(part) + 1);
        e.bounds[static_cast<size_t>(part)].set_center(centre, radius);
    }

    int32_t* pvs_index(GameObject& object) override {
        return accepted(object) ? &entry(object).pvs_index : nullptr;
    }
    int32_t part_count(GameObject& object) override {
        return accepted(object) ? static_cast<int32_t>(entry(object).bounds.size()) : -1;
    }
    const Intersection* part_bound(GameObject& object, int32_t part) override {
        Entry& e = entry(object);
        if (part < 0 || part >= static_cast<int32_t>(e.bounds.size())) return nullptr;
        return &e.bounds[static_cast<size_t>(part)];
    }
    bool is_playing(GameObject& object) override { return entry(object).playing; }

private:
    static bool accepted(const GameObject& object) {
        return object.get_type() == kObjectParticle || object.get_type() == kObjectModel;
    }

    std::map<const GameObject*, Entry> entries_;
};
