/*
 * Turns the scenes of a live SDK into a collection of records, and lists what a finished
 * collection holds. One Extractor walks the scenes in turn: settings and materials first, then
 * actors with their shapes, then joints, which name actors by their position in the list just
 * built, then cloths. Meshes are cooked at first use and shared between scenes through an index.
 * The first part that can't be saved stops the walk, and the caller gets null rather than a
 * partial collection.
 */
#include "platform/physics/physics_collection.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/physics_bullet.h"
#include "platform/physics/physics_collection_records.h"

// Taking a collection from a live SDK, and what it holds.
namespace platform::phys {

namespace {

constexpr uint32_t kMaxMaterialIndex = 0xffff;

// Copies the descriptor as its concrete type, since a copy through the base would lose the kind's
// own fields. The cast is unchecked: from has to be a Kind. A null from gives a default
// descriptor.
template <class Kind>
std::unique_ptr<JointDesc> kind_desc(const JointDesc* from) {
    return from ? std::make_unique<Kind>(static_cast<const Kind&>(*from)) : std::make_unique<Kind>();
}

}  // namespace

// type picks the concrete descriptor, so it must agree with what from points to. Other kinds give
// null, which the caller has to test.
std::unique_ptr<JointDesc> joint_desc_of(JointType type, const JointDesc* from) {
    switch (type) {
        case NX_JOINT_SPHERICAL:
            return kind_desc<SphericalJointDesc>(from);
        case NX_JOINT_REVOLUTE:
            return kind_desc<RevoluteJointDesc>(from);
        case NX_JOINT_PRISMATIC:
            return kind_desc<PrismaticJointDesc>(from);
        case NX_JOINT_CYLINDRICAL:
            return kind_desc<CylindricalJointDesc>(from);
        case NX_JOINT_FIXED:
            return kind_desc<FixedJointDesc>(from);
        case NX_JOINT_DISTANCE:
            return kind_desc<DistanceJointDesc>(from);
        case NX_JOINT_POINT_IN_PLANE:
            return kind_desc<PointInPlaneJointDesc>(from);
        case NX_JOINT_POINT_ON_LINE:
            return kind_desc<PointOnLineJointDesc>(from);
        case NX_JOINT_PULLEY:
            return kind_desc<PulleyJointDesc>(from);
        default:
            return nullptr;
    }
}

namespace {

// Keeps its mesh maps across scenes, so a mesh used in two scenes is cooked once, while
// actor_index_ starts afresh in each scene. After a failure the collection may hold meshes that no
// scene record uses and must be dropped.
class Extractor {
public:
    explicit Extractor(Collection& collection) : collection_(collection) {}

