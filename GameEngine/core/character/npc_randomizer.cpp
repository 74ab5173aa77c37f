/*
 * Chooses appearance variants for non-player characters from script tables. Both picks first
 * locate parallel field tables, in which entries of equal index form one variant, then copy
 * candidates into one shared list and return a pointer into it. One pick filters by model and
 * texture; the other weighs every variant by frequency and by how near a lookalike stands, then
 * draws. Because the list is shared and refilled, picks must not overlap and a result must be used
 * before the next one.
 */
#include "core/character/npc_randomizer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/character/character_services.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/scene/scene_sky.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"

namespace {

constexpr const char* kTimeNames[] = {"morning", "day", "evening", "nighttime"};
// The weight of a variant no randomised model shows nearer than 50 units.
constexpr float kUnusedWeight = 2500.0f;

// The last pick's variants.
std::vector<NpcVariantRecord> g_variants;
// The running weights of a pick, kept so that the picks of a scene's life
// allocate nothing.
std::vector<float> g_cumulative;

// The path serves only the log text; the caller does the lookup itself.
ScriptVariable* globals_root(const char* path) {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    if (!root) log_error("\n\nCan't find script variable [%s.%s]", "globals", path);
    return root;
}

// The field tables of a group's node at its time of day, and the number of
// variants every one of them holds.
struct VariantTables {
    // Bounds the field_count passed to find_tables; the pose pick uses all four places.
    static constexpr int32_t kMaxFields = 4;
    const ScriptVariable* fields[kMaxFields] = {};
    int32_t count = 0;
};

// Empties the result list and finds the tables; false (logged as the case
// asks) when there are none.
bool find_tables(const char* group, const char* const* names, int32_t field_count, VariantTables& out) {
    // Cleared before any early return, so a failed pick leaves an empty list and not the previous
    // result.
    g_variants.clear();
    const Scene* scene = character_scene();
    const int32_t time = scene ? scene->sky().time_of_day : SceneSky::kDay;
    Text512 path;
    // A time outside 0 to 3 falls back to day. Scene "harbour", group "guards" and time 0 give
    // "npcrandomization.harbour.guards.morning".
    path.format("npcrandomization.%s.%s.%s", scene ? scene->get_name() : "", group ? group : "",
                time >= 0 && time < 4 ? kTimeNames[time] : kTimeNames[SceneSky::kDay]);
    ScriptVariable* root = globals_root(path.c_str());
    // A path that does not exist is an ordinary "no variants" and is not logged, unlike a node of
    // the wrong type or a missing field below.
    if (!root || !root->test(path.c_str())) return false;
    ScriptVariable* node = root->find(path.c_str());
    if (!node) return false;
    if (node->type() != kVariableTable)
        return log_error("Expected NPC randomization array at [%s] for group [%s]", path.c_str(), group);
    // The node's first child, whichever field it is, gives the starting count, and the loop can
    // only lower it: 5 entries there and 4 in a requested table leave 4 variants.
    out.count = node->child_count() > 0 ? node->child(0).child_count() : 0;
    if (out.count == 0) return false;
    for (int32_t f = 0; f < field_count; ++f) {
        const ScriptVariable* table = nullptr;
        for (int32_t c = 0; c < node->child_count() && !table; ++c)
            if (std::strcmp(node->child(c).name(), names[f]) == 0) table = &node->child(c);
        if (!table)
            return log_error("Expected NPC randomization field [%s] at [%s] for group [%s]", names[f],
                             path.c_str(), group);
        out.fields[f] = table;
        // A table shorter than the first one bounds the variants: only entries every table has count.
        out.count = std::min(out.count, table->child_count());
    }
    return out.count > 0;
}

// The list must not be empty: a remainder by size 0 is undefined.
const NpcVariantRecord* random_variant() {
    return &g_variants[static_cast<size_t>(random_int15()) % g_variants.size()];
}

// Left squared to match kUnusedWeight, which is 50 * 50.
float distance_sq(const Vector3& a, const Vector3& b) {
    const Vector3 d = vec3_sub(a, b);
    return vec3_dot(d, d);
}

}  // namespace

