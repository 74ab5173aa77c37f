#pragma once

#include <cstdint>

#include "core/scene/pose_object_services.h"

struct X4Pose;

// The non-player randomiser: variants of a group by the scene's
// "npcrandomization" variables. The variant choice comes with the character
// code; until then no group has a variant.
namespace NpcRandomizer {

// A variant of the group for the pose; false for none.
bool pick_npc_for_pose(const char* group, const X4Pose& pose, NpcVariant& out);
// A variant of the group that fits the model data and its animation state
// byte; `test_only` leaves the choice untaken. False for none.
bool pick_npc_variant(const char* group, const char* model_name, uint8_t state, bool test_only,
                      NpcVariant& out);

}  // namespace NpcRandomizer
