#include "core/foundation/file_resources.h"

namespace {
FileResources* g_resources = nullptr;
}

FileResources* FileResources::instance() {
    return g_resources;
}

void FileResources::set_instance(FileResources* resources) {
    g_resources = resources;
}

int32_t FileResources::count(const char* extension, const char* mask) const {
    return 0;
}

uint32_t FileResources::handle_at(const char* extension, int32_t index, const char* mask) const {
    return 0;
}

const char* FileResources::resource_name(uint32_t handle) const {
    return nullptr;
}
