// The saved object repository: the free list, the slot count and one record
// per object, each recreated through its kind's loading factory. What is
// loaded saves, loads and saves again to the same bytes when every slot got
// a record or is free, as in every repository a game saves. (A stream may end
// before the slot count's records; the slots left over stay dead, off the
// free list, and the load of such a save refuses a slot count that its free
// list and records can't account for.)

#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "fuzz_target.h"
#include "support/test_objects.h"

namespace {

bool every_slot_free_or_live(const ObjectRepository& repository) {
    int32_t live = 0;
    for (int32_t i = 0; i < repository.slot_count(); ++i) live += repository.is_live(i) ? 1 : 0;
    return live + repository.free_list().count() == repository.slot_count();
}

std::string saved(ObjectRepository& repository) {
    MemoryStream stream;
    if (repository.save(stream) < 0) fuzz_fault("a loaded repository can't be saved");
    return stream_text(stream);
}

// The repository installed while it loads, so its objects register in it.
class InstalledRepository {
public:
    InstalledRepository() { ObjectRepository::set_instance(&repository); }
    ~InstalledRepository() {
        ObjectRepository::set_instance(&repository);
        repository.release_all();
        ObjectRepository::set_instance(nullptr);
    }
    InstalledRepository(const InstalledRepository&) = delete;
    InstalledRepository& operator=(const InstalledRepository&) = delete;

    ObjectRepository repository;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool factories = (register_test_object_factories(), true);
    (void)factories;
    FuzzInput input(data, size);
    std::string first;
    bool consistent = false;
    {
        InstalledRepository loaded;
        if (loaded.repository.load(input.stream()) < 0) return 0;
        first = saved(loaded.repository);
        consistent = every_slot_free_or_live(loaded.repository);
    }
    InstalledRepository again;
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    const int32_t read = again.repository.load(stream);
    if (consistent && (read != static_cast<int32_t>(first.size()) || saved(again.repository) != first))
        fuzz_fault("a saved repository loads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    {
        InstalledRepository empty;
        seeds.push_back(saved(empty.repository));
    }
    InstalledRepository world;
    auto* scene = new TestObject("town", kObjectScene);
    auto* hero = new TestObject("hero", kObjectModel, ObjectHandle(scene), 2);
    hero->payload = 7;
    hero->link_target = true;
    hero->bones.push_back({"hand", Matrix4x3()});
    auto* gone = new TestObject("gone", kObjectSound, ObjectHandle(scene));
    auto* sword = new TestObject("sword", kObjectSprite, ObjectHandle(scene));
    sword->link().set(hero, Matrix4x3(), "hand");
    new TestObject(std::string(127, 'n').c_str(), kObjectGrid, ObjectHandle(scene), -1);
    delete gone;
    seeds.push_back(saved(world.repository));
    return seeds;
}
