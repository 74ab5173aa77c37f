#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"

class AnimationDataManager;
class MorphDataManager;
class AnimationTrackerMapManager;
class AnimCtrlRulesManager;

// Owns the four animation repositories for the whole run: clips, lip tracks,
// tracker maps and control rules. Every animation user reaches them here.
class AnimationCore : public EngineSingleton<AnimationCore> {
public:
    AnimationCore();
    // Destroys the clips, then the lip tracks, the rules and the tracker maps.
    virtual ~AnimationCore();
    AnimationCore(const AnimationCore&) = delete;
    AnimationCore& operator=(const AnimationCore&) = delete;

    // Reads the [tracker] settings, then initialises the tracker maps and the
    // rules, stopping at the first failure. Clips and lip tracks load when first needed.
    bool initialize();
    // Loads and allocates every referenced clip (loading stage 10).
    virtual bool allocate_animations();
    // Frees the allocated clips nobody references (loading stage 4) and the
    // loaded lip tracks no morph is pushed on.
    void release_unreferenced_animations();
    // Frees every clip and releases the lip-track, tracker-map and rules managers.
    void release();

    AnimationDataManager& animations() const { return *animations_; }
    MorphDataManager& morphs() const { return *morphs_; }
    AnimationTrackerMapManager& tracker_maps() const { return *tracker_maps_; }
    AnimCtrlRulesManager& rules() const { return *rules_; }

private:
    std::unique_ptr<AnimationDataManager> animations_;
    std::unique_ptr<MorphDataManager> morphs_;
    std::unique_ptr<AnimationTrackerMapManager> tracker_maps_;
    std::unique_ptr<AnimCtrlRulesManager> rules_;
};

// What the script class "Animations" browses: the clips of the package
// database's folder mask "shared" (or "levels"), by group and by name. A
// group is a clip name up to and including its first full stop (the whole
// name without one). Both lists are sorted byte-wise, hold each name once,
// and are rebuilt when a query finds them empty.
class AnimationDataManagerScript {
public:
    const char* folder_mask() const { return shared_ ? "shared" : "levels"; }

    int32_t count();
    // "Invalid INDEX" out of range.
    const char* name(int32_t index);
    // The selected group, "" when none is.
    const char* group() const;
    // An empty name deselects without rebuilding the names; an unknown one
    // keeps the selection (logged). Otherwise the names are rebuilt.
    void select_group(const char* name);
    bool shared() const { return shared_; }
    // A change rebuilds the groups, deselects and rebuilds the names.
    void set_shared(bool shared);
    int32_t group_count();
    // "INVALID INDEX" (logged) out of range.
    const char* group_name(int32_t index);
    // The group that is the longest tail of the lower-cased name with a full
    // stop added ("Big_Walk" finds "walk."); "" when none is.
    const char* find_group(const char* name);

    void rebuild_groups();
    void rebuild_names();

    const DynamicArray<Name128>& groups() const { return groups_; }
    const DynamicArray<Name128>& names() const { return names_; }
    int32_t selected_group() const { return selected_; }

private:
    int32_t selected_ = -1;
    DynamicArray<Name128> groups_;
    DynamicArray<Name128> names_;
    bool shared_ = true;
    Name128 found_;  // the text find_group answers
};

// The script object behind the global "animations"; registering the class
// makes it afresh.
AnimationDataManagerScript& animations_script_object();
// Adds the class "Animations" and the global "animations" to the script API.
void add_animations_script_registration();
