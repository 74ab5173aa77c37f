#include "core/model/x4_mesh.h"

X4Mesh::~X4Mesh() {
    release(kReleaseAll, false);
}

bool X4Mesh::allocate(const char*, const X4ModelElement*) {
    return false;
}
bool X4Mesh::deallocate() {
    return true;
}
void X4Mesh::release(int32_t, bool) {
    for (X4MeshAnimInstance* instance : anim_instances) delete instance;
    anim_instances.free();
    for (X4MeshInstance* group : instance_groups) delete group;
    instance_groups.free();
}
bool X4Mesh::draw(int32_t) {
    return false;
}
void X4Mesh::age_cache() {}
void X4Mesh::age_cache_at(double) {}
bool X4Mesh::validate_materials() {
    return true;
}
bool X4Mesh::allocate_streams(const char*, const X4ModelElement*) {
    return false;
}
bool X4Mesh::allocate_index_buffer(const char*, const X4ModelElement*) {
    return false;
}
void X4Mesh::remove_anim_instance(X4MeshAnimInstance*) {}
void X4Mesh::request_instance(Model&, int32_t) {}
void X4Mesh::leave_instance(Model&, int32_t) {}
std::unique_ptr<X4MeshCloth> X4Mesh::create_cloth_instance() {
    return nullptr;
}
bool X4Mesh::push_cloth(X4MeshCloth*) {
    return false;
}
void X4Mesh::remove_cloth(X4MeshCloth*) {}
int32_t X4Mesh::max_sub_mesh_vertices() const {
    return 0;
}
