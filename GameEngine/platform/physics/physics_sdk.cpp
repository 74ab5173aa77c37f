#include "platform/physics/physics_sdk.h"

namespace platform::phys {

namespace {

int32_t g_next_error = NXCE_NO_ERROR;
bool g_next_fail = false;

}  // namespace

Sdk* create_sdk(uint32_t, const SdkIdentity&, Allocator*, OutputStream*, const SdkDesc&,
                int32_t* error_code) {
    if (error_code) *error_code = g_next_fail ? g_next_error : NXCE_PHYSX_NOT_FOUND;
    g_next_error = NXCE_NO_ERROR;
    g_next_fail = false;
    return nullptr;
}

void release_sdk(Sdk*) {}

void set_next_create_error(int32_t code, bool fail) {
    g_next_error = code;
    g_next_fail = fail;
}

bool init_cooking(Allocator*, OutputStream*) {
    return false;
}
void close_cooking() {}
bool cook_triangle_mesh(const TriangleMeshDesc&, Stream&) {
    return false;
}
bool cook_cloth_mesh(const ClothMeshDesc&, Stream&) {
    return false;
}

ControllerManager* create_controller_manager(Allocator*) {
    return nullptr;
}
void release_controller_manager(ControllerManager*) {}

}  // namespace platform::phys