    bool scene(SceneImpl& scene) {
        SceneRecord record;
        record.user_data = scene.get_user_data();
        record.gravity = scene.get_gravity();
        TimeStepMethod method;
        scene.get_timing(record.max_timestep, record.max_iter, method, nullptr);
        record.method = method;
        record.filter_bool = scene.get_filter_bool();
        record.constant0 = scene.get_filter_constant0();
        record.constant1 = scene.get_filter_constant1();
        FilterOp ops[3];
        scene.get_filter_ops(ops[0], ops[1], ops[2]);
        for (int i = 0; i < 3; ++i) record.ops[i] = ops[i];
        for (uint16_t g1 = 0; g1 < kGroupCount; ++g1) {
            for (uint16_t g2 = 0; g2 < kGroupCount; ++g2) {
                // Bit g2 of entry g1: a set flag for groups 1 and 3 adds 1 << 3 = 8 to entry 1.
                // Pair flags are stored for one order of the groups and only when not zero, so 2,
                // 5 is kept and 5, 2 is skipped.
                if (scene.get_group_collision_flag(g1, g2)) record.group_collision[g1] |= 1u << g2;
                const uint32_t flags = scene.get_actor_group_pair_flags(g1, g2);
                if (g1 <= g2 && flags != 0) record.pair_flags.push_back({g1, g2, flags});
            }
        }
        const uint32_t material_count = scene.get_nb_materials();
        // Indices can have gaps, so the walk goes on until it has found as many materials as the
        // scene reports: with materials at 0, 1 and 7 it makes eight lookups. The counter has 32
        // bits because a 16 bit one would wrap after 65535 and stay within the limit.
        for (uint32_t index = 0; index <= kMaxMaterialIndex && record.materials.size() < material_count;
             ++index) {
            Material* material = scene.get_material_from_index(uint16_t(index));
            if (!material) continue;
            MaterialRecord saved;
            saved.index = uint16_t(index);
            material->save_to_desc(saved.desc);
            // The spring is copied into the record and the pointer cleared, so the record doesn't
            // depend on memory it doesn't own. Pointing at saved.spring would not do, as push_back
            // copies saved elsewhere.
            if (saved.desc.spring) {
                saved.has_spring = true;
                saved.spring = *saved.desc.spring;
                saved.desc.spring = nullptr;
            }
            record.materials.push_back(saved);
        }
        actor_index_.clear();
        Actor** actors = scene.get_actors();
        for (uint32_t i = 0; i < scene.get_nb_actors(); ++i)
            if (!actor(*static_cast<ActorImpl*>(actors[i]), record)) return false;
        // A controller's actor goes as a plain kinematic actor: the owner
        // rebuilds its controller from the stored pose.
        for (ControllerImplBase* controller : scene.controllers())
            if (Actor* carrier = controller->controller().get_actor())
                if (!actor(*static_cast<ActorImpl*>(carrier), record)) return false;
        Joint** joints = scene.get_joints();
        for (uint32_t i = 0; i < scene.get_nb_joints(); ++i)
            if (!joint(*joints[i], record)) return false;
        // The loop variable hides the method of the same name, hence this->.
        for (const auto& cloth : scene.cloths())
            if (!this->cloth(*cloth, record)) return false;
        collection_.scenes.push_back(std::move(record));
        return true;
    }

private:
    bool actor(ActorImpl& actor, SceneRecord& scene) {
        ActorRecord record;
        record.name = actor.get_name();
        record.user_data = actor.get_user_data();
        record.group = actor.get_group();
        record.actor_flags = actor.actor_flags();
        record.pose = actor.get_global_pose();
        record.dynamic = actor.is_dynamic();
        if (record.dynamic) {
            // Tries all 32 bits one at a time; shifting the top bit out makes bit 0 and ends the
            // loop.
            for (uint32_t bit = 1; bit != 0; bit <<= 1)
                if (actor.read_body_flag(BodyFlag(bit))) record.body_flags |= bit;
            record.mass = actor.get_mass();
            record.max_angular_velocity = actor.max_angular_velocity();
            record.linear_velocity = actor.get_linear_velocity();
            record.angular_velocity = actor.get_angular_velocity();
            record.sleeping = actor.is_sleeping();
            if (btRigidBody* body = actor.body()) {
                record.inertia = from_bt(body->getLocalInertia());
                record.linear_damping = body->getLinearDamping();
                record.angular_damping = body->getAngularDamping();
            }
        }
        for (uint32_t i = 0; i < actor.get_nb_shapes(); ++i) {
            ShapeRecord saved;
            if (!shape(*static_cast<ShapeImpl*>(actor.get_shapes()[i]), saved)) return false;
            record.shapes.push_back(std::move(saved));
        }
        actor_index_[&actor] = int32_t(scene.actors.size());
        scene.actors.push_back(std::move(record));
        return true;
    }

    // A broken joint no longer acts and is not kept.
    bool joint(const Joint& joint, SceneRecord& scene) {
        if (joint.is_broken()) return true;
        JointRecord record;
        record.desc = joint_desc_of(joint.get_type(), &joint.desc());
        if (!record.desc) {
            report(NXE_INVALID_OPERATION, "extract_collection_sdk: joint kind %u can't be saved",
                   unsigned(joint.get_type()));
            return false;
        }
        Actor* sides[2] = {nullptr, nullptr};
        joint.get_actors(&sides[0], &sides[1]);
        for (int side = 0; side < 2; ++side) {
            // A side without an actor keeps the record's default index. An actor that isn't in
            // this scene's list fails the extraction, since the joint would have no index to name
            // it by.
            if (!sides[side]) continue;
            auto found = actor_index_.find(sides[side]);
            if (found == actor_index_.end()) return false;
            record.actors[side] = found->second;
        }
        record.name = joint.get_name() ? joint.get_name() : "";
        record.desc->user_data = joint.get_user_data();
        joint.get_breakable(record.desc->max_force, record.desc->max_torque);
        scene.joints.push_back(std::move(record));
        return true;
    }

