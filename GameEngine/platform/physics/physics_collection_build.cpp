/*
 * Remakes the scenes and meshes of a collection's records in a live SDK. Builder works from the
 * bottom up: cooked meshes first, then per scene its settings, materials, actors, joints and
 * cloths, because later records name earlier objects by index. A step that fails returns false up
 * the chain at once, and the caller then has undo release what exists. Both entry points share
 * this path: instantiate_collection keeps the objects and notifies, while check_collection
 * releases them even after a success.
 */
#include <memory>
#include <vector>

#include "platform/physics/physics_bullet.h"
#include "platform/physics/physics_collection.h"
#include "platform/physics/physics_collection_records.h"

// Making the collection's objects in an SDK again.
namespace platform::phys {

namespace {

// What was made for one scene record. The pointers own nothing; the objects belong to the SDK's
// scene. actors keeps the record's order, since joints look their actors up in it by position.
struct MadeScene {
    SceneImpl* scene = nullptr;
    std::vector<Joint*> joints;
    std::vector<Actor*> actors;
    std::vector<Cloth*> cloths;
};

// For one use: build first, then undo after a failure or notify after a success. It holds
// references to the collection and the SDK, so both must outlive it.
class Builder {
public:
    Builder(const Collection& collection, SdkImpl& sdk) : collection_(collection), sdk_(sdk) {}

    bool build() {
        for (const auto& bytes : collection_.triangle_meshes) {
            TriangleMesh* mesh = sdk_.create_triangle_mesh(ByteStream(bytes));
            // Giving up here rather than skipping the mesh keeps positions in triangle_meshes_
            // equal to those in the collection, which shape records use as indices.
            if (!mesh) return false;
            triangle_meshes_.push_back(mesh);
        }
        for (const auto& bytes : collection_.cloth_meshes) {
            ClothMesh* mesh = sdk_.create_cloth_mesh(ByteStream(bytes));
            if (!mesh) return false;
            cloth_meshes_.push_back(mesh);
        }
        // Scenes come last because their shapes and cloths point at the meshes made above.
        for (const SceneRecord& record : collection_.scenes)
            if (!scene(record)) return false;
        return true;
    }

    // Everything made so far goes again.
    void undo() {
        // Releasing the scene also disposes of its joints, actors and cloths, so the lists in
        // MadeScene aren't walked. Scenes go before the meshes, which their shapes and cloths were
        // made from.
        for (MadeScene& made : scenes_) sdk_.release_scene(*made.scene);
        scenes_.clear();
        for (TriangleMesh* mesh : triangle_meshes_) sdk_.release_triangle_mesh(*mesh);
        for (ClothMesh* mesh : cloth_meshes_) sdk_.release_cloth_mesh(*mesh);
        triangle_meshes_.clear();
        cloth_meshes_.clear();
    }

    void notify(CollectionNotify& notify) {
        // Each pointer is read once, just before its call, and not touched after it, which is why
        // the receiver may release the object it is told about. Releasing the scene inside
        // on_scene would leave the lists walked next pointing at objects that are gone.
        for (size_t i = 0; i < scenes_.size(); ++i) {
            MadeScene& made = scenes_[i];
            notify.on_scene(uint32_t(i), *made.scene);
            for (Joint* joint : made.joints) notify.on_joint(*joint);
            for (Actor* actor : made.actors) notify.on_actor(*actor);
            for (Cloth* cloth : made.cloths) notify.on_cloth(*cloth);
        }
    }

private:
    bool scene(const SceneRecord& record) {
        SceneDesc desc;
        desc.gravity = record.gravity;
        desc.max_timestep = record.max_timestep;
        desc.max_iter = record.max_iter;
        desc.time_step_method = TimeStepMethod(record.method);
        desc.user_data = record.user_data;
        auto* scene = static_cast<SceneImpl*>(sdk_.create_scene(desc));
        if (!scene) return false;
        // Listed straight after creation, so that undo finds the scene when any later step fails.
        scenes_.push_back(MadeScene{scene, {}, {}, {}});
        // This reference stays good because nothing is added to scenes_ again before the function
        // returns.
        MadeScene& made = scenes_.back();
        scene->set_filter_bool(record.filter_bool);
        scene->set_filter_constant0(record.constant0);
        scene->set_filter_constant1(record.constant1);
        scene->set_filter_ops(FilterOp(record.ops[0]), FilterOp(record.ops[1]), FilterOp(record.ops[2]));
        // Only the half of the table with g2 >= g1 is read: the pair 2 and 5 comes from bit 5 of
        // row 2, and bit 2 of row 5 is ignored.
        for (uint16_t g1 = 0; g1 < kGroupCount; ++g1)
            for (uint16_t g2 = g1; g2 < kGroupCount; ++g2)
                scene->set_group_collision_flag(g1, g2, (record.group_collision[g1] >> g2) & 1u);
        for (const PairFlagRecord& pair : record.pair_flags)
            scene->set_actor_group_pair_flags(pair.group1, pair.group2, pair.flags);
        // Before the actors, whose shapes name their material by index.
        if (!materials(*scene, record.materials)) return false;
        for (const ActorRecord& actor : record.actors) {
            Actor* made_actor = this->actor(*scene, actor);
            if (!made_actor) return false;
            made.actors.push_back(made_actor);
        }
        for (const JointRecord& joint : record.joints) {
            // The description belongs to the collection and is only borrowed: actors and name are
            // filled in for the call and cleared again right after it, before the result is
            // tested, so that no pointer into this SDK stays behind in the collection, even on
            // failure.
            JointDesc& desc = *joint.desc;
            for (int side = 0; side < 2; ++side)
                desc.actors[side] =
                    joint.actors[side] < 0 ? nullptr : made.actors[size_t(joint.actors[side])];
            desc.name = joint.name.c_str();
            Joint* made_joint = scene->create_joint(desc);
            desc.actors[0] = desc.actors[1] = nullptr;
            desc.name = nullptr;
            if (!made_joint) return false;
            made.joints.push_back(made_joint);
        }
        for (const ClothRecord& cloth : record.cloths) {
            Cloth* made_cloth = this->cloth(*scene, cloth);
            if (!made_cloth) return false;
            made.cloths.push_back(made_cloth);
        }
        return true;
    }

