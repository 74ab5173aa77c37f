#include "core/scene/light_set_library.h"

bool LightSetLibrary::initialize() {
    return true;
}

void LightSetLibrary::release() {}

LightSet* LightSetLibrary::request(const char* /*name*/) {
    return nullptr;
}