namespace NpcRandomizer {

const NpcVariantRecord* pick_npc_variant(const char* group, const char* model_name, int32_t texture,
                                         bool first_only) {
    static constexpr const char* kFields[] = {"anim", "texture", "face-anim"};
    VariantTables tables;
    if (!find_tables(group, kFields, 3, tables)) return nullptr;
    const char* wanted = model_name ? model_name : "";
    for (int32_t i = 0; i < tables.count; ++i) {
        // Entries of the "anim" table are named after the model they apply to, and their text is
        // the body animation.
        const ScriptVariable& anim = tables.fields[0]->child(i);
        if (std::strcmp(anim.name(), wanted) != 0) continue;
        const float variant_texture = tables.fields[1]->child(i).get_float();
        // For a model showing texture 2, variants with 2 or -1 pass and one with 3 is skipped.
        if (variant_texture >= 0.0f && variant_texture != static_cast<float>(texture)) continue;
        NpcVariantRecord record;
        record.body.assign(anim.get_string());
        record.face.assign(tables.fields[2]->child(i).get_string());
        // A variant that fits any texture is reported as 0, so callers of this pick do not see the
        // negative marker.
        record.texture = std::max(variant_texture, 0.0f);
        g_variants.push_back(record);
        // Stops at the first match, so the list then holds just this record.
        if (first_only) return &g_variants.back();
    }
    return g_variants.empty() ? nullptr : random_variant();
}

// Takes every entry as a candidate, lowers the weight of those already visible near the pose, then
// draws one in proportion to weight times frequency.
const NpcVariantRecord* pick_npc_for_pose(const char* group, const X4Pose& pose) {
    static constexpr const char* kFields[] = {"anim", "texture", "face-anim", "frequency"};
    VariantTables tables;
    if (!find_tables(group, kFields, 4, tables)) return nullptr;
    for (int32_t i = 0; i < tables.count; ++i) {
        const ScriptVariable& anim = tables.fields[0]->child(i);
        NpcVariantRecord record;
        record.model_name.assign(anim.name());
        record.body.assign(anim.get_string());
        record.texture = tables.fields[1]->child(i).get_float();
        record.face.assign(tables.fields[2]->child(i).get_string());
        // The floor of 1 keeps a variant with frequency 0 or less in the draw.
        record.frequency = std::max(tables.fields[3]->child(i).get_float(), 1.0f);
        record.weight = kUnusedWeight;
        g_variants.push_back(record);
    }

    // A variant shown by a randomised model near the pose weighs less.
    if (Scene* scene = character_scene()) {
        for (ObjectHandle handle : scene->models) {
            // A handle may no longer lead to an object, and the scene list also holds other types,
            // so both are checked before the cast.
            GameObject* object = object_from_handle(handle);
            if (!object || object->get_type() != kObjectModel) continue;
            const Model& model = *static_cast<const Model*>(object);
            if (!(model.flags & Model::kRandomizedNpc)) continue;
            const float d2 = distance_sq(pose.pose.position, model.world_matrix.position);
            // The minimum keeps the nearest lookalike: models at 10 and 30 units give 100 and 900,
            // so the weight becomes 100. Beyond 50 units the starting 2500 stands.
            for (NpcVariantRecord& record : g_variants)
                if (record.texture == static_cast<float>(model.texture()) &&
                    std::strcmp(record.model_name.c_str(), model.resource_name()) == 0)
                    record.weight = std::min(record.weight, d2);
        }
    }

    std::vector<float>& cumulative = g_cumulative;
    cumulative.clear();
    float total = 0.0f;
    // Each variant takes a stretch of the running total as wide as its weight. Weight 100 with
    // frequency 2 and weight 2500 with frequency 1 give totals 200 and 2700; x = 150 picks the
    // first, x = 1000 the second. If all weights are 0, x is 0 and the first variant is returned.
    for (NpcVariantRecord& record : g_variants) {
        record.weight *= record.frequency;
        total += record.weight;
        cumulative.push_back(total);
    }
    const float x = static_cast<float>(random_unit()) * total;
    for (size_t i = 0; i < g_variants.size(); ++i)
        if (cumulative[i] >= x) return &g_variants[i];
    // Only invalid numbers get here.
    return random_variant();
}

int32_t variant_count() {
    return static_cast<int32_t>(g_variants.size());
}

const NpcVariantRecord& variant(int32_t index) {
    return g_variants[static_cast<size_t>(index)];
}

// Does not touch the pick list, so an earlier pick's record stays usable. A missing node or one of
// another type leaves the caller's list unchanged.
void list_npc_groups(NameList& list) {
    const Scene* scene = character_scene();
    Text512 path;
    path.format("npcrandomization.%s", scene ? scene->get_name() : "");
    ScriptVariable* root = globals_root(path.c_str());
    if (!root || !root->test(path.c_str())) return;
    ScriptVariable* node = root->find(path.c_str());
    if (!node || node->type() != kVariableArray) return;
    for (int32_t i = 0; i < node->child_count(); ++i) {
        // A group node named "guards" is listed as "/guards".
        Name128 name;
        name.format("/%s", node->child(i).name());
        list.append(name);
    }
}

}  // namespace NpcRandomizer
