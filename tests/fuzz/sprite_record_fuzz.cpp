// The saved record of a sprite: a record read back is written and read again
// to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "fuzz_target.h"

namespace {

// The repository every sprite registers in and a record whose sprite model
// has three items.
struct SpriteWorld {
    // Builds the sprite model in memory and sets the entry's flags to match a loaded header, so
    // the sprites need no file. The members exist before this body runs, so the repository can be
    // installed by address.
    SpriteWorld() {
        ObjectRepository::set_instance(&repository);
        record.entry.flags &= ~kResourceUnavailable;
        record.entry.flags |= kResourceHeaderLoaded;
        auto model = std::make_unique<X4ModelSprite>();
        model->items.resize_exact(3);
        const char* ids[] = {"background", "door", "bg-sky"};
        for (int32_t i = 0; i < 3; ++i) {
            model->items[i].id.assign(ids[i]);
            model->items[i].texture.assign(ids[i]);
        }
        record.entry.data = std::move(model);
    }
    // A destructor's body runs before its members are destroyed, so the global pointer is cleared
    // while the repository is still alive.
    ~SpriteWorld() { ObjectRepository::set_instance(nullptr); }

    ObjectRepository repository;
    // Must stay declared before the record, which is constructed with a reference to it.
    RenderObjectRegistry registry;
    X4SpriteData record{"screen", registry};
};

SpriteWorld& world() {
    static SpriteWorld made;
    return made;
}

std::string saved(Sprite& sprite) {
    MemoryStream stream;
    if (sprite.save(stream) < 0) fuzz_fault("a sprite read can't be written");
    return stream_text(stream);
}

}  // namespace

// Compares the first save with the second, not with the input, so a record that loading normalises
// still passes. An input that fails to load is simply skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Sprite sprite(world().record, nullptr, "");
    if (sprite.load(input.stream()) < 0) return 0;

    const std::string first = saved(sprite);
    Sprite again(world().record, nullptr, "");
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    // The load returns the bytes it consumed, so a record that is read only in part counts as a
    // fault too.
    if (again.load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("a written sprite can't be read");
    if (saved(again) != first) fuzz_fault("a written sprite reads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    Sprite sprite(world().record, nullptr, "title");
    // Three unit axes followed by the position 2, 3, 4.
    const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4};
    sprite.setup(axes);
    // Saved before the handles, flag and texture below are added, so the two seeds cover the
    // sprite without and with them.
    seeds.push_back(saved(sprite));
    sprite.hidden_objects.append(ObjectHandle(3u));
    sprite.hidden_particles.append(ObjectHandle(4u));
    sprite.element(1).flags |= SpriteElement::kShown;
    sprite.element(1).texture.set(0, "door", 0, 0, 0);
    seeds.push_back(saved(sprite));
    return seeds;
}
