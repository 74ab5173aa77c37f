// The saved record of a scene's light: a record read back is written and read
// again to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/x4_light.h"
#include "fuzz_target.h"

namespace {

// The repository every light registers in and the record lights are made on.
struct LightWorld {
    // Has to run before the first light is made, since lights register through this global
    // instance.
    LightWorld() { ObjectRepository::set_instance(&repository); }
    // The body runs before the members are destroyed, so the global pointer is cleared while the
    // repository still exists.
    ~LightWorld() { ObjectRepository::set_instance(nullptr); }

    ObjectRepository repository;
    X4LightData record{"scene.lamp"};
};

// Built on the first call and then shared by the seeds and every run, so a change made to the
// record stays until it is undone.
LightWorld& world() {
    static LightWorld made;
    return made;
}

std::string saved(Light& light) {
    MemoryStream stream;
    if (light.save(stream) < 0) fuzz_fault("a light read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<Light> light(Light::create(&world().record, nullptr, "", true));
    if (light->load(input.stream()) < 0) return 0;

    // The comparison is between two saves, not with the input, which may be longer than the record
    // or hold it in another form.
    const std::string first = saved(*light);
    // A second light made the same way, so its state comes from the written bytes and not from the
    // first load.
    std::unique_ptr<Light> again(Light::create(&world().record, nullptr, "", true));
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    if (again->load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written light can't be read");
    if (saved(*again) != first) fuzz_fault("a written light reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    X4LightData& record = world().record;
    // Each pass gives the record a new resource and saves two seeds, with and without bounds, four
    // in all. The light is local to the pass, so it is gone before the next pass replaces the
    // resource it was made on.
    for (int32_t type : {X4Light::kPoint, X4Light::kDirect}) {
        record.entry.data = X4Light::create(type);
        record.entry.flags |= kResourceHeaderLoaded;
        X4Light& resource = static_cast<X4Light&>(*record.entry.data);
        resource.set_radius(3.0f);
        std::unique_ptr<Light> light(Light::create(&record, nullptr, "night_lamp", false));
        Matrix4x3 placement;
        matrix4x3_init_diagonal(placement, 2);
        placement.position = Vector3{1.0f, 2.0f, 3.0f};
        light->set_placement(placement);
        light->update_derived();
        seeds.push_back(saved(*light));
        // Without bounds.
        light->bounds.reset();
        seeds.push_back(saved(*light));
    }
    // The runs make their lights on this same record, so the resource and its flag are taken off
    // again. Otherwise a run after the seeds would start from a different record than one without
    // them.
    record.entry.data.reset();
    record.entry.flags &= ~kResourceHeaderLoaded;
    return seeds;
}
