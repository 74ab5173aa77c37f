// The saved record of a particle emitter: a record read back is written and
// read again to the same bytes.

#include <string>
#include <vector>

#include "core/model/particle.h"
#include "core/model/particle_emitter.h"
#include "core/model/particle_layer.h"
#include "fuzz_target.h"

namespace {

// Saves into a fresh stream and returns its bytes. An emitter that has been loaded must also be
// writable, so a negative result is a fault here and not a refusal.
std::string saved(ParticleEmitter& emitter) {
    MemoryStream stream;
    if (emitter.save(stream) < 0) fuzz_fault("an emitter read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ParticleEmitter emitter;
    // A negative result means the bytes were refused, which is a normal end for arbitrary input.
    if (emitter.load(input.stream()) < 0) return 0;

    const std::string first = saved(emitter);
    ParticleEmitter again;
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    // The load returns how many bytes it consumed, so this also catches a reader that stops before
    // the end of a record it wrote itself.
    if (again.load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written emitter can't be read");
    if (saved(again) != first) fuzz_fault("a written emitter reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    Particle owner("seed");
    matrix4x3_init_diagonal(owner.world, 1);
    matrix4x3_init_diagonal(owner.inverse, 1);
    ParticleEmitter emitter;
    emitter.owner = &owner;
    emitter.box.set(owner.world, Vector3{0.05f, 0.05f, 0.05f});
    emitter.cycle.active = 1;
    seeds.push_back(saved(emitter));

    ParticleLayer layer;
    for (double& v : layer.life_min.points) v = 2.0;
    for (double& v : layer.life_max.points) v = 3.0;
    layer.box_max = Vector3{1.0f, 1.0f, 1.0f};
    layer.max_points = 10;
    // The first seed was saved before this call, so only the second can carry the points spawned
    // here.
    emitter.spawn(layer, 3);
    seeds.push_back(saved(emitter));
    return seeds;
}
