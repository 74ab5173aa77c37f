#include "core/character/npc_randomizer.h"

bool NpcRandomizer::pick_npc_for_pose(const char* /*group*/, const X4Pose& /*pose*/, NpcVariant& /*out*/) {
    return false;
}

bool NpcRandomizer::pick_npc_variant(const char* /*group*/, const char* /*model_name*/, uint8_t /*state*/,
                                     bool /*test_only*/, NpcVariant& /*out*/) {
    return false;
}
