// A saved trigger object's record, read into a trigger made for loading: a
// record read saves again to bytes that read back to the same; a refused one
// leaves the trigger's name as it was. The stored physics trigger handle is
// dropped before the trigger goes: no physics trigger of this world is its.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "fuzz_target.h"
#include "game/trigger.h"

namespace {

const Matrix4x3 kPlace = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, -3}};

// A repository and a scene without a physics scene, made afresh per input.
struct TriggerWorld {
    TriggerWorld() {
        ObjectRepository::set_instance(&repository);
        room = new Scene("room");
    }
    ~TriggerWorld() {
        repository.release_all();
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    Scene* room = nullptr;
};

std::string saved(Trigger& trigger) {
    MemoryStream stream;
    if (trigger.save(stream) < 0) fuzz_fault("a trigger read can't be written");
    return stream_text(stream);
}

// A trigger for loading with the bytes read into it; null when refused.
std::unique_ptr<TriggerStatic> loaded(Scene& scene, MemoryStream& stream, bool must_load) {
    std::unique_ptr<TriggerStatic> trigger(TriggerStatic::create_for_load(scene));
    if (!trigger) fuzz_fault("no trigger for loading");
    const int32_t read = trigger->load(stream);
    trigger->physics_trigger = 0;
    if (read < 0) {
        if (must_load) fuzz_fault("a written trigger record can't be read");
        if (std::string(trigger->get_name()) != "load")
            fuzz_fault("a refused trigger record named the trigger");
        return nullptr;
    }
    if (read != stream.tell()) fuzz_fault("a trigger record's count is not the bytes it read");
    return trigger;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    TriggerWorld world;
    std::unique_ptr<TriggerStatic> first = loaded(*world.room, input.stream(), false);
    if (!first) return 0;
    if (std::string(first->get_name()).size() > 127) fuzz_fault("a trigger name longer than its field");
    const std::string bytes = saved(*first);
    MemoryStream again;
    again.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<TriggerStatic> second = loaded(*world.room, again, true);
    if (saved(*second) != bytes) fuzz_fault("a saved trigger record loads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    TriggerWorld world;
    for (const std::string& name : {std::string("door"), std::string(127, 'w'), std::string("^post")}) {
        Trigger trigger(name.c_str(), kPlace, Vector3{1, 2, 1}, ObjectHandle(world.room));
        trigger.enabled = 1;
        trigger.inside_count = 2;
        seeds.push_back(saved(trigger));
    }
    return seeds;
}
