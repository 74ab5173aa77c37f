#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/file_path.h"
#include "core/foundation/singleton.h"

// Name lists and name matching for the developer console's completion.
namespace StringHelper {

enum Group : int32_t {
    kModelResources = 0,      // ".mh4" resources, then the scene's NPC randomisation names
    kEffectResources = 1,     // ".effect" resources
    kAnimationResources = 2,  // ".ani4" resources
    kSceneModels = 3,         // model objects of the current scene
    kSceneParticles = 4,      // particle objects of the current scene
};

// What the name lists need of the current scene. The scene lives above the
// foundation, so the game installs an implementation of this; none until then.
class SceneNames : public EngineSingleton<SceneNames> {
public:
    virtual ~SceneNames() = default;
    // The number of objects of a kind (particles 0, models 1) in the current
    // scene; 0 without a scene.
    virtual int32_t object_count(int32_t kind) = 0;
    // The name of an object by kind and index from 0; "NULL" for an empty slot.
    virtual std::string object_name(int32_t kind, int32_t index) = 0;
    // Appends the current scene's non-player randomisation names.
    virtual void append_npc_randomization_names(NameList& list) = 0;
};

// Fills the list with the names of a group; false for an unknown group.
bool list_names(int32_t group, NameList& list);

// The names of the list that contain the text, ordered by where they contain
// it; at most limit of them when limit > 0. A negative limit skips names whose
// match is followed by a separator. True when a name equal to the text was met.
bool find_matching_names(const NameList& list, NameList& out, const char* text, int32_t limit);

}  // namespace StringHelper
