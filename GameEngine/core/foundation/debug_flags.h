#pragma once

#include <cstdint>

// The engine's debug flags word, one bit per key of the "debug" configuration
// category. The global root owns the word; the foundation keeps it so that
// every subsystem can test a bit without reaching upwards.
enum DebugFlag : uint32_t {
    kDebugResourceLog = 0x01,  // also the developer flag
    kDebugScriptCallLog = 0x02,
    kDebugQuestLog = 0x04,
    kDebugEnableScriptMsg = 0x08,
    kDebugCharacterAnimatorLog = 0x10,
    kDebugInputLog = 0x20,
    kDebugTriggersLog = 0x40,
    kDebugCameraLog = 0x80,
    kDebugActionsLog = 0x100,
    kDebugControllerLog = 0x200,
    kDebugPhysicsLog = 0x400,
    kDebugSoundLog = 0x800,
    kDebugEnableScriptDebugMsg = 0x8000,
    kDebugEnableScriptLogMsg = 0x10000,
    kDebugAnimationEvent = 0x100000,
    // Set by no key: the rain maps' release then lists no users left behind.
    kDebugQuietLostReferences = 0x80000000,
};

// The word itself; all zero until the configuration readers fill it.
uint32_t& debug_flags();

inline bool debug_flag(DebugFlag flag) {
    return (debug_flags() & flag) != 0;
}
