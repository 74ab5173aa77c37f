/*
 * Writes physics models as header and data files, loads them back through the repository and
 * compares the fields, then tests rigits and joints on their own. A model goes through a fixed
 * order: its files are added, the package is built, the item is looked up, and then the header is
 * loaded before the data. Descriptions of rigits and joints come from the header, vertices and
 * triangles from the data. Damage is therefore tested at both stages, since it has to stop the
 * load at the stage that reads it.
 */
#include "core/physics/physics_model_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/xml_document.h"
#include "physics_package/physics_model_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/resource_instance_double.h"

namespace {

// kind_fields holds the floats special to the type, in stored order: three sizes for a box, height
// and radius for a capsule, the radius for a sphere. The mesh, convex and cloth rigits of these
// tests pass none.
PhysicsRigitFixture rigit(int32_t type, const std::string& name, std::vector<float> kind_fields = {}) {
    PhysicsRigitFixture r;
    r.type = type;
    r.name = name;
    r.kind_fields = std::move(kind_fields);
    return r;
}

// A physics model repository over a package holding the files the test adds.
class PhysicsModelDataTest : public ResourceContentTest {
protected:
    // The item of a model whose files the writer gives; its header and data loaded when asked.
    X4PhysicsModelData* model_on(const std::string& name, const PhysicsModelWriter& writer,
                                 bool with_data = true) {
        // Files have to be added before build(), which makes the package that the lookup reads. A
        // failed build gives null, so the callers assert on the item before they use it.
        add(".fh4", name, writer.header());
        if (with_data) add(".fx4", name, writer.data());
        if (!build()) return nullptr;
        return models.find_or_create(name.c_str());
    }

