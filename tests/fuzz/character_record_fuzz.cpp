// The saved record of a walking character (its attributes, its animator with
// the target and the animation control): a record read back is written, read
// into a second character and written again to the same bytes, and a frame of
// the walk runs on what was read.

#include <memory>
#include <string>
#include <vector>

#include "core/character/character.h"
#include "core/character/character_animator.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "fuzz_target.h"

namespace {

// The repository the models register in and the clocks of the frame.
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

class HeroModel : public Model {
public:
    HeroModel() : Model("hero") {}
};

// A model outside any scene with its character.
struct Walker {
    Walker() : character(model) {}
    HeroModel model;
    Character character;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world();
    FuzzInput input(data, size);
    Walker first;
    if (first.character.load(input.stream()) < 0) return 0;

    MemoryStream written;
    const int32_t bytes = first.character.save(written);
    if (bytes < 0) fuzz_fault("a character read back cannot be written");
    Walker second;
    written.set_position(0);
    if (second.character.load(written) != bytes) fuzz_fault("a written character does not read back");
    MemoryStream again;
    if (second.character.save(again) != bytes || stream_text(again) != stream_text(written))
        fuzz_fault("a character written twice differs");

    first.character.animator().update(CurrentTime(0.02));
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    world();
    std::vector<std::string> seeds;
    Walker idle;
    Walker walking;
    walking.character.set_event("onMoveDone", "done");
    walking.character.animator().go(CharacterAnimator::kGoWaypoint, "{door==open}", 0, 0, false);
    Walker following;
    following.character.animator().go(CharacterAnimator::kGoFollow, "guard", 2.0f, 6.0f, false);
    Walker trajectory;
    trajectory.character.animator().go(CharacterAnimator::kGoTrajectory, "round", 0, 0, true);
    Walker direct;
    direct.character.animator().go(CharacterAnimator::kGoDirectWaypoint, "bench", 0, 0, false);
    for (Walker* walker : {&idle, &walking, &following, &trajectory, &direct}) {
        MemoryStream stream;
        walker->character.save(stream);
        seeds.push_back(stream_text(stream));
    }
    return seeds;
}
