// The saved action items of a model: a record read back is written and read
// again to the same bytes.

#include <string>
#include <vector>

#include "core/model/model.h"
#include "core/model/model_action_items.h"
#include "fuzz_target.h"

namespace {

// A model without a resource, owner of the items.
class LoneModel : public Model {
public:
    LoneModel() : Model("crate") {}
};

// Both sides of the comparison come through here, so a failed save is a fault in either.
std::string saved(const ModelActionItems& items) {
    MemoryStream stream;
    if (items.save(stream) < 0) fuzz_fault("action items read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    LoneModel model;
    if (model.action_items.load(input.stream()) < 0) return 0;

    const std::string first = saved(model.action_items);
    // A second set of items on the same model, which leaves the loaded set untouched. The model is
    // declared first and so outlives it.
    ModelActionItems again(model);
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    // The load must use up exactly the bytes that were saved; a negative result fails here too.
    if (again.load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("written action items can't be read");
    if (saved(again) != first) fuzz_fault("written action items read back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    LoneModel model;
    // Saved before the items are resized, so this seed is the record of a model as constructed.
    seeds.push_back(saved(model.action_items));
    // The resize can fail, and the lines below index items 0 and 1, so it must succeed first.
    if (!model.action_items.items.resize_exact(2)) fuzz_fault("no room for seed items");
    model.action_items.items[0].flags = ModelActionItem::kEnabled;
    model.action_items.items[1].flags = ModelActionItem::kWasEnabled;
    // The ranges get 0, 0.5, 1 and so on, so each range within an item holds a different value.
    for (ModelActionItem& item : model.action_items.items)
        for (int32_t r = 0; r < kModelActionRangeCount; ++r) item.ranges[r] = 0.5f * static_cast<float>(r);
    seeds.push_back(saved(model.action_items));
    return seeds;
}
