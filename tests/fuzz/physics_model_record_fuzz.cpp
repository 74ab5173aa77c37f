// A physics model's saved record, read into a model without data or scene:
// what reads is written and read again to the same bytes, and the model
// with its slots (none holding an object) is destroyed without harm.

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_model.h"
#include "fuzz_target.h"

namespace {

ObjectRepository& repository() {
    static ObjectRepository made;
    ObjectRepository::set_instance(&made);
    return made;
}

std::string saved(PhysicsModel& model) {
    MemoryStream stream;
    if (model.save(stream) < 0) fuzz_fault("physics model read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    repository();
    FuzzInput input(data, size);
    PhysicsModel model("fuzz");
    if (model.load(input.stream()) < 0) return 0;
    if (model.slots.count() > PhysicsModel::kMaxElements || model.joints.count() > PhysicsModel::kMaxElements)
        fuzz_fault("more slots or joints than a link can name");
    if (model.main_slot >= model.slots.count()) fuzz_fault("main slot beyond the slots");
    const std::string first = saved(model);
    MemoryStream again;
    again.write(first.data(), static_cast<int32_t>(first.size()));
    again.set_position(0);
    PhysicsModel reread("fuzz");
    if (reread.load(again) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written record reads differently");
    if (saved(reread) != first) fuzz_fault("a record changes when read again");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    repository();
    std::vector<std::string> seeds;
    PhysicsModel empty("empty");
    seeds.push_back(saved(empty));
    // Two slots (a controller and an actor) and one joint.
    MemoryStream record;
    for (float v : {1.0f, 2.0f, 1.0f}) write_value(record, v);
    write_value(record, uint32_t{1});
    write_value(record, uint32_t{2});
    write_value(record, PhysicsModel::kInitialized | PhysicsModel::kCharacterController);
    write_value(record, int32_t{0});
    write_value(record, int32_t{2});
    for (uint32_t flags : {PhysicsActor::kCreated | PhysicsActor::kController, PhysicsActor::kCreated}) {
        write_value(record, flags);
        for (int i = 0; i < 12; ++i) write_value(record, i % 4 == 0 ? 1.0f : 0.0f);
    }
    write_value(record, uint32_t{1});
    write_value(record, uint32_t{0});
    record.set_position(0);
    PhysicsModel listed("listed");
    if (listed.load(record) > 0) seeds.push_back(saved(listed));
    return seeds;
}
