#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class DataStream;
class LightSet;
class Scene;
struct X4Pose;

// A scene's light sets: one default per time of day, and the sets of its
// area waypoints.
class SceneLightSets {
public:
    static constexpr int32_t kTimesOfDay = 4;

    explicit SceneLightSets(Scene& owner) : owner_(owner) {}
    ~SceneLightSets() { clear(); }
    SceneLightSets(const SceneLightSets&) = delete;
    SceneLightSets& operator=(const SceneLightSets&) = delete;

    // Requests "<scene>_default" for every time of day; false (logged) when
    // it cannot be had.
    bool init_default_light_sets();
    // Mode 5 stands for the sky's current time of day.
    static constexpr int32_t kCurrentTimeOfDay = 5;

    // The default set of the mode (a time of day); false when the mode is out
    // of bounds (logged) or the library has no such set.
    bool set_default_light_set(const char* light_set, int32_t mode);
    bool set_area_light_set(X4Pose& waypoint, const char* light_set, int32_t mode);
    // The default light set of the time of day; none out of bounds (logged)
    // or unset.
    LightSet* default_light_set(int32_t time_of_day) const;
    const char* default_name(int32_t time_of_day) const;
    // Forgets the defaults and deletes the area records.
    void clear();
    // Requests every named set again; false when any is not found (every
    // request is still made).
    bool refresh();

    // The four default names as 16-bit-length texts, then the area count
    // (areas are written with the area code: none yet). Bytes moved or the
    // first negative result; a load replaces everything first.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    Scene& owner() const { return owner_; }

private:
    struct AreaRecord {
        X4Pose* waypoint = nullptr;
        LightSet* sets[kTimesOfDay] = {};
    };

    Scene& owner_;
    Name128 default_names_[kTimesOfDay];
    LightSet* defaults_[kTimesOfDay] = {};
    DynamicArray<AreaRecord*> areas_;
};