    // The type decides the unchecked cast of the Bullet shape, from which the sizes are read. A
    // kind outside the switch fails the whole extraction, not just this shape.
    bool shape(const ShapeImpl& shape, ShapeRecord& record) {
        record.type = shape.get_type();
        const btCollisionShape* bt = shape.bt_shape();
        switch (record.type) {
            case NX_SHAPE_BOX:
                // Bullet keeps a box's half extents less the margin, so the margin is added back:
                // 0.46 stored with margin 0.04 gives 0.5.
                record.size = from_bt(static_cast<const btBoxShape*>(bt)->getHalfExtentsWithMargin());
                break;
            case NX_SHAPE_SPHERE:
                record.size.x = static_cast<const btSphereShape*>(bt)->getRadius();
                break;
            case NX_SHAPE_CAPSULE: {
                const auto* capsule = static_cast<const btCapsuleShape*>(bt);
                record.size.x = capsule->getRadius();
                record.size.y = 2.0f * capsule->getHalfHeight();
                break;
            }
            case NX_SHAPE_MESH:
                if (!shape.mesh() || !mesh_index(*shape.mesh(), record.mesh)) return false;
                break;
            default:
                report(NXE_INVALID_OPERATION, "extract_collection_sdk: shape kind %u can't be saved",
                       unsigned(record.type));
                return false;
        }
        record.local_pose = from_bt(shape.local_pose());
        record.flags = shape.get_flags();
        record.group = shape.get_group();
        record.groups_mask = shape.get_groups_mask();
        record.material = shape.get_material();
        record.skin_width = shape.get_skin_width();
        record.user_data = shape.get_user_data();
        record.name = shape.get_name();
        return true;
    }

    // Reads the simulation parameters back from the soft body, so limits applied at creation show:
    // a thickness of 0.005 became a margin of 0.01 and is saved as 0.01.
    bool cloth(ClothImpl& cloth, SceneRecord& scene) {
        ClothRecord record;
        if (!cloth_mesh_index(static_cast<ClothMeshImpl&>(cloth.get_cloth_mesh()), record.mesh)) return false;
        record.user_data = cloth.get_user_data();
        record.name = cloth.get_name();
        record.group = cloth.get_group();
        record.flags = cloth.get_flags();
        record.groups_mask = cloth.filter_mask();
        const btSoftBody& body = *cloth.body();
        record.thickness = body.getCollisionShape()->getMargin();
        record.friction = body.m_cfg.kDF;
        // Undoes the scaling by 0.01 at creation: 0.5 was set as 0.005 and comes back as 0.5.
        // Without the damping flag it is 0.
        record.damping = body.m_cfg.kDP * 100.0f;
        record.stretching = body.m_materials[0]->m_kLST;
        // The second material exists only when the cloth was made with bending; 1.0 is the
        // descriptor's default.
        record.bending = body.m_materials.size() > 1 ? body.m_materials[1]->m_kLST : 1.0f;
        record.iterations = uint32_t(body.m_cfg.piterations);
        // Total mass, not density. Bullet counts pinned nodes as zero, so their share is left out.
        record.mass = body.getTotalMass();
        for (int i = 0; i < body.m_nodes.size(); ++i) {
            record.positions.push_back(from_bt(body.m_nodes[i].m_x));
            record.velocities.push_back(from_bt(body.m_nodes[i].m_v));
        }
        scene.cloths.push_back(std::move(record));
        return true;
    }

    bool mesh_index(TriangleMeshImpl& mesh, uint32_t& index) {
        auto found = triangle_meshes_.find(&mesh);
        if (found != triangle_meshes_.end()) return index = found->second, true;
        const std::vector<float>& points = mesh.points();
        const std::vector<int>& triangles = mesh.indices();
        const std::vector<uint16_t>& materials = mesh.materials();
        TriangleMeshDesc desc;
        desc.num_vertices = uint32_t(points.size() / 3);
        desc.num_triangles = uint32_t(triangles.size() / 3);
        // Three 4 byte values per vertex and per triangle, packed. The descriptor points straight
        // into the mesh's arrays, so they must stay unchanged until cooking is done.
        desc.point_stride_bytes = 12;
        desc.triangle_stride_bytes = 12;
        desc.points = points.data();
        desc.triangles = triangles.data();
        if (!materials.empty()) {
            desc.material_indices = materials.data();
            desc.material_index_stride = 2;
        }
        ByteStream cooked;
        if (!cook_triangle_mesh(desc, cooked)) return false;
        index = uint32_t(collection_.triangle_meshes.size());
        collection_.triangle_meshes.push_back(std::move(cooked.bytes()));
        triangle_meshes_[&mesh] = index;
        return true;
    }

