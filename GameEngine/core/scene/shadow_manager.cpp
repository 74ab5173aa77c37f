#include "core/scene/shadow_manager.h"

#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"

namespace {

// The first caster whose key is not below the handle's.
int32_t lower_bound(const DynamicArray<ShadowCaster>& casters, uint32_t key) {
    int32_t low = 0;
    int32_t high = casters.count();
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if ((static_cast<uint32_t>(casters[mid].handle) & ShadowManager::kHandleKeyMask) < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

}  // namespace

int32_t ShadowManager::find_caster(int32_t handle) const {
    const uint32_t key = static_cast<uint32_t>(handle) & kHandleKeyMask;
    for (int32_t i = lower_bound(casters, key); i < casters.count(); ++i) {
        if ((static_cast<uint32_t>(casters[i].handle) & kHandleKeyMask) != key) break;
        if (casters[i].handle == handle) return i;
    }
    return -1;
}

bool ShadowManager::add_caster(int32_t handle) {
    if (find_caster(handle) >= 0) {
        GameObject* object = object_from_handle(static_cast<uint32_t>(handle));
        log_error("Shadow: Can't add shadow caster object [%s] to scene [%s]: Already registered",
                  object ? object->get_name() : "null", scene_.get_name());
        return false;
    }
    ShadowCaster caster;
    caster.handle = handle;
    const int32_t at = lower_bound(casters, static_cast<uint32_t>(handle) & kHandleKeyMask);
    return casters.insert_at(at, std::move(caster));
}

bool ShadowManager::remove_caster(int32_t handle) {
    const int32_t at = find_caster(handle);
    if (at < 0) return false;
    casters.remove_ordered(at);
    return true;
}
