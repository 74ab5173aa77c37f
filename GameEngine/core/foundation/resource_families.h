#pragma once

#include <cstdint>

#include "core/foundation/loading_progress.h"
#include "core/foundation/x4_resource_manager.h"

// The resource families of the engine, one repository each. Their readers
// and allocations come with the subsystems that own them; what they share is
// this table, so that every family builds its records the same way.
enum ResourceFamilyId : int32_t {
    kFamilyAnimData,
    kFamilyMorphAnimation,
    kFamilyAnimRules,
    kFamilyAnimMap,
    kFamilyModel,
    kFamilySprite,
    kFamilyParticle,
    kFamilySceneData,
    kFamilyLight,
    kFamilySky,
    kFamilyRainMap,
    kFamilyPhysicsModel,
    kFamilyGrid,
    kFamilyWaypoints,
    kFamilyDialog,
    kFamilyQuest,
    kFamilySceneAction,
    kFamilyFont,
    kResourceFamilyCount
};

struct ResourceFamily {
    const char* item_type;  // the family's item class
    X4ResourceDescriptor descriptor;
    int32_t release_stage;
    int32_t allocation_stage;
    const char* owner;  // the manager class that owns the repository
    // The record carries a render-object link after its header.
    bool render_link;
    // A missing header file is reported only when the caller asks for it.
    bool warns_on_request;
};

namespace resource_family_detail {
constexpr int32_t kNone = LoadingProgress::kNoStage;
}  // namespace resource_family_detail

// Indexed by ResourceFamilyId; constant so that the stages can be template
// arguments of the repositories.
inline constexpr ResourceFamily kResourceFamilies[kResourceFamilyCount] = {
    {"X4AnimData", {"animation data", "animation", ".ani4", ".events", "", "", ""}, 4, 10,
     "AnimationDataManager", false, false},
    {"X4MorphAnimationDataInstance", {"leap morpher", "model morph", ".lip", "", "", ".trk", ""},
     resource_family_detail::kNone, resource_family_detail::kNone, "MorphDataManager", false, false},
    {"AnimCtrlRulesData", {"anim rules data", "anim rules", ".adb", "", "", ".xls", ""},
     resource_family_detail::kNone, resource_family_detail::kNone, "AnimCtrlRulesManager", false, true},
    {"AnimationMapData", {"anim map data", "anim map", ".amap", "", "", ".xls", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "AnimationTrackerMapManager", false, false},
    {"X4ModelData", {"model", "object", ".mh4", "", ".mx4", "", ""}, 2, 8, "ModelDataManager", true, false},
    {"X4SpriteData", {"sprite data", "sprite", ".sprite", "", "", "", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "SpriteDataManager", true, false},
    {"X4ParticleData", {"particle data", "particle", ".effect", "", "", ".xls", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "ParticleDataManager", true, false},
    {"X4SceneDataInstance", {"scene data", "scene", ".ms4", "", "", "", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "SceneDataManager", true, false},
    // Lights have no files: they are built and filled in code.
    {"X4LightData", {"X4Light", "light", "", "", "", "", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "LightDataManager", false, false},
    {"X4SkyDataInstance", {"sky data", "sky", ".sky", "", "", ".txt", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "SkyDataManager", false, false},
    {"X4RainMapData", {"rain data", "rain", ".rain", "", ".raindata", ".xls", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "RainMapDataManager", false, false},
    {"X4PhysicsModelData", {"physic model", "physic object", ".fh4", "", ".fx4", "", ""},
     resource_family_detail::kNone, resource_family_detail::kNone, "PhysicsModelDataManager", false, false},
    {"X4GridData", {"pathfind", "grid", ".grid", "", "", "", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "PathGridDataManager", false, false},
    {"WaypointDataInstance", {"waypoints data", "waypoints", ".wp", "", "", ".txt", ""},
     resource_family_detail::kNone, resource_family_detail::kNone, "WaypointDataManager", false, false},
    {"X4DialogData", {"dialog data", "dialog", ".dlg", "", "", ".xls", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "DialogDataManager", false, false},
    {"X4QuestData", {"quest data", "quest", ".quest", "", "", ".xls", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "QuestDataManager", false, false},
    {"X4SceneActionData", {"actions data", "actions", ".as", "", "", ".txt", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "SceneActionDataManager", false, false},
    {"X4FontHandler", {"font data", "font", ".font4", "", "", "", ""}, resource_family_detail::kNone,
     resource_family_detail::kNone, "FontData", false, false},
};

constexpr const ResourceFamily& resource_family(ResourceFamilyId id) { return kResourceFamilies[id]; }

// The family whose item class has that name; null when none has.
const ResourceFamily* find_resource_family(const char* item_type);

// How a record of the family treats a missing header file, given whether the
// caller asked to hear about it.
X4ResourceItem::MissingFile missing_file_policy(const ResourceFamily& family, bool caller_asks);
