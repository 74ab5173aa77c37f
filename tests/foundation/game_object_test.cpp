/*
 * Checks how game objects register in the repository, how handles name them, and how a link places
 * one object relative to another. Construction takes a repository slot, and the handle word is the
 * slot index plus one, which leaves zero for no object. A link stores its target as such a handle,
 * with an offset matrix and an optional bone name, and looks them up when it is evaluated. Several
 * link tests therefore change or delete the parent between set and evaluate, then compare the
 * resulting matrix and the log lines.
 */
#include "core/foundation/game_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/byte_writer.h"
#include "support/test_objects.h"

namespace {

Matrix4x3 translation(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// A quarter turn about z (x goes to y), then a move.
Matrix4x3 turn_and_move(float x, float y, float z) {
    Matrix4x3 m = translation(x, y, z);
    m.x_axis = Vector3{0, 1, 0};
    m.y_axis = Vector3{-1, 0, 0};
    return m;
}

void expect_position(const Matrix4x3& m, float x, float y, float z) {
    EXPECT_FLOAT_EQ(m.position.x, x);
    EXPECT_FLOAT_EQ(m.position.y, y);
    EXPECT_FLOAT_EQ(m.position.z, z);
}

// Compares raw bytes, so the match must be exact: a -0.0 that equals 0 as a float would still fail
// here.
void expect_identity(const Matrix4x3& m) {
    Matrix4x3 identity;
    matrix4x3_init_diagonal(identity, 1);
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof(m)), 0);
}

}  // namespace

TEST(GameObjectType, NamesFollowTheTypeValues) {
    // Indexed by type value. The loop runs up to kGameObjectTypeCount, so a new type needs its
    // name added here at the matching position.
    const char* const expected[] = {"particle", "model",          "physicsModel", "scene", "physicsScene",
                                    "trigger",  "physicsTrigger", "sound",        "movie", "light",
                                    "dialog",   "sprite",         "grid"};
    for (int32_t type = 0; type < kGameObjectTypeCount; ++type) {
        EXPECT_STREQ(game_object_type_name(type), expected[type]) << type;
    }
}

class GameObjectTest : public ObjectRepositoryFixture {};

TEST_F(GameObjectTest, ConstructionRegistersAndCutsTheName) {
    std::string long_name(200, 'n');
    TestObject* first = new TestObject("first");
    TestObject* second = new TestObject(long_name.c_str());

    EXPECT_EQ(GameObject::get_handle_word(first), 1u);
    EXPECT_EQ(GameObject::get_handle_word(second), 2u);
    EXPECT_EQ(second->name().str(), std::string(127, 'n'));
    EXPECT_EQ(object_from_handle(2), second);
    EXPECT_EQ(second->link().owner(), second);
    EXPECT_TRUE(second->link().target().empty());
    EXPECT_TRUE(second->link().bone().empty());
}

TEST_F(GameObjectTest, DestructionFreesTheSlot) {
    TestObject* object = new TestObject("gone");
    delete object;

    // The slot stays in the table after the delete, and its index 0 goes to the free list for a
    // later object to take.
    EXPECT_EQ(repository.slot_count(), 1);
    EXPECT_FALSE(repository.is_live(0));
    ASSERT_EQ(repository.free_list().count(), 1);
    EXPECT_EQ(repository.free_list()[0], 0);
}

TEST_F(GameObjectTest, HandleOfNullObjectIsReportedAndZero) {
    // Starts at 7 so that the zero below proves the handle was written, not left alone.
    ObjectHandle handle(7);
    GameObject::get_handle(nullptr, handle);
    EXPECT_EQ(handle.value, 0u);
    EXPECT_EQ(GameObject::get_handle_word(nullptr), 0u);
    EXPECT_TRUE(GameObject::handle_differs(nullptr, ObjectHandle(3)));
    EXPECT_FALSE(GameObject::handle_differs(nullptr, ObjectHandle(0)));

    // One line for each of the four calls above. handle_differs reads the null object's word, and
    // so reports it, even when its answer is false.
    std::vector<std::string> expected(4,
                                      "Game object error [NULL]: Memory broken in GameObject index access");
    EXPECT_EQ(log.texts_with(kSeveritySystemError), expected);

    // The constructor of a handle says nothing.
    EXPECT_EQ(ObjectHandle(static_cast<const GameObject*>(nullptr)).value, 0u);
    EXPECT_EQ(log.texts().size(), 4u);
}