    // Declared before models and so destroyed after it: lines logged while the repository is torn
    // down still find the capture in place.
    LogCapture log;
    PhysicsModelDataManager models;
};

TEST_F(PhysicsModelDataTest, EveryRigitKindAndJointReadsBackWithItsFields) {
    PhysicsModelWriter writer;
    PhysicsRigitFixture box = rigit(0, "crate", {1.0f, 2.0f, 3.0f});
    box.bone = "bip01";
    box.materials = {"wood", "stone"};
    box.flags = 0x1 | 0x10;
    box.group = 5;
    box.mass = 12.5f;
    box.linear_damping = 0.1f;
    box.angular_damping = 0.2f;
    box.max_angular_velocity = 7.0f;
    // Element 10 is the y of the position. The opposite signs show up a reader that swaps the two
    // matrices.
    box.rigit2parent[10] = 4.0f;
    box.parent2rigit[10] = -4.0f;
    writer.rigits.push_back(box);
    PhysicsRigitFixture capsule = rigit(1, "body", {1.8f, 0.3f});
    capsule.rigit2parent[10] = 0.9f;
    writer.rigits.push_back(capsule);
    writer.rigits.push_back(rigit(2, "ball", {0.25f}));
    writer.rigits.push_back(rigit(3, "hull"));
    PhysicsRigitFixture mesh = rigit(4, "floor");
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    mesh.triangles = {{0, 1, 2, 1}};
    writer.rigits.push_back(mesh);
    PhysicsRigitFixture cloth = rigit(5, "flag");
    // Bit 8 announces the cloth arrays; without it the reader would not expect them and the two
    // lists below would be lost.
    cloth.flags = 1u << 8;
    cloth.cloth_vertices = {{0, 1, 0, {0.5f, 0.25f, 1, 0}, 3}, {1, 1, 0, {}, 0}, {0, 2, 0, {}, 0}};
    cloth.cloth_triangles = {{0, 1, 2}};
    writer.rigits.push_back(cloth);
    for (int32_t type = 0; type < 9; ++type) {
        PhysicsJointFixture joint;
        joint.type = type;
        joint.name = "joint" + std::to_string(type);
        joint.actors[1].rigit = 1;
        joint.actors[1].frame[8] = 1.0f;
        joint.max_force = 100.0f + type;
        // The kind block differs in size from type to type. Records follow one another without
        // gaps, so a block of the wrong size would shift the records after it.
        joint.kind_bytes = PhysicsModelWriter::joint_kind_bytes(type);
        writer.joints.push_back(joint);
    }

    X4PhysicsModelData* item = model_on("barrel", writer);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->load_header());
    ASSERT_TRUE(item->load_data());
    const PhysicsModelData* data = item->model_data();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->rigits.count(), 6);
    ASSERT_EQ(data->joints.count(), 9);

    const X4PhysicsRigit& read_box = *data->rigits[0];
    EXPECT_EQ(read_box.type(), kRigitTypeBox);
    EXPECT_EQ(read_box.name, "crate");
    EXPECT_EQ(read_box.bone, "bip01");
    ASSERT_EQ(read_box.materials.count(), 2);
    EXPECT_EQ(read_box.materials[1], "stone");
    EXPECT_EQ(read_box.flags, 0x11u);
    EXPECT_EQ(read_box.collision_group, 5);
    EXPECT_EQ(read_box.mass, 12.5f);
    EXPECT_EQ(read_box.max_angular_velocity, 7.0f);
    EXPECT_EQ(read_box.rigit2parent.position.y, 4.0f);
    EXPECT_EQ(read_box.parent2rigit.position.y, -4.0f);
    // The height of a box is its y size, the 2 in {1, 2, 3}.
    EXPECT_EQ(read_box.get_height(), 2.0f);
    EXPECT_EQ(static_cast<const X4PhysicsRigit_BOX&>(read_box).size.z, 3.0f);

    struct Dimensions {
        int32_t index;
        float height, radius, center_height;
    };
    // A sphere reports 0 for all three here, although its own radius field holds 0.25, as checked
    // after the loop. The index also serves as the expected type, because the rigits were pushed
    // in type order.
    for (const Dimensions& d : {Dimensions{1, 1.8f, 0.3f, 0.9f}, Dimensions{2, 0.0f, 0.0f, 0.0f},
                                Dimensions{3, 0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(d.index);
        EXPECT_EQ(data->rigits[d.index]->type(), d.index);
        EXPECT_EQ(data->rigits[d.index]->get_height(), d.height);
        EXPECT_EQ(data->rigits[d.index]->get_radius(), d.radius);
        EXPECT_EQ(data->rigits[d.index]->get_center_height(), d.center_height);
    }
    EXPECT_EQ(static_cast<const X4PhysicsRigit_SPHERE&>(*data->rigits[2]).radius, 0.25f);

    const X4PhysicsRigit& read_mesh = *data->rigits[4];
    ASSERT_EQ(read_mesh.vertices.count(), 3);
    EXPECT_EQ(read_mesh.vertices[1].x, 1.0f);
    ASSERT_EQ(read_mesh.triangles.count(), 1);
    EXPECT_EQ(read_mesh.triangles[0].indices[2], 2u);
    EXPECT_EQ(read_mesh.triangles[0].material, 1);

    const X4PhysicsRigit& read_cloth = *data->rigits[5];
    ASSERT_EQ(read_cloth.cloth_vertices.count(), 3);
    EXPECT_EQ(read_cloth.cloth_vertices[0].position.y, 1.0f);
    EXPECT_EQ(read_cloth.cloth_vertices[0].render[1], 0.25f);
    EXPECT_EQ(read_cloth.cloth_vertices[0].flags, 3u);
    ASSERT_EQ(read_cloth.cloth_triangles.count(), 1);

    for (int32_t type = 0; type < 9; ++type) {
        const X4PhysicsDataJoint& joint = *data->joints[type];
        SCOPED_TRACE(type);
        EXPECT_EQ(joint.type(), type);
        EXPECT_EQ(joint.name, ("joint" + std::to_string(type)).c_str());
        EXPECT_EQ(joint.actors[1].rigit, 1);
        EXPECT_EQ(joint.actors[1].axis.z, 1.0f);
        EXPECT_EQ(joint.max_force, 100.0f + type);
    }
    item->release();
}

TEST_F(PhysicsModelDataTest, ClothArraysAreReadOnlyWithTheClothFlag) {
    // A mesh flagged cloth carries cloth arrays; a cloth rigit without the flag carries none.
    PhysicsModelWriter writer;
    PhysicsRigitFixture flagged_mesh = rigit(4, "mesh");
    flagged_mesh.flags = 1u << 8;
    flagged_mesh.cloth_vertices = {{0, 0, 0, {}, 0}};
    writer.rigits.push_back(flagged_mesh);
    PhysicsRigitFixture plain_cloth = rigit(5, "cloth");
    // The cloth kind alone does not decide what is read: the plain vertices of a cloth rigit load
    // as a mesh's do.
    plain_cloth.vertices = {{1, 2, 3}};
    writer.rigits.push_back(plain_cloth);

    X4PhysicsModelData* item = model_on("sail", writer);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->load_header());
    ASSERT_TRUE(item->load_data());
    const PhysicsModelData& data = *item->model_data();
    EXPECT_EQ(data.rigits[0]->cloth_vertices.count(), 1);
    EXPECT_EQ(data.rigits[1]->cloth_vertices.count(), 0);
    EXPECT_EQ(data.rigits[1]->vertices[0].z, 3.0f);
    item->release();
}

