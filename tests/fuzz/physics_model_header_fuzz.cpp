// Physics model headers (".fh4"): every rigit and joint record, and the text
// form of what was read.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/xml_document.h"
#include "core/physics/physics_model_data.h"
#include "fuzz_target.h"
#include "physics_package/physics_model_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<PhysicsModelData> model;
    if (!PhysicsModelData::create_from_header(input.stream(), model)) {
        if (model) fuzz_fault("a failed header read left a model behind");
        return 0;
    }
    XmlTag root("model");
    for (const X4PhysicsRigit* rigit : model->rigits) {
        if (!rigit) fuzz_fault("a header read left an empty rigit slot");
        if (rigit->name.length() > 127 || rigit->bone.length() > 127) fuzz_fault("a rigit name overflows");
        rigit->export_text(root);
    }
    for (const X4PhysicsDataJoint* joint : model->joints) {
        if (!joint) fuzz_fault("a header read left an empty joint slot");
        joint->export_text(root);
    }
    std::string text;
    root.write(text, 0);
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
        joint.kind_bytes = PhysicsModelWriter::joint_kind_bytes(type);
        writer.joints.push_back(joint);
    }
    PhysicsModelWriter empty;
    return {writer.header(), empty.header()};
}