TEST_F(GameObjectTest, HandleDiffersOnlyAfterTheIndexIsReused) {
    TestObject* holder_target = new TestObject("first");
    ObjectHandle kept(holder_target);
    EXPECT_FALSE(GameObject::handle_differs(holder_target, kept));
    EXPECT_FALSE(GameObject::handle_differs(holder_target, ObjectHandle(0x7F000001u)));  // upper bits ignored

    delete holder_target;
    TestObject* reuser = new TestObject("second");
    // The new object took the freed slot 0, so its word is 1 again and the old handle leads to it.
    // The third object gets slot 1 and word 2, which does differ from the kept handle.
    EXPECT_EQ(object_from_handle(kept), reuser);
    TestObject* other = new TestObject("third");
    EXPECT_TRUE(GameObject::handle_differs(other, kept));
}

TEST_F(GameObjectTest, DefaultSlotsReportWithTheNameTwice) {
    TestObject* lamp = new TestObject("lamp");
    Matrix4x3 m;
    EXPECT_FALSE(lamp->get_world_matrix(m));
    EXPECT_FALSE(lamp->get_bone_world_matrix(m, 0, 0));
    EXPECT_EQ(lamp->find_bone("hand"), -1);
    EXPECT_EQ(lamp->get_subtype(), 0);
    EXPECT_FALSE(lamp->is_excluded());

    // Only three of the five calls appear, because get_subtype and is_excluded answer 0 and false
    // without a system error. The name comes once from the common prefix and once from the message
    // itself.
    std::vector<std::string> expected = {
        "Game object error [lamp]: object [lamp] not support world position property",
        "Game object error [lamp]: object [lamp] not support world BONE position property",
        "Game object error [lamp]: object [lamp] not support BONE link property. Can't link to bone [hand]",
    };
    EXPECT_EQ(log.texts_with(kSeveritySystemError), expected);
}

TEST_F(GameObjectTest, ReportObjectErrorFormatsAndReturnsFalse) {
    TestObject* door = new TestObject("door");
    EXPECT_FALSE(report_object_error(door, "value %i of %s", 3, "five"));
    EXPECT_FALSE(report_object_error(nullptr, "plain"));
    std::vector<std::string> expected = {"Game object error [door]: value 3 of five",
                                         "Game object error [NULL]: plain"};
    EXPECT_EQ(log.texts_with(kSeveritySystemError), expected);
}

// ---------------------------------------------------------------------------

class ObjectLinkTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        // The base set-up runs first. The cart is then made before the crate and so has handle
        // word 1, which the log texts and saved bytes below rely on.
        ObjectRepositoryFixture::SetUp();
        parent = new TestObject("cart");
        child = new TestObject("crate");
        parent->link_target = true;
        parent->world = std::make_unique<Matrix4x3>(turn_and_move(0, 0, 5));
    }

    TestObject* parent = nullptr;
    TestObject* child = nullptr;
};

TEST_F(ObjectLinkTest, OffsetAppliesBeforeTheParent) {
    // In the opposite order the offset would not be turned, and the crate would end at (1, 0, 5).
    ASSERT_TRUE(child->link().set(parent, translation(1, 0, 0), nullptr));
    EXPECT_EQ(child->link().target(), ObjectHandle(parent));

    Matrix4x3 world;
    ASSERT_TRUE(child->link().evaluate(world));
    // One unit along x, turned onto y, then lifted by the parent's move.
    expect_position(world, 0, 1, 5);
    EXPECT_FLOAT_EQ(world.x_axis.y, 1);
}

