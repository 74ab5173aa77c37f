// The saved record of a sound: a record read back is written, read into a
// second sound and written again to the same bytes, and a frame of the sound
// runs on what was read (without an alias, so it cannot connect).

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/script/script_event_table.h"
#include "core/sound/sound.h"
#include "fuzz_target.h"

namespace {

// The repository the sounds register in and the clocks of the frame.
struct SoundWorld {
    SoundWorld() {
        ObjectRepository::set_instance(&repository);
        TimeSystem::set_instance(&clocks);
    }
    ~SoundWorld() {
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    TimeSystem clocks;
};

SoundWorld& world() {
    static SoundWorld made;
    return made;
}

std::string saved(Sound& sound) {
    MemoryStream stream;
    if (sound.save(stream) < 0) fuzz_fault("a sound read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world();
    FuzzInput input(data, size);
    Sound sound(nullptr, "", false, false);
    if (sound.load(input.stream()) < 0) return 0;

    const std::string first = saved(sound);
    Sound again(nullptr, "", false, false);
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    if (again.load(stream) != static_cast<int32_t>(first.size())) fuzz_fault("a written sound can't be read");
    if (saved(again) != first) fuzz_fault("a written sound reads back different");

    CurrentTime time(0.05);
    sound.simulate(time, 2);
    sound.simulate_late(time, 0);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    world();
    std::vector<std::string> seeds;
    Sound plain(nullptr, "door", false, false);
    seeds.push_back(saved(plain));

    // A 3D sound saved while it played, with a fade and both handlers.
    Sound placed(nullptr, "engine hum", true, true);
    placed.set_position(Vector3{1.0f, 2.0f, 3.0f});
    placed.flags |= Sound::kPlaying | Sound::kMuted;
    placed.volume = 35.0f;
    placed.set_fade(1.5f, 0.25f);
    placed.set_event(kOnPlay, "engine_started");
    placed.set_event(kOnStop, "engine_stopped");
    seeds.push_back(saved(placed));
    return seeds;
}
