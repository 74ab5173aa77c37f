// Physics model headers (".fh4"): every rigit and joint record, the text form
// of what was read, and every joint built between the actors of a live scene.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/xml_document.h"
#include "core/physics/physics_model_data.h"
#include "fuzz_target.h"
#include "physics_package/physics_model_writer.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_scene.h"

namespace {

namespace phys = platform::phys;

// Elements 0 and 1 dynamic boxes, 2 a static box, 3 an element without actor.
struct JointScene {
    // Places three boxes at x = 0, 2 and 4, the first two with a body and the third without.
    // Without a scene the slots are filled with null, so the list always has four entries.
    JointScene() {
        for (int32_t i = 0; i < 3; ++i) {
            phys::BoxShapeDesc shape;
            shape.dimensions = {0.5f, 0.5f, 0.5f};
            phys::BodyDesc body;
            body.mass = 1.0f;
            phys::ActorDesc desc;
            desc.add_shape(shape);
            desc.body = i < 2 ? &body : nullptr;
            desc.global_pose.t = {2.0f * static_cast<float>(i), 1.0f, 0.0f};
            actors.append(layer.scene() ? layer.scene()->create_actor(desc) : nullptr);
        }
        // Element 3 is in range but has no actor, so a joint can name it and find nothing to
        // attach to.
        actors.append(nullptr);
    }

    PhysicsLayerScene layer;
    DynamicArray<phys::Actor*> actors;
};

// Tries each joint of the model against one scene that lives for the whole process. Every joint
// built is released before the next is tried, so nothing carries over to later joints or inputs.
void build_joints(const PhysicsModelData& model) {
    static JointScene scene;
    if (!scene.layer.scene()) fuzz_fault("no physics scene for the joints");
    phys::Scene& sdk_scene = *scene.layer.scene();
    for (int32_t index = 0; index < model.joints.count(); ++index) {
        const X4PhysicsDataJoint& joint = *model.joints[index];
        // The low byte of the index goes in the top eight bits above a fixed low part, so index 1
        // gives 0x01000042. Index 256 wraps to the link of index 0, which does no harm because
        // only one joint exists at a time.
        const uint32_t link = (static_cast<uint32_t>(index & 0xFF) << 24) | 0x42u;
        phys::Joint* built = joint.create_joint(link, sdk_scene, Matrix4x3{}, scene.actors);
        // Null is an accepted answer, since a record read from arbitrary bytes may describe a
        // joint that can't be made.
        if (!built) continue;
        for (const JointActorData& side : joint.actors) {
            // Checked only for joints that were built: a refused one may name any element, but a
            // built one must name two from 0 to 3.
            if (side.rigit < 0 || side.rigit >= scene.actors.count()) fuzz_fault("a joint names no element");
        }
        if (built->get_user_data() != link) fuzz_fault("a joint lost its link");
        sdk_scene.release_joint(*built);
    }
    // The scene is shared, so a joint left here would also be counted against the inputs that
    // follow.
    if (sdk_scene.get_nb_joints() != 0) fuzz_fault("a joint outlived its release");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<PhysicsModelData> model;
    if (!PhysicsModelData::create_from_header(input.stream(), model)) {
        // On failure the caller's pointer must stay empty, so that a half-read model can't be
        // taken for a whole one.
        if (model) fuzz_fault("a failed header read left a model behind");
        return 0;
    }
    XmlTag root("model");
    for (const X4PhysicsRigit* rigit : model->rigits) {
        if (!rigit) fuzz_fault("a header read left an empty rigit slot");
        // The reader must keep both names within 127 characters, however long the input says they
        // are.
        if (rigit->name.length() > 127 || rigit->bone.length() > 127) fuzz_fault("a rigit name overflows");
        rigit->export_text(root);
    }
    for (const X4PhysicsDataJoint* joint : model->joints) {
        if (!joint) fuzz_fault("a header read left an empty joint slot");
        if (joint->type() < 0 || joint->type() >= kJointTypeCount) fuzz_fault("a joint of no kind");
        joint->export_text(root);
    }
    std::string text;
    // The text itself is not compared; writing it runs the export over whatever values the header
    // held.
    root.write(text, 0);
    // Runs last, after the loops above have shown that no joint slot is null, because the joints
    // are dereferenced without a test.
    build_joints(*model);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    PhysicsModelWriter writer;
    for (int32_t type = 0; type < 6; ++type) {
        PhysicsRigitFixture rigit;
        rigit.type = type;
        rigit.name = "rigit" + std::to_string(type);
        rigit.bone = type == 1 ? "bip01" : "";
        rigit.materials = {"wood", "stone"};
        // Each type gets a different set of flags: type 0 has all nine bits, and type 5 keeps the
        // low four, 0x0F.
        rigit.flags = 0x1FFu >> type;
        if (type == 0) rigit.kind_fields = {1, 2, 3};
        if (type == 1) rigit.kind_fields = {1.8f, 0.3f};
        if (type == 2) rigit.kind_fields = {0.5f};
        writer.rigits.push_back(rigit);
    }
    for (int32_t type = 0; type < 9; ++type) {
        PhysicsJointFixture joint;
        joint.type = type;
        joint.name = "joint";
        joint.flags = 0xFFFu;
        // Takes the kind bytes from the writer, as their number depends on the type.
        joint.kind_bytes = PhysicsModelWriter::joint_kind_bytes(type);
        writer.joints.push_back(joint);
    }
    // Joints that build: unit frames between a dynamic box and each other element.
    for (int32_t type = 0; type < 9; ++type) {
        PhysicsJointFixture joint;
        joint.type = type;
        joint.name = "hinge";
        // One flag per joint, from 0x2 for type 0 to 0x200 for type 8, where the joints above set
        // twelve at once.
        joint.flags = 1u << (type + 1);
        for (int32_t side = 0; side < 2; ++side) {
            // The first side is always dynamic box 0. The second cycles with the type: 0, 3 and 6
            // get dynamic box 1; 1, 4 and 7 the static box 2; 2, 5 and 8 element 3, which has no
            // actor.
            joint.actors[side].rigit = side == 0 ? 0 : 1 + type % 3;
            // A zero triple followed by two unit vectors at right angles, the same on both sides.
            joint.actors[side].frame = {0, 0, 0, 0, 1, 0, 0, 0, 1};
        }
        joint.max_force = 1000.0f;
        joint.max_torque = 1000.0f;
        // Every kind field 1.0: limits, springs, motors, distances and ratios in range.
        for (size_t i = 0; i < PhysicsModelWriter::joint_kind_bytes(type).size() / 4; ++i)
            joint.kind_bytes += std::string("\x00\x00\x80\x3f", 4);
        writer.joints.push_back(joint);
    }
    // Nothing is added to this writer, so its header covers a model with no rigits and no joints.
    PhysicsModelWriter empty;
    return {writer.header(), empty.header()};
}
