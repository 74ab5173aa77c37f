// A scene's saved trigger set, read among a few live objects: what loads
// saves again to the same bytes; once its triggers are back the set keeps
// only live triggers of its own scene, once each, finds each by its name,
// and its release deletes nothing else.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "fuzz_target.h"
#include "game/trigger.h"
#include "game/triggers_core.h"
#include "support/test_objects.h"

namespace {

const Matrix4x3 kPlace = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, -3}};
const Vector3 kBox = {1, 2, 1};

// Made afresh for every input, in one order, so the seeds' handles name the
// same objects: two scenes, two triggers and a model of the first, a trigger
// of the second and a handle whose trigger is gone. The repository deletes
// what is left.
struct TriggerWorld {
    TriggerWorld() {
        ObjectRepository::set_instance(&repository);
        room = new Scene("room");
        yard = new Scene("yard");
        gate = new Trigger("gate", kPlace, kBox, ObjectHandle(room));
        door = new Trigger("door", kPlace, kBox, ObjectHandle(room));
        crate = new TestObject("crate", kObjectModel, ObjectHandle(room));
        fence = new Trigger("fence", kPlace, kBox, ObjectHandle(yard));
        auto* gone = new Trigger("gone", kPlace, kBox, ObjectHandle(room));
        dead = ObjectHandle(gone);
        delete gone;
    }
    ~TriggerWorld() {
        repository.release_all();
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    Scene* room = nullptr;
    Scene* yard = nullptr;
    Trigger* gate = nullptr;
    Trigger* door = nullptr;
    TestObject* crate = nullptr;
    Trigger* fence = nullptr;
    ObjectHandle dead;
};

std::string saved(const TriggersCore& set) {
    MemoryStream stream;
    if (set.save(stream) < 0) fuzz_fault("a trigger set read can't be written");
    return stream_text(stream);
}

// The set's handles after a load of the bytes; a load that fails is a fault.
std::vector<uint32_t> loaded(TriggersCore& set, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (set.load(stream) != static_cast<int32_t>(bytes.size()))
        fuzz_fault("a written trigger set can't be read");
    std::vector<uint32_t> values;
    for (ObjectHandle handle : set.triggers) values.push_back(handle.value);
    return values;
}

// The set as a loaded game has it: what it keeps are its own triggers, and
// its release leaves the rest.
void check_kept(FuzzInput& input) {
    TriggerWorld world;
    TriggersCore set(ObjectHandle(world.room));
    const int32_t read = set.load(input.stream());
    if (read < 0) return;
    const std::string first = saved(set);
    if (first != input.text().substr(0, static_cast<size_t>(read)))
        fuzz_fault("a trigger set saves other bytes than it read");

    set.drop_foreign_handles();
    for (int32_t i = 0; i < set.triggers.count(); ++i) {
        if (!scene_member(set.triggers[i], kObjectTrigger, ObjectHandle(world.room)))
            fuzz_fault("a trigger set keeps a handle that is no trigger of its scene");
        for (int32_t k = 0; k < i; ++k)
            if (set.triggers[k].index_value() == set.triggers[i].index_value())
                fuzz_fault("a trigger set keeps a trigger twice");
    }
    // Each kept trigger is found by its own name, at its place or before it.
    for (int32_t i = 0; i < set.triggers.count(); ++i) {
        const char* name = object_from_handle(set.triggers[i])->get_name();
        const int32_t found = set.find_index(name);
        if (found < 0 || found > i) fuzz_fault("a kept trigger is not found by its name");
        const GameObject* named = object_from_handle(set.handle_at(found));
        if (!named || std::string(named->get_name()) != name)
            fuzz_fault("a found index names another trigger");
    }
    const std::string kept = saved(set);
    TriggersCore again(ObjectHandle(world.room));
    loaded(again, kept);
    if (saved(again) != kept) fuzz_fault("a saved trigger set loads back different");
    again.triggers.free();

    const ObjectHandle others[] = {ObjectHandle(world.room), ObjectHandle(world.yard),
                                   ObjectHandle(world.crate), ObjectHandle(world.fence)};
    set.release();
    for (ObjectHandle other : others)
        if (!world.repository.is_live(static_cast<int32_t>(other.index_value()) - 1))
            fuzz_fault("a trigger set's release deleted what is not its trigger");
}

// The set released as read: triggers of any scene may go, nothing else.
void check_released(FuzzInput& input) {
    TriggerWorld world;
    TriggersCore set(ObjectHandle(world.room));
    if (set.load(input.stream()) < 0) return;
    const ObjectHandle others[] = {ObjectHandle(world.room), ObjectHandle(world.yard),
                                   ObjectHandle(world.crate)};
    set.release();
    for (ObjectHandle other : others)
        if (!world.repository.is_live(static_cast<int32_t>(other.index_value()) - 1))
            fuzz_fault("a trigger set's release deleted what is no trigger");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    check_kept(input);
    check_released(input);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    TriggerWorld world;
    TriggersCore set(ObjectHandle(world.room));
    seeds.push_back(saved(set));
    set.triggers.append(ObjectHandle(world.gate));
    set.triggers.append(ObjectHandle(world.door));
    seeds.push_back(saved(set));
    // Each handle a set must not keep: its scene, another kind, another
    // scene's trigger, one gone, one outside the repository and one twice.
    for (ObjectHandle handle :
         {ObjectHandle(world.room), ObjectHandle(world.crate), ObjectHandle(world.fence), world.dead,
          ObjectHandle(0x7777u), ObjectHandle(world.gate)})
        set.triggers.append(handle);
    seeds.push_back(saved(set));
    set.triggers.free();
    return seeds;
}
