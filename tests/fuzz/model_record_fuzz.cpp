// The saved record of a model object, read into a crate made for loading: a
// record read back is written, and that reads and writes again to the same
// bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "fuzz_target.h"
#include "model_package/model_package.h"

namespace {

// The repository every object registers in, a room, and the crate's record
// with its header read.
struct CrateWorld {
    // The repository is installed before the room is made, since objects register in it as they
    // are built. The crate's header is then read straight into the record's entry, and the entry's
    // flags are set by hand to say that it is loaded.
    CrateWorld() {
        ObjectRepository::set_instance(&repository);
        room = std::make_unique<Scene>("room");
        const std::string header = model_header_bytes(crate_model());
        MemoryStream stream;
        stream.wrap(header.data(), static_cast<int32_t>(header.size()));
        if (read_model_entry(stream, "crate", record.entry) < 0)
            fuzz_fault("the crate's header can't be read");
        record.entry.flags &= ~kResourceUnavailable;
        record.entry.flags |= kResourceHeaderLoaded;
    }
    ~CrateWorld() {
        // The room goes while the repository is still installed. Left to the member's own
        // destruction, it would go after the instance had been cleared.
        room.reset();
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    // Declared before the record, which is built on it, so that it is destroyed after the record.
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    std::unique_ptr<Scene> room;
};

// Made once and shared by the seeds and all runs. The models are locals of their functions, so
// they are gone before this world is.
CrateWorld& world() {
    static CrateWorld made;
    return made;
}

// Takes ownership of what create_model returns. It passes no name and true, where the seeds pass a
// name and false.
std::unique_ptr<Model> crate_for_loading() {
    std::unique_ptr<Model> model(create_model(world().record, *world().room, nullptr, true));
    if (!model) fuzz_fault("no crate for loading");
    return model;
}

std::string saved(Model& model) {
    MemoryStream stream;
    if (model.save(stream) < 0) fuzz_fault("a model read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<Model> model = crate_for_loading();
    if (model->load(input.stream()) < 0) return 0;

    const std::string first = saved(*model);
    // A fresh crate, so a field that the record fails to restore can't be hidden by what the first
    // load left. Both crates are alive at once, in the same room.
    std::unique_ptr<Model> again = crate_for_loading();
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    if (again->load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written model can't be read");
    if (saved(*again) != first) fuzz_fault("a written model reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    std::unique_ptr<Model> crate(create_model(world().record, *world().room, "crate_1", false));
    if (!crate) fuzz_fault("no crate for the seeds");
    // Must come before the first save and before elements[0] is touched below.
    crate->create_elements();
    seeds.push_back(saved(*crate));

    // The first seed is the crate as created. From here its fields get distinct values, so the
    // second seed has filled lists, names and items to start from.
    crate->world_matrix.position = {1, 2, 3};
    crate->scale = {2, 2, 2};
    crate->physics_model = 5;
    crate->properties.texture_set = 2;
    crate->properties.light_rules[0].assign("morning_light");
    crate->elements[0].current_lod = 2;
    crate->lights.append(7);
    crate->particles.append(8);
    crate->particles.append(9);
    if (!crate->action_items.items.resize_exact(2)) fuzz_fault("no room for seed items");
    crate->action_items.items[1].flags = ModelActionItem::kEnabled;
    crate->light_set.assign("morning_light");
    seeds.push_back(saved(*crate));
    // The numbers 7, 8 and 9 were made up for the seed and stand for no objects created here. The
    // lists are emptied so that the crate isn't destroyed with them still in it.
    crate->lights.free();
    crate->particles.free();
    return seeds;
}
