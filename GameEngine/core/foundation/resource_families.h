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

static_assert(LoadingProgress::kNoStage == 17, "the table's stage 17 is no stage");

// Indexed by ResourceFamilyId; constant so that the stages can be template
// arguments of the repositories. Columns: item type; title, object kind,
// header, second, data and source extensions, mask; release and allocation
// stages (17: none); owner; render link; warns on request.
// clang-format off
inline constexpr ResourceFamily kResourceFamilies[kResourceFamilyCount] = {
    {"X4AnimData", {"animation data", "animation", ".ani4", ".events", "", "", ""},
     4, 10, "AnimationDataManager", false, false},
    {"X4MorphAnimationDataInstance", {"leap morpher", "model morph", ".lip", "", "", ".trk", ""},
     17, 17, "MorphDataManager", false, false},
    {"AnimCtrlRulesData", {"anim rules data", "anim rules", ".adb", "", "", ".xls", ""},
     17, 17, "AnimCtrlRulesManager", false, true},
    {"AnimationMapData", {"anim map data", "anim map", ".amap", "", "", ".xls", ""},
     17, 17, "AnimationTrackerMapManager", false, false},
    {"X4ModelData", {"model", "object", ".mh4", "", ".mx4", "", ""},
     2, 8, "ModelDataManager", true, false},
    {"X4SpriteData", {"sprite data", "sprite", ".sprite", "", "", "", ""},
     17, 17, "SpriteDataManager", true, false},
    {"X4ParticleData", {"particle data", "particle", ".effect", "", "", ".xls", ""},
     17, 17, "ParticleDataManager", true, false},
    {"X4SceneDataInstance", {"scene data", "scene", ".ms4", "", "", "", ""},
     17, 17, "SceneDataManager", true, false},
    // Lights have no files: they are built and filled in code.
    {"X4LightData", {"X4Light", "light", "", "", "", "", ""},
     17, 17, "LightDataManager", false, false},
    {"X4SkyDataInstance", {"sky", "sky data", ".sky", "", "", ".txt", ""},
     17, 17, "SkyDataManager", false, false},
    {"X4RainMapData", {"rain data", "rain", ".rain", "", ".raindata", ".xls", ""},
     17, 17, "RainMapDataManager", false, false},
    {"X4PhysicsModelData", {"physic model", "physic object", ".fh4", "", ".fx4", "", ""},
     17, 17, "PhysicsModelDataManager", false, false},
    {"X4GridData", {"pathfind", "grid", ".grid", "", "", "", ""},
     17, 17, "PathGridDataManager", false, false},
    {"WaypointDataInstance", {"waypoints data", "waypoints", ".wp", "", "", ".txt", ""},
     17, 17, "WaypointDataManager", false, false},
    {"X4DialogData", {"dialog data", "dialog", ".dlg", "", "", ".xls", ""},
     17, 17, "DialogDataManager", false, false},
    {"X4QuestData", {"quest data", "quest", ".quest", "", "", ".xls", ""},
     17, 17, "QuestDataManager", false, false},
    {"X4SceneActionData", {"actions data", "actions", ".as", "", "", ".txt", ""},
     17, 17, "SceneActionDataManager", false, false},
    {"X4FontHandler", {"font data", "font", ".font4", "", "", "", ""},
     17, 17, "FontData", false, false},
};
// clang-format on

constexpr const ResourceFamily& resource_family(ResourceFamilyId id) {
    return kResourceFamilies[id];
}

// The family whose item class has that name; null when none has.
const ResourceFamily* find_resource_family(const char* item_type);

// How a record of the family treats a missing header file, given whether the
// caller asked to hear about it.
X4ResourceItem::MissingFile missing_file_policy(const ResourceFamily& family, bool caller_asks);
