#include "core/foundation/logger.h"
#include "core/stillframe/still_frame_data.h"

bool StillFrameData::update(const CurrentTime& time) {
    update_hover();
    for (StillFrameScriptDataItem* item : items_) item->flags &= ~StillFrameScriptDataItem::kUpdated;
    bool settled = true;
    for (int32_t pass = 0; pass < kMaxUpdatePasses; ++pass) {
        if (items_.empty()) return true;
        settled = true;
        for (StillFrameScriptDataItem* item : items_) settled = item->update(time) && settled;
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