TEST_F(ObjectLinkTest, BoneGivesItsMatrixAndABoneGoneSinceFallsBackToTheObject) {
    parent->bones.emplace_back("wheel", translation(7, 0, 0));
    Matrix4x3 world;

    ASSERT_TRUE(child->link().set(parent, translation(0, 0, 0), "wheel"));
    ASSERT_TRUE(child->link().evaluate(world));
    // The bone's matrix takes the place of the parent's and is not added to it: with the parent at
    // z 5 the result is still (7, 0, 0).
    expect_position(world, 7, 0, 0);

    // Renaming the bone makes its lookup fail during evaluate. The link then uses the parent's own
    // matrix, so the zero offset lands at (0, 0, 5).
    parent->bones[0].first = "axle";
    ASSERT_TRUE(child->link().evaluate(world));
    expect_position(world, 0, 0, 5);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ObjectLinkTest, ABoneTheTargetLacksIsRefusedAndTheLinkKept) {
    parent->bones.emplace_back("wheel", translation(7, 0, 0));
    TestObject* post = new TestObject("post");  // no bones at all
    post->link_target = true;
    ASSERT_TRUE(child->link().set(parent, translation(1, 2, 3), "wheel"));
    struct Case {
        TestObject* target;
        const char* bone;
        const char* line;
    };
    const Case cases[] = {
        {parent, "axle", "Can't link [crate] to <axle>->[cart]: no such bone"},
        {post, "wheel", "Can't link [crate] to <wheel>->[post]: no such bone"},
    };
    for (const Case& c : cases) {
        LogCapture lines;
        // A refused set changes nothing: the old target, bone and offset must all still be in
        // place afterwards.
        EXPECT_FALSE(child->link().set(c.target, translation(4, 5, 6), c.bone)) << c.bone;
        EXPECT_EQ(child->link().target(), ObjectHandle(parent)) << c.bone;
        EXPECT_EQ(child->link().bone(), "wheel") << c.bone;
        expect_position(child->link().offset(), 1, 2, 3);
        EXPECT_TRUE(lines.contains(c.line)) << c.bone;
    }
    // Without a bone any target is taken.
    EXPECT_TRUE(child->link().set(post, translation(0, 0, 0), ""));
    EXPECT_EQ(child->link().target(), ObjectHandle(post));
}

TEST_F(ObjectLinkTest, DeletedParentDropsTheLinkOnce) {
    parent->bones.emplace_back("wheel", translation(7, 0, 0));
    ASSERT_TRUE(child->link().set(parent, translation(1, 2, 3), "wheel"));
    delete parent;

    Matrix4x3 world;
    // The first call finds the parent dead, logs both lines and clears the target and bone. The
    // second finds no target and fails silently, so the log holds the pair once.
    EXPECT_FALSE(child->link().evaluate(world));
    EXPECT_FALSE(child->link().evaluate(world));
    expect_identity(world);
    EXPECT_TRUE(child->link().target().empty());
    EXPECT_TRUE(child->link().bone().empty());
    std::vector<std::string> expected = {
        "Try to access to dead object pointer [1]. Redirect to null ptr",
        "Can't evaluate linked object [crate] position: Parent object deleted. Release link",
    };
    EXPECT_EQ(log.texts(), expected);
}

