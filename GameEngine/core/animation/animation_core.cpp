/*
 * Keeps the animation repositories through start-up, staged release and shutdown, and lets scripts
 * browse clip files by group and by name. The browsing half walks the file resources with
 * for_each_clip and fills two cached lists, where insert_unique keeps the order that the name
 * searches need. The names depend on the groups: the selection is an index into the group list, so
 * a fresh group list has to stand before the names are filtered by it.
 */
#include "core/animation/animation_core.h"

#include <cstring>
#include <string>

#include "core/animation/animation_clip.h"
#include "core/animation/animation_map_data.h"
#include "core/animation/animation_rules.h"
#include "core/animation/head_tracking.h"
#include "core/animation/morph_data_manager.h"
#include "core/foundation/containers.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

// ---- AnimationCore

AnimationCore::AnimationCore()
    : animations_(std::make_unique<AnimationDataManager>()),
      morphs_(std::make_unique<MorphDataManager>()),
      tracker_maps_(std::make_unique<AnimationTrackerMapManager>()),
      rules_(std::make_unique<AnimCtrlRulesManager>()) {}

// The resets are spelled out because the members would otherwise go in reverse order of
// declaration: rules, tracker maps, lip tracks, clips.
AnimationCore::~AnimationCore() {
    animations_.reset();
    morphs_.reset();
    rules_.reset();
    tracker_maps_.reset();
}

// Nothing is rolled back on failure: when the rules fail, this method leaves the tracker maps
// initialised.
bool AnimationCore::initialize() {
    read_tracker_settings();
    if (!tracker_maps_->initialize()) return false;
    if (!rules_->initialize()) return false;
    return true;
}

bool AnimationCore::allocate_animations() {
    return animations_->allocate_all();
}

void AnimationCore::release_unreferenced_animations() {
    animations_->release_unreferenced();
    morphs_->release_unreferenced_tracks();
}

// Empties the managers but keeps the objects, so references handed out by the accessors stay valid
// until the destructor runs.
void AnimationCore::release() {
    animations_->release_all();
    morphs_->release();
    tracker_maps_->release();
    rules_->release();
}

// ---- AnimationDataManagerScript

namespace {

constexpr const char* kClipExtension = ".ani4";

// Inserts the text at its sorted place unless it is there.
void insert_unique(DynamicArray<Name128>& list, const Name128& text) {
    int32_t position = 0;
    // A miss leaves in position the index where the text belongs. Inserting anywhere else would
    // break later searches, which rely on the order.
    if (find_sorted_name(
            list, text.c_str(), [](const Name128& n) { return n.c_str(); }, &position) >= 0)
        return;
    if (!list.insert_at(position, text)) log_error("Can't list animation [%s]: no memory", text.c_str());
}

int32_t find_listed(const DynamicArray<Name128>& list, const char* text) {
    return find_sorted_name(list, text, [](const Name128& n) { return n.c_str(); });
}

// Calls visit with the name of every clip of the folder mask.
template <class Visit>
void for_each_clip(const char* mask, Visit visit) {
    FileResources* resources = FileResources::instance();
    if (!resources) return;
    // The count and the index use the same extension and mask, so i runs over one selection.
    // Entries without a handle or a name are passed over.
    const int32_t count = resources->count(kClipExtension, mask);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t handle = resources->handle_at(kClipExtension, i, mask);
        const char* name = handle ? resources->resource_name(handle) : nullptr;
        if (name) visit(Name128(name));
    }
}

}  // namespace

void AnimationDataManagerScript::rebuild_groups() {
    groups_.free();
    // The name arrives by value because it is cut in place: "walk.fast" becomes "walk.", and the
    // next clip of that group is then dropped as a duplicate.
    for_each_clip(folder_mask(), [this](Name128 name) {
        char* point = std::strchr(name.data(), '.');
        if (point) point[1] = '\0';
        insert_unique(groups_, Name128(name.c_str()));
    });
}

void AnimationDataManagerScript::rebuild_names() {
    if (selected_ >= 0 && groups_.empty()) rebuild_groups();
    names_.free();
    // An index past the end of a rebuilt list counts as no selection, and then every clip of the
    // mask is listed.
    const char* group = selected_ >= 0 && selected_ < groups_.count() ? groups_[selected_].c_str() : nullptr;
    const size_t group_length = group ? std::strlen(group) : 0;
    for_each_clip(folder_mask(), [&](const Name128& name) {
        if (group && std::strncmp(name.c_str(), group, group_length) != 0) return;
        insert_unique(names_, name);
    });
}

int32_t AnimationDataManagerScript::count() {
    // An empty result is not remembered: while no clip matches, each call walks the files again.
    if (names_.empty()) rebuild_names();
    return names_.count();
}

const char* AnimationDataManagerScript::name(int32_t index) {
    if (names_.empty()) rebuild_names();
    if (index < 0 || index >= names_.count()) return "Invalid INDEX";
    return names_[index].c_str();
}

const char* AnimationDataManagerScript::group() const {
    if (selected_ < 0 || selected_ >= groups_.count()) return "";
    return groups_[selected_].c_str();
}

void AnimationDataManagerScript::select_group(const char* name) {
    if (!name || !*name) {
        selected_ = -1;
        return;
    }
    if (groups_.empty()) rebuild_groups();
    const int32_t found = find_listed(groups_, Name128(name).c_str());
    if (found < 0) {
        log_script_error("Can't select animation group %s: NOT found", name);
    } else {
        selected_ = found;
    }
    rebuild_names();
}

void AnimationDataManagerScript::set_shared(bool shared) {
    if (shared == shared_) return;
    shared_ = shared;
    rebuild_groups();
    // Cleared before the names are rebuilt, since the old index would pick an unrelated group from
    // the new list.
    selected_ = -1;
    rebuild_names();
}

int32_t AnimationDataManagerScript::group_count() {
    if (groups_.empty()) rebuild_groups();
    return groups_.count();
}

const char* AnimationDataManagerScript::group_name(int32_t index) {
    if (groups_.empty()) rebuild_groups();
    if (index < 0 || index >= groups_.count()) {
        log_script_error("Invalid animation group index [%i]", index);
        return "INVALID INDEX";
    }
    return groups_[index].c_str();
}

const char* AnimationDataManagerScript::find_group(const char* name) {
    if (groups_.empty()) rebuild_groups();
    Name128 key;
    key.format("%s.", name ? name : "");
    lower_ascii_in_place(key.data());
    // Each turn drops one leading character, so the first hit is the longest: "big_walk." is
    // tried, then "ig_walk.", and so on down to "walk.".
    for (const char* tail = key.c_str(); *tail; ++tail) {
        const int32_t found = find_listed(groups_, tail);
        if (found < 0) continue;
        // The answer points into this copy and not into the list, so a later rebuild of the groups
        // leaves it intact. The next successful search overwrites it.
        found_ = groups_[found];
        return found_.c_str();
    }
    return "";
}

AnimationDataManagerScript& animations_script_object() {
    static ListedRecord<AnimationDataManagerScript> object;
    return object.get();
}
