#include "core/render/resources/dx_texture_manager.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/texture_settings.h"

namespace {

// Frame slots grow by doubling from 1 (or from the room already there).
bool grow_frames(DynamicArray<DXTextureHandler*>& frames, int32_t count) {
    if (count <= frames.count()) return true;
    int64_t capacity = frames.capacity() > 0 ? frames.capacity() : 1;
    while (capacity < count) capacity *= 2;
    if (capacity > INT32_MAX) return false;
    if (!frames.reserve(static_cast<int32_t>(capacity))) return false;
    return frames.resize_exact(count);
}

// The slot's handler; null for an empty slot or one past the frame list.
DXTextureHandler* slot_handler(const TextureRef& reference, int32_t slot) {
    if (slot == 0) return reference.handler;
    if (slot < 1 || slot > reference.frames.count()) return nullptr;
    return reference.frames[slot - 1];
}

}  // namespace

DXTextureManager::~DXTextureManager() {
    destroy();
}

int32_t DXTextureManager::lower_bound(const char* name) const {
    int32_t low = 0;
    int32_t high = handlers_.count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (std::strcmp(handlers_[middle]->name(), name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

DXTextureHandler* DXTextureManager::get_handler(const char* name, int32_t /*kind*/, bool /*probe*/) {
    if (!name) return nullptr;
    int32_t index = lower_bound(name);
    if (index < handlers_.count() && std::strcmp(handlers_[index]->name(), name) == 0)
        return handlers_[index];
    // A name nobody registered is unknown: the handler classes that are
    // made from the package's files by kind are not part of this manager yet.
    return nullptr;
}

bool DXTextureManager::register_handler(std::unique_ptr<DXTextureHandler> handler) {
    if (!handler) return false;
    int32_t index = lower_bound(handler->name());
    if (index < handlers_.count() && std::strcmp(handlers_[index]->name(), handler->name()) == 0) {
        return false;
    }
    if (!handlers_.insert_at(index, handler.get())) return false;
    handler.release();
    return true;
}

bool DXTextureManager::attach(TextureRef& reference, uint32_t flags, DXTextureHandler* handler,
                              int32_t slot) {
    if (!handler) return false;
    if (slot < 0 || slot_handler(reference, slot)) {
        log_system_error(" Texture [%s] already allocated. Possible reference overload",
                         reference.name.c_str());
        return false;
    }
    if (handler->texture_type == DXTextureHandler::kTypeOpen) handler->texture_type = reference.kind;
    if (handler->reference_count == 0 && flags != 0) handler->use_flags |= flags;

    const bool caching = texture_settings().enable_texture_caching;
    if (!handler->texture() && allocated_ && !(handler->use_flags & DXTextureHandler::kUseNeverAged) &&
        (handler->last_use_time >= 0.0 || !caching)) {
        if (!handler->allocate()) return false;
        handler->release_deadline = 0.0;
    }

    if (slot > 0 && !grow_frames(reference.frames, slot)) return false;
    ++handler->reference_count;
    if (slot == 0) {
        reference.handler = handler;
    } else {
        reference.frames[slot - 1] = handler;
    }
    return true;
}

bool DXTextureManager::detach(TextureRef& reference, DXTextureHandler* handler, int32_t slot,
                              bool deallocate_when_unused) {
    if (!handler || slot_handler(reference, slot) != handler) {
        log_system_error("Texture [%s] not attached to [%s]", reference.name.c_str(),
                         handler ? handler->name() : "");
        return false;
    }
    if (slot == 0) {
        reference.handler = nullptr;
    } else {
        reference.frames[slot - 1] = nullptr;
    }
    if (--handler->reference_count <= 0) {
        handler->reference_count = 0;
        if (deallocate_when_unused) handler->deallocate();
    }
    return true;
}

void DXTextureManager::destroy() {
    for (DXTextureHandler* handler : handlers_) delete handler;
    handlers_.free();
}

DXTextureHandler* DXTextureManager::handler_at(int32_t index) const {
    if (index < 0 || index >= handlers_.count()) return nullptr;
    return handlers_[index];
}