TEST_F(ObjectLinkTest, ParentThatIsNoLinkTargetKeepsTheLink) {
    parent->link_target = false;
    child->link().set(parent, translation(1, 0, 0), nullptr);
    // A start other than identity shows that a failed evaluate still writes its output, so the
    // caller does not keep the old matrix.
    Matrix4x3 world = translation(9, 9, 9);
    EXPECT_FALSE(child->link().evaluate(world));
    expect_identity(world);
    EXPECT_EQ(child->link().target(), ObjectHandle(parent));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ObjectLinkTest, ParentWithoutMatrixRemovesTheLink) {
    // With no object matrix, the fallback from a lost bone fails too, and that removes the link.
    // The bone name given to set decides the wording of the log line.
    parent->world.reset();
    struct Case {
        const char* bone;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, "Can't link [crate] to [cart] bone. Remove this link"},
        {"hook", "Can't link [crate] to <hook>->[cart]. Remove this link"},
    };
    for (const Case& c : cases) {
        LogCapture lines;
        // Built anew for each case, because the previous one renamed the bone and set would refuse
        // a link to hook.
        parent->bones = {{"hook", translation(7, 0, 0)}};
        ASSERT_TRUE(child->link().set(parent, translation(1, 0, 0), c.bone));
        // The bone goes away after the link is made.
        parent->bones[0].first = "ring";
        Matrix4x3 world;
        EXPECT_FALSE(child->link().evaluate(world));
        expect_identity(world);
        EXPECT_TRUE(child->link().target().empty());
        EXPECT_EQ(lines.texts_with(kSeverityError), std::vector<std::string>{c.line});
    }
}

TEST_F(ObjectLinkTest, SetToNullTargetIsReportedAndUnlinks) {
    parent->bones.emplace_back("wheel", translation(7, 0, 0));
    ASSERT_TRUE(child->link().set(parent, translation(0, 0, 0), "wheel"));
    // With no target there is no bone to look up, so seat is stored as given and set succeeds. The
    // report comes from taking the handle of a null object.
    EXPECT_TRUE(child->link().set(nullptr, translation(0, 0, 0), "seat"));
    EXPECT_TRUE(child->link().target().empty());
    EXPECT_EQ(child->link().bone(), "seat");
    EXPECT_TRUE(log.contains("Game object error [NULL]: Memory broken in GameObject index access"));
    Matrix4x3 world;
    EXPECT_FALSE(child->link().evaluate(world));
}

TEST_F(ObjectLinkTest, SaveAndLoadRoundTrip) {
    parent->bones = {{"wheel", translation(7, 0, 0)}, {"a much longer bone name", translation(0, 0, 0)}};
    ASSERT_TRUE(child->link().set(parent, turn_and_move(1.5f, -2, 3), "wheel"));
    MemoryStream stream;
    // The record is the 4-byte handle word, the 48-byte matrix, a 2-byte length and the 5 letters
    // of wheel without a terminator, 59 bytes in all.
    ASSERT_EQ(child->link().save(stream), 4 + 48 + 2 + 5);
    std::string saved(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));

    TestObject* copy = new TestObject("copy");
    // The copy starts with a longer bone name, so leftovers of it would show if load did not end
    // the shorter name correctly.
    ASSERT_TRUE(copy->link().set(parent, translation(0, 0, 0), "a much longer bone name"));
    stream.set_position(0);
    ASSERT_EQ(copy->link().load(stream), stream.size());
    EXPECT_EQ(copy->link().target(), ObjectHandle(parent));
    EXPECT_EQ(copy->link().bone(), "wheel");

    MemoryStream again;
    copy->link().save(again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.buffer()), static_cast<size_t>(again.size())),
              saved);
}

TEST_F(ObjectLinkTest, LoadRefusesBoneNamesThatDoNotFit) {
    std::string matrix(48, '\0');
    // A length of 128 is one more than the field keeps beside its terminator. 60000 also lies
    // beyond the signed 16-bit range. 10 would fit the field, but only 5 bytes follow. None of
    // them may leave a partial name.
    const std::string cases[] = {
        ByteWriter().u32(1).bytes(matrix).u16(128).bytes(std::string(128, 'b')).str(),
        ByteWriter().u32(1).bytes(matrix).u16(60000).bytes(std::string(200, 'b')).str(),
        ByteWriter().u32(1).bytes(matrix).u16(10).bytes("short").str(),
    };
    for (const std::string& bytes : cases) {
        LogCapture lines;
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_LT(child->link().load(stream), 0);
        EXPECT_TRUE(child->link().bone().empty());
        EXPECT_EQ(lines.texts_with(kSeveritySystemError).size(), 1u);
    }
}
