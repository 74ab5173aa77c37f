// A physics scene's saved record, read into a fresh scene without an SDK
// scene: what reads is written and read again to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/physics/physics_scene.h"
#include "fuzz_target.h"

namespace {

ObjectRepository& repository() {
    static ObjectRepository made;
    ObjectRepository::set_instance(&made);
    return made;
}

std::string saved(PhysicsScene& scene) {
    MemoryStream stream;
    if (scene.save(stream) < 0) fuzz_fault("physics scene read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    repository();
    FuzzInput input(data, size);
    PhysicsScene scene("fuzz");
    if (scene.load(input.stream()) < 0) return 0;
    const std::string first = saved(scene);
    MemoryStream again;
    again.write(first.data(), static_cast<int32_t>(first.size()));
    again.set_position(0);
    PhysicsScene reread("fuzz");
    if (reread.load(again) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written record reads differently");
    if (saved(reread) != first) fuzz_fault("a record changes when read again");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    repository();
    std::vector<std::string> seeds;
    PhysicsScene empty("empty");
    seeds.push_back(saved(empty));
    // A record with model and trigger handles, read and written back by the scene.
    MemoryStream record;
    write_value(record, uint32_t{0x100001});
    write_value(record, 0.005);
    write_value(record, uint32_t{3});
    for (uint32_t count : {2u, 1u}) {
        write_value(record, count);
        for (uint32_t i = 0; i < count; ++i) write_value(record, 7 + i);
    }
    write_value(record, int32_t{0});
    record.set_position(0);
    PhysicsScene listed("listed");
    if (listed.load(record) > 0) seeds.push_back(saved(listed));
    return seeds;
}