// Zero is a valid count for rigits, joints and the arrays of a mesh: the load must succeed with
// empty lists and log no error.
TEST_F(PhysicsModelDataTest, AnEmptyModelAndEmptyArraysLoad) {
    PhysicsModelWriter empty;
    X4PhysicsModelData* item = model_on("nothing", empty);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->load_header());
    ASSERT_TRUE(item->allocate());
    EXPECT_EQ(item->model_data()->rigits.count(), 0);
    EXPECT_EQ(item->model_data()->joints.count(), 0);
    item->release();

    PhysicsModelWriter bare;
    bare.rigits.push_back(rigit(4, "floor"));
    X4PhysicsModelData* mesh = model_on("bare", bare);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->load_header());
    ASSERT_TRUE(mesh->allocate());
    EXPECT_EQ(mesh->model_data()->rigits[0]->vertices.count(), 0);
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
    mesh->release();
}

TEST_F(PhysicsModelDataTest, DamagedHeadersFailTheLoadAndLeaveTheItemInvalid) {
    struct Case {
        const char* what;
        void (*damage)(PhysicsModelWriter&);
        const char* reason;  // a line logged before the failure, or ""
    };
    // Each row spoils one thing in a model of one box and one joint that would otherwise load. The
    // oversized counts, 1000 rigits and 0x40000000 materials, go far beyond the bytes present. Ten
    // bytes of kind block end inside the third word of a joint that needs 22.
    const Case cases[] = {
        {"rigit magic", [](PhysicsModelWriter& w) { w.rigits[0].magic = 0xF07729AA; }, ""},
        {"joint magic", [](PhysicsModelWriter& w) { w.joints[0].magic = 0; }, ""},
        {"rigit type", [](PhysicsModelWriter& w) { w.rigits[0].type = 6; }, " Invalid physics rigit type 6."},
        {"joint type", [](PhysicsModelWriter& w) { w.joints[0].type = 9; }, " Invalid physics joint type 9."},
        {"rigit name of 128 bytes", [](PhysicsModelWriter& w) { w.rigits[0].name.assign(128, 'n'); }, ""},
        {"material name of 128 bytes",
         [](PhysicsModelWriter& w) { w.rigits[0].materials = {std::string(128, 'm')}; }, ""},
        {"material count past the end",
         [](PhysicsModelWriter& w) { w.rigits[0].material_count = 0x40000000; }, ""},
        {"rigit count past the end", [](PhysicsModelWriter& w) { w.rigit_count = 1000; },
         "Cant read actor count for physic model"},
        {"negative joint count", [](PhysicsModelWriter& w) { w.joint_count = -1; },
         " Cant read joints count for physic model"},
        {"truncated kind fields", [](PhysicsModelWriter& w) { w.joints[0].kind_bytes.resize(10); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsModelWriter writer;
        writer.rigits.push_back(rigit(0, "box", {1, 1, 1}));
        PhysicsJointFixture joint;
        joint.type = 0;
        joint.kind_bytes = PhysicsModelWriter::joint_kind_bytes(0);
        writer.joints.push_back(joint);
        c.damage(writer);

        // The row's position in the table makes the name unique, as in damaged_0 and damaged_1. A
        // repeated name would lead back to an item that an earlier row has already left
        // unavailable.
        const std::string name = std::string("damaged_") + std::to_string(&c - cases);
        X4PhysicsModelData* item = model_on(name, writer);
        ASSERT_NE(item, nullptr);
        log.logger().clear();
        EXPECT_FALSE(item->load_header());
        EXPECT_TRUE(log.contains("Fail read physic model [" + name + "] header"));
        if (*c.reason) {
            EXPECT_TRUE(log.contains(c.reason));
        }
        EXPECT_EQ(item->model_data(), nullptr);
        EXPECT_TRUE(item->entry.has(kResourceUnavailable));
        // Every later step is refused without a further line.
        const size_t lines = log.texts().size();
        EXPECT_FALSE(item->load_header());
        EXPECT_FALSE(item->allocate());
        EXPECT_EQ(log.texts().size(), lines);
    }
}

// These faults lie in the arrays of the data file, so the header load still passes and load_data()
// has to find them.
TEST_F(PhysicsModelDataTest, DamagedDataFailsTheDataLoad) {
    struct Case {
        const char* what;
        void (*damage)(PhysicsRigitFixture&);
    };
    // Triangles may only point at vertices that exist: with three vertices the indexes are 0 to 2,
    // so 3 is refused. The last row applies the same rule to cloth, where index 1 exceeds a single
    // vertex. It sets bit 8 as well, because the cloth arrays would not be read without it.
    const Case cases[] = {
        {"triangle index equal to the vertex count", [](PhysicsRigitFixture& r) { r.triangles[0].c = 3; }},
        {"vertex count past the end", [](PhysicsRigitFixture& r) { r.vertex_count = 0x10000000; }},
        {"negative vertex count", [](PhysicsRigitFixture& r) { r.vertex_count = -5; }},
        {"cloth triangle beyond the cloth vertices",
         [](PhysicsRigitFixture& r) {
             r.flags |= 1u << 8;
             r.cloth_vertices = {{0, 0, 0, {}, 0}};
             r.cloth_triangles = {{0, 0, 1}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsModelWriter writer;
        PhysicsRigitFixture mesh = rigit(4, "floor");
        mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        mesh.triangles = {{0, 1, 2, 0}};
        // push_back stores a copy, so the damage has to be done before it.
        c.damage(mesh);
        writer.rigits.push_back(mesh);
        const std::string name = std::string("data_") + std::to_string(&c - cases);
        X4PhysicsModelData* item = model_on(name, writer);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->load_header());
        EXPECT_FALSE(item->load_data());
        EXPECT_TRUE(log.contains("Fail read physic model [" + name + "] data"));
        EXPECT_FALSE(item->entry.has(kResourceDataLoaded));
        item->release();
    }
}

// A repeated load must leave the model object in place, because pointers taken from model_data()
// after the first load would otherwise dangle.
TEST_F(PhysicsModelDataTest, ASecondHeaderLoadIsRefusedAndChangesNothing) {
    PhysicsModelWriter writer;
    writer.rigits.push_back(rigit(2, "ball", {1.0f}));
    X4PhysicsModelData* item = model_on("ball", writer);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->load_header());
    const PhysicsModelData* first = item->model_data();
    EXPECT_FALSE(item->load_header());
    EXPECT_TRUE(log.contains("Can't twice load physic model [ball] header resource: Already in RAM"));
    EXPECT_EQ(item->model_data(), first);
    EXPECT_TRUE(item->entry.has(kResourceHeaderLoaded));
    item->release();
}

// References are tracked on an item that has loaded nothing, so pushing does not depend on the
// load state. The refusals name the instance, door01 or door02, and not the model door.
TEST_F(PhysicsModelDataTest, AModelIsPushedOnceAndPoppedOnlyAfterAPush) {
    PhysicsModelWriter writer;
    X4PhysicsModelData* item = model_on("door", writer);
    ASSERT_NE(item, nullptr);
    TestInstance model("door01");
    TestInstance stranger("door02");

    EXPECT_FALSE(item->pop_instance(stranger));
    EXPECT_TRUE(log.contains("Can't pop physic model [door02]: push first"));
    EXPECT_TRUE(item->push_instance(model));
    EXPECT_FALSE(item->push_instance(model));
    EXPECT_TRUE(log.contains("Can't push physic model [door01] twice"));
    // The refused second push must not be counted, or a single pop would not free the model.
    EXPECT_EQ(item->references.count(), 1);
    EXPECT_TRUE(item->pop_instance(model));
    EXPECT_FALSE(model.pushed());
}

// Both models have the same contents and load state; the single difference is that one is pushed.
// That alone must decide which one survives.
TEST_F(PhysicsModelDataTest, ReleasingUnreferencedModelsKeepsTheReferencedOnes) {
    PhysicsModelWriter writer;
    writer.rigits.push_back(rigit(2, "ball", {1.0f}));
    add(".fh4", "kept", writer.header());
    add(".fx4", "kept", writer.data());
    add(".fh4", "dropped", writer.header());
    add(".fx4", "dropped", writer.data());
    ASSERT_TRUE(build());
    X4PhysicsModelData* kept = models.find_or_create("kept");
    X4PhysicsModelData* dropped = models.find_or_create("dropped");
    TestInstance model("user");
    ASSERT_TRUE(kept->push_instance(model));
    for (X4PhysicsModelData* item : {kept, dropped}) {
        ASSERT_TRUE(item->load_header());
        ASSERT_TRUE(item->allocate());
    }

    models.release_unreferenced();
    EXPECT_TRUE(kept->entry.has(kResourceAllocated));
    EXPECT_NE(kept->model_data(), nullptr);
    EXPECT_FALSE(dropped->entry.has(kResourceAllocated));
    EXPECT_EQ(dropped->model_data(), nullptr);
    ASSERT_TRUE(kept->pop_instance(model));
    models.release_all();
    EXPECT_EQ(models.count(), 0);
}

TEST(PhysicsRigit, TheFactoryMakesTheSixKindsAndRefusesOthers) {
    LogCapture log;
    const char* const names[] = {"box", "capsule", "sphere", "convex", "mesh", "cloth"};
    for (int32_t type = 0; type < 6; ++type) {
        std::unique_ptr<X4PhysicsRigit> made = create_physics_rigit(type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->type(), type);
        EXPECT_STREQ(rigit_type_name(made->type()), names[type]);
        EXPECT_EQ(made->collision_group, kGroupDynamic);
        EXPECT_TRUE(made->name.empty());
    }
    for (int32_t type : {6, -1}) {
        EXPECT_EQ(create_physics_rigit(type), nullptr);
        EXPECT_TRUE(log.contains(" Invalid physics rigit type " + std::to_string(type) + "."));
    }
    // An unknown number yields a printable name, not null, so the result can go straight into a
    // log line.
    EXPECT_STREQ(rigit_type_name(6), "invalid");
}

TEST(PhysicsRigit, TheEffectiveGroupRemapsStaticMeshesAndCloth) {
    struct Case {
        int32_t type;
        int32_t stored;
        int32_t effective;
        bool valid;
        bool npc;
    };
    // A mesh stored with group 0 moves to 7, and cloth goes to 4 whatever is stored. Validity and
    // the NPC test look at the group after this step: 9 on cloth becomes 4 and is valid, while 8
    // on a box stays 8 and is not. Group 3 means an NPC on a mesh or capsule but not on cloth,
    // where it has become 4.
    const Case cases[] = {
        {kRigitTypeMesh, 0, 7, true, false},       {kRigitTypeMesh, 3, 3, true, true},
        {kRigitTypeCloth, 9, 4, true, false},      {kRigitTypeCloth, 3, 4, true, false},
        {kRigitTypeBox, 0, 0, true, false},        {kRigitTypeBox, 8, 8, false, false},
        {kRigitTypeCapsule, -1, -1, false, false}, {kRigitTypeCapsule, 3, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " stored " + std::to_string(c.stored));
        std::unique_ptr<X4PhysicsRigit> r = create_physics_rigit(c.type);
        r->collision_group = c.stored;
        EXPECT_EQ(r->effective_group(), c.effective);
        EXPECT_EQ(r->has_valid_group(), c.valid);
        EXPECT_EQ(X4PhysicsRigit::is_npc(r.get()), c.npc);
    }
    // is_npc is static and takes a pointer, so callers may ask about no rigit at all and get
    // false.
    EXPECT_FALSE(X4PhysicsRigit::is_npc(nullptr));
}

// Renders the tag with its children into one string, so the tests can look for fragments without
// fixing the order or layout of the whole.
std::string xml_of(const XmlTag& tag) {
    std::string out;
    tag.write(out, 0);
    return out;
}

TEST(PhysicsRigit, TheTextFormNamesFieldsFlagsAndKindValues) {
    X4PhysicsRigit_CAPSULE capsule;
    capsule.name = "body";
    capsule.bone = "spine";
    capsule.mass = 2.5f;
    // Flag names follow the bits and not the kind, which is why a capsule can show the cloth flag
    // here.
    capsule.flags = kRigitStatic | kRigitCloth;
    capsule.collision_group = kGroupNpc;
    capsule.height = 1.75f;
    capsule.radius = 0.3f;
    capsule.materials.append(Name128("flesh"));
    XmlTag root("model");
    ASSERT_NE(capsule.export_text(root), nullptr);
    const std::string xml = xml_of(root);
    // Numbers are matched as text with their format: the mass has four decimals, while sizes have
    // two and are padded to five characters, so 0.3 becomes a blank followed by 0.30.
    for (const char* part :
         {"id='body'", "type='capsule'", "mass='2.5000'", "bone='spine'", "collision group='NPC'",
          "<material name='flesh'", "<flag>static</flag>", "<flag>cloth</flag>", "<radius> 0.30</radius>",
          "<height> 1.75</height>", "<rigit2parent>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << " in\n" << xml;
    }
    EXPECT_EQ(xml.find("<flag>trigger</flag>"), std::string::npos);
}

TEST(PhysicsJoint, ABreakableJointPutsItsLimitsBesideItsTag) {
    X4PhysicsDataJoint_REVOLUTE joint;
    joint.name = "hinge";
    joint.flags = kJointBreakable | 1u;
    joint.actors[1].rigit = 2;
    joint.max_force = 50.0f;
    joint.max_torque = 7.5f;
    XmlTag root("model");
    joint.export_text(root);
    // Two children mean that the limits are a sibling of the joint tag and not nested in it.
    // ASSERT stops here if one is missing, before child(1) is asked for.
    ASSERT_EQ(root.child_count(), 2);
    EXPECT_EQ(root.child(0).name(), "joint");
    EXPECT_EQ(root.child(1).name(), "breakable");
    const std::string xml = xml_of(root);
    for (const char* part : {"type='Revolute'", "<flag>limit enabled</flag>", "<flag>breakable</flag>",
                             "index='2'", "<maxForce>50.00</maxForce>", "<maxTorque> 7.50</maxTorque>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << " in\n" << xml;
    }
}

}  // namespace
