/*
 * Implements a scene object that answers from fields the test sets, and installs a factory for it
 * under the object types. The fixture registers the factories before a test; afterwards it
 * releases the repository's objects, then removes the factories and the destruction hook, which is
 * shared by all instances.
 */
#include "support/test_objects.h"

#include "core/foundation/data_stream.h"

int TestObject::instances = 0;
std::function<void(const TestObject&)> TestObject::on_destroy;

TestObject::TestObject(const char* name, GameObjectType type, ObjectHandle scene, int32_t subtype)
    : GameObject(name), type_(type), scene_(scene), subtype_(subtype) {
    ++instances;
}

TestObject::~TestObject() {
    // The hook runs before the count drops: with two objects alive, it still reads 2.
    if (on_destroy) on_destroy(*this);
    --instances;
}

int32_t TestObject::save(DataStream& stream) {
    return write_value(stream, payload);
}

int32_t TestObject::load(DataStream& stream) {
    return read_value(stream, payload);
}

bool TestObject::get_world_matrix(Matrix4x3& out) {
    if (!world) return GameObject::get_world_matrix(out);
    out = *world;
    return true;
}

bool TestObject::get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t flag) {
    // With two bones, 0 and 1 are answered here; 2, or the -1 of a failed find_bone, goes to the
    // base class.
    if (bone < 0 || bone >= static_cast<int32_t>(bones.size()))
        return GameObject::get_bone_world_matrix(out, bone, flag);
    out = bones[static_cast<size_t>(bone)].second;
    return true;
}

int32_t TestObject::find_bone(const char* bone_name) {
    // Only an empty list asks the base class; otherwise the first bone of that name wins and a
    // miss gives -1.
    if (bones.empty()) return GameObject::find_bone(bone_name);
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].first == bone_name) return static_cast<int32_t>(i);
    }
    return -1;
}

namespace {

// The type is a template argument because the factory's parameters do not carry it; each type gets
// its own function.
template <int32_t Type>
GameObject* load_test_object(const char* name, ObjectHandle scene, int32_t subtype) {
    return new TestObject(name, static_cast<GameObjectType>(Type), scene, subtype);
}

template <int32_t... Types>
void register_factories(std::integer_sequence<int32_t, Types...>) {
    (register_object_factory(Types, Types == kObjectMovie ? nullptr : &load_test_object<Types>), ...);
}

}  // namespace

void register_test_object_factories() {
    register_factories(std::make_integer_sequence<int32_t, kGameObjectTypeCount>());
}

void clear_object_factories() {
    for (int32_t type = 0; type < kGameObjectTypeCount; ++type) register_object_factory(type, nullptr);
}

void ObjectRepositoryFixture::SetUp() {
    register_test_object_factories();
}

void ObjectRepositoryFixture::TearDown() {
    repository.release_all();
    clear_object_factories();
    // The hook is static, so it would otherwise carry over into the next test.
    TestObject::on_destroy = nullptr;
}
