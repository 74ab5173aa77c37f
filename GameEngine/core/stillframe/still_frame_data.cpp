#include "core/stillframe/still_frame_data.h"

#include <algorithm>
#include <cstring>

StillFrameItemImage* StillFrameData::find(const char* name) const {
    if (!name) return nullptr;
    for (StillFrameItemImage* item : items_) {
        if (std::strcmp(item->name.c_str(), name) == 0) return item;
    }
    return nullptr;
}

StillFrameItemImage* StillFrameData::create_image(const char* name) {
    auto* item = new StillFrameItemImage();
    item->name.assign(name);
    if (!items_.append(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

void StillFrameData::delete_by_name(const char* name) {
    delete_item(find(name));
}

void StillFrameData::delete_item(StillFrameItemImage* item) {
    if (!item) return;
    for (int32_t i = 0; i < items_.count(); ++i) {
        if (items_[i] != item) continue;
        items_.remove_ordered(i);
        delete item;
        return;
    }
}

void StillFrameData::clear() {
    for (StillFrameItemImage* item : items_) delete item;
    items_.free();
}

void StillFrameData::render(int32_t /*pass*/) {
    std::stable_sort(
        items_.begin(), items_.end(),
        [](const StillFrameItemImage* a, const StillFrameItemImage* b) { return a->order < b->order; });
}
