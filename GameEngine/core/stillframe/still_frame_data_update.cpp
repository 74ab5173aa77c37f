/*
 * Updates the items in repeated passes until every item reports that it has settled, so an item
 * that depends on another can wait for a later pass. Each pass goes through a fresh Walk, because
 * an item's update may add or delete items. Items still not updated after the last pass are taken
 * to be linked in a loop and lose their links.
 */
#include <vector>

#include "core/foundation/logger.h"
#include "core/stillframe/still_frame_data.h"

// The items listed when the walk began, each handed out only while it is
// still listed (the same item, not a newer one at its address). While the
// list is unchanged no item needs checking.
class StillFrameData::Walk {
public:
    explicit Walk(const StillFrameData& frames) : frames_(frames), revision_(frames.revision_) {
        entries_.reserve(static_cast<size_t>(frames.items_.count()));
        for (StillFrameScriptDataItem* item : frames.items_) entries_.push_back({item, item->serial});
    }

    StillFrameScriptDataItem* next() {
        while (next_ < entries_.size()) {
            const Entry& entry = entries_[next_++];
            if (frames_.revision_ == revision_ || listed(entry)) return entry.item;
        }
        return nullptr;
    }

private:
    struct Entry {
        StillFrameScriptDataItem* item;
        uint32_t serial;
    };

    bool listed(const Entry& entry) const {
        for (const StillFrameScriptDataItem* item : frames_.items_) {
            // The pointers are compared before anything is read, so an entry whose item is gone is
            // never dereferenced.
            if (item == entry.item) return item->serial == entry.serial;
        }
        return false;
    }

    const StillFrameData& frames_;
    const uint32_t revision_;
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

bool StillFrameData::update(const CurrentTime& time) {
    update_hover();
    for (StillFrameScriptDataItem* item : items_) item->flags &= ~StillFrameScriptDataItem::kUpdated;
    bool settled = true;
    for (int32_t pass = 0; pass < kMaxUpdatePasses; ++pass) {
        if (items_.empty()) return true;
        settled = true;
        // The update call stands first in the && below, so one unsettled item does not keep the
        // rest from being updated in this pass.
        Walk walk(*this);
        while (StillFrameScriptDataItem* item = walk.next()) settled = item->update(time, *this) && settled;
        if (settled) return true;
    }
    log_script_error("Found SF loop: break all items parent links in loop:");
    for (StillFrameScriptDataItem* item : items_) {
        if (item->flags & StillFrameScriptDataItem::kUpdated) continue;
        item->link.clear();
        log_script_error("Found SF loop: break sf [%s]", item->name.c_str());
    }
    return true;
}
