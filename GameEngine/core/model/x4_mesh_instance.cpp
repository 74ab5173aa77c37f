#include "core/model/x4_mesh_instance.h"

X4MeshAnimInstance::~X4MeshAnimInstance() = default;
bool X4MeshAnimInstance::allocate(const char*, const X4ModelElement*) {
    return false;
}
bool X4MeshAnimInstance::deallocate() {
    return true;
}
bool X4MeshAnimInstance::update(const Matrix4x3*, int32_t) {
    return true;
}
bool X4MeshAnimInstance::draw(int32_t) {
    return false;
}
bool X4MeshAnimInstance::upload() {
    return true;
}

X4MeshInstance::~X4MeshInstance() = default;
bool X4MeshInstance::push(Model&, int32_t) {
    return false;
}
bool X4MeshInstance::remove(Model&, int32_t) {
    return false;
}
bool X4MeshInstance::allocate() {
    return false;
}
bool X4MeshInstance::deallocate() {
    return true;
}
bool X4MeshInstance::draw(int32_t) {
    return false;
}
bool X4MeshInstance::fits(int32_t) const {
    return true;
}

bool build_merged_mesh(const X4Mesh&, const Matrix4x3*, int32_t, bool, MeshStreamArray&,
                       DynamicArray<uint32_t>&) {
    return false;
}
void skin_mesh_stream(const X4MeshStream&, const Matrix4x3*, int32_t, X4MeshStream&) {}
