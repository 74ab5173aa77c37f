// A character's saved record: what loads saves again, and that record loads
// back and saves to the same bytes.

#include <string>
#include <vector>

#include "core/character/character.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "fuzz_target.h"

namespace {

class WalkerModel : public Model {
public:
    explicit WalkerModel(const char* name) : Model(name) {}
};

// The repository the stand-in models register in, and the clocks their
// controllers start from.
struct CharacterWorld {
    CharacterWorld() {
        ObjectRepository::set_instance(&repository);
        TimeSystem::set_instance(&clocks);
    }
    ~CharacterWorld() {
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    TimeSystem clocks;
};

CharacterWorld& world() {
    static CharacterWorld made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world();
    FuzzInput input(data, size);
    WalkerModel model("hero");
    Character character(model);
    if (character.load(input.stream()) < 0) return 0;

    MemoryStream written;
    const int32_t saved = character.save(written);
    if (saved < 0) fuzz_fault("a loaded character can't be saved");
    written.set_position(0);
    WalkerModel other("copy");
    Character again(other);
    if (again.load(written) != saved) fuzz_fault("a saved character can't be loaded");
    MemoryStream rewritten;
    if (again.save(rewritten) != saved || stream_text(rewritten) != stream_text(written))
        fuzz_fault("a saved character loads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    world();
    std::vector<std::string> seeds;
    WalkerModel model("hero");
    Character fresh(model);
    Character walker(model);
    walker.set_item(true);
    walker.flip_run();
    walker.add_root_motion(Vector3{0.5f, 0, 0.25f}, Quaternion{0, 0, 0, 1});
    walker.speeds[7] = 3.0f;
    walker.set_event("onMoveDone", "arrived");
    walker.set_event("onActionDone", "acted");
    for (Character* character : {&fresh, &walker}) {
        MemoryStream stream;
        character->save(stream);
        seeds.push_back(stream_text(stream));
    }
    return seeds;
}
