#pragma once

#include <cstdint>

#include "core/foundation/file_path.h"
#include "core/foundation/fixed_text.h"

struct X4Pose;

// One variant of a non-player group: the model (resource) it applies to, its
// body and face animation texts, its texture variant and, for the pose pick,
// its frequency and weight.
struct NpcVariantRecord {
    Name128 model_name;
    Name128 body;
    Name128 face;
    float texture = 0.0f;
    float frequency = 0.0f;
    float weight = 0.0f;
};

// The non-player variants of the globals "npcrandomization.<scene>.<group>.<time>",
// with <time> from the current scene's time of day ("day" and an empty scene
// name without a scene). A returned record stays valid until the next pick.
namespace NpcRandomizer {

// A variant for an existing model of that resource name showing that texture
// variant (a variant with a negative texture fits any); with `first_only` the
// first fitting one, else one of them at random. Null when none fits.
const NpcVariantRecord* pick_npc_variant(const char* group, const char* model_name, int32_t texture,
                                         bool first_only);
// A variant for a new model at the pose, drawn by frequency and favouring
// variants no randomised model of the scene shows near it. Null for none.
const NpcVariantRecord* pick_npc_for_pose(const char* group, const X4Pose& pose);
// The last pick's result list (the pose pick's weights times frequency);
// the index must lie below the count.
int32_t variant_count();
const NpcVariantRecord& variant(int32_t index);
// Appends "/" and the name of every group of the current scene.
void list_npc_groups(NameList& list);

}  // namespace NpcRandomizer
