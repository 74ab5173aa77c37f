#include "core/foundation/debug_flags.h"

uint32_t& debug_flags() {
    static uint32_t flags = 0;
    return flags;
}