    // Works like mesh_index, but cloth meshes are numbered in a list of their own, so index 0 here
    // and index 0 there are different meshes.
    bool cloth_mesh_index(ClothMeshImpl& mesh, uint32_t& index) {
        auto found = cloth_meshes_.find(&mesh);
        if (found != cloth_meshes_.end()) return index = found->second, true;
        ClothMeshDesc desc;
        desc.num_vertices = uint32_t(mesh.points().size() / 3);
        desc.num_triangles = uint32_t(mesh.indices().size() / 3);
        desc.point_stride_bytes = 12;
        desc.triangle_stride_bytes = 12;
        desc.points = mesh.points().data();
        desc.triangles = mesh.indices().data();
        // The mesh keeps its indices in 32 bits whatever it was cooked from.
        desc.flags = mesh.flags() & ~uint32_t(NX_MF_16_BIT_INDICES);
        if (!mesh.vertex_flags().empty()) {
            desc.vertex_flags = mesh.vertex_flags().data();
            desc.vertex_flag_stride_bytes = 4;
        }
        ByteStream cooked;
        if (!cook_cloth_mesh(desc, cooked)) return false;
        index = uint32_t(collection_.cloth_meshes.size());
        collection_.cloth_meshes.push_back(std::move(cooked.bytes()));
        cloth_meshes_[&mesh] = index;
        return true;
    }

    Collection& collection_;
    std::map<const Actor*, int32_t> actor_index_;
    std::map<const TriangleMeshImpl*, uint32_t> triangle_meshes_;
    std::map<const ClothMeshImpl*, uint32_t> cloth_meshes_;
};

}  // namespace

// The caller owns the result and frees it with release_collection. An SDK without scenes gives an
// empty collection, not null.
Collection* extract_collection_sdk(Sdk& sdk, const char* id) {
    auto collection = std::make_unique<Collection>();
    collection->id = id ? id : "";
    // The meshes are stored cooked; cooking is opened for the while when the
    // owner has it closed.
    const bool opened = !cooking_ready() && init_cooking(sdk.get_allocator(), sdk.get_output_stream());
    Extractor extractor(*collection);
    bool done = true;
    for (uint32_t i = 0; i < sdk.get_nb_scenes() && done; ++i)
        done = extractor.scene(*static_cast<SceneImpl*>(sdk.get_scene(i)));
    if (opened) close_cooking();
    if (!done) {
        report(NXE_INVALID_OPERATION, "extract_collection_sdk: the state of [%s] can't be taken",
               collection->id.c_str());
        return nullptr;
    }
    return collection.release();
}

void release_collection(Collection* collection) {
    delete collection;
}

// Meshes are counted once for the collection, however many scenes use them.
CollectionCounts collection_counts(const Collection& collection) {
    CollectionCounts counts;
    counts.scenes = uint32_t(collection.scenes.size());
    for (const SceneRecord& scene : collection.scenes) {
        counts.actors += uint32_t(scene.actors.size());
        counts.joints += uint32_t(scene.joints.size());
        counts.cloths += uint32_t(scene.cloths.size());
    }
    counts.triangle_meshes = uint32_t(collection.triangle_meshes.size());
    counts.cloth_meshes = uint32_t(collection.cloth_meshes.size());
    return counts;
}

// Goes scene by scene: the scene, its joints, its actors, its cloths; zeros and duplicates stay.
// Scene 1 with joint 2, actors 3 and 4 and cloth 5 gives 1 2 3 4 5. A joint record must have a
// desc, which extraction ensures.
std::vector<uint32_t> collection_user_data(const Collection& collection) {
    std::vector<uint32_t> links;
    for (const SceneRecord& scene : collection.scenes) {
        links.push_back(scene.user_data);
        for (const JointRecord& joint : scene.joints) links.push_back(joint.desc->user_data);
        for (const ActorRecord& actor : scene.actors) links.push_back(actor.user_data);
        for (const ClothRecord& cloth : scene.cloths) links.push_back(cloth.user_data);
    }
    return links;
}

// Same walk and order as collection_user_data, so entry i of both stands for the same object;
// change the two together.
std::vector<CollectionLink> collection_links(const Collection& collection) {
    std::vector<CollectionLink> links;
    for (const SceneRecord& scene : collection.scenes) {
        links.push_back({CollectionLink::kScene, scene.user_data});
        for (const JointRecord& joint : scene.joints)
            links.push_back({CollectionLink::kJoint, joint.desc->user_data});
        for (const ActorRecord& actor : scene.actors)
            links.push_back({CollectionLink::kActor, actor.user_data});
        for (const ClothRecord& cloth : scene.cloths)
            links.push_back({CollectionLink::kCloth, cloth.user_data});
    }
    return links;
}

}  // namespace platform::phys
