/*
 * Keeps one shared flags word, created on the first call.
 */
#include "core/foundation/debug_flags.h"

#include "core/foundation/singleton.h"

uint32_t& debug_flags() {
    static ListedRecord<uint32_t> flags;
    return flags.get();
}
