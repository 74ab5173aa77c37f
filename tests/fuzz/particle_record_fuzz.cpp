// The saved record of a particle: a record read back is written and read
// again to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/model/particle.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "fuzz_target.h"

namespace {

// The repository every particle registers in and a record without a loaded effect.
struct ParticleWorld {
    // Registers the repository before any particle is made, since particles sign in with the
    // current instance. Clearing the one flag bit leaves the record's other flags as they were.
    ParticleWorld() {
        ObjectRepository::set_instance(&repository);
        record.entry.flags &= ~kResourceUnavailable;
    }
    // Runs before the members are destroyed, so the global pointer is cleared while the repository
    // still exists.
    ~ParticleWorld() { ObjectRepository::set_instance(nullptr); }

    ObjectRepository repository;
    // Must stay above the record: members are built in the order declared, and the record takes
    // the registry in its constructor.
    RenderObjectRegistry registry;
    X4ParticleData record{"smoke", registry};
};

// Made on the first call and shared by every input and seed after it. Each particle takes its
// record from here, so the repository is in place before the particle's constructor runs.
ParticleWorld& world() {
    static ParticleWorld made;
    return made;
}

std::string saved(Particle& particle) {
    MemoryStream stream;
    if (particle.save(stream) < 0) fuzz_fault("a particle read can't be written");
    return stream_text(stream);
}

Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Particle particle(world().record, nullptr, "");
    if (particle.load(input.stream()) < 0) return 0;

    const std::string first = saved(particle);
    Particle again(world().record, nullptr, "");
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    // The count consumed must equal the length written; a shorter or longer answer means load and
    // save disagree on the layout.
    if (again.load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written particle can't be read");
    if (saved(again) != first) fuzz_fault("a written particle reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    Particle particle(world().record, nullptr, "fire");
    seeds.push_back(saved(particle));
    // The same particle is changed and saved again, so each seed holds what the one before it had
    // plus the new state.
    particle.set_transform(placed_at(1, 2, 3));
    particle.reserved_text.assign("kept");
    particle.pvs_index = 4;
    particle.flags |= Particle::kPaused | Particle::kSelfReleasing;
    seeds.push_back(saved(particle));
    // A layer holding two points.
    auto emitter = std::make_unique<ParticleEmitter>();
    emitter->owner = &particle;
    emitter->flags = ParticleEmitter::kEnabled | ParticleEmitter::kLocalSpace;
    emitter->box.set(placed_at(1, 2, 3), Vector3{0.5f, 0.5f, 0.5f});
    for (float x : {1.0f, 2.5f}) {
        ParticlePoint point;
        point.age = 0.25f;
        point.age_rate = 1.0f;
        point.width = point.height = 0.5f;
        point.world_position = point.world_position_copy = Vector3{x, 2, 3};
        emitter->points.append(point);
    }
    // Set by hand to match the two points appended above, as nothing was spawned.
    emitter->live = 2;
    // The particle takes ownership here, and the local pointer is null afterwards.
    particle.emitters.push_back(std::move(emitter));
    seeds.push_back(saved(particle));
    return seeds;
}
