/*
 * Builds a Bullet soft body from a cooked mesh, maps the cloth parameters onto it and copies its
 * state into the caller's receive buffers. The constructor settles materials, mass and pinned
 * vertices before the body joins the scene's world. The nodes hold the live state, while the rest
 * positions saved at creation are what a reset returns to, so a pose change has to move both.
 */
#include <BulletSoftBody/btSoftBodyHelpers.h>

#include <algorithm>
#include <cstring>

#include "platform/physics/physics_bullet.h"

// Cloth as a Bullet soft body made from the cooked triangles. Tearing,
// pressure, attachments and fluid responses are kept without effect.
namespace platform::phys {

namespace {

// memcpy allows unaligned or interleaved targets. The stride is in bytes: with stride 32, index 2
// starts at byte 64.
template <typename T>
void put(void* begin, uint32_t stride, uint32_t index, const T& value) {
    std::memcpy(static_cast<uint8_t*>(begin) + size_t(index) * stride, &value, sizeof(T));
}

void put_index(void* begin, uint32_t stride, uint32_t index, uint32_t value, bool small) {
    if (small) {
        put(begin, stride, index, uint16_t(value));
    } else {
        put(begin, stride, index, value);
    }
}

}  // namespace

ClothImpl::ClothImpl(SceneImpl& scene, ClothMeshImpl& mesh, const ClothDesc& desc)
    : scene_(scene),
      mesh_(mesh),
      mesh_data_(desc.mesh_data),
      group_(desc.collision_group),
      groups_mask_(desc.groups_mask),
      flags_(desc.flags),
      user_data_(desc.user_data),
      name_(desc.name ? desc.name : "") {
    const btTransform pose = to_bt(desc.global_pose);
    const std::vector<float>& local = mesh.points();
    std::vector<btScalar> points(local.size());
    for (size_t i = 0; i + 2 < local.size(); i += 3) {
        const btVector3 p = pose * btVector3(local[i], local[i + 1], local[i + 2]);
        points[i] = p.x();
        points[i + 1] = p.y();
        points[i + 2] = p.z();
    }
    const std::vector<int>& triangles = mesh.indices();
    // Bullet makes nodes up to the highest index the triangles use, so unused points at the end
    // get none and there can be fewer nodes than mesh points. False keeps the links in their built
    // order instead of shuffling them.
    body_ = btSoftBodyHelpers::CreateFromTriMesh(scene.world().getWorldInfo(), points.data(),
                                                 triangles.data(), int(triangles.size() / 3), false);
    btSoftBody::Material* material = body_->m_materials[0];
    material->m_kLST = desc.stretching_stiffness;
    if (desc.flags & NX_CLF_BENDING) {
        // Appended second, so it is m_materials[1], where the collection code reads the bending
        // stiffness back. The floor keeps the stiffness above zero, as Bullet divides by it;
        // distance 2 links nodes two edges apart.
        btSoftBody::Material* bending = body_->appendMaterial();
        bending->m_kLST = std::max(desc.bending_stiffness, 0.01f);
        body_->generateBendingConstraints(2, bending);
    }
    // Bullet damps the whole velocity, the coefficient only the internal motion: scaled down.
    body_->m_cfg.kDP = (desc.flags & NX_CLF_DAMPING) ? desc.damping_coefficient * 0.01f : 0.0f;
    body_->m_cfg.kDF = desc.friction;
    body_->m_cfg.piterations = int(desc.solver_iterations);
    body_->getCollisionShape()->setMargin(std::clamp(desc.thickness, 0.01f, 0.1f));
    // Density per unit of area.
    float area = 0.0f;
    for (int f = 0; f < body_->m_faces.size(); ++f) {
        const btSoftBody::Face& face = body_->m_faces[f];
        area +=
            0.5f * (face.m_n[1]->m_x - face.m_n[0]->m_x).cross(face.m_n[2]->m_x - face.m_n[0]->m_x).length();
    }
    // A sheet of area 4 with density 0.5 gets mass 2. The floor of 0.001 per node keeps the mass
    // above zero at zero density: 100 nodes get at least 0.1. True shares the mass out by face
    // area and overwrites the node masses, so pinning must come later.
    body_->setTotalMass(std::max(desc.density * area, 0.001f * body_->m_nodes.size()), true);
    // Kept as void*, so it has to be cast to CollisionOwner first and read back as that type; the
    // base's address may differ from this.
    body_->setUserPointer(static_cast<CollisionOwner*>(this));
    if (flags_ & NX_CLF_STATIC) body_->setTotalMass(0.0f);
    pin_attached_vertices();
    keep_particles_as_rest();
    scene.world().addSoftBody(body_);
    mesh_.add_reference();
    write_mesh_data();
}

ClothImpl::~ClothImpl() {
    scene_.world().removeSoftBody(body_);
    delete body_;
    mesh_.drop_reference();
}

Scene& ClothImpl::get_scene() const {
    return scene_;
}

uint32_t ClothImpl::get_number_of_particles() const {
    return uint32_t(body_->m_nodes.size());
}

Bounds3 ClothImpl::get_world_bounds() const {
    btVector3 min, max;
    body_->getAabb(min, max);
    return Bounds3{from_bt(min), from_bt(max)};
}

void ClothImpl::set_group(uint16_t group) {
    PHYS_CALL("cloth_set_group %u %u", user_data_, unsigned(group));
    if (group >= kGroupCount) {
        report(NXE_INVALID_PARAMETER, "Cloth::set_group: group %u out of range", unsigned(group));
        return;
    }
    group_ = group;
}

void ClothImpl::set_global_pose(const Mat34& pose) {
    PHYS_CALL("cloth_set_global_pose %u %g %g %g", user_data_, double(pose.t.x), double(pose.t.y),
              double(pose.t.z));
    // Moves the particles by the change from the current bounds' centre.
    btVector3 min, max;
    body_->getAabb(min, max);
    btTransform to_origin;
    to_origin.setIdentity();
    to_origin.setOrigin(-(min + max) * 0.5f);
    // The bounds' centre goes to the origin first, then the pose applies: with the centre at x = 2
    // and an unrotated pose at x = 5, the particles move by 3. A rotation turns the cloth about
    // that centre.
    const btTransform move = to_bt(pose) * to_origin;
    body_->transform(move);
    for (int i = 0; i < rest_positions_.size(); ++i) rest_positions_[i] = move * rest_positions_[i];
}

void ClothImpl::put_to_sleep() {
    PHYS_CALL("cloth_put_to_sleep %u", user_data_);
    body_->forceActivationState(ISLAND_SLEEPING);
}

void ClothImpl::wake_up() {
    PHYS_CALL("cloth_wake_up %u", user_data_);
    body_->forceActivationState(ACTIVE_TAG);
}

bool ClothImpl::is_sleeping() const {
    return !body_->isActive();
}

void ClothImpl::reset_particles() {
    PHYS_CALL("cloth_reset_particles %u", user_data_);
    const int count = std::min(body_->m_nodes.size(), rest_positions_.size());
    const btScalar margin = body_->getCollisionShape()->getMargin();
    for (int i = 0; i < count; ++i) {
        btSoftBody::Node& node = body_->m_nodes[i];
        node.m_x = rest_positions_[i];
        // m_q is the previous position, from which the solver derives velocity; an old value here
        // would throw the particle off again.
        node.m_q = rest_positions_[i];
        node.m_v = btVector3(0, 0, 0);
        node.m_f = btVector3(0, 0, 0);
        // The collision tree keeps its own box for the node. updateBounds reads the tree's root,
        // so the leaves have to be updated before it.
        if (node.m_leaf) {
            btDbvtVolume volume = btDbvtVolume::FromCR(node.m_x, margin);
            body_->m_ndbvt.update(node.m_leaf, volume);
        }
    }
    body_->updateBounds();
    body_->updateNormals();
    write_mesh_data();
}

void ClothImpl::keep_particles_as_rest() {
    rest_positions_.resize(body_->m_nodes.size());
    for (int i = 0; i < body_->m_nodes.size(); ++i) rest_positions_[i] = body_->m_nodes[i].m_x;
}

void ClothImpl::pin_attached_vertices() {
    const std::vector<uint32_t>& vertex_flags = mesh_.vertex_flags();
    // Unused points may have no node, so the shorter count limits the loop. In Bullet a node with
    // zero mass is fixed in place.
    const int count = std::min(body_->m_nodes.size(), int(vertex_flags.size()));
    for (int i = 0; i < count; ++i) {
        if (vertex_flags[size_t(i)] & NX_CLOTH_VERTEX_ATTACHED) body_->setMass(i, 0.0f);
    }
}

void ClothImpl::cancel_gravity(const btVector3& gravity) {
    if (flags_ & NX_CLF_GRAVITY) return;
    for (int i = 0; i < body_->m_nodes.size(); ++i) {
        btSoftBody::Node& node = body_->m_nodes[i];
        // Gravity is undone by an opposite force, mass times acceleration, with mass 1 / m_im: at
        // m_im 2 and gravity -10 the force is +5. Nodes with m_im 0 are pinned and would divide by
        // zero. Bullet clears m_f once it is integrated, so the force lasts one step.
        if (node.m_im > 0) node.m_f -= gravity / node.m_im;
    }
}

void ClothImpl::write_mesh_data() {
    const MeshData& data = mesh_data_;
    const bool small = (data.flags & NX_MDF_16_BIT_INDICES) != 0;
    const uint32_t nodes = uint32_t(body_->m_nodes.size());
    const uint32_t vertices = std::min(nodes, data.max_vertices);
    uint32_t dirty = 0;
    if (data.vertex_positions_begin || data.vertex_normals_begin) {
        for (uint32_t i = 0; i < vertices; ++i) {
            const btSoftBody::Node& node = body_->m_nodes[int(i)];
            if (data.vertex_positions_begin) {
                put(data.vertex_positions_begin, data.vertex_position_byte_stride, i, from_bt(node.m_x));
            }
            if (data.vertex_normals_begin) {
                put(data.vertex_normals_begin, data.vertex_normal_byte_stride, i, from_bt(node.m_n));
            }
        }
        dirty |= NX_MDF_VERTICES_POS_DIRTY | NX_MDF_VERTICES_NORMAL_DIRTY;
    }
    if (data.num_vertices_ptr) *data.num_vertices_ptr = data.vertex_positions_begin ? vertices : 0;
    // Only whole triangles whose corners were written.
    uint32_t indices = 0;
    if (data.indices_begin) {
        const btSoftBody::Node* first = nodes ? &body_->m_nodes[0] : nullptr;
        // Goes on only while a whole triangle fits: max_indices 8 takes two triangles, 6 indices,
        // since 6 + 3 is over 8.
        for (int f = 0; f < body_->m_faces.size() && indices + 3 <= data.max_indices; ++f) {
            const btSoftBody::Face& face = body_->m_faces[f];
            const uint32_t corners[3] = {uint32_t(face.m_n[0] - first), uint32_t(face.m_n[1] - first),
                                         uint32_t(face.m_n[2] - first)};
            // With 4 nodes and max_vertices 3, triangle 0 1 2 is kept and 1 2 3 is left out, since
            // vertex 3 was not written.
            if (corners[0] >= vertices || corners[1] >= vertices || corners[2] >= vertices) continue;
            for (uint32_t corner : corners)
                put_index(data.indices_begin, data.index_byte_stride, indices++, corner, small);
        }
        dirty |= NX_MDF_INDICES_DIRTY;
    }
    if (data.num_indices_ptr) *data.num_indices_ptr = indices;
    // Nothing tears, so every vertex is its own parent.
    uint32_t parents = 0;
    if (data.parent_indices_begin) {
        parents = std::min(nodes, data.max_parent_indices);
        for (uint32_t i = 0; i < parents; ++i)
            put_index(data.parent_indices_begin, data.parent_index_byte_stride, i, i, small);
        dirty |= NX_MDF_PARENT_INDICES_DIRTY;
    }
    if (data.num_parent_indices_ptr) *data.num_parent_indices_ptr = parents;
    if (data.dirty_buffer_flags_ptr) *data.dirty_buffer_flags_ptr = dirty;
}

}  // namespace platform::phys
