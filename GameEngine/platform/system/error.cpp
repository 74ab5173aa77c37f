/*
 * Keeps the last error code per thread, so threads do not overwrite each other's.
 */
#include "platform/system/error.h"

namespace platform {

namespace {
thread_local int g_last_error = 0;
}

int last_error() {
    return g_last_error;
}

bool record_last_error(int code) {
    g_last_error = code;
    return false;
}

}  // namespace platform