    // Materials come back under their own indices: the free indices below
    // the highest are taken by stand-ins for the while.
    bool materials(SceneImpl& scene, const std::vector<MaterialRecord>& records) {
        std::vector<Material*> stand_ins;
        bool done = true;
        for (const MaterialRecord& record : records) {
            MaterialDesc desc = record.desc;
            // Points into the record, not into the copied desc, so the record has to live through
            // the call that loads it.
            desc.spring = record.has_spring ? &record.spring : nullptr;
            if (record.index == 0) {
                // The scene already has material 0, so it is overwritten rather than created.
                scene.get_material_from_index(0)->load_from_desc(desc);
                continue;
            }
            // Creates until the wanted index exists. This relies on ascending records: an index
            // already taken would skip the loop and its description would never be loaded.
            while (done && !scene.get_material_from_index(record.index)) {
                Material* material = scene.create_material(MaterialDesc());
                if (!material) {
                    done = false;
                } else if (material->get_material_index() == record.index) {
                    material->load_from_desc(desc);
                } else {
                    stand_ins.push_back(material);
                }
            }
            if (!done) break;
        }
        for (Material* material : stand_ins) scene.release_material(*material);
        return done;
    }

    Actor* actor(SceneImpl& scene, const ActorRecord& record) {
        // Keeps the shape descriptions alive until create_actor has run, since add_shape is handed
        // only a reference to each.
        std::vector<std::unique_ptr<ShapeDesc>> shapes;
        ActorDesc desc;
        for (const ShapeRecord& shape : record.shapes) {
            std::unique_ptr<ShapeDesc> made;
            switch (shape.type) {
                case NX_SHAPE_BOX: {
                    auto box = std::make_unique<BoxShapeDesc>();
                    box->dimensions = shape.size;
                    made = std::move(box);
                    break;
                }
                case NX_SHAPE_SPHERE: {
                    auto sphere = std::make_unique<SphereShapeDesc>();
                    // Size is one vector for the simple shapes: a box uses all three parts, a
                    // sphere x as radius, a capsule x as radius and y as height.
                    sphere->radius = shape.size.x;
                    made = std::move(sphere);
                    break;
                }
                case NX_SHAPE_CAPSULE: {
                    auto capsule = std::make_unique<CapsuleShapeDesc>();
                    capsule->radius = shape.size.x;
                    capsule->height = shape.size.y;
                    made = std::move(capsule);
                    break;
                }
                // Reached for NX_SHAPE_MESH; the image reader refuses types outside the four.
                default: {
                    auto mesh = std::make_unique<TriangleMeshShapeDesc>();
                    mesh->mesh_data = triangle_meshes_[shape.mesh];
                    made = std::move(mesh);
                    break;
                }
            }
            made->local_pose = shape.local_pose;
            made->shape_flags = shape.flags;
            made->group = shape.group;
            made->groups_mask = shape.groups_mask;
            made->material_index = shape.material;
            made->skin_width = shape.skin_width;
            made->user_data = shape.user_data;
            made->name = shape.name.c_str();
            desc.add_shape(*made);
            shapes.push_back(std::move(made));
        }
        // Declared outside the branch because desc.body points at it until create_actor returns.
        // For a static actor desc.body is left alone.
        BodyDesc body;
        if (record.dynamic) {
            body.mass = record.mass;
            body.linear_damping = record.linear_damping;
            body.angular_damping = record.angular_damping;
            body.max_angular_velocity = record.max_angular_velocity;
            body.linear_velocity = record.linear_velocity;
            body.angular_velocity = record.angular_velocity;
            body.flags = record.body_flags;
            desc.body = &body;
        }
        desc.flags = record.actor_flags;
        desc.group = record.group;
        desc.global_pose = record.pose;
        desc.user_data = record.user_data;
        desc.name = record.name.c_str();
        auto* actor = static_cast<ActorImpl*>(scene.create_actor(desc));
        if (!actor) return nullptr;
        btRigidBody* rigid = actor->body();
        // The saved mass and inertia replace those the body got at creation. Kinematic and
        // massless bodies are passed over: Bullet's setMassProps with mass zero would mark the
        // body static.
        if (rigid && record.dynamic && !(record.body_flags & NX_BF_KINEMATIC) && record.mass > 0.0f) {
            rigid->setMassProps(record.mass, to_bt(record.inertia));
            // setMassProps changes only the local inverse inertia; this carries it over to the
            // world-space tensor for the current orientation.
            rigid->updateInertiaTensor();
        }
        if (record.sleeping) actor->put_to_sleep();
        return actor;
    }

    Cloth* cloth(SceneImpl& scene, const ClothRecord& record) {
        ClothDesc desc;
        desc.cloth_mesh = cloth_meshes_[record.mesh];
        desc.thickness = record.thickness;
        desc.friction = record.friction;
        desc.damping_coefficient = record.damping;
        desc.stretching_stiffness = record.stretching;
        desc.bending_stiffness = record.bending;
        desc.solver_iterations = record.iterations;
        desc.collision_group = record.group;
        desc.groups_mask = record.groups_mask;
        desc.flags = record.flags;
        desc.user_data = record.user_data;
        desc.name = record.name.c_str();
        auto* cloth = static_cast<ClothImpl*>(scene.create_cloth(desc));
        if (!cloth) return nullptr;
        btSoftBody& body = *cloth->body();
        // The loop below indexes the saved particles by node, so the counts must agree. The cloth
        // isn't in the scene's list yet and is therefore released here.
        if (size_t(body.m_nodes.size()) != record.positions.size()) {
            report(NXE_INVALID_PARAMETER, "instantiate_collection: cloth [%s] has %d particles, not %u",
                   record.name.c_str(), body.m_nodes.size(), unsigned(record.positions.size()));
            scene.release_cloth(*cloth);
            return nullptr;
        }
        if (!(record.flags & NX_CLF_STATIC) && record.mass > 0.0f) {
            // Spreads the mass over the nodes by face area, which rewrites every node's inverse
            // mass and so loosens pinned ones; they have to be pinned again afterwards.
            body.setTotalMass(record.mass, true);
            cloth->pin_attached_vertices();
        }
        for (int i = 0; i < body.m_nodes.size(); ++i) {
            btSoftBody::Node& node = body.m_nodes[i];
            node.m_x = to_bt(record.positions[size_t(i)]);
            // m_q is Bullet's previous position; moving it along keeps it from holding the place
            // the node had at creation.
            node.m_q = node.m_x;
            node.m_v = to_bt(record.velocities[size_t(i)]);
        }
        // The nodes were moved directly, so the bounds are stale until now, and the mesh data is
        // written only once the saved positions are in.
        body.updateBounds();
        cloth->write_mesh_data();
        return cloth;
    }

    const Collection& collection_;
    SdkImpl& sdk_;
    std::vector<TriangleMesh*> triangle_meshes_;
    std::vector<ClothMesh*> cloth_meshes_;
    std::vector<MadeScene> scenes_;
};

}  // namespace

bool instantiate_collection(Collection& collection, Sdk& sdk, CollectionNotify& notify) {
    Builder builder(collection, static_cast<SdkImpl&>(sdk));
    // Notification waits until the whole build has succeeded, so the receiver never hears of an
    // object that undo takes away.
    if (!builder.build()) {
        builder.undo();
        report(NXE_INVALID_OPERATION, "instantiate_collection: [%s] can't be made", collection.id.c_str());
        return false;
    }
    builder.notify(notify);
    return true;
}

bool check_collection(const Collection& collection, Sdk* sdk) {
    if (sdk) {
        Builder builder(collection, static_cast<SdkImpl&>(*sdk));
        // A real build, undone whatever the result, so it meets the same failures as
        // instantiate_collection and reports them in the same words.
        const bool made = builder.build();
        builder.undo();
        if (!made)
            report(NXE_INVALID_OPERATION, "instantiate_collection: [%s] can't be made",
                   collection.id.c_str());
        return made;
    }
    // Without an SDK each cooked mesh is parsed and the result dropped; the first damaged one ends
    // the check. Scene records aren't looked at here.
    for (const auto& bytes : collection.triangle_meshes) {
        if (!read_cooked_triangle_mesh(ByteStream(bytes))) {
            report(NXE_INVALID_PARAMETER, "create_triangle_mesh: damaged cooked mesh");
            return false;
        }
    }
    for (const auto& bytes : collection.cloth_meshes) {
        if (!read_cooked_cloth_mesh(ByteStream(bytes))) {
            report(NXE_INVALID_PARAMETER, "create_cloth_mesh: damaged cooked cloth mesh");
            return false;
        }
    }
    return true;
}

}  // namespace platform::phys
